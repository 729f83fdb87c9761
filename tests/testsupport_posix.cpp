#include "testsupport.h"
#include "testsupport_linux.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

extern char **environ;

namespace {

/* The test's own environment with the given entries in place of any of the same name: getenv
 * finds the first. */
std::vector<std::string> testenvironment(const std::vector<std::string> &given) {
  std::vector<std::string> environment;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const std::string &added : given) {
      const std::size_t name = added.find('=') + 1;
      replaced = replaced || std::strncmp(*entry, added.c_str(), name) == 0;
    }
    if (!replaced) environment.push_back(*entry);
  }
  environment.insert(environment.end(), given.begin(), given.end());
  return environment;
}

std::vector<char *> testpointers(std::vector<std::string> &words) {
  std::vector<char *> pointers;
  for (std::string &word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

/* The child's side of teststart, up to the program. */
[[noreturn]] void testbecome(const testchild &child, int writeend, const std::string &folder,
                             const testoptions &options, std::vector<char *> &argv,
                             std::vector<char *> &envp) {
  int input = writeend;
  if (options.onterminal) {
    setsid();
    testcontrol(writeend);
  } else {
    input = open("/dev/null", O_RDONLY);
  }
  dup2(input, STDIN_FILENO);
  dup2(writeend, STDOUT_FILENO);
  dup2(child.errors, STDERR_FILENO);
  if (chdir(folder.c_str()) != 0) _exit(127);
  if (!options.launcher.empty()) setpgid(0, 0);
  if (!options.prelocked.empty()) {
    /* Not closed on exec, which would drop the lock. */
    const int locked = open(options.prelocked.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 1;
    lock.l_len = 100;
    if (locked < 0 || fcntl(locked, F_SETLK, &lock) != 0) _exit(125);
  }
  alarm(60);                 /* kept across exec: a run that never ends is killed, not waited for */
  const rlimit nocore{0, 0}; /* a SIGQUIT leaves no core file */
  setrlimit(RLIMIT_CORE, &nocore);
  /* The signals sent act as they would from a shell, whatever the test inherited (a job in
   * the background ignores SIGINT and SIGQUIT), unless the test ignores one on purpose. */
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_DFL);
  if (options.kill.signal != 0)
    std::signal(options.kill.signal, options.kill.ignoredatstart ? SIG_IGN : SIG_DFL);
  for (int also : options.kill.also) std::signal(also, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.asnobody && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(testnobodyid) != 0 || setuid(testnobodyid) != 0) {
      _exit(126);
    }
  }
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

/* Sends the options' signal: typed, for SIGINT on a terminal; by pid otherwise (to the
 * launcher's process group), the program stopped around them when there are several. */
void testsend(const testchild &child, const testoptions &options) {
  const int signal = options.kill.signal != 0 ? options.kill.signal : SIGKILL;
  const pid_t to = options.launcher.empty() ? child.pid : -child.pid;
  termios keys;
  if (options.onterminal && signal == SIGINT && tcgetattr(child.output, &keys) == 0) {
    if (write(child.output, &keys.c_cc[VINTR], 1) != 1) std::abort();
  } else if (options.kill.also.empty()) {
    kill(to, signal);
  } else {
    kill(to, SIGSTOP);
    kill(to, signal);
    for (int also : options.kill.also) kill(to, also);
    kill(to, SIGCONT);
  }
}

double testseconds(void) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* Reads what the output holds now into output; false once it has ended. A terminal's master
 * side reads an error once the program and every slave side are gone. */
bool testtake(int fd, std::string *output) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  output->append(buffer, static_cast<std::size_t>(n));
  return true;
}

/* A pattern for mkdtemp or mkstemp in the temporary folder, which TMPDIR names when set. */
std::string testtemppattern(const char *name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

}  // namespace

std::string testscratch(void) {
  std::string pattern = testtemppattern("chunktest-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  chmod(pattern.c_str(), 0755);
  return pattern;
}

bool testexists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

testchild teststart(const std::string &program, const std::string &folder,
                    const testoptions &options) {
  testchild child;
  int pipefd[2];
  /* Closed on exec, so that no other program started meanwhile holds the pipe open. */
  if (options.onterminal) {
    if (!testterminal(pipefd)) std::abort();
  } else if (!testpipe(pipefd)) {
    std::abort();
  }
  std::vector<std::string> environment = testenvironment(options.environment);
  std::vector<std::string> arguments = options.launcher;
  for (const std::string &word : testcommand(program)) arguments.push_back(word);
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char *> argv = testpointers(arguments), envp = testpointers(environment);
  /* Standard error goes to a file, so that neither pipe can fill while the other is read. */
  std::string errorpath = testtemppattern("chunktest-stderr-XXXXXX");
  child.errors = testtempfile(errorpath.data());
  if (child.errors < 0) std::abort();
  child.errorpath = errorpath;
  /* Watched from before the start, so that no opening is missed. */
  if (!options.kill.clockfile.empty()) {
    child.watch = testwatch(folder);
    if (child.watch < 0) std::abort();
  }
  child.pid = fork();
  if (child.pid == 0) testbecome(child, pipefd[1], folder, options, argv, envp);
  if (!options.launcher.empty()) {
    setpgid(child.pid, child.pid); /* before any signal is sent */
    child.killgroupat = testseconds() + 60;
  }
  child.output = pipefd[0];
  if (options.onterminal) {
    child.terminal = pipefd[1];
  } else {
    close(pipefd[1]);
  }
  return child;
}

void testclock(testchild &child, const testoptions &options, std::string *output) {
  if (options.kill.after < 0) return;
  typedef std::chrono::steady_clock clock;
  clock::time_point started = clock::now();
  bool clocking = child.watch < 0;
  int openings = 0;
  for (;;) {
    timespec left{0, 0};
    if (clocking) {
      const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(
          started + std::chrono::microseconds(options.kill.after) - clock::now());
      if (rest.count() <= 0) {
        testsend(child, options);
        return;
      }
      left.tv_sec = static_cast<time_t>(rest.count() / 1000000000);
      left.tv_nsec = static_cast<long>(rest.count() % 1000000000);
    }
    pollfd ready[2] = {{child.output, POLLIN, 0}, {child.watch, POLLIN, 0}};
    const nfds_t count = clocking ? 1 : 2;
    /* ppoll is POSIX since 2024. */
    if (ppoll(ready, count, clocking ? &left : nullptr, nullptr) <= 0) continue;
    if (count == 2 && (ready[1].revents & POLLIN) != 0) {
      openings += testopenings(child.watch, options.kill.clockfile);
      if (openings >= options.kill.clockopening) {
        clocking = true;
        started = clock::now();
      }
    }
    /* Read on while waiting, so that a full pipe never holds the program up; the program may
     * end before the moment comes. */
    if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !testtake(child.output, output)) {
      return;
    }
  }
}

testresult testfinish(testchild &child, std::string output) {
  /* The test's own slave side would keep the master from ever seeing the end. */
  if (child.terminal >= 0) close(child.terminal);
  child.terminal = -1;
  for (;;) {
    if (child.killgroupat > 0) {
      const double left = child.killgroupat - testseconds();
      pollfd ready{child.output, POLLIN, 0};
      if (poll(&ready, 1, left > 0 ? static_cast<int>(left * 1000) + 1 : 0) == 0) {
        kill(-child.pid, SIGKILL);
        child.killgroupat = 0;
      }
    }
    if (!testtake(child.output, &output)) break;
  }
  if (child.watch >= 0) close(child.watch);
  close(child.output);
  testresult result{-1, 0, output, std::string()};
  int status = 0;
  if (child.pid > 0 && waitpid(child.pid, &status, 0) == child.pid) {
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.exitcode = static_cast<unsigned long>(result.status);
  close(child.errors);
  result.errors = testread(child.errorpath);
  unlink(child.errorpath.c_str());
  return result;
}

testresult testrun(const std::string &program, const std::string &folder,
                   const testoptions &options) {
  testchild child = teststart(program, folder, options);
  /* The test holds no slave side of its own, so that the output ends with the program. */
  if (child.terminal >= 0) close(child.terminal);
  child.terminal = -1;
  std::string output;
  testclock(child, options, &output);
  return testfinish(child, output);
}

/* Without a terminal the program's own PAUSE prints nothing. */
std::string testpauseoutput(void) { return std::string(); }

std::string testlibraryof(const void *address) {
  Dl_info where;
  if (dladdr(address, &where) == 0 || where.dli_fname == nullptr) return std::string();
  return where.dli_fname;
}

std::string testrealfile(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  std::string result = real != nullptr ? real : path;
  std::free(real);
  return result;
}

bool testunderwine(void) { return false; }

std::string testnobodycannotrun(void) {
  const std::string qdbm = std::string(TEST_QDBM_SYSROOT) + "/usr/lib/libqdbm.so.14";
  if (geteuid() != 0) return std::string();
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(testnobodyid) != 0 || setuid(testnobodyid) != 0) {
      _exit(2);
    }
    _exit(std::string(TEST_QDBM_SYSROOT).empty() || access(qdbm.c_str(), R_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
    return "root cannot become the user nobody here (a user namespace that maps root alone?)";
  return "the user nobody cannot reach the target's QDBM, " + qdbm;
}
