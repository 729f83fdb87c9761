#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "sysdynlib.h"

namespace {

/* A library named without a path that is neither beside the program nor in the system folders
 * is otherwise searched for in the working directory, so a file planted in a data folder could
 * run. A DLL directory takes the working directory out of the search order and keeps the
 * program's folder, the system folders and PATH. It is the program's own folder, which Windows
 * searches first anyway, rather than the documented empty name: Wine keeps the working
 * directory for an empty name. */
bool removeworkingdirectory(void) {
  wchar_t folder[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  wchar_t *slash = std::wcsrchr(folder, L'\\');
  if (slash == nullptr) return false;
  slash[1] = L'\0'; /* kept, so that a program in a drive's root names the root */
  return SetDllDirectoryW(folder) != 0;
}

}  // namespace

/* Done once, before the first load; should it fail, nothing is loaded. */
void *sysloadlibrary(const char *file) {
  static const bool workingdirectoryremoved = removeworkingdirectory();
  if (!workingdirectoryremoved) return nullptr;
  return LoadLibraryA(file);
}

sysproc sysgetsymbol(void *library, const char *name) {
  return reinterpret_cast<sysproc>(GetProcAddress(static_cast<HMODULE>(library), name));
}

int sysfreelibrary(void *library) { return FreeLibrary(static_cast<HMODULE>(library)) ? 1 : 0; }

/* The system's message for the error, after the file's name; a message that names its
 * subject as %1 (such as "%1 is not a valid Win32 application.") gets the name there. */
const char *sysloaderror(const char *file, char *buffer, int size) {
  const DWORD code = GetLastError();
  char message[1024];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                           0, message, sizeof message, nullptr);
  while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n' || message[n - 1] == ' ')) {
    message[--n] = '\0';
  }
  if (n == 0) {
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s: error %lu", file, code);
  } else if (const char *insert = std::strstr(message, "%1")) {
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s: %.*s%s%s", file,
                  static_cast<int>(insert - message), message, file, insert + 2);
  } else {
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s: %s", file, message);
  }
  return buffer;
}

int syslibrarypath(void *library, char *buffer, int size) {
  DWORD n = GetModuleFileNameA(static_cast<HMODULE>(library), buffer, static_cast<DWORD>(size));
  return n > 0 && n < static_cast<DWORD>(size) ? 0 : -1;
}
