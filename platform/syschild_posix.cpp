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
#include "syssignal.h"

namespace {

const int syschildsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

/* The interrupt that came while a child ran (the first), and the child's process group, which
 * the handler ends at once so that the wait below returns. */
volatile sig_atomic_t syschildinterrupt = 0;
volatile pid_t syschildgroup = 0;

void syschildinterrupted(int signal) {
  if (syschildinterrupt == 0) syschildinterrupt = signal;
  if (syschildgroup > 0) kill(-syschildgroup, SIGKILL);
}

/* The handlers of a run, in place of those of the process, which come back after it. A signal
 * the process ignores stays ignored. */
struct syschildhandlers {
  struct sigaction was[sizeof syschildsignals / sizeof syschildsignals[0]];
};

void syschildcatch(syschildhandlers *handlers) {
  struct sigaction action {};
  action.sa_handler = syschildinterrupted;
  sigemptyset(&action.sa_mask);
  for (int signal : syschildsignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < sizeof syschildsignals / sizeof syschildsignals[0]; ++i) {
    sigaction(syschildsignals[i], nullptr, &handlers->was[i]);
    if (handlers->was[i].sa_handler != SIG_IGN) sigaction(syschildsignals[i], &action, nullptr);
  }
}

/* Puts the process's handlers back; an interrupt that came then ends it as it would have. */
void syschildrelease(const syschildhandlers &handlers) {
  for (std::size_t i = 0; i < sizeof syschildsignals / sizeof syschildsignals[0]; ++i) {
    sigaction(syschildsignals[i], &handlers.was[i], nullptr);
  }
  if (syschildinterrupt != 0) syssignalfinish(syschildinterrupt);
}

/* The folder goes under TMPDIR when it is set, as mkdtemp's callers usually do. */
bool syschildscratch(std::string *folder) {
  const char *temp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temp != nullptr && temp[0] != '\0' ? temp : "/tmp") + "/qdbmcheck-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  *folder = pattern;
  return true;
}

/* The child's side: a process group of its own, so that all it starts can be ended with it;
 * the null device for standard input and output; the answer to the pipe. */
[[noreturn]] void syschildbegin(const syschildentry &entry,
                                const std::vector<std::string> &arguments,
                                const std::string &folder, int answerfd) {
  setpgid(0, 0);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : syschildsignals) sigaction(signal, &action, nullptr);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
  }
  if (chdir(folder.c_str()) != 0) _exit(126);
  std::string answer;
  const int verdict = entry.work(arguments, &answer);
  const std::string told = syschildtell(verdict, answer);
  const char *at = told.data();
  std::size_t left = told.size();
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

/* What the pipe holds now, without waiting: whatever still holds it open (a grandchild) may
 * never close it. */
void syschilddrain(int fd, std::string *got) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

/* Waits for the child, reading its answer meanwhile; kills its group at the limit. */
syschildresult syschildwait(pid_t child, int answerfd, int seconds) {
  typedef std::chrono::steady_clock clock;
  const clock::time_point deadline = clock::now() + std::chrono::seconds(seconds);
  std::string got;
  bool killed = false;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0 && !killed) {
      kill(-child, SIGKILL);
      killed = true;
    }
    pollfd ready{answerfd, POLLIN, 0};
    const int wait = static_cast<int>(killed || left > 100 ? 100 : left);
    if (poll(&ready, 1, wait) > 0 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = read(answerfd, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    } else if (ready.revents & (POLLHUP | POLLERR)) {
      /* The pipe is closed: the child is ending, and the next wait finds it. */
      usleep(1000);
    }
  }
  syschilddrain(answerfd, &got);
  /* Whatever the child left running ends with it. */
  kill(-child, SIGKILL);
  syschildresult result{syschildexited, 0, std::string()};
  if (killed) {
    result.outcome = syschildtimedout;
    result.answer = "no answer in " + std::to_string(seconds) + " s";
  } else if (WIFSIGNALED(status)) {
    result.outcome = syschildcrashed;
    result.answer = "signal " + std::to_string(WTERMSIG(status));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && syschildtold(got, &result)) {
    result.outcome = syschildanswered;
  } else {
    result.answer = "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return result;
}

}  // namespace

syschildresult syschildrun(const syschildentry &entry, const std::vector<std::string> &arguments,
                           int seconds) {
  syschildresult result{syschildnotstarted, 0, std::string()};
  syschildhandlers handlers;
  syschildinterrupt = 0;
  syschildcatch(&handlers);
  /* Written out now, or the child would inherit what is buffered; a closed pipe on the other
   * end shows here, before anything is made. */
  std::fflush(stdout);
  std::fflush(stderr);
  std::string folder;
  int answer[2] = {-1, -1};
  if (syschildinterrupt != 0) {
    result.answer = "interrupted";
  } else if (!syschildscratch(&folder)) {
    result.answer = std::string("no scratch folder: ") + std::strerror(errno);
  } else if (pipe2(answer, O_CLOEXEC) != 0) {
    result.answer = std::string("no pipe: ") + std::strerror(errno);
  } else {
    const pid_t child = fork();
    if (child == 0) {
      close(answer[0]);
      syschildbegin(entry, arguments, folder, answer[1]);
    }
    close(answer[1]);
    if (child < 0) {
      result.answer = std::string("no child: ") + std::strerror(errno);
    } else {
      /* The group is set here too, so that it is there before the child gets to it itself. */
      setpgid(child, child);
      syschildgroup = child;
      if (syschildinterrupt != 0) kill(-child, SIGKILL);
      result = syschildwait(child, answer[0], seconds);
      syschildgroup = 0;
    }
    close(answer[0]);
  }
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  syschildrelease(handlers);
  return result;
}

std::vector<std::string> sysarguments(int argc, char **argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

/* A fork runs the work itself: no child is ever started again. */
int syschildserve(const std::vector<std::string> &, const syschildentry *, int) { return -1; }
