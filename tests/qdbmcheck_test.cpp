/* qdbmcheck, run as a user runs it. */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <algorithm>

#include "qdbmcatalogue.h"
#include "qdbmfamilies.h"
#include "qdbmlibname.h"
#include "testsupport.h"

namespace {

testresult check(std::vector<std::string> arguments) {
  testoptions options;
  options.arguments = std::move(arguments);
#if defined(__SANITIZE_ADDRESS__)
  /* A library's crash is a signal, as in a plain build, not AddressSanitizer's exit. */
  options.environment = {"ASAN_OPTIONS=handle_segv=0"};
#endif
  return testrun(QDBMCHECK_PROGRAM, std::filesystem::temp_directory_path().string(), options);
}

std::vector<std::string> entriesof(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

/* The count line of a library that exports found of the catalogue's names. */
std::string entrypoints(int found) {
  return std::to_string(found) + " of " + std::to_string(qdbmcount) + " entry points";
}

/* The lines on the rest of QDBM's names, after the count line, of a library that has them all:
 * Debian's QDBM has no Hovel; QDBM's own build, the Windows one, has it whole. */
std::string publiclines(void) {
#if defined(_WIN32)
  const char *hovel = "15 of 15";
#else
  const char *hovel = "not in this build (Debian's leaves it out)";
#endif
  return std::string("public names: 389 of 389 functions in QDBM's headers\noptional: hovel: ") +
         hovel + "\n";
}

#if !defined(_WIN32)
/* The number of names the compat library supplies itself, as the build found them. */
int suppliedcount(void) {
  const std::string supplied = COMPAT_SUPPLIED;
  return supplied.empty() ? 0
                          : 1 + static_cast<int>(std::count(supplied.begin(), supplied.end(), ','));
}
#endif

std::string servedline(const std::string &file, int count) {
  return "entry points from: " + testrealfile(file) + " (" + std::to_string(count) + " of " +
         std::to_string(qdbmcount) + ")\n";
}

/* The lines that name where a library's entry points come from, for a library that defines
 * own of them itself and takes the rest from the compat library: on POSIX through its
 * dependency, so from the system's QDBM and the compat library; on Windows as forwarders to
 * qdbm.dll, QDBM itself. The compat library itself is one that defines none; a fake that
 * defines only names beyond the catalogue is one of -1. */
std::string servedlines(int own) {
  const bool fake = own != 0;
  if (own < 0) own = 0;
#if defined(_WIN32)
  return !fake ? "" : servedline(COMPAT_LIBRARY, qdbmcount - own);
#else
  std::string lines = servedline(SYSTEM_QDBM_LIBRARY, qdbmcount - own - suppliedcount());
  if (fake && suppliedcount() > 0) lines += servedline(COMPAT_LIBRARY, suppliedcount());
  return lines;
#endif
}

/* How the report says a child crashed with a write through a null pointer. */
std::string crashwords(void) {
#if defined(_WIN32)
  return "crashed (access violation, exception 0xC0000005)";
#else
  return "crashed (signal " + std::to_string(SIGSEGV) + ")";
#endif
}

TEST(QdbmCheck, CompleteLibraryExitsZero) {
  testresult r = check({COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, std::string("library: ") + COMPAT_LIBRARY +
                          "\nloaded: " + testrealfile(COMPAT_LIBRARY) + "\n" + servedlines(0) +
                          entrypoints(qdbmcount) + "\n" + publiclines());
}

TEST(QdbmCheck, WithoutArgumentsChecksTheLibraryChunktestWouldLoad) {
  testresult r = check({});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, std::string("library: " QDBMLIBRARYNAME "\nloaded: ") +
                          testrealfile(COMPAT_LIBRARY) + "\n" + servedlines(0) +
                          entrypoints(qdbmcount) + "\n" + publiclines());
}

#if !defined(_WIN32)
TEST(QdbmCheck, TheFileTheEntryPointsComeFromIsNamedWhenTheSearchFindsAnotherBuild) {
  /* The compat library depends on libqdbm.so.14 by that name, so the library path decides
   * which QDBM does the work: another build's, found there first. */
  const std::string other = testscratch();
  const std::string build = other + "/libqdbm.so.14";
  testwrite(build, testread(testrealfile(SYSTEM_QDBM_LIBRARY)));
  const char *own = std::getenv("LD_LIBRARY_PATH");
  testoptions options;
  options.arguments = {COMPAT_LIBRARY};
  options.environment = {"LD_LIBRARY_PATH=" + other +
                         (own != nullptr && own[0] != '\0' ? std::string(":") + own : "")};
  const testresult r = testrun(QDBMCHECK_PROGRAM, other, options);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, std::string("library: ") + COMPAT_LIBRARY +
                          "\nloaded: " + testrealfile(COMPAT_LIBRARY) + "\n" +
                          servedline(build, qdbmcount - suppliedcount()) + entrypoints(qdbmcount) +
                          "\n" + publiclines());
  testremove(other);
}
#endif

TEST(QdbmCheck, ALibraryThatCrashesAsItLoadsEndsOnlyItsOwnReport) {
  const std::string crash = crashwords();
  const std::string crashing = testfake("fakecrashesatload");
  testoptions options;
  options.arguments = {crashing, COMPAT_LIBRARY};
#if defined(__SANITIZE_ADDRESS__)
  options.environment = {"ASAN_OPTIONS=handle_segv=0"};
#endif
  const testresult r =
      testrun(QDBMCHECK_PROGRAM, std::filesystem::temp_directory_path().string(), options);
  EXPECT_EQ(r.status, 2) << r.errors;
  EXPECT_EQ(r.output.rfind("library: " + crashing + "\nnot loaded: " + crash +
                               "\n\nlibrary: " + COMPAT_LIBRARY + "\nloaded: ",
                           0),
            0u)
      << r.output;
}

TEST(QdbmCheck, AnEmptyNameIsALibraryThatDoesNotLoad) {
  /* The platform would take it for the program itself. */
  const testresult r = check({"", COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 2) << r.errors;
  EXPECT_EQ(r.output.rfind("library: \nnot loaded: no file name\n\nlibrary: ", 0), 0u) << r.output;
}

TEST(QdbmCheck, StockSystemLibraryLacksWhatTheCompatLibrarySupplies) {
  if (std::string(SYSTEM_QDBM_LIBRARY) == COMPAT_LIBRARY) {
    GTEST_SKIP() << "the compat entry points are compiled into the QDBM library: no stock one";
  }
  const std::string supplied = COMPAT_SUPPLIED;
  if (supplied != "cbmapputvbuf") GTEST_SKIP() << "this system's QDBM lacks: " << supplied;
  testresult r = check({SYSTEM_QDBM_LIBRARY});
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_EQ(r.output, std::string("library: ") + SYSTEM_QDBM_LIBRARY +
                          "\nloaded: " + testrealfile(SYSTEM_QDBM_LIBRARY) +
                          "\nmissing: 157 cabin cbmapputvbuf\n" + entrypoints(qdbmcount - 1) +
                          "; missing: cbmapputvbuf\n" + publiclines());
}

TEST(QdbmCheck, MissingNamesOfDifferentFamiliesAreListedInCatalogueOrder) {
  const std::string library = testfake("fakenocbfreeodopen");
  testresult r = check({library});
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_EQ(r.output, "library: " + library + "\nloaded: " + testrealfile(library) +
                          "\nmissing: 42 cabin cbfree\nmissing: 238 odeum odopen\n" +
                          entrypoints(qdbmcount - 2) + "; missing: cbfree, odopen\n" +
                          "public names: 387 of 389 functions in QDBM's headers\nlacks: odeum: "
                          "odopen\nlacks: cabin: cbfree\noptional: hovel: 15 of 15\n");
}

#if !defined(_WIN32)
TEST(QdbmCheck, ABuildWithoutAFamilyIsRefusedThoughItHasTheWholeCatalogue) {
  /* Debian's QDBM linked without relic.o, with what the compat library supplies. */
  const std::string library = testfake("fakenorelic");
  if (!std::filesystem::exists(library))
    GTEST_SKIP() << "not built here: it needs a static libqdbm.a and a native build";
  const testresult r = check({library});
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_EQ(r.output, "library: " + library + "\nloaded: " + testrealfile(library) + "\n" +
                          entrypoints(qdbmcount) +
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
    std::string libc;
  } cases[] = {
      {"fakemusl", "libc.so"},
      {"fakemuslalpine", FAKE_MUSL_ALPINE_LIBC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fake);
    const std::string library = testfake(c.fake);
    const testresult r = check({library});
    EXPECT_EQ(r.status, 2) << r.errors;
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
    testresult r = check({c.file});
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_EQ(r.output.rfind("library: " + c.file + "\nnot loaded: ", 0), 0u) << r.output;
    bool given = false;
    for (const std::string &reason : c.reasons)
      given = given || r.output.find(reason) != std::string::npos;
    EXPECT_TRUE(given) << r.output;
    EXPECT_EQ(r.output.find("%1"), std::string::npos) << "the file's name stands in the message";
  }
}

TEST(QdbmCheck, SeveralLibrariesAreReportedInTurnAndTheWorstStatusWins) {
  testresult r = check({COMPAT_LIBRARY, testfake("fakenone"), testfake("nosuchlibrary")});
  EXPECT_EQ(r.status, 2) << r.errors;
  EXPECT_NE(r.output.find(entrypoints(qdbmcount) + "\n" + publiclines() +
                          "\nlibrary: " + testfake("fakenone")),
            std::string::npos);
  EXPECT_NE(r.output.find(entrypoints(0) + "; missing: dpopen, dpclose, "), std::string::npos);
  EXPECT_NE(r.output.find("\n\nlibrary: " + testfake("nosuchlibrary") + "\nnot loaded: "),
            std::string::npos);
  EXPECT_EQ(check({COMPAT_LIBRARY, testfake("fakenoodquery")}).status, 1);
}

#if !defined(_WIN32)
TEST(QdbmCheck, ALibraryTheSearchFoundInTheWorkingDirectoryIsSaidToBeThere) {
  /* glibc reads an empty entry of LD_LIBRARY_PATH as the working directory. */
  const std::string folder = testscratch();
  const std::string planted = folder + "/" + QDBMLIBRARYNAME;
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
    if (!c.argument.empty()) options.arguments = {c.argument};
    const std::string rest = own != nullptr && own[0] != '\0' ? std::string(":") + own : "";
    options.environment = {"LD_LIBRARY_PATH=" + c.path + rest};
    const testresult r = testrun(QDBMCHECK_PROGRAM, c.where, options);
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string loaded = "loaded: " + testrealfile(c.loaded) + "\n";
    EXPECT_NE(r.output.find(loaded), std::string::npos) << r.output;
    const bool warned = c.loaded == planted && c.argument.find('/') == std::string::npos;
    EXPECT_EQ(r.output.find(loaded + warning) != std::string::npos, warned) << r.output;
    EXPECT_EQ(r.output.find(warning) != std::string::npos, warned) << r.output;
  }
  testremove(folder);
}
#endif

TEST(QdbmCheck, ALibraryThatWritesAFileAsItLoadsLeavesTheWorkingDirectoryAsItWas) {
  /* The planted library writes its trace file into the working directory it loads in. */
  const std::string folder = testscratch();
  const std::string planted = folder + "/" + QDBMLIBRARYNAME;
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
    if (!c.path.empty()) options.environment = {"LD_LIBRARY_PATH=" + c.path};
    const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.output.find("loaded: " + testrealfile(planted) + "\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(entriesof(folder), std::vector<std::string>{QDBMLIBRARYNAME});
  }
  testremove(folder);
}

#if !defined(_WIN32)
TEST(QdbmCheck, WithoutProcTheReportSaysTheLoaderCannotResolveOrigin) {
  /* In a mount namespace of its own, with an empty file system over /proc. */
  const std::string folder = testscratch();
  std::string line;
  for (const std::string &word : testcommand(QDBMCHECK_PROGRAM)) line += "'" + word + "' ";
  testwrite(
      folder + "/noproc",
      "#!/bin/sh\nmount -t tmpfs none /proc 2>/dev/null || exit 99\nexec " + line + "\"$@\"\n");
  chmod((folder + "/noproc").c_str(), 0755);
  const std::string warning = "warning: /proc is not mounted: the loader cannot resolve $ORIGIN";
  for (const std::string &library : {std::string(QDBMLIBRARYNAME), std::string(COMPAT_LIBRARY)}) {
    SCOPED_TRACE(library);
    testoptions options;
    options.arguments = {"-Urm", folder + "/noproc", library};
    const testresult r = testrun("/usr/bin/unshare", folder, options);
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
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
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
  testresult r = check({"--list"});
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
    ASSERT_TRUE(fields >> position >> family >> name);
    EXPECT_FALSE(fields >> rest);
    EXPECT_EQ(position, expected++);
    EXPECT_TRUE(names.insert(name).second) << "listed twice";
    EXPECT_TRUE(declares(std::string(QDBM_HEADER_DIR) + "/" + family + ".h", name) ||
                declares(COMPAT_HEADER, name))
        << "not declared in " << family << ".h";
  }
  EXPECT_EQ(names.size(), 286u);
  EXPECT_EQ(r.output.substr(0, 15), "1 depot dpopen\n");
}

TEST(QdbmCheck, UsageErrorsAndHelp) {
  testresult help = check({"--help"});
  EXPECT_EQ(help.status, 0) << help.errors;
  EXPECT_EQ(help.output.rfind("usage: qdbmcheck", 0), 0u);
  EXPECT_TRUE(help.errors.empty());

  const char *bad[] = {"-x", "--lists", "-h2"};
  for (const char *option : bad) {
    SCOPED_TRACE(option);
    testresult r = check({option});
    EXPECT_EQ(r.status, 64) << r.errors;
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.errors.rfind(std::string("qdbmcheck: unknown option '") + option + "'\n", 0), 0u)
        << r.errors;
  }
  /* A lone dash, and after -- any name beginning with a dash, is a file name. */
  EXPECT_EQ(check({"-"}).status, 2);
  testresult r = check({"--", "-x"});
  EXPECT_EQ(r.status, 2) << r.errors;
  EXPECT_EQ(r.output.rfind("library: -x\nnot loaded: ", 0), 0u);
}

