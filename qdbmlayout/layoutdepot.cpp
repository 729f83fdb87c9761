/* Depot's file as QDBM 1.8.78 writes it (depot.c): a header of 48 bytes (the magic, whose
 * case gives the byte order, the flags at 16, the file size at 24, the bucket count at 32, the
 * record count at 40, each a native int), the buckets (one int offset each), then the records
 * end to end: seven ints (flags, second hash, key size, value size, padding size, left and
 * right child), the key, the value, the padding. A bucket holds a binary tree that a lookup
 * descends by the second hash, then by the key.
 *
 * The judge reads the file twice: once in order, in big pieces, for the records it holds, and
 * once down each bucket's tree, as a lookup would, for the records a lookup reaches. Both
 * passes sum a digest of the offsets of the live records they meet, so that equal digests show
 * the trees hold exactly the live records the file does, without a list of them in memory
 * (deleted records may lie outside every tree: a record that grew leaves its old place). */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "layoutfile.h"

namespace {

const char lymagicb[] = "[DEPOT]\n\f";
const char lymagicl[] = "[depot]\n\f";
enum : unsigned {
  lyheadsiz = 48,
  lyflagsoff = 16,
  lyfsizoff = 24,
  lybnumoff = 32,
  lyrnumoff = 40,
  lyrhsiz = 28, /* seven ints */
  lyrecfdel = 1,
};
/* The pieces the record area is read in; and a key longer than this is hashed and compared
 * piece by piece rather than held. */
const std::size_t lychunk = 1 << 20;
/* Pending subtrees in one bucket's tree, at most: a tree QDBM grows by random hashes is
 * shallow, so only a damaged one comes near. */
const std::size_t lystackmax = 1 << 18;
/* Bytes read with a node's header in the tree walk: a key up to that comes along. */
const std::size_t lynoderead = 256;

std::uint32_t lyget(const unsigned char *p, bool big) {
  if (big) {
    return (std::uint32_t)p[0] << 24 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 8 | p[3];
  }
  return (std::uint32_t)p[3] << 24 | (std::uint32_t)p[2] << 16 | (std::uint32_t)p[1] << 8 | p[0];
}

struct lyhead {
  std::uint32_t flags, hash;
  std::int32_t ksiz, vsiz, psiz, left, right;
};

void lyparse(const unsigned char *p, bool big, lyhead *h) {
  h->flags = lyget(p, big);
  h->hash = lyget(p + 4, big);
  h->ksiz = static_cast<std::int32_t>(lyget(p + 8, big));
  h->vsiz = static_cast<std::int32_t>(lyget(p + 12, big));
  h->psiz = static_cast<std::int32_t>(lyget(p + 16, big));
  h->left = static_cast<std::int32_t>(lyget(p + 20, big));
  h->right = static_cast<std::int32_t>(lyget(p + 24, big));
}

/* dprechead's test, which QDBM fails the file on. */
bool lyheadok(const lyhead &h) {
  return h.ksiz >= 0 && h.vsiz >= 0 && h.psiz >= 0 && h.left >= 0 && h.right >= 0;
}

unsigned long long lyrecsize(const lyhead &h) {
  return lyrhsiz + (unsigned long long)h.ksiz + (unsigned long long)h.vsiz +
         (unsigned long long)h.psiz;
}

unsigned long long lymix(unsigned long long x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

/* A key where it lies in the file, with its bytes when they are short enough to hold. */
struct lykey {
  unsigned long long off = 0;
  std::uint32_t siz = 0;
  bool held = false;
  std::string bytes;
};

int lykeyload(layoutfile *f, lykey *k) {
  k->held = k->siz <= lychunk;
  if (!k->held) return 0;
  k->bytes.resize(k->siz);
  return k->siz == 0 ? 0 : layoutreadat(f, k->off, &k->bytes[0], k->siz);
}

/* Calls `step' for the key's bytes, forwards or backwards, in pieces. */
template <typename Step>
int lykeybytes(layoutfile *f, const lykey &k, bool backwards, Step step) {
  if (k.held) {
    step(reinterpret_cast<const unsigned char *>(k.bytes.data()), k.siz, backwards);
    return 0;
  }
  std::vector<unsigned char> buf(lychunk);
  for (unsigned long long done = 0; done < k.siz;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(lychunk, k.siz - done));
    const unsigned long long at = backwards ? k.off + k.siz - done - n : k.off + done;
    if (layoutreadat(f, at, buf.data(), n) != 0) return -1;
    step(buf.data(), n, backwards);
    done += n;
  }
  return 0;
}

/* The hashes of a key in the file, as layoutfirsthash and layoutsecondhash. */
int lyhashes(layoutfile *f, const lykey &k, bool big, std::uint32_t *first, std::uint32_t *second) {
  if (k.siz == 4) {
    unsigned char b[4];
    if (k.held) {
      std::memcpy(b, k.bytes.data(), 4);
    } else if (layoutreadat(f, k.off, b, 4) != 0) {
      return -1;
    }
    *first = layoutfirsthash(reinterpret_cast<const char *>(b), 4, big);
    *second = layoutsecondhash(reinterpret_cast<const char *>(b), 4);
    return 0;
  }
  std::uint32_t a = 751, s = 19780211;
  auto fstep = [&a](const unsigned char *p, std::size_t n, bool) {
    for (std::size_t i = 0; i < n; i++) a = a * 31u + p[i];
  };
  auto sstep = [&s](const unsigned char *p, std::size_t n, bool) {
    for (std::size_t i = n; i-- > 0;) s = s * 37u + p[i];
  };
  if (lykeybytes(f, k, false, fstep) != 0 || lykeybytes(f, k, true, sstep) != 0) return -1;
  *first = (a * 87767623u) & 0x7fffffffu;
  *second = (s * 43321879u) & 0x7fffffffu;
  return 0;
}

int lythirdhashat(layoutfile *f, const lykey &k, std::uint32_t *third) {
  std::uint32_t t = 774831917;
  auto step = [&t](const unsigned char *p, std::size_t n, bool) {
    for (std::size_t i = n; i-- > 0;) t = t * 29u + p[i];
  };
  if (lykeybytes(f, k, true, step) != 0) return -1;
  *third = (t * 5157883u) & 0x7fffffffu;
  return 0;
}

/* dpkeycmp of two keys in the file: the longer is the greater, then the bytes decide. */
int lykeycmp(layoutfile *f, const lykey &a, unsigned long long boff, std::uint32_t bsiz, int *res) {
  if (a.siz != bsiz) {
    *res = a.siz > bsiz ? 1 : -1;
    return 0;
  }
  std::vector<unsigned char> pa, pb;
  for (unsigned long long done = 0; done < bsiz;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(lychunk, bsiz - done));
    pb.resize(n);
    if (layoutreadat(f, boff + done, pb.data(), n) != 0) return -1;
    const unsigned char *ap;
    if (a.held) {
      ap = reinterpret_cast<const unsigned char *>(a.bytes.data()) + done;
    } else {
      pa.resize(n);
      if (layoutreadat(f, a.off + done, pa.data(), n) != 0) return -1;
      ap = pa.data();
    }
    const int c = std::memcmp(ap, pb.data(), n);
    if (c != 0) {
      *res = c;
      return 0;
    }
    done += n;
  }
  *res = 0;
  return 0;
}

