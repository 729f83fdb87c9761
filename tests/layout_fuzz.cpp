/* Fuzz target for the reader of QDBM's files: the input is written to a file and judged, and
 * then streamed; whatever the bytes, the verdict holds together, the trees walked from the kept
 * headers and from the file agree, and the reader neither crashes nor hangs. scripts/fuzz layout
 * runs it under libFuzzer; other builds replay its seeds (layoutfuzzseeds/) through it. */
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qdbmlayout.h"

namespace {

std::string scratchfolder;

void removescratch(void) {
  std::error_code ignored;
  std::filesystem::remove_all(scratchfolder, ignored);
}

const std::string &folder(void) {
  if (scratchfolder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "layoutfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    scratchfolder = pattern;
    std::atexit(removescratch);
  }
  return scratchfolder;
}

void fail(const char *what, const layoutverdict &v) {
  std::fprintf(stderr, "the verdict does not hold together: %s (%llu records, %llu found, %s)\n",
               what, v.records, v.found, v.damage.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string path = folder() + "/input.qdbm";
  std::FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp || std::fwrite(data, 1, size, fp) != size || std::fclose(fp) != 0) std::abort();
  layoutverdict v;
  const int rv = layoutjudge(path, &v);
  if (v.found > v.records) fail("more found than held", v);
  if (v.misfiled > v.records - v.found) fail("more misfiled than missed", v);
  if ((rv == -2) != !v.damage.empty()) fail("damage and status disagree", v);
  if (rv == 0 && v.found != v.records) fail("sound but records missed", v);
  if (v.firstmissed.size() > 5) fail("too many missed keys shown", v);
  /* Read from the file node by node, the trees must tell the same of a sound file. */
  layoutverdict f;
  const int frv = layoutjudgewithin(path, 0, &f);
  if (f.records != v.records || f.damage.empty() != v.damage.empty()) {
    fail("the kept headers and the file disagree", v);
  }
  if (v.damage.empty() && (frv != rv || f.found != v.found || f.misfiled != v.misfiled ||
                           f.cause != v.cause || f.firstmissed != v.firstmissed)) {
    fail("the kept headers and the file disagree on a sound file", v);
  }
  unsigned long long live = 0;
  layoutrecords(
      path,
      [](const layoutrecord &, void *n) {
        ++*static_cast<unsigned long long *>(n);
        return 0;
      },
      &live);
  if (v.family == "depot" && rv != -2 && live != v.records) fail("streamed another count", v);
  return 0;
}
