/* What the Windows implementations share: text passes through the program as UTF-8 and meets
 * the system as UTF-16, through the wide-character API, so that a path in letters outside the
 * ANSI code page (a folder named 日本, say) works; and the program's own path, at any length. */
#ifndef SYSWIDE_WIN32_H
#define SYSWIDE_WIN32_H

#include <string>

std::wstring syswide(const std::string &utf8);
std::string sysutf8(const std::wstring &wide);

/* The system's words for an error code, without the closing full stop and line break. */
std::string syswords(unsigned long error);

/* The path of the module's file (the program's, for null), however long; empty on failure. */
std::wstring sysmodulepath(void *module);

#endif
