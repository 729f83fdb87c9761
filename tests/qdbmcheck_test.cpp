/* qdbmcheck, run as a user runs it: the names a library has and lacks, and why one does not
 * load. Its --exercise is qdbmcheckexercise_test.cpp's. */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qdbmcatalogue.h"
#include "qdbmlibname.h"
#include "testsupport.h"

namespace {

// Runs the qdbmcheck program on whole, partial, crashing and missing libraries and compares its
// exit status, standard output and standard error with the expected text. A typical test fills in
// arguments and environment, calls testcheck or testrun, and then judges the testresult, either
// against a whole report or by its opening words. In these tests status 0 means a complete
// library, 1 one that lacks names, 2 one that did not load, 64 a usage error and 74 a report that
// could not be written. With several libraries the highest status is the one returned. Tests that
// plant files do so in a scratch folder, which becomes the program's working directory.
TEST(QdbmCheck, CompleteLibraryExitsZero) {
  testresult r = testcheck({COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, std::string("library: ") + COMPAT_LIBRARY +
                          "\nloaded: " + testrealfile(COMPAT_LIBRARY) + "\n" + testservedlines(0) +
                          testentrypoints(qdbmcount) + "\n" + testpubliclines());
}

// The first line repeats the bare name the program searches for, while the loaded line gives the
// file the search ended at. The test therefore holds only where that search leads to
// COMPAT_LIBRARY.
TEST(QdbmCheck, WithoutArgumentsChecksTheLibraryChunktestWouldLoad) {
  testresult r = testcheck({});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, std::string("library: " QDBMLIBRARYNAME "\nloaded: ") +
                          testrealfile(COMPAT_LIBRARY) + "\n" + testservedlines(0) +
                          testentrypoints(qdbmcount) + "\n" + testpubliclines());
}

#if !defined(_WIN32)
TEST(QdbmCheck, TheFileTheEntryPointsComeFromIsNamedWhenTheSearchFindsAnotherBuild) {
  /* The compat library depends on libqdbm.so.14 by that name, so the library path decides
   * which QDBM does the work: another build's, found there first. */
  const std::string other = testscratch();
  const std::string build = other + "/libqdbm.so.14";
  // A copy of the system library's real file has the same entry points under another path, so the
  // report stays complete and only the path it names can change.
  testwrite(build, testread(testrealfile(SYSTEM_QDBM_LIBRARY)));
  const char *own = std::getenv("LD_LIBRARY_PATH");
  testoptions options;
  options.arguments = {COMPAT_LIBRARY};
  // The scratch folder goes first so that it wins the search. The colon is added only before a
  // path that is not empty: a trailing colon would be an empty entry, which glibc reads as the
  // working directory, and here that is the scratch folder too.
  options.environment = {"LD_LIBRARY_PATH=" + other +
                         (own != nullptr && own[0] != '\0' ? std::string(":") + own : "")};
  const testresult r = testrun(QDBMCHECK_PROGRAM, other, options);
  EXPECT_EQ(r.status, 0) << r.errors;
  // The names the compat library supplies itself do not come from the planted build, so they are
  // taken off its share. With 286 entry points and one supplied, the served line credits the build
  // with 285.
  EXPECT_EQ(r.output, std::string("library: ") + COMPAT_LIBRARY +
                          "\nloaded: " + testrealfile(COMPAT_LIBRARY) + "\n" +
                          testservedline(build, qdbmcount - testsuppliedcount()) +
                          testentrypoints(qdbmcount) + "\n" + testpubliclines());
  testremove(other);
}
#endif

TEST(QdbmCheck, ALibraryThatCrashesAsItLoadsEndsOnlyItsOwnReport) {
  const std::string crash = testcrashwords();
  const std::string crashing = testfake("fakecrashesatload");
  testoptions options;
  options.arguments = {crashing, COMPAT_LIBRARY};
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's own handler would catch the fault, print its report and exit in the
  // ordinary way. Without it the signal ends the process, which is the crash the report has to
  // describe.
  options.environment = {"ASAN_OPTIONS=handle_segv=0"};
#endif
  const testresult r =
      testrun(QDBMCHECK_PROGRAM, std::filesystem::temp_directory_path().string(), options);
  // The second library loads, yet the status stays 2: a later success does not lower what an
  // earlier library gave.
  EXPECT_EQ(r.status, 2) << r.errors;
  // rfind with position 0 can match only at the very start, so this tests a prefix. It stops at
  // the second "loaded: " because what matters here is that the next library still gets its turn
  // after the crash.
  EXPECT_EQ(r.output.rfind("library: " + crashing + "\nnot loaded: " + crash +
                               "\n\nlibrary: " + COMPAT_LIBRARY + "\nloaded: ",
                           0),
            0u)
      << r.output;
}

TEST(QdbmCheck, AnEmptyNameIsALibraryThatDoesNotLoad) {
  /* The platform would take it for the program itself. */
  const testresult r = testcheck({"", COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 2) << r.errors;
  // The empty name is still echoed, which leaves "library: " with nothing after it, and the blank
  // line before the second report shows that the run went on.
  EXPECT_EQ(r.output.rfind("library: \nnot loaded: no file name\n\nlibrary: ", 0), 0u) << r.output;
}

TEST(QdbmCheck, StockSystemLibraryLacksWhatTheCompatLibrarySupplies) {
  // Where both macros name one file, no library without the compat names exists to be checked.
  if (std::string(SYSTEM_QDBM_LIBRARY) == COMPAT_LIBRARY) {
    GTEST_SKIP() << "the compat entry points are compiled into the QDBM library: no stock one";
  }
  const std::string supplied = COMPAT_SUPPLIED;
  // The expected text below is written for exactly this one name. A system whose QDBM lacks others
  // as well would need other missing lines and another count, so it is skipped with its list
  // shown.
  if (supplied != "cbmapputvbuf") GTEST_SKIP() << "this system's QDBM lacks: " << supplied;
  testresult r = testcheck({SYSTEM_QDBM_LIBRARY});
  EXPECT_EQ(r.status, 1) << r.errors;
  // 157 is the name's position in the catalogue, counted from 1 as --list prints it. The entry
  // point count drops by one, but the public names lines are those of a complete library, so this
  // name is not among the functions counted there.
  EXPECT_EQ(r.output, std::string("library: ") + SYSTEM_QDBM_LIBRARY +
                          "\nloaded: " + testrealfile(SYSTEM_QDBM_LIBRARY) +
                          "\nmissing: 157 cabin cbmapputvbuf\n" + testentrypoints(qdbmcount - 1) +
                          "; missing: cbmapputvbuf\n" + testpubliclines());
}

TEST(QdbmCheck, MissingNamesOfDifferentFamiliesAreListedInCatalogueOrder) {
  const std::string library = testfake("fakenocbfreeodopen");
  testresult r = testcheck({library});
  EXPECT_EQ(r.status, 1) << r.errors;
  // The two parts of the report use different orders. The missing lines follow catalogue
  // positions, 42 before 238, while the lacks lines put odeum before cabin. Both names are also
  // public ones, so 389 - 2 = 387.
  EXPECT_EQ(r.output, "library: " + library + "\nloaded: " + testrealfile(library) +
                          "\nmissing: 42 cabin cbfree\nmissing: 238 odeum odopen\n" +
                          testentrypoints(qdbmcount - 2) + "; missing: cbfree, odopen\n" +
                          "public names: 387 of 389 functions in QDBM's headers\nlacks: odeum: "
                          "odopen\nlacks: cabin: cbfree\noptional: hovel: 15 of 15\n");
}

#if !defined(_WIN32)
TEST(QdbmCheck, ABuildWithoutAFamilyIsRefusedThoughItHasTheWholeCatalogue) {
  /* Debian's QDBM linked without relic.o, with what the compat library supplies. */
  const std::string library = testfake("fakenorelic");
  if (!std::filesystem::exists(library))
    GTEST_SKIP() << "not built here: it needs a static libqdbm.a and a native build";
  const testresult r = testcheck({library});
  EXPECT_EQ(r.status, 1) << r.errors;
  // The entry point line is complete, so the status of 1 comes from the public names alone. Twelve
  // relic functions are absent, and 389 - 12 = 377. The absent hovel family is reported as
  // optional and is not taken off that count.
  EXPECT_EQ(r.output, "library: " + library + "\nloaded: " + testrealfile(library) + "\n" +
                          testentrypoints(qdbmcount) +
                          "\npublic names: 377 of 389 functions in QDBM's headers\nlacks: relic: "
                          "dbm_open, dbm_close, dbm_store, dbm_delete, dbm_fetch, dbm_firstkey, "
                          "dbm_nextkey, dbm_error, dbm_clearerr, dbm_rdonly, dbm_dirfno, "
                          "dbm_pagfno\noptional: hovel: not in this build (Debian's leaves it "
                          "out)\n");
}
#endif

#if defined(__GLIBC__)
TEST(QdbmCheck, ALibraryBuiltAgainstMuslIsSaidToNeedAQdbmcheckBuiltAgainstMusl) {
  /* glibc's loader would blame its own libc.so, a linker script, or not find one. */
  const struct {
    const char *fake;
    // The libc name the library asks for, which the message must repeat: the two fakes differ in
    // it.
    std::string libc;
  } cases[] = {
      {"fakemusl", "libc.so"},
      {"fakemuslalpine", FAKE_MUSL_ALPINE_LIBC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fake);
    const std::string library = testfake(c.fake);
    const testresult r = testcheck({library});
    EXPECT_EQ(r.status, 2) << r.errors;
    // The whole output is compared, not a part of it, so none of the loader's own words may appear
    // beside this explanation.
    EXPECT_EQ(r.output, "library: " + library + "\nnot loaded: " + library +
                            ": built against musl (it needs " + c.libc +
                            "); a glibc-built qdbmcheck cannot load it: build qdbmcheck against "
                            "musl\n");
  }
}
#endif

TEST(QdbmCheck, LibrariesThatDoNotLoadGiveThePlatformsReason) {
  const struct {
    std::string file;
    std::vector<std::string> reasons; /* the platform's words, any one of them */
  } cases[] = {
#if defined(_WIN32)
    /* Windows' own wording, then Wine's. */
    {testfake("notalibrary"), {" is not a valid Win32 application.", ": Bad EXE format for "}},
    {testfake("nosuchlibrary"), {"The specified module could not be found.", "Module not found."}},
#else
    {testfake("notalibrary"), {"file too short"}},
    {testfake("nosuchlibrary"), {"No such file or directory"}},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    testresult r = testcheck({c.file});
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_EQ(r.output.rfind("library: " + c.file + "\nnot loaded: ", 0), 0u) << r.output;
    bool given = false;
    // One match is enough, because the wording depends on which system, or Wine in place of
    // Windows, produced the message.
    for (const std::string &reason : c.reasons)
      given = given || r.output.find(reason) != std::string::npos;
    EXPECT_TRUE(given) << r.output;
    // Windows' message for a bad image holds %1 as the place of the file name. Finding it in the
    // output would mean the text was printed without the name filled in.
    EXPECT_EQ(r.output.find("%1"), std::string::npos) << "the file's name stands in the message";
  }
}

TEST(QdbmCheck, SeveralLibrariesAreReportedInTurnAndTheWorstStatusWins) {
  testresult r = testcheck({COMPAT_LIBRARY, testfake("fakenone"), testfake("nosuchlibrary")});
  EXPECT_EQ(r.status, 2) << r.errors;
  // The public lines already end in a newline, so the one before "library: " is the blank line
  // that separates two reports.
  EXPECT_NE(r.output.find(testentrypoints(qdbmcount) + "\n" + testpubliclines() +
                          "\nlibrary: " + testfake("fakenone")),
            std::string::npos);
  // The fake has no entry point at all, so its missing list starts with the first names of the
  // catalogue. Only the start is compared, as the full list is long.
  EXPECT_NE(r.output.find(testentrypoints(0) + "; missing: dpopen, dpclose, "), std::string::npos);
  EXPECT_NE(r.output.find("\n\nlibrary: " + testfake("nosuchlibrary") + "\nnot loaded: "),
            std::string::npos);
  // With no unloadable library in the run, the one that lacks a name decides: 1 wins over the 0 of
  // the complete library named before it.
  EXPECT_EQ(testcheck({COMPAT_LIBRARY, testfake("fakenoodquery")}).status, 1);
}

#if !defined(_WIN32)
TEST(QdbmCheck, ALibraryTheSearchFoundInTheWorkingDirectoryIsSaidToBeThere) {
  /* glibc reads an empty entry of LD_LIBRARY_PATH as the working directory. */
  const std::string folder = testscratch();
  const std::string planted = folder + "/" + QDBMLIBRARYNAME;
  // The copy is as complete as the compat library, so the status is 0 in each case and only the
  // loaded path tells which of the two files was found.
  testwrite(planted, testread(COMPAT_LIBRARY));
  const std::string warning = "warning: found in the working directory\n";
  /* The entries put before the test's own library path, which a build for another
   * architecture needs (the target's zlib). */
  const char *own = std::getenv("LD_LIBRARY_PATH");
  const std::string bin = std::filesystem::path(QDBMCHECK_PROGRAM).parent_path().string();
  const struct searchcase {
    const char *what;
    std::string path;     /* the entries put first */
    std::string argument; /* none when empty */
    std::string loaded;
    std::string where; /* the working directory */
  } cases[] = {
      {"an empty entry", "/nonexistent:", "", planted, folder},
      {"an empty entry first", ":/nonexistent", QDBMLIBRARYNAME, planted, folder},
      {"no empty entry", "/nonexistent", "", COMPAT_LIBRARY, folder},
      {"the file named by its path", "/nonexistent:", "./" QDBMLIBRARYNAME, planted, folder},
      /* Found there through the run path, as it would be from anywhere. */
      {"in the program's own folder", "/nonexistent:", "", COMPAT_LIBRARY, bin},
  };
  for (const searchcase &c : cases) {
    SCOPED_TRACE(c.what);
    testoptions options;
    // An empty argument in the table means that none is passed. Passing "" would instead be taken
    // as a library with no file name, which does not load.
    if (!c.argument.empty()) options.arguments = {c.argument};
    // The inherited path is joined with a colon without disturbing the case. "/nonexistent:"
    // followed by ":/a" gives "/nonexistent::/a", whose middle entry is still empty, and
    // "/nonexistent" followed by ":/a" gains no empty entry.
    const std::string rest = own != nullptr && own[0] != '\0' ? std::string(":") + own : "";
    options.environment = {"LD_LIBRARY_PATH=" + c.path + rest};
    const testresult r = testrun(QDBMCHECK_PROGRAM, c.where, options);
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string loaded = "loaded: " + testrealfile(c.loaded) + "\n";
    EXPECT_NE(r.output.find(loaded), std::string::npos) << r.output;
    // The warning is due only when the search itself chose the planted file. The first two cases
    // have no slash in the argument and load it, so they warn. "./" names the file outright, so it
    // does not, and the other two cases load COMPAT_LIBRARY.
    const bool warned = c.loaded == planted && c.argument.find('/') == std::string::npos;
    EXPECT_EQ(r.output.find(loaded + warning) != std::string::npos, warned) << r.output;
    // The line above ties the warning to its place right after the loaded line. This one looks
    // through the whole output, so a case without a warning cannot pass with one printed
    // elsewhere.
    EXPECT_EQ(r.output.find(warning) != std::string::npos, warned) << r.output;
  }
  testremove(folder);
}
#endif

TEST(QdbmCheck, ALibraryThatWritesAFileAsItLoadsLeavesTheWorkingDirectoryAsItWas) {
  /* The planted library writes its trace file into the working directory it loads in. */
  const std::string folder = testscratch();
  const std::string planted = folder + "/" + QDBMLIBRARYNAME;
  // The planted file takes the default library name, so the same copy can be loaded by path and
  // found by a search for that name.
  testwrite(planted, testread(testfake("fakeplanted")));
  const struct {
    const char *what;
    std::string argument;
    std::string path; /* LD_LIBRARY_PATH, when not empty */
  } cases[] = {
    {"by its path", planted, ""},
    {"by a path relative to the working directory", "./" QDBMLIBRARYNAME, ""},
#if !defined(_WIN32)
    /* Found there by the search, through an empty entry of the library path. */
    {"by its name", QDBMLIBRARYNAME, ":/nonexistent"},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    testoptions options;
    options.arguments = {c.argument};
    // The leading colon is the empty entry that makes the loader look in the working directory.
    if (!c.path.empty()) options.environment = {"LD_LIBRARY_PATH=" + c.path};
    const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.output.find("loaded: " + testrealfile(planted) + "\n"), std::string::npos)
        << r.output;
    // After the run the folder must hold the library and nothing else, so a trace file left there
    // fails the test. The folder is shared by all cases, so a file left by one would also show up
    // in the next.
    EXPECT_EQ(testentries(folder), std::vector<std::string>{QDBMLIBRARYNAME});
  }
  testremove(folder);
}

#if !defined(_WIN32)
TEST(QdbmCheck, WithoutProcTheReportSaysTheLoaderCannotResolveOrigin) {
  /* In a mount namespace of its own, with an empty file system over /proc. */
  const std::string folder = testscratch();
  std::string line;
  // Each word is put in single quotes so that the shell passes spaces and special characters on
  // unchanged. This holds as long as no word contains a single quote itself.
  for (const std::string &word : testcommand(QDBMCHECK_PROGRAM)) line += "'" + word + "' ";
  // Status 99 marks a mount that failed and is none of the statuses these tests expect of
  // qdbmcheck. With exec the program replaces the shell, so its status and output come back
  // directly, and "$@" hands on the library name.
  testwrite(
      folder + "/noproc",
      "#!/bin/sh\nmount -t tmpfs none /proc 2>/dev/null || exit 99\nexec " + line + "\"$@\"\n");
  chmod((folder + "/noproc").c_str(), 0755);
  const std::string warning = "warning: /proc is not mounted: the loader cannot resolve $ORIGIN";
  for (const std::string &library : {std::string(QDBMLIBRARYNAME), std::string(COMPAT_LIBRARY)}) {
    SCOPED_TRACE(library);
    testoptions options;
    // -U and -r give a user namespace in which the caller is mapped to root, and -m a mount
    // namespace. Together they let the script mount over /proc without real root rights and
    // without touching the system's own mounts.
    options.arguments = {"-Urm", folder + "/noproc", library};
    const testresult r = testrun("/usr/bin/unshare", folder, options);
    // Empty output covers the other way this can fail: unshare was refused and the script never
    // started.
    if (r.status == 99 || r.output.empty()) {
      GTEST_SKIP() << "no mount namespace of its own here: " << r.errors;
    }
    /* Only a name searched for depends on the program's own folder. */
    const bool searched = library == QDBMLIBRARYNAME;
    EXPECT_EQ(r.output.find("\n" + warning) != std::string::npos, searched) << r.output;
  }
  testremove(folder);
}
#endif

/* Whether the header declares the name: the name as a whole word in its text. */
bool declares(const std::string &header, const std::string &name) {
  const std::string text = testread(header);
  // The search goes on one character after each rejected hit. In "xdpopen dpopen" the hit at 1 is
  // refused because of the x before it, and the next, at 8, has a space before it and the end of
  // the text after it, so it counts.
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    // An index past the end counts as no word character, which lets a name end the text. The cast
    // is needed because isalnum is undefined for negative char values.
    const auto word = [&](std::size_t i) {
      return i < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_');
    };
    if ((at == 0 || !word(at - 1)) && !word(at + name.size())) return true;
  }
  return false;
}

