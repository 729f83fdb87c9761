/* The built program end to end: run in a scratch folder, output compared byte for byte. */
#include "programtest.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <string>

namespace {

// Each case writes raw to disk and derives the expected output from text, so the two differ just
// where the text stream changes bytes. A length that is a multiple of 256 still ends in an empty
// chunk: 256 bytes give key 0 with 256 letters and key 1 with nothing. The 17 records come from
// 4106 bytes, keys 0 to 16, with progress for chunks 0, 8 and 16. In the straddling case CR is
// byte 255 and LF byte 256; the single line feed they become fills chunk 0, and "end" is chunk 1.
TEST_F(Program, TextsGiveTheirChunksExactly) {
  const struct textcase {
    const char *what;
    std::string raw;
    std::string text; /* as the text stream delivers it */
  } cases[] = {
      {"255 bytes", testletters(255), testletters(255)},
      {"256 bytes", testletters(256), testletters(256)},
      {"257 bytes", testletters(257), testletters(257)},
      {"512 bytes", testletters(512), testletters(512)},
      {"17 records", testletters(16 * 256 + 10), testletters(16 * 256 + 10)},
      {"CR LF lines", std::string(100, 'x') + "\r\n" + testletters(300) + "\r\n",
       std::string(100, 'x') + "\n" + testletters(300) + "\n"},
      {"CR LF straddling a chunk", testletters(255) + "\r\n" + "end", testletters(255) + "\nend"},
      {"Ctrl-Z at the start", "\x1a" + testletters(300), ""},
      {"Ctrl-Z after the first chunk", testletters(256) + "\x1a" + testletters(9),
       testletters(256)},
      {"zero byte", testletters(10) + std::string(1, '\0') + testletters(400),
       testletters(10) + std::string(1, '\0') + testletters(400)},
  };
  for (const textcase &c : cases) {
    SCOPED_TRACE(c.what);
    // Neighbouring cases share chunks, so a store that failed could be hidden by the equal value
    // the case before it left under the same key.
    testremove(folder + "/test.qdbm");
    testwrite(folder + "/COPYING.txt", c.raw);
    testresult r = run();
    EXPECT_EQ(r.status, 0) << r.errors;
    // Printing stops at a zero byte, though chunking does not: the 411 bytes of that case give
    // chunks of 256 and 155, and key 0 shows just its first 10 letters.
    EXPECT_EQ(r.output, testexpectedrun(testchunks(c.text)));
  }
}

TEST_F(Program, ThreeHundredBytesGiveTwoRecordsAndOneProgressLine) {
  const std::string text = testletters(300);
  testwrite(folder + "/COPYING.txt", text);
  testresult r = run();
  EXPECT_EQ(r.status, 0) << r.errors;
  // Spelled out instead of taken from testexpectedrun, so a mistake in that helper cannot hide
  // here. The 300 bytes split into 256 and 44, and chunk 1 gets no progress line.
  EXPECT_EQ(r.output, "qdbm load succeeded.now reading : " + text.substr(0, 256) + " \r" +
                          "0 : " + text.substr(0, 256) + "\n1 : " + text.substr(256) + "\n");
}

TEST_F(Program, EmptyTextGivesOneEmptyRecord) {
  testwrite(folder + "/COPYING.txt", "");
  testresult r = run();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, "qdbm load succeeded.now reading :  \r0 : \n");
  // An empty record must differ from a missing one: stored gives "" for the first and "<null>" for
  // the second.
  EXPECT_EQ(stored("0"), "");
}

TEST_F(Program, RealLicenseText) {
  const std::string license = LICENSE_TEXT;
  if (!testexists(license)) GTEST_SKIP() << license << " is not on this machine";
  const std::string text = testread(license);
  testwrite(folder + "/COPYING.txt", text);
  testresult first = run();
  EXPECT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.output, testexpectedrun(testchunks(text)));
  // The database is kept on purpose, so this run meets every key already present and must print
  // the same.
  testresult second = run();
  EXPECT_EQ(second.output, first.output);
}

TEST_F(Program, MissingTextPrintsOnlyTheLoadLineAndTouchesNoDatabase) {
  testresult r = run();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, testloadok);
  EXPECT_FALSE(testexists(folder + "/test.qdbm"));
}