/* An ancestor that bounds where a key may lie below it: its stored hash and its key. */
struct lybound {
  bool set = false;
  bool equalok = false; /* a key equal to it may pass it: it is deleted, and dpget goes on */
  std::uint32_t hash = 0;
  std::uint32_t ksiz = 0;
  unsigned long long koff = 0;
};

/* The order a lookup descends by: the second hash, then the key (dprecsearch). */
int lyorder(layoutfile *f, std::uint32_t hash, const lykey &k, const lybound &b, int *res) {
  if (hash != b.hash) {
    *res = hash > b.hash ? 1 : -1;
    return 0;
  }
  return lykeycmp(f, k, b.koff, b.ksiz, res);
}

struct lypending {
  unsigned long long off;
  lybound lo, hi;
};

/* The reading of the file in order: the header, then the records in pieces. */
struct lyscan {
  layoutfile *f;
  std::vector<unsigned char> buf;
  unsigned long long boff = 0, blen = 0;
};

/* `n' bytes at `off' through the piece buffer, read afresh when they are not in it. */
const unsigned char *lyat(lyscan *s, unsigned long long off, std::size_t n) {
  if (off >= s->boff && off + n <= s->boff + s->blen) return s->buf.data() + (off - s->boff);
  if (off > s->f->size || n > s->f->size - off || n > s->buf.size()) return nullptr;
  const std::size_t want =
      static_cast<std::size_t>(std::min<unsigned long long>(s->buf.size(), s->f->size - off));
  if (layoutreadat(s->f, off, s->buf.data(), want) != 0) return nullptr;
  s->boff = off;
  s->blen = want;
  return s->buf.data();
}

