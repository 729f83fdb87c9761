/* The reader of QDBM's files (qdbmlayout/) on files Debian's QDBM wrote, linked here at link
 * time, and on the same files misfiled, cut short and damaged. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <depot.h>
#include <curia.h>
#include <relic.h>
#include <villa.h>

#include "layoutvista.h"
#include "qdbmlayout.h"
#include "sysfile.h"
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

/* The file as a big-endian machine's QDBM lays the same trees out: every int byte-swapped, the
 * magic in capitals. */
std::string lybigendian(const std::string &little) {
  std::string big = little;
  auto swap = [&big](std::size_t off) {
    std::swap(big[off], big[off + 3]), std::swap(big[off + 1], big[off + 2]);
  };
  big.replace(0, 9, "[DEPOT]\n\f");
  for (std::size_t off = 16; off <= 40; off += 8) swap(off);
  for (std::size_t off = 48; off < 48 + 4 * lyint(little, 32); off += 4) swap(off);
  /* Deleted records too: every header from the end of the buckets on. */
  for (std::size_t off = 48 + 4 * lyint(little, 32); off < little.size();) {
    const std::size_t next =
        off + 28 + lyint(little, off + 8) + lyint(little, off + 12) + lyint(little, off + 16);
    for (std::size_t i = 0; i < 7; i++) swap(off + 4 * i);
    off = next;
  }
  return big;
}

/* The live four-byte keys of a little-endian file that a big-endian QDBM looks for in another
 * bucket. */
unsigned long long lymoved(const std::string &path) {
  const std::uint32_t bnum = lyint(testread(path), 32);
  unsigned long long moved = 0;
  for (const layoutrecord &r : lyrecs(path)) {
    moved += r.key.size() == 4 && layoutfirsthash(r.key.data(), 4, true) % bnum !=
                                      layoutfirsthash(r.key.data(), 4, false) % bnum;
  }
  return moved;
}

std::string lyshow(const layoutverdict &v);

/* The verdict, with the trees walked from the headers kept in memory; and the same walk
 * reading every node from the file (a budget of 0), which must come to the same verdict on a
 * sound file, and find a damaged one damaged too. */
int lyjudge(const std::string &path, layoutverdict *v) {
  const int rv = layoutjudge(path, v);
  layoutverdict f;
  EXPECT_EQ(layoutjudgewithin(path, 0, &f), rv) << lyshow(f);
  EXPECT_EQ(f.records, v->records);
  EXPECT_EQ(f.damage.empty(), v->damage.empty()) << f.damage << " / " << v->damage;
  /* Links into damage may lead the file's reading to make up nodes the kept headers have not. */
  if (v->damage.empty()) {
    EXPECT_EQ(f.found, v->found);
    EXPECT_EQ(f.misfiled, v->misfiled);
    EXPECT_EQ(f.cause, v->cause);
    EXPECT_EQ(f.firstmissed, v->firstmissed);
  }
  return rv;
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

/* One of Debian's QDBM tools, beside dpmgr. */
std::string lytool(const char *name) {
  const std::string dpmgr = DPMGR_PROGRAM;
  return dpmgr.substr(0, dpmgr.size() - 5) + name;
}

/* How many of the file's live records Debian's dpmgr gets by key: the real QDBM's count. */
unsigned long long lydpmgrfinds(const std::string &folder, const std::string &path) {
  static const char digits[] = "0123456789abcdef";
  unsigned long long n = 0;
  for (const layoutrecord &r : lyrecs(path)) {
    std::string hex;
    for (unsigned char c : r.key) hex += {digits[c >> 4], digits[c & 15]};
    testoptions o;
    o.arguments = {"get", "-kx", path, hex};
    n += testrun(DPMGR_PROGRAM, folder, o).status == 0;
  }
  return n;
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
    EXPECT_EQ(lyjudge(path, &v), 0) << lyshow(v);
    EXPECT_EQ(v.family, "depot");
    EXPECT_EQ(v.order, testbyteorder());
    EXPECT_EQ(v.records, c.records);
    EXPECT_EQ(v.found, c.records);
    EXPECT_EQ(v.cause, "");
    EXPECT_TRUE(v.firstmissed.empty());
    EXPECT_EQ(lyrecs(path).size(), c.records);
    /* The same trees on a big-endian machine: found alike, but for four-byte keys. */
    if (testbyteorder() == "little-endian") {
      const unsigned long long moved = lymoved(path);
      testwrite(path, lybigendian(testread(path)));
      layoutverdict b;
      EXPECT_EQ(lyjudge(path, &b), moved > 0 ? -1 : 0) << lyshow(b);
      EXPECT_EQ(b.order, "big-endian");
      EXPECT_EQ(b.found, c.records - moved);
      EXPECT_EQ(b.misfiled, moved);
    }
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
  EXPECT_EQ(lyjudge(path, &v), 0) << lyshow(v);
  EXPECT_EQ(v.records, 19u);
  EXPECT_EQ(v.found, 19u);
  EXPECT_EQ(lydpmgrfinds(folder, path), 19u);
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
  EXPECT_EQ(lyjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.records, 50u);
  EXPECT_EQ(v.found, 49u);
  EXPECT_EQ(v.misfiled, 1u);
  EXPECT_NE(v.cause.find("1 filed under another hash"), std::string::npos) << v.cause;
  ASSERT_EQ(v.firstmissed.size(), 1u);
  EXPECT_EQ(v.firstmissed[0], recs[29].key);
  EXPECT_EQ(v.damage, "");
  EXPECT_EQ(lydpmgrfinds(folder, path), v.found);
  /* Every record still streams, the misfiled one marked. */
  const std::vector<layoutrecord> again = lyrecs(path);
  ASSERT_EQ(again.size(), 50u);
  EXPECT_FALSE(again[29].filed);
  EXPECT_TRUE(again[28].filed);
  testremove(folder);
}

/* A file QDBM built with its own flags (scripts/qdbmbuild --own-flags, on x86_64) wrote: 14
 * records whose hashes it computed without wrapping, none where a correct QDBM looks. */
TEST(Layout, AFileOfABuildWithoutWrapIsFiledUnderAnotherHash) {
  const std::string path = std::string(LAYOUT_FILES_DIR) + "/ownflags.qdbm";
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.order, "little-endian");
  EXPECT_EQ(v.records, 14u);
  EXPECT_EQ(v.found, 0u);
  EXPECT_EQ(v.misfiled, 14u);
  EXPECT_EQ(v.cause, "14 filed under another hash (as a build without -fwrapv files them)");
  ASSERT_EQ(v.firstmissed.size(), 5u);
  EXPECT_EQ(v.firstmissed[0], "eeeee");
  EXPECT_EQ(v.damage, "");
  if (testbyteorder() == "little-endian") {
    const std::string folder = testscratch();
    EXPECT_EQ(lydpmgrfinds(folder, path), 0u);
    testremove(folder);
  }
}