TEST_F(Program, AnUnreadableTextEndsTheRunAndStoresNothing) {
  /* The text is a folder, or (POSIX) a file its reader may not read: as root, permission bits
   * would not stop the reader, so that run is the user nobody's. The database an earlier run
   * left is as it was. */
  const struct unreadable {
    const char *what;
    bool folder; /* a folder, or a file of mode 0 */
  } cases[] = {
    {"a folder", true},
#if !defined(_WIN32)
    {"a file of mode 0, for the user nobody", false},
#endif
  };
  const std::string program = programwith(COMPAT_LIBRARY);
  for (const unreadable &c : cases) {
    SCOPED_TRACE(c.what);
    testoptions options;
#if !defined(_WIN32)
    if (!c.folder) {
      // GTEST_SKIP leaves the whole test, not just this case. The folder case stands first in the
      // table, so it has run by then.
      if (const std::string why = testnobodycannotrun(); !why.empty()) GTEST_SKIP() << why;
      if (geteuid() != 0 && access("/", W_OK) == 0) GTEST_SKIP() << "cannot make a file unreadable";
      options.asnobody = true;
    }
#endif
    testremove(folder + "/COPYING.txt");
    testremove(folder + "/test.qdbm");
    testwrite(folder + "/COPYING.txt", "kept from an earlier run");
    // This run, as the current user, leaves one record under key 0 for the unreadable text to
    // endanger.
    ASSERT_EQ(run(testoptions(), program).status, 0);
    testremove(folder + "/COPYING.txt");
    if (c.folder) {
      // create_directory returns false when the name already exists, so the text file has to be
      // removed first.
      ASSERT_TRUE(
          std::filesystem::create_directory(std::filesystem::u8path(folder + "/COPYING.txt")));
    } else {
#if !defined(_WIN32)
      /* Writable by nobody too, so that only the text stops the run. */
      ASSERT_EQ(chmod((folder + "/test.qdbm").c_str(), 0666), 0);
      testwrite(folder + "/COPYING.txt", "new text");
      // The mode is taken away after the writing, since a file of mode 0 could not be opened for
      // it by an ordinary user.
      ASSERT_EQ(chmod((folder + "/COPYING.txt").c_str(), 0), 0);
#endif
    }
    const std::string before = testread(folder + "/test.qdbm");
    const testresult r = run(options, program);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(testsameoutput(r.output, testloadok));
    // Equal bytes rule out even a write that leaves the old record readable; the fetch after it
    // shows that the database still opens.
    EXPECT_EQ(testread(folder + "/test.qdbm"), before);
    EXPECT_EQ(stored("0"), "kept from an earlier run");
  }
}

// The first text of 1000 bytes fills keys 0 to 3, the last with 232 bytes. The second, of 300,
// replaces keys 0 and 1 only, and its read-back must stop there although keys 2 and 3 still exist.
TEST_F(Program, RecordsOfALongerEarlierRunStayAndAreNotPrinted) {
  const std::string longer = std::string(1000, 'L');
  testwrite(folder + "/COPYING.txt", longer);
  ASSERT_EQ(run().output, testexpectedrun(testchunks(longer)));
  const std::string shorter = testletters(300);
  testwrite(folder + "/COPYING.txt", shorter);
  testresult r = run();
  EXPECT_EQ(r.output, testexpectedrun(testchunks(shorter)));
  EXPECT_EQ(stored("2"), std::string(256, 'L'));
  EXPECT_EQ(stored("3"), std::string(1000 - 768, 'L'));
}

TEST_F(Program, LibraryProblemsPrintTheLoadErrorAndTouchNothing) {
  const std::string supplied = COMPAT_SUPPLIED;
  const struct librarycase {
    const char *what;
    std::string beside; /* the file beside the program as libqdbm.so; none when empty */
    // The low eight bits of the load status: -1 shows as 255 and -2 as 254.
    int status;
  } cases[] = {
      {"not a library", testfake("notalibrary"), 255},
      {"lacks odquery", testfake("fakenoodquery"), 254},
      {"lacks every name", testfake("fakenone"), 254},
  };
  for (const librarycase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string program = programwith(c.beside);
    // With a readable text in place, a missing database shows that the failed load ended the run,
    // not the lack of a text.
    testwrite(folder + "/COPYING.txt", "untouched");
    testresult r = run(testoptions(), program);
    EXPECT_EQ(r.status, c.status) << r.errors;
    // run has already checked and cut off the closing pause, so a failed load has to reach the
    // pause too.
    EXPECT_EQ(r.output, testloaderror);
    EXPECT_FALSE(testexists(folder + "/test.qdbm"));
    EXPECT_EQ(testread(folder + "/COPYING.txt"), "untouched");
  }
}

TEST_F(Program, ALibraryThatCrashesAsItIsUnloadedLeavesTheRunsOutputWhole) {
  /* The output goes to a pipe, so it is buffered until the program writes it out. */
  const std::string program = programwith(testfake("fakecrashesatunload"));
  const std::string text = testletters(3 * 256 + 10);
  testwrite(folder + "/COPYING.txt", text);
  testoptions options;
#if defined(__SANITIZE_ADDRESS__)
  // Leaves the signal to its default action; otherwise the sanitizer would catch it and exit with
  // a status of its own, and r.signal would not be SIGSEGV.
  options.environment.push_back("ASAN_OPTIONS=handle_segv=0");
#endif
  // testrun is called directly because run would report a failure: the process dies before it can
  // print the pause that run expects at the end.
  const testresult r = testrun(program, folder, options);
#if defined(_WIN32)
  EXPECT_EQ(r.exitcode, 0xC0000005ul) << "an access violation as the library was released";
#else
  EXPECT_EQ(r.signal, SIGSEGV) << "status " << r.status << ", " << r.errors;
#endif
  EXPECT_TRUE(testsameoutput(r.output, testexpectedrun(testchunks(text))));
}

}  // namespace
