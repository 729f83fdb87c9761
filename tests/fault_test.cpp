/* The built program when things go wrong around it: killed in mid-run, run several times at
 * once, given a database that is not one, files and folders it may not read or write, a full
 * disk, a library planted in its working folder. Each case checks what it printed, how it
 * ended, and the files it left. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "programtest.h"

namespace {

using Faults = Program;

/* A kill in the store phase: after the program has opened the database for a store chosen
 * at random (each store opens it once, and the fetches only come after the last store), a
 * little later still, so that it comes at any point of that store or the next. */
testoptions killinstorephase(std::mt19937_64 &random, std::size_t stores) {
  testoptions options;
  options.kill.clockfile = "test.qdbm";
  options.kill.clockopening = 1 + static_cast<int>(random() % stores);
  options.kill.after = static_cast<long>(random() % 100);
  return options;
}

std::string killmoment(const testoptions &options) {
  return "killed " + std::to_string(options.kill.after) + " us after store " +
         std::to_string(options.kill.clockopening - 1) + " opened the database";
}

std::uint64_t freshseed(void) {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) | device();
}

/* How far a killed run got with its stores: the number of leading keys that hold its chunks.
 * Every later key must still hold what it held before, except the one being written when the
 * kill came, which may hold anything; `why` tells of the first that does not. */
std::size_t storedsofar(const std::vector<std::string> &after, const std::vector<std::string> &now,
                        const std::vector<std::string> &before, std::string *why) {
  std::size_t done = 0;
  while (done < after.size() && after[done] == now[done]) ++done;
  why->clear();
  for (std::size_t i = done + 1; i < after.size() && why->empty(); ++i) {
    if (after[i] != before[i]) {
      *why = "the run got to key " + std::to_string(done) + ", but key " + std::to_string(i) +
             " changed";
    }
  }
  return done;
}

/* Where the kills came: before any record was written, in the store phase, after it. */
struct killtally {
  int before = 0, during = 0, after = 0;
  void count(std::size_t done, std::size_t records) {
    if (done == 0) {
      ++before;
    } else if (done < records) {
      ++during;
    } else {
      ++after;
    }
  }
};

TEST_F(Faults, KillsWhileRecordsAreRewrittenLeaveASoundDatabaseAndTheNextRunIsExact) {
  /* Every run stores the same number of chunks of the same sizes, so Depot rewrites each
   * record where it is and the file does not grow; the text differs from run to run, so each
   * run's progress shows in the records, and the last run must rewrite every one. */
  const std::size_t length = 300 * 256 + 100, records = 301;
  testwrite(folder + "/COPYING.txt", testletters(length, 'a'));
  ASSERT_EQ(run().status, 0);
  ASSERT_EQ(dpmgrinform(), static_cast<int>(records));
  std::vector<std::string> held = storedkeys(records);
  ASSERT_TRUE(testsamerecords(held, testchunks(testletters(length, 'a'))));

  const std::uint64_t seed = freshseed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  const int kills = 40;
  killtally tally;
  for (int i = 0; i < kills; ++i) {
    const std::string text = testletters(length, static_cast<char>('b' + i % 25));
    testwrite(folder + "/COPYING.txt", text);
    const testoptions options = killinstorephase(random, records);
    SCOPED_TRACE(killmoment(options));
    run(options);
    std::string report;
    ASSERT_EQ(dpmgrinform(&report), static_cast<int>(records)) << report;
    const std::vector<std::string> now = storedkeys(records);
    std::string why;
    tally.count(storedsofar(now, testchunks(text), held, &why), records);
    ASSERT_EQ(why, "");
    held = now;
  }
  std::printf(
      "Kills: %d before the first record was rewritten, %d in the store phase, %d after "
      "it\n",
      tally.before, tally.during, tally.after);
  EXPECT_GE(tally.during, kills / 2) << "too few kills came in the store phase";

  const std::string text = testletters(length, 'z');
  testwrite(folder + "/COPYING.txt", text);
  const testresult last = run();
  EXPECT_EQ(last.status, 0) << last.errors;
  EXPECT_TRUE(testsameoutput(last.output, testexpectedrun(testchunks(text))));
  EXPECT_EQ(dpmgrinform(), static_cast<int>(records));
  EXPECT_TRUE(testsamerecords(storedkeys(records), testchunks(text)));
}

