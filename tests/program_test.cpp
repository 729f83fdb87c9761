/* The built program end to end: run in a scratch folder, output compared byte for byte. */
#include "programtest.h"

#include <csignal>
#include <filesystem>
#include <string>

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
  const std::string license = LICENSE_TEXT;
  if (!fileexists(license)) GTEST_SKIP() << license << " is not on this machine";
  const std::string text = readfile(license);
  writefile(folder + "/COPYING.txt", text);
  runresult first = run();
  EXPECT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.output, fullrun(chunksof(text)));
  runresult second = run();
  EXPECT_EQ(second.output, first.output);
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
  ASSERT_TRUE(std::filesystem::create_directory(folder + "/COPYING.txt"));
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
    runresult r = run(runoptions(), program);
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, loaderror);
    EXPECT_FALSE(fileexists(folder + "/test.qdbm"));
    EXPECT_EQ(readfile(folder + "/COPYING.txt"), "untouched");
  }
}

TEST_F(Program, ALibraryThatCrashesAsItIsUnloadedLeavesTheRunsOutputWhole) {
  /* The output goes to a pipe, so it is buffered until the program writes it out. */
  const std::string program = programwith(fakelibrary("fakecrashesatunload"));
  const std::string text = letters(3 * 256 + 10);
  writefile(folder + "/COPYING.txt", text);
  runoptions options;
#if defined(__SANITIZE_ADDRESS__)
  options.environment.push_back("ASAN_OPTIONS=handle_segv=0");
#endif
  const runresult r = runprogram(program, folder, options);
#if defined(_WIN32)
  EXPECT_EQ(r.exitcode, 0xC0000005ul) << "an access violation as the library was released";
#else
  EXPECT_EQ(r.signal, SIGSEGV) << "status " << r.status << ", " << r.errors;
#endif
  EXPECT_TRUE(sameoutput(r.output, fullrun(chunksof(text))));
}

}  // namespace
