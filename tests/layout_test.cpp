/* The reader of QDBM's files (qdbmlayout/) on files Debian's QDBM wrote, linked here at link
 * time, and on the same files misfiled, cut short and damaged. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <depot.h>

#include "qdbmlayout.h"
#include "testsupport.h"

namespace {

typedef std::function<void(DEPOT *)> lyfill;

/* A Depot file Debian's QDBM writes with `fill'. */
std::string lywrite(const std::string &path, int bnum, const lyfill &fill) {
  DEPOT *depot = dpopen(path.c_str(), DP_OWRITER | DP_OCREAT | DP_OTRUNC, bnum);
  EXPECT_NE(depot, nullptr) << dperrmsg(dpecode);
  if (!depot) return "";
  fill(depot);
  EXPECT_TRUE(dpclose(depot));
  return testread(path);
}

std::string lykey(int i) { return "key" + std::to_string(i) + "-" + std::string(i % 7, 'x'); }

void lyputs(DEPOT *depot, int n, int vsiz) {
  for (int i = 0; i < n; i++) {
    const std::string k = lykey(i), val(vsiz, static_cast<char>('a' + i % 26));
    EXPECT_TRUE(dpput(depot, k.data(), static_cast<int>(k.size()), val.data(),
                      static_cast<int>(val.size()), DP_DOVER));
  }
}

/* The offsets of the live records, in file order. */
std::vector<layoutrecord> lyrecs(const std::string &path) {
  std::vector<layoutrecord> all;
  EXPECT_EQ(layoutrecords(
                path,
                [](const layoutrecord &r, void *o) {
                  static_cast<std::vector<layoutrecord> *>(o)->push_back(r);
                  return 0;
                },
                &all),
            0);
  return all;
}

std::uint32_t lyint(const std::string &bytes, std::size_t off) {
  std::uint32_t n;
  std::memcpy(&n, bytes.data() + off, 4);
  return n;
}

void lysetint(std::string *bytes, std::size_t off, std::uint32_t n) {
  std::memcpy(&(*bytes)[off], &n, 4);
}

std::string lyshow(const layoutverdict &v) {
  std::string s = "family " + v.family + ", " + std::to_string(v.records) + " records, " +
                  std::to_string(v.found) + " found; cause: " + v.cause + "; damage: " + v.damage;
  for (const std::string &k : v.firstmissed) s += "; missed " + k;
  return s;
}

int lydpmgr(const std::string &folder, const std::vector<std::string> &arguments) {
  testoptions o;
  o.arguments = arguments;
  const testresult r = testrun(DPMGR_PROGRAM, folder, o);
  EXPECT_EQ(r.status, 0) << r.errors;
  return r.status;
}

struct lysound {
  const char *name;
  int bnum;
  lyfill fill;
  unsigned long long records;
};

