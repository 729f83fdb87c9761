/*
 * Reaches folders through open descriptors: sysfolderopen opens one by its path, sysfolderat opens
 * one inside another, and the calls that take a sysfolder hand its descriptor and a name to
 * openat, fstatat and their kin. A folder renamed or replaced on its path after opening therefore
 * stays the one worked on. A sysfolder owns its descriptor, so it has to be opened before use and
 * given to sysfolderclose afterwards. Failures return -1 with the reason in why. The id taken at
 * opening lets sysfolderenter tell later whether a path still leads to the same folder.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "sysfolder.h"

namespace {

// Device and inode together tell one file from another: device 2049 and inode 77 give "2049:77".
// The colon keeps 1 and 23 apart from 12 and 3.
std::string sysfolderid(const struct stat &info) {
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

/* The words for what a name is when it is not what was asked for. */
const char *sysfolderwhat(const struct stat &info) {
  // Can be true only for a stat taken without following links, as sysfolderreadable takes its
  // first one.
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  return S_ISREG(info.st_mode) ? "a regular file" : "not a regular file";
}

// Empty for the process's effective user, so a non-empty result means that somebody else owns it.
// Where the user database has no entry, or the entry does not fit the buffer, the number is used:
// "user 1001".
std::string sysfolderowner(uid_t owner) {
  if (owner == geteuid()) return "";
  struct passwd entry, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(owner, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_name;
  return "user " + std::to_string(static_cast<unsigned long>(owner));
}

void sysfolderinfo(const struct stat &got, sysfileinfo *info) {
  info->kind = S_ISLNK(got.st_mode)   ? sysfilelink
               : S_ISDIR(got.st_mode) ? sysfilefolder
               : S_ISREG(got.st_mode) ? sysfileregular
                                      : sysfileother;
  info->links = static_cast<unsigned long>(got.st_nlink);
  info->owner = sysfolderowner(got.st_uid);
}

/* Opens a folder relative to at (AT_FDCWD for a path), following no link. */
int sysfolderopenat(int at, const std::string &name, const std::string &path, sysfolder *folder,
                    std::string *why) {
  // O_NOFOLLOW concerns the last component only; a link earlier in a path is followed.
  const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat got;
    // Opening a link this way gives ELOOP or ENOTDIR depending on the system, and a plain file
    // gives ENOTDIR too, so a second look tells them apart. The error was saved first because
    // fstatat may overwrite errno.
    if ((error == ELOOP || error == ENOTDIR) &&
        fstatat(at, name.c_str(), &got, AT_SYMLINK_NOFOLLOW) == 0) {
      *why = S_ISLNK(got.st_mode) ? "a symbolic link" : "not a folder";
    } else {
      *why = std::strerror(error);
    }
    return -1;
  }
  struct stat got;
  if (fstat(fd, &got) != 0) {
    *why = std::strerror(errno);
    close(fd);
    return -1;
  }
  // What folder held before is let go only after both calls that can fail, so a failed open leaves
  // it as it was. The descriptor at has done its work by now, so folder may even be the parent
  // itself.
  sysfolderclose(folder);
  folder->fd = fd;
  folder->path = path;
  folder->id = sysfolderid(got);
  folder->owner = sysfolderowner(got.st_uid);
  // Whether users other than the owner and group may write: mode 0777 gives true, 0775 false.
  folder->open = (got.st_mode & S_IWOTH) != 0;
  return 0;
}

/* Empties the open folder, no link followed: each name is removed as what it is. */
int sysfolderempty(int fd, std::string *why) {
  // closedir also closes the descriptor beneath it, so the listing gets a duplicate and fd stays
  // usable for the removals. The duplicate shares fd's read position; both callers pass a freshly
  // opened fd, so reading starts at the first entry.
  const int listed = dup(fd);
  DIR *list = listed < 0 ? nullptr : fdopendir(listed);
  if (list == nullptr) {
    *why = std::strerror(errno);
    if (listed >= 0) close(listed);
    return -1;
  }
  // Names are gathered before anything is removed, because readdir need not give a consistent list
  // while entries disappear. Closing the list before the recursion also leaves one open descriptor
  // per level of depth.
  std::vector<std::string> names;
  while (const dirent *entry = readdir(list)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  closedir(list);
  for (const std::string &name : names) {
    if (unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    // Unlinking a folder gives EISDIR on Linux and EPERM under POSIX. EPERM can also concern a
    // file; the O_DIRECTORY open below then fails and ends the removal.
    if (errno != EISDIR && errno != EPERM) {
      *why = std::strerror(errno);
      return -1;
    }
    const int inside = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inside < 0) {
      *why = std::strerror(errno);
      return -1;
    }
    const int emptied = sysfolderempty(inside, why);
    close(inside);
    if (emptied != 0) return -1;
    // This fails if something was put into the folder after it was emptied. Entries removed up to
    // that point stay removed.
    if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      *why = std::strerror(errno);
      return -1;
    }
  }
  return 0;
}

}  // namespace

int sysfolderopen(const std::string &path, sysfolder *folder, std::string *why) {
  return sysfolderopenat(AT_FDCWD, path, path, folder, why);
}

int sysfolderat(const sysfolder &parent, const std::string &name, sysfolder *folder,
                std::string *why) {
  return sysfolderopenat(parent.fd, name, parent.path + "/" + name, folder, why);
}

