/* Which family a path holds, and the families made of Depot files: Curia (curia.c), a folder
 * whose "depot" file holds the division count ("dnum") and the large objects' ("lrnum"), with
 * a Depot file in each division folder 0001/ ... and large objects under each division's
 * lob/XX/YY/; Relic (relic.c), a dummy NAME.dir beside NAME.pag, a Depot file aligned to 16;
 * Odeum (odeum.c), a folder of the Curia databases "docs" and "index" and the Villa database
 * "rdocs"; Vista (vista.c), a Curia folder whose pages are Villa's. */
#include "qdbmlayout.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "layoutfile.h"

namespace {

const char lyrelicmagic[] = "[depot]\0\v";
const unsigned lycuriamax = 512;  /* CR_DPMAX */
const unsigned lyrelicalign = 16; /* RL_ALIGNSIZ */

bool lyisfile(const std::string &path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

/* A part's verdict added to the whole's, its words prefixed with the part's name. */
void lyadd(layoutverdict *v, const layoutverdict &part, const std::string &name) {
  v->records += part.records;
  v->found += part.found;
  v->misfiled += part.misfiled;
  if (v->order.empty()) v->order = part.order;
  if (!part.cause.empty()) layoutcause(v, name + ": " + part.cause);
  if (!part.damage.empty()) layoutdamage(v, name + ": " + part.damage);
  for (const std::string &k : part.firstmissed) {
    if (v->firstmissed.size() < layoutmissedmax) v->firstmissed.push_back(k);
  }
  for (const std::string &n : part.notes) v->notes.push_back(name + ": " + n);
}

struct lyattr {
  bool big = false;
  long long dnum = -1, lrnum = -1;
};

int lyattrvisit(const layoutrecord &r, void *opaque) {
  lyattr *a = static_cast<lyattr *>(opaque);
  if (r.value.size() != 4) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(r.value.data());
  const std::uint32_t n =
      a->big
          ? (std::uint32_t)p[0] << 24 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 8 | p[3]
          : (std::uint32_t)p[3] << 24 | (std::uint32_t)p[2] << 16 | (std::uint32_t)p[1] << 8 | p[0];
  if (r.key == "dnum") a->dnum = static_cast<std::int32_t>(n);
  if (r.key == "lrnum") a->lrnum = static_cast<std::int32_t>(n);
  return 0;
}

int lyfromhex(const std::string &hex, std::string *bytes) {
  if (hex.size() % 2 != 0) return -1;
  bytes->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int b = 0;
    for (std::size_t j = i; j < i + 2; j++) {
      const char c = hex[j];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return -1;
      b = b * 16 + d;
    }
    *bytes += static_cast<char>(b);
  }
  return 0;
}

char lyhexdigit(unsigned d) { return "0123456789ABCDEF"[d & 15]; }

/* The large objects of division `div' (from 0): each a file lob/XX/YY/HEX, HEX its key, XX
 * and YY the low bytes of its key's first hash, in the division its third hash picks. */
void lylobs(const std::string &divfolder, unsigned div, unsigned dnum, bool big,
            unsigned long long *count, layoutverdict *v) {
  const std::string lob = divfolder + "/lob";
  if (!layoutisfolder(lob)) return;
  std::error_code ec;
  unsigned long long misplaced = 0, strays = 0;
  for (std::filesystem::directory_iterator a(lob, ec), end; !ec && a != end; a.increment(ec)) {
    if (!std::filesystem::is_directory(a->symlink_status(ec))) {
      strays++;
      continue;
    }
    for (std::filesystem::directory_iterator b(a->path(), ec); !ec && b != end; b.increment(ec)) {
      if (!std::filesystem::is_directory(b->symlink_status(ec))) {
        strays++;
        continue;
      }
      for (std::filesystem::directory_iterator c(b->path(), ec); !ec && c != end; c.increment(ec)) {
        std::string key;
        if (!std::filesystem::is_regular_file(c->symlink_status(ec)) ||
            lyfromhex(c->path().filename().string(), &key) != 0) {
          strays++;
          continue;
        }
        (*count)++;
        v->records++;
        const int ksiz = static_cast<int>(key.size());
        std::uint32_t h = layoutfirsthash(key.data(), ksiz, big);
        std::string xx, yy;
        xx += lyhexdigit(h % 0x100 >> 4), xx += lyhexdigit(h % 0x100);
        h /= 0x100;
        yy += lyhexdigit(h % 0x100 >> 4), yy += lyhexdigit(h % 0x100);
        if (layoutthirdhash(key.data(), ksiz) % dnum == div &&
            a->path().filename().string() == xx && b->path().filename().string() == yy) {
          v->found++;
        } else {
          misplaced++;
          v->misfiled++;
          if (v->firstmissed.size() < layoutmissedmax) v->firstmissed.push_back(layoutescape(key));
        }
      }
    }
  }
  if (ec) layoutdamage(v, lob + " cannot be read: " + ec.message());
  if (misplaced > 0) {
    layoutcause(v, layoutnum(misplaced) + " large objects under another hash's path in " + lob);
  }
  if (strays > 0)
    v->notes.push_back(layoutnum(strays) + " entries in " + lob + " are no large object");
}

/* Which of `keys' the Depot file at `path' holds but a lookup does not reach, in words:
 * "its attributes (dnum, lrnum) are filed under another hash, ..."; "" when all are reached. */
std::string lyunreached(const std::string &path, const std::vector<std::string> &keys,
                        bool misfiled) {
  layoutlookup l;
  if (layoutlookupopen(path, &l) != 0) return "";
  std::string names;
  for (const std::string &k : keys) {
    std::string val;
    if (layoutlookupget(&l, k, &val, l.f.size / 28 + 1, 16) == 0) continue;
    names += (names.empty() ? "" : ", ") + k;
  }
  layoutlookupclose(&l);
  if (names.empty()) return "";
  return "its attributes (" + names + ") are " +
         (misfiled ? "filed under another hash, as a build without -fwrapv files them"
                   : "not reached by key") +
         ", so a correct QDBM refuses the whole database";
}

int lystatus(const layoutverdict &v) {
  if (!v.damage.empty()) return -2;
  return v.found < v.records ? -1 : 0;
}

int lycuria(const std::string &path, layoutverdict *v) {
  v->family = "curia";
  layoutverdict attr;
  const std::string attrpath = path + "/depot";
  if (layoutdepotjudge(attrpath, nullptr, &attr) == -2) {
    layoutdamage(v, "its attributes (depot): " + attr.damage);
    return -2;
  }
  /* Vista is Villa over Curia: its attributes' flags mark it Villa's, as a Villa file's do. */
  layoutlookup l;
  unsigned flags = 0;
  if (layoutlookupopen(attrpath, &l) == 0) {
    flags = l.flags;
    layoutlookupclose(&l);
  }
  lyattr a;
  a.big = attr.order == "big-endian";
  v->order = attr.order;
  layoutrecordsupto(attrpath, 4, lyattrvisit, &a);
  if (a.dnum < 1 || a.lrnum < 0) {
    layoutdamage(v,
                 "its attributes (depot) give no division count (dnum) or large objects' count "
                 "(lrnum)");
    return -2;
  }
  /* The numbers lie in the file but crget does not reach them by key: cropen fails, yet the
   * divisions hold every record, and a repair finds them. */
  const std::string refused = lyunreached(attrpath, {"dnum", "lrnum"}, attr.misfiled > 0);
  if (a.dnum > lycuriamax) {
    layoutdamage(v, "an absurd division count: " + layoutnum(a.dnum));
    return -2;
  }
  const unsigned dnum = static_cast<unsigned>(a.dnum);
  unsigned long long lobs = 0;
  for (unsigned i = 0; i < dnum; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "%04u", i + 1);
    const std::string div = path + "/" + name;
    layoutextra extra;
    extra.divisions = dnum;
    extra.division = i;
    layoutverdict part;
    layoutdepotjudge(div + "/depot", &extra, &part);
    if (!part.order.empty() && part.order != v->order) {
      layoutdamage(v,
                   std::string(name) + "/depot is " + part.order + ", its attributes " + v->order);
    }
    lyadd(v, part, std::string(name) + "/depot");
    lylobs(div, i, dnum, a.big, &lobs, v);
  }
  if (lobs != static_cast<unsigned long long>(a.lrnum)) {
    layoutdamage(v, "the attributes count " + layoutnum(a.lrnum) +
                        " large objects, the folder holds " + layoutnum(lobs));
  }
  if (flags & 1) {
    const layoutverdict pages = *v;
    *v = layoutverdict();
    layoutvistajudge(path, dnum, flags, pages, v);
  }
  if (!refused.empty()) layoutrefuse(v, refused);
  return lystatus(*v);
}