TEST_F(Faults, KillsWhileTheDatabaseGrowsLeaveItSoundOrBrokenAndThenUntouched) {
  /* Depot writes the file's size into its header only when the database is closed ("if a
   * writer opens a database but does not close it appropriately, the database will be
   * broken", says depot.h): a writer killed after it has added a record leaves a file one
   * record longer than its header says, which Depot refuses to open from then on. The program
   * must then fail every store and fetch, print the not-found lines and leave the file. */
  const std::string text = testletters(200 * 256 + 100);
  const std::vector<std::string> chunks = testchunks(text);
  const std::vector<std::string> none(chunks.size(), "<null>");
  testwrite(folder + "/COPYING.txt", text);

  const std::uint64_t seed = freshseed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  const int kills = 30;
  killtally tally;
  int broken = 0, countshort = 0;
  for (int i = 0; i < kills; ++i) {
    testremove(folder + "/test.qdbm");
    const testoptions options = killinstorephase(random, chunks.size());
    SCOPED_TRACE(killmoment(options));
    run(options);
    /* Killed before Depot wrote its header, the file is empty, which Depot takes as new. */
    const std::string before =
        testexists(folder + "/test.qdbm") ? testread(folder + "/test.qdbm") : std::string();
    if (before.empty()) {
      tally.count(0, chunks.size());
    } else if (dpmgrinform() >= 0) {
      std::string why;
      tally.count(storedsofar(storedkeys(chunks.size()), chunks, none, &why), chunks.size());
      EXPECT_EQ(why, "");
    } else {
      ++broken;
      ++tally.during;
      const testresult next = run();
      EXPECT_EQ(next.status, 0) << next.errors;
      EXPECT_TRUE(testsameoutput(next.output, testexpectedrun(chunks, testnothingfound(chunks))));
      EXPECT_TRUE(testread(folder + "/test.qdbm") == before) << "a broken database was changed";
      continue;
    }
    /* Sound, so the next run puts every record right; each is there and listed once. */
    const testresult next = run();
    EXPECT_EQ(next.status, 0) << next.errors;
    EXPECT_TRUE(testsameoutput(next.output, testexpectedrun(chunks)));
    EXPECT_TRUE(testsamerecords(storedkeys(chunks.size()), chunks));
    EXPECT_EQ(dpmgrlisted(), chunks.size());
    /* dpclose writes the file's size into the header, then the record count: a kill between
     * the two leaves a sound file whose count is one short for good, as rewriting records
     * does not recount them (dpmgr repair does). Any other count is wrong. */
    const int count = dpmgrinform();
    if (count == static_cast<int>(chunks.size()) - 1) {
      ++countshort;
    } else {
      EXPECT_EQ(count, static_cast<int>(chunks.size()));
    }
  }
  std::printf(
      "Kills: %d before the first record was written, %d in the store phase (%d of "
      "them leaving a database Depot finds broken), %d after it; %d left Depot's record "
      "count one short\n",
      tally.before, tally.during, broken, tally.after, countshort);
  RecordProperty("brokenafterkills", broken);
  RecordProperty("countshortafterkills", countshort);
  EXPECT_GE(tally.during, kills / 2) << "too few kills came in the store phase";
}

