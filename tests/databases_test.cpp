/* qdbmcheck --write and --read: the databases of every family that one build writes, read back
 * by the same build, and after records were changed behind its back. Builds read against each
 * other in tests/buildmatrix. */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include <curia.h>

#include "qdbmapi.h"
#include "qdbmcontent.h"
#include "qdbmfamilies.h"
#include "sysdynlib.h"
#include "testsupport.h"

namespace {

/* What --read says of a family whose files are not those of the reference. */
std::string differs(const char *family, const char *files) {
  return std::string(family) +
         ": FAILED: written by a build whose files differ from QDBM's: " + files +
         " not what QDBM " + testqdbmversion() + " writes (" + testbyteorder() + ")\n";
}

/* The report of a library with every name, as --write or --read prints it: the library's lines
 * up to the last of its name check, on optional parts, then one line per family. */
std::string familylines(const testresult &r) {
  const std::string last = "\noptional: ";
  const std::size_t at = r.output.find(last);
  const std::size_t end = at == std::string::npos ? at : r.output.find('\n', at + 1);
  return end == std::string::npos ? r.output : r.output.substr(end + 1);
}

/* One line per family that has files, from qdbmcheck's table, each with the same answer. */
std::string lines(const std::string &answer) {
  std::string text;
  for (const family *f : familylist()) {
    if (f->files != nullptr) text += std::string(f->name) + ": " + answer + "\n";
  }
  return text;
}

/* The manifest's text without that family's line. */
std::string without(std::string manifest, const std::string &name) {
  const std::size_t at = manifest.find("\n" + name + ": ");
  if (at != std::string::npos) manifest.erase(at + 1, manifest.find('\n', at + 1) - at);
  return manifest;
}

/* --read of DIR, which it must refuse at once: the usage status, no child run, no hang. */
testresult refusedread(const std::string &folder, const std::string &dir) {
  testoptions options;
  options.arguments = {"--read", dir, COMPAT_LIBRARY};
  options.kill.after = 20 * 1000 * 1000;
  const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
  EXPECT_EQ(r.signal, 0) << "it hung, and was killed";
  EXPECT_EQ(r.status, 64) << r.output;
  EXPECT_EQ(r.output, "") << "no child ran";
  return r;
}

class Databases : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testscratch();
    dir = folder + "/databases";
  }
  void TearDown() override { testremove(folder); }

  /* Writes the databases into dir with the compat library: every family written. */
  void write(void) {
    const testresult r = testcheck({"--write", dir, COMPAT_LIBRARY}, folder);
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(familylines(r), lines("written"));
  }

  std::string folder, dir;
};

