/* What syschild_posix.cpp needs of the kernel beyond POSIX, to end everything a worker
 * started: a subreaper, and the list of a process's children. syschild_linux.cpp has Linux's. */
#ifndef SYSCHILD_LINUX_H
#define SYSCHILD_LINUX_H

#if !defined(__linux__)
#error "syschild needs a subreaper and the list of a process's children: see syschild_linux.cpp"
#endif

#include <vector>

/* Makes this process the one its orphaned descendants come to, whatever session or process
 * group they moved to, in place of the system's first process. */
void syschildbecomereaper(void);

/* The ids of this process's children as the kernel lists them, in ids; false when it lists
 * none (no /proc, a kernel without the list, or a /proc of another process id namespace). */
bool syschildlisted(std::vector<long> *ids);

/* The highest process id the kernel gives out. */
long syschildhighestid(void);

#endif
