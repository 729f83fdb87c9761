/* The built program end to end, where POSIX alone shows it: permissions, the user nobody, the
 * system's stock library, the library path, and valgrind. */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "programtest.h"

namespace {

TEST_F(Program, RealLicenseTextUnderMemcheck) {
  const std::string license = "/usr/share/common-licenses/GPL-3";
  const std::string memcheck = MEMCHECK_PROGRAM;
  if (memcheck.empty()) GTEST_SKIP() << "valgrind is not installed, or the build is sanitized or for another architecture";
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

TEST_F(Program, UnwritableDatabasePrintsWhatItHeld) {
  if (const std::string why = nobodycannotrun(); !why.empty()) GTEST_SKIP() << why;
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

TEST_F(Program, WithoutALibraryBesideItTheSystemOneIsFoundNeverTheWorkingFolders) {
  const std::string program = programwith("");
  /* A library planted in the working folder must not be loaded: it would fail with -1. */
  writefile(folder + "/libqdbm.so", readfile(std::string(FAKE_DIR) + "/notalibrary" + FAKE_SUFFIX));
  runresult r = runprogram(program, folder);
  EXPECT_EQ(r.status, STOCK_STATUS) << "the stock system library decides";
  EXPECT_EQ(r.output.substr(0, 16), STOCK_STATUS == 0 ? loadok.substr(0, 16) : loaderror);
}

TEST_F(Program, AnEmptyEntryOfTheLibraryPathSearchesTheWorkingFolder) {
  /* As glibc reads it, and as the README warns: a planted library is then loaded. */
  writefile(folder + "/libqdbm.so", readfile(std::string(FAKE_DIR) + "/fakenoodquery" + FAKE_SUFFIX));
  for (const char *path : {"/nonexistent:", ":/nonexistent", "/nonexistent::/nonexistent"}) {
    SCOPED_TRACE(path);
    runoptions options;
    options.environment.push_back(std::string("LD_LIBRARY_PATH=") + path);
    runresult r = run(options);
    EXPECT_EQ(r.status, 254) << r.errors;
    EXPECT_EQ(r.output, loaderror);
  }
}

TEST_F(Program, LibraryPathIsSearchedBeforeTheProgramsFolder) {
  const std::string other = folder + "/other";
  mkdir(other.c_str(), 0755);
  writefile(other + "/libqdbm.so", readfile(std::string(FAKE_DIR) + "/fakenoodquery" + FAKE_SUFFIX));
  runoptions options;
  options.environment.push_back("LD_LIBRARY_PATH=" + other);
  runresult r = run(options);
  EXPECT_EQ(r.status, 254) << r.errors;
  EXPECT_EQ(r.output, loaderror);
}

}  // namespace