TEST(QdbmCheck, VersionIsTheProjectsAndEndsTheCommand) {
  testresult r = check({"--version", COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, std::string("qdbmcheck ") + PROJECT_VERSION + "\n");
  EXPECT_TRUE(r.errors.empty()) << r.errors;
  /* After -- it is a file name like any other. */
  testresult file = check({"--", "--version"});
  EXPECT_EQ(file.status, 2) << file.errors;
  EXPECT_EQ(file.output.rfind("library: --version\nnot loaded: ", 0), 0u) << file.output;
}

}  // namespace

namespace {

/* What the QDBM linked at link time says of itself: "zlib" -> "yes", ..., "ewrite" -> words. */
std::string probed(const std::string &what) {
  static const std::string answers =
      testrun(QDBMPROBE_PROGRAM, std::filesystem::temp_directory_path().string()).output;
  const std::size_t at = answers.find(what + " ");
  if (at != 0 && (at == std::string::npos || answers[at - 1] != '\n')) return "(not probed)";
  const std::size_t begin = at + what.size() + 1;
  return answers.substr(begin, answers.find('\n', begin) - begin);
}

/* The line of a family that works, as the build has it: the optional parts and Hovel as the
 * probe found them. */
std::string workingline(const std::string &name) {
  const struct {
    const char *part;
    const char *words;
  } parts[] = {{"zlib", "zlib"}, {"lzo", "LZO"}, {"bzip2", "bzip2"}, {"iconv", "iconv"}};
  for (const auto &p : parts) {
    if (name != p.part) continue;
    const std::string found = probed(p.part);
    return found == "yes"  ? found
           : found == "no" ? std::string("no (this build has no ") + p.words + " support)"
                           : found;
  }
  return name == "hovel" ? probed("hovel") : "ok";
}

/* The exercise's last line when the files a library writes are those of the reference of
 * the QDBM linked at link time, on this machine. */
std::string referenceline(void) {
  return "reference: ok: the files are what QDBM " + testqdbmversion() + " writes (" +
         testbyteorder() + ")\n";
}

/* The whole report of a complete library whose families all work but for one line, which
 * defines own of its entry points itself (servedlines); the families from qdbmcheck's table. */
std::string report(const std::string &library, int own, const std::string &name = "",
                   const std::string &line = "") {
  std::string text = "library: " + library + "\nloaded: " + testrealfile(library) + "\n" +
                     servedlines(own) + "286 of 286 entry points\n" + publiclines();
  for (const family *f : familylist()) {
    if (f->exercise != nullptr)
      text += std::string(f->name) + ": " + (name == f->name ? line : workingline(f->name)) + "\n";
  }
  return text + referenceline();
}

/* qdbmcheck --exercise run in an empty folder, with a temporary folder of the test's own: both
 * must be as empty afterwards. */
testresult exercise(std::vector<std::string> libraries, std::vector<std::string> environment = {}) {
  const std::string folder = testscratch();
  const std::string temp = testscratch();
#if defined(_WIN32)
  environment.push_back("TMP=" + temp);
  environment.push_back("TEMP=" + temp);
#else
  environment.push_back("TMPDIR=" + temp);
#endif
#if defined(__SANITIZE_ADDRESS__)
  /* The sanitizer's own handler would turn a crash into an exit with status 1. */
  environment.push_back("ASAN_OPTIONS=handle_segv=0");
#endif
  testoptions options;
  options.arguments = {"--exercise"};
  options.arguments.insert(options.arguments.end(), libraries.begin(), libraries.end());
  options.environment = environment;
  testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
  EXPECT_EQ(entriesof(folder), std::vector<std::string>()) << "the working directory is untouched";
  EXPECT_EQ(entriesof(temp), std::vector<std::string>()) << "every scratch folder is gone";
  testremove(folder);
  testremove(temp);
  return r;
}

TEST(QdbmCheckExercise, EveryFamilyOfTheRealLibraryWorks) {
  ASSERT_NE(probed("zlib"), "(not probed)");
  testresult r = exercise({COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, report(COMPAT_LIBRARY, 0));
  /* With no LIBRARY, the library chunktest would load: the same one. */
  r = exercise({});
  EXPECT_EQ(r.status, 0) << r.errors;
  std::string expected = report(COMPAT_LIBRARY, 0);
  expected.replace(9, std::string(COMPAT_LIBRARY).size(), QDBMLIBRARYNAME);
  EXPECT_EQ(r.output, expected);
}

TEST(QdbmCheckExercise, AFamilyThatMisbehavesChangesItsOwnLineAlone) {
  const std::string crash = crashwords();
  const std::string nolzo = "no (this build has no LZO support)";
  const struct {
    const char *fake;
    int own; /* the entry points it defines itself */
    const char *family;
    std::string line;
    int status;
    std::vector<std::string> environment;
  } cases[] = {
      {"fakefailsdepot", 1, "depot", "FAILED: dpoptimize: " + probed("ewrite"), 3, {}},
      {"fakecrashesvilla", 1, "villa", "FAILED: " + crash, 3, {}},
      /* A lower limit than the default, so that the test need not wait 30 s. */
      {"fakehangsodeum", 1, "odeum", "FAILED: no answer in 5 s", 3, {"QDBMCHECK_TIMEOUT=5"}},
      /* QDBM's words for the error, on one line however the library words them. */
      {"fakesplitsmessage",
       2,
       "depot",
       "FAILED: dpoptimize: write error reported on two lines",
       3,
       {}},
      /* What a library writes to standard output, a line or 4 MB, stays out of the report. */
      {"fakeprintslzo", 1, "lzo", nolzo, 0, {}},
      /* A record filed under another key: of the 600 put, one in eleven was removed. */
      {"fakemisfilesrelic",
       -1,
       "relic",
       "FAILED: dbm_fetch: relic: 1 of 545 records missing, 1 wrong, 0 extra, 544 walked, a "
       "count of 544",
       3,
       {}},
      {"fakefloodslzo", 1, "lzo", nolzo, 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fake);
    const std::string library = testfake(c.fake);
    testresult r = exercise({library}, c.environment);
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, report(library, c.own, c.family, c.line));
  }
}

/* The built-in reference with one line of this machine's order changed by edit, in a file of
 * the test's own that QDBMCHECK_REFERENCE names. */
std::string changedreference(const std::string &folder, const std::string &file,
                             const std::string &order, const std::string &version) {
  std::istringstream in(testread(QDBMREFERENCE_FILE));
  std::string text;
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = testqdbmversion() + " " + order + " ";
    if (line.rfind(prefix, 0) == 0) {
      line.replace(0, testqdbmversion().size(), version);
      if (line.compare(prefix.size(), file.size() + 1, file + " ") == 0)
        line.replace(line.size() - 64, 64, std::string(64, '0'));
    }
    text += line + "\n";
  }
  testwrite(folder + "/reference", text);
  return folder + "/reference";
}

