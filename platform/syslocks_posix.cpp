/* Where the kernel has no /proc/locks (syslocks_linux.cpp reads Linux's), who holds a lock
 * cannot be told: POSIX's F_GETLK names only a lock of another process. A held interrupt then
 * waits for the release, which is safe, if slower to end a wait for a lock. */
#include "syslocks.h"

int syslocksholdswhole(const char *, const char *) { return -1; }

int syslocksscan(int, long long, long long) { return -1; }