/* A Curia folder (crtsv import -bnum 7 -dnum 3) and a Villa file (dpmgr create -bnum 5, then
 * vltsv import) that QDBM built with its own flags wrote, 30 records each: their own
 * bookkeeping lies under another hash, so a correct QDBM refuses them whole, though every
 * record is in the files. An Odeum folder made of them is refused in each part. */
TEST(Layout, ADatabaseWhoseBookkeepingIsMisfiledIsRefusedWhole) {
  namespace fs = std::filesystem;
  const std::string files = LAYOUT_FILES_DIR;
  const std::string folder = testscratch();
  const std::string odeum = folder + "/odeum";
  fs::create_directories(odeum);
  fs::copy(files + "/owncuria", odeum + "/docs", fs::copy_options::recursive);
  fs::copy(files + "/owncuria", odeum + "/index", fs::copy_options::recursive);
  fs::copy_file(files + "/ownvilla.qdbm", odeum + "/rdocs");
  const std::string attrs =
      "its attributes (dnum, lrnum) are filed under another hash, as a "
      "build without -fwrapv files them, so a correct QDBM refuses the "
      "whole database";
  const std::string numbers =
      "its numbers (root, last leaf, leaf count, node count, record "
      "count) are filed under another hash, as a build without -fwrapv "
      "files them, so a correct QDBM refuses the whole database";
  const struct {
    std::string path, family;
    unsigned long long records;
    std::vector<std::string> causes;
  } cases[] = {
      {files + "/owncuria", "curia", 30, {attrs}},
      {files + "/ownvilla.qdbm", "villa", 30, {numbers}},
      {odeum, "odeum", 90, {"docs: " + attrs, "index: " + attrs, "rdocs: " + numbers}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    layoutverdict v;
    EXPECT_EQ(lyjudge(c.path, &v), -1) << lyshow(v);
    EXPECT_EQ(v.family, c.family);
    EXPECT_EQ(v.records, c.records);
    EXPECT_EQ(v.found, 0u);
    EXPECT_EQ(v.damage, "");
    EXPECT_EQ(v.cause.rfind(c.causes[0], 0), 0u) << v.cause;
    for (const std::string &cause : c.causes) {
      EXPECT_NE(v.cause.find(cause), std::string::npos) << v.cause;
    }
  }
  /* Debian's QDBM refuses them, as the verdict says. */
  if (testbyteorder() == "little-endian") {
    CURIA *curia = cropen((files + "/owncuria").c_str(), CR_OREADER, -1, -1);
    EXPECT_EQ(curia, nullptr);
    if (curia) crclose(curia);
    VILLA *villa = vlopen((files + "/ownvilla.qdbm").c_str(), VL_OREADER, VL_CMPLEX);
    EXPECT_EQ(villa, nullptr);
    if (villa) vlclose(villa);
  }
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
  EXPECT_EQ(lyjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.records, 40u);
  EXPECT_EQ(v.misfiled, moved);
  EXPECT_EQ(v.found, 40u - moved);
  EXPECT_EQ(v.firstmissed.size(), std::min<unsigned long long>(moved, 5));
  EXPECT_EQ(lydpmgrfinds(folder, path), v.found);
  testremove(folder);
}

TEST(Layout, RecordsOutOfOrderInTheirTreeAreMissed) {
  const std::string folder = testscratch();
  const std::string path = folder + "/order.qdbm";
  std::string bytes = lywrite(path, 1, [](DEPOT *d) { lyputs(d, 60, 4); });
  /* The root's two subtrees trade places: a lookup goes left where they now lie right. */
  const std::size_t root = lyint(bytes, 48);
  const std::uint32_t left = lyint(bytes, root + 20), right = lyint(bytes, root + 24);
  ASSERT_NE(left, 0u);
  ASSERT_NE(right, 0u);
  lysetint(&bytes, root + 20, right);
  lysetint(&bytes, root + 24, left);
  testwrite(path, bytes);
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.records, 60u);
  EXPECT_EQ(v.misfiled, 0u);
  EXPECT_EQ(v.found, lydpmgrfinds(folder, path));
  EXPECT_LT(v.found, 10u);
  EXPECT_NE(v.cause.find(" out of order in their bucket's tree"), std::string::npos) << v.cause;
  testremove(folder);
}

