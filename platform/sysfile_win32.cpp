/*
 * Looks at, reads and creates files through the wide Win32 calls, with each path converted by
 * syswide first. Reading and looking both work in two steps: the path's attributes decide first,
 * then a handle opened on the path itself, not on a link's target, decides again. Creating relies
 * on a single open that fails when the name is taken. Failures carry a Win32 error code, which
 * sysfilewords turns into the text for why. The calls share no state, and each closes its handle
 * before it returns.
 */
#include <windows.h>

#include <string>

#include "sysfile.h"
#include "syswide_win32.h"

namespace {

/* The system's words for the error, without the closing full stop and line break. */
std::string sysfilewords(DWORD error) {
  wchar_t *text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  // The text is copied before LocalFree gives back the buffer that FormatMessageW allocated.
  std::wstring words = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L'.' || words.back() == L' ')) {
    words.pop_back();
  }
  // A code the system has no message for still gives words, so code 1234567 would read "error
  // 1234567".
  return words.empty() ? "error " + std::to_string(error) : sysutf8(words);
}

// A missing folder on the way to the file counts as nothing there, just like a missing file.
bool sysfileabsent(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

/* A reparse point (a symbolic link, a junction) is not followed: what is named is the link. */
int sysfilekindof(DWORD attributes) {
  // Tested before the folder bit, because a junction or a link to a folder carries both attributes
  // and must count as a link.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return sysfilelink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return sysfilefolder;
  return sysfileregular;
}

const char *sysfilenotregular(int kind) {
  return kind == sysfilelink     ? "a symbolic link"
         : kind == sysfilefolder ? "a folder"
                                 : "not a regular file";
}

std::string sysfilelarger(std::size_t limit) {
  return "larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

int sysfilekind(const std::string &path, sysfileinfo *info, std::string *why) {
  info->kind = sysfilenone;
  info->links = 0;
  const std::wstring wide = syswide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Kept at once, since the calls inside sysfilewords may replace the thread's last error before
    // it is tested below.
    const DWORD error = GetLastError();
    *why = sysfilewords(error);
    return sysfileabsent(error) ? 0 : -1;
  }
  info->kind = sysfilekindof(attributes);
  if (info->kind != sysfileregular) return 0;
  /* A file's names, and whether it is a file on a disk at all (a device is not). */
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = sysfilewords(GetLastError());
    // The kind already says regular here, so a caller must go by the -1 and not by info.
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION got;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    info->kind = sysfileother;
  } else if (GetFileInformationByHandle(file, &got)) {
    // Taken again from the handle, so that kind and link count describe the same opened object
    // even if the path changed after the first look.
    info->kind = sysfilekindof(got.dwFileAttributes);
    info->links = got.nNumberOfLinks;
  }
  CloseHandle(file);
  return 0;
}

int sysfileread(const std::string &path, std::size_t limit, std::string *bytes, std::string *why) {
  bytes->clear();
  const std::wstring wide = syswide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    *why = sysfilewords(error);
    return sysfileabsent(error) ? 1 : -1;
  }
  if (sysfilekindof(attributes) != sysfileregular) {
    *why = sysfilenotregular(sysfilekindof(attributes));
    return -1;
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *why = sysfilewords(error);
    // A file that vanished between the look and the open is still reported as nothing there.
    return sysfileabsent(error) ? 1 : -1;
  }
  /* Looked at again through the handle, in case the path changed meanwhile. */
  int result = 0;
  BY_HANDLE_FILE_INFORMATION got;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *why = sysfilenotregular(sysfileother);
    result = -1;
  } else if (!GetFileInformationByHandle(file, &got)) {
    *why = sysfilewords(GetLastError());
    result = -1;
  } else if (sysfilekindof(got.dwFileAttributes) != sysfileregular) {
    *why = sysfilenotregular(sysfilekindof(got.dwFileAttributes));
    result = -1;
  } else if (got.nFileSizeHigh != 0 || got.nFileSizeLow > limit) {
    *why = sysfilelarger(limit);
    result = -1;
  }
  char buffer[4096];
  // Sharing lets others write meanwhile, so the total is checked before each append: with a limit
  // of 5000 and a file grown to 6000, the first 4096 bytes are kept, the next 1904 would make
  // 6000, and the read fails.
  while (result == 0) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      *why = sysfilewords(GetLastError());
      result = -1;
    } else if (n == 0) {
      break;
    } else if (bytes->size() + n > limit) {
      *why = sysfilelarger(limit);
      result = -1;
    } else {
      bytes->append(buffer, n);
    }
  }
  CloseHandle(file);
  // A failed read hands back no partial content.
  if (result != 0) bytes->clear();
  return result;
}

/* CREATE_NEW fails on anything already there, a link included. */
int sysfilecreate(const std::string &path, const std::string &bytes, std::string *why) {
  const std::wstring wide = syswide(path);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = sysfilewords(GetLastError());
    // Nothing is deleted on this path: whatever holds the name was not made by this call.
    return -1;
  }
  DWORD error = 0;
  std::size_t done = 0;
  while (done < bytes.size() && error == 0) {
    DWORD n = 0;
    const std::size_t left = bytes.size() - done;
    // WriteFile counts in a DWORD, which a size_t may exceed, so 150000 bytes go out as 65536,
    // 65536 and 18928.
    const DWORD chunk = left > 65536 ? 65536 : static_cast<DWORD>(left);
    if (!WriteFile(file, bytes.data() + done, chunk, &n, nullptr)) {
      error = GetLastError();
    } else if (n == 0) {
      // A write that succeeds with no progress would repeat forever, so it ends the loop as a full
      // disk.
      error = ERROR_DISK_FULL;
    } else {
      done += n;
    }
  }
  // Closed before the delete below, which the unshared handle would block; a close error counts
  // only when no write error came first.
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0) return 0;
  *why = sysfilewords(error);
  DeleteFileW(wide.c_str());
  return -1;
}