TEST_F(Faults, InterruptsWhileTheDatabaseGrowsEndTheRunByThatSignalAndLeaveItSound) {
  /* The same moments as the kills above, where a kill can break the database; an interrupt
   * there takes effect after the record operation, and the database stays one Depot opens. */
  const std::string text = testletters(200 * 256 + 100);
  const std::vector<std::string> chunks = testchunks(text);
  testwrite(folder + "/COPYING.txt", text);
  const std::uint64_t seed = freshseed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  /* Further interrupts come at the same moment as the first (a terminal that closes sends
   * SIGHUP again, a supervisor SIGTERM after a user's Ctrl-C): they stay held as well, and the
   * first ends the run. Linux delivers signals that wait together lowest number first, the
   * order they are sent in here. */
  const struct interrupt {
    const char *what;
    int signal;
    bool onterminal;
    std::vector<int> more;
  } interrupts[] = {
      {"Ctrl-C on a terminal", SIGINT, true, {}},
      {"SIGTERM by pid", SIGTERM, false, {}},
      {"SIGHUP by pid", SIGHUP, false, {}},
      {"SIGQUIT by pid", SIGQUIT, false, {}},
      {"SIGINT, then SIGTERM", SIGINT, false, {SIGTERM}},
      {"SIGHUP, then SIGQUIT and SIGTERM", SIGHUP, false, {SIGQUIT, SIGTERM}},
  };
  for (const interrupt &i : interrupts) {
    SCOPED_TRACE(i.what);
    int ended = 0;
    for (int n = 0; n < 20; ++n) {
      testremove(folder + "/test.qdbm");
      /* Only at stores, so that the run ends before its pause could wait on the terminal. */
      testoptions options = killinstorephase(random, chunks.size());
      options.kill.signal = i.signal;
      options.kill.also = i.more;
      options.onterminal = i.onterminal;
      SCOPED_TRACE(killmoment(options));
      const testresult r = testrun(CHUNKTEST_PROGRAM, folder, options);
      /* On a busy machine the test may see the opening only after the run has ended; that
       * run must have ended as usual (on a terminal the interrupt key ends its pause). */
      if (r.signal == i.signal) {
        ++ended;
      } else {
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.errors;
      }
      testoptions list;
      list.arguments = {"list", "test.qdbm"};
      const testresult listed = testrun(DPMGR_PROGRAM, folder, list);
      ASSERT_EQ(listed.status, 0) << "dpmgr list: " << listed.errors;
      const testresult next = run();
      EXPECT_EQ(next.status, 0) << next.errors;
      ASSERT_TRUE(testsameoutput(next.output, testexpectedrun(chunks)));
    }
    std::printf("%s: %d of 20 runs ended by it\n", i.what, ended);
    EXPECT_GE(ended, 10) << "too few interrupts came before the run ended";
  }
}

