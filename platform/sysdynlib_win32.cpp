#include <windows.h>

#include "sysdynlib.h"

void *sysloadlibrary(const char *file) { return LoadLibraryA(file); }

sysproc sysgetsymbol(void *library, const char *name) {
  return reinterpret_cast<sysproc>(GetProcAddress(static_cast<HMODULE>(library), name));
}

int sysfreelibrary(void *library) { return FreeLibrary(static_cast<HMODULE>(library)) ? 1 : 0; }