TEST(QdbmCheckExercise, FilesThatDifferFromTheReferenceFailTheirFamilyNamingTheFile) {
  const std::string version = testqdbmversion(), machine = testbyteorder();
  const std::string order = machine.substr(0, machine.find('-'));
  const std::string other = order == "little" ? "big" : "little";
  const std::string ok = report(COMPAT_LIBRARY, 0);
  const std::string compared = ok.substr(0, ok.size() - referenceline().size());
  const struct {
    const char *file, *order, *version; /* the line changed, the order it is of, its version */
    int status;
    std::string last; /* the report's last lines */
  } cases[] = {
      {"depot.qdbm", "", "", 3,
       "depot: FAILED: depot.qdbm is not what QDBM " + version + " writes (" + machine + ")\n"},
      {"vista/0001/depot", "", "", 3,
       "vista: FAILED: vista/0001/depot is not what QDBM " + version + " writes (" + machine +
           ")\n"},
      /* The other order's lines are not this machine's files. */
      {"depot.qdbm", "other", "", 0, referenceline()},
      /* A QDBM version the reference does not know is no failure. */
      {"", "", "0.0.1", 0,
       "reference: none for QDBM " + version + " (" + machine + "); files not compared\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.order + " " + c.version);
    const std::string folder = testscratch();
    const std::string reference = changedreference(folder, c.file, *c.order != '\0' ? other : order,
                                                   *c.version != '\0' ? c.version : version);
    testresult r = exercise({COMPAT_LIBRARY}, {"QDBMCHECK_REFERENCE=" + reference});
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, compared + c.last);
    testremove(folder);
  }
}

