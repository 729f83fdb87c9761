/*
 * Converts strings between UTF-8 and UTF-16 and asks Windows for module paths and error texts.
 * Each conversion calls the system twice, first to measure, then to fill a string of that size.
 * syswords sends its trimmed message through sysutf8, while sysmodulepath returns its path still
 * wide.
 */
#include "syswide_win32.h"

#include <windows.h>

#include <vector>

std::wstring syswide(const std::string &utf8) {
  if (utf8.empty()) return std::wstring();
  // The explicit byte length keeps a terminator out of the count: the two bytes of "é" give n = 1.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string sysutf8(const std::wstring &wide) {
  // The system call rejects a length of zero, so empty text is answered here.
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

/* The buffer grows until the path fits, up to the longest path Windows allows: a path may be
 * longer than MAX_PATH (long paths enabled, or Wine). */
std::wstring sysmodulepath(void *module) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(module), path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A truncated path returns the full buffer size, so only a smaller length proves that it
    // fitted.
    if (length < path.size()) return std::wstring(path.data(), length);
    if (path.size() >= 32768) return std::wstring();
    // From 260 the size doubles to 16640, then is capped at 32768 rather than 33280.
    path.resize(path.size() * 2 > 32768 ? 32768 : path.size() * 2);
  }
}

std::string syswords(unsigned long error) {
  wchar_t *text = nullptr;
  // With ALLOCATE_BUFFER the system stores its own buffer's address in text, hence the cast;
  // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::wstring words = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  // The words are already copied, so the system's buffer can be released.
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L'.' || words.back() == L' ')) {
    words.pop_back();
  }
  // A code without a message still yields text: "error 12345", say.
  return words.empty() ? "error " + std::to_string(error) : sysutf8(words);
}
