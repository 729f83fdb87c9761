/* The benchmark's programs: the floor and the one-handle variant must give the chunk test's
 * output and database byte for byte, or the benchmark compares different work; and its text
 * generator must give what the benchmark reads off it. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "programtest.h"
#include "testsupport.h"

namespace {

// The chunk test is itself in the list and comes first: expectsame therefore runs it a second time
// against its own earlier outcome, and the unwritable-database test takes its expected output from
// this first entry.
const char *const programs[] = {CHUNKTEST_PROGRAM, BENCH_FLOOR_PROGRAM, BENCH_ONEHANDLE_PROGRAM};

// What one run left behind. The separate flag keeps a database that was never created apart from
// one that exists but is empty.
struct outcome {
  int status;
  std::string output;
  bool hasdatabase;
  std::string database;
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// folder and with the run counter at 0.
class Floor : public ::testing::Test {
 protected:
  void SetUp() override { folder = testscratch(); }
  void TearDown() override { testremove(folder); }

  /* Runs the program in a fresh folder holding the text (none when null) and, when given, the
   * database an earlier run left. */
  outcome run(const char *program, const std::string *text, const std::string *earlier = nullptr,
              const testoptions &options = testoptions()) {
    // The counter makes a new folder for each run, so no program sees a database left by another
    // unless the caller passes it in as earlier.
    const std::string where = folder + "/" + std::to_string(runs++);
    mkdir(where.c_str(), 0755);
    if (text != nullptr) testwrite(where + "/COPYING.txt", *text);
    if (earlier != nullptr) testwrite(where + "/test.qdbm", *earlier);
    testresult r = testrun(program, where, options);
    const std::string database = where + "/test.qdbm";
    return {r.status, r.output, testexists(database), testread(database)};
  }

  /* Every program's outcome equals the chunk test's. */
  void expectsame(const std::string *text, const std::string *earlier = nullptr) {
    const outcome expected = run(CHUNKTEST_PROGRAM, text, earlier);
    EXPECT_EQ(expected.status, 0);
    for (const char *program : programs) {
      SCOPED_TRACE(program);
      const outcome got = run(program, text, earlier);
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(got.output, expected.output);
      EXPECT_EQ(got.hasdatabase, expected.hasdatabase);
      EXPECT_EQ(got.database, expected.database);
    }
  }

  std::string folder;
  // Shared by run and by the tests that build their own "dir" and "ro" folders; each use must
  // increment it, or mkdir would meet an existing folder.
  int runs = 0;
};

/* A text where CR, LF, zero bytes and CR LF pairs fall at every offset of a read. */
std::string mixed(std::size_t n) {
  // A char array, not a string literal, so sizeof is exactly 8 with no terminator. CR and LF each
  // fill two of the eight places, which makes them about a quarter of the text each.
  const char alphabet[] = {'a', 'b', '\r', '\n', ' ', '\0', '\r', '\n'};
  std::string s;
  unsigned state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    // The fixed seed and the defined wraparound of unsigned arithmetic give the same text on every
    // call. The index comes from the higher bits because the low bits of such a generator repeat
    // after short periods.
    state = state * 1103515245u + 12345u;
    s += alphabet[(state >> 16) % sizeof alphabet];
  }
  return s;
}

TEST_F(Floor, GivesTheChunkTestsOutputAndDatabase) {
  // The lengths sit around 256-byte pieces: 255 letters put the CR at offset 255 and the LF at
  // 256, so the pair is split. The zero byte is built with std::string(1, '\0') because appending
  // the literal "\0" would add nothing.
  const struct textcase {
    const char *what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"300 bytes", testletters(300)},
      {"512 bytes", testletters(512)},
      {"CR LF straddling a read", testletters(255) + "\r\n" + "end"},
      {"lone CR at the start of a read", testletters(256) + "\rx"},
      {"final CR", testletters(255) + "\r"},
      {"CR before a Ctrl-Z", testletters(100) + "\r\x1a" + "\n"},
      {"Ctrl-Z first", "\x1a" + testletters(300)},
      {"zero byte", testletters(10) + std::string(1, '\0') + testletters(400)},
      {"mixed, 64 KB", mixed(65536)},
      {"mixed, then Ctrl-Z", mixed(5000) + "\x1a" + mixed(700)},
  };
  for (const textcase &c : cases) {
    SCOPED_TRACE(c.what);
    expectsame(&c.text);
  }
}

TEST_F(Floor, GivesTheChunkTestsOutputOnTheLicenceText) {
  const std::string license = "/usr/share/common-licenses/GPL-3";
  if (!testexists(license)) GTEST_SKIP() << license << " is not on this machine";
  const std::string text = testread(license);
  expectsame(&text);
}

