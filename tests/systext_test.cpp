/* The text stream against a plain translation of the whole input. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "systext.h"
#include "testsupport.h"

namespace {

/* Windows' text mode, byte by byte: CR LF reads as LF, the text ends at the first Ctrl-Z. */
std::string translate(const std::string &raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1a') break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

struct readrecord {
  std::string bytes;
  bool eof;
  bool error;
  bool operator==(const readrecord &other) const {
    return bytes == other.bytes && eof == other.eof && error == other.error;
  }
};

std::ostream &operator<<(std::ostream &out, const readrecord &r) {
  return out << "{" << r.bytes.size() << " bytes, eof " << r.eof << ", error " << r.error << "}";
}

/* Reads the whole stream in reads of `size` bytes, as the store phase does. */
std::vector<readrecord> readall(const std::string &path, std::size_t size) {
  systext text;
  std::vector<readrecord> reads;
  if (systextopen(&text, path.c_str()) != 0) return reads;
  std::vector<char> buffer(size);
  while (!systexteof(&text) && !systexterror(&text) && reads.size() < 100000) {
    std::size_t n = systextread(buffer.data(), 1, size, &text);
    reads.push_back({std::string(buffer.data(), n), systexteof(&text) != 0,
                     systexterror(&text) != 0});
  }
  systextclose(&text);
  return reads;
}

/* What the reads must give: full reads with the indicator clear, then one short read that
 * sets it (empty when the text is a multiple of the read size). */
std::vector<readrecord> expectedreads(const std::string &text, std::size_t size) {
  std::vector<readrecord> reads;
  std::size_t at = 0;
  for (; at + size <= text.size(); at += size) reads.push_back({text.substr(at, size), false, false});
  reads.push_back({text.substr(at), true, false});
  return reads;
}

std::string repeat(const std::string &unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

class Text : public ::testing::Test {
 protected:
  void SetUp() override { folder = makescratch(); }
  void TearDown() override { removetree(folder); }
  std::string folder;
};

TEST_F(Text, ReadsMatchThePlainTranslation) {
  const std::string a255(255, 'a'), a256(256, 'a');
  struct textcase {
    const char *what;
    std::string raw;
  } cases[] = {
      {"empty", ""},
      {"plain, one short read", "hello\nworld\n"},
      {"exactly one read", a256},
      {"CR LF straddling two reads", a255 + "\r\n" + "tail"},
      {"CR LF pairs throughout", repeat("line\r\n", 200)},
      {"CR LF straddling the stdio buffer", std::string(4095, 'b') + "\r\n" + "c"},
      {"lone CRs kept", "a\rb\r\rc\r\r\nd"},
      {"CR ending a read, then a lone byte", a255 + "\rx"},
      {"CR ending a read and the file", a255 + "\r"},
      {"CR at the very end", "abc\r"},
      {"Ctrl-Z at the start", "\x1a" "after"},
      {"Ctrl-Z in the middle", "before\x1a" "after\r\n"},
      {"Ctrl-Z right after a full read", a256 + "\x1a" + "after"},
      {"CR right before Ctrl-Z", a255 + "\r\x1a\n"},
      {"zero bytes kept", std::string("a\0b\0\0c", 6) + a256},
      {"CR LF making up the count", repeat("\r\n", 300)},
  };
  const std::size_t sizes[] = {256, 1, 7, 4096};
  for (const textcase &c : cases) {
    const std::string path = folder + "/text";
    writefile(path, c.raw);
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(size));
      EXPECT_EQ(readall(path, size), expectedreads(translate(c.raw), size));
    }
  }
}

TEST_F(Text, EndOfFileIsSetOnlyByAReadThatFindsNothingMore) {
  const std::string path = folder + "/text";
  writefile(path, std::string(512, 'x'));
  systext text;
  ASSERT_EQ(systextopen(&text, path.c_str()), 0);
  char buffer[256];
  EXPECT_EQ(systextread(buffer, 1, 256, &text), 256u);
  EXPECT_FALSE(systexteof(&text));
  EXPECT_EQ(systextread(buffer, 1, 256, &text), 256u);
  EXPECT_FALSE(systexteof(&text)) << "the last bytes of the text were read, but none was missing";
  EXPECT_EQ(systextread(buffer, 1, 256, &text), 0u);
  EXPECT_TRUE(systexteof(&text));
  EXPECT_EQ(systextread(buffer, 1, 256, &text), 0u);
  EXPECT_TRUE(systexteof(&text));
  EXPECT_FALSE(systexterror(&text));
  systextclose(&text);
}

TEST_F(Text, AFailingReadSetsTheErrorIndicatorAndNotEndOfFile) {
  /* Reading a directory fails, though opening it succeeds; Windows' C runtime does not open a
   * directory at all, so there the program ends as for a missing text. */
  systext text;
#if defined(_WIN32)
  ASSERT_EQ(systextopen(&text, folder.c_str()), -1);
  GTEST_SKIP() << "a directory does not open here, so no read of one can fail";
#endif
  ASSERT_EQ(systextopen(&text, folder.c_str()), 0);
  char buffer[256];
  EXPECT_EQ(systextread(buffer, 1, 256, &text), 0u);
  EXPECT_TRUE(systexterror(&text));
  EXPECT_FALSE(systexteof(&text));
  systextclose(&text);
}

TEST_F(Text, AMissingFileDoesNotOpen) {
  systext text;
  EXPECT_EQ(systextopen(&text, (folder + "/missing").c_str()), -1);
}

}  // namespace
