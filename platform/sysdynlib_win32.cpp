#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "sysdynlib.h"
#include "syswide_win32.h"

namespace {

/* A library named without a path that is neither beside the program nor in the system folders
 * is otherwise searched for in the working directory, so a file planted in a data folder could
 * run. A DLL directory takes the working directory out of the search order and keeps the
 * program's folder, the system folders and PATH. It is the program's own folder, which Windows
 * searches first anyway, rather than the documented empty name: Wine keeps the working
 * directory for an empty name. */
bool removeworkingdirectory(void) {
  std::wstring folder = sysmodulepath(nullptr);
  const std::size_t slash = folder.rfind(L'\\');
  if (slash == std::wstring::npos) return false;
  folder.resize(slash + 1); /* the slash kept, so that a program in a drive's root names the root */
  return SetDllDirectoryW(folder.c_str()) != 0;
}

int copyout(const std::string &text, char *buffer, int size) {
  const int n = std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text.c_str());
  return n >= 0 && n < size ? 0 : -1;
}

/* Done once, before the first load or search; should it fail, nothing is loaded. */
bool searchready(void) {
  static const bool workingdirectoryremoved = removeworkingdirectory();
  return workingdirectoryremoved;
}

}  // namespace

/* The name is UTF-8: an ASCII name such as qdbm.dll loads exactly as LoadLibraryA would load
 * it. */
void *sysloadlibrary(const char *file) {
  if (!searchready()) return nullptr;
  return LoadLibraryW(syswide(file).c_str());
}

/* Found by mapping the file from the folder, without running it: DllMain is not called and
 * nothing it depends on is loaded. Only a relative entry of PATH depends on the folder. */
int sysfindlibrary(const char *file, const char *folder, char *buffer, int size) {
  std::string found = file;
  if (std::strpbrk(file, "/\\:") == nullptr && searchready()) {
    std::wstring here(32768, L'\0');
    here.resize(GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data()));
    if (!here.empty() && SetCurrentDirectoryW(syswide(folder).c_str())) {
      HMODULE mapped = LoadLibraryExW(syswide(file).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
      SetCurrentDirectoryW(here.c_str());
      if (mapped != nullptr) {
        const std::wstring path = sysmodulepath(mapped);
        FreeLibrary(mapped);
        if (!path.empty()) found = sysutf8(path);
      }
    }
  }
  return copyout(found, buffer, size);
}

const char *syssearchwarning(char *, int) { return nullptr; }

sysproc sysgetsymbol(void *library, const char *name) {
  return reinterpret_cast<sysproc>(GetProcAddress(static_cast<HMODULE>(library), name));
}

int sysfreelibrary(void *library) { return FreeLibrary(static_cast<HMODULE>(library)) ? 1 : 0; }

/* The system's message for the error, after the file's name; a message that names its
 * subject as %1 (such as "%1 is not a valid Win32 application.") gets the name there. */
const char *sysloaderror(const char *file, char *buffer, int size) {
  const DWORD code = GetLastError();
  wchar_t message[1024];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, message, sizeof message / sizeof message[0], nullptr);
  while (n > 0 && (message[n - 1] == L'\r' || message[n - 1] == L'\n' || message[n - 1] == L' ')) {
    message[--n] = L'\0';
  }
  const std::string words = sysutf8(std::wstring(message, n));
  std::string text = std::string(file) + ": ";
  if (n == 0) {
    text += "error " + std::to_string(code);
  } else if (const std::size_t insert = words.find("%1"); insert != std::string::npos) {
    text += words.substr(0, insert) + file + words.substr(insert + 2);
  } else {
    text += words;
  }
  copyout(text, buffer, size);
  return buffer;
}

int syslibrarypath(void *library, char *buffer, int size) {
  const std::wstring path = sysmodulepath(library);
  return path.empty() ? -1 : copyout(sysutf8(path), buffer, size);
}

int syssymbolfile(sysproc symbol, char *buffer, int size) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(symbol), &module)) {
    return -1;
  }
  return syslibrarypath(module, buffer, size);
}

int sysprogrampath(char *buffer, int size) { return syslibrarypath(nullptr, buffer, size); }