TEST(QdbmCheckExercise, ACrashAsTheLibraryIsUnloadedHasALineOfItsOwnAndTheFamiliesLinesStand) {
  const std::string library = testfake("fakecrashesatunload");
  const std::string crash = crashwords();
  const std::string unloaded =
      "crashed as the library was unloaded (" + crash.substr(9, crash.size() - 10) + ")\n";
  /* Each child crashes as it exits, after its whole answer: its line, then the crash's. */
  std::istringstream lines(report(library, 0));
  std::string expected;
  for (std::string line; std::getline(lines, line);) {
    expected += line + "\n";
    const std::size_t colon = line.find(": ");
    /* The name check's last line. */
    if (line.rfind("optional: hovel: ", 0) == 0) expected += "name check: " + unloaded;
    bool named = line == entrypoints(qdbmcount);
    for (const char *start : {"library: ", "loaded: ", "entry points from: ", "public names: ",
                              "lacks: ", "optional: "})
      named = named || line.rfind(start, 0) == 0;
    if (!named) {
      expected += line.substr(0, colon) + ": " + unloaded;
    }
  }
  testresult r = exercise({library});
  EXPECT_EQ(r.status, 3) << r.errors;
  EXPECT_EQ(r.output, expected);
  /* The name check alone fails the same way. */
  r = check({library});
  EXPECT_EQ(r.status, 3) << r.errors;
  EXPECT_NE(r.output.find(publiclines() + "name check: " + unloaded), std::string::npos)
      << r.output;
}