TEST_F(Floor, KeepsAnEarlierRunsRecordsAsTheChunkTestDoes) {
  // 2000 bytes make eight pieces of up to 256 bytes, while the later 300-byte text makes only two,
  // so the second run starts from a database holding more than it has text for.
  const std::string longer = std::string(2000, 'L');
  const outcome first = run(CHUNKTEST_PROGRAM, &longer);
  ASSERT_TRUE(first.hasdatabase);
  const std::string shorter = testletters(300);
  expectsame(&shorter, &first.database);
}

TEST_F(Floor, MissingOrUnreadableTextPrintsOnlyTheLoadLine) {
  expectsame(nullptr);
  for (const char *program : programs) {
    SCOPED_TRACE(program);
    const std::string where = folder + "/dir" + std::to_string(runs++);
    mkdir(where.c_str(), 0755);
    // A directory in the text's place exists under the right name but cannot be read as a file.
    // run can only write a regular file there, so this case builds its folder by hand.
    mkdir((where + "/COPYING.txt").c_str(), 0755);
    testresult r = testrun(program, where);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, testloadok);
    EXPECT_FALSE(testexists(where + "/test.qdbm"));
  }
}

TEST_F(Floor, UnwritableDatabasePrintsWhatItHeldAsTheChunkTestDoes) {
  if (const std::string why = testnobodycannotrun(); !why.empty()) GTEST_SKIP() << why;
  if (geteuid() != 0 && access("/", W_OK) == 0) GTEST_SKIP() << "cannot make a file unwritable";
  const std::string old = testletters(300);
  const outcome first = run(CHUNKTEST_PROGRAM, &old);
  ASSERT_TRUE(first.hasdatabase);
  const std::string now = std::string(600, 'N');
  testoptions asnobody;
  asnobody.asnobody = true; /* as root, permission bits would not stop the writer */
  /* Copies that nobody can reach, the chunk test's library beside it. */
  const std::string bin = folder + "/bin";
  mkdir(bin.c_str(), 0755);
  testwrite(bin + "/" + QDBMLIBRARYNAME, testread(COMPAT_LIBRARY));
  std::string expected;
  for (const char *built : programs) {
    SCOPED_TRACE(built);
    const std::string program = testcopyprogram(built, bin);
    // run is not used here because the database's mode must change between writing the file and
    // starting the program.
    const std::string where = folder + "/ro" + std::to_string(runs++);
    mkdir(where.c_str(), 0755);
    testwrite(where + "/COPYING.txt", now);
    testwrite(where + "/test.qdbm", first.database);
    chmod((where + "/test.qdbm").c_str(), 0444);
    testresult r = testrun(program, where, asnobody);
    EXPECT_EQ(r.status, 0);
    // The chunk test's output becomes the reference for the programs after it; the comparison
    // after the loop then checks that reference against an independently built value.
    if (expected.empty()) expected = r.output;
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(testread(where + "/test.qdbm"), first.database);
  }
  // The old 300 letters were stored as 256 and 44 bytes, while the new 600 bytes make pieces of
  // 256, 256 and 88. The third piece therefore has no old record, hence the nullopt.
  EXPECT_EQ(expected,
            testexpectedrun(testchunks(now), {old.substr(0, 256), old.substr(256), std::nullopt}));
}

/* Runs a benchmark tool with arguments and returns its standard output. */
std::string tool(const std::string &command) {
  // Stays empty when popen fails, and the command's exit status is dropped, so callers must judge
  // a run by what it produced.
  std::string out;
  if (std::FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Waits for the command to end, so a file it writes is complete when the caller reads it.
    pclose(pipe);
  }
  return out;
}

TEST_F(Floor, GeneratedTextsArePrintableLinesOfExactlyTheSizeAndAlwaysTheSame) {
  for (const char *size : {"0", "1", "300", "100000"}) {
    SCOPED_TRACE(size);
    const std::string a = folder + "/a.txt";
    const std::string b = folder + "/b.txt";
    tool(std::string(BENCH_TEXT_PROGRAM) + " " + size + " " + a);
    tool(std::string(BENCH_TEXT_PROGRAM) + " " + size + " " + b);
    const std::string text = testread(a);
    EXPECT_EQ(text.size(), std::stoul(size));
    EXPECT_EQ(text, testread(b));
    // back() on an empty string is undefined, and size 0 gives an empty text.
    if (!text.empty()) {
      EXPECT_EQ(text.back(), '\n');
    }
    std::size_t longest = 0, line = 0;
    for (char c : text) {
      // Bytes from 0x80 up fail whether char is signed or not: as negative values they miss the
      // lower bound, as positive ones the upper.
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << static_cast<int>(c);
      // The newline is not counted, so a line of 80 characters plus its newline still passes.
      line = c == '\n' ? 0 : line + 1;
      if (line > longest) longest = line;
    }
    EXPECT_LE(longest, 80u);
  }
}

}  // namespace