/* A four-byte key's first hash starts from the key read as the machine's int, so on a machine
 * of the other byte order the same trees misfile some of them, and only them. */
TEST(Layout, ABigEndianFileIsJudgedAsABigEndianQdbmReadsIt) {
  if (testbyteorder() != "little-endian") GTEST_SKIP() << "the test swaps a little-endian file";
  const std::string folder = testscratch();
  const std::string path = folder + "/order.qdbm";
  const std::string little = lywrite(path, 11, [](DEPOT *d) {
    lyputs(d, 60, 9);
    for (int i = 0; i < 40; i++) {
      const std::string k = "k" + std::to_string(100 + i);
      EXPECT_TRUE(dpput(d, k.data(), 4, "four", 4, DP_DOVER));
    }
    EXPECT_TRUE(dpout(d, "key7-", 5));
  });
  const std::vector<layoutrecord> recs = lyrecs(path);
  ASSERT_EQ(recs.size(), 99u);
  const unsigned long long moved = lymoved(path);
  ASSERT_GT(moved, 0u);
  testwrite(path, lybigendian(little));
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.order, "big-endian");
  EXPECT_EQ(v.records, 99u);
  EXPECT_EQ(v.misfiled, moved);
  EXPECT_EQ(v.found, 99u - moved);
  EXPECT_EQ(lyrecs(path).size(), 99u);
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
    EXPECT_EQ(lyjudge(path, &v), -2) << lyshow(v);
    EXPECT_NE(v.damage.find(c.words), std::string::npos) << lyshow(v);
  }
  /* Cut short anywhere: never sound, never more found than held; and with the header's size
   * made the cut file's, a cut inside a record still shows. */
  const std::size_t start = 48 + 4 * 3;
  for (std::size_t n = 0; n < sound.size(); n += 7) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    std::string cut = sound.substr(0, n);
    testwrite(path, cut);
    layoutverdict v;
    EXPECT_EQ(lyjudge(path, &v), -2) << lyshow(v);
    EXPECT_NE(v.damage, "");
    EXPECT_LE(v.found, v.records);
    bool boundary = n == start;
    for (const layoutrecord &r : recs) boundary |= n == r.offset;
    if (n < start || boundary) continue;
    lysetint(&cut, 24, static_cast<std::uint32_t>(n));
    testwrite(path, cut);
    EXPECT_EQ(lyjudge(path, &v), -2) << lyshow(v);
    EXPECT_NE(v.damage.find("a cut-short file: the record at offset"), std::string::npos)
        << lyshow(v);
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
      const int rv = lyjudge(path, &v);
      EXPECT_LE(v.found, v.records);
      EXPECT_EQ(rv == -2, !v.damage.empty()) << lyshow(v);
      EXPECT_EQ(rv == 0, v.damage.empty() && v.found == v.records) << lyshow(v);
    }
  }
  testremove(folder);
}

TEST(Layout, RecordsStreamWithTheirValuesInFileOrder) {
  const std::string folder = testscratch();
  const std::string path = folder + "/stream.qdbm";
  /* Values from 1 byte to beyond the reader's 1 MB pieces. */
  lywrite(path, 5, [](DEPOT *d) {
    for (int i = 0; i < 12; i++) {
      const std::string k = lykey(i), val(std::size_t(1) << (2 * i), static_cast<char>('a' + i));
      EXPECT_TRUE(dpput(d, k.data(), static_cast<int>(k.size()), val.data(),
                        static_cast<int>(val.size()), DP_DOVER));
    }
  });
  std::vector<layoutrecord> all = lyrecs(path);
  ASSERT_EQ(all.size(), 12u);
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(all[i].key, lykey(i));
    EXPECT_EQ(all[i].value, std::string(std::size_t(1) << (2 * i), static_cast<char>('a' + i)));
    EXPECT_TRUE(all[i].filed);
    EXPECT_FALSE(all[i].cut);
  }
  all.clear();
  EXPECT_EQ(layoutrecordsupto(
                path, 1000,
                [](const layoutrecord &r, void *o) {
                  static_cast<std::vector<layoutrecord> *>(o)->push_back(r);
                  return 0;
                },
                &all),
            0);
  ASSERT_EQ(all.size(), 12u);
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(all[i].key, lykey(i));
    EXPECT_EQ(all[i].cut, i >= 5);
    EXPECT_EQ(all[i].value.size(), i >= 5 ? 0u : std::size_t(1) << (2 * i));
  }
  /* A visit that ends the walk. */
  int seen = 0;
  EXPECT_EQ(
      layoutrecords(
          path, [](const layoutrecord &, void *o) { return ++*static_cast<int *>(o) == 3 ? 1 : 0; },
          &seen),
      -1);
  EXPECT_EQ(seen, 3);
  testremove(folder);
}

