/* Villa's file as QDBM 1.8.78 writes it (villa.c): a Depot file whose header flags hold 1
 * (and 2, 4 or 8 when its pages are compressed with zlib, LZO or bzip2), whose records are
 * keyed by a four-byte int: -1 to -5 the root's id, the last leaf's, and the counts of leaves,
 * nodes and records; 1 up to 99999999 the leaves, 100000000 up the index nodes. A leaf is
 * variable-length numbers and bytes: the previous and the next leaf (99999999 for none), then
 * each key: its size, the key, the count of its values, and each value's size and bytes. The
 * keys ascend in the comparator's order (lexical, VL_CMPLEX) from the first leaf on. A node is
 * its heir (the child for keys before its first index), then each index: a child's id and the
 * key from which on that child holds the keys. vlget descends from the root to a leaf by them,
 * then searches the leaf's keys in halves: a key is found only where both lead to it. Vista
 * (vista.c) is the same over a Curia folder, each page in the division its id's third hash
 * picks. */
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "layoutfile.h"

#ifdef LAYOUT_ZLIB
#include <zlib.h>
#endif

namespace {

enum : unsigned { lyisvilla = 1, lyzlib = 2, lylzo = 4, lybzip = 8 };
const long long lynodemin = 100000000; /* VL_NODEIDMIN */
const long long lynone = lynodemin - 1;
const unsigned long long lyleafmax = 1ull << 28; /* no leaf QDBM writes comes near */

std::string lyidkey(long long id, bool big) {
  const std::uint32_t n = static_cast<std::uint32_t>(id);
  std::string k(4, '\0');
  for (int i = 0; i < 4; i++) k[i] = static_cast<char>(n >> (big ? 24 - 8 * i : 8 * i));
  return k;
}

long long lyidof(const std::string &k, bool big) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; i++) {
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(k[i])) << (big ? 24 - 8 * i : 8 * i);
  }
  return static_cast<std::int32_t>(n);
}

/* A page as vlleafload reads it: inflated when the file's pages are zlib's (raw deflate, as
 * QDBM writes them). 0, or -1 when it cannot be inflated. */