struct lydepot {
  bool big = false;
  std::uint32_t flags = 0, fsiz = 0, bnum = 0, rnum = 0;
  unsigned long long start = 0; /* of the record area */
  std::vector<std::uint32_t> buckets;
};

/* Reads the header and the buckets: 0, -2 with the verdict's damage set. */
int lyreadhead(layoutfile *f, lydepot *d, layoutverdict *v) {
  unsigned char h[lyheadsiz];
  if (f->size < lyheadsiz || layoutreadat(f, 0, h, lyheadsiz) != 0) {
    if (f->size >= 9 && layoutreadat(f, 0, h, 9) == 0 &&
        (std::memcmp(h, lymagicb, 9) == 0 || std::memcmp(h, lymagicl, 9) == 0)) {
      v->family = "depot";
      layoutdamage(v,
                   "a cut-short file: " + layoutnum(f->size) + " bytes, shorter than the header");
    } else {
      layoutdamage(v, "no QDBM database: too short for a Depot header");
    }
    return -2;
  }
  if (std::memcmp(h, lymagicb, 9) == 0) {
    d->big = true;
  } else if (std::memcmp(h, lymagicl, 9) != 0) {
    layoutdamage(v, "no QDBM database: no Depot magic at offset 0");
    return -2;
  }
  v->family = "depot";
  v->order = d->big ? "big-endian" : "little-endian";
  d->flags = lyget(h + lyflagsoff, d->big);
  d->fsiz = lyget(h + lyfsizoff, d->big);
  d->bnum = lyget(h + lybnumoff, d->big);
  d->rnum = lyget(h + lyrnumoff, d->big);
  /* dpopen's own tests: a bucket array that fits, counts that are not negative. */
  if (static_cast<std::int32_t>(d->bnum) < 1 || static_cast<std::int32_t>(d->rnum) < 0) {
    layoutdamage(v, "a damaged header at offset " + layoutnum(lybnumoff) + ": " +
                        layoutnum(d->bnum) + " buckets, " +
                        layoutnum(static_cast<std::int32_t>(d->rnum)) + " records");
    return -2;
  }
  d->start = lyheadsiz + 4ull * d->bnum;
  if (d->start > f->size) {
    layoutdamage(v, "a cut-short file or absurd bucket count: " + layoutnum(d->bnum) +
                        " buckets need " + layoutnum(d->start) + " bytes, the file has " +
                        layoutnum(f->size));
    return -2;
  }
  /* One int a bucket: memory in the bucket count, which the file's size bounds. */
  std::vector<unsigned char> raw(
      static_cast<std::size_t>(std::min<unsigned long long>(lychunk, 4ull * d->bnum)));
  d->buckets.resize(d->bnum);
  for (std::uint32_t i = 0; i < d->bnum;) {
    const std::uint32_t n = std::min<std::uint32_t>(d->bnum - i, raw.size() / 4);
    if (layoutreadat(f, lyheadsiz + 4ull * i, raw.data(), 4ull * n) != 0) return -2;
    for (std::uint32_t j = 0; j < n; j++) d->buckets[i + j] = lyget(raw.data() + 4 * j, d->big);
    i += n;
  }
  return 0;
}

/* The records' headers and short keys, kept from the walk in order while they fit a fixed
 * budget, so that the walk down the trees reads no more of the file: a file of large values
 * then reads at the speed of its walk in order. A longer key is read again from the file. */
