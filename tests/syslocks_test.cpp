/* What a held interrupt asks before it ends a wait: whether the process holds Depot's write
 * lock on the whole database file, from the lines of /proc/locks. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "syslocks.h"
#include "testsupport.h"

namespace {

/* What syslocksscan makes of the text, read through a pipe as from /proc/locks. */
int scanned(const std::string &text, long long pid, long long inode) {
  int ends[2];
  // The whole text is written before anything reads it, so it must fit in the pipe's buffer or the
  // write would wait forever; the longest here is under 5000 bytes. A failed pipe or write gives
  // -2, which no row expects.
  if (pipe(ends) != 0) return -2;
  const bool sent = write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Closed before the scan, as the reader meets the end of the text only once no write end is
  // open.
  close(ends[1]);
  const int holds = sent ? syslocksscan(ends[0], pid, inode) : -2;
  close(ends[0]);
  return holds;
}

/* The whole-file write lock Depot takes, as process 12 holds it on inode 5678. */
const std::string depot = "1: POSIX  ADVISORY  WRITE 12 fe:01:5678 0 EOF\n";

/* Another process's lock, in lines enough to cross the reader's buffer of 4096 bytes. */
std::string others(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    // These lines name the inode asked about, so only pid 999 rules them out. A line with a
    // one-digit number is 47 bytes; others(100) comes to 4794, so a lock line after it starts past
    // byte 4096.
    text += std::to_string(i + 2) + ": POSIX  ADVISORY  WRITE 999 fe:01:5678 0 EOF\n";
  }
  return text;
}

TEST(Syslocks, AProcessHoldsDepotsLockOnlyWhereALineSaysItHoldsAWriteLockOnTheWholeFile) {
  const struct row {
    const char *what;
    std::string text;
    // 1 for held, 0 for not held, -1 when a line is too long, even if it starts like the lock
    // sought.
    int holds;
  } rows[] = {
      {"the process's whole-file POSIX write lock", depot, 1},
      {"a waiter for it", "1: -> POSIX  ADVISORY  WRITE 12 fe:01:5678 0 EOF\n", 0},
      {"a waiter after the holder",
       others(1) + "2: -> POSIX  ADVISORY  WRITE 12 fe:01:5678 0 EOF\n", 0},
      {"an flock lock", "1: FLOCK  ADVISORY  WRITE 12 fe:01:5678 0 EOF\n", 0},
      {"an open file description's lock", "1: OFDLCK ADVISORY  WRITE -1 fe:01:5678 0 EOF\n", 0},
      {"a read lock", "1: POSIX  ADVISORY  READ 12 fe:01:5678 0 EOF\n", 0},
      {"a mandatory write lock", "1: POSIX  MANDATORY WRITE 12 fe:01:5678 0 EOF\n", 1},
      {"an overlay or btrfs device", "1: POSIX  ADVISORY  WRITE 12 00:2d:5678 0 EOF\n", 1},
      {"a device of three-digit numbers", "1: POSIX  ADVISORY  WRITE 12 103:02:5678 0 EOF\n", 1},
      {"pid 123 where 12 is asked", "1: POSIX  ADVISORY  WRITE 123 fe:01:5678 0 EOF\n", 0},
      {"pid 1 where 12 is asked", "1: POSIX  ADVISORY  WRITE 1 fe:01:5678 0 EOF\n", 0},
      {"another inode", "1: POSIX  ADVISORY  WRITE 12 fe:01:56789 0 EOF\n", 0},
      {"an inode that ends like it", "1: POSIX  ADVISORY  WRITE 12 fe:01:15678 0 EOF\n", 0},
      {"bytes 1 to 100, as a wrapper locks them", "1: POSIX  ADVISORY  WRITE 12 fe:01:5678 1 100\n",
       0},
      {"bytes 0 to 100", "1: POSIX  ADVISORY  WRITE 12 fe:01:5678 0 100\n", 0},
      {"from byte 101 on", "1: POSIX  ADVISORY  WRITE 12 fe:01:5678 101 EOF\n", 0},
      {"the lock after others, past the reader's buffer", others(100) + depot, 1},
      {"the lock amid other files' locks",
       "1: FLOCK  ADVISORY  WRITE 7 fe:01:1 0 EOF\n" + depot + others(2), 1},
      {"an overlong line",
       "1: POSIX  ADVISORY  WRITE 12 fe:01:5678 0 EOF" + std::string(300, ' ') + "\n", -1},
      {"a line cut short", "1: POSIX  ADVISORY  WRITE 12 fe:01:5678\n", 0},
      {"no locks at all", "", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(scanned(r.text, 12, 5678), r.holds) << r.text;
  }
}

TEST(Syslocks, TheProcessSeesItsOwnLocksThroughProcAndThroughNoOtherFolder) {
  const std::string folder = testscratch();
  const std::string file = folder + "/test.qdbm";
  testwrite(file, std::string(200, 'x'));
  // These locks belong to the process and go when it closes any descriptor of the file, so fd
  // stays open through the loop; a first question that opened and closed the file would leave the
  // second no lock to find.
  const int fd = open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const struct row {
    const char *what;
    short type;
    // A length of 0 reaches to the end of the file however far it grows, shown as EOF in
    // /proc/locks.
    off_t start, length;
    int holds;
  } rows[] = {
      {"no lock", F_UNLCK, 0, 0, 0},
      {"a read lock on the whole file", F_RDLCK, 0, 0, 0},
      {"a write lock on bytes 1 to 100", F_WRLCK, 1, 100, 0},
      {"a write lock on the whole file", F_WRLCK, 0, 0, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    struct flock lock {};
    // Start and length are still 0, so this unlocks the whole file. Without it the second row's
    // read lock would remain around bytes 1 to 100 in the third.
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
    lock.l_type = r.type;
    lock.l_start = r.start;
    lock.l_len = r.length;
    ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
    EXPECT_EQ(syslocksholdswhole("/proc", file.c_str()), r.holds);
    EXPECT_EQ(syslocksholdswhole(nullptr, file.c_str()), r.holds) << "the system's own";
  }
  /* A folder that is no proc file system tells nothing, whatever it holds. */
  testwrite(folder + "/locks", depot);
  // Like /proc/self, a link whose target is a pid, here the one that depot names. The folder has
  // the right names, yet the answer must be -1, not 0.
  ASSERT_EQ(symlink("12", (folder + "/self").c_str()), 0);
  EXPECT_EQ(syslocksholdswhole(folder.c_str(), file.c_str()), -1);
  EXPECT_EQ(syslocksholdswhole("/proc", (folder + "/none").c_str()), 0) << "no file";
  close(fd);
  testremove(folder);
}

}  // namespace