TEST(Layout, NoSymbolicLinkIsFollowed) {
  const std::string folder = testscratch();
  lywrite(folder + "/real.qdbm", 0, [](DEPOT *d) { lyputs(d, 3, 1); });
  std::error_code ec;
  std::filesystem::create_symlink("real.qdbm", folder + "/link.qdbm", ec);
  ASSERT_FALSE(ec) << ec.message();
  layoutverdict v;
  EXPECT_EQ(lyjudge(folder + "/link.qdbm", &v), -2);
  EXPECT_NE(v.damage.find("symbolic link"), std::string::npos) << v.damage;
  EXPECT_EQ(layoutrecords(
                folder + "/link.qdbm", [](const layoutrecord &, void *) { return 0; }, nullptr),
            -2);
  testremove(folder);
}

}  // namespace

namespace {

/* A Curia folder Debian's QDBM writes: `n' records and `lobs' large objects in `dnum'
 * divisions. */
void lycuriawrite(const std::string &path, int dnum, int n, int lobs) {
  CURIA *curia = cropen(path.c_str(), CR_OWRITER | CR_OCREAT | CR_OTRUNC, 31, dnum);
  ASSERT_NE(curia, nullptr) << dperrmsg(dpecode);
  for (int i = 0; i < n; i++) {
    const std::string k = lykey(i);
    EXPECT_TRUE(crput(curia, k.data(), static_cast<int>(k.size()), "value", 5, CR_DOVER));
  }
  for (int i = 0; i < lobs; i++) {
    const std::string k = "lob" + std::to_string(i), val(1000 + i, 'L');
    EXPECT_TRUE(crputlob(curia, k.data(), static_cast<int>(k.size()), val.data(),
                         static_cast<int>(val.size()), CR_DOVER));
  }
  EXPECT_TRUE(crclose(curia));
}

/* How many of `keys' Debian's crmgr gets, as records or (`lob') large objects. */
unsigned long long lycrmgrfinds(const std::string &folder, const std::string &path,
                                const std::vector<std::string> &keys, bool lob) {
  unsigned long long n = 0;
  for (const std::string &k : keys) {
    testoptions o;
    o.arguments = {"get", path, k};
    if (lob) o.arguments.insert(o.arguments.begin() + 1, "-lob");
    n += testrun(lytool("crmgr"), folder, o).status == 0;
  }
  return n;
}

std::vector<std::string> lykeys(int n, int lobs) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; i++) keys.push_back(lykey(i));
  for (int i = 0; i < lobs; i++) keys.push_back("lob" + std::to_string(i));
  return keys;
}

TEST(Layout, SysfileopenOpensOnlyARegularFile) {
  const std::string folder = testscratch();
  testwrite(folder + "/file", "bytes");
  std::filesystem::create_symlink("file", folder + "/link");
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0644), 0);
  const struct {
    std::string path, why;
  } cases[] = {
      {folder + "/file", ""},       {folder + "/link", "a symbolic link"},
      {folder + "/fifo", "a FIFO"}, {"/dev/null", "a device"},
      {folder, "a folder"},         {folder + "/none", std::strerror(ENOENT)},
  };
  alarm(30); /* a FIFO waited on ends the test, as below */
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    std::string why;
    std::FILE *fp = sysfileopen(c.path, &why);
    EXPECT_EQ(fp != nullptr, c.why.empty());
    EXPECT_EQ(why, c.why);
    if (!fp) continue;
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, fp), 5u);
    EXPECT_STREQ(buf, "bytes");
    std::fclose(fp);
  }
  alarm(0);
  testremove(folder);
}

/* A FIFO where a file of the database lies is not waited on: the verdict comes at once. The
 * alarm ends a run that waits, failing the test, rather than a clock judging it. */
TEST(Layout, AFifoInADatabaseIsNotWaitedOn) {
  const std::string folder = testscratch();
  const std::string depot = folder + "/fifo.qdbm", curia = folder + "/curia";
  lycuriawrite(curia, 2, 20, 0);
  const struct {
    std::string fifo, path, damage;
  } cases[] = {
      {depot, depot, "is a FIFO, no regular file"},
      {curia + "/0002/depot", curia, "0002/depot: " + curia + "/0002/depot is a FIFO"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fifo);
    std::filesystem::remove(c.fifo);
    ASSERT_EQ(mkfifo(c.fifo.c_str(), 0644), 0);
    alarm(30);
    layoutverdict v;
    EXPECT_EQ(layoutjudge(c.path, &v), -2) << lyshow(v);
    alarm(0);
    EXPECT_NE(v.damage.find(c.damage), std::string::npos) << v.damage;
  }
  testremove(folder);
}

