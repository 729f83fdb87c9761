/* The program on a terminal, run on a pseudo-terminal: its progress and its closing pause. */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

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
  testchild child;
  std::string seen;
};

void start(onterminal &t, const std::string &folder, const std::string &program) {
  testoptions options;
  options.onterminal = true;
  t.child = teststart(program, folder, options);
}

void startpaused(onterminal &t, const std::string &folder, const std::string &before) {
  start(t, folder, CHUNKTEST_PROGRAM);
  const std::string prompt = "Press any key to continue . . . ";
  ASSERT_TRUE(readuntil(t.child.output, prompt, t.seen, 20000)) << t.seen;
  EXPECT_EQ(t.seen, before + prompt);
}

/* Waits for the program to end; its wait status. */
int ended(onterminal &t) {
  int status = 0;
  EXPECT_EQ(waitpid(t.child.pid, &status, 0), t.child.pid);
  t.child.pid = -1;
  return status;
}

/* Whether the process has a QDBM library mapped, by its mapped files. */
bool holdsqdbm(pid_t pid) {
  const std::string maps = testread("/proc/" + std::to_string(pid) + "/maps");
  return maps.find("libqdbm") != std::string::npos;
}

/* Echo, line mode and signal keys are back as the pause found them; the terminal is closed. */
void expectrestored(onterminal &t) {
  termios after;
  EXPECT_EQ(tcgetattr(t.child.terminal, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), ICANON | ECHO | ISIG) << "terminal restored";
  testfinish(t.child, t.seen);
}

TEST(Pause, OnATerminalPromptsWaitsForOneKeyAndRestoresTheTerminal) {
  const std::string folder = testscratch();
  onterminal t;
  startpaused(t, folder, "qdbm load succeeded.");
  termios during;
  ASSERT_EQ(tcgetattr(t.child.terminal, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u)
      << "waits for a key, not a line, and echoes nothing";
  EXPECT_FALSE(holdsqdbm(t.child.pid)) << "the library is released before the pause";

  usleep(200 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(t.child.pid, &status, WNOHANG), 0) << "the pause returned without a key";

  ASSERT_EQ(write(t.child.output, "k", 1), 1);
  ASSERT_TRUE(readuntil(t.child.output, "\n", t.seen, 20000)) << t.seen;
  status = ended(t);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(t.seen, "qdbm load succeeded.Press any key to continue . . . \r\n")
      << "the key is not echoed";
  expectrestored(t);
  testremove(folder);
}

TEST(Pause, ASignalThatEndsItRestoresTheTerminalFirst) {
  const std::string folder = testscratch();
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    onterminal t;
    startpaused(t, folder, "qdbm load succeeded.");
    ASSERT_EQ(kill(t.child.pid, signal), 0);
    const int status = ended(t);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    expectrestored(t);
  }
  testremove(folder);
}

TEST(Pause, StoppedAndContinuedItWaitsForOneKeyAgain) {
  const std::string folder = testscratch();
  onterminal t;
  startpaused(t, folder, "qdbm load succeeded.");
  ASSERT_EQ(kill(t.child.pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(t.child.pid, &status, WUNTRACED), t.child.pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  /* What a shell does when its job stops: its own line mode back on the terminal. */
  termios line;
  ASSERT_EQ(tcgetattr(t.child.terminal, &line), 0);
  line.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(t.child.terminal, TCSANOW, &line), 0);
  ASSERT_EQ(kill(t.child.pid, SIGCONT), 0);
  bool keys = false;
  for (int i = 0; i < 500 && !keys; ++i) {
    termios now;
    ASSERT_EQ(tcgetattr(t.child.terminal, &now), 0);
    keys = (now.c_lflag & (ICANON | ECHO)) == 0;
    if (!keys) usleep(10 * 1000);
  }
  EXPECT_TRUE(keys) << "key mode again once continued";
  ASSERT_EQ(write(t.child.output, "k", 1), 1);
  ASSERT_TRUE(readuntil(t.child.output, "\n", t.seen, 20000)) << t.seen;
  status = ended(t);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  expectrestored(t);
  testremove(folder);
}

TEST(Terminal, ProgressShowsAsItHappens) {
  /* The slow library holds the second store until the test has seen the first progress line. */
  const std::string folder = testscratch();
  const std::string bin = folder + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  const std::string program = testcopyprogram(CHUNKTEST_PROGRAM, bin);
  testwrite(bin + "/libqdbm.so", testread(testfake("fakeslowstore")));
  const std::string text(600, 'p');
  testwrite(folder + "/COPYING.txt", text);
  onterminal t;
  start(t, folder, program);
  const std::string first = "qdbm load succeeded.now reading : " + text.substr(0, 256) + " \r";
  EXPECT_TRUE(readuntil(t.child.output, first, t.seen, 20000)) << "shown only later: " << t.seen;
  testwrite(folder + "/go", "");
  EXPECT_TRUE(readuntil(t.child.output, "Press any key to continue . . . ", t.seen, 40000))
      << t.seen;
  ASSERT_EQ(write(t.child.output, "k", 1), 1);
  const int status = ended(t);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  testfinish(t.child, t.seen);
  testremove(folder);
}

}  // namespace
