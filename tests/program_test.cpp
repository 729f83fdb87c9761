/* The built program end to end: run in a scratch folder, output compared byte for byte. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "programsupport.h"

namespace {

TEST_F(Program, TextsGiveTheirChunksExactly) {
  const struct textcase {
    const char *what;
    std::string raw;
    std::string text; /* as the text stream delivers it */
  } cases[] = {
      {"255 bytes", letters(255), letters(255)},
      {"256 bytes", letters(256), letters(256)},
      {"257 bytes", letters(257), letters(257)},
      {"512 bytes", letters(512), letters(512)},
      {"17 records", letters(16 * 256 + 10), letters(16 * 256 + 10)},
      {"CR LF lines", std::string(100, 'x') + "\r\n" + letters(300) + "\r\n",
       std::string(100, 'x') + "\n" + letters(300) + "\n"},
      {"CR LF straddling a chunk", letters(255) + "\r\n" + "end", letters(255) + "\nend"},
      {"Ctrl-Z at the start", "\x1a" + letters(300), ""},
      {"Ctrl-Z after the first chunk", letters(256) + "\x1a" + letters(9), letters(256)},
      {"zero byte", letters(10) + std::string(1, '\0') + letters(400),
       letters(10) + std::string(1, '\0') + letters(400)},
  };
  for (const textcase &c : cases) {
    SCOPED_TRACE(c.what);
    removetree(folder + "/test.qdbm");
    writefile(folder + "/COPYING.txt", c.raw);
    runresult r = run();
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, fullrun(chunksof(c.text)));
  }
}

TEST_F(Program, ThreeHundredBytesGiveTwoRecordsAndOneProgressLine) {
  const std::string text = letters(300);
  writefile(folder + "/COPYING.txt", text);
  runresult r = run();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, "qdbm load succeeded.now reading : " + text.substr(0, 256) + " \r" + "0 : " +
                          text.substr(0, 256) + "\n1 : " + text.substr(256) + "\n");
}

TEST_F(Program, EmptyTextGivesOneEmptyRecord) {
  writefile(folder + "/COPYING.txt", "");
  runresult r = run();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, "qdbm load succeeded.now reading :  \r0 : \n");
  EXPECT_EQ(stored("0"), "");
}

TEST_F(Program, RealLicenseText) {
  const std::string license = "/usr/share/common-licenses/GPL-3";
  if (!fileexists(license)) GTEST_SKIP() << license << " is not on this machine";
  const std::string text = readfile(license);
  writefile(folder + "/COPYING.txt", text);
  runresult first = run();
  EXPECT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.output, fullrun(chunksof(text)));
  runresult second = run();
  EXPECT_EQ(second.output, first.output);
}

TEST_F(Program, RealLicenseTextUnderMemcheck) {
  const std::string license = "/usr/share/common-licenses/GPL-3";
  const std::string memcheck = MEMCHECK_PROGRAM;
  if (memcheck.empty()) GTEST_SKIP() << "valgrind is not installed, or the build is sanitized";
  if (!fileexists(license)) GTEST_SKIP() << license << " is not on this machine";
  const std::string text = readfile(license);
  writefile(folder + "/COPYING.txt", text);
  runoptions options;
  /* Any error, and any block definitely lost, fails the run with status 99. */
  options.arguments = {"--quiet", "--error-exitcode=99", "--leak-check=full",
                       "--errors-for-leak-kinds=definite", CHUNKTEST_PROGRAM};
  runresult r = runprogram(memcheck, folder, options);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, fullrun(chunksof(text)));
}

TEST_F(Program, MissingTextPrintsOnlyTheLoadLineAndTouchesNoDatabase) {
  runresult r = run();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, loadok);
  EXPECT_FALSE(fileexists(folder + "/test.qdbm"));
}

TEST_F(Program, UnreadableTextEndsTheRunAndStoresNothing) {
  writefile(folder + "/COPYING.txt", "kept from an earlier run");
  ASSERT_EQ(run().status, 0);
  removetree(folder + "/COPYING.txt");
  ASSERT_EQ(mkdir((folder + "/COPYING.txt").c_str(), 0755), 0);
  runresult r = run();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, loadok);
  EXPECT_EQ(stored("0"), "kept from an earlier run");
}