struct lycache {
  bool on = true;
  std::vector<unsigned long long> offs; /* ascending, as the walk meets them */
  std::vector<std::uint32_t> flags, hashes, ksizs, lefts, rights;
  std::vector<std::uint32_t> koffs; /* into keys, lynokey for a key not kept */
  std::string keys;
};
const std::uint32_t lynokey = 0xffffffffu;

void lycachedrop(lycache *c) { *c = lycache(), c->on = false; }

/* The budget of the judge running on this thread (layoutjudgewithin). */
thread_local unsigned long long lybudget = layoutbudgetdefault;

void lycacheadd(lycache *c, unsigned long long off, const lyhead &h, const unsigned char *key) {
  const std::size_t per = sizeof(unsigned long long) + 6 * sizeof(std::uint32_t);
  if (c->offs.size() * per + c->keys.size() > lybudget) {
    lycachedrop(c);
    return;
  }
  c->offs.push_back(off);
  c->flags.push_back(h.flags);
  c->hashes.push_back(h.hash);
  c->ksizs.push_back(static_cast<std::uint32_t>(h.ksiz));
  c->lefts.push_back(static_cast<std::uint32_t>(h.left));
  c->rights.push_back(static_cast<std::uint32_t>(h.right));
  c->koffs.push_back(key ? static_cast<std::uint32_t>(c->keys.size()) : lynokey);
  if (key) c->keys.append(reinterpret_cast<const char *>(key), static_cast<std::size_t>(h.ksiz));
}

/* What the pass in order counts. */
struct lywalked {
  unsigned long long all = 0, live = 0, offalign = 0, digest = 0;
  unsigned long long end = 0; /* where it stopped: the end of the file, or the damage */
  bool whole = true;          /* it reached the end of the file */
};

void lywalk(layoutfile *f, const lydepot &d, unsigned align, lywalked *w, lycache *c,
            layoutverdict *v) {
  lyscan s{f, std::vector<unsigned char>(lychunk)};
  unsigned long long off = d.start, told = 0;
  while ((w->end = off) < f->size) {
    if (off - told >= layoutadvancestep) layoutadvance(off - told), told = off;
    if (f->size - off < lyrhsiz) {
      layoutdamage(v, "a cut-short file: the record at offset " + layoutnum(off) + " has " +
                          layoutnum(f->size - off) + " bytes of its 28-byte header");
      w->whole = false;
      return;
    }
    const unsigned char *p = lyat(&s, off, lyrhsiz);
    if (!p) {
      layoutdamage(v, "a read error at offset " + layoutnum(off));
      w->whole = false;
      return;
    }
    lyhead h;
    lyparse(p, d.big, &h);
    if (!lyheadok(h)) {
      layoutdamage(v, "a damaged region at offset " + layoutnum(off) + ": a record header with " +
                          "negative sizes or links");
      w->whole = false;
      return;
    }
    const unsigned long long rsiz = lyrecsize(h);
    if (rsiz > f->size - off) {
      layoutdamage(v, "a cut-short file: the record at offset " + layoutnum(off) + " needs " +
                          layoutnum(rsiz) + " bytes, " + layoutnum(f->size - off) + " remain");
      w->whole = false;
      return;
    }
    if (c->on) {
      const unsigned char *key = nullptr;
      if (static_cast<std::size_t>(h.ksiz) <= lynoderead) {
        key = lyat(&s, off, lyrhsiz + static_cast<std::size_t>(h.ksiz));
        if (key) key += lyrhsiz;
      }
      lycacheadd(c, off, h, key);
    }
    w->all++;
    if (!(h.flags & lyrecfdel)) {
      w->digest += lymix(off);
      w->live++;
      if (align > 0 && h.psiz > 0 && (off + rsiz) % align != 0) w->offalign++;
    }
    off += rsiz;
  }
  layoutadvance(f->size - told);
}

/* What the walk down the trees finds. */
struct lyreached {
  unsigned long long nodes = 0, live = 0, found = 0, misfiled = 0, astray = 0, extra = 0,
                     digest = 0;
  bool whole = true; /* every link led to a record and no walk was cut short */
};

