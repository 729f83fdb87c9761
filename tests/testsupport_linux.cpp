/*
 * Wraps the Linux calls behind the tests' program runner: descriptors that started programs do not
 * inherit, an inotify watch drained by repeated polling, and a pseudo-terminal. Failures come back
 * as false or -1, and the caller decides what to do.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport.h"
#include "testsupport_linux.h"

bool testpipe(int ends[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

int testtempfile(char *pattern) { return mkostemp(pattern, O_CLOEXEC); }

/* Closings too, between the openings, as identical events in a row would be merged. */
int testwatch(const std::string &folder) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0 && inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    close(watch);
    return -1;
  }
  return watch;
}

int testopenings(int watch, const std::string &name) {
  alignas(inotify_event) char events[4096];
  // With nothing pending the read fails at once with -1, so the loop is skipped and the count is
  // 0.
  const ssize_t n = read(watch, events, sizeof events);
  int openings = 0;
  for (ssize_t at = 0; at < n;) {
    const inotify_event *event = reinterpret_cast<const inotify_event *>(events + at);
    // An event on the folder itself has a len of 0 and no name to compare.
    if ((event->mask & IN_OPEN) != 0 && event->len > 0 && name == event->name) ++openings;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  return openings;
}

/* Not at their making, as no flag of openpty's asks that. */
bool testterminal(int ends[2]) {
  if (openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) return false;
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

void testcontrol(int fd) { ioctl(fd, TIOCSCTTY, 0); }

bool testisloaded(const std::string &path) {
  // RTLD_NOLOAD yields a handle only for a library already loaded, and adds a reference that
  // dlclose gives back.
  void *probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (probe == nullptr) return false;
  dlclose(probe);
  return true;
}
