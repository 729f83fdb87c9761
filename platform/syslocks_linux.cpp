#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "syslocks.h"

namespace {

const long syslocksprocmagic = 0x9fa0; /* PROC_SUPER_MAGIC */

/* Reads the next whitespace-separated field of a line, or an empty one at its end. */
const char *syslocksnextfield(const char *at, const char **field, int *length) {
  while (*at == ' ' || *at == '\t') ++at;
  *field = at;
  while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
  *length = static_cast<int>(at - *field);
  return at;
}

bool syslocksfieldis(const char *field, int length, const char *word) {
  int i = 0;
  for (; i < length && word[i] != '\0'; ++i) {
    if (field[i] != word[i]) return false;
  }
  return i == length && word[i] == '\0';
}

/* A decimal number, or -1. */
long long syslocksdecimal(const char *field, int length) {
  if (length == 0 || length > 18) return -1;
  long long n = 0;
  for (int i = 0; i < length; ++i) {
    if (field[i] < '0' || field[i] > '9') return -1;
    n = n * 10 + (field[i] - '0');
  }
  return n;
}

/* Whether one line of /proc/locks ("1: POSIX  ADVISORY  WRITE 4711 fe:00:1234 0 EOF") is
 * pid's write lock on the whole of the inode. A process that waits for a lock has a line with
 * "->" after the number; FLOCK and OFDLCK locks belong to open files, not to a process. */
bool syslockslinewhole(const char *line, long long pid, long long inode) {
  const char *field;
  int length;
  line = syslocksnextfield(line, &field, &length); /* the number */
  line = syslocksnextfield(line, &field, &length);
  if (!syslocksfieldis(field, length, "POSIX")) return false;
  line = syslocksnextfield(line, &field, &length); /* ADVISORY or MANDATORY */
  line = syslocksnextfield(line, &field, &length);
  if (!syslocksfieldis(field, length, "WRITE")) return false;
  line = syslocksnextfield(line, &field, &length);
  if (syslocksdecimal(field, length) != pid) return false;
  /* major:minor:inode; the device as the kernel names it, which stat may not (overlay, btrfs) */
  line = syslocksnextfield(line, &field, &length);
  int colons = 0;
  int at = 0;
  for (; at < length && colons < 2; ++at) colons += field[at] == ':';
  if (colons != 2 || syslocksdecimal(field + at, length - at) != inode) return false;
  line = syslocksnextfield(line, &field, &length);
  if (!syslocksfieldis(field, length, "0")) return false;
  line = syslocksnextfield(line, &field, &length);
  if (!syslocksfieldis(field, length, "EOF")) return false;
  syslocksnextfield(line, &field, &length);
  return length == 0;
}

}  // namespace

int syslocksscan(int fd, long long pid, long long inode) {
  char line[256];
  int used = 0;
  int holds = 0;
  char buffer[4096];
  ssize_t n;
  while (holds == 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n && holds == 0; ++i) {
      if (buffer[i] != '\n') {
        if (used == static_cast<int>(sizeof line) - 1) return -1;
        line[used++] = buffer[i];
        continue;
      }
      line[used] = '\0';
      if (syslockslinewhole(line, pid, inode)) holds = 1;
      used = 0;
    }
  }
  return n < 0 ? -1 : holds;
}

int syslocksholdswhole(const char *proc, const char *file) {
  struct stat info;
  if (stat(file, &info) != 0) return 0; /* no file, nothing written to it */
  const int folder = open(proc != nullptr ? proc : "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  struct statfs kind;
  char self[24];
  const ssize_t length = readlinkat(folder, "self", self, sizeof self);
  const long long pid = length > 0 ? syslocksdecimal(self, static_cast<int>(length)) : -1;
  int holds = -1;
  if (fstatfs(folder, &kind) == 0 && kind.f_type == syslocksprocmagic && pid > 0) {
    const int locks = openat(folder, "locks", O_RDONLY | O_CLOEXEC);
    if (locks >= 0) {
      holds = syslocksscan(locks, pid, static_cast<long long>(info.st_ino));
      close(locks);
    }
  }
  close(folder);
  return holds;
}