/* What a judge tells of its progress: the start, every 64 MiB of the walk, the end. */
TEST(Layout, ProgressIsToldAtTheStartEvery64MibAndAtTheEnd) {
  const std::string folder = testscratch();
  const std::string small = folder + "/small.qdbm", large = folder + "/large.qdbm";
  const std::string curia = folder + "/curia";
  lywrite(small, 0, [](DEPOT *d) { lyputs(d, 100, 10); });
  /* Four values of 25 MiB: the walk passes 64 MiB once before its end. */
  lywrite(large, 7, [](DEPOT *d) { lyputs(d, 4, 25 << 20); });
  lycuriawrite(curia, 3, 50, 0);
  namespace fs = std::filesystem;
  unsigned long long curiasize = 0;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(curia)) {
    if (e.is_regular_file()) curiasize += e.file_size();
  }
  const struct {
    std::string path;
    unsigned long long total;
    std::size_t calls;
  } cases[] = {
      {small, fs::file_size(small), 2},
      {large, fs::file_size(large), 3},
      {curia, curiasize, 2},
  };
  typedef std::vector<std::pair<unsigned long long, unsigned long long>> lytells;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    lytells told;
    layoutverdict v;
    EXPECT_EQ(layoutjudgetelling(
                  c.path,
                  [](unsigned long long done, unsigned long long total, void *o) {
                    static_cast<lytells *>(o)->emplace_back(done, total);
                  },
                  &told, &v),
              0)
        << lyshow(v);
    ASSERT_EQ(told.size(), c.calls);
    EXPECT_EQ(told.front().first, 0u);
    EXPECT_EQ(told.back().first, c.total);
    for (std::size_t i = 0; i < told.size(); i++) {
      EXPECT_EQ(told[i].second, c.total);
      if (i > 0 && i + 1 < told.size()) {
        EXPECT_GE(told[i].first, told[i - 1].first + (64u << 20));
        EXPECT_LT(told[i].first, c.total) << "told while the walk goes on";
      }
    }
  }
  testremove(folder);
}

TEST(Layout, CuriaFoldersDebiansQdbmWroteAreSound) {
  const std::string folder = testscratch();
  const struct { int dnum, n, lobs; } cases[] = {{1, 0, 0}, {5, 300, 0}, {3, 100, 12}, {17, 40, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.dnum) + " divisions");
    const std::string path = folder + "/curia";
    lycuriawrite(path, c.dnum, c.n, c.lobs);
    layoutverdict v;
    EXPECT_EQ(lyjudge(path, &v), 0) << lyshow(v);
    EXPECT_EQ(v.family, "curia");
    EXPECT_EQ(v.order, testbyteorder());
    EXPECT_EQ(v.records, static_cast<unsigned long long>(c.n + c.lobs));
    EXPECT_EQ(v.found, v.records);
  }
  testremove(folder);
}

/* Vista marks its Curia folder as Villa marks its Depot file (crsetflags, as vista.c does),
 * and keeps Villa's pages in it: its records are its leaves', every one found. */
TEST(Layout, AVistaFolderIsToldFromCuriaAndItsLeavesWalked) {
  const std::string folder = testscratch();
  const std::string path = folder + "/vista";
  for (int n : {1, 40, 3000}) {
    SCOPED_TRACE(std::to_string(n) + " keys");
    lyvistawrite(path, n);
    layoutverdict v;
    EXPECT_EQ(lyjudge(path, &v), 0) << lyshow(v);
    EXPECT_EQ(v.family, "vista");
    EXPECT_EQ(v.records, static_cast<unsigned long long>(n));
    EXPECT_EQ(v.found, v.records);
  }
  /* A Curia folder merely marked so has no Villa numbers: QDBM refuses it. */
  lycuriawrite(path, 3, 20, 0);
  CURIA *curia = cropen(path.c_str(), CR_OWRITER, -1, -1);
  ASSERT_NE(curia, nullptr);
  EXPECT_TRUE(crsetflags(curia, 1));
  EXPECT_TRUE(crclose(curia));
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), -2) << lyshow(v);
  EXPECT_EQ(v.family, "vista");
  EXPECT_NE(v.damage.find("no sound root record"), std::string::npos) << v.damage;
  testremove(folder);
}

