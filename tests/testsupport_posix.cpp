#include "testsupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

extern char **environ;

std::string makescratch(void) {
  std::string pattern = (std::filesystem::temp_directory_path() / "chunktest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  chmod(pattern.c_str(), 0755);
  return pattern;
}

bool fileexists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

runresult runprogram(const std::string &program, const std::string &folder,
                     const runoptions &options) {
  int pipefd[2];
  /* Closed on exec, so that no other program started meanwhile holds the pipe open. */
  if (options.onterminal) {
    if (openpty(&pipefd[0], &pipefd[1], nullptr, nullptr, nullptr) != 0) std::abort();
    fcntl(pipefd[0], F_SETFD, FD_CLOEXEC);
    fcntl(pipefd[1], F_SETFD, FD_CLOEXEC);
  } else if (pipe2(pipefd, O_CLOEXEC) != 0) {
    std::abort();
  }
  /* An entry given replaces the test's own of that name: getenv finds the first. */
  std::vector<std::string> environment;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const std::string &given : options.environment) {
      const std::size_t name = given.find('=') + 1;
      replaced = replaced || std::strncmp(*entry, given.c_str(), name) == 0;
    }
    if (!replaced) environment.push_back(*entry);
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char *> envp;
  for (std::string &entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = commandfor(program);
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char *> argv;
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  /* Standard error goes to a file, so that neither pipe can fill while the other is read. */
  char errorpath[] = "/tmp/chunktest-stderr-XXXXXX";
  int errorfd = mkostemp(errorpath, O_CLOEXEC);
  if (errorfd < 0) std::abort();

  /* Watched from before the start, so that no opening is missed. */
  int watch = -1;
  if (!options.clockfile.empty()) {
    watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    /* Closings too, between the openings: identical events in a row would be merged. */
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      std::abort();
    }
  }

  pid_t child = fork();
  if (child == 0) {
    int input = pipefd[1];
    if (options.onterminal) {
      setsid();
      ioctl(pipefd[1], TIOCSCTTY, 0);
    } else {
      input = open("/dev/null", O_RDONLY);
    }
    dup2(input, STDIN_FILENO);
    dup2(pipefd[1], STDOUT_FILENO);
    dup2(errorfd, STDERR_FILENO);
    close(errorfd);
    close(pipefd[0]);
    close(pipefd[1]);
    if (chdir(folder.c_str()) != 0) _exit(127);
    alarm(60); /* kept across exec: a run that never ends is killed, not waited for */
    const rlimit nocore{0, 0}; /* a SIGQUIT leaves no core file */
    setrlimit(RLIMIT_CORE, &nocore);
    /* The signal sent acts as it would from a shell, whatever the test inherited (a job in
     * the background ignores SIGINT and SIGQUIT), unless the test ignores it on purpose. */
    if (options.killsignal != 0) {
      signal(options.killsignal, options.ignoredatstart ? SIG_IGN : SIG_DFL);
      for (int also : options.alsosignals) signal(also, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    if (options.asnobody && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(nobodyid) != 0 || setuid(nobodyid) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipefd[1]);
  runresult result{-1, 0, std::string(), std::string()};
  char buffer[65536];
  /* Read on while waiting to kill, so that a full pipe never holds the program up. */
  typedef std::chrono::steady_clock clock;
  clock::time_point started = clock::now();
  bool clocking = watch < 0;
  int openings = 0;
  bool killed = options.killafter < 0;
  for (;;) {
    timespec left{0, 0};
    if (clocking && !killed) {
      const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(
          started + std::chrono::microseconds(options.killafter) - clock::now());
      if (rest.count() <= 0) {
        const int signal = options.killsignal != 0 ? options.killsignal : SIGKILL;
        termios keys;
        if (options.onterminal && signal == SIGINT && tcgetattr(pipefd[0], &keys) == 0) {
          if (write(pipefd[0], &keys.c_cc[VINTR], 1) != 1) std::abort();
        } else if (options.alsosignals.empty()) {
          kill(child, signal);
        } else {
          kill(child, SIGSTOP);
          kill(child, signal);
          for (int also : options.alsosignals) kill(child, also);
          kill(child, SIGCONT);
        }
        killed = true;
        continue;
      }
      left.tv_sec = static_cast<time_t>(rest.count() / 1000000000);
      left.tv_nsec = static_cast<long>(rest.count() % 1000000000);
    }
    pollfd ready[2] = {{pipefd[0], POLLIN, 0}, {watch, POLLIN, 0}};
    const nfds_t count = clocking ? 1 : 2;
    if (ppoll(ready, count, clocking && !killed ? &left : nullptr, nullptr) <= 0) continue;
    if (count == 2 && (ready[1].revents & POLLIN) != 0) {
      alignas(inotify_event) char events[4096];
      const ssize_t n = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n && !clocking;) {
        const inotify_event *event = reinterpret_cast<const inotify_event *>(events + at);
        if ((event->mask & IN_OPEN) != 0 && event->len > 0 && options.clockfile == event->name &&
            ++openings == options.clockopening) {
          clocking = true;
          started = clock::now();
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    /* A terminal's master side reads an error once the program and its slave side are gone. */
    const ssize_t n = read(pipefd[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, n);
  }
  if (watch >= 0) close(watch);
  close(pipefd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.exitcode = static_cast<unsigned long>(result.status);
  close(errorfd);
  result.errors = readfile(errorpath);
  unlink(errorpath);
  return result;
}

/* Without a terminal the program's own PAUSE prints nothing. */
std::string pauseoutput(void) { return std::string(); }

bool libraryisloaded(const std::string &path) {
  void *probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (probe == nullptr) return false;
  dlclose(probe);
  return true;
}

std::string libraryfileof(const void *address) {
  Dl_info where;
  if (dladdr(address, &where) == 0 || where.dli_fname == nullptr) return std::string();
  return where.dli_fname;
}

std::string realfile(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  std::string result = real != nullptr ? real : path;
  std::free(real);
  return result;
}

bool underwine(void) { return false; }

std::string nobodycannotrun(void) {
  const std::string qdbm = std::string(TEST_QDBM_SYSROOT) + "/usr/lib/libqdbm.so.14";
  if (std::string(TEST_QDBM_SYSROOT).empty() || geteuid() != 0) return std::string();
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobodyid) != 0 || setuid(nobodyid) != 0) _exit(2);
    _exit(access(qdbm.c_str(), R_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  return "the user nobody cannot reach the target's QDBM, " + qdbm;
}
