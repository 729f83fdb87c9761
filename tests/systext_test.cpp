/* The text stream against a plain translation of the whole input. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "systext.h"
#include "testsupport.h"
#include "textreference.h"

namespace {

// Joins the unit to itself the given number of times, so repeat("line\r\n", 200) is 1200 raw
// bytes; zero times gives an empty string.
std::string repeat(const std::string &unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// Gives each test a scratch folder of its own, removed with whatever the test left in it, so that
// no input file outlives its test or meets another's.
class Text : public ::testing::Test {
 protected:
  void SetUp() override { folder = testscratch(); }
  void TearDown() override { testremove(folder); }
  std::string folder;
};

TEST_F(Text, ReadsMatchThePlainTranslation) {
  // These place the byte that follows them at a chunk's edge: after a255 a CR sits at offset 255,
  // the last of the first 256 bytes, and its LF at offset 256, in the next ones.
  const std::string a255(255, 'a'), a256(256, 'a');
  // Two spellings below matter. The Ctrl-Z literals are split because a hex escape takes every hex
  // digit after it, so the "a" and "f" of "after" would join it; and the zero bytes come with an
  // explicit length, as a string built from the bare literal would stop at the first of them.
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
      {"Ctrl-Z at the start",
       "\x1a"
       "after"},
      {"Ctrl-Z in the middle",
       "before\x1a"
       "after\r\n"},
      {"Ctrl-Z right after a full read", a256 + "\x1a" + "after"},
      {"CR right before Ctrl-Z", a255 + "\r\x1a\n"},
      {"zero bytes kept", std::string("a\0b\0\0c", 6) + a256},
      {"CR LF making up the count", repeat("\r\n", 300)},
  };
  // Reading 1 at a time puts a call boundary after every byte, 7 does not divide 256 and so drifts
  // against the chunks, and 4096 exceeds the length of every case but the one that straddles the
  // stdio buffer.
  const std::size_t sizes[] = {256, 1, 7, 4096};
  for (const textcase &c : cases) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(size));
      const textinput input{c.raw, size, textnofail, 0};
      // An empty difference means agreement; comparing with "" rather than testing for emptiness
      // makes a failure print what differed.
      EXPECT_EQ(textdifference(textexpected(input), textactual(input, folder)), "");
    }
  }
}

TEST_F(Text, AReadFailingMidwayDeliversWhatCameBeforeAndSetsOnlyTheErrorIndicator) {
  if (!textcanfail()) GTEST_SKIP() << "no stream here can be made to fail midway";
  const std::string a256(256, 'a');
  const struct failcase {
    const char *what;
    std::string raw;
    // The raw offset at which the underlying read fails, counted before translation: after 100
    // bytes of 'b' the CR is at 100 and the LF at 101, so 101 fails between them and 102 just
    // after the pair.
    std::size_t failat;
  } cases[] = {
      {"at once", a256, 0},
      {"in the first read", a256, 100},
      {"right after a full read", a256 + a256, 256},
      {"right after the whole text", a256, 256},
      {"between CR and LF", std::string(100, 'b') + "\r\n" + a256, 101},
      {"right after a CR LF pair", std::string(100, 'b') + "\r\n" + a256, 102},
      {"after a Ctrl-Z, which ends the text first", "abc\x1a" + a256, 10},
      {"in the second stdio buffer", std::string(5000, 'c'), 4500},
  };
  const std::size_t sizes[] = {256, 1, 4096};
  // Pieces of 1 part every CR from its LF, and 100 divides neither 256 nor 4096, so the ends of
  // pieces and of buffers fall out of step.
  const std::size_t pieces[] = {0, 1, 100};
  for (const failcase &c : cases) {
    for (std::size_t size : sizes) {
      for (std::size_t piece : pieces) {
        SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(size) + ", pieces of " +
                     std::to_string(piece));
        const textinput input{c.raw, size, c.failat, piece};
        EXPECT_EQ(textdifference(textexpected(input), textactual(input, folder)), "");
      }
    }
  }
}

/* Random inputs skewed towards what the translation treats specially: CR, LF, Ctrl-Z and zero
 * bytes, and lengths near multiples of the chunk size and of the stdio buffer. */
