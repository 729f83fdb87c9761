#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>

#include "sysdynlib.h"

/* RTLD_NOW so that a library with an unresolvable reference fails here, not in mid-run;
 * RTLD_LOCAL so that its symbols do not serve later loads. */
void *sysloadlibrary(const char *file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

sysproc sysgetsymbol(void *library, const char *name) {
  return reinterpret_cast<sysproc>(dlsym(library, name));
}

int sysfreelibrary(void *library) { return dlclose(library) == 0 ? 1 : 0; }

/* dlerror's words name the file already. */
const char *sysloaderror(const char *, char *buffer, int size) {
  const char *reason = dlerror();
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s",
                reason != nullptr ? reason : "unknown");
  return buffer;
}

int syslibrarypath(void *library, char *buffer, int size) {
  link_map *map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return -1;
  }
  /* It names the file itself, not the link (such as libqdbm.so) it was found under. */
  char *real = realpath(map->l_name, nullptr);
  int n = std::snprintf(buffer, static_cast<std::size_t>(size), "%s",
                        real != nullptr ? real : map->l_name);
  std::free(real);
  return n >= 0 && n < size ? 0 : -1;
}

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

int sysprogrampath(char *buffer, int size) {
  char *real = realpath("/proc/self/exe", nullptr);
  if (real == nullptr) return -1;
  int n = std::snprintf(buffer, static_cast<std::size_t>(size), "%s", real);
  std::free(real);
  return n >= 0 && n < size ? 0 : -1;
}