TEST_F(Databases, WrittenAndReadByOneBuildEveryFamilyReadsExactlyAndTheFolderStaysAsItWas) {
  write();
  const std::map<std::string, std::string> before = testsnapshot(dir);
  EXPECT_EQ(before.count("manifest"), 1u);
  EXPECT_GT(before.size(), 5u) << "a file of each family, and more for Vista's and Odeum's";
  EXPECT_EQ(before.count("manifest.new"), 0u) << "the temporary manifest is left";
  const testresult r = testcheck({"--read", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(familylines(r), lines("ok") + testreferenceline());
  EXPECT_TRUE(testsnapshot(dir) == before) << "--read changed the folder";
  /* A folder that --write wrote, it writes again. */
  write();
}

TEST_F(Databases, WhatReadsBackOtherwiseIsAMisreadAndWhatDoesNotOpenIsRefused) {
  write();
  /* Depot gets one record changed, one removed and one added, by the real library. */
  ASSERT_EQ(qdbmload(COMPAT_LIBRARY), 0);
  DEPOT *depot = qdbmapi.dpopen((dir + "/depot.qdbm").c_str(), DP_OWRITER, -1);
  ASSERT_NE(depot, nullptr);
  const std::string changed = contentkey(0), removed = contentkey(1);
  EXPECT_TRUE(qdbmapi.dpput(depot, changed.data(), static_cast<int>(changed.size()), "changed", -1,
                            DP_DOVER));
  EXPECT_TRUE(qdbmapi.dpout(depot, removed.data(), static_cast<int>(removed.size())));
  EXPECT_TRUE(qdbmapi.dpput(depot, "no such key", -1, "added", -1, DP_DOVER));
  EXPECT_TRUE(qdbmapi.dpclose(depot));
  qdbmunload();
  /* Villa's file becomes one that is no database, and Odeum leaves the manifest. */
  testwrite(dir + "/villa.qdbm", std::string(40000, 'x'));
  testwrite(dir + "/manifest", without(testread(dir + "/manifest"), "odeum"));

  const testresult r = testcheck({"--read", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 5) << "the highest of misread (5), refused (4) and failed (3): " << r.errors;
  /* Of the 2000 records put, one in eleven was removed. */
  EXPECT_EQ(familylines(r),
            "depot: MISREAD: depot.qdbm: 1 of 1818 records missing, 1 wrong, 1 extra\n" +
                differs("depot", "depot.qdbm is") +
                "villa: refused: villa.qdbm: broken database file\n" +
                differs("villa", "villa.qdbm is") +
                "vista: ok\n"
                "odeum: FAILED: not in manifest: the build that wrote it did not write it\n"
                "curia: ok\nrelic: ok\n");
}

/* The plan a family's writer follows is the one its reader expects: one value changed behind
 * its back, by QDBM itself, is the one thing the reader finds. */
TEST_F(Databases, ACuriaRecordChangedIsTheOneRecordTheReaderFindsWrong) {
  write();
  ASSERT_EQ(qdbmload(COMPAT_LIBRARY), 0);
  const auto open = reinterpret_cast<decltype(&cropen)>(sysgetsymbol(qdbmapi.handle, "cropen"));
  const auto put = reinterpret_cast<decltype(&crput)>(sysgetsymbol(qdbmapi.handle, "crput"));
  const auto close = reinterpret_cast<decltype(&crclose)>(sysgetsymbol(qdbmapi.handle, "crclose"));
  ASSERT_TRUE(open != nullptr && put != nullptr && close != nullptr);
  CURIA *curia = open((dir + "/curia").c_str(), CR_OWRITER, -1, -1);
  ASSERT_NE(curia, nullptr);
  const std::string key = contentkey(300);
  EXPECT_TRUE(put(curia, key.data(), static_cast<int>(key.size()), "changed", -1, CR_DOVER));
  EXPECT_TRUE(close(curia));
  qdbmunload();
  const testresult r = testcheck({"--read", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 5) << r.errors;
  std::string expected = lines("ok");
  /* Of the 1500 records put, one in eleven was removed. */
  expected.replace(expected.find("curia: ok\n"), 10,
                   "curia: MISREAD: curia: 0 of 1364 records missing, 1 wrong, 0 extra\n" +
                       differs("curia", "curia/0005/depot is"));
  EXPECT_EQ(familylines(r), expected);
}

/* A build that files a Relic record under another key writes a folder that a sound build
 * reads every other family of exactly. */
TEST_F(Databases, ARelicRecordMisfiledByTheWriterIsAMisreadOfRelicAlone) {
  const std::string misfiling = testfake("fakemisfilesrelic");
  testresult r = testcheck({"--write", dir, misfiling}, folder);
  ASSERT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(familylines(r), lines("written"));
  r = testcheck({"--read", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 5) << r.errors;
  std::string expected = lines("ok");
  expected.replace(expected.find("relic: ok\n"), 10,
                   "relic: MISREAD: relic.pag: 1 of 1364 records missing, 1 wrong, 0 extra, 1363 "
                   "walked, a count of 1363\n" +
                       differs("relic", "relic.pag is"));
  EXPECT_EQ(familylines(r), expected);
}

#if !defined(_WIN32)
/* The family's line of a report. */
std::string familyline(const testresult &r, const std::string &name) {
  const std::size_t at = r.output.find("\n" + name + ": ");
  return at == std::string::npos ? ""
                                 : r.output.substr(at + 1, r.output.find('\n', at + 1) - at - 1);
}

/* A build that loses what its clients store, in files a sound build reads: its databases read
 * by a sound build, and a sound build's read by it, misread in that family as the clients do
 * (crmgr, odmgr, rlmgr), and the other families read exactly. Odeum's reader breaks its query
 * as odmgr does: a build that drops a text's last word finds nothing. */
TEST_F(Databases, WhatABuildLosesForItsClientsIsAMisreadEitherWay) {
  write();
  const struct loss {
    const char *fake, *family, *written, *read; /* null: it reads them */
  } cases[] = {
      {"fakemisfileslob", "curia", "curia: 7 of 7 large objects missing",
       "curia: 7 of 7 large objects missing"},
      {"fakekeepscase", "odeum", "odeum: 0 of 135 documents missing, 135 wrong",
       "odeum: 200 of 200 searches missing"},
      {"fakedropslast", "odeum", "odeum: 0 of 135 documents missing, 130 wrong",
       "odeum: 200 of 200 searches missing"},
      {"fakeinsertreplaces", "relic", "relic.pag: 0 of 1364 records missing, 106 wrong", nullptr},
  };
  for (const loss &c : cases) {
    SCOPED_TRACE(c.fake);
    const std::string theirs = folder + "/theirs", fake = testfake(c.fake);
    testremove(theirs);
    testresult r = testcheck({"--write", theirs, fake}, folder);
    ASSERT_EQ(r.status, 0) << r.errors;
    r = testcheck({"--read", theirs, COMPAT_LIBRARY}, folder);
    EXPECT_EQ(r.status, 5) << r.output;
    EXPECT_EQ(familyline(r, c.family).rfind(std::string(c.family) + ": MISREAD: " + c.written, 0),
              0u)
        << r.output;
    r = testcheck({"--read", dir, fake}, folder);
    const std::string line = familyline(r, c.family);
    if (c.read == nullptr) {
      EXPECT_EQ(line, std::string(c.family) + ": ok") << r.output;
    } else {
      EXPECT_EQ(line.rfind(std::string(c.family) + ": MISREAD: " + c.read, 0), 0u) << r.output;
    }
    for (const family *f : familylist()) {
      if (f->files != nullptr && c.family != std::string(f->name)) {
        EXPECT_EQ(familyline(r, f->name), std::string(f->name) + ": ok") << r.output;
      }
    }
  }
}
#endif

/* Files that read back but are not byte for byte what QDBM writes are judged by their layout:
 * every record where a correct QDBM looks is ok, with a note saying what differs. */
TEST_F(Databases, FilesThatReadBackButAreNotWhatQdbmWritesAreJudgedByTheirLayout) {
  write();
  const std::string manifest = testread(dir + "/manifest");
  const std::string version = "qdbm: " + testqdbmversion() + "\n";
  ASSERT_NE(manifest.find(version), std::string::npos) << manifest;
  /* Depot's records put again in another order, as dpoptimize does: the same records in other
   * bytes, which every build reads back. */
  ASSERT_EQ(qdbmload(COMPAT_LIBRARY), 0);
  DEPOT *depot = qdbmapi.dpopen((dir + "/depot.qdbm").c_str(), DP_OWRITER, -1);
  ASSERT_NE(depot, nullptr);
  EXPECT_TRUE(qdbmapi.dpoptimize(depot, 4093));
  EXPECT_TRUE(qdbmapi.dpclose(depot));
  qdbmunload();
  std::string without = manifest;
  without.erase(without.find(version), version.size());
  std::string unknown = manifest;
  unknown.replace(unknown.find(version), version.size(), "qdbm: 0.0.1\n");
  const std::string note = "depot: ok\ndepot: note: depot.qdbm is not byte for byte what QDBM " +
                           testqdbmversion() + " writes (";
  const std::string reads = "), and a correct QDBM reads every record of it\n";
  const struct {
    const char *what;
    std::string manifest, last;
  } cases[] = {
      {"the manifest's version", manifest, testreferenceline()},
      /* An older qdbmcheck's manifest: the reading library's version. */
      {"no version", without, testreferenceline()},
      /* A version is not a format: one the reference does not know is judged by the version
       * whose format its files state. */
      {"an unknown version", unknown,
       "reference: ok: the files are what QDBM " + testqdbmversion() + " writes (" +
           testbyteorder() +
           "; QDBM 0.0.1 has no reference of its own, and its files state the format of " +
           testqdbmversion() + ", 14)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    testwrite(dir + "/manifest", c.manifest);
    const testresult r = testcheck({"--read", dir, COMPAT_LIBRARY}, folder);
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string got = familylines(r);
    EXPECT_EQ(got.rfind(note, 0), 0u) << got;
    const std::size_t at = got.find(reads);
    ASSERT_NE(at, std::string::npos) << got;
    EXPECT_EQ(got.substr(at + reads.size()), lines("ok").substr(10) + c.last);
  }
}

TEST_F(Databases, AFolderItWouldNotOwnOrOneWithoutAManifestIsAUsageError) {
  std::filesystem::create_directories(std::filesystem::u8path(dir));
  testwrite(dir + "/notes.txt", "mine");
  testresult r = testcheck({"--write", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors.rfind("qdbmcheck: ", 0), 0u) << r.errors;
  EXPECT_NE(r.errors.find("databases holds notes.txt, which qdbmcheck --write does not write\n"),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(testsnapshot(dir).size(), 1u);

  r = testcheck({"--read", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.errors.find("holds no manifest written by qdbmcheck --write"), std::string::npos)
      << r.errors;

  r = testcheck({"--write", dir + "/notes.txt"}, folder);
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.errors.find("notes.txt is not a folder"), std::string::npos) << r.errors;

  for (const std::vector<std::string> &wrong : {std::vector<std::string>{"--write"},
                                                {"--write", dir, COMPAT_LIBRARY, COMPAT_LIBRARY},
                                                {"--read", dir, "--exercise"}}) {
    SCOPED_TRACE(wrong.back());
    r = testcheck(wrong, folder);
    EXPECT_EQ(r.status, 64) << r.output;
  }
}

TEST_F(Databases, WritesIntoAnEmptyFolderANewOneAndOverItsOwnEvenCutShort) {
  std::filesystem::create_directories(std::filesystem::u8path(dir));
  write();
  /* A write cut short leaves its temporary manifest, and files its manifest does not list. */
  std::string manifest = testread(dir + "/manifest");
  testwrite(dir + "/manifest.new", manifest);
  manifest = without(manifest, "villa");
  testwrite(dir + "/manifest", manifest);
  write();
  testremove(dir + "/manifest");
  testwrite(dir + "/manifest.new", manifest);
  write();
  EXPECT_FALSE(testexists(dir + "/manifest.new"));
  dir = folder + "/new/folders/databases";
  write();
}

/* --write refuses what it does not own, with status 64 and the reason, and writes nothing:
 * each case starts from a folder --write wrote, in a scratch folder whose every byte, link
 * and folder is compared before and after. */
TEST_F(Databases, AFolderItDoesNotOwnIsRefusedWithTheReasonAndLeftAsItWas) {
  write();
  const std::string written = folder + "/written";
  std::filesystem::rename(std::filesystem::u8path(dir), std::filesystem::u8path(written));
  const struct refusal {
    const char *what;
    std::function<void(const std::string &work, const std::string &dir)> change;
    std::string reason;
  } cases[] = {
    {"a file beside the manifest",
     [](const std::string &, const std::string &d) { testwrite(d + "/notes.txt", "mine"); },
     "databases holds notes.txt, which qdbmcheck --write does not write"},
    {"a family's folder its manifest does not name",
     [](const std::string &, const std::string &d) {
       std::string manifest = testread(d + "/manifest");
       manifest.erase(manifest.find("files: "),
                      manifest.find("depot: ") - manifest.find("files: "));
       testwrite(d + "/manifest", without(manifest, "odeum"));
     },
     "databases holds odeum, which no manifest of qdbmcheck --write there names"},
    {"a manifest --write did not write",
     [](const std::string &, const std::string &d) { testwrite(d + "/manifest", "my notes\n"); },
     "databases/manifest is no manifest written by qdbmcheck --write"},
    {"a manifest of an earlier format",
     [](const std::string &, const std::string &d) {
       std::string manifest = testread(d + "/manifest");
       testwrite(d + "/manifest", "qdbmcheck databases 2" + manifest.substr(manifest.find('\n')));
     },
     "databases/manifest is of an earlier qdbmcheck --write, whose databases hold other records"},
#if !defined(_WIN32)
    {"depot.qdbm a link to a file elsewhere",
     [](const std::string &w, const std::string &d) {
       testwrite(w + "/notes.txt", "my notes");
       testremove(d + "/depot.qdbm");
       ASSERT_EQ(symlink("../notes.txt", (d + "/depot.qdbm").c_str()), 0);
     },
     "databases/depot.qdbm is a symbolic link, which --write does not follow"},
    {"vista a link to a folder elsewhere",
     [](const std::string &w, const std::string &d) {
       std::filesystem::create_directories(w + "/photos");
       testwrite(w + "/photos/0001", "a photo");
       testremove(d + "/vista");
       ASSERT_EQ(symlink("../photos", (d + "/vista").c_str()), 0);
     },
     "databases/vista is a symbolic link, which --write does not follow"},
    {"a link inside vista",
     [](const std::string &w, const std::string &d) {
       testwrite(w + "/notes.txt", "my notes");
       testremove(d + "/vista/0003/depot");
       ASSERT_EQ(symlink("../../../notes.txt", (d + "/vista/0003/depot").c_str()), 0);
     },
     "databases/vista/0003/depot is a symbolic link, which --write does not follow"},
    {"villa.qdbm another name of a file elsewhere",
     [](const std::string &w, const std::string &d) {
       testwrite(w + "/notes.txt", "my notes");
       testremove(d + "/villa.qdbm");
       ASSERT_EQ(link((w + "/notes.txt").c_str(), (d + "/villa.qdbm").c_str()), 0);
     },
     "databases/villa.qdbm has other names (hard links)"},
    {"the manifest a link",
     [](const std::string &w, const std::string &d) {
       std::filesystem::rename(d + "/manifest", w + "/manifest");
       ASSERT_EQ(symlink("../manifest", (d + "/manifest").c_str()), 0);
     },
     "cannot read " + folder + "/databases/manifest: a symbolic link"},
    {"DIR itself a link",
     [](const std::string &w, const std::string &d) {
       std::filesystem::rename(d, w + "/real");
       ASSERT_EQ(symlink("real", d.c_str()), 0);
     },
     "databases is a symbolic link, which --write does not follow"},
#endif
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    testremove(folder + "/databases");
    std::filesystem::copy(written, dir, std::filesystem::copy_options::recursive);
    c.change(folder, dir);
    const std::map<std::string, std::string> before = testsnapshot(folder);
    const testresult r = testcheck({"--write", dir, COMPAT_LIBRARY}, folder);
    EXPECT_EQ(r.status, 64) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errors.find(c.reason), std::string::npos) << r.errors;
    EXPECT_TRUE(testsnapshot(folder) == before) << "the folder changed";
    for (const char *outside : {"/notes.txt", "/photos", "/real", "/manifest"})
      testremove(folder + outside);
  }
}

TEST_F(Databases, AUsersDepotFileWithoutAManifestIsRefusedAndKeepsItsRecords) {
  const std::string dpmgr = DPMGR_PROGRAM;
  if (dpmgr.empty() || !testexists(dpmgr)) {
    GTEST_SKIP() << "dpmgr (Debian's qdbm-util) is not installed";
  }
  std::filesystem::create_directories(std::filesystem::u8path(dir));
  testoptions options;
  options.arguments = {"create", "depot.qdbm"};
  ASSERT_EQ(testrun(dpmgr, dir, options).status, 0);
  options.arguments = {"put", "depot.qdbm", "customer-42", "balance 1000"};
  ASSERT_EQ(testrun(dpmgr, dir, options).status, 0);
  const testresult r = testcheck({"--write", dir, COMPAT_LIBRARY}, folder);
  EXPECT_EQ(r.status, 64) << r.output;
  EXPECT_NE(r.errors.find("holds depot.qdbm, which no manifest of qdbmcheck --write there names"),
            std::string::npos)
      << r.errors;
  options.arguments = {"get", "depot.qdbm", "customer-42"};
  const testresult got = testrun(dpmgr, dir, options);
  EXPECT_EQ(got.status, 0) << got.errors;
  EXPECT_EQ(got.output, "balance 1000\n");
}

#if !defined(_WIN32)
/* Permission bits stop the user nobody, not root: as root the program runs as nobody, from a
 * copy it can reach; as another user, as that user. */
TEST_F(Databases, AFolderItCannotListOrWriteIsRefusedWithTheSystemsReasonBeforeAnyChild) {
  if (const std::string why = testnobodycannotrun(); !why.empty()) GTEST_SKIP() << why;
  const bool root = geteuid() == 0;
  const std::string bin = folder + "/bin";
  std::filesystem::create_directories(bin);
  const std::string program = testcopyprogram(QDBMCHECK_PROGRAM, bin);
  const std::string library = testcopyprogram(COMPAT_LIBRARY, bin);
  const struct refusal {
    const char *what;
    std::string dir; /* --write's */
    mode_t mode;     /* of the folder made for the case */
    bool nobodys;    /* the folder is nobody's (as root) */
    std::string reason;
  } cases[] = {
      {"a folder it may write but not list", folder + "/thesis", 0300, true,
       "cannot list " + folder + "/thesis: Permission denied"},
      {"an empty folder it may not write", folder + "/thesis", 0555, true,
       "cannot write in " + folder + "/thesis: Permission denied"},
      {"a new folder in one it may not write", folder + "/thesis/databases", 0555, false,
       "cannot make " + folder + "/thesis/databases: Permission denied"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = folder + "/thesis";
    std::filesystem::create_directories(made);
    if (c.mode == 0300) testwrite(made + "/thesis.tex", "\\documentclass{book}");
    if (root && c.nobodys) {
      ASSERT_EQ(chown(made.c_str(), testnobodyid, testnobodyid), 0);
    }
    const std::map<std::string, std::string> before = testsnapshot(folder);
    ASSERT_EQ(chmod(made.c_str(), c.mode), 0);
    testoptions options;
    options.arguments = {"--write", c.dir, library};
    options.asnobody = root;
    const testresult r = testrun(program, folder, options);
    ASSERT_EQ(chmod(made.c_str(), 0755), 0);
    EXPECT_EQ(r.status, 64) << r.output;
    EXPECT_EQ(r.output, "") << "no child ran";
    EXPECT_NE(r.errors.find("qdbmcheck: " + c.reason + "\n"), std::string::npos) << r.errors;
    EXPECT_TRUE(testsnapshot(folder) == before) << "the folder changed";
    testremove(made);
  }
}
#endif

/* --read reads the manifest only as a small regular file: one that is anything else is
 * refused at once, within the test's own time limit (a hang would be killed, and fail). */
TEST_F(Databases, AManifestThatIsNoSmallRegularFileIsRefusedAtOnce) {
  std::filesystem::create_directories(std::filesystem::u8path(dir));
  const struct refusal {
    const char *what;
    std::function<void(const std::string &dir)> make;
    std::string reason;
  } cases[] = {
    {"a manifest of more than 64 KiB",
     [](const std::string &d) {
       testwrite(d + "/manifest", "qdbmcheck databases 1\n" + std::string(65536, 'x'));
     },
     "databases/manifest: larger than 65536 bytes"},
#if !defined(_WIN32)
    {"a FIFO", [](const std::string &d) { ASSERT_EQ(mkfifo((d + "/manifest").c_str(), 0644), 0); },
     "/databases/manifest: not a regular file"},
    {"a link to /dev/zero",
     [](const std::string &d) { ASSERT_EQ(symlink("/dev/zero", (d + "/manifest").c_str()), 0); },
     "/databases/manifest: a symbolic link"},
    {"no folder at all", [](const std::string &d) { testremove(d); },
     "cannot read " + dir + ": No such file or directory"},
#endif
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    testremove(dir + "/manifest");
    std::filesystem::create_directories(std::filesystem::u8path(dir));
    c.make(dir);
    const testresult r = refusedread(folder, dir);
    EXPECT_NE(r.errors.find(c.reason), std::string::npos) << r.errors;
  }
}

#if !defined(_WIN32)
/* Every file and folder the families write, and the first file inside each folder. */
std::vector<std::string> writtennames(const std::string &dir) {
  std::vector<std::string> names;
  for (const family *f : familylist()) {
    for (const std::string &name : familyfiles(*f)) {
      names.push_back(name);
      if (!std::filesystem::is_directory(std::filesystem::symlink_status(dir + "/" + name)))
        continue;
      std::vector<std::string> inside;
      for (const auto &e : std::filesystem::recursive_directory_iterator(dir + "/" + name)) {
        if (e.is_regular_file()) inside.push_back(e.path().lexically_relative(dir).string());
      }
      std::sort(inside.begin(), inside.end());
      if (!inside.empty()) names.push_back(inside.front());
    }
  }
  return names;
}

/* Another process that waits for --write to put its first manifest in place, then puts a link
 * to a file outside DIR in place of every name it writes (with rename, as an attacker would, so
 * that the name is never missing): nothing is written through them, whoever runs it. RACES
 * (QDBMCHECK_TEST_RACES) runs it more often. */
TEST_F(Databases, LinksSwappedInWhileItWritesAreNeverWrittenThrough) {
  const bool root = geteuid() == 0;
  const char *more = std::getenv("QDBMCHECK_TEST_RACES");
  const int races = more != nullptr ? std::atoi(more) : 8;
  const std::string bin = folder + "/bin", victim = folder + "/victim.txt";
  std::filesystem::create_directories(bin);
  const std::string program = testcopyprogram(QDBMCHECK_PROGRAM, bin);
  const std::string library = testcopyprogram(COMPAT_LIBRARY, bin);
  write();
  const std::vector<std::string> names = writtennames(dir);
  const std::string words = "a user's own words, which no database may replace\n";
  testwrite(victim, words);
  int swapped = 0;
  for (int as = 0; as < (root ? 2 : 1); ++as) {
    if (as == 1) {
      ASSERT_EQ(chown(folder.c_str(), testnobodyid, testnobodyid), 0);
      for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        ASSERT_EQ(lchown(e.path().c_str(), testnobodyid, testnobodyid), 0);
      ASSERT_EQ(lchown(dir.c_str(), testnobodyid, testnobodyid), 0);
    }
    for (int race = 0; race < races; ++race) {
      SCOPED_TRACE("race " + std::to_string(race) + (as == 1 ? " as nobody" : ""));
      struct stat was;
      ASSERT_EQ(stat((dir + "/manifest").c_str(), &was), 0);
      std::atomic<bool> stop{false};
      std::thread racer([&] {
        struct stat now;
        while (!stop && (stat((dir + "/manifest").c_str(), &now) != 0 || now.st_ino == was.st_ino))
          std::this_thread::yield();
        for (int round = 0; round < 200 && !stop; ++round) {
          for (const std::string &name : names) {
            const std::string link = folder + "/swap";
            unlink(link.c_str());
            if (symlink(victim.c_str(), link.c_str()) == 0 &&
                rename(link.c_str(), (dir + "/" + name).c_str()) == 0)
              ++swapped;
          }
        }
      });
      testoptions options;
      options.arguments = {"--write", dir, library};
      options.asnobody = as == 1;
      const testresult r = testrun(program, folder, options);
      stop = true;
      racer.join();
      EXPECT_EQ(testread(victim), words) << r.output << r.errors;
      /* What the links left: the next run starts from the databases alone. */
      for (const std::string &name : names) {
        struct stat at;
        if (lstat((dir + "/" + name).c_str(), &at) == 0 && S_ISLNK(at.st_mode))
          unlink((dir + "/" + name).c_str());
      }
    }
  }
  EXPECT_GT(swapped, 0) << "the racer never put a link in place";
}

/* A folder, or a file in it, of another user's is refused, root included, naming whose it is;
 * nothing is written. */
TEST_F(Databases, AFolderOrAFileOfAnotherUsersIsRefusedSayingWhose) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  write();
  for (const std::string &name : {std::string(), std::string("depot.qdbm"),
                                  std::string("vista/0001/depot"), std::string("vista")}) {
    SCOPED_TRACE(name.empty() ? "DIR" : name);
    const std::string at = name.empty() ? dir : dir + "/" + name;
    ASSERT_EQ(lchown(at.c_str(), testnobodyid, testnobodyid), 0);
    const std::map<std::string, std::string> before = testsnapshot(folder);
    const testresult r = testcheck({"--write", dir, COMPAT_LIBRARY}, folder);
    EXPECT_EQ(r.status, 64) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errors.find(at + " belongs to nobody, not to the user running qdbmcheck"),
              std::string::npos)
        << r.errors;
    EXPECT_TRUE(testsnapshot(folder) == before) << "the folder changed";
    ASSERT_EQ(lchown(at.c_str(), 0, 0), 0);
  }
}

/* --read opens only regular files and folders: a link, a FIFO, a socket or a device at any of
 * the families' paths is named and refused before any child runs, at once, and the build that
 * wrote the folder is not blamed. */
TEST_F(Databases, ReadRefusesWhatIsNoRegularFileAtEveryFamilysPathsBeforeAnyChild) {
  write();
  const std::string written = folder + "/written", outside = folder + "/outside.qdbm";
  std::filesystem::rename(dir, written);
  testwrite(outside, "a file elsewhere");
  const struct kind {
    const char *what;
    std::function<int(const std::string &)> make;
    bool rootonly;
  } kinds[] = {
      {"a symbolic link", [&](const std::string &p) { return symlink(outside.c_str(), p.c_str()); },
       false},
      {"a FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0644); }, false},
      {"a socket",
       [](const std::string &p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (p.size() >= sizeof address.sun_path) return -1;
         std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         const int bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
         close(fd);
         return bound;
       },
       false},
      {"a device",
       [](const std::string &p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)); }, true},
  };
  const std::vector<std::string> names = writtennames(written);
  for (const kind &k : kinds) {
    if (k.rootonly && geteuid() != 0) continue;
    for (const std::string &name : names) {
      SCOPED_TRACE(std::string(k.what) + " at " + name);
      testremove(dir);
      std::filesystem::copy(written, dir, std::filesystem::copy_options::recursive);
      testremove(dir + "/" + name);
      ASSERT_EQ(k.make(dir + "/" + name), 0) << std::strerror(errno);
      const testresult r = refusedread(folder, dir);
      EXPECT_NE(r.errors.find(dir + "/" + name + " is " + k.what +
                              "; --read opens only regular files and folders"),
                std::string::npos)
          << r.errors;
      EXPECT_EQ(testread(outside), "a file elsewhere");
    }
  }
}

/* A huge sparse file in place of a database is judged by what it is, not read to its end. */
TEST_F(Databases, AHugeSparseFileInPlaceOfADatabaseIsNotReadThrough) {
  write();
  testremove(dir + "/depot.qdbm");
  const int fd = open((dir + "/depot.qdbm").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  const bool made = ftruncate(fd, 10ll << 30) == 0;
  close(fd);
  if (!made) GTEST_SKIP() << "no file of 10 GB here";
  testoptions options;
  options.arguments = {"--read", dir, COMPAT_LIBRARY};
  options.environment = {"QDBMCHECK_TIMEOUT=20"};
  const testresult r = testrun(QDBMCHECK_PROGRAM, folder, options);
  EXPECT_EQ(r.status, 5) << r.output;
  EXPECT_NE(r.output.find("depot: refused: depot.qdbm: broken database file\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(differs("depot", "depot.qdbm is")), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("curia: ok\n"), std::string::npos) << r.output;
}
#endif

}  // namespace