/* Seconds since the clock's start. */
double secondssince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(Faults, AnInterruptEndsARunThatWaitsForTheDatabaseAndLeavesItAsItWas) {
  /* A run can wait inside a record operation, with nothing written yet: for the lock another
   * process holds on the database, or for a writer at the far end of a FIFO. An interrupt then
   * ends it within a few seconds, and the database is what it was. A write lock of the run's
   * own on part of the file, taken before it started, is not Depot's and changes nothing. */
  const std::string text = testletters(3 * 256 + 10);
  testwrite(folder + "/COPYING.txt", text);
  ASSERT_EQ(run().status, 0);
  const std::string sound = testread(folder + "/test.qdbm");
  const struct waiting {
    const char *what;
    bool fifo;
    bool prelocked; /* the run holds bytes 1 to 100, the other process the bytes after them */
  } cases[] = {
      {"another process holds the database's lock", false, false},
      {"test.qdbm is a FIFO", true, false},
      {"another process holds a lock, the run one of its own from before it started", false, true},
  };
  for (const waiting &w : cases) {
    SCOPED_TRACE(w.what);
    const std::string database = folder + "/test.qdbm";
    if (w.fifo) {
      testremove(database);
      ASSERT_EQ(mkfifo(database.c_str(), 0644), 0);
    }
    for (int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(strsignal(signal));
      int locked = -1;
      if (!w.fifo) {
        /* Held as Depot's own writer holds it. Any descriptor of the file that this process
         * closes would drop the lock, so the file is read only after the run. */
        locked = open(database.c_str(), O_RDWR);
        ASSERT_GE(locked, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = w.prelocked ? 101 : 0;
        ASSERT_EQ(fcntl(locked, F_SETLK, &lock), 0);
      }
      testoptions options;
      options.kill.after = 500000; /* well inside the wait: the text takes milliseconds */
      options.kill.signal = signal;
      if (w.prelocked) options.prelocked = "test.qdbm";
      /* A run that does not end is let go after 40 s, so that the test fails, not hangs; an
       * interrupted one may take 20 s on a loaded 2-core machine under the sanitizers. */
      std::atomic<bool> ended{false};
      std::thread release([&] {
        for (int i = 0; i < 400 && !ended; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        struct flock unlock {};
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        if (locked >= 0) fcntl(locked, F_SETLK, &unlock);
      });
      const auto started = std::chrono::steady_clock::now();
      const testresult r = testrun(CHUNKTEST_PROGRAM, folder, options);
      const double seconds = secondssince(started);
      ended = true;
      release.join();
      if (locked >= 0) close(locked);
      EXPECT_EQ(r.signal, signal) << "status " << r.status << ", " << r.errors;
      EXPECT_LT(seconds, 20.0) << "the interrupt did not end the wait";
      std::printf("%s, %s: ended after %.2f s\n", w.what, strsignal(signal), seconds);
    }
    struct stat info;
    ASSERT_EQ(lstat(database.c_str(), &info), 0);
    if (w.fifo) {
      EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is left as it was";
      testremove(database);
      testwrite(database, sound);
    } else {
      EXPECT_EQ(testread(database), sound) << "the database is left byte for byte";
    }
  }
}

/* The words that run a program in a pid namespace of its own with the host's /proc: unshare
 * -pf as root, unshare -Urpf where user namespaces let anyone have one; none, and why, where
 * neither works. */
std::vector<std::string> pidnamespace(std::string *why) {
  const std::string unshare = "/usr/bin/unshare";
  for (const char *flags : {"-pf", "-Urpf"}) {
    const std::string probe = unshare + " " + flags + " true >/dev/null 2>&1";
    if (testexists(unshare) && std::system(probe.c_str()) == 0) return {unshare, flags, "--"};
  }
  *why = "no pid namespace to be had: neither unshare -pf nor unshare -Urpf runs here";
  return {};
}

TEST_F(Faults, AnInterruptInAPidNamespaceWaitsWhileDepotWritesAndLeavesTheDatabaseSound) {
  /* There /proc/locks names the run by its pid in the host's namespace, not by getpid(), and
   * the run must still see that it holds Depot's write lock. The first write to a new
   * database, its header, lands and then takes three seconds, as on a slow disk; the header
   * alone is a database Depot finds broken, so the interrupt must wait for the close. */
  std::string why;
  const std::vector<std::string> launcher = pidnamespace(&why);
  if (launcher.empty()) GTEST_SKIP() << why;
  testwrite(folder + "/COPYING.txt", testletters(600));
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    testremove(folder + "/test.qdbm");
    testremove(folder + "/slow-write-begun");
    testoptions options;
    options.launcher = launcher;
    options.environment = {"LD_PRELOAD=" + testfake("fakeslowwrite")};
    options.kill.clockfile = "slow-write-begun";
    options.kill.after = 300000; /* in the slow write */
    options.kill.signal = signal;
    const auto started = std::chrono::steady_clock::now();
    const testresult r = testrun(CHUNKTEST_PROGRAM, folder, options);
    const double seconds = secondssince(started);
    /* The run is its namespace's first process, which no signal's default action ends: it
     * exits with 128 and the signal's number instead, which is what a shell shows either way. */
    EXPECT_TRUE(r.signal == signal || r.status == 128 + signal)
        << "signal " << r.signal << ", status " << r.status << ", " << r.errors;
    EXPECT_GE(seconds, 3.0) << "ended inside Depot's write";
    testoptions list;
    list.arguments = {"list", "test.qdbm"};
    const testresult listed = testrun(DPMGR_PROGRAM, folder, list);
    EXPECT_EQ(listed.status, 0) << "dpmgr list: " << listed.errors;
    EXPECT_GE(dpmgrinform(), 0) << "dpmgr inform finds no sound database";
  }
}

TEST_F(Faults, AnInterruptHeldWhileTheDatabaseIsBeingWrittenWaitsForTheClose) {
  /* The other side of the above: a record operation that holds its write lock may have begun
   * to write, and however long it takes, the interrupt waits for it. The slow library holds
   * the store of key 1, under its write lock, until the test says go, three seconds on. */
  const std::string program = programwith(testfake("fakeslowstore"));
  testwrite(folder + "/COPYING.txt", testletters(600));
  testoptions options;
  options.kill.clockfile = "test.qdbm";
  options.kill.clockopening = 2; /* the store of key 1 */
  options.kill.after = 100000;
  options.kill.signal = SIGINT;
  std::thread go([this] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    testwrite(folder + "/go", "");
  });
  const auto started = std::chrono::steady_clock::now();
  const testresult r = testrun(program, folder, options);
  const double seconds = secondssince(started);
  go.join();
  EXPECT_EQ(r.signal, SIGINT) << "status " << r.status << ", " << r.errors;
  EXPECT_GE(seconds, 3.0) << "ended while the store held its write lock";
}

