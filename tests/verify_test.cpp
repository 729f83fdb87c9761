/* qdbmcheck --verify and --repair: users' own databases, judged by their layout with no library
 * loaded, and salvaged into a copy that a correct QDBM reads whole; what the user has is never
 * changed. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testsupport.h"

namespace {

class Verify : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testscratch();
    dir = folder + "/databases";
    const testresult r = testcheck({"--write", dir, COMPAT_LIBRARY}, folder);
    ASSERT_EQ(r.status, 0) << r.output;
    std::filesystem::copy_file(std::string(LAYOUT_FILES_DIR) + "/ownflags.qdbm",
                               folder + "/spam.qdbm");
  }
  void TearDown() override { testremove(folder); }

  testresult verify(const std::string &path) {
    testoptions options;
    options.arguments = {"--verify", path};
    options.kill.after = 20 * 1000 * 1000;
    return testrun(QDBMCHECK_PROGRAM, folder, options);
  }

  std::string folder, dir;
};

std::string cut(const std::string &path, std::size_t size) {
  std::filesystem::resize_file(path, size);
  return path;
}

/* Every family's database Debian's QDBM wrote is sound; a file a build without -fwrapv wrote
 * is one a correct QDBM misses every record of, and says why; damaged files and files of no
 * database are damaged; what is no regular file or folder is not read. The folder is as it
 * was after each. */
/* Progress goes to standard error only when it is a terminal: not to a file, even with
 * standard output on one. */
TEST_F(Verify, NoProgressWhereStandardErrorIsNoTerminal) {
  for (bool onterminal : {false, true}) {
    testoptions options;
    options.arguments = {"--verify", folder + "/spam.qdbm"};
    options.onterminal = onterminal;
    options.kill.after = 20 * 1000 * 1000;
    const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
    EXPECT_NE(r.output.find("depot: 14 records"), std::string::npos) << r.output;
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.output.find("MiB read"), std::string::npos) << r.output;
  }
}

TEST_F(Verify, EachDatabaseIsSoundMissedOrDamagedAndNothingChanges) {
  const struct {
    std::string path;
    std::function<void(const std::string &)> change;
    int status;
    std::string line;
  } cases[] = {
      {dir + "/depot.qdbm", nullptr, 0, "depot: sound\n"},
      {dir + "/villa.qdbm", nullptr, 0, "villa: sound\n"},
      {dir + "/curia", nullptr, 0, "curia: sound\n"},
      {dir + "/relic.pag", nullptr, 0, "relic: sound\n"},
      {dir + "/odeum", nullptr, 0, "odeum: sound\n"},
      {folder + "/spam.qdbm", nullptr, 6,
       "depot: 14 records; a correct QDBM 1.8.78 finds 0 of them by key\ndepot: MISSES 14: 14 "
       "filed under another hash (as a build without -fwrapv files them); the first: \"eeeee\""},
      {dir + "/depot-small.qdbm", [](const std::string &p) { cut(p, 5000); }, 7,
       "depot: DAMAGED: "},
      {dir + "/depot-small.qdbm", [](const std::string &p) { cut(p, 40); }, 7, "DAMAGED: "},
      {dir + "/manifest", nullptr, 7, "DAMAGED: no QDBM database"},
      {folder + "/link.qdbm",
       [&](const std::string &p) {
         ASSERT_EQ(symlink((dir + "/depot.qdbm").c_str(), p.c_str()), 0);
       },
       64, "not read: a symbolic link, which --verify does not follow\n"},
      {folder + "/fifo.qdbm", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       64, "not read: neither a regular file nor a folder\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    if (c.change) c.change(c.path);
    const std::map<std::string, std::string> before = testsnapshot(folder);
    const testresult r = verify(c.path);
    EXPECT_EQ(r.signal, 0) << "it hung, and was killed";
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output.rfind("database: " + c.path + "\n", 0), 0u) << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    EXPECT_TRUE(testsnapshot(folder) == before) << "the folder changed";
  }
}

/* Several at once: a report each, the worst status. */
TEST_F(Verify, SeveralDatabasesAreReportedInTurnAndTheWorstStatusWins) {
  testoptions options;
  options.arguments = {"--verify", dir + "/depot.qdbm", folder + "/spam.qdbm", dir + "/curia"};
  const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
  EXPECT_EQ(r.status, 6) << r.output;
  EXPECT_NE(r.output.find("depot: sound\n\ndatabase: " + folder + "/spam.qdbm\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(testcheck({"--verify"}).status, 64);
}

/* The file a build without -fwrapv wrote, repaired with a library that passes --exercise: the
 * copy holds every record, each where a correct QDBM looks, as Debian's dpmgr reads it; the
 * file itself is as it was. */
TEST_F(Verify, RepairMakesACopyACorrectQdbmReadsWholeAndLeavesThePathAsItWas) {
  const std::map<std::string, std::string> before = testsnapshot(folder);
  testoptions options;
  options.arguments = {"--repair", folder + "/spam.qdbm", folder + "/out", COMPAT_LIBRARY};
  const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\ndepot: values the same as PATH's, record for record\ndepot: repaired: "
                          "14 records, each where a correct QDBM finds it\n"),
            std::string::npos)
      << r.output;
  std::map<std::string, std::string> after = testsnapshot(folder);
  EXPECT_EQ(after.erase("out/spam.qdbm"), 1u) << "the copy, under the file's own name";
  after.erase("out");
  EXPECT_TRUE(after == before) << "nothing else changed";
  EXPECT_EQ(verify(folder + "/out/spam.qdbm").status, 0);
  testoptions list;
  list.arguments = {"list", folder + "/out/spam.qdbm"};
  const testresult listed = testrun(DPMGR_PROGRAM, folder, list);
  EXPECT_EQ(listed.status, 0) << listed.errors;
  EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'), 14) << listed.output;
}

/* OUT as --write's DIR: new or empty, no link, the user's own; and a library that fails its
 * exercise repairs nothing. */
TEST_F(Verify, RepairRefusesAnOutItWouldNotOwnAndALibraryThatFailsItsExercise) {
  std::filesystem::create_directories(folder + "/full");
  testwrite(folder + "/full/notes.txt", "mine");
  ASSERT_EQ(symlink("full", (folder + "/linked").c_str()), 0);
  const struct {
    std::string out, library;
    int status;
    std::string said; /* on standard error, or in the report */
  } cases[] = {
      {folder + "/full", COMPAT_LIBRARY, 64,
       folder + "/full holds notes.txt; --repair writes only into a new or empty folder"},
      {folder + "/linked", COMPAT_LIBRARY, 64,
       folder + "/linked is a symbolic link, which --repair does not follow"},
      {folder + "/new", testfake("fakefailsdepot"), 3,
       "repair: not done: the library does not pass --exercise\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.out);
    const std::map<std::string, std::string> before = testsnapshot(folder);
    testoptions options;
    options.arguments = {"--repair", folder + "/spam.qdbm", c.out, c.library};
    const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
    EXPECT_EQ(r.status, c.status) << r.output << r.errors;
    EXPECT_NE((r.output + r.errors).find(c.said), std::string::npos) << r.output << r.errors;
    EXPECT_TRUE(testsnapshot(folder) == before) << "the folder changed";
  }
}

}  // namespace
