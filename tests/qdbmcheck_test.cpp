/* qdbmcheck, run as a user runs it. */
#include <gtest/gtest.h>

#include <csignal>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qdbmcatalogue.h"
#include "qdbmlibname.h"
#include "testsupport.h"

namespace {

runresult check(std::vector<std::string> arguments) {
  runoptions options;
  options.arguments = std::move(arguments);
  return runprogram(QDBMCHECK_PROGRAM, std::filesystem::temp_directory_path().string(), options);
}

/* The count line of a library that exports found of the catalogue's names. */
std::string entrypoints(int found) {
  return std::to_string(found) + " of " + std::to_string(qdbmcount) + " entry points";
}

TEST(QdbmCheck, CompleteLibraryExitsZero) {
  runresult r = check({COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, std::string("library: ") + COMPAT_LIBRARY + "\nloaded: " +
                          realfile(COMPAT_LIBRARY) + "\n" + entrypoints(qdbmcount) + "\n");
}

TEST(QdbmCheck, WithoutArgumentsChecksTheLibraryChunktestWouldLoad) {
  runresult r = check({});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, std::string("library: " QDBMLIBRARYNAME "\nloaded: ") +
                          realfile(COMPAT_LIBRARY) + "\n" + entrypoints(qdbmcount) + "\n");
}

TEST(QdbmCheck, StockSystemLibraryLacksWhatTheCompatLibrarySupplies) {
  if (std::string(SYSTEM_QDBM_LIBRARY) == COMPAT_LIBRARY) {
    GTEST_SKIP() << "the compat entry points are compiled into the QDBM library: no stock one";
  }
  const std::string supplied = COMPAT_SUPPLIED;
  if (supplied != "cbmapputvbuf") GTEST_SKIP() << "this system's QDBM lacks: " << supplied;
  runresult r = check({SYSTEM_QDBM_LIBRARY});
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_EQ(r.output, std::string("library: ") + SYSTEM_QDBM_LIBRARY + "\nloaded: " +
                          realfile(SYSTEM_QDBM_LIBRARY) +
                          "\nmissing: 157 cabin cbmapputvbuf\n" + entrypoints(qdbmcount - 1) +
                          "; missing: cbmapputvbuf\n");
}

TEST(QdbmCheck, MissingNamesOfDifferentFamiliesAreListedInCatalogueOrder) {
  const std::string library = fakelibrary("fakenocbfreeodopen");
  runresult r = check({library});
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_EQ(r.output, "library: " + library + "\nloaded: " + realfile(library) +
                          "\nmissing: 42 cabin cbfree\nmissing: 238 odeum odopen\n" +
                          entrypoints(qdbmcount - 2) + "; missing: cbfree, odopen\n");
}

TEST(QdbmCheck, LibrariesThatDoNotLoadGiveThePlatformsReason) {
  const struct {
    std::string file;
    std::vector<std::string> reasons; /* the platform's words, any one of them */
  } cases[] = {
#if defined(_WIN32)
      /* Windows' own wording, then Wine's. */
      {fakelibrary("notalibrary"), {" is not a valid Win32 application.", ": Bad EXE format for "}},
      {fakelibrary("nosuchlibrary"), {"The specified module could not be found.", "Module not found."}},
#else
      {fakelibrary("notalibrary"), {"file too short"}},
      {fakelibrary("nosuchlibrary"), {"No such file or directory"}},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    runresult r = check({c.file});
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_EQ(r.output.rfind("library: " + c.file + "\nnot loaded: ", 0), 0u) << r.output;
    bool given = false;
    for (const std::string &reason : c.reasons) given = given || r.output.find(reason) != std::string::npos;
    EXPECT_TRUE(given) << r.output;
    EXPECT_EQ(r.output.find("%1"), std::string::npos) << "the file's name stands in the message";
  }
}

TEST(QdbmCheck, SeveralLibrariesAreReportedInTurnAndTheWorstStatusWins) {
  runresult r = check({COMPAT_LIBRARY, fakelibrary("fakenone"), fakelibrary("nosuchlibrary")});
  EXPECT_EQ(r.status, 2) << r.errors;
  EXPECT_NE(r.output.find(entrypoints(qdbmcount) + "\n\nlibrary: " + fakelibrary("fakenone")),
            std::string::npos);
  EXPECT_NE(r.output.find(entrypoints(0) + "; missing: dpopen, dpclose, "), std::string::npos);
  EXPECT_NE(r.output.find("\n\nlibrary: " + fakelibrary("nosuchlibrary") + "\nnot loaded: "),
            std::string::npos);
  EXPECT_EQ(check({COMPAT_LIBRARY, fakelibrary("fakenoodquery")}).status, 1);
}

/* Whether the header declares the name: the name as a whole word in its text. */
bool declares(const std::string &header, const std::string &name) {
  const std::string text = readfile(header);
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const auto word = [&](std::size_t i) {
      return i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_');
    };
    if ((at == 0 || !word(at - 1)) && !word(at + name.size())) return true;
  }
  return false;
}

