/* SHA-256 and the reference that qdbmcheck judges a build's files by (qdbmreference.h). */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "qdbmreference.h"
#include "qdbmsha256.h"
#include "testsupport.h"

namespace {

const std::string million(1000000, 'a');

TEST(Sha256, TheVectorsOfFips180) {
  const struct {
    std::string message, digest;
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    EXPECT_EQ(sha256hex(c.message), c.digest);
  }
}

TEST(Sha256, PiecesOfAnyLengthAndAFileGiveTheDigestOfTheWhole) {
  sha256state state;
  sha256begin(&state);
  /* Pieces that end on every offset of a block. */
  for (std::size_t at = 0, n = 1; at < million.size(); at += n, n = n % 130 + 1) {
    sha256add(&state, million.data() + at, std::min(n, million.size() - at));
  }
  EXPECT_EQ(sha256end(&state), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  const std::string folder = testscratch();
  testwrite(folder + "/a", million);
  std::string hex, why;
  EXPECT_EQ(sha256file(folder + "/a", million.size(), &hex, &why), 0) << why;
  EXPECT_EQ(hex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  /* One byte over the limit is not read at all. */
  EXPECT_EQ(sha256file(folder + "/a", million.size() - 1, &hex, &why), -1);
  EXPECT_NE(why.find("larger than"), std::string::npos) << why;
  EXPECT_EQ(sha256file(folder + "/none", 1, &hex, &why), -1);
  EXPECT_NE(why.find(folder + "/none"), std::string::npos) << why;
  testremove(folder);
}

/* A family's files as --write leaves them: a file and a folder of two, and the reference of
 * them for one version and order. */
class Reference : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testscratch();
    std::filesystem::create_directories(dir + "/tree/0001");
    testwrite(dir + "/one.qdbm", "[depot]\n\fone");
    testwrite(dir + "/tree/depot", "[depot]\n\ftree");
    testwrite(dir + "/tree/0001/depot", "[depot]\n\fleaf");
    text = "# a comment\n\n";
    for (const char *file : {"one.qdbm", "tree/depot", "tree/0001/depot"})
      text +=
          std::string("9.9.9 little ") + file + " " + sha256hex(testread(dir + "/" + file)) + "\n";
  }
  void TearDown() override { testremove(dir); }

  /* The verdicts, "FILE VERDICT" each, and what a caller says of them. */
  std::string judged(const std::string &version, const std::string &order) {
    std::string said;
    for (const referencefile &f :
         referencecompare(text, version, order, dir, {"one.qdbm", "tree"})) {
      said += f.file + " " + std::to_string(f.verdict) + "\n";
    }
    return said + "said: " +
           referencediffering(referencecompare(text, version, order, dir, {"one.qdbm", "tree"}));
  }

  std::string dir, text;
};

TEST_F(Reference, EachFileMatchesDiffersOrHasNoReference) {
  const std::string same = "one.qdbm 0\ntree/0001/depot 0\ntree/depot 0\nsaid: ";
  EXPECT_TRUE(referenceknown(text, "9.9.9", "little"));
  EXPECT_EQ(judged("9.9.9", "little"), same);
  /* Another version, or the other byte order: nothing to compare with. */
  EXPECT_FALSE(referenceknown(text, "9.9.8", "little"));
  EXPECT_FALSE(referenceknown(text, "9.9.9", "big"));
  EXPECT_FALSE(referenceknown(text, "9.9", "little")) << "a version is matched whole";
  const std::string none = "one.qdbm 2\ntree/0001/depot 2\ntree/depot 2\nsaid: ";
  EXPECT_EQ(judged("9.9.8", "little"), none);
  EXPECT_EQ(judged("9.9.9", "big"), none);
  /* A byte changed in one file, inside a folder. */
  testwrite(dir + "/tree/0001/depot", "[depot]\n\fleaF");
  EXPECT_EQ(judged("9.9.9", "little"),
            "one.qdbm 0\ntree/0001/depot 1\ntree/depot 0\nsaid: tree/0001/depot is");
  /* A file more in the folder, and two the reference has missing: one listed by its name, one
   * inside the folder. */
  testwrite(dir + "/tree/0002", "[depot]\n\f");
  std::filesystem::remove(dir + "/one.qdbm");
  std::filesystem::remove(dir + "/tree/depot");
  EXPECT_EQ(judged("9.9.9", "little"),
            "one.qdbm 1\ntree/0001/depot 1\ntree/0002 1\ntree/depot 1\n"
            "said: one.qdbm and 3 other files are");
}

#if !defined(_WIN32)
TEST_F(Reference, AFifoOrALinkWhereAFileWasDiffersAndIsNotOpened) {
  std::filesystem::remove(dir + "/tree/depot");
  ASSERT_EQ(mkfifo((dir + "/tree/depot").c_str(), 0600), 0);
  std::filesystem::remove(dir + "/one.qdbm");
  std::filesystem::create_symlink("tree/0001/depot", dir + "/one.qdbm");
  EXPECT_EQ(judged("9.9.9", "little"),
            "one.qdbm 1\ntree/0001/depot 0\ntree/depot 1\nsaid: one.qdbm and 1 other file are");
  EXPECT_EQ(referencefileorder(dir, {"one.qdbm"}), "") << "a link is not followed";
  /* Nor is a reference that is a FIFO waited on. */
  setenv("QDBMCHECK_REFERENCE", (dir + "/tree/depot").c_str(), 1);
  EXPECT_EQ(referencetext(), "");
  unsetenv("QDBMCHECK_REFERENCE");
}
#endif

TEST_F(Reference, TheFilesByteOrderIsTheirDepotMagic) {
  EXPECT_EQ(referencefileorder(dir, {"one.qdbm"}), "little");
  EXPECT_EQ(referencefileorder(dir, {"tree"}), "little");
  testwrite(dir + "/big.qdbm", "[DEPOT]\n\fbig");
  testwrite(dir + "/short", "[DEP");
  testwrite(dir + "/other", std::string(400, 'x'));
  EXPECT_EQ(referencefileorder(dir, {"short", "big.qdbm", "one.qdbm"}), "big");
  EXPECT_EQ(referencefileorder(dir, {"short", "other", "missing"}), "");
  const std::string machine = referencemachineorder();
  EXPECT_TRUE(machine == "little" || machine == "big") << machine;
  EXPECT_EQ(referenceorderwords("big"), "big-endian");
}

TEST(ReferenceBuiltIn, IsTheFileInTheSourceTreeAndHoldsBothByteOrdersOfThisQdbm) {
  const std::string text = referencetext();
  EXPECT_EQ(text, testread(QDBMREFERENCE_FILE)) << "the one source, built in as it is";
  EXPECT_TRUE(referenceknown(text, testqdbmversion(), "little")) << "made again for this QDBM";
  EXPECT_TRUE(referenceknown(text, testqdbmversion(), "big"));
}

}  // namespace
