/* The closing pause on a terminal: the program run on a pseudo-terminal. */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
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

TEST(Pause, OnATerminalPromptsWaitsForOneKeyAndRestoresTheTerminal) {
  const std::string folder = makescratch();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::vector<std::string> command = commandfor(CHUNKTEST_PROGRAM);
  std::vector<char *> argv;
  for (std::string &word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(127);
    alarm(60);
    execv(argv[0], argv.data());
    _exit(127);
  }

  /* No COPYING.txt: the load line, then the pause. */
  std::string seen;
  ASSERT_TRUE(readuntil(master, "Press any key to continue . . . ", seen, 10000)) << seen;
  EXPECT_EQ(seen, "qdbm load succeeded.Press any key to continue . . . ");
  termios during;
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "waits for a key, not a line, and echoes nothing";

  usleep(200 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the pause returned without a key";

  ASSERT_EQ(write(master, "k", 1), 1);
  ASSERT_TRUE(readuntil(master, "\n", seen, 10000)) << seen;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(seen, "qdbm load succeeded.Press any key to continue . . . \r\n") << "the key is not echoed";

  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), ICANON | ECHO | ISIG) << "terminal restored";
  close(master);
  close(slave);
  removetree(folder);
}

}  // namespace