int lyunpack(bool zlib, std::string *page) {
  if (!zlib) return 0;
#ifdef LAYOUT_ZLIB
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, -15) != Z_OK) return -1;
  std::string out;
  char buf[16384];
  zs.next_in = reinterpret_cast<Bytef *>(&(*page)[0]);
  zs.avail_in = static_cast<uInt>(page->size());
  int rv = Z_OK;
  while (rv == Z_OK && out.size() <= lyleafmax) {
    zs.next_out = reinterpret_cast<Bytef *>(buf);
    zs.avail_out = sizeof buf;
    rv = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (rv == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  if (rv != Z_STREAM_END) return -1;
  page->swap(out);
  return 0;
#else
  (void)page;
  return -1;
#endif
}

/* VL_READVNUMBUF: base-128 digits, least first, each but the last stored as -digit - 1. */
int lyvnum(const std::string &b, std::size_t *at, long long *num) {
  const std::size_t size = b.size() - *at;
  if (size < 1) return -1;
  const signed char *p = reinterpret_cast<const signed char *>(b.data()) + *at;
  if (size < 2) {
    *num = p[0];
    *at += 1;
    return 0;
  }
  long long n = 0, base = 1;
  for (std::size_t i = 0; i < size && i < 5; i++) {
    if (p[i] >= 0) {
      *num = n + p[i] * base;
      *at += i + 1;
      return 0;
    }
    n += base * (-(p[i] + 1));
    base *= 128;
  }
  return -1;
}

/* VL_CMPLEX: bytes, then length. */
int lylex(const std::string &a, const std::string &b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

struct lyleaf {
  long long prev = lynone, next = lynone;
  unsigned long long values = 0, disordered = 0;
  std::string first; /* a key out of order, for the verdict */
  bool whole = true;
};

/* Parses a leaf as vlleafload does, counting its values and the keys that break the order
 * after `last' (the previous key, updated). */
void lyparseleaf(const std::string &b, std::string *last, bool *haslast, lyleaf *leaf,
                 std::vector<std::pair<std::string, unsigned long long>> *keys = nullptr) {
  std::size_t at = 0;
  if (lyvnum(b, &at, &leaf->prev) != 0 || lyvnum(b, &at, &leaf->next) != 0) {
    leaf->whole = false;
    return;
  }
  if (leaf->prev >= lynone) leaf->prev = lynone;
  if (leaf->next >= lynone) leaf->next = lynone;
  while (at < b.size()) {
    long long ksiz, vnum, vsiz;
    if (lyvnum(b, &at, &ksiz) != 0 || ksiz < 0 ||
        static_cast<unsigned long long>(ksiz) > b.size() - at) {
      leaf->whole = false;
      return;
    }
    const std::string key = b.substr(at, static_cast<std::size_t>(ksiz));
    at += static_cast<std::size_t>(ksiz);
    if (lyvnum(b, &at, &vnum) != 0 || vnum < 1) {
      leaf->whole = false;
      return;
    }
    long long i = 0;
    for (; i < vnum; i++) {
      if (lyvnum(b, &at, &vsiz) != 0 || vsiz < 0 ||
          static_cast<unsigned long long>(vsiz) > b.size() - at) {
        leaf->whole = false;
        break;
      }
      at += static_cast<std::size_t>(vsiz);
    }
    if (keys) keys->emplace_back(key, static_cast<unsigned long long>(i));
    if (*haslast && lylex(*last, key) >= 0) {
      leaf->disordered += static_cast<unsigned long long>(i);
      if (leaf->first.empty()) leaf->first = key;
    } else {
      leaf->values += static_cast<unsigned long long>(i);
      *last = key;
      *haslast = true;
    }
    if (!leaf->whole) return;
  }
}

/* The live leaves of the file in order: how many, how many values they hold, and the one
 * with no previous leaf. */
struct lyheld {
  bool big, zlib;
  unsigned long long unreadable = 0;
  unsigned long long leaves = 0, values = 0, firsts = 0;
  long long first = -1;
  long long meta[5] = {-1, -1, -1, -1, -1}; /* the five numbers, as the file holds them */
};

int lyheldvisit(const layoutrecord &r, void *opaque) {
  lyheld *h = static_cast<lyheld *>(opaque);
  if (r.key.size() != 4) return 0;
  const long long id = lyidof(r.key, h->big);
  if (id >= -5 && id <= -1) {
    if (r.value.size() == 4) h->meta[-1 - id] = lyidof(r.value, h->big);
    return 0;
  }
  if (id < 1 || id >= lynodemin) return 0;
  h->leaves++;
  if (r.cut) {
    h->unreadable++;
    return 0;
  }
  std::string page = r.value;
  if (lyunpack(h->zlib, &page) != 0) {
    h->unreadable++;
    return 0;
  }
  std::string last;
  bool haslast = false;
  lyleaf leaf;
  lyparseleaf(page, &last, &haslast, &leaf);
  h->values += leaf.values + leaf.disordered;
  if (leaf.prev == lynone) {
    h->firsts++;
    h->first = id;
  }
  return 0;
}

/* Where the pages lie: one Depot file (Villa), or a Curia folder's divisions, a page in the
 * one the third hash of its id picks (Vista). */
struct lypages {
  std::vector<layoutlookup> files;
  bool big = false;
  unsigned long long steps = 1; /* links a lookup follows at most */
};

int lypageget(lypages *p, long long id, std::string *page, unsigned long long maxvalue) {
  const std::string key = lyidkey(id, p->big);
  const std::size_t n = p->files.size();
  const std::size_t at = n == 1 ? 0 : layoutthirdhash(key.data(), static_cast<int>(key.size())) % n;
  return layoutlookupget(&p->files[at], key, page, p->steps, maxvalue);
}

/* An index node as vlnodeload reads it: the heir (the child left of every key), then each
 * index: a child's id and the key from which on that child holds the keys. */
struct lynode {
  long long heir = -1;
  std::vector<std::pair<long long, std::string>> idxs;
};

int lyparsenode(const std::string &b, lynode *n) {
  std::size_t at = 0;
  if (lyvnum(b, &at, &n->heir) != 0 || n->heir < 0) return -1;
  while (at < b.size()) {
    long long pid, ksiz;
    if (lyvnum(b, &at, &pid) != 0 || at >= b.size()) break;
    if (lyvnum(b, &at, &ksiz) != 0 || ksiz < 0 ||
        static_cast<unsigned long long>(ksiz) > b.size() - at) {
      break;
    }
    n->idxs.emplace_back(pid, b.substr(at, static_cast<std::size_t>(ksiz)));
    at += static_cast<std::size_t>(ksiz);
  }
  return n->idxs.empty() ? -1 : 0;
}

/* The nodes read so far, kept while they fit the budget. */
struct lynodes {
  std::map<long long, lynode> kept;
  unsigned long long bytes = 0, budget = 0;
};

/* The leaf vlsearchleaf reaches for `key' from `root', step for step as it descends (its
 * binary search, then its walk from one before): 0 with its id, -1 when a node on the way
 * cannot be read, or the way loops. */
int lysearchleaf(lypages *p, lynodes *c, long long root, const std::string &key, long long *leaf,
                 unsigned long long depthmax) {
  long long pid = root;
  for (unsigned long long depth = 0; pid >= lynodemin; depth++) {
    if (depth > depthmax) return -1;
    auto found = c->kept.find(pid);
    lynode fresh;
    const lynode *node = nullptr;
    if (found != c->kept.end()) {
      node = &found->second;
    } else {
      std::string page;
      if (lypageget(p, pid, &page, lyleafmax) != 0 || lyparsenode(page, &fresh) != 0) return -1;
      if (c->bytes + page.size() <= c->budget) {
        c->bytes += page.size();
        node = &(c->kept[pid] = fresh);
      } else {
        node = &fresh;
      }
    }
    const auto &idxs = node->idxs;
    const std::size_t ln = idxs.size();
    std::size_t left = 1, right = ln, i = (left + right) / 2;
    while (right >= left && i < ln) {
      const int rv = lylex(key, idxs[i].second);
      if (rv == 0) break;
      if (rv < 0) {
        right = i - 1;
      } else {
        left = i + 1;
      }
      i = (left + right) / 2;
    }
    if (i > 0) i--;
    long long next = idxs[ln - 1].first;
    for (; i < ln; i++) {
      if (lylex(key, idxs[i].second) < 0) {
        next = i == 0 ? node->heir : idxs[i - 1].first;
        break;
      }
    }
    pid = next;
  }
  *leaf = pid;
  return 0;
}

/* vlrecsearch's binary search of a leaf's keys: whether it meets `key'. */
bool lyrecsearch(const std::vector<std::pair<std::string, unsigned long long>> &keys,
                 const std::string &key) {
  const long long ln = static_cast<long long>(keys.size());
  long long left = 0, right = ln, i = (left + right) / 2;
  while (right >= left && i < ln) {
    const int rv = lylex(key, keys[static_cast<std::size_t>(i)].first);
    if (rv == 0) return true;
    if (rv < 0) {
      right = i - 1;
    } else {
      left = i + 1;
    }
    i = (left + right) / 2;
  }
  return false;
}

int lyvillaleaves(const std::vector<std::string> &files, unsigned flags, const layoutverdict &pages,
                  layoutverdict *v);

}  // namespace

int layoutvillajudge(const std::string &path, layoutverdict *v) {
  layoutverdict pages;
  const int rv = layoutdepotjudge(path, nullptr, &pages);
  v->family = "villa";
  v->order = pages.order;
  if (rv == -2 && pages.records == 0) {
    layoutdamage(v, "its pages: " + pages.damage);
    return -2;
  }
  layoutlookup l;
  if (layoutlookupopen(path, &l) != 0) return -2;
  const unsigned flags = l.flags;
  layoutlookupclose(&l);
  return lyvillaleaves({path}, flags, pages, v);
}

int layoutvistajudge(const std::string &path, unsigned dnum, unsigned flags,
                     const layoutverdict &pages, layoutverdict *v) {
  std::vector<std::string> files;
  for (unsigned i = 0; i < dnum; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "%04u", i + 1);
    files.push_back(path + "/" + name + "/depot");
  }
  v->family = "vista";
  v->order = pages.order;
  return lyvillaleaves(files, flags, pages, v);
}