#if !defined(_WIN32)
TEST(QdbmCheckExercise, AFamilyBeyondTheCatalogueThatLacksNamesIsNotExercisedAndNoHovelIsNoFault) {
  /* Debian's QDBM linked without relic.o: Relic's names are not there, every other family's
   * are (Curia's cannot go alone: Vista is built on it). */
  const std::string library = testfake("fakenorelic");
  if (!std::filesystem::exists(library))
    GTEST_SKIP() << "not built here: it needs a static libqdbm.a and a native build";
  const testresult r = exercise({library});
  EXPECT_EQ(r.status, 1) << r.errors;
  for (const family *f : familylist()) {
    const std::string line = std::string(f->name) == "relic"
                                 ? "relic: not exercised: lacks dbm_open, dbm_close, dbm_store, "
                                   "dbm_delete, dbm_fetch, dbm_firstkey, dbm_nextkey, dbm_error"
                                 : std::string(f->name) + ": " + workingline(f->name);
    EXPECT_NE(r.output.find("\n" + line + "\n"), std::string::npos) << line << r.output;
  }
  EXPECT_NE(r.output.find("\nhovel: no (this build has no Hovel)\n"), std::string::npos)
      << r.output;
}
#endif

TEST(QdbmCheckExercise, WhatALibraryWritesToStandardErrorStaysOutOfTheReport) {
  const testresult r = exercise({testfake("fakeprintserrors")});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.output.find("\ndepot: ok\n"), std::string::npos) << r.output;
  for (const std::string &text : {r.output, r.errors})
    EXPECT_EQ(text.find("LIBRARY SAYS"), std::string::npos) << text;
}

