#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "syschild.h"

namespace {

/* Under TMPDIR when it is set, as mkdtemp's callers usually do. */
bool makescratch(std::string *folder) {
  const char *temp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temp != nullptr && temp[0] != '\0' ? temp : "/tmp") + "/qdbmcheck-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  *folder = pattern;
  return true;
}

/* The child's side: its answer goes to the pipe, standard output to the null device, so that a
 * library writing there cannot break into the report. */
[[noreturn]] void runchild(syschildtask task, int argument, const std::string &folder,
                           int answerfd) {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
  }
  if (chdir(folder.c_str()) != 0) _exit(126);
  char answer[512];
  answer[0] = '\0';
  task(argument, answer, sizeof answer);
  const char *at = answer;
  std::size_t left = std::strlen(answer);
  while (left > 0) {
    const ssize_t n = write(answerfd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(125);
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  /* A plain exit: what the parent had buffered was written out before the fork, and a
   * sanitized build checks the child's leaks at exit. */
  std::exit(0);
}

}  // namespace

int syschildrun(syschildtask task, int argument, const char *const *, int seconds, char *answer,
                int size) {
  std::string folder;
  if (!makescratch(&folder)) {
    std::snprintf(answer, static_cast<std::size_t>(size), "no scratch folder: %s",
                  std::strerror(errno));
    return syschildnotstarted;
  }
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    std::snprintf(answer, static_cast<std::size_t>(size), "no pipe: %s", std::strerror(errno));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return syschildnotstarted;
  }
  /* Written out now, or the child would inherit what is buffered. */
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipefd[0]);
    runchild(task, argument, folder, pipefd[1]);
  }
  close(pipefd[1]);
  int outcome = syschildnotstarted;
  if (child < 0) {
    std::snprintf(answer, static_cast<std::size_t>(size), "no child: %s", std::strerror(errno));
    close(pipefd[0]);
  } else {
    typedef std::chrono::steady_clock clock;
    const clock::time_point deadline = clock::now() + std::chrono::seconds(seconds);
    std::string got;
    bool reading = true, ended = false, killed = false;
    int status = 0;
    while (!ended) {
      const long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0 && !killed) {
        kill(child, SIGKILL);
        killed = true;
      }
      if (reading) {
        /* The answer ends with the child, or earlier if it closes the pipe itself. */
        pollfd ready{pipefd[0], POLLIN, 0};
        const int wait = killed ? 100 : static_cast<int>(left < 100 ? left : 100);
        if (poll(&ready, 1, wait) > 0) {
          char buffer[512];
          const ssize_t n = read(pipefd[0], buffer, sizeof buffer);
          if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
          } else if (n == 0 || errno != EINTR) {
            reading = false;
          }
        }
      } else if (!killed) {
        usleep(10000);
      }
      const pid_t done = waitpid(child, &status, killed ? 0 : WNOHANG);
      ended = done == child || (done < 0 && errno != EINTR);
    }
    close(pipefd[0]);
    if (killed) {
      std::snprintf(answer, static_cast<std::size_t>(size), "no answer in %d s", seconds);
      outcome = syschildtimedout;
    } else if (WIFSIGNALED(status)) {
      std::snprintf(answer, static_cast<std::size_t>(size), "signal %d", WTERMSIG(status));
      outcome = syschildcrashed;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::snprintf(answer, static_cast<std::size_t>(size), "%s", got.c_str());
      outcome = syschildanswered;
    } else {
      std::snprintf(answer, static_cast<std::size_t>(size), "status %d",
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      outcome = syschildexited;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return outcome;
}

void syschildbegin(void) {}
