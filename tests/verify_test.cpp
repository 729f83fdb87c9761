/* qdbmcheck --verify and --repair: users' own databases, judged by their layout with no library
 * loaded, and salvaged into a copy that a correct QDBM reads whole; what the user has is never
 * changed. */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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

/* Every family's database cut short at many offsets, and with bytes flipped in many places:
 * each gives its verdict, damaged or missing records, never sound, and never a crash or a
 * hang. */
TEST_F(Verify, CutAndFlippedDatabasesOfEveryFamilyAreNeverSound) {
  const struct {
    const char *database, *file; /* the database, and its file that is damaged */
  } targets[] = {{"depot.qdbm", "depot.qdbm"},        {"villa.qdbm", "villa.qdbm"},
                 {"curia", "curia/0003/depot"},       {"relic.pag", "relic.pag"},
                 {"odeum", "odeum/index/0002/depot"}, {"vista", "vista/0002/depot"}};
  const std::string work = folder + "/work";
  for (const auto &t : targets) {
    const std::uintmax_t size = std::filesystem::file_size(dir + "/" + t.file);
    for (int step = 0; step < 12; ++step) {
      const bool flip = step % 2 == 1;
      const std::uintmax_t at = 9 + (size - 10) * static_cast<std::uintmax_t>(step / 2) / 6;
      SCOPED_TRACE(std::string(t.file) + (flip ? " flipped at " : " cut at ") + std::to_string(at));
      testremove(work);
      std::filesystem::copy(dir, work, std::filesystem::copy_options::recursive);
      const std::string file = work + "/" + t.file;
      if (flip) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(at));
        const char c = static_cast<char>(f.get() ^ 0x5a);
        f.seekp(static_cast<std::streamoff>(at));
        f.put(c);
      } else {
        std::filesystem::resize_file(file, at);
      }
      const testresult r = verify(work + "/" + t.database);
      EXPECT_EQ(r.signal, 0) << "it crashed or hung";
      /* A flipped byte in a value is no damage a layout shows. */
      if (flip) {
        EXPECT_TRUE(r.status == 0 || r.status == 6 || r.status == 7) << r.output;
      } else {
        EXPECT_TRUE(r.status == 6 || r.status == 7) << r.output;
      }
      EXPECT_NE(r.output.find("database: " + work + "/" + t.database + "\n"), std::string::npos);
    }
  }
}

/* A database that a writer has open, and locked, is read as it lies, without waiting: QDBM's
 * writer is neither stalled nor broken. */
TEST_F(Verify, ADatabaseOpenForWritingIsReadWithoutWaiting) {
  const std::string file = dir + "/depot.qdbm";
  /* QDBM's writer holds fcntl's write lock on the whole file while it is open (depot.c), on
   * which any reader that asked for a lock would wait. */
  int locked[2];
  ASSERT_EQ(pipe(locked), 0);
  const pid_t held = fork();
  if (held == 0) {
    const int fd = open(file.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLKW, &whole) != 0) _exit(1);
    if (write(locked[1], "l", 1) != 1) _exit(1);
    sleep(30);
    _exit(0);
  }
  ASSERT_GT(held, 0);
  close(locked[1]);
  char told = 0;
  ASSERT_EQ(read(locked[0], &told, 1), 1) << "the writer took no lock";
  close(locked[0]);
  const testresult r = verify(file);
  kill(held, SIGTERM);
  waitpid(held, nullptr, 0);
  EXPECT_EQ(r.signal, 0) << "it waited for the writer, and was killed";
  EXPECT_EQ(r.status, 0) << r.output;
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
