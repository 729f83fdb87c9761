/*
 * Carries files byte for byte between the tests and the disk, and composes the lines that
 * qdbmcheck's report is compared with. Snapshots and program copies are built on the same plain
 * read and write. The checks and the version probe go through testrun, which each platform defines
 * for itself. The expected lines are worked out from the build's macros and the catalogue's size,
 * so they follow the build rather than being fixed text.
 */
#include "testsupport.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qdbmcatalogue.h"

/* Paths are UTF-8 on every platform. */
void testremove(const std::string &path) {
  // Errors are dropped, so removing what is already gone is no failure.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(path), ignored);
}

std::string testfake(const char *name) { return std::string(FAKE_DIR) + "/" + name + FAKE_SUFFIX; }

std::vector<std::string> testentries(const std::string &folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as an empty folder.
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::map<std::string, std::string> testsnapshot(const std::string &folder) {
  std::map<std::string, std::string> entries;
  const std::filesystem::path top = std::filesystem::u8path(folder);
  for (const auto &entry : std::filesystem::recursive_directory_iterator(top)) {
    // The key is relative with forward slashes on every platform: b in folder a is "a/b".
    const std::string name = entry.path().lexically_relative(top).generic_u8string();
    const std::filesystem::file_status status = entry.symlink_status();
    // Asked of the link itself and before the other kinds, so a link whose target is missing is
    // still recorded. The prefixes keep a file holding the word "folder" distinct from a folder.
    if (std::filesystem::is_symlink(status)) {
      entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).generic_u8string();
    } else if (std::filesystem::is_regular_file(status)) {
      entries[name] = "file " + testread(entry.path().u8string());
    } else {
      entries[name] = std::filesystem::is_directory(status) ? "folder" : "other";
    }
  }
  return entries;
}

void testwrite(const std::string &path, const std::string &bytes) {
  // Binary mode stops Windows from turning LF into CR LF, which would alter programs and test
  // texts alike.
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string testread(const std::string &path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  // Zero bytes are kept; a file that does not open reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string testcopyprogram(const std::string &program, const std::string &folder) {
  const std::string copy = folder + "/" + std::filesystem::u8path(program).filename().u8string();
  testwrite(copy, testread(program));
  using std::filesystem::perms;
  // Copying the bytes carries no permissions over, so the copy is given mode 0755 here.
  std::filesystem::permissions(std::filesystem::u8path(copy),
                               perms::owner_all | perms::group_read | perms::group_exec |
                                   perms::others_read | perms::others_exec);
  return copy;
}

std::vector<std::string> testcommand(const std::string &program) {
  std::vector<std::string> command;
  // Splits the emulator's command at white space; an empty one adds no words, and the program then
  // runs directly.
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
  // Static, so the probe runs once, at the first call, and later calls reuse its answers.
  static const std::string answers =
      testrun(QDBMPROBE_PROGRAM, std::filesystem::temp_directory_path().string()).output;
  const std::size_t at = answers.find("\nversion ");
  if (at == std::string::npos) return "(not probed)";
  // The marker is 9 characters long, its newline included: in "a\nversion 1.2\n" it is found at 1,
  // the next newline is at 13, and 13 - 1 - 9 = 3 characters are taken, "1.2".
  return answers.substr(at + 9, answers.find('\n', at + 1) - at - 9);
}

std::string testbyteorder(void) {
  const unsigned one = 1;
  unsigned char first;
  // Copies the byte at the lowest address, which is 1 only when the least significant byte comes
  // first.
  std::memcpy(&first, &one, 1);
  return first == 1 ? "little-endian" : "big-endian";
}

testresult testcheck(const std::vector<std::string> &arguments, const std::string &folder) {
  testoptions options;
  options.arguments = arguments;
#if defined(__SANITIZE_ADDRESS__)
  options.environment = {"ASAN_OPTIONS=handle_segv=0"};
#endif
  return testrun(QDBMCHECK_PROGRAM,
                 folder.empty() ? std::filesystem::temp_directory_path().string() : folder,
                 options);
}

std::string testentrypoints(int found) {
  return std::to_string(found) + " of " + std::to_string(qdbmcount) + " entry points";
}

std::string testpubliclines(void) {
#if defined(_WIN32)
  const char *hovel = "15 of 15";
#else
  const char *hovel = "not in this build (Debian's leaves it out)";
#endif
  return std::string("public names: 389 of 389 functions in QDBM's headers\noptional: hovel: ") +
         hovel + "\n";
}

int testsuppliedcount(void) {
  const std::string supplied = COMPAT_SUPPLIED;
  // Names are separated by commas, so two commas mean three names; an empty list has no comma
  // either and must be told apart first.
  return supplied.empty() ? 0
                          : 1 + static_cast<int>(std::count(supplied.begin(), supplied.end(), ','));
}

std::string testservedline(const std::string &file, int count) {
  return "entry points from: " + testrealfile(file) + " (" + std::to_string(count) + " of " +
         std::to_string(qdbmcount) + ")\n";
}

std::string testservedlines(int own) {
  // Taken before own is clamped: -1 marks a fake that defines none of the catalogue's names, which
  // then counts as 0 but still gets the compat library's line.
  const bool fake = own != 0;
  if (own < 0) own = 0;
#if defined(_WIN32)
  return !fake ? "" : testservedline(COMPAT_LIBRARY, qdbmcount - own);
#else
  // With 100 names in the catalogue, 10 of the fake's own and 5 supplied by the compat library,
  // this line counts 85 and the next 5; the fake's own 10 are in neither.
  std::string lines = testservedline(SYSTEM_QDBM_LIBRARY, qdbmcount - own - testsuppliedcount());
  if (fake && testsuppliedcount() > 0) lines += testservedline(COMPAT_LIBRARY, testsuppliedcount());
  return lines;
#endif
}

std::string testcrashwords(void) {
#if defined(_WIN32)
  return "crashed (access violation, exception 0xC0000005)";
#else
  return "crashed (signal " + std::to_string(SIGSEGV) + ")";
#endif
}

std::string testreferenceline(void) {
  return "reference: ok: the files are what QDBM " + testqdbmversion() + " writes (" +
         testbyteorder() + ")\n";
}