TEST(QdbmCheckExercise, AFamilyThatLacksNamesIsNotExercisedAndTheOthersAre) {
#if defined(_WIN32)
  /* A qdbm.dll of forwarders that leaves odquery out. */
  const std::string lacking = testfake("fakelacksodquery");
  std::string expected = "library: " + lacking + "\nloaded: " + testrealfile(lacking) + "\n" +
                         servedline(COMPAT_LIBRARY, qdbmcount - 1) +
                         "missing: 286 odeum odquery\n285 of 286 entry points; missing: odquery\n" +
                         "public names: 388 of 389 functions in QDBM's headers\nlacks: odeum: "
                         "odquery\noptional: hovel: 15 of 15\n";
  const char *needs = "odeum", *lacks = "odquery";
#else
  /* The system's stock QDBM, which lacks what the compat library supplies. */
  const std::string supplied = COMPAT_SUPPLIED;
  if (supplied != "cbmapputvbuf") GTEST_SKIP() << "this system's QDBM lacks: " << supplied;
  const std::string lacking = SYSTEM_QDBM_LIBRARY;
  std::string expected = "library: " + lacking + "\nloaded: " + testrealfile(lacking) +
                         "\nmissing: 157 cabin cbmapputvbuf\n285 of 286 entry points; missing: "
                         "cbmapputvbuf\n" +
                         publiclines();
  const char *needs = "cabin", *lacks = "cbmapputvbuf";
#endif
  for (const family *f : familylist()) {
    expected += std::string(f->name) + ": " +
                (std::string(f->needs) == needs ? std::string("not exercised: lacks ") + lacks
                                                : workingline(f->name)) +
                "\n";
  }
  expected += referenceline();
  testresult r = exercise({lacking});
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_EQ(r.output, expected);

  /* In turn with others, the highest status wins. */
  const std::string broken = testfake("fakefailsdepot");
  const std::string absent = testfake("nosuchlibrary");
  r = exercise({COMPAT_LIBRARY, absent, broken, lacking});
  EXPECT_EQ(r.status, 3) << "the highest status of the four: " << r.errors;
  EXPECT_EQ(
      r.output.rfind(report(COMPAT_LIBRARY, 0) + "\nlibrary: " + absent + "\nnot loaded: ", 0), 0u)
      << r.output;
  EXPECT_NE(
      r.output.find("\n\n" + report(broken, 1, "depot", "FAILED: dpoptimize: " + probed("ewrite")) +
                    "\n" + expected),
      std::string::npos)
      << r.output;
  /* Without the option, the same libraries are only checked by name. */
  EXPECT_EQ(check({COMPAT_LIBRARY, broken}).status, 0);
}

