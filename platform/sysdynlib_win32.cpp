#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <vector>

#include "sysdynlib.h"

namespace {

/* A library named without a path that is neither beside the program nor in the system folders
 * is otherwise searched for in the working directory, so a file planted in a data folder could
 * run. A DLL directory takes the working directory out of the search order and keeps the
 * program's folder, the system folders and PATH. It is the program's own folder, which Windows
 * searches first anyway, rather than the documented empty name: Wine keeps the working
 * directory for an empty name. */
bool removeworkingdirectory(void) {
  /* The program's path may be longer than MAX_PATH (long paths enabled, or Wine): the buffer
   * grows until the path fits, up to the longest path Windows allows. */
  std::vector<wchar_t> folder(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = GetModuleFileNameW(nullptr, folder.data(), static_cast<DWORD>(folder.size()));
    if (length == 0) return false;
    if (length < folder.size()) break;
    if (folder.size() >= 32768) return false;
    folder.resize(std::min<std::size_t>(folder.size() * 2, 32768));
  }
  wchar_t *slash = std::wcsrchr(folder.data(), L'\\');
  if (slash == nullptr) return false;
  slash[1] = L'\0'; /* kept, so that a program in a drive's root names the root */
  return SetDllDirectoryW(folder.data()) != 0;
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
