/* The compat library's entry points, called for real through the bound table. */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qdbmapi.h"
#include "testconfig.h"

namespace {

// The table's slots are bound only between SetUp and TearDown, so a test must close its maps
// before it ends. A failed load is a fatal assertion, which skips the test body.
class Compat : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qdbmload(COMPAT_LIBRARY), 0); }
  void TearDown() override { qdbmunload(); }
};

// Copies the terminating zero too, so a negative value size can be measured with strlen. The
// caller owns the block until cbmapputvbuf frees it.
char *region(const std::string &bytes) {
  char *copy = static_cast<char *>(std::malloc(bytes.size() + 1));
  std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
  return copy;
}

// Builds the string from the size returned, so zero bytes inside a value survive the comparison.
std::string get(CBMAP *map, const char *key, int ksiz) {
  int size = -1;
  const char *value = qdbmapi.cbmapget(map, key, ksiz, &size);
  return value == nullptr ? std::string("<none>") : std::string(value, size);
}

TEST_F(Compat, PutVbufStoresTheRegionAndOverwrites) {
  CBMAP *map = qdbmapi.cbmapopen();
  qdbmapi.cbmapputvbuf(map, "alpha", -1, region("first"), 5);
  EXPECT_EQ(get(map, "alpha", -1), "first");
  qdbmapi.cbmapputvbuf(map, "alpha", -1, region("second value"), 12);
  EXPECT_EQ(get(map, "alpha", -1), "second value");
  EXPECT_EQ(qdbmapi.cbmaprnum(map), 1);

  /* An explicit key size counts bytes, a zero byte included; a value size below 0 measures. */
  qdbmapi.cbmapputvbuf(map, "be\0ta", 5, region("z"), -1);
  EXPECT_EQ(get(map, "be\0ta", 5), "z");
  EXPECT_EQ(get(map, "be", -1), "<none>");
  // The key size cuts "gamma" to "gam"; the string needs its explicit 9, or it would end at the
  // zero byte.
  qdbmapi.cbmapputvbuf(map, "gamma", 3, region(std::string("with\0zero", 9)), 9);
  EXPECT_EQ(get(map, "gam", 3), std::string("with\0zero", 9));
  EXPECT_EQ(qdbmapi.cbmaprnum(map), 3);
  qdbmapi.cbmapclose(map);
}

#if defined(__GLIBC__)
TEST_F(Compat, PutVbufReleasesTheRegionItTakes) {
  // One full cycle first, so that memory allocated once and kept is already in the baseline.
  CBMAP *warmup = qdbmapi.cbmapopen();
  qdbmapi.cbmapputvbuf(warmup, "k", -1, region("v"), 1);
  qdbmapi.cbmapclose(warmup);
  const std::size_t before = mallinfo2().uordblks;
  for (int round = 0; round < 50; ++round) {
    CBMAP *map = qdbmapi.cbmapopen();
    for (int i = 0; i < 200; ++i) {
      // Twenty keys over 200 puts give 20 inserts and 180 overwrites per map, so both paths must
      // release the region.
      const std::string key = std::to_string(i % 20);
      qdbmapi.cbmapputvbuf(map, key.c_str(), -1, region(std::string(100, 'x')), 100);
    }
    qdbmapi.cbmapclose(map);
  }
  /* 10,000 regions of 101 bytes: a leak of them would be about a megabyte. */
  EXPECT_LT(mallinfo2().uordblks, before + 4096);
}
#endif

}  // namespace
