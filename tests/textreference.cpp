/*
 * Works out which reads a text stream should deliver for an input, performs the real reads, and
 * words the first difference. textexpected translates the delivered bytes and cuts them into
 * reads; textactual writes the same input to a file and reads it through systext, with glibc
 * swapping in a stream that can fail or deliver small pieces. textdifference then compares the two
 * lists, and textescaped makes raw bytes printable.
 */
#include "textreference.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "systext.h"

std::string texttranslate(const std::string &raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1a') break;
    // A CR is kept unless an LF follows it in the input, so "a\r\r\nb" gives "a\r\nb", and a CR
    // just before a Ctrl-Z stays.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

bool operator==(const textread &a, const textread &b) {
  return a.bytes == b.bytes && a.eof == b.eof && a.error == b.error;
}

#if defined(__GLIBC__)
bool textcanfail(void) { return true; }
#else
bool textcanfail(void) { return false; }
#endif

namespace {

bool failsbeforetheend(const textinput &input) {
  // A failure exactly at the end counts: with 5 raw bytes and failat 5, every byte arrives and
  // then an error comes in place of end-of-file.
  return input.failat != textnofail && input.failat <= input.raw.size();
}

#if defined(__GLIBC__)
/* The underlying file of a failing input: its bytes in pieces, then a read error. */
struct failingsource {
  const textinput *input;
  std::size_t at;
};

ssize_t failingread(void *cookie, char *buffer, size_t size) {
  failingsource *source = static_cast<failingsource *>(cookie);
  const textinput &input = *source->input;
  if (failsbeforetheend(input) && source->at >= input.failat) {
    errno = EIO;
    return -1;
  }
  std::size_t n = std::min(size, input.raw.size() - source->at);
  // The subtraction cannot wrap, since `at` is below failat once the check above has passed. With
  // 10 raw bytes, failat 7 and piece 3, the calls deliver 3, 3 and 1 bytes, then fail. Without a
  // failure, n reaches 0 at the end, which the stream takes as end-of-file.
  if (input.failat != textnofail) n = std::min(n, input.failat - source->at);
  if (input.piece != 0) n = std::min(n, input.piece);
  std::memcpy(buffer, input.raw.data() + source->at, n);
  source->at += n;
  return static_cast<ssize_t>(n);
}
#endif

}  // namespace

std::vector<textread> textexpected(const textinput &input) {
  const bool fails = failsbeforetheend(input);
  const std::string delivered = fails ? input.raw.substr(0, input.failat) : input.raw;
  /* A Ctrl-Z among the bytes delivered ends the text before the failure is met. */
  const bool error = fails && delivered.find('\x1a') == std::string::npos;
  const std::string text = texttranslate(delivered);
  std::vector<textread> reads;
  std::size_t at = 0;
  // The size must not be 0, or this loop would never end. Text "abcde" with size 2 gives "ab",
  // "cd" and then the short "e"; "abcd" gives two full reads and an empty last one.
  for (; at + input.size <= text.size(); at += input.size) {
    reads.push_back({text.substr(at, input.size), false, false});
  }
  reads.push_back({text.substr(at), !error, error});
  return reads;
}

std::vector<textread> textactual(const textinput &input, const std::string &folder) {
  std::vector<textread> reads;
  const std::string path = folder + "/text";
  // Binary mode puts the raw bytes on disk unchanged, so any translation seen later comes from the
  // stream under test.
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return reads;
  std::fwrite(input.raw.data(), 1, input.raw.size(), out);
  std::fclose(out);

  systext text;
  if (systextopen(&text, path.c_str()) != 0) return reads;
#if defined(__GLIBC__)
  failingsource source{&input, 0};
#endif
  if (input.failat != textnofail || input.piece != 0) {
#if defined(__GLIBC__)
    // Only the underlying file is exchanged; the rest of what systextopen set up stays in use. The
    // stream reads from `source`, which therefore has to outlive it.
    std::fclose(text.file);
    cookie_io_functions_t functions{failingread, nullptr, nullptr, nullptr};
    text.file = fopencookie(&source, "r", functions);
    if (text.file == nullptr) return reads;
#else
    systextclose(&text);
    return reads;
#endif
  }
  std::vector<char> buffer(input.size);
  /* A stream that never sets an indicator is cut off rather than read for ever. */
  const std::size_t limit = input.raw.size() + 2;
  while (!systexteof(&text) && !systexterror(&text) && reads.size() < limit) {
    const std::size_t n = systextread(buffer.data(), 1, input.size, &text);
    reads.push_back(
        {std::string(buffer.data(), n), systexteof(&text) != 0, systexterror(&text) != 0});
  }
  systextclose(&text);
  return reads;
}

std::string textdifference(const std::vector<textread> &expected,
                           const std::vector<textread> &actual) {
  std::ostringstream out;
  const std::size_t common = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < common; ++i) {
    const textread &e = expected[i];
    const textread &a = actual[i];
    if (e == a) continue;
    out << "read " << i << ": expected " << e.bytes.size() << " bytes, eof " << e.eof << ", error "
        << e.error << "; got " << a.bytes.size() << " bytes, eof " << a.eof << ", error "
        << a.error;
    const auto mismatch =
        std::mismatch(e.bytes.begin(), e.bytes.end(), a.bytes.begin(), a.bytes.end());
    // When the bytes agree and only the indicators differ, no offset is given. If one read is a
    // prefix of the other, the offset is the shorter length: "ab" against "abc" gives 2.
    if (mismatch.first != e.bytes.end() || mismatch.second != a.bytes.end()) {
      out << "; bytes differ from offset " << (mismatch.first - e.bytes.begin());
    }
    return out.str();
  }
  // Reached only when all the reads in common agree, so a difference in count never hides an
  // earlier one in content.
  if (expected.size() != actual.size()) {
    out << "expected " << expected.size() << " reads, got " << actual.size();
  }
  return out.str();
}

std::string textescaped(const std::string &raw, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < raw.size() && i < limit; ++i) {
    // Without the unsigned type, a byte of 0x80 or more could be negative and print as a long run
    // of f digits instead of two digits.
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  // The limit counts input bytes, not characters written: "a\r\n" with limit 2 gives a, the two
  // characters of \r, and the dots.
  if (raw.size() > limit) out += "...";
  return out;
}