TEST(Layout, CuriaRecordsAndLargeObjectsOutOfPlaceAreMissed) {
  const std::string folder = testscratch();
  const std::string path = folder + "/curia";
  lycuriawrite(path, 3, 90, 6);
  namespace fs = std::filesystem;
  /* Two divisions trade their files: their records lie in a division their keys do not pick. */
  fs::rename(path + "/0001/depot", path + "/swap");
  fs::rename(path + "/0002/depot", path + "/0001/depot");
  fs::rename(path + "/swap", path + "/0002/depot");
  /* And a large object moves to another hash's folder. */
  std::string moved;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(path + "/0003/lob")) {
    if (e.is_regular_file()) moved = e.path().string();
  }
  ASSERT_NE(moved, "");
  fs::create_directories(path + "/0003/lob/ZZ/ZZ");
  fs::rename(moved, path + "/0003/lob/ZZ/ZZ/" + fs::path(moved).filename().string());
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.records, 96u);
  EXPECT_EQ(v.found, lycrmgrfinds(folder, path, lykeys(90, 0), false) +
                         lycrmgrfinds(folder, path, lykeys(0, 6), true));
  EXPECT_LT(v.found, 60u);
  EXPECT_NE(v.cause.find("in another division than their key's"), std::string::npos) << v.cause;
  EXPECT_NE(v.cause.find("1 large objects under another hash's path"), std::string::npos)
      << v.cause;
  testremove(folder);
}

TEST(Layout, CuriaWithoutItsAttributesIsNoSoundDatabase) {
  const std::string folder = testscratch();
  const std::string path = folder + "/curia";
  lycuriawrite(path, 2, 10, 0);
  /* Another Depot file, without "dnum", in place of the attributes. */
  lywrite(path + "/depot", 0, [](DEPOT *d) { lyputs(d, 3, 1); });
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), -2) << lyshow(v);
  EXPECT_EQ(v.family, "curia");
  EXPECT_NE(v.damage.find("no division count"), std::string::npos) << v.damage;
  testremove(folder);
}

TEST(Layout, RelicPairsAreJudgedByTheirPageFile) {
  const std::string folder = testscratch();
  const std::string name = folder + "/relic";
  DBM *db = dbm_open(const_cast<char *>(name.c_str()), O_RDWR | O_CREAT, 0644);
  ASSERT_NE(db, nullptr);
  for (int i = 0; i < 70; i++) {
    std::string k = lykey(i), val = "value";
    datum key{&k[0], k.size()}, content{&val[0], 5};
    EXPECT_EQ(dbm_store(db, key, content, DBM_REPLACE), 0);
  }
  dbm_close(db);
  for (const std::string &path : {name, name + ".dir", name + ".pag"}) {
    layoutverdict v;
    EXPECT_EQ(lyjudge(path, &v), 0) << lyshow(v);
    EXPECT_EQ(v.family, "relic");
    EXPECT_EQ(v.records, 70u);
    EXPECT_EQ(v.found, 70u);
  }
  /* Without its .dir the .pag is a plain Depot file. */
  std::filesystem::remove(name + ".dir");
  layoutverdict v;
  EXPECT_EQ(lyjudge(name + ".pag", &v), 0) << lyshow(v);
  EXPECT_EQ(v.family, "depot");
  testremove(folder);
}

/* The live records of a little-endian file that carry padding, and the offset of the last. */
unsigned long long lypadded(const std::string &bytes, std::size_t *last) {
  unsigned long long n = 0;
  for (std::size_t off = 48 + 4 * lyint(bytes, 32); off < bytes.size();) {
    *last = off;
    n += !(lyint(bytes, off) & 1) && lyint(bytes, off + 16) > 0;
    off += 28 + lyint(bytes, off + 8) + lyint(bytes, off + 12) + lyint(bytes, off + 16);
  }
  return n;
}

void lyrelicwrite(const std::string &name, int n, int vsiz) {
  DBM *db = dbm_open(const_cast<char *>(name.c_str()), O_RDWR | O_CREAT, 0644);
  ASSERT_NE(db, nullptr);
  for (int i = 0; i < n; i++) {
    std::string k = lykey(i), val(static_cast<std::size_t>(vsiz), 'v');
    datum key{&k[0], k.size()}, content{&val[0], val.size()};
    EXPECT_EQ(dbm_store(db, key, content, DBM_REPLACE), 0);
  }
  dbm_close(db);
}

/* QDBM pads by the handle's alignment and leaves padding where a value shrinks: no note for
 * that; only padding none of its writes gives is noted. */