TEST(Layout, EveryRecordDebiansQdbmWroteIsFoundWhereACorrectQdbmLooks) {
  const std::string folder = testscratch();
  const std::string many(300, 'v');
  const lysound cases[] = {
      {"empty", 0, [](DEPOT *) {}, 0},
      {"short records", 0, [](DEPOT *d) { lyputs(d, 2000, 10); }, 2000},
      /* One bucket: every record in one deep tree. */
      {"one bucket", 1, [](DEPOT *d) { lyputs(d, 600, 3); }, 600},
      {"few buckets, large values", 7, [](DEPOT *d) { lyputs(d, 40, 100000); }, 40},
      /* Four-byte keys start the first hash from themselves, as the writer's int. */
      {"four-byte keys", 31,
       [](DEPOT *d) {
         for (std::uint32_t i = 0; i < 500; i++) {
           const std::uint32_t k = i * 2654435761u;
           EXPECT_TRUE(dpput(d, reinterpret_cast<const char *>(&k), 4, "v", 1, DP_DOVER));
         }
       },
       500},
      {"empty and binary keys", 17,
       [](DEPOT *d) {
         EXPECT_TRUE(dpput(d, "", 0, "empty", 5, DP_DOVER));
         for (int i = 0; i < 256; i++) {
           const std::string k(static_cast<std::size_t>(i % 40 + 1), static_cast<char>(255 - i));
           EXPECT_TRUE(dpput(d, k.data(), static_cast<int>(k.size()), "b", 1, DP_DOVER));
         }
       },
       1 + 256},
      /* Deleted records stay in the trees; grown ones move to the end of the file. */
      {"deleted, overwritten and grown", 13,
       [many](DEPOT *d) {
         lyputs(d, 300, 5);
         for (int i = 0; i < 300; i += 3) {
           const std::string k = lykey(i);
           EXPECT_TRUE(dpout(d, k.data(), static_cast<int>(k.size())));
         }
         for (int i = 1; i < 300; i += 3) {
           const std::string k = lykey(i);
           EXPECT_TRUE(dpput(d, k.data(), static_cast<int>(k.size()), many.data(),
                             static_cast<int>(many.size()), DP_DCAT));
         }
         for (int i = 0; i < 30; i += 3) {
           const std::string k = lykey(i);
           EXPECT_TRUE(dpput(d, k.data(), static_cast<int>(k.size()), "back", 4, DP_DOVER));
         }
       },
       200 + 10},
      {"aligned", 0,
       [](DEPOT *d) {
         EXPECT_TRUE(dpsetalign(d, 64));
         lyputs(d, 100, 50);
       },
       100},
  };
  for (const lysound &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/sound.qdbm";
    lywrite(path, c.bnum, c.fill);
    layoutverdict v;
    EXPECT_EQ(layoutjudge(path, &v), 0) << lyshow(v);
    EXPECT_EQ(v.family, "depot");
    EXPECT_EQ(v.order, testbyteorder());
    EXPECT_EQ(v.records, c.records);
    EXPECT_EQ(v.found, c.records);
    EXPECT_EQ(v.cause, "");
    EXPECT_TRUE(v.firstmissed.empty());
    EXPECT_EQ(lyrecs(path).size(), c.records);
  }
  testremove(folder);
}

TEST(Layout, AFileDebiansDpmgrWroteIsSound) {
  const std::string folder = testscratch();
  const std::string path = folder + "/made.qdbm";
  ASSERT_EQ(lydpmgr(folder, {"create", "-bnum", "3", path}), 0);
  for (int i = 0; i < 20; i++) ASSERT_EQ(lydpmgr(folder, {"put", path, lykey(i), "value"}), 0);
  ASSERT_EQ(lydpmgr(folder, {"out", path, lykey(4)}), 0);
  layoutverdict v;
  EXPECT_EQ(layoutjudge(path, &v), 0) << lyshow(v);
  EXPECT_EQ(v.records, 19u);
  EXPECT_EQ(v.found, 19u);
  testremove(folder);
}

TEST(Layout, HashesAreQdbmsWithWraparound) {
  for (int i = 0; i < 3000; i++) {
    std::string k = lykey(i * 7919) + std::string(static_cast<std::size_t>(i % 50), '\xff');
    if (i % 5 == 0) k = k.substr(0, 4);
    const int n = static_cast<int>(k.size());
    EXPECT_EQ(layoutfirsthash(k.data(), n, testbyteorder() == "big-endian"),
              static_cast<unsigned>(dpinnerhash(k.data(), n)))
        << k;
  }
}

