/* What a slow QDBM build does with the chunk test's records: the store of key "1" waits until
 * a file "go" appears in the working directory (at most half a minute), so that a test sees
 * what the program showed before it. Every store succeeds, every fetch finds nothing. The
 * catalogue's empty functions of these names are built under other names. */
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#undef dpopen
#undef dpput
#undef dpclose
#undef dpget
#undef cbfree

#define FAKEEXPORT extern "C" __attribute__((visibility("default")))

namespace {
int fakedepot;
}

FAKEEXPORT void *dpopen(const char *, int, int) { return &fakedepot; }

FAKEEXPORT int dpput(void *, const char *key, int, const char *, int, int) {
  for (int waited = 0; std::strcmp(key, "1") == 0 && access("go", F_OK) != 0 && waited < 3000;
       ++waited) {
    usleep(10000);
  }
  return 1;
}

FAKEEXPORT int dpclose(void *) { return 1; }

FAKEEXPORT char *dpget(void *, const char *, int, int, int, int *) { return nullptr; }

FAKEEXPORT void cbfree(void *region) { std::free(region); }
