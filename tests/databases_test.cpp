/* qdbmcheck --write and --read: the databases of every family that one build writes, read back
 * by the same build, and after records were changed behind its back. Builds read against each
 * other in tests/buildmatrix. */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qdbmapi.h"
#include "qdbmcontent.h"
#include "testsupport.h"

namespace {

testresult qdbmcheck(const std::vector<std::string> &arguments, const std::string &folder) {
  testoptions options;
  options.arguments = arguments;
  return testrun(QDBMCHECK_PROGRAM, folder, options);
}

/* Every file under the folder, by its path there, with its bytes. */
std::map<std::string, std::string> snapshot(const std::string &folder) {
  std::map<std::string, std::string> files;
  const std::filesystem::path top = std::filesystem::u8path(folder);
  for (const auto &entry : std::filesystem::recursive_directory_iterator(top)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(top).generic_u8string()] =
          testread(entry.path().u8string());
    }
  }
  return files;
}

/* The report of a library with every name, as --write or --read prints it: the library's lines
 * up to its count line, then one line per family. */
std::string familylines(const testresult &r) {
  const std::string count = "286 of 286 entry points\n";
  const std::size_t at = r.output.find(count);
  return at == std::string::npos ? r.output : r.output.substr(at + count.size());
}

class Databases : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testscratch();
    dir = folder + "/databases";
  }
  void TearDown() override { testremove(folder); }

  /* Writes the databases into dir with the compat library: every family written. */
  void write(void) {
    const testresult r = qdbmcheck({"--write", dir, COMPAT_LIBRARY}, folder);
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(familylines(r), "depot: written\nvilla: written\nvista: written\nodeum: written\n");
  }

  std::string folder, dir;
};

TEST_F(Databases, WrittenAndReadByOneBuildEveryFamilyReadsExactlyAndTheFolderStaysAsItWas) {
  write();
  const std::map<std::string, std::string> before = snapshot(dir);
  EXPECT_EQ(before.count("manifest"), 1u);
  EXPECT_GT(before.size(), 5u) << "a file of each family, and more for Vista's and Odeum's";
  const testresult r = qdbmcheck({"--read", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(familylines(r), "depot: ok\nvilla: ok\nvista: ok\nodeum: ok\n");
  EXPECT_TRUE(snapshot(dir) == before) << "--read changed the folder";
  /* A folder that --write wrote, it writes again. */
  write();
}

TEST_F(Databases, WhatReadsBackOtherwiseIsAMisreadAndWhatDoesNotOpenIsRefused) {
  write();
  /* Depot gets one record changed, one removed and one added, by the real library. */
  ASSERT_EQ(qdbmload(COMPAT_LIBRARY), 0);
  DEPOT *depot = qdbmapi.dpopen((dir + "/depot.qdbm").c_str(), DP_OWRITER, -1);
  ASSERT_NE(depot, nullptr);
  const std::string changed = contentkey(0), removed = contentkey(1);
  EXPECT_TRUE(qdbmapi.dpput(depot, changed.data(), static_cast<int>(changed.size()), "changed", -1,
                            DP_DOVER));
  EXPECT_TRUE(qdbmapi.dpout(depot, removed.data(), static_cast<int>(removed.size())));
  EXPECT_TRUE(qdbmapi.dpput(depot, "no such key", -1, "added", -1, DP_DOVER));
  EXPECT_TRUE(qdbmapi.dpclose(depot));
  qdbmunload();
  /* Villa's file becomes one that is no database, and Odeum leaves the manifest. */
  testwrite(dir + "/villa.qdbm", std::string(40000, 'x'));
  std::string manifest = testread(dir + "/manifest");
  manifest.erase(manifest.find("odeum: "));
  testwrite(dir + "/manifest", manifest);

  const testresult r = qdbmcheck({"--read", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 5) << "the highest of misread (5), refused (4) and failed (3): " << r.errors;
  /* Of the 4000 records put, one in eleven was removed. */
  EXPECT_EQ(familylines(r),
            "depot: MISREAD: depot.qdbm: 1 of 3636 records missing, 1 wrong, 1 extra\n"
            "villa: refused: villa.qdbm: broken database file\n"
            "vista: ok\n"
            "odeum: FAILED: not in manifest: the build that wrote it did not write it\n");
}

TEST_F(Databases, AFolderItWouldNotOwnOrOneWithoutAManifestIsAUsageError) {
  std::filesystem::create_directories(std::filesystem::u8path(dir));
  testwrite(dir + "/notes.txt", "mine");
  testresult r = qdbmcheck({"--write", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors.rfind("qdbmcheck: ", 0), 0u) << r.errors;
  EXPECT_NE(r.errors.find("databases holds notes.txt, which qdbmcheck --write does not write\n"),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(snapshot(dir).size(), 1u);

  r = qdbmcheck({"--read", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.errors.find("holds no manifest written by qdbmcheck --write"), std::string::npos)
      << r.errors;

  r = qdbmcheck({"--write", dir + "/notes.txt"}, folder);
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.errors.find("notes.txt is not a folder"), std::string::npos) << r.errors;

  for (const std::vector<std::string> &wrong : {std::vector<std::string>{"--write"},
                                                {"--write", dir, COMPAT_LIBRARY, COMPAT_LIBRARY},
                                                {"--read", dir, "--exercise"}}) {
    SCOPED_TRACE(wrong.back());
    r = qdbmcheck(wrong, folder);
    EXPECT_EQ(r.status, 64) << r.output;
  }
}

}  // namespace