TEST(Layout, ARecordUnderAnotherHashIsMissedAndNamed) {
  const std::string folder = testscratch();
  const std::string path = folder + "/misfiled.qdbm";
  std::string bytes = lywrite(path, 0, [](DEPOT *d) { lyputs(d, 50, 8); });
  const std::vector<layoutrecord> recs = lyrecs(path);
  ASSERT_EQ(recs.size(), 50u);
  /* The 30th record's second hash, as a build that computes it otherwise would store it. */
  const std::size_t at = static_cast<std::size_t>(recs[29].offset) + 4;
  lysetint(&bytes, at, (lyint(bytes, at) ^ 0x155u) & 0x7fffffffu);
  testwrite(path, bytes);
  layoutverdict v;
  EXPECT_EQ(layoutjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.records, 50u);
  EXPECT_EQ(v.found, 49u);
  EXPECT_EQ(v.misfiled, 1u);
  EXPECT_NE(v.cause.find("1 filed under another hash"), std::string::npos) << v.cause;
  ASSERT_EQ(v.firstmissed.size(), 1u);
  EXPECT_EQ(v.firstmissed[0], recs[29].key);
  EXPECT_EQ(v.damage, "");
  /* Every record still streams, the misfiled one marked. */
  const std::vector<layoutrecord> again = lyrecs(path);
  ASSERT_EQ(again.size(), 50u);
  EXPECT_FALSE(again[29].filed);
  EXPECT_TRUE(again[28].filed);
  testremove(folder);
}

TEST(Layout, RecordsInAnotherBucketAreMissed) {
  const std::string folder = testscratch();
  const std::string path = folder + "/swapped.qdbm";
  std::string bytes = lywrite(path, 5, [](DEPOT *d) { lyputs(d, 40, 8); });
  /* Buckets 1 and 3 trade their trees: each record lies under a bucket its key does not pick. */
  const std::uint32_t b1 = lyint(bytes, 48 + 4), b3 = lyint(bytes, 48 + 12);
  ASSERT_NE(b1, 0u);
  ASSERT_NE(b3, 0u);
  lysetint(&bytes, 48 + 4, b3);
  lysetint(&bytes, 48 + 12, b1);
  testwrite(path, bytes);
  unsigned long long moved = 0;
  for (const layoutrecord &r : lyrecs(path)) {
    const unsigned b = layoutfirsthash(r.key.data(), static_cast<int>(r.key.size()),
                                       testbyteorder() == "big-endian") %
                       5;
    moved += b == 1 || b == 3;
  }
  ASSERT_GT(moved, 0u);
  layoutverdict v;
  EXPECT_EQ(layoutjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.records, 40u);
  EXPECT_EQ(v.misfiled, moved);
  EXPECT_EQ(v.found, 40u - moved);
  EXPECT_EQ(v.firstmissed.size(), std::min<unsigned long long>(moved, 5));
  testremove(folder);
}

/* A change of a sound file and the words its verdict must hold. */
struct lybreak {
  const char *name;
  std::function<void(std::string *, const std::vector<layoutrecord> &)> change;
  const char *words;
};

