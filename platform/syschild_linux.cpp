/*
 * Uses prctl and /proc to let a process adopt orphaned descendants and find its children.
 */
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "syschild_linux.h"

void syschildbecomereaper(void) { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

bool syschildlisted(std::vector<long> *ids) {
  // The main thread's id equals the process id, so this is that thread's list.
  const std::string list =
      "/proc/self/task/" + std::to_string(static_cast<long>(getpid())) + "/children";
  std::FILE *in = std::fopen(list.c_str(), "r");
  if (in == nullptr) return false;
  long id = 0;
  while (std::fscanf(in, "%ld", &id) == 1) ids->push_back(id);
  std::fclose(in);
  return true;
}

long syschildhighestid(void) {
  // Too high a bound only lengthens a scan; too low a one would miss children.
  long last = 4194304; /* the kernel's highest possible */
  if (std::FILE *in = std::fopen("/proc/sys/kernel/pid_max", "r")) {
    if (std::fscanf(in, "%ld", &last) != 1) last = 4194304;
    std::fclose(in);
  }
  return last;
}
