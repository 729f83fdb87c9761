/* The driver's own pieces: key texts and chunk reads. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chunkdriver.h"
#include "testsupport.h"

namespace {

TEST(ChunkKey, IsTheDecimalTextOfTheIndex) {
  const struct {
    std::uint32_t index;
    const char *text;
  } cases[] = {{0, "0"}, {7, "7"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "100"},
               {390625, "390625"}, {2147483648u, "2147483648"}, {4294967295u, "4294967295"}};
  for (const auto &c : cases) {
    ChunkKey key;
    std::memset(key, 'x', sizeof key);
    chunkkeytext(key, c.index);
    EXPECT_STREQ(key, c.text);
  }
}

TEST(ChunkKey, AgreesWithTheLibrarysDecimalTextAcrossEveryDigitCount) {
  std::vector<std::uint32_t> indices;
  for (std::uint32_t index = 0; index <= 1000000; ++index) indices.push_back(index);
  for (std::uint64_t power = 10; power <= 1000000000; power *= 10) {
    for (std::uint64_t index = power - 2; index <= power + 101; ++index) indices.push_back(index);
  }
  for (std::uint32_t index = 4294967295u - 200; index != 0; ++index) indices.push_back(index);
  for (std::uint32_t index : indices) {
    ChunkKey key;
    std::memset(key, 'x', sizeof key);
    chunkkeytext(key, index);
    ASSERT_EQ(std::string(key), std::to_string(index)) << "index " << index;
  }
}

TEST(ReadChunk, ReadsUpTo256BytesAndLeavesTheBufferUnterminated) {
  const std::string folder = makescratch();
  const std::string path = folder + "/COPYING.txt";
  writefile(path, std::string(300, 'q'));
  systext text;
  ASSERT_EQ(systextopen(&text, path.c_str()), 0);
  ChunkText chunk;
  std::memset(chunk, '#', sizeof chunk);
  EXPECT_EQ(readchunk(&text, chunk), 256u);
  EXPECT_EQ(chunk[255], 'q');
  EXPECT_EQ(chunk[256], '#');
  EXPECT_EQ(readchunk(&text, chunk), 44u);
  EXPECT_EQ(chunk[44], 'q') << "the rest of the buffer is the earlier read's";
  EXPECT_TRUE(systexteof(&text));
  systextclose(&text);
  removetree(folder);
}

}  // namespace
