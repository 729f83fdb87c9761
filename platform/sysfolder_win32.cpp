/*
 * Works on folders by joining path and name afresh for each call and passing the wide form to the
 * Windows API. sysfolderopen records a folder's path and identity, and sysfolderenter compares
 * that identity before changing the working directory. Removal recurses between sysfolderremoved,
 * which handles one name, and sysfolderemptied, which lists a folder and hands each entry back.
 * Looking at, reading and creating files go to the sysfile functions. No handle outlives a call,
 * so fd stays -1.
 */
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sysfolder.h"
#include "syswide_win32.h"

/* Windows has no folder to open names relative to, so a folder is its path, and every name is
 * looked at as it is used: a reparse point (a symbolic link, a junction) is refused, or removed
 * as what it is, wherever one is met. */
namespace {

std::string sysfolderwords(DWORD error) { return syswords(error); }

std::string sysfolderin(const sysfolder &folder, const std::string &name) {
  return folder.path + "\\" + name;
}

/* The identity of the folder at the path, a reparse point refused. */
int sysfolderidentity(const std::string &path, std::string *id, std::string *why) {
  const std::wstring wide = syswide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *why = sysfolderwords(GetLastError());
    return -1;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *why = "a symbolic link";
    return -1;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *why = "not a folder";
    return -1;
  }
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target. Sharing everything
  // keeps this brief handle from hindering other users of the folder.
  HANDLE handle = CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *why = sysfolderwords(GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION got;
  const bool known = GetFileInformationByHandle(handle, &got) != 0;
  // Taken before CloseHandle, which may change the last error.
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!known) {
    *why = sysfolderwords(error);
    return -1;
  }
  // Asked again of the opened handle, since the path may have come to name a link after the first
  // check.
  if ((got.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *why = "a symbolic link";
    return -1;
  }
  *id =
      std::to_string(got.dwVolumeSerialNumber) + ":" +
      std::to_string(static_cast<unsigned long long>(got.nFileIndexHigh) << 32 | got.nFileIndexLow);
  return 0;
}

// Declared early because it and sysfolderremoved call each other.
int sysfolderemptied(const std::string &path, std::string *why);

/* Removes what is at the path as what it is: a link or a file by its name, a folder after
 * everything in it. */
int sysfolderremoved(const std::string &path, std::string *why) {
  const std::wstring wide = syswide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Something already gone counts as removed.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    *why = sysfolderwords(error);
    return -1;
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // A junction or a link to a folder carries the directory attribute as well; without the link
  // test, the contents of its target would be deleted.
  if (folder && !link && sysfolderemptied(path, why) != 0) return -1;
  // Windows refuses to delete what is marked read-only. The result is not looked at here: if the
  // mark stays, the removal below fails and gives the reason.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  // A link to a folder goes by RemoveDirectoryW and a link to a file by DeleteFileW; either takes
  // away the link and leaves the target.
  if (folder ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str())) return 0;
  *why = sysfolderwords(GetLastError());
  return -1;
}

// Gives the names sorted, without "." and "..". The search is closed before returning, so
// sysfolderemptied holds no search handle on a folder while its entries are removed.
int sysfoldernames(const std::string &path, std::vector<std::string> *names, std::string *why) {
  names->clear();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(syswide(path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // An ordinary empty folder still yields "." and ".."; an empty drive root has neither and ends
    // here, with an empty list.
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    *why = sysfolderwords(error);
    return -1;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names->push_back(sysutf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names->begin(), names->end());
  return 0;
}

int sysfolderemptied(const std::string &path, std::string *why) {
  std::vector<std::string> names;
  if (sysfoldernames(path, &names, why) != 0) return -1;
  for (const std::string &name : names) {
    // Stops at the first entry that cannot be removed; those before it are already gone.
    if (sysfolderremoved(path + "\\" + name, why) != 0) return -1;
  }
  return 0;
}

}  // namespace

int sysfolderopen(const std::string &path, sysfolder *folder, std::string *why) {
  // The identity goes into a local first, so a failed open leaves folder unchanged.
  std::string id;
  if (sysfolderidentity(path, &id, why) != 0) return -1;
  folder->path = path;
  folder->id = id;
  folder->fd = -1;
  return 0;
}

int sysfolderat(const sysfolder &parent, const std::string &name, sysfolder *folder,
                std::string *why) {
  return sysfolderopen(sysfolderin(parent, name), folder, why);
}

void sysfolderclose(sysfolder *folder) { folder->fd = -1; }

int sysfolderlook(const sysfolder &folder, const std::string &name, sysfileinfo *info,
                  std::string *why) {
  return sysfilekind(sysfolderin(folder, name), info, why);
}

int sysfolderlist(const sysfolder &folder, std::vector<std::string> *names, std::string *why) {
  return sysfoldernames(folder.path, names, why);
}

int sysfolderreadable(const sysfolder &folder, const std::string &name, std::string *why) {
  std::string bytes;
  // A limit of 0 avoids loading the contents just to learn whether they can be read. The test
  // below depends on how sysfileread words its message: a reworded "larger than " would make
  // readable files count as unreadable. why can hold that text even when the result is 0.
  if (sysfileread(sysfolderin(folder, name), 0, &bytes, why) == 0) return 0;
  /* Opened and found a regular file: larger than nothing is readable. */
  return why->rfind("larger than ", 0) == 0 ? 0 : -1;
}

int sysfoldermake(const sysfolder &parent, const std::string &name, sysfolder *made,
                  std::string *why) {
  const std::string path = sysfolderin(parent, name);
  // Fails if the name already exists, so made is never a folder that was there before the call.
  // The null security attributes let it inherit its access rights from the parent.
  if (!CreateDirectoryW(syswide(path).c_str(), nullptr)) {
    *why = sysfolderwords(GetLastError());
    return -1;
  }
  return sysfolderopen(path, made, why);
}

int sysfoldercreate(const sysfolder &folder, const std::string &name, const std::string &bytes,
                    std::string *why) {
  return sysfilecreate(sysfolderin(folder, name), bytes, why);
}

int sysfoldermove(const sysfolder &from, const std::string &name, const sysfolder &to,
                  const std::string &toname, std::string *why) {
  // Replaces an existing file at toname. Without MOVEFILE_COPY_ALLOWED, a move to another volume
  // fails instead of turning into a copy and a delete.
  if (MoveFileExW(syswide(sysfolderin(from, name)).c_str(),
                  syswide(sysfolderin(to, toname)).c_str(), MOVEFILE_REPLACE_EXISTING))
    return 0;
  *why = sysfolderwords(GetLastError());
  return -1;
}

int sysfolderremove(const sysfolder &folder, const std::string &name, std::string *why) {
  return sysfolderremoved(sysfolderin(folder, name), why);
}

int sysfolderenter(const std::string &path, const std::string &id, std::string *why) {
  std::string got;
  if (sysfolderidentity(path, &got, why) != 0) return -1;
  // Compared before the change, so a mismatch leaves the working directory, which the whole
  // process shares, where it was.
  if (got != id) {
    *why = "not the folder it was (" + path + " was replaced)";
    return -1;
  }
  if (!SetCurrentDirectoryW(syswide(path).c_str())) {
    *why = sysfolderwords(GetLastError());
    return -1;
  }
  return 0;
}