/* NAME, NAME.dir or NAME.pag: the pair's name. */
std::string lyrelicname(const std::string &path) {
  for (const char *suffix : {".dir", ".pag"}) {
    const std::size_t n = std::strlen(suffix);
    if (path.size() > n && path.compare(path.size() - n, n, suffix) == 0) {
      return path.substr(0, path.size() - n);
    }
  }
  return path;
}

int lyrelic(const std::string &name, layoutverdict *v) {
  v->family = "relic";
  layoutfile f;
  std::string why;
  char magic[sizeof lyrelicmagic - 1];
  if (layoutopen(name + ".dir", &f, &why) != 0) {
    layoutdamage(v, name + ".dir " + why);
  } else if (layoutreadat(&f, 0, magic, sizeof magic) != 0 ||
             std::memcmp(magic, lyrelicmagic, sizeof magic) != 0) {
    v->notes.push_back(name + ".dir does not begin as Relic's dummy does");
  }
  layoutclose(&f);
  layoutverdict part;
  layoutextra extra;
  extra.align = lyrelicalign;
  layoutdepotjudge(name + ".pag", &extra, &part);
  lyadd(v, part, name.substr(name.find_last_of("/\\") + 1) + ".pag");
  return lystatus(*v);
}

bool lyiscuria(const std::string &path) {
  return lyisfile(path + "/depot") && layoutisfolder(path + "/0001");
}

