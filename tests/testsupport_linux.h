/* What testsupport_posix.cpp needs beyond POSIX: descriptors closed on exec from their making,
 * as tests start programs from several threads at once, a watch on the openings of files, and
 * a terminal. testsupport_linux.cpp has Linux's, and testisloaded (testsupport.h) too. */
#ifndef TESTSUPPORT_LINUX_H
#define TESTSUPPORT_LINUX_H

#if !defined(__linux__)
#error "testsupport needs Linux's pipe2, inotify, openpty, RTLD_NOLOAD: see testsupport_linux.cpp"
#endif

#include <string>

/* A pipe whose ends are closed on exec; false when there is none. */
bool testpipe(int ends[2]);

/* A fresh file from the pattern, as mkstemp makes it, closed on exec; its descriptor, or -1. */
int testtempfile(char *pattern);

/* A watch on the openings and closings of the files in the folder, which reads without
 * waiting; its descriptor, or -1. */
int testwatch(const std::string &folder);

/* How many openings of the file named name the watch has seen since it was last asked. */
int testopenings(int watch, const std::string &name);

/* A terminal's master and slave sides, in ends, both closed on exec; false when there is none. */
bool testterminal(int ends[2]);

/* Makes the terminal of fd the controlling terminal of this process, a session's leader. */
void testcontrol(int fd);

#endif
