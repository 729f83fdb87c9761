/* Fuzz target for the text stream: the input's bytes say how it is read and what it holds,
 * and the stream must agree with the plain reference. scripts/fuzz runs it under libFuzzer;
 * other builds link a driver that replays given files through it. */
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "textreference.h"

namespace {

/* Where the inputs are written to be opened; made once, removed at exit. */
std::string scratchfolder;

void removescratch(void) {
  std::error_code ignored;
  std::filesystem::remove_all(scratchfolder, ignored);
}

const std::string &folder(void) {
  if (scratchfolder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "systextfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    scratchfolder = pattern;
    std::atexit(removescratch);
  }
  return scratchfolder;
}

/* Four leading bytes, when there are more than four: the read size (low three bits of the
 * first), whether the underlying read fails (its fourth bit) and the size of the pieces it
 * is served in (its high four bits, 0 or a power of two), and the raw offset of the failure
 * (the next two, little-endian, modulo the length plus one). The rest is the text. */
textinput decode(const std::uint8_t *data, std::size_t size) {
  static const std::size_t readsizes[] = {256, 1, 2, 7, 255, 257, 4096, 3};
  if (size <= 4) return textinput{std::string(data, data + size), 256, textnofail, 0};
  std::string raw(data + 4, data + size);
  const std::size_t readsize = readsizes[data[0] & 7];
  const unsigned piecebits = data[0] >> 4;
  const std::size_t piece = piecebits == 0 ? 0 : std::size_t(1) << (piecebits - 1);
  std::size_t failat = textnofail;
  if ((data[0] & 8) != 0) failat = (data[1] | std::size_t(data[2]) << 8) % (raw.size() + 1);
  return textinput{raw, readsize, failat, piece};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const textinput input = decode(data, size);
  const std::string difference = textdifference(textexpected(input), textactual(input, folder()));
  if (!difference.empty()) {
    std::fprintf(stderr,
                 "text stream differs from the reference: %s\n"
                 "  reads of %zu, failing at %zd, pieces of %zu, input \"%s\"\n",
                 difference.c_str(), input.size,
                 input.failat == textnofail ? -1 : static_cast<ssize_t>(input.failat), input.piece,
                 textescaped(input.raw, 300).c_str());
    std::abort();
  }
  return 0;
}
