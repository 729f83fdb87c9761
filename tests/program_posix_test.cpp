/* The built program end to end, where POSIX alone shows it: permissions, the user nobody, the
 * system's stock library, the library path, and valgrind. */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "programtest.h"

namespace {

TEST_F(Program, RealLicenseTextUnderMemcheck) {
  const std::string license = "/usr/share/common-licenses/GPL-3";
  const std::string memcheck = MEMCHECK_PROGRAM;
  if (memcheck.empty())
    GTEST_SKIP()
        << "valgrind is not installed, or the build is sanitized or for another architecture";
  if (!testexists(license)) GTEST_SKIP() << license << " is not on this machine";
  const std::string text = testread(license);
  testwrite(folder + "/COPYING.txt", text);
  testoptions options;
  /* Any error, and any block definitely lost, fails the run with status 99. */
  options.arguments = {"--quiet", "--error-exitcode=99", "--leak-check=full",
                       "--errors-for-leak-kinds=definite", CHUNKTEST_PROGRAM};
  testresult r = testrun(memcheck, folder, options);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, testexpectedrun(testchunks(text)));
}

TEST_F(Program, UnwritableDatabasePrintsWhatItHeld) {
  if (const std::string why = testnobodycannotrun(); !why.empty()) GTEST_SKIP() << why;
  if (geteuid() != 0 && access("/", W_OK) == 0) GTEST_SKIP() << "cannot make a file unwritable";
  const std::string program = programwith(COMPAT_LIBRARY);
  const std::string old = testletters(300);
  testwrite(folder + "/COPYING.txt", old);
  ASSERT_EQ(testrun(program, folder).status, 0);
  ASSERT_EQ(chmod((folder + "/test.qdbm").c_str(), 0444), 0);
  const std::string before = testread(folder + "/test.qdbm");

  const std::string now = std::string(600, 'N');
  testwrite(folder + "/COPYING.txt", now);
  testoptions asnobody;
  asnobody.asnobody = true; /* as root, permission bits would not stop the writer */
  testresult r = testrun(program, folder, asnobody);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output,
            testexpectedrun(testchunks(now), {old.substr(0, 256), old.substr(256), std::nullopt}));
  EXPECT_EQ(testread(folder + "/test.qdbm"), before);
}

TEST_F(Program,
       TheLibraryIsSearchedOnTheLibraryPathBesideTheProgramThenTheSystemsNeverInTheWorkingFolder) {
  /* glibc's order for a bare name from a program with a run path: LD_LIBRARY_PATH, the run path
   * (the program's own folder, then its private folder), the system's folders. The working
   * folder holds a complete library that leaves a trace when it is loaded: only an empty or a
   * relative entry of LD_LIBRARY_PATH reaches it. No COPYING.txt, so a fake that binds is
   * never called. */
  const std::string own = [] {
    const char *path = std::getenv("LD_LIBRARY_PATH"); /* the target's zlib, under an emulator */
    return path != nullptr && path[0] != '\0' ? std::string(":") + path : std::string();
  }();
  const struct searchcase {
    const char *what;
    bool built;          /* the built program, its library beside it, rather than a copy */
    std::string beside;  /* the file beside the copy as libqdbm.so; none where empty */
    std::string aside;   /* the file in the copy's private library folder */
    std::string onpath;  /* the file in a folder that LD_LIBRARY_PATH names first */
    std::string entries; /* LD_LIBRARY_PATH's own first entries */
    int status;
    bool planted; /* the working folder's library is loaded */
  } cases[] = {
      {"the built program", true, "", "", "", "", 0, false},
      {"a copy with no library of its own: the system's is found", false, "", "", "", "",
       STOCK_STATUS, false},
      {"in its private folder, as installed", false, "", COMPAT_LIBRARY, "", "", 0, false},
      {"beside it before its private folder", false, testfake("fakenoodquery"), COMPAT_LIBRARY, "",
       "", 254, false},
      {"on LD_LIBRARY_PATH before its own folder", false, COMPAT_LIBRARY, "",
       testfake("fakenoodquery"), "", 254, false},
      {"an empty entry last", false, COMPAT_LIBRARY, "", "", "/nonexistent:", 0, true},
      {"an empty entry first", false, COMPAT_LIBRARY, "", "", ":/nonexistent", 0, true},
      {"an empty entry between two", false, COMPAT_LIBRARY, "", "", "/nonexistent::/nonexistent", 0,
       true},
      {"a relative entry", false, COMPAT_LIBRARY, "", "", ".", 0, true},
  };
  const std::string work = folder + "/work", onpath = folder + "/onpath";
  const std::string privatelib = folder + "/bin/" + CHUNKTEST_LIBDIR_FROM_BINDIR;
  for (const searchcase &c : cases) {
    SCOPED_TRACE(c.what);
    testremove(folder);
    std::filesystem::create_directories(work);
    testwrite(work + "/libqdbm.so", testread(testfake("fakeplanted")));
    const std::string program = c.built ? CHUNKTEST_PROGRAM : programwith(c.beside);
    if (!c.aside.empty()) {
      std::filesystem::create_directories(privatelib);
      testwrite(privatelib + "/libqdbm.so", testread(c.aside));
    }
    std::string entries = c.entries;
    if (!c.onpath.empty()) {
      std::filesystem::create_directories(onpath);
      testwrite(onpath + "/libqdbm.so", testread(c.onpath));
      entries = onpath;
    }
    testoptions options;
    if (!entries.empty()) options.environment.push_back("LD_LIBRARY_PATH=" + entries + own);
    const testresult r = testrun(program, work, options);
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, c.status == 0 ? testloadok : testloaderror);
    EXPECT_EQ(testexists(work + "/" + FAKE_TRACE_FILE), c.planted)
        << "the working folder's library";
  }
}

}  // namespace
