#include "testsupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

void removetree(const std::string &path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string fakelibrary(const char *name) {
  return std::string(FAKE_DIR) + "/" + name + FAKE_SUFFIX;
}

void writefile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> commandfor(const std::string &program) {
  std::vector<std::string> command;
  /* A script (the build's launcher of the target's dpmgr, say) runs on the host itself. */
  if (readfile(program).compare(0, 2, "#!") == 0) return {program};
  std::istringstream words(TEST_EMULATOR);
  for (std::string word; words >> word;) command.push_back(word);
  command.push_back(program);
  return command;
}