int lyjudge(const std::string &path, layoutverdict *v);

int lyodeum(const std::string &path, layoutverdict *v) {
  v->family = "odeum";
  for (const char *name : {"docs", "index"}) {
    layoutverdict part;
    if (!lyiscuria(path + "/" + name)) {
      layoutdamage(v, std::string(name) + " is no Curia database");
      continue;
    }
    lycuria(path + "/" + name, &part);
    lyadd(v, part, name);
  }
  layoutverdict part;
  if (lyisfile(path + "/rdocs")) {
    lyjudge(path + "/rdocs", &part);
    lyadd(v, part, "rdocs");
  } else {
    layoutdamage(v, "rdocs is no Villa database");
  }
  return lystatus(*v);
}

int lyjudge(const std::string &path, layoutverdict *v) {
  *v = layoutverdict();
  if (layoutisfolder(path)) {
    if (lyiscuria(path)) return lycuria(path, v);
    /* Any of Odeum's three names makes it Odeum's, which then misses the others. */
    if (layoutisfolder(path + "/docs") || layoutisfolder(path + "/index") ||
        lyisfile(path + "/rdocs")) {
      return lyodeum(path, v);
    }
    layoutdamage(v, "no QDBM database: a folder that is neither Curia's nor Odeum's");
    return -2;
  }
  const std::string relic = lyrelicname(path);
  if (lyisfile(relic + ".dir") && lyisfile(relic + ".pag")) return lyrelic(relic, v);
  /* A Depot file whose flags mark it Villa's. */
  layoutlookup l;
  if (layoutlookupopen(path, &l) == 0) {
    const bool villa = l.flags & 1;
    layoutlookupclose(&l);
    if (villa) return layoutvillajudge(path, v);
  }
  return layoutdepotjudge(path, nullptr, v);
}

}  // namespace

int layoutjudge(const std::string &path, layoutverdict *v) {
  return layoutjudgewithin(path, layoutbudgetdefault, v);
}

int layoutjudgewithin(const std::string &path, unsigned long long budget, layoutverdict *v) {
  const unsigned long long was = layoutsetbudget(budget);
  const int rv = lyjudge(path, v);
  layoutsetbudget(was);
  return rv;
}