TEST_F(Faults, AnInterruptIgnoredFromTheStartStaysIgnored) {
  /* As under nohup: the signal comes in the store phase and the run goes on to its end. */
  const std::string text = testletters(100 * 256 + 10);
  testwrite(folder + "/COPYING.txt", text);
  for (int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    testremove(folder + "/test.qdbm");
    testoptions options;
    options.kill.clockfile = "test.qdbm";
    options.kill.clockopening = 20;
    options.kill.after = 0;
    options.kill.signal = signal;
    options.kill.ignoredatstart = true;
    const testresult r = run(options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(testsameoutput(r.output, testexpectedrun(testchunks(text))));
  }
}

TEST_F(Faults, CopiesRunAtOnceInOneFolderEachPrintExactlyAndTheDatabaseIsRight) {
  const std::size_t copies = 8;
  const std::size_t length = 200 * 256 + 50;
  /* First from no database at all, then over the records of the first round. */
  for (char first : {'a', 'q'}) {
    SCOPED_TRACE(std::string("text starting at ") + first);
    const std::string text = testletters(length, first);
    testwrite(folder + "/COPYING.txt", text);
    std::vector<testresult> results(copies);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < copies; ++i) {
      threads.emplace_back([this, &results, i] { results[i] = run(); });
    }
    for (std::thread &thread : threads) thread.join();
    const std::vector<std::string> chunks = testchunks(text);
    for (std::size_t i = 0; i < copies; ++i) {
      SCOPED_TRACE("copy " + std::to_string(i));
      EXPECT_EQ(results[i].status, 0) << results[i].errors;
      EXPECT_TRUE(testsameoutput(results[i].output, testexpectedrun(chunks)));
    }
    EXPECT_EQ(dpmgrinform(), static_cast<int>(chunks.size()));
    EXPECT_TRUE(testsamerecords(storedkeys(chunks.size()), chunks));
  }
}

TEST_F(Faults, ADatabaseThatIsNoDepotFileFailsEveryStoreAndFetchAndIsLeftAsItWas) {
  /* A sound database to cut and pad. */
  testwrite(folder + "/COPYING.txt", testletters(2000));
  ASSERT_EQ(run().status, 0);
  const std::string sound = testread(folder + "/test.qdbm");
  ASSERT_GT(sound.size(), 33000u) << "records past Depot's header and buckets";

  const struct badcase {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"a short text", "not a database\n"},
      {"a text longer than Depot's header and buckets", testletters(40000)},
      {"a Depot file cut short", sound.substr(0, sound.size() - 100)},
      {"a Depot file with bytes added", sound + "trailing"},
  };
  const std::string text = testletters(600);
  testwrite(folder + "/COPYING.txt", text);
  for (const badcase &c : cases) {
    SCOPED_TRACE(c.what);
    testwrite(folder + "/test.qdbm", c.bytes);
    const testresult r = run();
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(testsameoutput(
        r.output, testexpectedrun(testchunks(text), testnothingfound(testchunks(text)))));
    EXPECT_EQ(testread(folder + "/test.qdbm"), c.bytes);
  }

  SCOPED_TRACE("a directory");
  testremove(folder + "/test.qdbm");
  ASSERT_EQ(mkdir((folder + "/test.qdbm").c_str(), 0755), 0);
  testwrite(folder + "/test.qdbm/inside", "kept");
  const testresult r = run();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(testsameoutput(
      r.output, testexpectedrun(testchunks(text), testnothingfound(testchunks(text)))));
  struct stat info;
  ASSERT_EQ(stat((folder + "/test.qdbm").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(testread(folder + "/test.qdbm/inside"), "kept");
}

TEST_F(Faults, AnUnwritableWorkingFolderGetsNoDatabaseAndEveryKeyIsNotFound) {
  if (const std::string why = testnobodycannotrun(); !why.empty()) GTEST_SKIP() << why;
  if (geteuid() != 0 && access("/", W_OK) == 0) GTEST_SKIP() << "cannot make a folder unwritable";
  const std::string program = programwith(COMPAT_LIBRARY);
  const std::string text = testletters(3 * 256 + 10);
  testwrite(folder + "/COPYING.txt", text);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  testoptions asnobody;
  asnobody.asnobody = true;
  const testresult r = testrun(program, folder, asnobody);
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(testsameoutput(
      r.output, testexpectedrun(testchunks(text), testnothingfound(testchunks(text)))));
  EXPECT_FALSE(testexists(folder + "/test.qdbm"));
  EXPECT_EQ(testread(folder + "/COPYING.txt"), text);
}

/* Whether the read-back part of an output is, key by key, one of: the value this run stored,
 * the value an earlier run left, or the not-found line. */
bool readbackisoneof(std::string rest, const std::vector<std::string> &now,
                     const std::vector<std::string> &earlier, std::string *why) {
  for (std::size_t i = 0; i < now.size(); ++i) {
    std::vector<std::string> lines{testreadback(i, now[i]), testreadback(i, std::nullopt)};
    if (i < earlier.size()) lines.push_back(testreadback(i, earlier[i]));
    bool matched = false;
    for (const std::string &line : lines) {
      if (rest.compare(0, line.size(), line) == 0) {
        rest.erase(0, line.size());
        matched = true;
        break;
      }
    }
    if (!matched) {
      *why = "key " + std::to_string(i) + ": " + rest.substr(0, 80);
      return false;
    }
  }
  *why = rest.empty() ? "" : "left over: " + rest.substr(0, 80);
  return rest.empty();
}

class FullDisk : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    /* A mount namespace of this test's own, so that the small file system goes with it. */
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=100k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount2(folder.c_str(), MNT_DETACH);
    Program::TearDown();
  }
  bool mounted = false;
};

