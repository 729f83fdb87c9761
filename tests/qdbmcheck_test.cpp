/* qdbmcheck, run as a user runs it. */
#include <gtest/gtest.h>

#include <filesystem>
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

TEST(QdbmCheck, ListPrintsTheCatalogue) {
  runresult r = check({"--list"});
  EXPECT_EQ(r.status, 0) << r.errors;
  std::string expected;
  for (int i = 0; i < qdbmcount; ++i) {
    expected += std::to_string(i + 1) + " " + qdbmcatalogue[i].family + " " + qdbmcatalogue[i].name + "\n";
  }
  EXPECT_EQ(r.output, expected);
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

}  // namespace
