#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sysconsole.h"
#include "syssignal.h"

namespace {

/* The terminal as the pause found it, for an interrupt that ends the program while it waits;
 * and as the pause sets it. */
termios syspausesaved;
termios syspausekeys;

void syspauserestore(void) { tcsetattr(STDIN_FILENO, TCSANOW, &syspausesaved); }

/* A shell that stopped the program puts the terminal back in its own mode and leaves it so
 * when the program continues: the pause takes its key mode again. */
void syspausecontinue(int) { tcsetattr(STDIN_FILENO, TCSANOW, &syspausekeys); }

}  // namespace

/* The progress lines end in a carriage return, not a line feed, so a line-buffered terminal
 * would show them only in bursts. */
void sysconsoleinit(void) {
  if (isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IONBF, 0);
}

/* No POSIX command interpreter knows PAUSE, and handing it to /bin/sh would run whatever
 * program of that name stands first on PATH; so this does what the Windows command does. */
void syspause(void) {
  if (!isatty(STDIN_FILENO)) return;
  termios &saved = syspausesaved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  std::fflush(stdout);
  /* Set before the terminal changes and cleared after it is restored, so that an interrupt
   * that ends the program meanwhile leaves the terminal as it was. */
  syssignalrestoring(syspauserestore);
  termios &keypress = syspausekeys;
  keypress = saved;
  /* Without ISIG an interrupt key ends the wait like any other, and the terminal is restored. */
  keypress.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  keypress.c_cc[VMIN] = 1;
  keypress.c_cc[VTIME] = 0;
  struct sigaction continued {
  }, was{};
  continued.sa_handler = syspausecontinue;
  continued.sa_flags = SA_RESTART;
  sigemptyset(&continued.sa_mask);
  sigaction(SIGCONT, &continued, &was);
  /* The prompt shows once a single key is taken and not echoed, so a key pressed as soon as
   * it shows is neither echoed nor held back for a line. */
  const bool keymode = tcsetattr(STDIN_FILENO, TCSANOW, &keypress) == 0;
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  if (keymode) {
    /* One read takes the whole sequence a key sends, such as an arrow key's escape. */
    char key[16];
    while (read(STDIN_FILENO, key, sizeof key) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGCONT, &was, nullptr);
  if (keymode) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  syssignalrestoring(nullptr);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

bool sysconsoleerrortty(void) { return isatty(STDERR_FILENO) != 0; }