/* Walks bucket `b''s tree as dprecsearch descends it, judging each live node by whether the
 * lookup of its own key, from the bucket of that key, ends at it. */
/* The node at `off': 0 with its header and key, 1 when no record lies there, -1 on a read
 * error. */
int lynode(layoutfile *f, const lydepot &d, const lycache &c, unsigned long long off, lyhead *h,
           lykey *k) {
  k->off = off + lyrhsiz;
  if (c.on) {
    const auto at = std::lower_bound(c.offs.begin(), c.offs.end(), off);
    if (at == c.offs.end() || *at != off) return 1;
    const std::size_t i = static_cast<std::size_t>(at - c.offs.begin());
    h->flags = c.flags[i];
    h->hash = c.hashes[i];
    h->ksiz = static_cast<std::int32_t>(c.ksizs[i]);
    h->left = static_cast<std::int32_t>(c.lefts[i]);
    h->right = static_cast<std::int32_t>(c.rights[i]);
    k->siz = c.ksizs[i];
    if (c.koffs[i] != lynokey) {
      k->held = true;
      k->bytes.assign(c.keys, c.koffs[i], k->siz);
      return 0;
    }
    return lykeyload(f, k) == 0 ? 0 : -1;
  }
  unsigned char nb[lyrhsiz + lynoderead];
  if (off < d.start || off >= f->size || f->size - off < lyrhsiz) return 1;
  const std::size_t got =
      static_cast<std::size_t>(std::min<unsigned long long>(sizeof nb, f->size - off));
  if (layoutreadat(f, off, nb, got) != 0) return -1;
  lyparse(nb, d.big, h);
  if (!lyheadok(*h) || lyrecsize(*h) > f->size - off) return 1;
  k->siz = static_cast<std::uint32_t>(h->ksiz);
  if (k->siz <= got - lyrhsiz) {
    k->held = true;
    k->bytes.assign(reinterpret_cast<const char *>(nb) + lyrhsiz, k->siz);
    return 0;
  }
  return lykeyload(f, k) == 0 ? 0 : -1;
}

