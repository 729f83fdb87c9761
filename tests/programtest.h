/* The built program end to end: what a run prints, and a fixture that runs it in a scratch
 * folder. Shared by the end-to-end tests of every platform. */
#ifndef PROGRAMTEST_H
#define PROGRAMTEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qdbmapi.h"
#include "qdbmlibname.h"
#include "qdbmstore.h"
#include "testsupport.h"
#include "textreference.h"

inline const std::string loadok = "qdbm load succeeded.";
inline const std::string loaderror = "qdbm load error!";

inline std::string uptozero(const std::string &s) { return s.substr(0, s.find('\0')); }

inline std::string progress(const std::string &chunk) {
  return "now reading : " + uptozero(chunk) + " \r";
}
inline std::string found(std::size_t key, const std::string &value) {
  return std::to_string(key) + " : " + uptozero(value) + "\n";
}
inline std::string notfound(std::size_t key) { return std::to_string(key) + " : DATA NOT FOUND."; }

/* The chunks a text gives: 256 bytes each, then the rest, which may be empty. */
inline std::vector<std::string> chunksof(const std::string &text) {
  std::vector<std::string> chunks;
  std::size_t at = 0;
  for (; at + 256 <= text.size(); at += 256) chunks.push_back(text.substr(at, 256));
  chunks.push_back(text.substr(at));
  return chunks;
}

/* A successful run's output when every store succeeds. */
inline std::string fullrun(const std::vector<std::string> &chunks) {
  std::string out = loadok;
  for (std::size_t i = 0; i < chunks.size(); i += 8) out += progress(chunks[i]);
  for (std::size_t i = 0; i < chunks.size(); ++i) out += found(i, chunks[i]);
  return out;
}

/* Whether an output is the one expected; if not, where it first differs, briefly. */
inline ::testing::AssertionResult sameoutput(const std::string &actual, const std::string &expected) {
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
inline ::testing::AssertionResult samerecords(const std::vector<std::string> &actual,
                                              const std::vector<std::string> &expected) {
  for (std::size_t i = 0; i < actual.size() || i < expected.size(); ++i) {
    const std::string a = i < actual.size() ? actual[i] : "<no key>";
    const std::string e = i < expected.size() ? expected[i] : "<no key>";
    if (a != e) {
      return ::testing::AssertionFailure() << "key " << i << " holds \"" << textescaped(a, 80)
                                           << "\" where \"" << textescaped(e, 80)
                                           << "\" was expected";
    }
  }
  return ::testing::AssertionSuccess();
}

/* n letters, a to z over and over, starting at `first`. */
inline std::string letters(std::size_t n, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (first - 'a' + i) % 26);
  return s;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override { folder = makescratch(); }
  void TearDown() override { removetree(folder); }

  /* Runs the program, the built one unless another is given, in the folder. What the closing
   * PAUSE prints must end the output, and is taken off it. */
  runresult run(const runoptions &options = runoptions(),
                const std::string &program = CHUNKTEST_PROGRAM) {
    runresult r = runprogram(program, folder, options);
    const std::string closing = pauseoutput();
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
    if (dpmgr.empty() || !fileexists(dpmgr)) {
      ADD_FAILURE() << "dpmgr (Debian's qdbm-util) is not installed";
      return -1;
    }
    runoptions inform;
    inform.arguments = {"inform", "test.qdbm"};
    const runresult r = runprogram(dpmgr, folder, inform);
    if (report != nullptr) *report = r.output;
    const std::string label = "records: ";
    const std::size_t at = r.output.find(label);
    if (r.status != 0 || at == std::string::npos) return -1;
    return std::atoi(r.output.c_str() + at + label.size());
  }

  /* The number of records Debian's dpmgr lists in test.qdbm, one per line, key and value
   * separated by a tab (none of the chunk test's values holds a line feed). */
  std::size_t dpmgrlisted(void) {
    runoptions list;
    list.arguments = {"list", "test.qdbm"};
    const runresult r = runprogram(DPMGR_PROGRAM, folder, list);
    EXPECT_EQ(r.status, 0) << "dpmgr list: " << r.errors;
    return static_cast<std::size_t>(std::count(r.output.begin(), r.output.end(), '\n'));
  }

  /* A copy of the program in a folder of its own, with the given file as its library. */
  std::string programwith(const std::string &library) {
    const std::string bin = folder + "/bin";
    std::filesystem::create_directories(bin);
    const std::string program = copyprogram(CHUNKTEST_PROGRAM, bin);
    if (!library.empty()) writefile(bin + "/" + QDBMLIBRARYNAME, readfile(library));
    return program;
  }

  std::string folder;
};

#endif
