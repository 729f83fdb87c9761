/* Preloaded (LD_PRELOAD) into a run, it makes the first write() to test.qdbm of the working
 * directory slow, as on a slow disk: the bytes are written, then the call takes three seconds
 * more. Depot writes only under its lock on the whole file, so a test can send an interrupt
 * while Depot holds that lock, has begun to change the database and has not finished. As the
 * three seconds begin it opens the file "slow-write-begun" there, which a test's clock can
 * start at: a clock started at the database's opening may run out before the write, on a
 * loaded machine. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int fakewritten = 0;

__attribute__((visibility("default"))) ssize_t write(int fd, const void *bytes, size_t size) {
  const ssize_t n = syscall(SYS_write, fd, bytes, size);
  struct stat file, database;
  if (!fakewritten && n > 0 && fstat(fd, &file) == 0 && stat("test.qdbm", &database) == 0 &&
      file.st_dev == database.st_dev && file.st_ino == database.st_ino) {
    fakewritten = 1;
    const int saved = errno;
    const int begun = open("slow-write-begun", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (begun >= 0) close(begun);
    struct timespec left = {3, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
  }
  return n;
}
