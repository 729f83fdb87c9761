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
      {"not a library", fakelibrary("notalibrary"), 0xFFFFFFFFul},
      {"lacks odquery", fakelibrary("fakenoodquery"), 0xFFFFFFFEul},
  };
  for (const codecase &c : cases) {
    SCOPED_TRACE(c.what);
    const runresult r = run(runoptions(), programwith(c.beside));
    EXPECT_EQ(r.exitcode, c.code);
    EXPECT_EQ(r.status, static_cast<int>(c.code & 0xFF));
  }
}

TEST_F(Program, PauseRunsTheInterpreterWhichReturnsAtOnceOnTheNullDevice) {
  const std::string prompt = pauseoutput();
  ASSERT_FALSE(prompt.empty()) << "the interpreter's PAUSE prompts";
  /* No COPYING.txt: the load line, then what PAUSE printed; a PAUSE that waited would be
   * killed after a minute and leave no exit code. */
  const runresult r = runprogram(CHUNKTEST_PROGRAM, folder);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.exitcode, 0u);
  EXPECT_EQ(r.output, loadok + prompt);
}

TEST_F(Program, TheLibraryIsSearchedBesideTheProgramAndOnPathNeverInTheWorkingFolder) {
  const struct searchcase {
    const char *what;
    std::string beside, working, onpath; /* qdbm.dll in each place; none where empty */
    int status;
  } cases[] = {
      {"nowhere", "", "", "", 255},
      {"only in the working folder, complete", "", fakelibrary("fakeall"), "", 255},
      {"only on PATH", "", "", fakelibrary("fakenoodquery"), 254},
      {"on PATH and in the working folder", "", fakelibrary("fakeall"), fakelibrary("fakenoodquery"), 254},
      {"beside the program first", COMPAT_LIBRARY, fakelibrary("notalibrary"), fakelibrary("fakenoodquery"), 0},
      {"only beside the program, complete", fakelibrary("fakeall"), "", "", 0},
  };
  const char *path = std::getenv("PATH");
  for (const searchcase &c : cases) {
    SCOPED_TRACE(c.what);
    removetree(folder);
    std::filesystem::create_directories(folder);
    const std::string program = programwith(c.beside);
    if (!c.working.empty()) writefile(folder + "/" + QDBMLIBRARYNAME, readfile(c.working));
    runoptions options;
    if (!c.onpath.empty()) {
      const std::string other = folder + "/onpath";
      std::filesystem::create_directories(other);
      writefile(other + "/" + QDBMLIBRARYNAME, readfile(c.onpath));
      options.environment.push_back("PATH=" + other + ";" + (path != nullptr ? path : ""));
    }
    /* No COPYING.txt, so a fake that binds is never called. */
    const runresult r = run(options, program);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.status == 0 ? loadok : loaderror);
  }
}

}  // namespace