namespace {

/* Villa's leaves and index over its pages, `pages' the verdict on the Depot files (or the
 * Curia folder) they lie in, whose words are kept as the pages'. */
int lyvillaleaves(const std::vector<std::string> &files, unsigned flags, const layoutverdict &pages,
                  layoutverdict *v) {
  if (!pages.damage.empty()) layoutdamage(v, "its pages: " + pages.damage);
  if (!pages.cause.empty()) layoutcause(v, "its pages: " + pages.cause);
  const bool zlib = flags & lyzlib;
#ifdef LAYOUT_ZLIB
  const bool zlibread = true;
#else
  const bool zlibread = false;
#endif
  const char *packed = zlib && !zlibread ? "zlib"
                       : flags & lylzo   ? "LZO"
                       : flags & lybzip  ? "bzip2"
                                         : nullptr;
  if (packed) {
    v->notes.push_back(std::string("compressed leaves (") + packed + "): not read");
    return v->damage.empty() ? 0 : -2;
  }
  lypages p;
  p.steps = pages.records + 1;
  for (const std::string &f : files) {
    p.files.emplace_back();
    if (layoutlookupopen(f, &p.files.back()) != 0) {
      p.files.pop_back();
      for (layoutlookup &l : p.files) layoutlookupclose(&l);
      layoutdamage(v, f + " is no Depot file");
      return -2;
    }
  }
  p.big = p.files[0].big;
  auto done = [&p](int rv) {
    for (layoutlookup &l : p.files) layoutlookupclose(&l);
    return rv;
  };
  /* The five numbers vlopen reads, without which it refuses the file. */
  long long meta[5];
  const char *names[5] = {"root", "last leaf", "leaf count", "node count", "record count"};
  for (int i = 0; i < 5; i++) {
    std::string val;
    meta[i] = -1;
    if (lypageget(&p, -1 - i, &val, 4) == 0 && val.size() == 4) meta[i] = lyidof(val, p.big);
  }
  if (pages.records == 0) return done(v->damage.empty() ? 0 : -2);
  lyheld held;
  held.big = p.big;
  held.zlib = zlib;
  for (const std::string &f : files) layoutrecordsupto(f, lyleafmax, lyheldvisit, &held);
  /* The numbers a lookup does not reach, as the file holds them: vlopen refuses the file, but
   * its leaves hold every record, and a repair finds them. */
  std::string unreached;
  for (int i = 0; i < 5; i++) {
    if (meta[i] >= 0 || held.meta[i] < 0) continue;
    unreached += (unreached.empty() ? "" : ", ") + std::string(names[i]);
    meta[i] = held.meta[i];
  }
  for (int i = 0; i < 5; i++) {
    if (meta[i] < (i < 2 ? 1 : 0)) {
      layoutdamage(v, std::string("QDBM refuses it: no sound ") + names[i] + " record");
      return done(-2);
    }
  }
  if (held.unreadable > 0)
    layoutdamage(v, layoutnum(held.unreadable) + " leaves are too large or do not inflate");
  v->records = held.values;
  if (held.firsts != 1) {
    layoutdamage(v, layoutnum(held.firsts) + " leaves have no previous leaf, where one is first");
  }
  if (!unreached.empty()) {
    if (held.leaves != static_cast<unsigned long long>(meta[2])) {
      layoutdamage(v, "the file holds " + layoutnum(held.leaves) + " leaves and counts " +
                          layoutnum(meta[2]));
    }
    if (held.values != static_cast<unsigned long long>(meta[4])) {
      layoutdamage(v, "the leaves hold " + layoutnum(held.values) + " records, the file counts " +
                          layoutnum(meta[4]));
    }
    layoutrefuse(v, "its numbers (" + unreached + ") are " +
                        (pages.misfiled > 0
                             ? "filed under another hash, as a build without -fwrapv files them"
                             : "not reached by key") +
                        ", so a correct QDBM refuses the whole database");
    if (!v->damage.empty()) return done(-2);
    return done(v->records > 0 ? -1 : 0);
  }
  /* The chain, as a cursor walks it: each leaf by its id, at most as many as the file holds;
   * and each of its keys looked up from the root through the index nodes, as vlget does. */
  lynodes nodes;
  nodes.budget = layoutsetbudget(0);
  layoutsetbudget(nodes.budget);
  std::string last;
  bool haslast = false;
  long long id = held.first, prev = lynone, lastleaf = -1;
  unsigned long long walked = 0, disordered = 0, unindexed = 0;
  bool brokenindex = false;
  std::vector<std::pair<std::string, unsigned long long>> keys;
  while (id != lynone && id >= 1 && held.firsts >= 1) {
    if (++walked > held.leaves) {
      layoutdamage(v, "a loop in the chain of leaves at leaf " + layoutnum(id));
      break;
    }
    std::string page;
    const int got = lypageget(&p, id, &page, lyleafmax);
    if (got != 0) {
      layoutcause(v,
                  "leaf " + layoutnum(id) + " is not found by its id, nor are the leaves after it");
      break;
    }
    if (lyunpack(zlib, &page) != 0) break;
    lyleaf leaf;
    keys.clear();
    lyparseleaf(page, &last, &haslast, &leaf, &keys);
    if (!leaf.whole) layoutdamage(v, "leaf " + layoutnum(id) + " is damaged");
    if (leaf.prev != prev) layoutdamage(v, "leaf " + layoutnum(id) + " links back to another leaf");
    /* vlget: the leaf the index leads to, then a binary search of its keys. */
    for (const auto &k : keys) {
      long long reached = -1;
      if (!brokenindex && lysearchleaf(&p, &nodes, meta[0], k.first, &reached,
                                       static_cast<unsigned long long>(meta[3]) + 1) != 0) {
        brokenindex = true;
        layoutdamage(v,
                     "the index nodes from the root (" + layoutnum(meta[0]) + ") cannot be read");
      }
      if (reached == id && lyrecsearch(keys, k.first)) {
        v->found += k.second;
        continue;
      }
      (reached == id ? disordered : unindexed) += k.second;
      if (v->firstmissed.size() < layoutmissedmax) v->firstmissed.push_back(layoutescape(k.first));
    }
    lastleaf = id;
    prev = id;
    id = leaf.next;
  }
  done(0);
  v->found = std::min(v->found, v->records);
  if (disordered > 0) layoutcause(v, layoutnum(disordered) + " records out of key order");
  if (unindexed > 0) layoutcause(v, layoutnum(unindexed) + " records not reached from the index");
  if (v->damage.empty()) {
    if (lastleaf != meta[1]) {
      layoutdamage(v, "the chain ends at leaf " + layoutnum(lastleaf) + ", the file names " +
                          layoutnum(meta[1]) + " last");
    }
    if (walked != static_cast<unsigned long long>(meta[2]) || walked != held.leaves) {
      layoutdamage(v, "the chain has " + layoutnum(walked) + " leaves, the file holds " +
                          layoutnum(held.leaves) + " and counts " + layoutnum(meta[2]));
    }
    if (held.values != static_cast<unsigned long long>(meta[4])) {
      layoutdamage(v, "the leaves hold " + layoutnum(held.values) + " records, the file counts " +
                          layoutnum(meta[4]));
    }
  }
  if (!v->damage.empty()) return -2;
  return v->found < v->records ? -1 : 0;
}

}  // namespace