textinput randominput(std::mt19937 &random) {
  // Gives 0 to n - 1; n must not be 0. All choices draw on the one engine, so adding or removing a
  // draw changes what the later ones give and thus which input a seed stands for.
  auto below = [&random](std::uint32_t n) { return static_cast<std::size_t>(random() % n); };
  std::size_t length;
  switch (below(5)) {
    case 0: length = below(600); break;
    // Within three bytes of one or two stdio buffers: 4093 to 4099, or 8189 to 8195.
    case 1: length = 4096 * (1 + below(2)) + below(7) - 3; break;
    default: {
      // Within three bytes of a multiple of 256: 2 * 256 + 1 = 513 gives 510. Values below 3 are
      // kept as they are, since the subtraction would wrap around.
      const std::size_t near = 256 * below(20) + below(7);
      length = near < 3 ? near : near - 3;
    }
  }
  // Ctrl-Z ends the text, so only a third of the inputs get the extra share of it; in the others
  // those picks fall through to the arbitrary byte, which can still happen to be one.
  const bool withctrlz = below(3) == 0;
  std::string raw;
  while (raw.size() < length) {
    const std::size_t pick = below(100);
    if (pick < 12) {
      raw += "\r\n";
    } else if (pick < 30) {
      raw += '\r';
    } else if (pick < 42) {
      raw += '\n';
    } else if (pick < 50) {
      raw += '\0';
    } else if (pick < 52 && withctrlz) {
      raw += '\x1a';
    } else {
      raw += static_cast<char>(below(256));
    }
  }
  // A CR LF pair can overshoot the length by one byte; cutting it back leaves an input that ends
  // in a lone CR.
  raw.resize(length);
  // Listed four times, 256 is drawn in four cases of ten.
  const std::size_t sizes[] = {256, 256, 256, 256, 1, 2, 7, 255, 257, 4096};
  const std::size_t size = sizes[below(sizeof sizes / sizeof sizes[0])];
  std::size_t failat = textnofail;
  std::size_t piece = 0;
  if (textcanfail() && below(4) == 0) {
    // The one added lets the failure fall at the very end, after the last byte.
    failat = below(static_cast<std::uint32_t>(length + 1));
    piece = below(3) == 0 ? 0 : 1 + below(300);
  }
  return textinput{raw, size, failat, piece};
}

TEST_F(Text, SeededRandomInputsMatchThePlainTranslation) {
  /* Wine's C runtime misses a Ctrl-Z on some inputs that Windows' rules end at: the bytes
   * 8C 0D 0D 0A FB AE 1A ..., read a byte at a time, give 37 bytes rather than 5 (seed 30). */
  if (testunderwine()) GTEST_SKIP() << "Wine's text mode is not Windows' on these inputs";
  const std::uint32_t firstseed = 1, seeds = 4000;
  int failures = 0;
  for (std::uint32_t seed = firstseed; seed < firstseed + seeds && failures < 5; ++seed) {
    // A new engine for each seed lets a reported seed rebuild its input without running those
    // before it.
    std::mt19937 random(seed);
    const textinput input = randominput(random);
    const std::string difference = textdifference(textexpected(input), textactual(input, folder));
    if (difference.empty()) continue;
    ++failures;
    ADD_FAILURE() << "seed " << seed << ": " << input.raw.size() << " bytes, reads of "
                  << input.size << ", failing at "
                  << (input.failat == textnofail ? std::string("never")
                                                 : std::to_string(input.failat))
                  << ", pieces of " << input.piece << ": " << difference << "\n  input \""
                  << textescaped(input.raw, 300) << "\"";
  }
}

TEST_F(Text, EndOfFileIsSetOnlyByAReadThatFindsNothingMore) {
  const std::string path = folder + "/text";
  // Exactly two full reads, so the second takes the last byte without coming up short.
  testwrite(path, std::string(512, 'x'));
  systext text;
  ASSERT_EQ(systextopen(&text, path.c_str()), 0);
  char buffer[256];
  EXPECT_EQ(systextread(buffer, 1, 256, &text), 256u);
  EXPECT_FALSE(systexteof(&text));
  EXPECT_EQ(systextread(buffer, 1, 256, &text), 256u);
  EXPECT_FALSE(systexteof(&text)) << "the last bytes of the text were read, but none was missing";
  EXPECT_EQ(systextread(buffer, 1, 256, &text), 0u);
  EXPECT_TRUE(systexteof(&text));
  // Reading again at the end must give nothing again and leave the indicator set.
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
  // The count is 0 here just as at the end of a text; only the two indicators tell the cases
  // apart.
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
