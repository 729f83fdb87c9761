#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "sysfile.h"
#include "sysfolder.h"

namespace {

int sysfilekindof(const struct stat &info) {
  if (S_ISLNK(info.st_mode)) return sysfilelink;
  if (S_ISDIR(info.st_mode)) return sysfilefolder;
  return S_ISREG(info.st_mode) ? sysfileregular : sysfileother;
}

/* The words for a path that is there but is not a regular file. */
const char *sysfilenotregular(int kind) {
  return kind == sysfilelink     ? "a symbolic link"
         : kind == sysfilefolder ? "a folder"
                                 : "not a regular file";
}

/* The words sysfileopen gives for what is no regular file. */
const char *sysfileopennot(const struct stat &info) {
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  if (S_ISDIR(info.st_mode)) return "a folder";
  return "not a regular file";
}

std::string sysfilelarger(unsigned long long limit) {
  return "larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

int sysfilekind(const std::string &path, sysfileinfo *info, std::string *why) {
  sysfolder here;
  here.fd = AT_FDCWD; /* a path, as lstat takes one */
  return sysfolderlook(here, path, info, why);
}

/* Looked at first, so that no device is even opened; then opened without following a link
 * and without waiting (a FIFO's open would wait for a writer), and looked at again through
 * the descriptor, in case the path changed meanwhile. */
int sysfilestream(const std::string &path, unsigned long long limit,
                  bool (*visit)(void *context, const char *bytes, std::size_t size), void *context,
                  std::string *why) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    *why = std::strerror(errno);
    return errno == ENOENT ? 1 : -1;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = sysfilenotregular(sysfilekindof(info));
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return errno == ENOENT ? 1 : -1;
  }
  int result = 0;
  if (fstat(fd, &info) != 0) {
    *why = std::strerror(errno);
    result = -1;
  } else if (!S_ISREG(info.st_mode)) {
    *why = sysfilenotregular(sysfilekindof(info));
    result = -1;
  } else if (static_cast<unsigned long long>(info.st_size) > limit) {
    *why = sysfilelarger(limit);
    result = -1;
  }
  /* Read on past the limit, to see a file that grew since. */
  static thread_local char buffer[65536];
  unsigned long long done = 0;
  while (result == 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      result = -1;
    } else if (n == 0) {
      break;
    } else if (done + static_cast<unsigned long long>(n) > limit) {
      *why = sysfilelarger(limit);
      result = -1;
    } else {
      done += static_cast<unsigned long long>(n);
      if (!visit(context, buffer, static_cast<std::size_t>(n))) break;
    }
  }
  close(fd);
  return result;
}

/* Looked at first, so that no device is even opened; then opened without following a link
 * nor waiting, and looked at again through the descriptor. */
std::FILE *sysfileopen(const std::string &path, std::string *why) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = sysfileopennot(info);
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE *fp = nullptr;
  if (fstat(fd, &info) != 0) {
    *why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    *why = sysfileopennot(info);
  } else if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *why = std::strerror(errno);
  } else if (!(fp = fdopen(fd, "rb"))) {
    *why = std::strerror(errno);
  }
  if (!fp) close(fd);
  return fp;
}

int sysfilecreate(const std::string &path, const std::string &bytes, std::string *why) {
  sysfolder here;
  here.fd = AT_FDCWD; /* a path, as open takes one */
  return sysfoldercreate(here, path, bytes, why);
}
