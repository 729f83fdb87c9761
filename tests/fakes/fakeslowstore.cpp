/* What a slow QDBM build does with the chunk test's records: the store of key "1" waits until
 * a file "go" appears in the working directory (at most half a minute), so that a test sees
 * what the program showed before it. As Depot does, it holds a lock on "test.qdbm" from the
 * open to the close, a write lock for a writer. Every store succeeds, every fetch finds
 * nothing. The catalogue's empty functions of these names are built under other names. */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#undef dpopen
#undef dpput
#undef dpclose
#undef dpget
#undef cbfree

#define FAKEEXPORT extern "C" __attribute__((visibility("default")))

namespace {
int fakedepot = -1;
}

FAKEEXPORT void *dpopen(const char *name, int mode, int) {
  const bool writer = (mode & 2) != 0; /* DP_OWRITER */
  fakedepot = open(name, writer ? O_RDWR | O_CREAT : O_RDONLY, 0644);
  if (fakedepot < 0) return nullptr;
  struct flock lock {};
  lock.l_type = writer ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(fakedepot, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) {
      close(fakedepot);
      return nullptr;
    }
  }
  return &fakedepot;
}

FAKEEXPORT int dpput(void *, const char *key, int, const char *, int, int) {
  for (int waited = 0; std::strcmp(key, "1") == 0 && access("go", F_OK) != 0 && waited < 3000;
       ++waited) {
    usleep(10000);
  }
  return 1;
}

FAKEEXPORT int dpclose(void *) { return close(fakedepot) == 0 ? 1 : 0; }

FAKEEXPORT char *dpget(void *, const char *, int, int, int, int *) { return nullptr; }

FAKEEXPORT void cbfree(void *region) { std::free(region); }