TEST(Layout, DamagedFilesGiveAClearVerdict) {
  const std::string folder = testscratch();
  const std::string path = folder + "/broken.qdbm";
  const std::string sound = lywrite(path, 3, [](DEPOT *d) { lyputs(d, 30, 20); });
  const std::vector<layoutrecord> recs = lyrecs(path);
  ASSERT_EQ(recs.size(), 30u);
  const std::size_t last = static_cast<std::size_t>(recs.back().offset);
  const lybreak cases[] = {
      {"no magic", [](std::string *b, const std::vector<layoutrecord> &) { (*b)[1] = 'X'; },
       "no QDBM database"},
      {"absurd bucket count",
       [](std::string *b, const std::vector<layoutrecord> &) { lysetint(b, 32, 0x7fffffff); },
       "absurd bucket count"},
      {"no buckets", [](std::string *b, const std::vector<layoutrecord> &) { lysetint(b, 32, 0); },
       "damaged header"},
      {"absurd record count",
       [](std::string *b, const std::vector<layoutrecord> &) { lysetint(b, 40, 0x7ffffff0); },
       "the header counts 2147483632 records"},
      {"header's size",
       [](std::string *b, const std::vector<layoutrecord> &) { lysetint(b, 24, 99); },
       "QDBM refuses"},
      {"value past the end",
       [last](std::string *b, const std::vector<layoutrecord> &) {
         lysetint(b, last + 12, 0x40000000);
       },
       "a cut-short file: the record at offset"},
      {"negative key size",
       [last](std::string *b, const std::vector<layoutrecord> &) {
         lysetint(b, last + 8, 0xfffffff0u);
       },
       "a damaged region at offset"},
      {"a loop",
       [](std::string *b, const std::vector<layoutrecord> &r) {
         /* Every link of the first record's tree leads back to its root. */
         for (const layoutrecord &x : r) {
           for (std::size_t l = 20; l <= 24; l += 4) {
             if (lyint(*b, static_cast<std::size_t>(x.offset) + l) == 0)
               lysetint(b, static_cast<std::size_t>(x.offset) + l, lyint(*b, 48));
           }
         }
       },
       "a loop in the tree of bucket"},
      {"a link to no record",
       [](std::string *b, const std::vector<layoutrecord> &r) {
         lysetint(b, static_cast<std::size_t>(r[0].offset) + 20,
                  static_cast<std::uint32_t>(r[0].offset + 3));
       },
       "where no record lies"},
      {"a bucket that lost its tree",
       [](std::string *b, const std::vector<layoutrecord> &) { lysetint(b, 52, 0); },
       "linked from no bucket"},
  };
  for (const lybreak &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = sound;
    c.change(&bytes, recs);
    testwrite(path, bytes);
    layoutverdict v;
    EXPECT_EQ(layoutjudge(path, &v), -2) << lyshow(v);
    EXPECT_NE(v.damage.find(c.words), std::string::npos) << lyshow(v);
  }
  /* Cut short anywhere: never sound, never more found than held. */
  for (std::size_t n = 0; n < sound.size(); n += 7) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    testwrite(path, sound.substr(0, n));
    layoutverdict v;
    EXPECT_EQ(layoutjudge(path, &v), -2) << lyshow(v);
    EXPECT_NE(v.damage, "");
    EXPECT_LE(v.found, v.records);
  }
  /* A flipped bit anywhere in the header, the buckets or a record header: no crash, and a
   * verdict that holds together. */
  for (std::size_t byte = 0; byte < last + 28; byte++) {
    if (byte >= 48 + 12 && byte < last) {
      bool inhead = false;
      for (const layoutrecord &r : recs) inhead |= byte >= r.offset && byte < r.offset + 28;
      if (!inhead) continue;
    }
    for (int bit = 0; bit < 8; bit += 3) {
      std::string bytes = sound;
      bytes[byte] = static_cast<char>(bytes[byte] ^ (1 << bit));
      testwrite(path, bytes);
      layoutverdict v;
      const int rv = layoutjudge(path, &v);
      EXPECT_LE(v.found, v.records);
      EXPECT_EQ(rv == -2, !v.damage.empty()) << lyshow(v);
      EXPECT_EQ(rv == 0, v.damage.empty() && v.found == v.records) << lyshow(v);
    }
  }
  testremove(folder);
}

TEST(Layout, NoSymbolicLinkIsFollowed) {
  const std::string folder = testscratch();
  lywrite(folder + "/real.qdbm", 0, [](DEPOT *d) { lyputs(d, 3, 1); });
  std::error_code ec;
  std::filesystem::create_symlink("real.qdbm", folder + "/link.qdbm", ec);
  ASSERT_FALSE(ec) << ec.message();
  layoutverdict v;
  EXPECT_EQ(layoutjudge(folder + "/link.qdbm", &v), -2);
  EXPECT_NE(v.damage.find("symbolic link"), std::string::npos) << v.damage;
  EXPECT_EQ(layoutrecords(
                folder + "/link.qdbm", [](const layoutrecord &, void *) { return 0; }, nullptr),
            -2);
  testremove(folder);
}

}  // namespace
