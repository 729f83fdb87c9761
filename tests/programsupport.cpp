/*
 * Builds the exact output a run must give, and runs the program in a scratch folder to get the
 * real one. The expected text is joined from a load line, progress pieces and read-back pieces
 * over one list of chunks, in which a chunk's index is also its key. The database a run leaves is
 * then read back, in this process through the loaded library or by running dpmgr.
 */
#include "programsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "qdbmapi.h"
#include "qdbmstore.h"
#include "textreference.h"

const std::string loadok = "qdbm load succeeded.";
const std::string loaderror = "qdbm load error!";

namespace {

// Without a zero byte find gives npos, and substr then keeps the whole string.
std::string uptozero(const std::string &s) { return s.substr(0, s.find('\0')); }

}  // namespace

std::string progress(const std::string &chunk) {
  return "now reading : " + uptozero(chunk) + " \r";
}

std::string found(std::size_t key, const std::string &value) {
  return std::to_string(key) + " : " + uptozero(value) + "\n";
}

// No line feed follows, so the next key's read-back continues on the same line.
std::string notfound(std::size_t key) { return std::to_string(key) + " : DATA NOT FOUND."; }

std::vector<std::string> chunksof(const std::string &text) {
  std::vector<std::string> chunks;
  std::size_t at = 0;
  for (; at + 256 <= text.size(); at += 256) chunks.push_back(text.substr(at, 256));
  // Runs even when nothing is left, as substr accepts a start equal to the size: 512 bytes give
  // chunks of 256, 256 and 0.
  chunks.push_back(text.substr(at));
  return chunks;
}

std::string fullrun(const std::vector<std::string> &chunks) {
  std::string out = loadok;
  // All progress comes before the first read-back; 17 chunks show progress for 0, 8 and 16.
  for (std::size_t i = 0; i < chunks.size(); i += 8) out += progress(chunks[i]);
  for (std::size_t i = 0; i < chunks.size(); ++i) out += found(i, chunks[i]);
  return out;
}

::testing::AssertionResult sameoutput(const std::string &actual, const std::string &expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "the output (" << actual.size() << " bytes) differs from the one expected ("
         << expected.size() << " bytes) from byte " << at << " on: \""
         << textescaped(actual.substr(at), 80) << "\" where \""
         << textescaped(expected.substr(at), 80) << "\" was expected";
}

::testing::AssertionResult samerecords(const std::vector<std::string> &actual,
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

std::string letters(std::size_t n, char first) {
  std::string s;
  // The remainder wraps past z: three letters from 'y' are "yza".
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (first - 'a' + i) % 26);
  return s;
}

void Program::SetUp() { folder = makescratch(); }

void Program::TearDown() { removetree(folder); }

runresult Program::run(const runoptions &options) {
  return runprogram(CHUNKTEST_PROGRAM, folder, options);
}

// Fetches every key up to the one asked for and keeps the last, so key "0" still asks for one
// value.
std::string Program::stored(const char *key) { return storedkeys(std::atoi(key) + 1).back(); }

std::vector<std::string> Program::storedkeys(std::size_t count) {
  std::vector<std::string> values(count, "<no load>");
  char cwd[4096];
  // The current folder is noted before loading, so a failure there returns with no library left to
  // unload.
  if (getcwd(cwd, sizeof cwd) == nullptr || qdbmload(COMPAT_LIBRARY) != 0) return values;
  // qdbmfetch is given only a key, so the working folder decides which database it reads.
  if (chdir(folder.c_str()) == 0) {
    for (std::size_t i = 0; i < count; ++i) {
      values[i] = "<null>";
      if (char *v = qdbmfetch(std::to_string(i).c_str())) {
        values[i] = v;
        // The value is the library's memory: it is copied first, then freed through the library's
        // own function while that is still loaded.
        qdbmapi.cbfree(v);
      }
    }
  }
  if (chdir(cwd) != 0) values.assign(count, "<no way back>");
  qdbmunload();
  return values;
}

int Program::dpmgrinform(std::string *report) {
  const std::string dpmgr = DPMGR_PROGRAM;
  if (dpmgr.empty() || !fileexists(dpmgr)) {
    ADD_FAILURE() << "dpmgr (Debian's qdbm-util) is not installed";
    return -1;
  }
  runoptions inform;
  inform.arguments = {"inform", "test.qdbm"};
  const runresult r = runprogram(dpmgr, folder, inform);
  // Filled before the verdict, so a caller that gets -1 from a failed dpmgr run can still show
  // what it printed.
  if (report != nullptr) *report = r.output;
  const std::string label = "records: ";
  const std::size_t at = r.output.find(label);
  if (r.status != 0 || at == std::string::npos) return -1;
  return std::atoi(r.output.c_str() + at + label.size());
}

std::string Program::programwith(const std::string &library) {
  const std::string bin = folder + "/bin";
  // The result is not checked, so a second call in the same test reuses the folder and overwrites
  // its files.
  mkdir(bin.c_str(), 0755);
  writefile(bin + "/chunktest", readfile(CHUNKTEST_PROGRAM));
  chmod((bin + "/chunktest").c_str(), 0755);
  if (!library.empty()) writefile(bin + "/libqdbm.so", readfile(library));
  return bin + "/chunktest";
}
