/* Whether this process holds Depot's write lock on a file, as Linux's /proc/locks tells. Depot
 * locks the whole file (dpopen: fcntl F_SETLKW, l_start 0, l_len 0), which /proc/locks shows
 * as "0 EOF"; a lock on part of the file is not Depot's (a wrapper may have locked some bytes
 * before it ran the program) and says nothing of a write. Linux (syslocks_linux.cpp); on
 * another POSIX system it cannot be told, -1 (syslocks_posix.cpp); Windows does not tell which
 * process holds a lock. Every call is safe in a signal handler. */
#ifndef SYSLOCKS_H
#define SYSLOCKS_H

/* 1 when this process holds a write lock on the whole of the file, 0 when it holds none (or
 * there is no such file), -1 when that cannot be told: proc is no proc file system, does not
 * show this process (a /proc of another pid namespace) or has no locks file. The process is
 * the one proc's "self" names: /proc/locks prints each pid as its mount's pid namespace sees
 * it, which in another pid namespace is not what getpid() returns. A null proc is the
 * system's own (Linux's /proc). */
int syslocksholdswhole(const char *proc, const char *file);

/* The same from the text of a locks file read from fd: 1 when a line is pid's whole-file POSIX
 * write lock on the inode, 0 when none is, -1 when the text cannot be read (a read error, a
 * line too long to be one the kernel writes). */
int syslocksscan(int fd, long long pid, long long inode);

#endif