TEST_F(Program, RecordsOfALongerEarlierRunStayAndAreNotPrinted) {
  const std::string longer = std::string(1000, 'L');
  writefile(folder + "/COPYING.txt", longer);
  ASSERT_EQ(run().output, fullrun(chunksof(longer)));
  const std::string shorter = letters(300);
  writefile(folder + "/COPYING.txt", shorter);
  runresult r = run();
  EXPECT_EQ(r.output, fullrun(chunksof(shorter)));
  EXPECT_EQ(stored("2"), std::string(256, 'L'));
  EXPECT_EQ(stored("3"), std::string(1000 - 768, 'L'));
}

TEST_F(Program, UnwritableDatabasePrintsWhatItHeld) {
  if (geteuid() != 0 && access("/", W_OK) == 0) GTEST_SKIP() << "cannot make a file unwritable";
  const std::string program = programwith(COMPAT_LIBRARY);
  const std::string old = letters(300);
  writefile(folder + "/COPYING.txt", old);
  ASSERT_EQ(runprogram(program, folder).status, 0);
  ASSERT_EQ(chmod((folder + "/test.qdbm").c_str(), 0444), 0);
  const std::string before = readfile(folder + "/test.qdbm");

  const std::string now = std::string(600, 'N');
  writefile(folder + "/COPYING.txt", now);
  runoptions asnobody;
  asnobody.asnobody = true; /* as root, permission bits would not stop the writer */
  runresult r = runprogram(program, folder, asnobody);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, loadok + progress(now.substr(0, 256)) + found(0, old.substr(0, 256)) +
                          found(1, old.substr(256)) + notfound(2));
  EXPECT_EQ(readfile(folder + "/test.qdbm"), before);
}

TEST_F(Program, LibraryProblemsPrintTheLoadErrorAndTouchNothing) {
  const std::string supplied = COMPAT_SUPPLIED;
  const struct librarycase {
    const char *what;
    std::string beside; /* the file beside the program as libqdbm.so; none when empty */
    int status;
  } cases[] = {
      {"not a library", fakelibrary("notalibrary"), 255},
      {"lacks odquery", fakelibrary("fakenoodquery"), 254},
      {"lacks every name", fakelibrary("fakenone"), 254},
  };
  for (const librarycase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string program = programwith(c.beside);
    writefile(folder + "/COPYING.txt", "untouched");
    runresult r = runprogram(program, folder);
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, loaderror);
    EXPECT_FALSE(fileexists(folder + "/test.qdbm"));
    EXPECT_EQ(readfile(folder + "/COPYING.txt"), "untouched");
  }
}

TEST_F(Program, WithoutALibraryBesideItTheSystemOneIsFoundNeverTheWorkingFolders) {
  const std::string program = programwith("");
  /* A library planted in the working folder must not be loaded: it would fail with -1. */
  writefile(folder + "/libqdbm.so", readfile(fakelibrary("notalibrary")));
  runresult r = runprogram(program, folder);
  const bool stockiscomplete = std::string(COMPAT_SUPPLIED).empty();
  EXPECT_EQ(r.status, stockiscomplete ? 0 : 254) << "the stock system library decides; "
                                                 << r.errors;
  EXPECT_EQ(r.output.substr(0, 16), stockiscomplete ? loadok.substr(0, 16) : loaderror);
}

TEST_F(Program, LibraryPathIsSearchedBeforeTheProgramsFolder) {
  const std::string other = folder + "/other";
  mkdir(other.c_str(), 0755);
  writefile(other + "/libqdbm.so", readfile(fakelibrary("fakenoodquery")));
  runoptions options;
  options.environment.push_back("LD_LIBRARY_PATH=" + other);
  runresult r = run(options);
  EXPECT_EQ(r.status, 254) << r.errors;
  EXPECT_EQ(r.output, loaderror);
}

}  // namespace