TEST(QdbmCheck, ListNamesEachEntryByItsPositionAndTheHeaderOfItsFamily) {
  /* Checked against QDBM's own headers (and the compat header, for what QDBM lacks). */
  runresult r = check({"--list"});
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
  runresult help = check({"--help"});
  EXPECT_EQ(help.status, 0) << help.errors;
  EXPECT_EQ(help.output.rfind("usage: qdbmcheck", 0), 0u);
  EXPECT_TRUE(help.errors.empty());

  const char *bad[] = {"-x", "--lists", "-h2"};
  for (const char *option : bad) {
    SCOPED_TRACE(option);
    runresult r = check({option});
    EXPECT_EQ(r.status, 64) << r.errors;
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.errors.rfind(std::string("qdbmcheck: unknown option '") + option + "'\n", 0), 0u)
        << r.errors;
  }
  /* A lone dash, and after -- any name beginning with a dash, is a file name. */
  EXPECT_EQ(check({"-"}).status, 2);
  runresult r = check({"--", "-x"});
  EXPECT_EQ(r.status, 2) << r.errors;
  EXPECT_EQ(r.output.rfind("library: -x\nnot loaded: ", 0), 0u);
}

TEST(QdbmCheck, VersionIsTheProjectsAndEndsTheCommand) {
  runresult r = check({"--version", COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, std::string("qdbmcheck ") + PROJECT_VERSION + "\n");
  EXPECT_TRUE(r.errors.empty()) << r.errors;
  /* After -- it is a file name like any other. */
  runresult file = check({"--", "--version"});
  EXPECT_EQ(file.status, 2) << file.errors;
  EXPECT_EQ(file.output.rfind("library: --version\nnot loaded: ", 0), 0u) << file.output;
}

}  // namespace