TEST(Layout, OnlyPaddingQdbmDoesNotWriteIsNoted) {
  if (testbyteorder() != "little-endian") GTEST_SKIP() << "the test reads little-endian ints";
  const std::string folder = testscratch();
  const std::string depot = folder + "/depot.qdbm", relic = folder + "/relic";
  const struct {
    const char *name;
    std::string path;
    std::function<void()> make;
    bool noted;
  } cases[] = {
      {"Depot, values overwritten shorter by dpmgr", depot,
       [&] {
         ASSERT_EQ(lydpmgr(folder, {"create", depot}), 0);
         for (const char *val : {"a long first value", "short"}) {
           for (int i = 0; i < 10; i++)
             ASSERT_EQ(lydpmgr(folder, {"put", depot, lykey(i), val}), 0);
         }
       },
       false},
      {"Relic, aligned and overwritten shorter", relic + ".pag",
       [&] {
         lyrelicwrite(relic, 40, 30);
         lyrelicwrite(relic, 20, 3);
       },
       false},
      /* The last record's padding one byte shorter, the file and its header alike: it still
       * reads whole, but ends off Relic's alignment. */
      {"Relic, the last padding cut by hand", relic + ".pag",
       [&] {
         lyrelicwrite(relic, 40, 30);
         std::string bytes = testread(relic + ".pag");
         std::size_t last = 0;
         lypadded(bytes, &last);
         lysetint(&bytes, last + 16, lyint(bytes, last + 16) - 1);
         bytes.resize(bytes.size() - 1);
         lysetint(&bytes, 24, static_cast<std::uint32_t>(bytes.size()));
         testwrite(relic + ".pag", bytes);
       },
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testremove(folder);
    std::filesystem::create_directories(folder);
    c.make();
    std::size_t last = 0;
    ASSERT_GT(lypadded(testread(c.path), &last), 0u);
    layoutverdict v;
    EXPECT_EQ(lyjudge(c.path, &v), 0) << lyshow(v);
    std::string notes;
    for (const std::string &n : v.notes) notes += n + "\n";
    EXPECT_EQ(notes.find("padding") != std::string::npos, c.noted) << notes;
    if (c.noted) {
      EXPECT_NE(notes.find("record padding differs from what QDBM 1.8.78 writes (1 padded "
                           "records do not end on a multiple of 16 bytes)"),
                std::string::npos)
          << notes;
    }
  }
  testremove(folder);
}

TEST(Layout, OdeumFoldersOdmgrWroteAreSound) {
  const std::string folder = testscratch();
  const std::string path = folder + "/odeum";
  testoptions o;
  o.arguments = {"create", path};
  ASSERT_EQ(testrun(lytool("odmgr"), folder, o).status, 0);
  for (int i = 0; i < 5; i++) {
    const std::string doc = folder + "/doc" + std::to_string(i);
    testwrite(doc, "words of document " + std::to_string(i) + " and more words\n");
    o.arguments = {"put", "-uri", "doc" + std::to_string(i), path, doc};
    ASSERT_EQ(testrun(lytool("odmgr"), folder, o).status, 0);
  }
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), 0) << lyshow(v);
  EXPECT_EQ(v.family, "odeum");
  EXPECT_GE(v.records, 5u);
  EXPECT_EQ(v.found, v.records);
  /* Without its index it is damaged. */
  std::filesystem::remove_all(path + "/index");
  EXPECT_EQ(lyjudge(path, &v), -2) << lyshow(v);
  EXPECT_NE(v.damage.find("index is no Curia database"), std::string::npos) << v.damage;
  testremove(folder);
}

}  // namespace

namespace {

/* A Villa file Debian's QDBM writes: `n' keys in `cmp''s order, every tenth with a second
 * value. */
void lyvillawrite(const std::string &path, int n, VLCFUNC cmp, int omode = 0) {
  VILLA *villa = vlopen(path.c_str(), VL_OWRITER | VL_OCREAT | VL_OTRUNC | omode, cmp);
  ASSERT_NE(villa, nullptr) << dperrmsg(dpecode);
  for (int i = 0; i < n; i++) {
    const std::string k = std::to_string(i * 7 % n);
    EXPECT_TRUE(vlput(villa, k.data(), static_cast<int>(k.size()), "value", 5, VL_DDUP));
    if (i % 10 == 0) {
      EXPECT_TRUE(vlput(villa, k.data(), static_cast<int>(k.size()), "2", 1, VL_DDUP));
    }
  }
  EXPECT_TRUE(vlclose(villa));
}

/* The records of lyvillawrite's first 300 keys that Debian's `vlmgr get' finds. */
unsigned long long lyvlmgrgets(const std::string &folder, const std::string &path) {
  unsigned long long got = 0;
  for (int k = 0; k < 300; k++) {
    testoptions o;
    o.arguments = {"get", path, std::to_string(k)};
    if (testrun(lytool("vlmgr"), folder, o).status == 0) got += k % 10 == 0 ? 2 : 1;
  }
  return got;
}

TEST(Layout, VillaFilesDebiansQdbmWroteAreSound) {
  const std::string folder = testscratch();
  for (int n : {0, 1, 48, 2000}) {
    SCOPED_TRACE(std::to_string(n) + " keys");
    const std::string path = folder + "/villa";
    lyvillawrite(path, n, VL_CMPLEX);
    layoutverdict v;
    EXPECT_EQ(lyjudge(path, &v), 0) << lyshow(v);
    EXPECT_EQ(v.family, "villa");
    EXPECT_EQ(v.records, static_cast<unsigned long long>(n + (n + 9) / 10));
    EXPECT_EQ(v.found, v.records);
  }
  testremove(folder);
}

TEST(Layout, VillaKeysOutOfLexicalOrderAreMissed) {
  const std::string folder = testscratch();
  const std::string path = folder + "/villa";
  /* Decimal order puts "10" after "9", lexical order before it. */
  lyvillawrite(path, 300, VL_CMPDEC);
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.records, 330u);
  EXPECT_LT(v.found, v.records);
  /* vlget's own way: the index nodes lead "2" past the leaf it lies in. */
  EXPECT_NE(v.cause.find("records not reached from the index"), std::string::npos) << v.cause;
  ASSERT_FALSE(v.firstmissed.empty());
  EXPECT_EQ(v.firstmissed[0], "2") << lyshow(v);
  /* Debian's vlmgr, with the lexical comparator, gets just as many. */
  const unsigned long long got = lyvlmgrgets(folder, path);
  EXPECT_EQ(v.found, got);
  testremove(folder);
}

