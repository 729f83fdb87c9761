/* The built program end to end, where Windows alone shows it: the whole exit code, the command
 * interpreter's PAUSE, and the folders that qdbm.dll is searched in. */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "programtest.h"

namespace {

TEST_F(Program, ExitCodeIsTheLoadStatusUnchanged) {
  const struct codecase {
    const char *what;
    std::string beside;
    unsigned long code;
  } cases[] = {
      {"QDBM's qdbm.dll", COMPAT_LIBRARY, 0},
      {"not a library", testfake("notalibrary"), 0xFFFFFFFFul},
      {"lacks odquery", testfake("fakenoodquery"), 0xFFFFFFFEul},
  };
  for (const codecase &c : cases) {
    SCOPED_TRACE(c.what);
    const testresult r = run(testoptions(), programwith(c.beside));
    EXPECT_EQ(r.exitcode, c.code);
    EXPECT_EQ(r.status, static_cast<int>(c.code & 0xFF));
  }
}

TEST_F(Program, PauseRunsTheInterpreterWhichReturnsAtOnceOnTheNullDevice) {
  const std::string prompt = testpauseoutput();
  ASSERT_FALSE(prompt.empty()) << "the interpreter's PAUSE prompts";
  /* No COPYING.txt: the load line, then what PAUSE printed; a PAUSE that waited would be
   * killed after a minute and leave no exit code. */
  const testresult r = testrun(CHUNKTEST_PROGRAM, folder);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.exitcode, 0u);
  EXPECT_EQ(r.output, testloadok + prompt);
}

TEST_F(Program, TheLibraryIsSearchedBesideTheProgramAndOnPathNeverInTheWorkingFolder) {
  const struct searchcase {
    const char *what;
    std::string beside, working, onpath; /* qdbm.dll in each place; none where empty */
    int status;
  } cases[] = {
      {"nowhere", "", "", "", 255},
      {"only in the working folder, complete", "", testfake("fakeall"), "", 255},
      {"only on PATH", "", "", testfake("fakenoodquery"), 254},
      {"on PATH and in the working folder", "", testfake("fakeall"), testfake("fakenoodquery"),
       254},
      {"beside the program first", COMPAT_LIBRARY, testfake("notalibrary"),
       testfake("fakenoodquery"), 0},
      {"only beside the program, complete", testfake("fakeall"), "", "", 0},
  };
  const char *path = std::getenv("PATH");
  for (const searchcase &c : cases) {
    SCOPED_TRACE(c.what);
    testremove(folder);
    std::filesystem::create_directories(folder);
    const std::string program = programwith(c.beside);
    if (!c.working.empty()) testwrite(folder + "/" + QDBMLIBRARYNAME, testread(c.working));
    testoptions options;
    if (!c.onpath.empty()) {
      const std::string other = folder + "/onpath";
      std::filesystem::create_directories(other);
      testwrite(other + "/" + QDBMLIBRARYNAME, testread(c.onpath));
      options.environment.push_back("PATH=" + other + ";" + (path != nullptr ? path : ""));
    }
    /* No COPYING.txt, so a fake that binds is never called. */
    const testresult r = run(options, program);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.status == 0 ? testloadok : testloaderror);
  }
}

}  // namespace