namespace {

/* What the QDBM linked at link time says of itself: "zlib" -> "yes", ..., "ewrite" -> words. */
std::string probed(const std::string &what) {
  static const std::string answers =
      runprogram(QDBMPROBE_PROGRAM, std::filesystem::temp_directory_path().string()).output;
  const std::size_t at = answers.find(what + " ");
  if (at != 0 && (at == std::string::npos || answers[at - 1] != '\n')) return "(not probed)";
  const std::size_t begin = at + what.size() + 1;
  return answers.substr(begin, answers.find('\n', begin) - begin);
}

/* The report's lines of the optional parts, as the probe found them. */
std::string optionallines(void) {
  const struct {
    const char *part;
    const char *words;
  } parts[] = {{"zlib", "zlib"}, {"lzo", "LZO"}, {"bzip2", "bzip2"}, {"iconv", "iconv"}};
  std::string lines;
  for (const auto &p : parts) {
    const std::string found = probed(p.part);
    lines += std::string(p.part) + ": " +
             (found == "yes"  ? found
              : found == "no" ? std::string("no (this build has no ") + p.words + " support)"
                              : found) +
             "\n";
  }
  return lines;
}

/* The whole report of a complete library whose families all work, but for one line. */
std::string report(const std::string &library, const std::string &family = "",
                   const std::string &line = "") {
  std::string text =
      "library: " + library + "\nloaded: " + realfile(library) + "\n286 of 286 entry points\n";
  for (const char *name : {"depot", "villa", "vista", "odeum", "cabin"}) {
    text += std::string(name) + ": " + (family == name ? line : "ok") + "\n";
  }
  return text + optionallines();
}

std::vector<std::string> entriesof(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

/* qdbmcheck --exercise run in an empty folder, with a temporary folder of the test's own: both
 * must be as empty afterwards. */
runresult exercise(std::vector<std::string> libraries, std::vector<std::string> environment = {}) {
  const std::string folder = makescratch();
  const std::string temp = makescratch();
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
  runoptions options;
  options.arguments = {"--exercise"};
  options.arguments.insert(options.arguments.end(), libraries.begin(), libraries.end());
  options.environment = environment;
  runresult r = runprogram(QDBMCHECK_PROGRAM, folder, options);
  EXPECT_EQ(entriesof(folder), std::vector<std::string>()) << "the working directory is untouched";
  EXPECT_EQ(entriesof(temp), std::vector<std::string>()) << "every scratch folder is gone";
  removetree(folder);
  removetree(temp);
  return r;
}

TEST(QdbmCheckExercise, EveryFamilyOfTheRealLibraryWorks) {
  ASSERT_NE(probed("zlib"), "(not probed)");
  runresult r = exercise({COMPAT_LIBRARY});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, report(COMPAT_LIBRARY));
  /* With no LIBRARY, the library chunktest would load: the same one. */
  r = exercise({});
  EXPECT_EQ(r.status, 0) << r.errors;
  std::string expected = report(COMPAT_LIBRARY);
  expected.replace(9, std::string(COMPAT_LIBRARY).size(), QDBMLIBRARYNAME);
  EXPECT_EQ(r.output, expected);
}

TEST(QdbmCheckExercise, AFamilyThatFailsCrashesOrHangsFailsAloneWithStatus3) {
#if defined(_WIN32)
  const std::string crash = "crashed (access violation, exception 0xC0000005)";
#else
  const std::string crash = "crashed (signal " + std::to_string(SIGSEGV) + ")";
#endif
  const struct {
    const char *fake;
    const char *family;
    std::string line;
    std::vector<std::string> environment;
  } cases[] = {
      {"fakefailsdepot", "depot", "FAILED: dpoptimize: " + probed("ewrite"), {}},
      {"fakecrashesvilla", "villa", "FAILED: " + crash, {}},
      /* A lower limit than the default, so that the test need not wait 30 s. */
      {"fakehangsodeum", "odeum", "FAILED: no answer in 5 s", {"QDBMCHECK_TIMEOUT=5"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fake);
    const std::string library = fakelibrary(c.fake);
    runresult r = exercise({library}, c.environment);
    EXPECT_EQ(r.status, 3) << r.errors;
    EXPECT_EQ(r.output, report(library, c.family, c.line));
  }
}

TEST(QdbmCheckExercise, OnlyCompleteLibrariesAreExercisedEachInTurn) {
  const std::string missing = fakelibrary("fakenoodquery");
  runresult r = exercise({missing});
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_EQ(r.output, "library: " + missing + "\nloaded: " + realfile(missing) +
                          "\nmissing: 286 odeum odquery\n"
                          "285 of 286 entry points; missing: odquery\n"
                          "not exercised: entry points are missing\n");
  const std::string broken = fakelibrary("fakefailsdepot");
  const std::string absent = fakelibrary("nosuchlibrary");
  r = exercise({COMPAT_LIBRARY, absent, broken, missing});
  EXPECT_EQ(r.status, 3) << "the highest status of the four: " << r.errors;
  EXPECT_EQ(r.output.rfind(report(COMPAT_LIBRARY) + "\nlibrary: " + absent + "\nnot loaded: ", 0),
            0u)
      << r.output;
  EXPECT_NE(
      r.output.find("\n\n" + report(broken, "depot", "FAILED: dpoptimize: " + probed("ewrite")) +
                    "\nlibrary: " + missing + "\n"),
      std::string::npos)
      << r.output;
  /* Without the option, the same libraries are only checked by name. */
  EXPECT_EQ(check({COMPAT_LIBRARY, broken}).status, 0);
}

TEST(QdbmCheckExercise, HelpTellsOfTheOptionTheLimitAndTheStatus) {
  runresult help = check({"--help"});
  EXPECT_EQ(help.status, 0) << help.errors;
  for (const char *words : {"--exercise", "QDBMCHECK_TIMEOUT", "30 s", "3 a family failed"}) {
    EXPECT_NE(help.output.find(words), std::string::npos) << words;
  }
}

}  // namespace
