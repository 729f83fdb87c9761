#include "testsupport.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

/* Paths are UTF-8 on every platform. */
void testremove(const std::string &path) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(path), ignored);
}

std::string testfake(const char *name) { return std::string(FAKE_DIR) + "/" + name + FAKE_SUFFIX; }

void testwrite(const std::string &path, const std::string &bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string testread(const std::string &path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string testcopyprogram(const std::string &program, const std::string &folder) {
  const std::string copy = folder + "/" + std::filesystem::u8path(program).filename().u8string();
  testwrite(copy, testread(program));
  using std::filesystem::perms;
  std::filesystem::permissions(std::filesystem::u8path(copy),
                               perms::owner_all | perms::group_read | perms::group_exec |
                                   perms::others_read | perms::others_exec);
  return copy;
}

std::vector<std::string> testcommand(const std::string &program) {
  std::vector<std::string> command;
  std::istringstream words(TEST_EMULATOR);
  for (std::string word; words >> word;) command.push_back(word);
  /* A script (the build's launcher of the target's dpmgr, say) runs on the host itself. */
  char start[2] = {0, 0};
  std::ifstream(std::filesystem::u8path(program), std::ios::binary).read(start, 2);
  if (start[0] == '#' && start[1] == '!') command.clear();
  command.push_back(program);
  return command;
}

std::string testqdbmversion(void) {
  static const std::string answers =
      testrun(QDBMPROBE_PROGRAM, std::filesystem::temp_directory_path().string()).output;
  const std::size_t at = answers.find("\nversion ");
  if (at == std::string::npos) return "(not probed)";
  return answers.substr(at + 9, answers.find('\n', at + 1) - at - 9);
}

std::string testbyteorder(void) {
  const unsigned one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1 ? "little-endian" : "big-endian";
}