#if defined(_WIN32)
TEST(QdbmCheckExercise, FromAFolderWithALongNameOrLettersOutsideTheCodePageEveryFamilyRuns) {
  std::string longname;
  while (longname.size() < 300) longname += std::string(60, 'l') + "/";
  const char *names[] = {longname.c_str(), u8"\u65e5\u672c"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    const std::string top = testscratch();
    const std::string folder = top + "/" + name;
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    const std::string program = testcopyprogram(QDBMCHECK_PROGRAM, folder);
    const std::string library = folder + "/" QDBMLIBRARYNAME;
    testwrite(library, testread(COMPAT_LIBRARY));
    /* Run from another folder: Wine starts no process in a working directory that long. */
    testoptions options;
    options.arguments = {"--exercise"};
    const testresult r = testrun(program, top, options);
    EXPECT_EQ(r.status, 0) << r.errors;
    std::string expected = report(library, 0);
    expected.replace(9, library.size(), QDBMLIBRARYNAME);
    EXPECT_EQ(r.output, expected);
    testremove(top);
  }
}
#else
/* Whether the process has ended (or only waits to be reaped) within a few seconds. */
bool ended(const std::string &pid) {
  for (int i = 0; i < 500; ++i) {
    const std::string stat = testread("/proc/" + pid + "/stat");
    const std::size_t state = stat.rfind(") ");
    if (stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z')) return true;
    usleep(10 * 1000);
  }
  return false;
}

std::vector<std::string> pidsin(const std::string &file) {
  std::istringstream lines(testread(file));
  std::vector<std::string> pids;
  for (std::string pid; lines >> pid;) pids.push_back(pid);
  return pids;
}

/* How many round trips --exercise runs, each in a child. */
std::size_t roundtrips(void) {
  std::size_t count = 0;
  for (const family *f : familylist()) count += f->exercise != nullptr;
  return count;
}

TEST(QdbmCheckExercise, WhatALibraryStartsEndsWithItsFamily) {
  const struct {
    const char *fake;
    std::size_t started;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      /* Its lzo function starts a process and returns; its odopen starts one and hangs. */
      {"fakeforks",
       2,
       3,
       {"\nodeum: FAILED: no answer in 3 s\n", "\nlzo: no (this build has no LZO support)\n"}},
      /* As it loads, in each child (the name check's, one per round trip and the reference's),
       * it starts one that moves to a session of its own and outlives the child. */
      {"fakestartssession", 2 + roundtrips(), 0, {"\ndepot: ok\n", "\niconv: "}},
  };
  /* Only a child subreaper reaches a process in a session of its own; qemu-user offers none
   * (prctl says EINVAL), and its process lives on there. */
  int reaper = 0;
  const bool reaps = prctl(PR_GET_CHILD_SUBREAPER, &reaper, 0, 0, 0) == 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fake);
    if (!reaps && std::strcmp(c.fake, "fakestartssession") == 0) continue;
    const std::string folder = testscratch(), temp = testscratch();
    testoptions options;
    options.arguments = {"--exercise", testfake(c.fake)};
    options.environment = {"TMPDIR=" + temp, "FAKEPIDFILE=" + folder + "/pids",
                           "QDBMCHECK_TIMEOUT=3"};
    const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
    EXPECT_EQ(r.status, c.status) << r.errors;
    for (const std::string &line : c.lines)
      EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
    const std::vector<std::string> pids = pidsin(folder + "/pids");
    EXPECT_EQ(pids.size(), c.started);
    for (const std::string &pid : pids) EXPECT_TRUE(ended(pid)) << "process " << pid << " lives on";
    EXPECT_EQ(entriesof(temp), std::vector<std::string>());
    testremove(folder);
    testremove(temp);
  }
  if (!reaps) GTEST_SKIP() << "fakestartssession left out: no child subreaper here (qemu-user?)";
}

