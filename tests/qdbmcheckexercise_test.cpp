/* qdbmcheck --exercise, run as a user runs it: each family's round trip in a child of its own,
 * against the real library and libraries that misbehave in one family. */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "qdbmcatalogue.h"
#include "qdbmfamilies.h"
#include "qdbmlibname.h"
#include "testsupport.h"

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

/* The whole report of a complete library whose families all work but for one line, which
 * defines own of its entry points itself (servedlines); the families from qdbmcheck's table. */
std::string report(const std::string &library, int own, const std::string &name = "",
                   const std::string &line = "") {
  std::string text = "library: " + library + "\nloaded: " + testrealfile(library) + "\n" +
                     testservedlines(own) + "286 of 286 entry points\n" + testpubliclines();
  for (const family *f : familylist()) {
    if (f->exercise != nullptr)
      text += std::string(f->name) + ": " + (name == f->name ? line : workingline(f->name)) + "\n";
  }
  return text + testreferenceline();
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
  EXPECT_EQ(testentries(folder), std::vector<std::string>())
      << "the working directory is untouched";
  EXPECT_EQ(testentries(temp), std::vector<std::string>()) << "every scratch folder is gone";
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
  const std::string crash = testcrashwords();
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
      /* Long enough for the other families' children on a loaded machine of two cores. */
      {"fakehangsodeum", 1, "odeum", "FAILED: no answer in 20 s", 3, {"QDBMCHECK_TIMEOUT=20"}},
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

#if !defined(_WIN32)
TEST(QdbmCheckExercise, ABuildThatLosesWhatItsClientsStoreFailsThatFamily) {
  /* QDBM with one function wrapped (tests/fakes/fakefamily.c): each a fault that a small round
   * trip passes. */
  typedef std::vector<std::pair<std::string, std::string>> lines;
  const struct {
    const char *fake;
    int own;      /* the entry points it defines itself */
    lines failed; /* the lines of the families that fail, by family */
  } cases[] = {
      /* A byte past 64 KB of a large object. */
      {"fakealterslob",
       -1,
       {{"curia", "FAILED: crgetlob: curia: 0 of 7 large objects missing, 5 wrong, 0 extra"}}},
      /* Large objects that read back, but from a folder no other build looks in. */
      {"fakemisfileslob",
       -1,
       {{"curia",
         "FAILED: crputlob: not filed as curialob/0005/lob/55/6B/6C61726765206F626A6563742030"}}},
      /* 290 of 300 records walked in a tree of many leaves: a tree of one leaf shows nothing. */
      {"fakeskipsleaf", 1, {{"villa", "FAILED: vlcurnext: not the records in VL_CMPLEX order"}}},
      /* QDBM's own comparator, not the tests' lexical order. */
      {"fakereverseslex", -1, {{"villa", "FAILED: vlcurnext: not the records in VL_CMPLEX order"}}},
      /* Compressed leaves, which both trees read through the same inflation, as they reopen
       * (Vista's trip with them has no transaction); Odeum's index, whose leaves are
       * compressed, crashes the build as it reads back its own files. */
      {"fakealtersleaf",
       -1,
       {{"villa",
         "FAILED: vlcurnext: after an abort, not the records in VL_CMPLEX order, leaves VL_OZCOMP"},
        {"vista", "FAILED: vstcurnext: not the records in VST_CMPLEX order, leaves VST_OZCOMP"},
        {"odeum", "FAILED: crashed (signal 11)"}}},
      /* "Hello" in the text: a search for "hello" finds nothing. */
      {"fakekeepscase", 1, {{"odeum", "FAILED: odnormalizeword: not the normal form of Hello,"}}},
      {"fakecapshits", 1, {{"odeum", "FAILED: odsearch: 8 documents with \"common\", not 60"}}},
      /* Only values past 64 KB: the records of a plan are smaller. */
      {"fakealtersbig",
       1,
       {{"depot", "FAILED: dpget: depot: 0 of 284 records missing, 3 wrong, 0 extra"}}},
      /* The first key again, the second lost: Relic walks Depot's iterator. */
      {"fakeitertwice",
       2,
       {{"depot", "FAILED: dpiternext: a key twice"},
        {"relic", "FAILED: dbm_nextkey: not each key once"}}},
      /* Texts that end in a word, as every query of one word does. */
      {"fakedropslast", 1, {{"odeum", "FAILED: odbreaktext: not the words of the text"}}},
      {"fakeinsertreplaces",
       -1,
       {{"relic", "FAILED: dbm_store: DBM_INSERT did not refuse an existing key"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fake);
    const std::string library = testfake(c.fake);
    std::string expected = report(library, c.own);
    for (const auto &[name, line] : c.failed) {
      const std::string working = "\n" + name + ": " + workingline(name) + "\n";
      ASSERT_NE(expected.find(working), std::string::npos) << name;
      expected.replace(expected.find(working), working.size(), "\n" + name + ": " + line + "\n");
    }
    const testresult r = exercise({library});
    EXPECT_EQ(r.status, 3) << r.errors;
    EXPECT_EQ(r.output, expected);
  }
}
#endif

/* The built-in reference with one line of this machine's order changed by edit, in a file of
 * the test's own that QDBMCHECK_REFERENCE names. */
std::string changedreference(const std::string &folder, const std::string &file,
                             const std::string &order, const std::string &version,
                             const std::string &format = "14") {
  std::istringstream in(testread(QDBMREFERENCE_FILE));
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line == "format " + testqdbmversion() + " 14")
      line = "format " + version + " " + format; /* the format the version's files state */
    const std::string prefix = testqdbmversion() + " " + order + " ";
    if (line.rfind(prefix, 0) == 0) {
      if (line.compare(prefix.size(), file.size() + 1, file + " ") == 0)
        line.replace(line.size() - 64, 64, std::string(64, '0'));
      line.replace(0, testqdbmversion().size(), version);
    }
    text += line + "\n";
  }
  testwrite(folder + "/reference", text);
  return folder + "/reference";
}

/* Files whose bytes are not the reference's are judged by their layout: those a correct QDBM
 * reads every record of are ok, with a note after the family's line that names the file and
 * says so. */
TEST(QdbmCheckExercise, FilesThatDifferFromTheReferenceAreJudgedByTheirLayout) {
  const std::string version = testqdbmversion(), machine = testbyteorder();
  const std::string order = machine.substr(0, machine.find('-'));
  const std::string other = order == "little" ? "big" : "little";
  const std::string ok = report(COMPAT_LIBRARY, 0);
  const std::string compared = ok.substr(0, ok.size() - testreferenceline().size());
  const std::string reads = "), and a correct QDBM reads every record of it\n";
  const struct {
    const char *file, *order, *version; /* the line changed, the order it is of, its version */
    std::string note; /* the note after the family's line, up to the "(" of what differs */
    std::string closing;
  } cases[] = {
      {"depot.qdbm", "", "",
       "depot: note: depot.qdbm is not byte for byte what QDBM " + version + " writes (",
       testreferenceline()},
      {"vista/0001/depot", "", "",
       "vista: note: vista is not byte for byte what QDBM " + version + " writes (",
       testreferenceline()},
      /* The other order's lines are not this machine's files. */
      {"depot.qdbm", "other", "", "", testreferenceline()},
      /* A version is not a format: a QDBM version the reference does not know is judged by
       * the reference of the format its files state (a rebuild that calls itself 1.8.78+b1). */
      {"", "", "0.0.1", "",
       "reference: ok: the files are what QDBM 0.0.1 writes (" + machine + "; QDBM " + version +
           " has no reference of its own, and its files state the format of 0.0.1, 14)\n"},
      {"depot.qdbm", "", "0.0.1",
       "depot: note: depot.qdbm is not byte for byte what QDBM 0.0.1 writes (",
       "reference: ok: the files are what QDBM 0.0.1 writes (" + machine + "; QDBM " + version +
           " has no reference of its own, and its files state the format of 0.0.1, 14)\n"},
      /* Neither its version nor its format is in the reference: judged by the layout alone. */
      {"", "", "0.0.2", "",
       "reference: none for QDBM " + version + " nor its files' format (14) (" + machine +
           "); files not compared\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.order + " " + c.version);
    const std::string folder = testscratch();
    const std::string reference = changedreference(folder, c.file, *c.order != '\0' ? other : order,
                                                   *c.version != '\0' ? c.version : version,
                                                   std::string(c.version) == "0.0.2" ? "13" : "14");
    testresult r = exercise({COMPAT_LIBRARY}, {"QDBMCHECK_REFERENCE=" + reference});
    EXPECT_EQ(r.status, 0) << r.errors;
    std::string output = r.output;
    if (!c.note.empty()) {
      const std::string family = c.note.substr(0, c.note.find(':'));
      const std::size_t at = output.find("\n" + family + ": ok\n" + c.note);
      ASSERT_NE(at, std::string::npos) << "the note after the family's line: " << output;
      const std::size_t begin = at + family.size() + 6, end = output.find(reads, begin);
      ASSERT_NE(end, std::string::npos) << output;
      EXPECT_EQ(output.find('\n', begin), end + reads.size() - 1) << "one line";
      output.erase(begin, end + reads.size() - begin);
    }
    EXPECT_EQ(output, compared + c.closing);
    testremove(folder);
  }
}

TEST(QdbmCheckExercise, ACrashAsTheLibraryIsUnloadedHasALineOfItsOwnAndTheFamiliesLinesStand) {
  const std::string library = testfake("fakecrashesatunload");
  const std::string crash = testcrashwords();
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
    bool named = line == testentrypoints(qdbmcount);
    /* The closing line is no child's: each family's child judged its own files. */
    for (const char *start : {"library: ", "loaded: ", "entry points from: ", "public names: ",
                              "lacks: ", "optional: ", "reference: "})
      named = named || line.rfind(start, 0) == 0;
    if (!named) {
      expected += line.substr(0, colon) + ": " + unloaded;
    }
  }
  testresult r = exercise({library});
  EXPECT_EQ(r.status, 3) << r.errors;
  EXPECT_EQ(r.output, expected);
  /* The name check alone fails the same way. */
  r = testcheck({library});
  EXPECT_EQ(r.status, 3) << r.errors;
  EXPECT_NE(r.output.find(testpubliclines() + "name check: " + unloaded), std::string::npos)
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

#if !defined(_WIN32)
/* A library built with a sanitizer says so on the child's standard error: each family's line
 * is followed by one note with the first report and their count, and the status stays the
 * round trip's. */
TEST(QdbmCheckExercise, ASanitizersReportsAreOneNoteAfterEachFamilysLine) {
  const testresult r = exercise({testfake("fakesanitized")});
  EXPECT_EQ(r.status, 0) << r.errors;
  const std::string note =
      ": note: the library reported 2 sanitizer errors; the first: depot.c:2167:17: runtime "
      "error: signed integer overflow: 1607483647 * 31 cannot be represented in type 'int'\n";
  for (const family *f : familylist()) {
    const std::string line = std::string(f->name) + ": " + workingline(f->name) + "\n";
    EXPECT_NE(r.output.find(line + f->name + note), std::string::npos) << line << r.output;
  }
  EXPECT_EQ(r.output.find("a word of the library's own"), std::string::npos) << r.output;
}
#endif

#if !defined(_WIN32)
/* A build that writes right and reads wrong fails alone: --exercise reads back the databases it
 * wrote for the reference, as --read does, every record and every walk. A cursor that skips one
 * record once, deep in a long walk, passes the round trip's short ones. */
TEST(QdbmCheckExercise, ACursorThatSkipsOnceInALongWalkFailsWhenTheDatabasesAreReadBack) {
  const testresult r = exercise({testfake("fakeskipsonce")});
  EXPECT_EQ(r.output.find("\nvilla: ok\n"), std::string::npos) << "one line, its verdict";
  EXPECT_EQ(r.status, 3) << r.errors;
  EXPECT_NE(r.output.find("\nvilla: FAILED: its own files read back as --read reads them: "
                          "MISREAD: villa.qdbm: "),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("\nvista: FAILED"), std::string::npos) << r.output;
}

/* A family the reference has no digest of (one newer than it) is not compared, and says so:
 * no digest is not a difference. */
TEST(QdbmCheckExercise, AFamilyTheReferenceHasNoDigestOfIsNotComparedAndSaysSo) {
  const std::string folder = testscratch();
  std::istringstream in(testread(QDBMREFERENCE_FILE));
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" vista/") == std::string::npos) text += line + "\n";
  }
  testwrite(folder + "/reference", text);
  const testresult r = exercise({COMPAT_LIBRARY}, {"QDBMCHECK_REFERENCE=" + folder + "/reference"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\nreference: none for vista (QDBM " + testqdbmversion() + ", " +
                          testbyteorder() + "); its files not compared\n" + testreferenceline()),
            std::string::npos)
      << r.output;
  testremove(folder);
}
#endif

