/* The record store on the real QDBM, in a scratch folder. */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qdbmapi.h"
#include "qdbmstore.h"
#include "testsupport.h"

namespace {

// Each test gets a scratch folder of its own and makes it the current directory, since qdbmstore
// and qdbmfetch take no path and work on "test.qdbm" there. The library is loaded once for the
// whole suite, and the helpers reach it through the qdbmapi table, so they work only between
// qdbmload and qdbmunload.
class RecordStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(qdbmload(COMPAT_LIBRARY), 0); }
  static void TearDownTestSuite() { qdbmunload(); }
  void SetUp() override {
    folder = testscratch();
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    // Step out first: Windows will not remove a process's current directory, and elsewhere the
    // process would be left in a folder that is gone.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    testremove(folder);
  }

  /* The value under the key as a string, or "<null>"; the region goes back through cbfree. */
  static std::string fetch(const char *key) {
    char *value = qdbmfetch(key);
    if (value == nullptr) return "<null>";
    std::string copy(value);
    qdbmapi.cbfree(value);
    return copy;
  }

  static int records(void) {
    // Opened as a reader, so counting cannot create the file; a missing database gives -1,
    // distinct from 0 records.
    DEPOT *depot = qdbmapi.dpopen("test.qdbm", DP_OREADER, -1);
    if (depot == nullptr) return -1;
    int n = qdbmapi.dprnum(depot);
    qdbmapi.dpclose(depot);
    return n;
  }

  std::string folder;
};

TEST_F(RecordStore, FirstStoreCreatesTheDatabase) {
  ASSERT_FALSE(testexists("test.qdbm"));
  EXPECT_EQ(qdbmstore("0", "hello"), 0);
  EXPECT_TRUE(testexists("test.qdbm"));
  EXPECT_EQ(fetch("0"), "hello");
  EXPECT_EQ(records(), 1);
}

TEST_F(RecordStore, StoreUnderAnExistingKeyReplacesItsValue) {
  ASSERT_EQ(qdbmstore("7", "first"), 0);
  ASSERT_EQ(qdbmstore("7", "second, longer than the first"), 0);
  ASSERT_EQ(qdbmstore("7", "3rd"), 0);
  EXPECT_EQ(fetch("7"), "3rd");
  EXPECT_EQ(records(), 1);
}

TEST_F(RecordStore, EmptyValueFetchesAsAnEmptyStringNotNull) {
  ASSERT_EQ(qdbmstore("1", ""), 0);
  char *value = qdbmfetch("1");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value[0], '\0');
  qdbmapi.cbfree(value);
}

TEST_F(RecordStore, MissingKeyOrMissingFileFetchesNullAndCreatesNothing) {
  EXPECT_EQ(qdbmfetch("0"), nullptr);
  EXPECT_FALSE(testexists("test.qdbm"));
  ASSERT_EQ(qdbmstore("0", "value"), 0);
  EXPECT_EQ(qdbmfetch("1"), nullptr);
  EXPECT_EQ(records(), 1);
}

TEST_F(RecordStore, AZeroByteCutsKeyAndValue) {
  // The length 5 keeps the zero byte inside the string, but c_str() hands over only a pointer, so
  // "12" and "ab" are what arrives. The key's literal is split because "\034" would be read as one
  // octal escape.
  ASSERT_EQ(qdbmstore(std::string("12\0"
                                  "34",
                                  5)
                          .c_str(),
                      std::string("ab\0"
                                  "cd",
                                  5)
                          .c_str()),
            0);
  EXPECT_EQ(fetch("12"), "ab");
  EXPECT_EQ(records(), 1);
}

TEST_F(RecordStore, RecordsFromEarlierRunsStay) {
  for (int i = 0; i < 20; ++i) ASSERT_EQ(qdbmstore(std::to_string(i).c_str(), "old"), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(qdbmstore(std::to_string(i).c_str(), "new"), 0);
  // Keys 0 to 4 were stored twice, yet count once: 20, not 25. Key 4 is the last replaced and 5
  // the first left alone.
  EXPECT_EQ(records(), 20);
  EXPECT_EQ(fetch("4"), "new");
  EXPECT_EQ(fetch("5"), "old");
  EXPECT_EQ(fetch("19"), "old");
}

TEST_F(RecordStore, StoreFailsWhenTheDatabaseCannotBeOpenedForWriting) {
  // A folder of that name stops even root from opening it, which permission bits would not.
  ASSERT_TRUE(std::filesystem::create_directory("test.qdbm"));
  EXPECT_EQ(qdbmstore("0", "value"), -1);
  EXPECT_EQ(qdbmfetch("0"), nullptr);
}

}  // namespace
