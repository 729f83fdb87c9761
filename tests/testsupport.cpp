#include "testsupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char **environ;

std::string makescratch(void) {
  std::string pattern = (std::filesystem::temp_directory_path() / "chunktest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  chmod(pattern.c_str(), 0755);
  return pattern;
}

void removetree(const std::string &path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void writefile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  std::vector<std::string> words = options.arguments;
  std::vector<char *> argv{path.data()};
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(pipefd[1], STDOUT_FILENO);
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
  runresult result{-1, std::string()};
  char buffer[65536];
  /* Read on while waiting to kill, so that a full pipe never holds the program up. */
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(options.killafter);
  bool killed = options.killafter <= 0;
  for (;;) {
    timespec left{0, 0};
    if (!killed) {
      const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(
          deadline - std::chrono::steady_clock::now());
      if (rest.count() <= 0) {
        kill(child, SIGKILL);
        killed = true;
        continue;
      }
      left.tv_sec = static_cast<time_t>(rest.count() / 1000000000);
      left.tv_nsec = static_cast<long>(rest.count() % 1000000000);
    }
    pollfd ready{pipefd[0], POLLIN, 0};
    if (ppoll(&ready, 1, killed ? nullptr : &left, nullptr) <= 0) continue;
    const ssize_t n = read(pipefd[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, n);
  }
  close(pipefd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}