TEST(QdbmCheck, ListNamesEachEntryByItsPositionAndTheHeaderOfItsFamily) {
  /* Checked against QDBM's own headers (and the compat header, for what QDBM lacks). */
  testresult r = testcheck({"--list"});
  EXPECT_EQ(r.status, 0) << r.errors;
  std::istringstream lines(r.output);
  std::string line;
  int expected = 1;
  std::set<std::string> names;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    std::istringstream fields(line);
    int position = 0;
    std::string family, name, rest;
    // An assertion that ends the test, because the checks after it would otherwise judge fields
    // that were never read.
    ASSERT_TRUE(fields >> position >> family >> name);
    // Reading a fourth word must fail, so a line holds exactly position, family and name.
    EXPECT_FALSE(fields >> rest);
    // Comparing and then counting up makes the positions run 1, 2, 3 with no gap or repeat, so the
    // order of the lines is tested as well.
    EXPECT_EQ(position, expected++);
    EXPECT_TRUE(names.insert(name).second) << "listed twice";
    EXPECT_TRUE(declares(std::string(QDBM_HEADER_DIR) + "/" + family + ".h", name) ||
                declares(COMPAT_HEADER, name))
        << "not declared in " << family << ".h";
  }
  // Adding or removing a catalogue entry means changing this number. It is a literal, so the list
  // is not merely compared with a count that comes from the same catalogue.
  EXPECT_EQ(names.size(), 286u);
  // The first line is 15 characters long, its newline included.
  EXPECT_EQ(r.output.substr(0, 15), "1 depot dpopen\n");
}

