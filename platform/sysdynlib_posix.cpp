#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "sysdynlib.h"
#include "sysdynlib_linux.h"

/* RTLD_NOW so that a library with an unresolvable reference fails here, not in mid-run;
 * RTLD_LOCAL so that its symbols do not serve later loads. */
void *sysloadlibrary(const char *file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

sysproc sysgetsymbol(void *library, const char *name) {
  return reinterpret_cast<sysproc>(dlsym(library, name));
}

int sysfreelibrary(void *library) { return dlclose(library) == 0 ? 1 : 0; }

/* dladdr is POSIX since POSIX.1-2024. */
int syssymbolfile(sysproc symbol, char *buffer, int size) {
  Dl_info where;
  if (dladdr(reinterpret_cast<void *>(symbol), &where) == 0 || where.dli_fname == nullptr)
    return -1;
  char *real = realpath(where.dli_fname, nullptr);
  int n = std::snprintf(buffer, static_cast<std::size_t>(size), "%s",
                        real != nullptr ? real : where.dli_fname);
  std::free(real);
  return n >= 0 && n < size ? 0 : -1;
}