int lytree(layoutfile *f, const lydepot &d, const lycache &cache, std::uint32_t b,
           unsigned long long limit, unsigned long long held, const layoutextra *extra,
           lyreached *r, layoutverdict *v) {
  std::vector<lypending> stack;
  stack.push_back(lypending{d.buckets[b], lybound(), lybound()});
  lykey k;
  while (!stack.empty()) {
    const lypending e = stack.back();
    stack.pop_back();
    if (++r->nodes > limit) {
      layoutdamage(v, "a loop in the tree of bucket " + layoutnum(b) + ": more links than records");
      r->whole = false;
      return -1;
    }
    lyhead h;
    const unsigned long long off = e.off;
    const int got = lynode(f, d, cache, off, &h, &k);
    if (got < 0) {
      r->whole = false;
      return -1;
    }
    if (got > 0) {
      layoutdamage(v, "a damaged region at offset " + layoutnum(off) + ": bucket " + layoutnum(b) +
                          "'s tree links there, where no record lies");
      r->whole = false;
      continue;
    }
    const bool deleted = h.flags & lyrecfdel;
    /* Beyond the damage the walk in order stopped at, nothing is counted held, nor found. */
    if (!deleted && off < held) {
      r->live++;
      r->digest += lymix(off);
      std::uint32_t first, second;
      if (lyhashes(f, k, d.big, &first, &second) != 0) return -1;
      bool reached = first % d.bnum == b && second == h.hash;
      bool astray = false;
      int c = 0;
      if (reached && e.lo.set) {
        if (lyorder(f, second, k, e.lo, &c) != 0) return -1;
        astray = c < 0 || (c == 0 && !e.lo.equalok);
      }
      if (reached && !astray && e.hi.set) {
        if (lyorder(f, second, k, e.hi, &c) != 0) return -1;
        astray = c >= 0;
      }
      bool elsewhere = false;
      if (reached && !astray && extra && extra->divisions > 0) {
        std::uint32_t third;
        if (lythirdhashat(f, k, &third) != 0) return -1;
        elsewhere = third % extra->divisions != extra->division;
      }
      if (!reached) {
        r->misfiled++;
      } else if (astray) {
        r->astray++;
      } else if (elsewhere) {
        r->extra++;
      } else {
        r->found++;
      }
      if ((!reached || astray || elsewhere) && v->firstmissed.size() < layoutmissedmax) {
        std::string key;
        if (k.held) {
          key = k.bytes;
        } else {
          key.resize(lynoderead);
          if (layoutreadat(f, k.off, &key[0], lynoderead) != 0) key.clear();
        }
        v->firstmissed.push_back(layoutescape(key));
      }
    }
    /* The children: a lookup goes left of this node for a greater hash or key (or an equal
     * key of a deleted node), right for a smaller one. */
    lybound self;
    self.set = true;
    self.hash = h.hash;
    self.ksiz = k.siz;
    self.koff = k.off;
    self.equalok = deleted;
    if (stack.size() + 2 > lystackmax) {
      layoutdamage(v,
                   "bucket " + layoutnum(b) + "'s tree is too deep to walk: " + "a damaged tree");
      r->whole = false;
      return -1;
    }
    if (h.right != 0) {
      lypending c{static_cast<unsigned long long>(h.right), e.lo, e.hi};
      int o = -1;
      if (e.hi.set && lyorder(f, h.hash, k, e.hi, &o) != 0) return -1;
      if (o < 0) c.hi = self;
      stack.push_back(c);
    }
    if (h.left != 0) {
      lypending c{static_cast<unsigned long long>(h.left), e.lo, e.hi};
      int o = 1;
      if (e.lo.set && lyorder(f, h.hash, k, e.lo, &o) != 0) return -1;
      if (o > 0) {
        c.lo = self;
      } else if (o == 0) {
        c.lo.equalok = e.lo.equalok && deleted;
      }
      stack.push_back(c);
    }
  }
  return 0;
}

}  // namespace

unsigned layoutfirsthash(const char *kbuf, int ksiz, bool bigendian) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(kbuf);
  /* A four-byte key starts from itself read as the writer's int. */
  std::uint32_t res = ksiz == 4 ? lyget(p, bigendian) : 751u;
  for (int i = 0; i < ksiz; i++) res = res * 31u + p[i];
  return (res * 87767623u) & 0x7fffffffu;
}

unsigned layoutsecondhash(const char *kbuf, int ksiz) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(kbuf);
  std::uint32_t res = 19780211u;
  for (int i = ksiz - 1; i >= 0; i--) res = res * 37u + p[i];
  return (res * 43321879u) & 0x7fffffffu;
}

unsigned layoutthirdhash(const char *kbuf, int ksiz) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(kbuf);
  std::uint32_t res = 774831917u;
  for (int i = ksiz - 1; i >= 0; i--) res = res * 29u + p[i];
  return (res * 5157883u) & 0x7fffffffu;
}

unsigned long long layoutsetbudget(unsigned long long bytes) {
  const unsigned long long was = lybudget;
  lybudget = bytes;
  return was;
}