TEST_F(FullDisk, TheRunEndsAndPrintsOnlyWhatItMay) {
  const std::string earlier = testletters(600, 'e');
  testwrite(folder + "/COPYING.txt", earlier);
  ASSERT_EQ(run().output, testexpectedrun(testchunks(earlier)));

  /* The text and the database's buckets take most of the 100 KiB; the records run out of it. */
  const std::string text = testletters(160 * 256 + 10);
  testwrite(folder + "/COPYING.txt", text);
  ASSERT_EQ(testread(folder + "/COPYING.txt"), text) << "the text itself does not fit";
  const std::vector<std::string> chunks = testchunks(text);
  const testresult r = run();
  EXPECT_EQ(r.status, 0) << r.errors;
  std::string head = testloadok;
  for (std::size_t i = 0; i < chunks.size(); i += 8) head += testprogress(chunks[i]);
  ASSERT_EQ(r.output.substr(0, head.size()), head);
  std::string why;
  EXPECT_TRUE(readbackisoneof(r.output.substr(head.size()), chunks, testchunks(earlier), &why))
      << why;
  EXPECT_EQ(testread(folder + "/COPYING.txt"), text);

  std::string report;
  const int records = dpmgrinform(&report);
  struct stat info;
  stat((folder + "/test.qdbm").c_str(), &info);
  std::printf("After the disk filled up: test.qdbm has %lld bytes; %s\n",
              static_cast<long long>(info.st_size),
              records >= 0 ? ("dpmgr finds " + std::to_string(records) + " records").c_str()
                           : "dpmgr finds it broken");
  RecordProperty("recordsafterdiskfull", records);

  /* A later run, with room again, also ends and prints only what it may. */
  testremove(folder + "/COPYING.txt");
  testwrite(folder + "/COPYING.txt", earlier);
  const testresult again = run();
  EXPECT_EQ(again.status, 0) << again.errors;
  head = testloadok + testprogress(testchunks(earlier)[0]);
  ASSERT_EQ(again.output.substr(0, head.size()), head);
  EXPECT_TRUE(readbackisoneof(again.output.substr(head.size()), testchunks(earlier), chunks, &why))
      << why;
}

TEST_F(FullDisk, AQdbmcheckReportThatDoesNotFitIsAWriteErrorOfItsOwn) {
  std::string command;
  for (const std::string &word : testcommand(QDBMCHECK_PROGRAM)) command += "'" + word + "' ";
  testwrite(folder + "/report",
            "#!/bin/sh\nexec " + command + "--exercise '" + COMPAT_LIBRARY + "' >report.txt\n");
  chmod((folder + "/report").c_str(), 0755);
  /* What is left of the 100 KiB is filled up. */
  testwrite(folder + "/filler", std::string(200 * 1024, 'f'));
  const testresult r = testrun(folder + "/report", folder);
  EXPECT_EQ(r.status, 74);
  EXPECT_EQ(r.errors, "qdbmcheck: write error: No space left on device\n");
}

}  // namespace