/* How a usage error reads: what was wrong, then where the usage is, as GNU tools say it. */
std::string usageerror(const std::string &line) {
  // The second line is the same for each usage error, so the tables of cases hold only the part
  // that differs. Since callers compare all of standard error with this, a message printed twice
  // would fail.
  return "qdbmcheck: " + line + "\nTry 'qdbmcheck --help' for more information.\n";
}

TEST(QdbmCheck, UsageErrorsAndHelp) {
  testresult help = testcheck({"--help"});
  EXPECT_EQ(help.status, 0) << help.errors;
  EXPECT_EQ(help.output.rfind("usage: qdbmcheck", 0), 0u);
  EXPECT_TRUE(help.errors.empty());
  std::istringstream lines(help.output);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LE(line.size(), 80u) << "wider than 80 columns: " << line;

  // The common end of the messages about two modes. Those name the mode given later first: --list
  // --exercise complains of '--exercise' with '--list', and the reverse order the other way round.
  const std::string modes =
      "one of --exercise, --write, --read, --verify, --repair, --list, --families";
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } bad[] = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"--lists"}, "unrecognized option '--lists'"},
      {{"-h2"}, "unrecognized option '-h2'"},
      {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
      {{"--list=all"}, "option '--list' doesn't allow an argument"},
      {{"--exercise=yes", COMPAT_LIBRARY}, "option '--exercise' doesn't allow an argument"},
      {{"--help=me"}, "option '--help' doesn't allow an argument"},
      {{"--write"}, "option '--write' requires an argument"},
      {{"--read="}, "option '--read' requires a DIR, not ''"},
      {{"--write", ""}, "option '--write' requires a DIR, not ''"},
      {{"--exercise", "--read=d"}, std::string("option '--read' with '--exercise': ") + modes},
      /* Nothing given is dropped without a word: a mode twice, two modes, an extra word. */
      {{"--write", "wa", "--write", "wb"}, "option '--write' given twice"},
      {{"--read=a", "--read=b"}, "option '--read' given twice"},
      {{"--exercise", "--exercise"}, "option '--exercise' given twice"},
      {{"--list", "--exercise"}, std::string("option '--exercise' with '--list': ") + modes},
      {{"--exercise", "--list"}, std::string("option '--list' with '--exercise': ") + modes},
      {{"--list", "--families"}, std::string("option '--families' with '--list': ") + modes},
      {{"--list", "extra"}, "option '--list' takes no LIBRARY, not 'extra'"},
      {{"--verify"}, "option '--verify' requires a PATH"},
      {{"--repair", "one"}, "option '--repair' takes PATH OUT [LIBRARY]"},
      {{"--repair", "a", "b", "c", "d"}, "option '--repair' takes PATH OUT [LIBRARY]"},
      {{"--families", "--", "x"}, "option '--families' takes no LIBRARY, not 'x'"},
      {{"--write=d", COMPAT_LIBRARY, COMPAT_LIBRARY}, "option '--write' takes one LIBRARY"},
  };
  for (const auto &c : bad) {
    SCOPED_TRACE(c.arguments[0]);
    testresult r = testcheck(c.arguments);
    EXPECT_EQ(r.status, 64) << r.errors;
    // Nothing on standard output shows that the command line is refused as a whole, even where it
    // names a library that would load.
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, usageerror(c.line));
  }
  /* --help and --version answer at once wherever they stand among the options. */
  for (const std::vector<std::string> &a : std::vector<std::vector<std::string>>{
           {"--exercise", "--help"}, {"--write", "w", "--list", "--help"}, {"--list", "x", "-h"}}) {
    SCOPED_TRACE(a.back());
    const testresult r = testcheck(a);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, help.output);
  }
  // The same holds for --version: neither --read nor the name after it has any effect.
  const testresult version = testcheck({"--read", "d", "--version", "x"});
  EXPECT_EQ(version.status, 0) << version.errors;
  EXPECT_EQ(version.output.rfind("qdbmcheck ", 0), 0u) << version.output;
  /* A lone dash, and after -- any name beginning with a dash, is a file name. */
  EXPECT_EQ(testcheck({"-"}).status, 2);
  testresult r = testcheck({"--", "-x"});
  EXPECT_EQ(r.status, 2) << r.errors;
  EXPECT_EQ(r.output.rfind("library: -x\nnot loaded: ", 0), 0u);
}