int layoutdepotjudge(const std::string &path, const layoutextra *extra, layoutverdict *v) {
  layoutfile f;
  std::string why;
  if (layoutopen(path, &f, &why) != 0) {
    layoutdamage(v, path + " " + why);
    return -2;
  }
  lydepot d;
  if (lyreadhead(&f, &d, v) != 0) {
    layoutclose(&f);
    return -2;
  }
  lywalked w;
  lycache cache;
  lywalk(&f, d, extra ? extra->align : 0, &w, &cache, v);
  /* Past damage the records are not all known: the trees are read from the file. */
  if (!w.whole) lycachedrop(&cache);
  v->records += w.live;
  /* Each node takes 28 bytes at least, so no sound tree links more than this many. */
  const unsigned long long limit = w.whole ? w.all : (f.size - d.start) / lyrhsiz + 1;
  const unsigned long long size = f.size;
  layoutclose(&f);
  lyreached r;
  /* The trees are read a node here, a node there: unbuffered, so that each read takes only
   * the node. */
  if (layoutopen(path, &f, &why, true) != 0 || f.size != size) {
    layoutdamage(v, path + " changed while it was read");
    r.whole = false;
  }
  for (std::uint32_t b = 0; r.whole && b < d.bnum; b++) {
    if (d.buckets[b] == 0) continue;
    if (lytree(&f, d, cache, b, limit, w.end, extra, &r, v) != 0) {
      r.whole = false;
      break;
    }
  }
  layoutclose(&f);
  /* Links into the middle of records can make up nodes: the trees' counts bound by the file's. */
  unsigned long long found = std::min(r.found, w.live);
  r.misfiled = std::min(r.misfiled, w.live - found);
  r.astray = std::min(r.astray, w.live - found - r.misfiled);
  r.extra = std::min(r.extra, w.live - found - r.misfiled - r.astray);
  if (!w.whole || !r.whole || r.live != w.live || r.digest != w.digest) {
    if (r.live < w.live) {
      layoutdamage(v, layoutnum(w.live - r.live) + " records linked from no bucket");
    } else if (w.whole && r.whole) {
      layoutdamage(v, "the buckets' trees and the records in order do not match");
    }
  }
  if (d.fsiz != f.size) {
    layoutdamage(v, "the header gives the file " + layoutnum(d.fsiz) + " bytes, it has " +
                        layoutnum(f.size) +
                        " (cut short, or left open by a writer): QDBM refuses " +
                        "to open it until it is repaired");
    v->notes.push_back(layoutnum(found) + " records would be found once it is repaired");
    found = 0;
  }
  if (d.rnum != w.live && w.whole) {
    layoutdamage(v, "the header counts " + layoutnum(d.rnum) + " records, the file holds " +
                        layoutnum(w.live));
  }
  v->found += found;
  v->misfiled += r.misfiled;
  std::string cause;
  if (r.misfiled > 0) {
    cause += layoutnum(r.misfiled) +
             " filed under another hash (as a build without -fwrapv files "
             "them)";
  }
  if (r.astray > 0) {
    if (!cause.empty()) cause += "; ";
    cause += layoutnum(r.astray) + " out of order in their bucket's tree";
  }
  if (r.extra > 0) {
    if (!cause.empty()) cause += "; ";
    cause += layoutnum(r.extra) + " in another division than their key's";
  }
  if (!cause.empty()) {
    if (!v->cause.empty()) v->cause += "; ";
    v->cause += cause;
  }
  /* Padding as such is QDBM's own: an append pads by the handle's alignment (which no file
   * keeps), an overwrite with a shorter value or the reuse of a freed record leaves the rest as
   * padding. Only what none of these gives is noted. */
  if (w.offalign > 0) {
    v->notes.push_back("record padding differs from what QDBM 1.8.78 writes (" +
                       layoutnum(w.offalign) + " padded records do not end on a multiple of " +
                       layoutnum(extra->align) + " bytes)");
  }
  if (!v->damage.empty()) return -2;
  return v->found < v->records ? -1 : 0;
}

int layoutrecords(const std::string &path, layoutvisit visit, void *opaque) {
  return layoutrecordsupto(path, ~0ull, visit, opaque);
}

