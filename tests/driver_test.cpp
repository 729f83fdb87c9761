/* The driver's own pieces: key texts and chunk reads. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chunkdriver.h"
#include "testsupport.h"

namespace {

TEST(ChunkKey, IsTheDecimalTextOfTheIndex) {
  /* Every digit count, at both of its ends. */
  const struct {
    std::uint32_t index;
    const char *text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {9, "9"},
               {10, "10"},
               {99, "99"},
               {100, "100"},
               {999, "999"},
               {1000, "1000"},
               {9999, "9999"},
               {10000, "10000"},
               {99999, "99999"},
               {100000, "100000"},
               {390625, "390625"},
               {999999, "999999"},
               {1000000, "1000000"},
               {9999999, "9999999"},
               {10000000, "10000000"},
               {99999999, "99999999"},
               {100000000, "100000000"},
               {999999999, "999999999"},
               {1000000000, "1000000000"},
               {2147483648u, "2147483648"},
               {4294967295u, "4294967295"}};
  for (const auto &c : cases) {
    ChunkKey key;
    // With no zero byte left in the key, the comparison below passes only if chunkkeytext writes
    // the terminator itself, right after the last digit. The largest index, 4294967295, takes ten
    // digits and that zero, so 11 bytes.
    std::memset(key, 'x', sizeof key);
    chunkkeytext(key, c.index);
    EXPECT_STREQ(key, c.text);
  }
}

TEST(ReadChunk, ReadsUpTo256BytesAndLeavesTheBufferUnterminated) {
  const std::string folder = testscratch();
  const std::string path = folder + "/COPYING.txt";
  // 300 bytes make one full read of 256 and a short one of 300 - 256 = 44.
  testwrite(path, std::string(300, 'q'));
  systext text;
  ASSERT_EQ(systextopen(&text, path.c_str()), 0);
  ChunkText chunk;
  // The file holds no '#', so one still at index 256 shows that the first read wrote nothing
  // behind its 256 bytes.
  std::memset(chunk, '#', sizeof chunk);
  EXPECT_EQ(readchunk(&text, chunk), 256u);
  EXPECT_EQ(chunk[255], 'q');
  EXPECT_EQ(chunk[256], '#');
  EXPECT_EQ(readchunk(&text, chunk), 44u);
  // Only the returned count tells where a chunk ends: index 44 is neither zeroed nor cleared.
  EXPECT_EQ(chunk[44], 'q') << "the rest of the buffer is the earlier read's";
  EXPECT_TRUE(systexteof(&text));
  // Closed before the folder goes, as Windows can refuse to delete a file that is open.
  systextclose(&text);
  testremove(folder);
}

}  // namespace
