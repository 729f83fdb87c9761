#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "syschild.h"
#include "syschild_linux.h"
#include "sysfile.h"
#include "syssignal.h"
#include "syssignal_posix.h"

namespace {

/* The program's list of work (syschildserve), in which a child finds its own by name. */
const syschildentry *syschildentries = nullptr;
int syschildentrycount = 0;

/* The interrupts, and SIGPIPE: a reader of the report that goes away ends a run as they do. */
constexpr std::size_t syschildsignalcount = std::size(syssignals) + 1;
constexpr std::array<int, syschildsignalcount> syschildsignals = [] {
  std::array<int, syschildsignalcount> all{};
  for (std::size_t i = 0; i < std::size(syssignals); ++i) all[i] = syssignals[i];
  all.back() = SIGPIPE;
  return all;
}();

/* How long the keeper has to end what the work started once it is told to stop, before its
 * whole process group is killed: enough for the slow search of its children without the
 * kernel's list. */
const int syschildgrace = 10;

/* The interrupt that came while a child ran (the first), and the child, which the handler
 * tells to stop at once so that the wait below ends soon. */
volatile sig_atomic_t syschildinterrupt = 0;
volatile pid_t syschildgroup = 0;

void syschildinterrupted(int signal) {
  if (syschildinterrupt == 0) syschildinterrupt = signal;
  if (syschildgroup > 0) kill(syschildgroup, SIGTERM);
}

/* The handlers of a run, in place of those of the process, which come back after it. A signal
 * the process ignores stays ignored. SIGCHLD is the default meanwhile: ignored, it would have
 * the kernel reap the child, and its end would be lost. */
struct syschildhandlers {
  struct sigaction was[syschildsignalcount];
  struct sigaction child;
  sigset_t mask;
};

void syschildcatch(syschildhandlers *handlers) {
  struct sigaction action {};
  action.sa_handler = syschildinterrupted;
  sigemptyset(&action.sa_mask);
  for (int signal : syschildsignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < syschildsignalcount; ++i) {
    sigaction(syschildsignals[i], nullptr, &handlers->was[i]);
    if (handlers->was[i].sa_handler != SIG_IGN) sigaction(syschildsignals[i], &action, nullptr);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(SIGCHLD, &plain, &handlers->child);
  sigprocmask(SIG_SETMASK, nullptr, &handlers->mask);
}

/* Puts the process's handlers back; an interrupt that came then ends it as it would have. */
void syschildrelease(const syschildhandlers &handlers) {
  for (std::size_t i = 0; i < syschildsignalcount; ++i) {
    sigaction(syschildsignals[i], &handlers.was[i], nullptr);
  }
  sigaction(SIGCHLD, &handlers.child, nullptr);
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

/* The worker's side: the signals as the program had them when it started (the library meets
 * what it would meet in chunktest: what was ignored stays ignored, SIGCHLD too, and a handler
 * of this program's becomes the default), the answer to the pipe. */
[[noreturn]] void syschildwork(const syschildentry &entry,
                               const std::vector<std::string> &arguments,
                               const syschildhandlers &handlers, int answerfd) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < syschildsignalcount; ++i) {
    action.sa_handler = handlers.was[i].sa_handler == SIG_IGN ? SIG_IGN : SIG_DFL;
    sigaction(syschildsignals[i], &action, nullptr);
  }
  action.sa_handler = handlers.child.sa_handler == SIG_IGN ? SIG_IGN : SIG_DFL;
  sigaction(SIGCHLD, &action, nullptr);
  sigprocmask(SIG_SETMASK, &handlers.mask, nullptr);
  /* Found by name, as a child on Windows finds it: work missing from the program's list
   * fails here too. */
  const syschildentry *listed = syschildfind(entry.name, syschildentries, syschildentrycount);
  if (listed == nullptr) _exit(2);
  std::string answer;
  const int verdict = listed->work(arguments, &answer);
  const std::string packed = syschildpack(verdict, answer);
  const char *at = packed.data();
  std::size_t left = packed.size();
  while (left > 0) {
    const ssize_t n = write(answerfd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(125);
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  /* A plain exit, which unloads the library as chunktest's exit would: a crash then comes
   * after the whole answer, and the parent tells it apart. What the parent had buffered was
   * written out before the fork, and a sanitized build checks the child's leaks at exit. */
  std::exit(0);
}

/* The keeper's worker, which its handler kills when the keeper is told to stop. */
volatile pid_t syschildworker = 0;

void syschildstop(int) {
  if (syschildworker > 0) kill(syschildworker, SIGKILL);
}

/* Kills the child if it is one of the keeper's that runs: only the keeper reaps its children,
 * so the id cannot have gone to another process meanwhile. True when it was one. */
bool syschildend(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, WNOHANG) != 0) return false;
  kill(pid, SIGKILL);
  return true;
}

/* Kills the keeper's running children as the kernel lists them; false when it lists none of
 * them. */
bool syschildendlisted(void) {
  std::vector<long> ids;
  if (!syschildlisted(&ids)) return false;
  bool ended = false;
  for (long id : ids) ended = syschildend(static_cast<pid_t>(id)) || ended;
  return ended;
}

/* Without the list, every process id is asked whether it is a running child: a second or two,
 * and only when one is known to run. */
void syschildendscanned(void) {
  const long last = syschildhighestid();
  for (long pid = 2; pid <= last; ++pid) syschildend(static_cast<pid_t>(pid));
}

/* Ends every child the keeper has, until it has none: what the worker's descendants leave
 * when their parents end comes to the keeper, a subreaper, however it moved to another
 * session or process group; each killed child hands its own children on to it in turn. */
void syschildsweep(void) {
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(-1, &status, WNOHANG);
    if (reaped > 0 || (reaped < 0 && errno == EINTR)) continue;
    if (reaped < 0) return; /* ECHILD: none is left */
    if (!syschildendlisted()) syschildendscanned();
    while (waitpid(-1, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

/* The child's side, the keeper: a process group and a working directory of its own, the null
 * device for standard input, output and error, and a worker that does the work; once the
 * worker has ended, or the keeper is told to stop, it ends everything the worker started and
 * ends as the worker did. */
[[noreturn]] void syschildkeep(const syschildentry &entry,
                               const std::vector<std::string> &arguments,
                               const syschildhandlers &handlers, const std::string &folder,
                               int answerfd) {
  setpgid(0, 0);
  syschildbecomereaper();
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : syschildsignals) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  struct sigaction action {};
  action.sa_handler = syschildstop;
  action.sa_mask = stops;
  for (int signal : syschildsignals) sigaction(signal, &action, nullptr);
  const int null = open("/dev/null", O_RDWR);
  const int errors = open((folder + "/" SYSCHILDERRORS).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW, 0600);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(errors >= 0 ? errors : null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  if (errors > STDERR_FILENO) close(errors);
  if (chdir(folder.c_str()) != 0) _exit(126);
  const pid_t worker = fork();
  if (worker == 0) syschildwork(entry, arguments, handlers, answerfd);
  close(answerfd);
  if (worker < 0) _exit(124);
  syschildworker = worker;
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  int status = 0;
  while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
  }
  syschildworker = 0;
  syschildsweep();
  if (WIFSIGNALED(status)) {
    /* Its signal, without a second core dump. */
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    action.sa_handler = SIG_DFL;
    sigaction(WTERMSIG(status), &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, WTERMSIG(status));
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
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

/* How a child ended, in words; "" for a clean exit. */
std::string syschildending(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

/* Waits for the keeper, reading its answer meanwhile. At the limit, or on an interrupt, it
 * tells the keeper to stop, which ends the worker and all it started; should the keeper not
 * end within the grace, its whole group is killed. */
syschildresult syschildwait(pid_t child, int answerfd, int seconds) {
  typedef std::chrono::steady_clock clock;
  const clock::time_point deadline = clock::now() + std::chrono::seconds(seconds);
  clock::time_point grace = deadline;
  std::string got;
  bool stopped = false, killed = false, timedout = false;
  for (;;) {
    siginfo_t ended{};
    /* Not reaped yet, so that its group's id stays its own until the group is killed. */
    if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (ended.si_pid == child) break;
    } else if (errno != EINTR) {
      break;
    }
    const clock::time_point now = clock::now();
    if (!stopped && (now >= deadline || syschildinterrupt != 0)) {
      timedout = syschildinterrupt == 0;
      kill(child, SIGTERM);
      stopped = true;
      grace = now + std::chrono::seconds(syschildgrace);
    } else if (stopped && !killed && now >= grace) {
      kill(-child, SIGKILL);
      killed = true;
    }
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>((stopped ? grace : deadline) - now)
            .count();
    pollfd ready{answerfd, POLLIN, 0};
    const int wait = static_cast<int>(left > 100 ? 100 : left < 1 ? 1 : left);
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
  /* Should the keeper have been killed before it ended all, what stayed in its group. */
  kill(-child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  syschildresult result{syschildexited, 0, std::string()};
  const std::string ending = syschildending(status);
  if (syschildunpack(got, &result)) {
    result.outcome = syschildanswered;
    if (timedout) {
      result.afterward = syschildtimedout;
      result.afterwords = "no end in " + std::to_string(seconds) + " s";
    } else if (!ending.empty()) {
      result.afterward = WIFSIGNALED(status) ? syschildcrashed : syschildexited;
      result.afterwords = ending;
    }
  } else if (timedout) {
    result.outcome = syschildtimedout;
    result.answer = "no answer in " + std::to_string(seconds) + " s";
  } else if (WIFSIGNALED(status)) {
    result.outcome = syschildcrashed;
    result.answer = ending;
  } else {
    result.answer = ending.empty() ? "status 0" : ending;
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
  } else if (pipe(answer) != 0) {
    result.answer = std::string("no pipe: ") + std::strerror(errno);
  } else {
    /* Closed on exec; not at its making, as pipe2 would (POSIX only since 2024, and not on
     * every system yet), which is safe as no other thread of qdbmcheck forks meanwhile. */
    fcntl(answer[0], F_SETFD, FD_CLOEXEC);
    fcntl(answer[1], F_SETFD, FD_CLOEXEC);
    /* Held until the child's id is known here and the child has its own handlers, so that a
     * stop told it then is not lost. */
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int signal : syschildsignals) sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &before);
    const pid_t child = fork();
    if (child == 0) {
      close(answer[0]);
      syschildkeep(entry, arguments, handlers, folder, answer[1]);
    }
    if (child > 0) {
      /* The group is set here too, so that it is there before the child gets to it itself. */
      setpgid(child, child);
      syschildgroup = child;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(answer[1]);
    if (child < 0) {
      result.answer = std::string("no child: ") + std::strerror(errno);
    } else {
      if (syschildinterrupt != 0) kill(child, SIGTERM);
      result = syschildwait(child, answer[0], seconds);
      syschildgroup = 0;
    }
    close(answer[0]);
  }
  if (!folder.empty()) {
    syschilderrors(folder + "/" SYSCHILDERRORS, &result.errors);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  syschildrelease(handlers);
  return result;
}

/* A fork runs the work itself: no child is ever started again. */
int syschildserve(const std::vector<std::string> &, const syschildentry *entries, int count) {
  syschildentries = entries;
  syschildentrycount = count;
  return -1;
}
