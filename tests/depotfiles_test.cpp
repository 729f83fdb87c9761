/* Depot files shared with Debian's QDBM: this build reads a file that dpmgr wrote, and the
 * program writes one for dpmgr to read (tests/debiandepot). Records are listed as
 * `dpmgr list -ox` lists them: one line per record, the key and the value as hexadecimal
 * bytes (upper case, a blank between two), a tab between them. */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "programtest.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> records;

std::string tohex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string fromhex(const std::string &hex) {
  std::istringstream in(hex);
  std::string bytes;
  unsigned byte = 0;
  while (in >> std::hex >> byte) bytes += static_cast<char>(byte);
  return bytes;
}

records readlisting(const std::string &path) {
  records listed;
  std::istringstream lines(testread(path));
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    listed.emplace_back(fromhex(line.substr(0, tab)), fromhex(line.substr(tab + 1)));
  }
  return listed;
}

TEST(DepotFiles, AFileDebiansQdbmWroteReadsTheSame) {
  const std::string folder = std::string(DEPOT_FILES_DIR) + "/debian";
  const records listed = readlisting(folder + "/debian.list");
  ASSERT_GE(listed.size(), 300u) << "dpmgr's listing of its file";
  ASSERT_EQ(qdbmload(COMPAT_LIBRARY), 0);
  DEPOT *depot = qdbmapi.dpopen((folder + "/test.qdbm").c_str(), DP_OREADER, -1);
  ASSERT_NE(depot, nullptr);
  EXPECT_EQ(qdbmapi.dprnum(depot), static_cast<int>(listed.size()));
  /* By key, through the hash, */
  for (const auto &record : listed) {
    int size = -1;
    char *value = qdbmapi.dpget(depot, record.first.data(), static_cast<int>(record.first.size()),
                                0, -1, &size);
    ASSERT_NE(value, nullptr) << tohex(record.first);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(size)), record.second)
        << tohex(record.first);
    qdbmapi.cbfree(value);
  }
  /* and in file order. */
  std::set<std::string> keys;
  ASSERT_NE(qdbmapi.dpiterinit(depot), 0);
  int size = -1;
  while (char *key = qdbmapi.dpiternext(depot, &size)) {
    keys.insert(std::string(key, static_cast<std::size_t>(size)));
    qdbmapi.cbfree(key);
  }
  std::set<std::string> listedkeys;
  for (const auto &record : listed) listedkeys.insert(record.first);
  EXPECT_EQ(keys, listedkeys);
  EXPECT_NE(qdbmapi.dpclose(depot), 0);
  qdbmunload();

  /* The program's own store finds the records by their key texts. */
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  ASSERT_EQ(qdbmload(COMPAT_LIBRARY), 0);
  char *value = qdbmfetch("7");
  ASSERT_NE(value, nullptr);
  const auto seven = std::find_if(listed.begin(), listed.end(),
                                  [](const auto &record) { return record.first == "7"; });
  ASSERT_NE(seven, listed.end());
  EXPECT_EQ(std::string(value), testuptozero(seven->second));
  qdbmapi.cbfree(value);
  qdbmunload();
  std::filesystem::current_path(cwd);
}

TEST(DepotFiles, TheProgramWritesAFileForDebiansQdbm) {
  const std::string folder = std::string(DEPOT_FILES_DIR) + "/windows";
  testremove(folder);
  std::filesystem::create_directories(folder);
  std::string raw, text;
  for (int line = 0; line < 300; ++line) {
    raw += testletters(static_cast<std::size_t>(line % 61)) + "\r\n";
    text += testletters(static_cast<std::size_t>(line % 61)) + "\n";
  }
  testwrite(folder + "/COPYING.txt", raw);
  const testresult r = testrun(CHUNKTEST_PROGRAM, folder);
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> chunks = testchunks(text);
  ASSERT_EQ(r.output, testexpectedrun(chunks) + testpauseoutput());
  std::string expected;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    expected += tohex(std::to_string(i)) + "\t" + tohex(chunks[i]) + "\n";
  }
  testwrite(folder + "/expected.list", expected);
}

}  // namespace
