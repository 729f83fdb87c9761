/*
 * Looks at, reads, opens and creates files through the Win32 API, taking a reparse point for
 * itself and not for its target. The looking, streaming and opening functions go the same way: the
 * attributes by path, then a handle opened with FILE_FLAG_OPEN_REPARSE_POINT, then type and
 * attributes again through that handle. Creation relies on CREATE_NEW instead, and deletes a file
 * it could not finish. Paths pass through syswide on the way in, and a system error reaches why
 * through syswords.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "sysfile.h"
#include "syswide_win32.h"

namespace {

std::string sysfilewords(DWORD error) { return syswords(error); }

// Nothing is there when either the last name or a folder on the way to it is missing. sysfilekind
// makes 0 of this, sysfilestream 1.
bool sysfileabsent(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

/* A reparse point (a symbolic link, a junction) is not followed: what is named is the link. */
int sysfilekindof(DWORD attributes) {
  // Tested before the directory bit, as a junction carries both: attributes 0x410 give a link, not
  // a folder.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return sysfilelink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return sysfilefolder;
  // Attributes do not tell a device, so sysfileother never comes from here; the callers ask
  // GetFileType.
  return sysfileregular;
}

const char *sysfilenotregular(int kind) {
  return kind == sysfilelink     ? "a symbolic link"
         : kind == sysfilefolder ? "a folder"
                                 : "not a regular file";
}

std::string sysfilelarger(unsigned long long limit) {
  return "larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

int sysfilekind(const std::string &path, sysfileinfo *info, std::string *why) {
  info->kind = sysfilenone;
  info->links = 0;
  info->owner.clear();
  const std::wstring wide = syswide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Taken before any other call can overwrite it, as both the words and the return value need
    // the same code.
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
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION got;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    info->kind = sysfileother;
  } else if (GetFileInformationByHandle(file, &got)) {
    // The handle's answer replaces the first look's, in case the path changed in between.
    info->kind = sysfilekindof(got.dwFileAttributes);
    info->links = got.nNumberOfLinks;
  }
  CloseHandle(file);
  return 0;
}

int sysfilestream(const std::string &path, unsigned long long limit,
                  bool (*visit)(void *context, const char *bytes, std::size_t size), void *context,
                  std::string *why) {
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
    return sysfileabsent(error) ? 1 : -1;
  }
  /* Looked at again through the handle, in case the path changed meanwhile. */
  int result = 0;
  // The size comes in two 32-bit halves, the high one widened before the shift: high 1 and low 5
  // make 4294967301.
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
  } else if ((static_cast<unsigned long long>(got.nFileSizeHigh) << 32 | got.nFileSizeLow) >
             limit) {
    *why = sysfilelarger(limit);
    result = -1;
  }
  // One buffer for each thread, refilled by every read: visit must copy what it keeps, and must
  // not stream another file itself.
  static thread_local char buffer[65536];
  unsigned long long done = 0;
  // The limit is counted again because the file may grow after the size check. With a limit of
  // 100000 and 131072 bytes to read in full pieces, visit gets the first 65536, then the call
  // fails.
  while (result == 0) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      *why = sysfilewords(GetLastError());
      result = -1;
    } else if (n == 0) {
      break;
    } else if (done + n > limit) {
      *why = sysfilelarger(limit);
      result = -1;
    } else {
      done += n;
      // A visit that stops early is no failure: the result stays 0, as at the end of the file.
      if (!visit(context, buffer, n)) break;
    }
  }
  CloseHandle(file);
  return result;
}

/* The attributes are looked at first, so that a folder is named as one (opening it would only
 * be refused); then the file is opened as itself, not what a reparse point leads to, and
 * looked at again through the handle. */
std::FILE *sysfileopen(const std::string &path, std::string *why) {
  const std::wstring wide = syswide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *why = sysfilewords(GetLastError());
    return nullptr;
  }
  if (sysfilekindof(attributes) != sysfileregular) {
    *why = sysfilenotregular(sysfilekindof(attributes));
    return nullptr;
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = sysfilewords(GetLastError());
    return nullptr;
  }
  const DWORD type = GetFileType(file);
  BY_HANDLE_FILE_INFORMATION got;
  bool ok = false;
  if (type != FILE_TYPE_DISK) {
    *why = type == FILE_TYPE_PIPE ? "a FIFO" : "a device";
  } else if (!GetFileInformationByHandle(file, &got)) {
    *why = sysfilewords(GetLastError());
  } else if (sysfilekindof(got.dwFileAttributes) != sysfileregular) {
    *why = sysfilenotregular(sysfilekindof(got.dwFileAttributes));
  } else {
    ok = true;
  }
  if (!ok) {
    CloseHandle(file);
    return nullptr;
  }
  /* The descriptor owns the handle from here, and the stream the descriptor. */
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
  // Without a descriptor the handle is still this function's to close.
  if (fd < 0) {
    *why = "no descriptor for the file";
    CloseHandle(file);
    return nullptr;
  }
  std::FILE *fp = _fdopen(fd, "rb");
  if (!fp) {
    *why = "no stream for the file";
    // This closes the handle too; a CloseHandle besides would close it twice.
    _close(fd);
  }
  return fp;
}

/* CREATE_NEW fails on anything already there, a link included. */
int sysfilecreate(const std::string &path, const std::string &bytes, std::string *why) {
  const std::wstring wide = syswide(path);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = sysfilewords(GetLastError());
    return -1;
  }
  DWORD error = 0;
  std::size_t done = 0;
  while (done < bytes.size() && error == 0) {
    DWORD n = 0;
    const std::size_t left = bytes.size() - done;
    // Capped so that the size fits a DWORD: 150000 bytes go out as 65536, 65536 and 18928.
    const DWORD chunk = left > 65536 ? 65536 : static_cast<DWORD>(left);
    if (!WriteFile(file, bytes.data() + done, chunk, &n, nullptr)) {
      error = GetLastError();
    } else if (n == 0) {
      // A write that succeeds with nothing written would otherwise repeat for ever.
      error = ERROR_DISK_FULL;
    } else {
      done += n;
    }
  }
  // A failed close counts as a failed write, but an earlier error is kept as the cause.
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0) return 0;
  *why = sysfilewords(error);
  // Only after the close, since the handle shares nothing and would block the deletion. CREATE_NEW
  // succeeded, so the file is one made here.
  DeleteFileW(wide.c_str());
  return -1;
}