/* --write=DIR and --read=DIR are --write DIR and --read DIR. */
TEST(QdbmCheck, WriteAndReadTakeTheirFolderAfterAnEqualsSignToo) {
  const std::string folder = testscratch();
  testoptions options;
  // The folder is relative, so it is made in the scratch folder the program runs in, where the
  // manifest is looked for next.
  options.arguments = {"--write=databases", COMPAT_LIBRARY};
  const testresult written = testrun(QDBMCHECK_PROGRAM, folder, options);
  EXPECT_EQ(written.status, 0) << written.errors;
  EXPECT_TRUE(testexists(folder + "/databases/manifest")) << written.output;
  options.arguments = {"--read=databases", COMPAT_LIBRARY};
  const testresult joined = testrun(QDBMCHECK_PROGRAM, folder, options);
  options.arguments = {"--read", "databases", COMPAT_LIBRARY};
  const testresult apart = testrun(QDBMCHECK_PROGRAM, folder, options);
  EXPECT_EQ(joined.status, 0) << joined.errors;
  EXPECT_NE(joined.output.find("\ndepot: ok\n"), std::string::npos) << joined.output;
  // Both spellings read the same databases, so the reports must agree to the byte. This also
  // requires that they hold nothing that changes from run to run.
  EXPECT_EQ(joined.output, apart.output);
  testremove(folder);
}

