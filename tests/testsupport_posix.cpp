#include "testsupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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
  if (pipe(pipefd) != 0) std::abort();
  std::vector<std::string> environment;
  for (char **entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char *> envp;
  for (std::string &entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  std::vector<std::string> arguments = options.arguments;
  std::vector<char *> argv{path.data()};
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  /* Standard error goes to a file, so that neither pipe can fill while the other is read. */
  char errorpath[] = "/tmp/chunktest-stderr-XXXXXX";
  int errorfd = mkstemp(errorpath);
  if (errorfd < 0) std::abort();

  pid_t child = fork();
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(pipefd[1], STDOUT_FILENO);
    dup2(errorfd, STDERR_FILENO);
    close(errorfd);
    close(pipefd[0]);
    close(pipefd[1]);
    if (chdir(folder.c_str()) != 0) _exit(127);
    alarm(60); /* kept across exec: a run that never ends is killed, not waited for */
    if (options.asnobody && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(nobodyid) != 0 || setuid(nobodyid) != 0) _exit(126);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipefd[1]);
  runresult result{-1, 0, std::string(), std::string()};
  char buffer[65536];
  ssize_t n;
  while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  close(pipefd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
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
