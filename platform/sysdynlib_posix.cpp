#include <dlfcn.h>

#include "sysdynlib.h"

/* RTLD_NOW so that a library with an unresolvable reference fails here, not in mid-run;
 * RTLD_LOCAL so that its symbols do not serve later loads. */
void *sysloadlibrary(const char *file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

sysproc sysgetsymbol(void *library, const char *name) {
  return reinterpret_cast<sysproc>(dlsym(library, name));
}

int sysfreelibrary(void *library) { return dlclose(library) == 0 ? 1 : 0; }