/* A time limit it cannot take is said, before any child runs, and not put aside for 30 s. */
TEST(QdbmCheck, ATimeLimitItCannotTakeIsAUsageErrorThatSaysWhy) {
  // The values test both ends of the range, 0 and 86401, and also text that a lenient number
  // parser would let through, such as "5s" or " 5". The twenty nines do not fit in 64 bits and
  // must still be called out of range, not wrap round to some accepted value.
  const struct {
    const char *value;
    const char *why;
  } cases[] = {
    {"abc", "not a whole number"},
    {"5s", "not a whole number"},
    {" 5", "not a whole number"},
    {"0", "out of range"},
    {"-5", "out of range"},
    {"86401", "out of range"},
    {"99999999999999999999", "out of range"},
#if !defined(_WIN32) /* a variable set to nothing is no variable there */
    {"", "empty"},
#endif
  };
  testoptions options;
  options.arguments = {"--exercise", COMPAT_LIBRARY};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    options.environment = {std::string("QDBMCHECK_TIMEOUT=") + c.value};
    const testresult r = testrun(QDBMCHECK_PROGRAM, testscratch(), options);
    EXPECT_EQ(r.status, 64) << r.output;
    EXPECT_EQ(r.output, "") << "no child ran";
    EXPECT_EQ(r.errors, usageerror(std::string("invalid QDBMCHECK_TIMEOUT '") + c.value +
                                   "': " + c.why + "; it takes seconds, from 1 to 86400"));
  }
  // The upper limit itself is accepted: 86400 passes here where 86401 was refused above.
  options.environment = {"QDBMCHECK_TIMEOUT=86400"};
  options.arguments = {COMPAT_LIBRARY};
  const testresult r = testrun(QDBMCHECK_PROGRAM, testscratch(), options);
  EXPECT_EQ(r.status, 0) << r.errors;
}