int layoutrecordsupto(const std::string &path, unsigned long long maxvalue, layoutvisit visit,
                      void *opaque) {
  layoutfile f;
  std::string why;
  if (layoutopen(path, &f, &why) != 0) return -2;
  lydepot d;
  layoutverdict v;
  if (lyreadhead(&f, &d, &v) != 0) {
    layoutclose(&f);
    return -2;
  }
  lyscan s{&f, std::vector<unsigned char>(lychunk)};
  unsigned long long off = d.start;
  int rv = 0;
  layoutrecord rec;
  while (off < f.size) {
    const unsigned char *p = lyat(&s, off, lyrhsiz);
    lyhead h;
    if (p) lyparse(p, d.big, &h);
    if (!p || !lyheadok(h) || lyrecsize(h) > f.size - off) {
      rv = -2;
      break;
    }
    if (!(h.flags & lyrecfdel)) {
      rec.offset = off;
      rec.cut = static_cast<unsigned long long>(h.vsiz) > maxvalue;
      const std::size_t ksiz = static_cast<std::size_t>(h.ksiz);
      const std::size_t vsiz = rec.cut ? 0 : static_cast<std::size_t>(h.vsiz);
      /* A record that fits the piece buffer comes from it; a larger one is read by itself. */
      const unsigned char *all =
          lyrhsiz + ksiz + vsiz <= lychunk ? lyat(&s, off, lyrhsiz + ksiz + vsiz) : nullptr;
      if (all) {
        rec.key.assign(reinterpret_cast<const char *>(all) + lyrhsiz, ksiz);
        rec.value.assign(reinterpret_cast<const char *>(all) + lyrhsiz + ksiz, vsiz);
      } else {
        rec.key.resize(ksiz);
        rec.value.resize(vsiz);
        if ((ksiz > 0 && layoutreadat(&f, off + lyrhsiz, &rec.key[0], ksiz) != 0) ||
            (vsiz > 0 && layoutreadat(&f, off + lyrhsiz + ksiz, &rec.value[0], vsiz) != 0)) {
          rv = -2;
          break;
        }
      }
      /* Only the stored hash is judged here: the tree is layoutjudge's. */
      rec.filed = layoutsecondhash(rec.key.data(), h.ksiz) == h.hash;
      if (visit(rec, opaque) != 0) {
        rv = -1;
        break;
      }
    }
    off += lyrecsize(h);
  }
  layoutclose(&f);
  return rv;
}

int layoutlookupopen(const std::string &path, layoutlookup *l) {
  std::string why;
  if (layoutopen(path, &l->f, &why, true) != 0) return -2;
  lydepot d;
  layoutverdict v;
  if (lyreadhead(&l->f, &d, &v) != 0) {
    layoutclose(&l->f);
    return -2;
  }
  l->big = d.big;
  l->flags = d.flags;
  l->start = d.start;
  l->buckets.assign(d.buckets.begin(), d.buckets.end());
  return 0;
}

void layoutlookupclose(layoutlookup *l) { layoutclose(&l->f); }

int layoutlookupget(layoutlookup *l, const std::string &key, std::string *value,
                    unsigned long long steps, unsigned long long maxvalue) {
  const int ksiz = static_cast<int>(key.size());
  const std::uint32_t hash = layoutsecondhash(key.data(), ksiz);
  unsigned long long off =
      l->buckets[layoutfirsthash(key.data(), ksiz, l->big) % l->buckets.size()];
  lykey k;
  for (; off != 0; steps--) {
    if (steps == 0 || off < l->start || off >= l->f.size || l->f.size - off < lyrhsiz) return -1;
    unsigned char hb[lyrhsiz];
    lyhead h;
    if (layoutreadat(&l->f, off, hb, lyrhsiz) != 0) return -1;
    lyparse(hb, l->big, &h);
    if (!lyheadok(h) || lyrecsize(h) > l->f.size - off) return -1;
    int c;
    if (hash != h.hash) {
      c = hash > h.hash ? 1 : -1;
    } else {
      k.off = off + lyrhsiz;
      k.siz = static_cast<std::uint32_t>(h.ksiz);
      if (lykeyload(&l->f, &k) != 0) return -1;
      lykey probe;
      probe.held = true;
      probe.siz = static_cast<std::uint32_t>(ksiz);
      probe.bytes = key;
      if (lykeycmp(&l->f, probe, k.off, k.siz, &c) != 0) return -1;
      /* dpget passes over a deleted record of its key, to the left. */
      if (c == 0 && (h.flags & lyrecfdel)) c = 1;
    }
    if (c == 0) {
      if (static_cast<unsigned long long>(h.vsiz) > maxvalue) return -1;
      value->resize(static_cast<std::size_t>(h.vsiz));
      return h.vsiz == 0 ? 0
                         : layoutreadat(&l->f, off + lyrhsiz + h.ksiz, &(*value)[0], value->size());
    }
    off =
        c > 0 ? static_cast<unsigned long long>(h.left) : static_cast<unsigned long long>(h.right);
  }
  return 1;
}