TEST(QdbmCheckExercise, ACrashIsSeenWhenSIGCHLDIsIgnored) {
  /* Ignored, SIGCHLD would have the kernel reap the children before qdbmcheck sees how they
   * ended. */
  const std::string folder = testscratch();
  std::string line;
  for (const std::string &word : testcommand(QDBMCHECK_PROGRAM)) line += "'" + word + "' ";
  testwrite(folder + "/ignoring",
            "#!/bin/sh\nexec env --ignore-signal=CHLD " + line + "--exercise \"$@\"\n");
  chmod((folder + "/ignoring").c_str(), 0755);
  testoptions options;
  options.arguments = {testfake("fakecrashesatload"), testfake("fakecrashesvilla")};
#if defined(__SANITIZE_ADDRESS__)
  options.environment = {"ASAN_OPTIONS=handle_segv=0"};
#endif
  const testresult r = testrun(folder + "/ignoring", folder, options);
  EXPECT_EQ(r.status, 3) << r.errors;
  EXPECT_NE(r.output.find("\nnot loaded: " + crashwords() + "\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\nvilla: FAILED: " + crashwords() + "\n"), std::string::npos)
      << r.output;
  testremove(folder);
}

TEST(QdbmCheckExercise, ALibraryWhosePathHoldsALineFeedIsTheOneExercised) {
  /* Beside it, a folder whose name has a space in its place, with a library that fails. */
  const std::string top = testscratch();
  const std::string right = top + "/lib\nrary", decoy = top + "/lib rary";
  std::filesystem::create_directories(right);
  std::filesystem::create_directories(decoy);
  testwrite(right + "/" QDBMLIBRARYNAME, testread(COMPAT_LIBRARY));
  testwrite(decoy + "/" QDBMLIBRARYNAME, testread(testfake("fakefailsdepot")));
  const testresult r = exercise({right + "/" QDBMLIBRARYNAME});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.output.find("\ndepot: ok\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("FAILED"), std::string::npos) << r.output;
  testremove(top);
}

TEST(QdbmCheckExercise, AnInterruptLeavesNoChildAndNoScratchFolderBehind) {
  /* Sent once the odeum child hangs, which it tells by writing its process id. */
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string folder = testscratch(), temp = testscratch();
    testoptions options;
    options.arguments = {"--exercise", testfake("fakehangsodeum")};
    options.environment = {"TMPDIR=" + temp, "FAKEPIDFILE=" + folder + "/odeum.pid"};
    options.kill.clockfile = "odeum.pid";
    options.kill.after = 200000;
    options.kill.signal = signal;
    const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
    EXPECT_EQ(r.signal, signal) << "status " << r.status << ", " << r.errors;
    const std::vector<std::string> pids = pidsin(folder + "/odeum.pid");
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(ended(pids[0])) << "the odeum child lives on";
    EXPECT_EQ(entriesof(temp), std::vector<std::string>()) << "a scratch folder is left";
    testremove(folder);
    testremove(temp);
  }

  /* A reader that stops reading: the next write ends qdbmcheck with SIGPIPE. */
  const std::string folder = testscratch(), temp = testscratch();
  std::string line;
  for (const std::string &word : testcommand(QDBMCHECK_PROGRAM)) line += "'" + word + "' ";
  testwrite(folder + "/firstbytes",
            "#!/bin/sh\n" + line + "--exercise '" + COMPAT_LIBRARY + "' | head -c 10\n");
  chmod((folder + "/firstbytes").c_str(), 0755);
  testoptions options;
  options.environment = {"TMPDIR=" + temp};
  const testresult r = testrun(folder + "/firstbytes", folder, options);
  EXPECT_EQ(r.output, ("library: " + std::string(COMPAT_LIBRARY)).substr(0, 10));
  EXPECT_EQ(entriesof(temp), std::vector<std::string>()) << "a scratch folder is left";
  testremove(folder);
  testremove(temp);
}

/* A report that cannot be written whole is a failure of its own, said on standard error: each
 * command with its standard output on /dev/full, which takes no byte. */
TEST(QdbmCheck, AReportThatCannotBeWrittenIsAWriteErrorOfItsOwn) {
  const std::string folder = testscratch();
  const std::string dir = folder + "/databases";
  testoptions options;
  options.arguments = {"--write", dir, COMPAT_LIBRARY};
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
    testwrite(folder + "/tofull", "#!/bin/sh\nexec " + line + ">/dev/full\n");
    chmod((folder + "/tofull").c_str(), 0755);
    const testresult r = testrun(folder + "/tofull", folder);
    EXPECT_EQ(r.status, 74);
    EXPECT_EQ(r.errors, "qdbmcheck: write error: No space left on device\n");
  }
  testremove(folder);
}
#endif

TEST(QdbmCheckExercise, HelpTellsOfTheOptionTheLimitAndTheStatus) {
  testresult help = check({"--help"});
  EXPECT_EQ(help.status, 0) << help.errors;
  for (const char *words : {"--exercise", "QDBMCHECK_TIMEOUT", "30 s", "3 a family failed",
                            "74 the report could not be written whole"}) {
    EXPECT_NE(help.output.find(words), std::string::npos) << words;
  }
}

}  // namespace