TEST(Layout, AVillaLeafLostBreaksTheChain) {
  const std::string folder = testscratch();
  const std::string path = folder + "/villa";
  lyvillawrite(path, 2000, VL_CMPLEX);
  /* The second leaf's page removed from the Depot file beneath. */
  std::vector<layoutrecord> leaves;
  for (const layoutrecord &r : lyrecs(path)) {
    std::int32_t id;
    std::memcpy(&id, r.key.data(), 4);
    if (r.key.size() == 4 && id >= 1 && id < 100000000) leaves.push_back(r);
  }
  ASSERT_GT(leaves.size(), 10u);
  DEPOT *depot = dpopen(path.c_str(), DP_OWRITER, -1);
  ASSERT_NE(depot, nullptr);
  EXPECT_TRUE(dpout(depot, leaves[1].key.data(), 4));
  EXPECT_TRUE(dpclose(depot));
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), -2) << lyshow(v);
  EXPECT_LT(v.found, v.records);
  EXPECT_NE(v.cause.find("is not found by its id"), std::string::npos) << lyshow(v);
  testremove(folder);
}

/* A variable-length number of Villa's pages (VL_READVNUMBUF), from `at' on. */
long long lyvnum(const std::string &b, std::size_t *at) {
  long long n = 0, base = 1;
  for (;;) {
    const signed char c = static_cast<signed char>(b[(*at)++]);
    if (c >= 0) return n + c * base;
    n += base * (-(c + 1));
    base *= 128;
  }
}

/* vlget looks a key up through the index nodes from the root: keys an index key sends to
 * another leaf are missed though the chain of leaves holds them, as Debian's vlmgr misses
 * them. Two levels of nodes are walked alike. */
TEST(Layout, VillaKeysTheIndexLeadsElsewhereAreMissed) {
  const std::string folder = testscratch();
  const std::string path = folder + "/villa";
  lyvillawrite(path, 30000, VL_CMPLEX);
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), 0) << lyshow(v);
  EXPECT_EQ(v.records, 33000u);
  lyvillawrite(path, 300, VL_CMPLEX);
  /* The root node's third index key made "99": the keys of its leaf below "99" go to the leaf
   * before. The value keeps its size, so the pages stay sound. */
  std::string bytes = testread(path);
  std::size_t at = 0;
  for (const layoutrecord &r : lyrecs(path)) {
    std::int32_t id;
    std::memcpy(&id, r.key.data(), 4);
    if (r.key.size() == 4 && id >= 100000000) at = static_cast<std::size_t>(r.offset) + 32;
  }
  ASSERT_NE(at, 0u);
  const std::string node = bytes.substr(at);
  std::size_t p = 0;
  lyvnum(node, &p); /* the heir */
  for (int i = 0; i < 3; i++) {
    lyvnum(node, &p);
    const long long ksiz = lyvnum(node, &p);
    if (i == 2) {
      ASSERT_GE(ksiz, 2);
      bytes[at + p] = '9', bytes[at + p + 1] = '9';
    }
    p += static_cast<std::size_t>(ksiz);
  }
  testwrite(path, bytes);
  EXPECT_EQ(lyjudge(path, &v), -1) << lyshow(v);
  EXPECT_EQ(v.records, 330u);
  EXPECT_EQ(v.cause.find("out of key order"), std::string::npos) << v.cause;
  EXPECT_NE(v.cause.find("records not reached from the index"), std::string::npos) << v.cause;
  const unsigned long long got = lyvlmgrgets(folder, path);
  EXPECT_EQ(v.found, got);
  EXPECT_LT(got, 330u);
  testremove(folder);
}

/* With zlib the compressed leaves are read as the plain ones; without, they are noted. */
TEST(Layout, CompressedVillaLeavesAreReadWithZlib) {
  const std::string folder = testscratch();
  const std::string path = folder + "/villa";
  lyvillawrite(path, 1000, VL_CMPLEX, VL_OZCOMP);
  std::int32_t flags;
  std::memcpy(&flags, testread(path).data() + 16, 4);
  ASSERT_EQ(flags & 2, 2) << "Debian's QDBM compresses with zlib";
  layoutverdict v;
  EXPECT_EQ(lyjudge(path, &v), 0) << lyshow(v);
  EXPECT_EQ(v.family, "villa");
  bool noted = false;
  for (const std::string &n : v.notes) noted |= n == "compressed leaves (zlib): not read";
  if (LAYOUT_ZLIB_READ) {
    EXPECT_FALSE(noted);
    EXPECT_EQ(v.records, 1100u);
    EXPECT_EQ(v.found, 1100u);
  } else {
    EXPECT_TRUE(noted);
  }
  testremove(folder);
}

}  // namespace
