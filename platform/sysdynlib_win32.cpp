#include <windows.h>

#include <cstdio>

#include "sysdynlib.h"

void *sysloadlibrary(const char *file) { return LoadLibraryA(file); }

sysproc sysgetsymbol(void *library, const char *name) {
  return reinterpret_cast<sysproc>(GetProcAddress(static_cast<HMODULE>(library), name));
}

int sysfreelibrary(void *library) { return FreeLibrary(static_cast<HMODULE>(library)) ? 1 : 0; }

const char *sysloaderror(char *buffer, int size) {
  const DWORD code = GetLastError();
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                           0, buffer, static_cast<DWORD>(size), nullptr);
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ')) {
    buffer[--n] = '\0';
  }
  if (n == 0) std::snprintf(buffer, static_cast<std::size_t>(size), "error %lu", code);
  return buffer;
}

int syslibrarypath(void *library, char *buffer, int size) {
  DWORD n = GetModuleFileNameA(static_cast<HMODULE>(library), buffer, static_cast<DWORD>(size));
  return n > 0 && n < static_cast<DWORD>(size) ? 0 : -1;
}
