/* The program on a terminal, run on a pseudo-terminal: its progress and its closing pause. */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

/* Reads from the terminal's master side until the text has arrived or the time is up. */
bool readuntil(int master, const std::string &wanted, std::string &seen, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (seen.find(wanted) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, n);
  }
  return true;
}

/* The program started on a new pseudo-terminal in the folder, up to its pause's prompt, which
 * must follow the given output. No COPYING.txt there: the load line, then the pause. */
struct onterminal {
  int master = -1, slave = -1;
  pid_t child = -1;
  std::string seen;
};

void start(onterminal &t, const std::string &folder, const std::string &program) {
  ASSERT_EQ(openpty(&t.master, &t.slave, nullptr, nullptr, nullptr), 0);
  std::vector<std::string> command = commandfor(program);
  std::vector<char *> argv;
  for (std::string &word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  t.child = fork();
  if (t.child == 0) {
    close(t.master);
    setsid();
    ioctl(t.slave, TIOCSCTTY, 0);
    dup2(t.slave, STDIN_FILENO);
    dup2(t.slave, STDOUT_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(127);
    alarm(60);
    const rlimit nocore{0, 0}; /* a SIGQUIT leaves no core file */
    setrlimit(RLIMIT_CORE, &nocore);
    /* As from a shell, whatever the test inherited (a background job ignores SIGINT). */
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

void startpaused(onterminal &t, const std::string &folder, const std::string &before) {
  start(t, folder, CHUNKTEST_PROGRAM);
  const std::string prompt = "Press any key to continue . . . ";
  ASSERT_TRUE(readuntil(t.master, prompt, t.seen, 10000)) << t.seen;
  EXPECT_EQ(t.seen, before + prompt);
}

/* Whether the process has a QDBM library mapped, by its mapped files. */
bool holdsqdbm(pid_t pid) {
  const std::string maps = readfile("/proc/" + std::to_string(pid) + "/maps");
  return maps.find("libqdbm") != std::string::npos;
}

/* Echo, line mode and signal keys are back as the pause found them; the terminal is closed. */
void expectrestored(onterminal &t) {
  termios after;
  ASSERT_EQ(tcgetattr(t.slave, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), ICANON | ECHO | ISIG) << "terminal restored";
  close(t.master);
  close(t.slave);
}

TEST(Pause, OnATerminalPromptsWaitsForOneKeyAndRestoresTheTerminal) {
  const std::string folder = makescratch();
  onterminal t;
  startpaused(t, folder, "qdbm load succeeded.");
  const pid_t child = t.child;
  termios during;
  ASSERT_EQ(tcgetattr(t.slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "waits for a key, not a line, and echoes nothing";
  EXPECT_FALSE(holdsqdbm(child)) << "the library is released before the pause";

  usleep(200 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the pause returned without a key";

  ASSERT_EQ(write(t.master, "k", 1), 1);
  ASSERT_TRUE(readuntil(t.master, "\n", t.seen, 10000)) << t.seen;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(t.seen, "qdbm load succeeded.Press any key to continue . . . \r\n") << "the key is not echoed";

  expectrestored(t);
  removetree(folder);
}

TEST(Pause, ASignalThatEndsItRestoresTheTerminalFirst) {
  const std::string folder = makescratch();
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    onterminal t;
    startpaused(t, folder, "qdbm load succeeded.");
    ASSERT_EQ(kill(t.child, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(t.child, &status, 0), t.child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    expectrestored(t);
  }
  removetree(folder);
}

TEST(Pause, StoppedAndContinuedItWaitsForOneKeyAgain) {
  const std::string folder = makescratch();
  onterminal t;
  startpaused(t, folder, "qdbm load succeeded.");
  ASSERT_EQ(kill(t.child, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(t.child, &status, WUNTRACED), t.child);
  ASSERT_TRUE(WIFSTOPPED(status));
  /* What a shell does when its job stops: its own line mode back on the terminal. */
  termios line;
  ASSERT_EQ(tcgetattr(t.slave, &line), 0);
  line.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(t.slave, TCSANOW, &line), 0);
  ASSERT_EQ(kill(t.child, SIGCONT), 0);
  bool keys = false;
  for (int i = 0; i < 500 && !keys; ++i) {
    termios now;
    ASSERT_EQ(tcgetattr(t.slave, &now), 0);
    keys = (now.c_lflag & (ICANON | ECHO)) == 0;
    if (!keys) usleep(10 * 1000);
  }
  EXPECT_TRUE(keys) << "key mode again once continued";
  ASSERT_EQ(write(t.master, "k", 1), 1);
  ASSERT_TRUE(readuntil(t.master, "\n", t.seen, 10000)) << t.seen;
  ASSERT_EQ(waitpid(t.child, &status, 0), t.child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  expectrestored(t);
  removetree(folder);
}

TEST(Terminal, ProgressShowsAsItHappens) {
  /* The slow library holds the second store until the test has seen the first progress line. */
  const std::string folder = makescratch();
  const std::string bin = folder + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  const std::string program = bin + "/chunktest";
  writefile(program, readfile(CHUNKTEST_PROGRAM));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  writefile(bin + "/libqdbm.so", readfile(fakelibrary("fakeslowstore")));
  const std::string text(600, 'p');
  writefile(folder + "/COPYING.txt", text);
  onterminal t;
  start(t, folder, program);
  const std::string first = "qdbm load succeeded.now reading : " + text.substr(0, 256) + " \r";
  EXPECT_TRUE(readuntil(t.master, first, t.seen, 20000)) << "shown only later: " << t.seen;
  writefile(folder + "/go", "");
  EXPECT_TRUE(readuntil(t.master, "Press any key to continue . . . ", t.seen, 40000)) << t.seen;
  ASSERT_EQ(write(t.master, "k", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(t.child, &status, 0), t.child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  close(t.master);
  close(t.slave);
  removetree(folder);
}

}  // namespace