void sysfolderclose(sysfolder *folder) {
  if (folder->fd >= 0) close(folder->fd);
  // Makes a second close do nothing; the old number may by then belong to another file.
  folder->fd = -1;
}

int sysfolderlook(const sysfolder &folder, const std::string &name, sysfileinfo *info,
                  std::string *why) {
  struct stat got;
  info->kind = sysfilenone;
  info->links = 0;
  info->owner.clear();
  if (fstatat(folder.fd, name.c_str(), &got, AT_SYMLINK_NOFOLLOW) != 0) {
    *why = std::strerror(errno);
    // A missing name is an answer rather than a failure: info keeps sysfilenone and the result is
    // 0, although why has been written.
    return errno == ENOENT ? 0 : -1;
  }
  sysfolderinfo(got, info);
  return 0;
}

int sysfolderlist(const sysfolder &folder, std::vector<std::string> *names, std::string *why) {
  names->clear();
  const int listed = dup(folder.fd);
  DIR *list = listed < 0 ? nullptr : fdopendir(listed);
  if (list == nullptr) {
    *why = std::strerror(errno);
    if (listed >= 0) close(listed);
    return -1;
  }
  // The duplicate shares its position with folder.fd, so without this a second listing of the same
  // folder would begin where the first ended and find nothing.
  rewinddir(list);
  while (const dirent *entry = readdir(list)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names->push_back(entry->d_name);
  }
  closedir(list);
  std::sort(names->begin(), names->end());
  return 0;
}

int sysfolderreadable(const sysfolder &folder, const std::string &name, std::string *why) {
  struct stat got;
  if (fstatat(folder.fd, name.c_str(), &got, AT_SYMLINK_NOFOLLOW) != 0) {
    *why = std::strerror(errno);
    return -1;
  }
  // Tested before opening, because merely opening a device can have an effect.
  if (!S_ISREG(got.st_mode)) {
    *why = sysfolderwhat(got);
    return -1;
  }
  // The name may have changed since the look above. O_NONBLOCK keeps the open from waiting on a
  // FIFO, O_NOCTTY keeps a terminal from becoming the controlling one, and the fstat below tests
  // what was really opened. No byte is read: the successful open is the answer.
  const int fd =
      openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return -1;
  }
  int result = 0;
  if (fstat(fd, &got) != 0) {
    *why = std::strerror(errno);
    result = -1;
  } else if (!S_ISREG(got.st_mode)) {
    *why = sysfolderwhat(got);
    result = -1;
  }
  close(fd);
  return result;
}

int sysfoldermake(const sysfolder &parent, const std::string &name, sysfolder *made,
                  std::string *why) {
  // Mode 0700 shuts other users out from the moment the folder exists. A name already taken fails
  // with EEXIST.
  if (mkdirat(parent.fd, name.c_str(), 0700) != 0) {
    *why = std::strerror(errno);
    return -1;
  }
  return sysfolderat(parent, name, made, why);
}

int sysfoldercreate(const sysfolder &folder, const std::string &name, const std::string &bytes,
                    std::string *why) {
  // O_EXCL refuses an existing name, so the unlinkat at the end removes only a file made here.
  const int fd =
      openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  const char *at = bytes.data();
  std::size_t left = bytes.size();
  int failed = 0;
  while (left > 0 && failed == 0) {
    // A write may take only part: of 10000 bytes it may accept 4096, and the next turn offers the
    // remaining 5904. Empty bytes skip the loop and leave an empty file.
    const ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0 ? errno : ENOSPC;
    } else {
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // Some file systems report a failed write only at close, so its result counts too, unless an
  // earlier error is already kept.
  if (close(fd) != 0 && failed == 0) failed = errno;
  if (failed == 0) return 0;
  *why = std::strerror(failed);
  unlinkat(folder.fd, name.c_str(), 0);
  return -1;
}

int sysfoldermove(const sysfolder &from, const std::string &name, const sysfolder &to,
                  const std::string &toname, std::string *why) {
  // An existing file at toname is replaced in one step. Both folders must be on the same file
  // system, or this fails with EXDEV.
  if (renameat(from.fd, name.c_str(), to.fd, toname.c_str()) == 0) return 0;
  *why = std::strerror(errno);
  return -1;
}

int sysfolderremove(const sysfolder &folder, const std::string &name, std::string *why) {
  if (unlinkat(folder.fd, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) {
    *why = std::strerror(errno);
    return -1;
  }
  const int inside =
      openat(folder.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inside < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  const int emptied = sysfolderempty(inside, why);
  close(inside);
  if (emptied != 0) return -1;
  if (unlinkat(folder.fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
  *why = std::strerror(errno);
  return -1;
}

int sysfolderenter(const std::string &path, const std::string &id, std::string *why) {
  sysfolder folder;
  if (sysfolderopen(path, &folder, why) != 0) return -1;
  int result = 0;
  // The id is compared on the descriptor that fchdir then enters, so the folder checked is the
  // folder entered even if the path changes in between.
  if (folder.id != id) {
    *why = "not the folder it was (" + path + " was replaced)";
    result = -1;
  } else if (fchdir(folder.fd) != 0) {
    *why = std::strerror(errno);
    result = -1;
  }
  sysfolderclose(&folder);
  return result;
}
