/* benchrun FOLDER OUTPUT PROGRAM: runs PROGRAM in FOLDER with standard input from /dev/null and
 * standard output into the file OUTPUT, and prints one line: wall seconds, user seconds, system
 * seconds, peak resident set in KiB, exit status (-1 when it did not exit normally).
 *
 * The wall clock is read right around the spawn and the wait, and the other figures come from the
 * kernel's account of that one child, with microsecond resolution: finer than time(1) prints,
 * which a run of 10 ms needs. The child starts in this harness's memory, so its peak is never
 * below this harness's own, about 1.2 MiB here, which every program measured exceeds. */
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

extern char **environ;

namespace {

double benchseconds(const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double benchnow(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: benchrun FOLDER OUTPUT PROGRAM\n");
    return 2;
  }
  const char *folder = argv[1];
  const char *output = argv[2];
  /* Both paths are taken as given here, before the change of folder. */
  char program[PATH_MAX];
  const bool found = realpath(argv[3], program) != nullptr;
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!found || input < 0 || out < 0 || chdir(folder) != 0) {
    std::perror("benchrun");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  char *childargv[] = {program, nullptr};

  const double start = benchnow();
  pid_t child;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, childargv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    errno = spawned; /* posix_spawn returns its error rather than setting errno */
    std::perror("benchrun: spawn");
    return 2;
  }
  int status = 0;
  rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("benchrun: wait");
    return 2;
  }
  const double wall = benchnow() - start;
  std::printf("%.6f %.6f %.6f %ld %d\n", wall, benchseconds(usage.ru_utime),
              benchseconds(usage.ru_stime), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
