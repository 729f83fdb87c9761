/* The built program end to end: what a run prints, and a fixture that runs it in a scratch
 * folder. Shared by the end-to-end tests of every platform. */
#ifndef PROGRAMTEST_H
#define PROGRAMTEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qdbmapi.h"
#include "qdbmlibname.h"
#include "qdbmstore.h"
#include "testsupport.h"
#include "textreference.h"

inline const std::string testloadok = "qdbm load succeeded.";
inline const std::string testloaderror = "qdbm load error!";

/* What the read-back of a key finds: the value stored under it, or nothing. */
typedef std::optional<std::string> testvalue;

inline std::string testuptozero(const std::string &s) { return s.substr(0, s.find('\0')); }

/* The lines of one chunk's progress and of one key's read-back. */
inline std::string testprogress(const std::string &chunk) {
  return "now reading : " + testuptozero(chunk) + " \r";
}
inline std::string testreadback(std::size_t key, const testvalue &value) {
  return std::to_string(key) + (value ? " : " + testuptozero(*value) + "\n" : " : DATA NOT FOUND.");
}

/* The chunks a text gives: 256 bytes each, then the rest, which may be empty. */
inline std::vector<std::string> testchunks(const std::string &text) {
  std::vector<std::string> chunks;
  std::size_t at = 0;
  for (; at + 256 <= text.size(); at += 256) chunks.push_back(text.substr(at, 256));
  chunks.push_back(text.substr(at));
  return chunks;
}

/* The whole output of a run whose library binds, on a text of these chunks: the load line,
 * the progress of every eighth chunk, then each key's read-back, the value given for it, or
 * the chunk itself when none is given (every store succeeded). */
inline std::string testexpectedrun(const std::vector<std::string> &chunks,
                                   std::vector<testvalue> readback = {}) {
  if (readback.empty()) readback.assign(chunks.begin(), chunks.end());
  std::string out = testloadok;
  for (std::size_t i = 0; i < chunks.size(); i += 8) out += testprogress(chunks[i]);
  for (std::size_t i = 0; i < readback.size(); ++i) out += testreadback(i, readback[i]);
  return out;
}

/* A read-back that finds nothing under any key, as after stores that all failed. */
inline std::vector<testvalue> testnothingfound(const std::vector<std::string> &chunks) {
  return std::vector<testvalue>(chunks.size());
}

/* Whether an output is the one expected; if not, where it first differs, briefly. */
inline ::testing::AssertionResult testsameoutput(const std::string &actual,
                                                 const std::string &expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "the output (" << actual.size() << " bytes) differs from the one expected ("
         << expected.size() << " bytes) from byte " << at << " on: \""
         << textescaped(actual.substr(at), 80) << "\" where \""
         << textescaped(expected.substr(at), 80) << "\" was expected";
}

/* Whether the values under the keys 0, 1, ... are the ones expected; if not, the first key
 * that differs. */
inline ::testing::AssertionResult testsamerecords(const std::vector<std::string> &actual,
                                                  const std::vector<std::string> &expected) {
  for (std::size_t i = 0; i < actual.size() || i < expected.size(); ++i) {
    const std::string a = i < actual.size() ? actual[i] : "<no key>";
    const std::string e = i < expected.size() ? expected[i] : "<no key>";
    if (a != e) {
      return ::testing::AssertionFailure()
             << "key " << i << " holds \"" << textescaped(a, 80) << "\" where \""
             << textescaped(e, 80) << "\" was expected";
    }
  }
  return ::testing::AssertionSuccess();
}

/* n testletters, a to z over and over, starting at `first`. */
inline std::string testletters(std::size_t n, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (first - 'a' + i) % 26);
  return s;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override { folder = testscratch(); }
  void TearDown() override { testremove(folder); }

  /* Runs the program, the built one unless another is given, in the folder. What the closing
   * PAUSE prints must end the output, and is taken off it. */
  testresult run(const testoptions &options = testoptions(),
                 const std::string &program = CHUNKTEST_PROGRAM) {
    testresult r = testrun(program, folder, options);
    const std::string closing = testpauseoutput();
    if (r.output.size() >= closing.size() &&
        r.output.compare(r.output.size() - closing.size(), closing.size(), closing) == 0) {
      r.output.resize(r.output.size() - closing.size());
    } else {
      ADD_FAILURE() << "the output does not end with the pause's \"" << closing << "\"";
    }
    return r;
  }

  /* What test.qdbm holds under the key, read in this process through the real library. */
  std::string stored(const char *key) { return storedkeys(std::stoul(key) + 1).back(); }

  /* What it holds under the keys 0 to count - 1, "<null>" where nothing, in one load. */
  std::vector<std::string> storedkeys(std::size_t count) {
    std::vector<std::string> values(count, "<no load>");
    if (qdbmload(COMPAT_LIBRARY) != 0) return values;
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    for (std::size_t i = 0; i < count; ++i) {
      values[i] = "<null>";
      if (char *v = qdbmfetch(std::to_string(i).c_str())) {
        values[i] = v;
        qdbmapi.cbfree(v);
      }
    }
    std::filesystem::current_path(cwd);
    qdbmunload();
    return values;
  }

  /* The number of records Debian's dpmgr finds in test.qdbm, -1 when it finds no sound Depot
   * database there; what it printed goes to the report. */
  int dpmgrinform(std::string *report = nullptr) {
    const std::string dpmgr = DPMGR_PROGRAM;
    if (dpmgr.empty() || !testexists(dpmgr)) {
      ADD_FAILURE() << "dpmgr (Debian's qdbm-util) is not installed";
      return -1;
    }
    testoptions inform;
    inform.arguments = {"inform", "test.qdbm"};
    const testresult r = testrun(dpmgr, folder, inform);
    if (report != nullptr) *report = r.output;
    const std::string label = "records: ";
    const std::size_t at = r.output.find(label);
    if (r.status != 0 || at == std::string::npos) return -1;
    return std::atoi(r.output.c_str() + at + label.size());
  }

  /* The number of records Debian's dpmgr lists in test.qdbm, one per line, key and value
   * separated by a tab (none of the chunk test's values holds a line feed). */
  std::size_t dpmgrlisted(void) {
    testoptions list;
    list.arguments = {"list", "test.qdbm"};
    const testresult r = testrun(DPMGR_PROGRAM, folder, list);
    EXPECT_EQ(r.status, 0) << "dpmgr list: " << r.errors;
    return static_cast<std::size_t>(std::count(r.output.begin(), r.output.end(), '\n'));
  }

  /* A copy of the program in a folder of its own, with the given file as its library. */
  std::string programwith(const std::string &library) {
    const std::string bin = folder + "/bin";
    std::filesystem::create_directories(bin);
    const std::string program = testcopyprogram(CHUNKTEST_PROGRAM, bin);
    if (!library.empty()) testwrite(bin + "/" + QDBMLIBRARYNAME, testread(library));
    return program;
  }

  std::string folder;
};

#endif
