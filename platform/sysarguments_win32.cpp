#include <windows.h>
#include <shellapi.h>

#include "sysarguments.h"
#include "syswide_win32.h"

/* The C runtime's argv holds the ANSI code page's letters; the wide command line has them all. */
std::vector<std::string> sysarguments(int, char **) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(sysutf8(words[i]));
  LocalFree(words);
  return arguments;
}