#if !defined(_WIN32)
/* What a folder the user may not read or write gives is the system's reason, once, and the
 * usage status, before any child runs; the folder stays as it was. As root the program runs
 * as nobody, from a copy it can reach, as permission bits do not stop root. */
TEST(QdbmCheck, AFolderItMayNotReadOrWriteIsRefusedOnceWithTheSystemsReason) {
  if (const std::string why = testnobodycannotrun(); !why.empty()) GTEST_SKIP() << why;
  const std::string folder = testscratch(), dir = folder + "/databases";
  const std::string program = testcopyprogram(QDBMCHECK_PROGRAM, folder);
  const std::string library = testcopyprogram(COMPAT_LIBRARY, folder);
  testoptions options;
  options.arguments = {"--write", dir, library};
  // The read cases below take parts of these databases away one at a time, so the test cannot go
  // on without them.
  ASSERT_EQ(testrun(program, folder, options).status, 0);
  std::filesystem::create_directories(folder + "/empty");
  const struct {
    const char *mode;
    std::string made; /* made of mode 0 for the case (0555 for a folder to write in) */
    std::string denied;
  } cases[] = {
      {"--read", dir, "cannot read " + dir + ": Permission denied"},
      {"--read", dir + "/manifest", "cannot read " + dir + "/manifest: Permission denied"},
      {"--read", dir + "/depot.qdbm", "cannot read " + dir + "/depot.qdbm: Permission denied"},
      {"--read", dir + "/vista", "cannot list " + dir + "/vista: Permission denied"},
      {"--read", dir + "/vista/0001/depot",
       "cannot read " + dir + "/vista/0001/depot: Permission denied"},
      {"--read", folder + "/gone", "cannot read " + folder + "/gone: No such file or directory"},
      {"--write", folder + "/empty", "cannot write in " + folder + "/empty: Permission denied"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.made);
    const bool writing = std::string(c.mode) == "--write";
    // Taken before the mode changes and compared after it is put back, so the snapshot itself
    // never meets a file it may not read.
    const std::map<std::string, std::string> before = testsnapshot(folder);
    const bool there = testexists(c.made);
    if (there) {
      // 0555 still lets the folder be listed and entered but not written in. Mode 0 takes away
      // reading altogether. The case of the missing folder has nothing to change.
      ASSERT_EQ(chmod(c.made.c_str(), writing ? 0555 : 0), 0);
    }
    /* A folder of another user's is refused for that alone: the one to write in is nobody's. */
    if (writing && geteuid() == 0) {
      ASSERT_EQ(chown(c.made.c_str(), testnobodyid, testnobodyid), 0);
    }
    // A read case passes the top folder even when the denied file lies deep inside it, such as
    // vista/0001/depot, so the program has to find that file on its own. Only the folder that does
    // not exist is passed as it stands, by the next line.
    options.arguments = {c.mode, writing ? c.made : dir, library};
    if (!there) options.arguments[1] = c.made;
    options.asnobody = geteuid() == 0;
    const testresult r = testrun(program, folder, options);
    if (there) {
      const bool isfolder = std::filesystem::is_directory(c.made);
      // Modes are restored before anything is judged, because the snapshot, the later cases and
      // the final removal all need to reach the files again.
      ASSERT_EQ(chmod(c.made.c_str(), isfolder ? 0755 : 0644), 0);
    }
    EXPECT_EQ(r.status, 64) << r.output;
    EXPECT_EQ(r.output, "") << "no child ran";
    // The full text is compared, so the reason may appear only once and without the hint about
    // --help that other usage errors carry.
    EXPECT_EQ(r.errors, "qdbmcheck: " + c.denied + "\n");
    EXPECT_TRUE(testsnapshot(folder) == before) << "the folder changed";
  }
  testremove(folder);
}
#endif

