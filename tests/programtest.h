/* The built program end to end: what a run prints, and a fixture that runs it in a scratch
 * folder. Shared by the end-to-end tests of every platform. */
#ifndef PROGRAMTEST_H
#define PROGRAMTEST_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qdbmapi.h"
#include "qdbmlibname.h"
#include "qdbmstore.h"
#include "testsupport.h"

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

inline std::string letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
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
  std::string stored(const char *key) {
    if (qdbmload(COMPAT_LIBRARY) != 0) return "<no load>";
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::string value = "<null>";
    if (char *v = qdbmfetch(key)) {
      value = v;
      qdbmapi.cbfree(v);
    }
    std::filesystem::current_path(cwd);
    qdbmunload();
    return value;
  }

  /* A copy of the program in a folder of its own, with the given file as its library. */
  std::string programwith(const std::string &library) {
    const std::string bin = folder + "/bin";
    std::filesystem::create_directories(bin);
    const std::string program =
        bin + "/" + std::filesystem::path(CHUNKTEST_PROGRAM).filename().string();
    writefile(program, readfile(CHUNKTEST_PROGRAM));
    std::filesystem::permissions(program, std::filesystem::perms::owner_all |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
    if (!library.empty()) writefile(bin + "/" + QDBMLIBRARYNAME, readfile(library));
    return program;
  }

  std::string folder;
};

#endif