TEST(QdbmCheckExercise, AFamilyThatLacksNamesIsNotExercisedAndTheOthersAre) {
#if defined(_WIN32)
  /* A qdbm.dll of forwarders that leaves odquery out. */
  const std::string lacking = testfake("fakelacksodquery");
  std::string expected = "library: " + lacking + "\nloaded: " + testrealfile(lacking) + "\n" +
                         testservedline(COMPAT_LIBRARY, qdbmcount - 1) +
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
                         testpubliclines();
  const char *needs = "cabin", *lacks = "cbmapputvbuf";
#endif
  for (const family *f : familylist()) {
    expected += std::string(f->name) + ": " +
                (std::string(f->needs) == needs ? std::string("not exercised: lacks ") + lacks
                                                : workingline(f->name)) +
                "\n";
  }
  expected += testreferenceline();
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
  EXPECT_EQ(testcheck({COMPAT_LIBRARY, broken}).status, 0);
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
/* Whether the process has ended (or only waits to be reaped) within 20 s, what a loaded 2-core
 * machine may take under the sanitizers. */
bool ended(const std::string &pid) {
  for (int i = 0; i < 2000; ++i) {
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
       {"\nodeum: FAILED: no answer in 20 s\n", "\nlzo: no (this build has no LZO support)\n"}},
      /* As it loads, in each child (the name check's and one per round trip, which also
       * judges the family's files), it starts one that moves to a session of its own and
       * outlives the child. */
      {"fakestartssession", 1 + roundtrips(), 0, {"\ndepot: ok\n", "\niconv: "}},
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
                           /* Long enough for every other family's child, which judges
                            * its files too, on a loaded machine of two cores under
                            * AddressSanitizer: 3 s was not. */
                           "QDBMCHECK_TIMEOUT=20"};
    const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
    EXPECT_EQ(r.status, c.status) << r.errors;
    for (const std::string &line : c.lines)
      EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
    const std::vector<std::string> pids = pidsin(folder + "/pids");
    EXPECT_EQ(pids.size(), c.started);
    for (const std::string &pid : pids) EXPECT_TRUE(ended(pid)) << "process " << pid << " lives on";
    EXPECT_EQ(testentries(temp), std::vector<std::string>());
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
  EXPECT_NE(r.output.find("\nnot loaded: " + testcrashwords() + "\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\nvilla: FAILED: " + testcrashwords() + "\n"), std::string::npos)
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
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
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
    EXPECT_EQ(testentries(temp), std::vector<std::string>()) << "a scratch folder is left";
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
  EXPECT_EQ(testentries(temp), std::vector<std::string>()) << "a scratch folder is left";
  testremove(folder);
  testremove(temp);
}
#endif

TEST(QdbmCheckExercise, HelpTellsOfTheOptionTheLimitAndTheStatus) {
  testresult help = testcheck({"--help"});
  EXPECT_EQ(help.status, 0) << help.errors;
  for (const char *words : {"--exercise", "QDBMCHECK_TIMEOUT", "30 s", "3 a family failed",
                            "74 the report could not be written whole"}) {
    EXPECT_NE(help.output.find(words), std::string::npos) << words;
  }
}

}  // namespace