TEST(QdbmCheck, VersionIsTheProjectsAndEndsTheCommand) {
  testresult r = testcheck({"--version", COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 0) << r.errors;
  // The library named after --version gets no report: the version line is the whole output.
  EXPECT_EQ(r.output, std::string("qdbmcheck ") + PROJECT_VERSION + "\n");
  EXPECT_TRUE(r.errors.empty()) << r.errors;
  /* After -- it is a file name like any other. */
  testresult file = testcheck({"--", "--version"});
  EXPECT_EQ(file.status, 2) << file.errors;
  EXPECT_EQ(file.output.rfind("library: --version\nnot loaded: ", 0), 0u) << file.output;
}

#if !defined(_WIN32)
/* A report that cannot be written whole is a failure of its own, said on standard error: each
 * command with its standard output on /dev/full, which takes no byte. */
TEST(QdbmCheck, AReportThatCannotBeWrittenIsAWriteErrorOfItsOwn) {
  const std::string folder = testscratch();
  const std::string dir = folder + "/databases";
  testoptions options;
  options.arguments = {"--write", dir, COMPAT_LIBRARY};
  // Makes the databases that the --read case needs. Its output goes to the test as usual, so
  // success is expected here.
  ASSERT_EQ(testrun(QDBMCHECK_PROGRAM, folder, options).status, 0);
  std::string command;
  for (const std::string &word : testcommand(QDBMCHECK_PROGRAM)) command += "'" + word + "' ";
  const std::vector<std::string> cases[] = {
      {"--list"},
      {"--help"},
      {"--version"},
      {COMPAT_LIBRARY},
      {"--exercise", COMPAT_LIBRARY},
      {"--read", dir, COMPAT_LIBRARY},
      {"--write", folder + "/more", COMPAT_LIBRARY},
  };
  for (const std::vector<std::string> &arguments : cases) {
    SCOPED_TRACE(arguments[0]);
    std::string line = command;
    for (const std::string &word : arguments) line += "'" + word + "' ";
    // The redirection stays outside the quotes so that the shell opens /dev/full itself. Because
    // of exec, the status seen by the test is qdbmcheck's own.
    testwrite(folder + "/tofull", "#!/bin/sh\nexec " + line + ">/dev/full\n");
    chmod((folder + "/tofull").c_str(), 0755);
    const testresult r = testrun(folder + "/tofull", folder);
    // These commands would otherwise end with 0, so 74 shows that the failed write replaced the
    // result of the work itself.
    EXPECT_EQ(r.status, 74);
    EXPECT_EQ(r.errors, "qdbmcheck: write error: No space left on device\n");
  }
  testremove(folder);
}
#endif

}  // namespace
