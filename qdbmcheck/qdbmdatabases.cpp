#include "qdbmdatabases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "qdbmapi.h"
#include "qdbmcheck.h"
#include "qdbmcontent.h"
#include "qdbmexercise.h"
#include "qdbmreference.h"
#include "qdbmtree.h"
#include "sysdynlib.h"
#include "sysfile.h"

namespace {

/* The manifest's first line; a reader of another format refuses the folder. */
const char manifestformat[] = "qdbmcheck databases 1";

/* A tally says how far a read of one database went wrong. */
struct tally {
  unsigned expected = 0, missing = 0, wrong = 0, extra = 0, unreadable = 0;
  std::string also; /* anything else that differs, in words */
  bool clean(void) const { return missing + wrong + extra + unreadable == 0 && also.empty(); }
  std::string say(const char *file, const char *what) const {
    std::string words = std::string(file) + ": " + std::to_string(missing) + " of " +
                        std::to_string(expected) + " " + what + " missing, " +
                        std::to_string(wrong) + " wrong, " + std::to_string(extra) + " extra";
    if (unreadable != 0) words += ", " + std::to_string(unreadable) + " unreadable";
    return also.empty() ? words : words + ", " + also;
  }
};

/* What one family's read found, over its files: the worst of them decides the verdict. */
struct reading {
  std::string misread, refused;
  void refuse(const char *file) {
    refused += (refused.empty() ? "" : "; ") + std::string(file) + ": " +
               checkoneline(qdbmapi.dperrmsg(*qdbmapi.dpecodeptr()));
  }
  void count(const tally &t, const char *file, const char *what) {
    if (!t.clean()) misread += (misread.empty() ? "" : "; ") + t.say(file, what);
  }
  int verdict(std::string *answer) const {
    if (!misread.empty()) {
      *answer = "MISREAD: " + misread + (refused.empty() ? "" : "; refused: " + refused);
      return checkmisread;
    }
    if (!refused.empty()) {
      *answer = "refused: " + refused;
      return checkrefused;
    }
    *answer = "ok";
    return checkcomplete;
  }
};

int writefailed(std::string *answer, const char *file, const char *step) {
  *answer = std::string("FAILED: ") + file + ": " + step + ": " +
            checkoneline(qdbmapi.dperrmsg(*qdbmapi.dpecodeptr()));
  return checkfailed;
}

int written(std::string *answer) {
  *answer = "written";
  return checkcomplete;
}

std::string pathin(const std::string &dir, const char *file) { return dir + "/" + file; }

bool sameregion(char *got, int size, const std::string &want) {
  const bool same = got != nullptr && size == static_cast<int>(want.size()) &&
                    std::memcmp(got, want.data(), want.size()) == 0;
  qdbmapi.cbfree(got);
  return same;
}

/* Depot: three files of the same records, one with QDBM's default buckets, one with very few
 * buckets (long chains) and records aligned, one written with the default and then optimized
 * (dpoptimize rewrites the file without the records removed). */
const std::uint32_t depotrecords = 4000;
const struct depotfile {
  const char *name;
  int buckets, align;
  bool optimized;
} depotfiles[] = {{"depot.qdbm", -1, 0, false},
                  {"depot-small.qdbm", 31, 16, false},
                  {"depot-optimized.qdbm", -1, 0, true}};

/* Put once, one in five put again, one in seven appended to, one in eleven removed. */
bool depotexpected(std::uint32_t i, std::string *value) {
  if (i % 11 == 4) return false;
  *value = contentvalue(i, i % 5 == 1 ? 1 : 0) + (i % 7 == 2 ? contentvalue(i, 2) : "");
  return true;
}

int depotput(DEPOT *depot, std::uint32_t i, std::uint32_t variant, int mode) {
  const std::string key = contentkey(i), value = contentvalue(i, variant);
  return qdbmapi.dpput(depot, key.data(), static_cast<int>(key.size()), value.data(),
                       static_cast<int>(value.size()), mode);
}

int depotwrite(const std::string &dir, std::string *answer) {
  for (const depotfile &f : depotfiles) {
    DEPOT *depot =
        qdbmapi.dpopen(pathin(dir, f.name).c_str(), DP_OWRITER | DP_OCREAT | DP_OTRUNC, f.buckets);
    if (depot == nullptr) return writefailed(answer, f.name, "dpopen");
    if (f.align != 0) qdbmapi.dpsetalign(depot, f.align);
    bool done = true;
    for (std::uint32_t i = 0; i < depotrecords && done; ++i) done = depotput(depot, i, 0, DP_DKEEP);
    for (std::uint32_t i = 1; i < depotrecords && done; i += 5)
      done = depotput(depot, i, 1, DP_DOVER);
    for (std::uint32_t i = 2; i < depotrecords && done; i += 7)
      done = depotput(depot, i, 2, DP_DCAT);
    for (std::uint32_t i = 4; i < depotrecords && done; i += 11) {
      const std::string key = contentkey(i);
      done = qdbmapi.dpout(depot, key.data(), static_cast<int>(key.size()));
    }
    if (!done) {
      writefailed(answer, f.name, "dpput");
      qdbmapi.dpclose(depot);
      return checkfailed;
    }
    if (f.optimized && !qdbmapi.dpoptimize(depot, -1)) {
      writefailed(answer, f.name, "dpoptimize");
      qdbmapi.dpclose(depot);
      return checkfailed;
    }
    if (!qdbmapi.dpclose(depot)) return writefailed(answer, f.name, "dpclose");
  }
  return written(answer);
}

tally depotcheck(DEPOT *depot) {
  tally t;
  std::set<std::string> keys;
  for (std::uint32_t i = 0; i < depotrecords; ++i) {
    const std::string key = contentkey(i);
    std::string want;
    const bool present = depotexpected(i, &want);
    if (!present) continue;
    keys.insert(key);
    ++t.expected;
    int sp = 0;
    char *got = qdbmapi.dpget(depot, key.data(), static_cast<int>(key.size()), 0, -1, &sp);
    if (got == nullptr) {
      ++(*qdbmapi.dpecodeptr() == DP_ENOITEM ? t.missing : t.unreadable);
    } else if (!sameregion(got, sp, want)) {
      ++t.wrong;
    }
  }
  /* Walked in the file's order, which needs no hash: every key there that should not be, a
   * record removed among them. */
  unsigned walked = 0;
  if (qdbmapi.dpiterinit(depot)) {
    int sp = 0;
    while (char *key = qdbmapi.dpiternext(depot, &sp)) {
      ++walked;
      t.extra += keys.count(std::string(key, static_cast<std::size_t>(sp))) == 0;
      qdbmapi.cbfree(key);
    }
  }
  if (walked != t.expected) t.also = std::to_string(walked) + " walked";
  if (qdbmapi.dprnum(depot) != static_cast<int>(t.expected)) {
    t.also += (t.also.empty() ? "" : ", ") + std::string("a count of ") +
              std::to_string(qdbmapi.dprnum(depot));
  }
  return t;
}

int depotread(const std::string &dir, std::string *answer) {
  reading r;
  for (const depotfile &f : depotfiles) {
    DEPOT *depot = qdbmapi.dpopen(pathin(dir, f.name).c_str(), DP_OREADER, -1);
    if (depot == nullptr) {
      r.refuse(f.name);
      continue;
    }
    r.count(depotcheck(depot), f.name, "records");
    qdbmapi.dpclose(depot);
  }
  return r.verdict(answer);
}

/* Villa and Vista: a B+ tree of small leaves and index nodes, so that it has many of each,
 * with duplicates put in a transaction, values overwritten and first values removed. */
const std::uint32_t treerecords = 3000;

/* The values of key i, in order; none when it has none left. */
std::vector<std::string> treeexpected(std::uint32_t i) {
  std::vector<std::string> values{contentvalue(i, 0)};
  if (i % 3 == 0) values.push_back(contentvalue(i, 1));
  if (i % 4 == 1 && i % 3 != 0) values = {contentvalue(i, 2)};
  if (i % 11 == 4) values.erase(values.begin());
  return values;
}

template <typename TREE>
int treeput(const checktreeslots<TREE> &s, TREE *tree, std::uint32_t i, std::uint32_t variant,
            int mode) {
  const std::string key = contentkey(i), value = contentvalue(i, variant);
  return s.put(tree, key.data(), static_cast<int>(key.size()), value.data(),
               static_cast<int>(value.size()), mode);
}

template <typename TREE>
int treewrite(const checktreeslots<TREE> &s, const std::string &dir, const char *file,
              std::string *answer) {
  TREE *tree = s.open(pathin(dir, file).c_str(), VL_OWRITER | VL_OCREAT | VL_OTRUNC, checkcompare);
  if (tree == nullptr) return writefailed(answer, file, "open");
  s.settuning(tree, 5, 5, 16, 16);
  bool done = true;
  for (std::uint32_t i = 0; i < treerecords && done; ++i) done = treeput(s, tree, i, 0, VL_DDUP);
  done = done && s.tranbegin(tree);
  for (std::uint32_t i = 0; i < treerecords && done; i += 3) done = treeput(s, tree, i, 1, VL_DDUP);
  done = done && s.trancommit(tree);
  for (std::uint32_t i = 1; i < treerecords && done; i += 4) {
    if (i % 3 != 0) done = treeput(s, tree, i, 2, VL_DOVER);
  }
  for (std::uint32_t i = 4; i < treerecords && done; i += 11) {
    const std::string key = contentkey(i);
    done = s.out(tree, key.data(), static_cast<int>(key.size()));
  }
  if (!done) {
    writefailed(answer, file, "put");
    s.close(tree);
    return checkfailed;
  }
  if (!s.close(tree)) return writefailed(answer, file, "close");
  return written(answer);
}

template <typename TREE>
tally treecheck(const checktreeslots<TREE> &s, TREE *tree) {
  tally t;
  std::set<std::string> keys;
  for (std::uint32_t i = 0; i < treerecords; ++i) {
    const std::string key = contentkey(i);
    const std::vector<std::string> want = treeexpected(i);
    if (!want.empty()) keys.insert(key);
    t.expected += static_cast<unsigned>(want.size());
    CBLIST *got = s.getlist(tree, key.data(), static_cast<int>(key.size()));
    if (got == nullptr) {
      if (*qdbmapi.dpecodeptr() != DP_ENOITEM) {
        t.unreadable += static_cast<unsigned>(want.size());
      } else {
        t.missing += static_cast<unsigned>(want.size());
      }
      continue;
    }
    const int n = qdbmapi.cblistnum(got);
    for (int k = 0; k < n || k < static_cast<int>(want.size()); ++k) {
      if (k >= n) {
        ++t.missing;
      } else if (k >= static_cast<int>(want.size())) {
        ++t.extra;
      } else {
        int sp = 0;
        const char *value = qdbmapi.cblistval(got, k, &sp);
        t.wrong += sp != static_cast<int>(want[k].size()) ||
                   std::memcmp(value, want[k].data(), want[k].size()) != 0;
      }
    }
    qdbmapi.cblistclose(got);
  }
  /* The cursor walks every record once, the keys in order. */
  unsigned walked = 0, disordered = 0;
  std::string last;
  for (int more = s.curfirst(tree); more; more = s.curnext(tree)) {
    int sp = 0;
    char *key = s.curkey(tree, &sp);
    if (key == nullptr) break;
    if (walked > 0 && checkcompare(last.data(), static_cast<int>(last.size()), key, sp) > 0) {
      ++disordered;
    }
    last.assign(key, static_cast<std::size_t>(sp));
    t.extra += keys.count(last) == 0;
    qdbmapi.cbfree(key);
    ++walked;
  }
  if (walked != t.expected) t.also = std::to_string(walked) + " walked";
  if (disordered != 0) {
    t.also += (t.also.empty() ? "" : ", ") + std::to_string(disordered) + " out of order";
  }
  if (s.rnum(tree) != static_cast<int>(t.expected)) {
    t.also +=
        (t.also.empty() ? "" : ", ") + std::string("a count of ") + std::to_string(s.rnum(tree));
  }
  return t;
}

template <typename TREE>
int treeread(const checktreeslots<TREE> &s, const std::string &dir, const char *file,
             std::string *answer) {
  reading r;
  TREE *tree = s.open(pathin(dir, file).c_str(), VL_OREADER, checkcompare);
  if (tree == nullptr) {
    r.refuse(file);
  } else {
    r.count(treecheck(s, tree), file, "records");
    s.close(tree);
  }
  return r.verdict(answer);
}

int villawrite(const std::string &dir, std::string *answer) {
  return treewrite(checkvilla(), dir, "villa.qdbm", answer);
}
int villaread(const std::string &dir, std::string *answer) {
  return treeread(checkvilla(), dir, "villa.qdbm", answer);
}
int vistawrite(const std::string &dir, std::string *answer) {
  return treewrite(checkvista(), dir, "vista", answer);
}
int vistaread(const std::string &dir, std::string *answer) {
  return treeread(checkvista(), dir, "vista", answer);
}

/* Odeum: documents of words from a small vocabulary, so that each word is in many of them;
 * one in seven stored again with other words, one in ten removed. A search for each word must
 * find exactly the documents that hold it. */
const std::uint32_t odeumdocuments = 300, odeumwords = 200;

std::string odeumword(std::uint32_t w) {
  return std::string("w") + static_cast<char>('a' + w % 26) + static_cast<char>('a' + w / 26);
}

std::string odeumuri(std::uint32_t i) { return "doc:" + std::to_string(i); }

std::vector<std::uint32_t> odeumwordsof(std::uint32_t i, std::uint32_t variant) {
  std::uint32_t state = i * 2654435761u + variant * 40503u + 1;
  std::vector<std::uint32_t> words(20 + (i * 13 + variant) % 40);
  for (std::uint32_t &w : words) w = contentnext(&state) % odeumwords;
  return words;
}

bool odeumpresent(std::uint32_t i) { return i % 10 != 3; }
std::uint32_t odeumvariant(std::uint32_t i) { return i % 7 == 2 ? 1 : 0; }

int odeumput(ODEUM *odeum, std::uint32_t i, std::uint32_t variant) {
  ODDOC *doc = qdbmapi.oddocopen(odeumuri(i).c_str());
  qdbmapi.oddocaddattr(doc, "title", ("document " + std::to_string(i)).c_str());
  for (std::uint32_t w : odeumwordsof(i, variant)) {
    const std::string word = odeumword(w);
    qdbmapi.oddocaddword(doc, word.c_str(), word.c_str());
  }
  const int stored = qdbmapi.odput(odeum, doc, -1, 1);
  qdbmapi.oddocclose(doc);
  return stored;
}

int odeumwrite(const std::string &dir, std::string *answer) {
  ODEUM *odeum = qdbmapi.odopen(pathin(dir, "odeum").c_str(), OD_OWRITER | OD_OCREAT | OD_OTRUNC);
  if (odeum == nullptr) return writefailed(answer, "odeum", "odopen");
  bool done = true;
  for (std::uint32_t i = 0; i < odeumdocuments && done; ++i) done = odeumput(odeum, i, 0);
  for (std::uint32_t i = 2; i < odeumdocuments && done; i += 7) done = odeumput(odeum, i, 1);
  for (std::uint32_t i = 3; i < odeumdocuments && done; i += 10) {
    done = qdbmapi.odout(odeum, odeumuri(i).c_str());
  }
  if (!done) {
    writefailed(answer, "odeum", "odput");
    qdbmapi.odclose(odeum);
    return checkfailed;
  }
  if (!qdbmapi.odclose(odeum)) return writefailed(answer, "odeum", "odclose");
  return written(answer);
}

tally odeumcheckdocuments(ODEUM *odeum) {
  tally t;
  for (std::uint32_t i = 0; i < odeumdocuments; ++i) {
    t.expected += odeumpresent(i);
    ODDOC *doc = qdbmapi.odget(odeum, odeumuri(i).c_str());
    if (doc == nullptr) {
      if (*qdbmapi.dpecodeptr() != DP_ENOITEM) {
        ++t.unreadable;
      } else if (odeumpresent(i)) {
        ++t.missing;
      }
      continue;
    }
    if (!odeumpresent(i)) {
      ++t.extra;
    } else {
      const char *title = qdbmapi.oddocgetattr(doc, "title");
      const CBLIST *words = qdbmapi.oddocnwords(doc);
      const std::vector<std::uint32_t> want = odeumwordsof(i, odeumvariant(i));
      bool same = title != nullptr && std::string(title) == "document " + std::to_string(i) &&
                  qdbmapi.cblistnum(words) == static_cast<int>(want.size());
      for (std::size_t k = 0; same && k < want.size(); ++k) {
        same = qdbmapi.cblistval(words, static_cast<int>(k), nullptr) == odeumword(want[k]);
      }
      t.wrong += !same;
    }
    qdbmapi.oddocclose(doc);
  }
  if (qdbmapi.oddnum(odeum) != static_cast<int>(t.expected)) {
    t.also = "a count of " + std::to_string(qdbmapi.oddnum(odeum));
  }
  return t;
}

/* Each word searched for: the documents found (deleted ones left out) against those that hold
 * it. A search that finds others is wrong; one that finds nothing where it should, missing. */
tally odeumchecksearches(ODEUM *odeum) {
  std::vector<std::set<std::string>> holding(odeumwords);
  for (std::uint32_t i = 0; i < odeumdocuments; ++i) {
    if (!odeumpresent(i)) continue;
    for (std::uint32_t w : odeumwordsof(i, odeumvariant(i))) holding[w].insert(odeumuri(i));
  }
  tally t;
  t.expected = odeumwords;
  for (std::uint32_t w = 0; w < odeumwords; ++w) {
    int count = 0;
    ODPAIR *pairs = qdbmapi.odsearch(odeum, odeumword(w).c_str(), -1, &count);
    if (pairs == nullptr) {
      ++t.unreadable;
      continue;
    }
    std::set<std::string> found;
    for (int k = 0; k < count; ++k) {
      if (ODDOC *doc = qdbmapi.odgetbyid(odeum, pairs[k].id)) {
        found.insert(qdbmapi.oddocuri(doc));
        qdbmapi.oddocclose(doc);
      }
    }
    qdbmapi.cbfree(pairs);
    if (found.empty() && !holding[w].empty()) {
      ++t.missing;
    } else if (found != holding[w]) {
      ++t.wrong;
    }
  }
  return t;
}

int odeumread(const std::string &dir, std::string *answer) {
  reading r;
  ODEUM *odeum = qdbmapi.odopen(pathin(dir, "odeum").c_str(), OD_OREADER);
  if (odeum == nullptr) {
    r.refuse("odeum");
  } else {
    r.count(odeumcheckdocuments(odeum), "odeum", "documents");
    r.count(odeumchecksearches(odeum), "odeum", "searches");
    qdbmapi.odclose(odeum);
  }
  return r.verdict(answer);
}

const struct databasefamily {
  const char *name;
  const char *files; /* as the manifest lists them */
  bool folders;      /* the files are folders (Curia's) */
  int (*write)(const std::string &dir, std::string *answer);
  int (*read)(const std::string &dir, std::string *answer);
} databasefamilies[] = {
    {"depot", "depot.qdbm depot-small.qdbm depot-optimized.qdbm", false, depotwrite, depotread},
    {"villa", "villa.qdbm", false, villawrite, villaread},
    {"vista", "vista", true, vistawrite, vistaread},
    {"odeum", "odeum", true, odeumwrite, odeumread},
};

/* A child's work: FAMILY DIR LIBRARY, the library bound as far as it goes, as for the
 * exercise; a family that lacks names is neither written nor read. */
int databaseswork(const std::vector<std::string> &arguments, std::string *answer, bool writing) {
  const databasefamily *which = nullptr;
  for (const databasefamily &family : databasefamilies) {
    if (arguments.size() == 3 && arguments[0] == family.name) which = &family;
  }
  if (which == nullptr) {
    *answer = "FAILED: no such family";
    return checkfailed;
  }
  const int bound =
      exercisebind(arguments[2], which->name, writing ? "not written" : "not read", answer);
  if (bound != checkcomplete) return bound;
  return writing ? which->write(arguments[1], answer) : which->read(arguments[1], answer);
}

int databaseswriting(const std::vector<std::string> &arguments, std::string *answer) {
  return databaseswork(arguments, answer, true);
}
int databasesreading(const std::vector<std::string> &arguments, std::string *answer) {
  return databaseswork(arguments, answer, false);
}

const char *databasesplatform(void) {
#if defined(_WIN32)
#define DATABASESSYSTEM "Windows"
#elif defined(__linux__)
#define DATABASESSYSTEM "Linux"
#else
#define DATABASESSYSTEM "POSIX"
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64 " DATABASESSYSTEM;
#elif defined(__i386__) || defined(_M_IX86)
  return "x86 " DATABASESSYSTEM;
#elif defined(__aarch64__)
  return "arm64 " DATABASESSYSTEM;
#elif defined(__s390x__)
  return "s390x " DATABASESSYSTEM;
#else
  return "another " DATABASESSYSTEM;
#endif
#undef DATABASESSYSTEM
}

/* The manifest is read whole, in the parent, so only a regular file of a few hundred bytes:
 * a FIFO, a link to a device or a file of gigabytes put in its place is refused. */
const std::size_t manifestlimit = 65536;

/* The temporary file the manifest is written to, then renamed, so that the manifest is either
 * the old one or the new one, whole. */
#define DATABASESMANIFESTNEW DATABASESMANIFEST ".new"

/* The manifest's lines, from the file at that path: 0; 1 when there is none; -1, and why,
 * when it is not one that --write wrote. */
int manifestread(const std::string &path, std::vector<std::string> *lines, std::string *why) {
  std::string bytes, reason;
  lines->clear();
  const int read = sysfileread(path, manifestlimit, &bytes, &reason);
  if (read != 0) {
    *why = "cannot read " + path + ": " + reason;
    return read;
  }
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  if (lines->empty() || (*lines)[0] != manifestformat) {
    *why = path + " is no manifest written by qdbmcheck --write";
    lines->clear();
    return -1;
  }
  return 0;
}

/* Every file and folder any family writes, as a manifest's "files:" line lists them. */
std::string manifestfiles(void) {
  std::string files;
  for (const databasefamily &family : databasefamilies)
    files += std::string(files.empty() ? "" : " ") + family.files;
  return files;
}

/* The same, each name with whether it is a folder. */
std::map<std::string, bool> databasesknown(void) {
  std::map<std::string, bool> known;
  for (const databasefamily &family : databasefamilies) {
    std::istringstream files(family.files);
    for (std::string file; files >> file;) known[file] = family.folders;
  }
  return known;
}

/* The names a manifest licenses --write to write over: those of its "files:" line (what a
 * write may have left, whole or not) and of its families' lines, that --write writes. */
void manifestnames(const std::vector<std::string> &lines, std::set<std::string> *names) {
  const std::map<std::string, bool> known = databasesknown();
  for (const std::string &line : lines) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    bool listing = key == "files";
    for (const databasefamily &family : databasefamilies) listing = listing || key == family.name;
    if (!listing) continue;
    std::istringstream files(line.substr(colon + 2));
    for (std::string file; files >> file;) {
      if (known.count(file) != 0) names->insert(file);
    }
  }
}

/* The names in a folder, in order; false, and the system's reason, when it cannot be listed. */
bool folderlist(const std::string &folder, std::vector<std::string> *names, std::string *why) {
  std::error_code failed;
  std::filesystem::directory_iterator entry(std::filesystem::u8path(folder), failed);
  for (; !failed && entry != std::filesystem::directory_iterator(); entry.increment(failed)) {
    names->push_back(entry->path().filename().u8string());
  }
  if (failed) {
    *why = "cannot list " + folder + ": " + failed.message();
    return false;
  }
  std::sort(names->begin(), names->end());
  return true;
}

/* Whether what is at the path is what --write would write over there: a regular file of one
 * name, or a folder of nothing else, all the way down; no link, followed or not. */
bool databasesplain(const std::string &path, bool folder, std::string *why) {
  std::vector<std::pair<std::string, bool>> left{{path, folder}};
  while (!left.empty()) {
    const auto [at, isfolder] = left.back();
    left.pop_back();
    sysfileinfo info;
    std::string reason;
    if (sysfilekind(at, &info, &reason) != 0 || info.kind == sysfilenone) {
      *why = "cannot look at " + at + ": " + reason;
      return false;
    }
    if (info.kind == sysfilelink) {
      *why = at + " is a symbolic link, which --write does not follow";
      return false;
    }
    if (info.kind != (isfolder ? sysfilefolder : sysfileregular)) {
      *why = at + (isfolder ? " is not a folder" : " is not a regular file");
      return false;
    }
    if (!isfolder && info.links > 1) {
      *why = at + " has other names (hard links), which --write would write over";
      return false;
    }
    if (!isfolder) continue;
    std::vector<std::string> names;
    if (!folderlist(at, &names, why)) return false;
    for (const std::string &name : names) {
      sysfileinfo inside;
      const std::string file = at + "/" + name;
      if (sysfilekind(file, &inside, &reason) != 0) {
        *why = "cannot look at " + file + ": " + reason;
        return false;
      }
      left.push_back({file, inside.kind == sysfilefolder});
    }
  }
  return true;
}

/* Whether --write may write at DIR: nothing there, an empty folder, or a folder with a
 * manifest of its own and only the files it names, none of them a link. */
bool databasesowned(const std::string &dir, std::string *why) {
  sysfileinfo top;
  std::string reason;
  if (sysfilekind(dir, &top, &reason) != 0) {
    *why = "cannot look at " + dir + ": " + reason;
    return false;
  }
  if (top.kind == sysfilenone) return true;
  if (top.kind == sysfilelink) {
    *why = dir + " is a symbolic link, which --write does not follow";
    return false;
  }
  if (top.kind != sysfilefolder) {
    *why = dir + " is not a folder";
    return false;
  }
  std::vector<std::string> names;
  if (!folderlist(dir, &names, why)) return false;
  /* A write cut short may have left its temporary manifest, beside the old one or alone. */
  std::set<std::string> licensed;
  for (const char *manifest : {DATABASESMANIFEST, DATABASESMANIFESTNEW}) {
    if (!std::binary_search(names.begin(), names.end(), manifest)) continue;
    std::vector<std::string> lines;
    if (manifestread(pathin(dir, manifest), &lines, why) != 0) return false;
    licensed.insert(manifest);
    manifestnames(lines, &licensed);
  }
  const std::map<std::string, bool> known = databasesknown();
  for (const std::string &name : names) {
    if (licensed.count(name) != 0) continue;
    *why = dir + " holds " + name +
           (known.count(name) != 0 ? ", which no manifest of qdbmcheck --write there names"
                                   : ", which qdbmcheck --write does not write");
    return false;
  }
  for (const std::string &name : names) {
    const bool folder = known.count(name) != 0 && known.at(name);
    if (!databasesplain(pathin(dir, name.c_str()), folder, why)) return false;
  }
  return true;
}

/* Whether a file can be made in DIR, tried with the temporary manifest, which goes again at
 * once, with the folders made for it: so that a folder it may not write is refused before any
 * child runs, and nothing is left when it is. */
bool databasesprobe(const std::string &dir, std::string *why) {
  const std::filesystem::path folder = std::filesystem::u8path(dir);
  std::error_code failed;
  std::filesystem::path made = folder;
  while (!made.parent_path().empty() && made.parent_path() != made &&
         !std::filesystem::exists(std::filesystem::symlink_status(made.parent_path(), failed))) {
    made = made.parent_path();
  }
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(folder, failed));
  if (!existed && !std::filesystem::create_directories(folder, failed)) {
    *why = "cannot make " + dir + ": " + failed.message();
    return false;
  }
  const std::string probe = pathin(dir, DATABASESMANIFESTNEW);
  std::filesystem::remove(std::filesystem::u8path(probe), failed);
  std::string reason;
  const bool writable = sysfilecreate(probe, "", &reason) == 0;
  if (!writable) *why = "cannot write in " + dir + ": " + reason;
  std::filesystem::remove(std::filesystem::u8path(probe), failed);
  if (!existed) {
    /* Only the folders made here, from the deepest up, each while it is empty. */
    for (std::filesystem::path at = folder;; at = at.parent_path()) {
      std::filesystem::remove(at, failed);
      if (at == made || at.parent_path() == at) break;
    }
  }
  return writable;
}

/* Writes the manifest: into the temporary file, then renamed over the old one. */
bool manifestput(const std::string &dir, const std::string &manifest, std::string *why) {
  const std::string temporary = pathin(dir, DATABASESMANIFESTNEW);
  std::error_code failed;
  std::filesystem::remove(std::filesystem::u8path(temporary), failed);
  std::string reason;
  if (sysfilecreate(temporary, manifest, &reason) != 0) {
    *why = "cannot write " + temporary + ": " + reason;
    return false;
  }
  std::filesystem::rename(std::filesystem::u8path(temporary),
                          std::filesystem::u8path(pathin(dir, DATABASESMANIFEST)), failed);
  if (failed) {
    *why = "cannot rename " + temporary + ": " + failed.message();
    std::filesystem::remove(std::filesystem::u8path(temporary), failed);
    return false;
  }
  return true;
}

/* The reference's glue (qdbmreference.h). */

/* A family's files, one by one. */
std::vector<std::string> familyfiles(const databasefamily &family) {
  std::vector<std::string> files;
  std::istringstream in(family.files);
  for (std::string file; in >> file;) files.push_back(file);
  return files;
}

/* The QDBM version of the bound library: dpversion, a variable it exports; "" without one. */
std::string referenceversion(void) {
  sysproc symbol = sysgetsymbol(qdbmapi.handle, "dpversion");
  /* A library that forwards QDBM's functions (a Windows DLL of forwarders) does not forward
   * its variables: the version is that of the file Depot's functions come from. */
  char path[4096];
  const sysproc open = sysgetsymbol(qdbmapi.handle, "dpopen");
  if (symbol == nullptr && open != nullptr && syssymbolfile(open, path, sizeof path) == 0) {
    if (void *owner = sysloadlibrary(path)) symbol = sysgetsymbol(owner, "dpversion");
  }
  if (symbol == nullptr) return "";
  const char *const *version = nullptr;
  std::memcpy(&version, &symbol, sizeof version);
  return *version == nullptr ? "" : checkoneline(*version);
}

std::string referencenoneline(const std::string &version, const std::string &order) {
  return "reference: none for QDBM " + (version.empty() ? "(version unknown)" : version) + " (" +
         referenceorderwords(order) + "); files not compared\n";
}

std::string referenceokline(const std::string &version, const std::string &order) {
  return "reference: ok: the files are what QDBM " + version + " writes (" +
         referenceorderwords(order) + ")\n";
}

/* "FILE is not what QDBM 1.8.78 writes (little-endian)", or "" when every file is. */
std::string referencejudged(const std::vector<referencefile> &compared, const std::string &version,
                            const std::string &order) {
  const std::string differing = referencediffering(compared);
  if (differing.empty()) return "";
  return differing + " not what QDBM " + version + " writes (" + referenceorderwords(order) + ")";
}

/* A child's work: "version LIBRARY", the library's QDBM version; or "compare LIBRARY FAMILY
 * ...", which writes the families' databases, as --write does, into the child's own scratch
 * folder and compares them with the reference of the library's version and the machine's
 * byte order: the report's lines. */
int referencework(const std::vector<std::string> &arguments, std::string *answer) {
  if (arguments.size() < 2 || qdbmloadpartly(arguments[1].c_str()) < 0) {
    *answer = "FAILED: the library did not load in the child";
    return checkfailed;
  }
  const std::string version = referenceversion();
  if (arguments[0] == "version") {
    *answer = version;
    return checkcomplete;
  }
  const std::string order = referencemachineorder(), text = referencetext();
  if (!referenceknown(text, version, order)) {
    *answer = referencenoneline(version, order);
    return checkcomplete;
  }
  int verdict = checkcomplete;
  for (const databasefamily &family : databasefamilies) {
    if (std::find(arguments.begin() + 2, arguments.end(), family.name) == arguments.end()) continue;
    std::string written;
    if (family.write(".", &written) != checkcomplete) {
      *answer += std::string(family.name) + ": FAILED: written for the reference: " +
                 checkoneline(written.substr(written.rfind("FAILED: ", 0) == 0 ? 8 : 0)) + "\n";
      verdict = checkfailed;
      continue;
    }
    const std::string judged = referencejudged(
        referencecompare(text, version, order, ".", familyfiles(family)), version, order);
    if (judged.empty()) continue;
    *answer += std::string(family.name) + ": FAILED: " + checkoneline(judged) + "\n";
    verdict = checkfailed;
  }
  if (verdict == checkcomplete) *answer = referenceokline(version, order);
  return verdict;
}

/* The reference child's lines, or its failure; the status they deserve. */
int referencerun(const std::vector<std::string> &arguments, std::string *version) {
  const syschildresult result = syschildrun(databasesreferenceentry, arguments, checkseconds());
  if (result.outcome != syschildanswered) return checkreport("reference", result);
  if (version != nullptr) {
    *version = result.answer;
  } else {
    std::printf("%s", result.answer.c_str());
  }
  const int unloaded = checkunloaded("reference", result);
  return unloaded > result.verdict ? unloaded : result.verdict;
}

}  // namespace

const syschildentry databasesreferenceentry = {"reference", referencework};

const syschildentry databaseswriteentry = {"write", databaseswriting};
const syschildentry databasesreadentry = {"read", databasesreading};

bool databasesusable(const std::string &dir, bool writing, std::string *why) {
  if (writing) return databasesowned(dir, why) && databasesprobe(dir, why);
  std::error_code failed;
  const std::filesystem::file_status folder =
      std::filesystem::status(std::filesystem::u8path(dir), failed);
  if (!std::filesystem::exists(folder)) {
    *why = "cannot read " + dir + ": " + failed.message();
    return false;
  }
  if (!std::filesystem::is_directory(folder)) {
    *why = dir + " is not a folder";
    return false;
  }
  std::vector<std::string> lines;
  const int read = manifestread(pathin(dir, DATABASESMANIFEST), &lines, why);
  if (read == 1) *why = dir + " holds no " DATABASESMANIFEST " written by qdbmcheck --write";
  return read == 0;
}

int databaseswrite(const std::string &dir, const std::string &file, const std::string &given) {
  std::error_code failed;
  std::filesystem::create_directories(std::filesystem::u8path(dir), failed);
  /* First a manifest of no family, so that a write cut short leaves one that --read reads no
   * family of, and that names what the next --write may write over. The library is named as
   * given, so that what one build writes does not depend on where. */
  std::string manifest = std::string(manifestformat) + "\nwritten on: " + databasesplatform() +
                         "\nlibrary: " + checkoneline(given) + "\n";
  /* The QDBM version, which --read takes the reference of. */
  std::string version;
  int status = referencerun({"version", file}, &version);
  if (!version.empty()) manifest += "qdbm: " + version + "\n";
  manifest += "files: " + manifestfiles() + "\n";
  std::string why;
  if (!manifestput(dir, manifest, &why)) {
    std::printf("manifest: FAILED: %s\n", checkoneline(why).c_str());
    return checkfailed;
  }
  for (const databasefamily &family : databasefamilies) {
    const syschildresult result =
        syschildrun(databaseswriteentry, {family.name, dir, file}, checkseconds());
    const int deserved = checkreport(family.name, result);
    if (deserved > status) status = deserved;
    if (deserved == checkcomplete)
      manifest += std::string(family.name) + ": " + family.files + "\n";
  }
  if (!manifestput(dir, manifest, &why)) {
    std::printf("manifest: FAILED: %s\n", checkoneline(why).c_str());
    if (checkfailed > status) status = checkfailed;
  }
  return status;
}

int databasesread(const std::string &dir, const std::string &file) {
  std::vector<std::string> lines;
  std::string why;
  manifestread(pathin(dir, DATABASESMANIFEST), &lines, &why);
  int status = checkcomplete;
  /* The reference of the version that wrote the files, as the manifest says, or else of the
   * reading library's (a manifest of an older qdbmcheck does not say). */
  std::string version;
  for (const std::string &line : lines) {
    if (line.rfind("qdbm: ", 0) == 0) version = checkoneline(line.substr(6));
  }
  if (version.empty()) status = referencerun({"version", file}, &version);
  const std::string text = referencetext();
  std::string none, order;
  bool differ = false;
  for (const databasefamily &family : databasefamilies) {
    bool listed = false;
    for (const std::string &line : lines)
      listed = listed || line == std::string(family.name) + ": " + family.files;
    int deserved = checkfailed;
    if (!listed) {
      std::printf("%s: FAILED: not in %s: the build that wrote it did not write it\n", family.name,
                  DATABASESMANIFEST);
    } else {
      deserved = checkreport(
          family.name, syschildrun(databasesreadentry, {family.name, dir, file}, checkseconds()));
      /* The files' own byte order; the machine's when none shows one. */
      const std::vector<std::string> files = familyfiles(family);
      const std::string own = referencefileorder(dir, files);
      order = own.empty() ? referencemachineorder() : own;
      if (!referenceknown(text, version, order)) {
        if (none.empty()) none = referencenoneline(version, order);
      } else {
        const std::string judged =
            referencejudged(referencecompare(text, version, order, dir, files), version, order);
        if (!judged.empty()) {
          std::printf("%s: FAILED: written by a build whose files differ from QDBM's: %s\n",
                      family.name, checkoneline(judged).c_str());
          if (checkmisread > deserved) deserved = checkmisread;
          differ = true;
        }
      }
    }
    if (deserved > status) status = deserved;
  }
  if (!none.empty()) {
    std::printf("%s", none.c_str());
  } else if (!differ && !order.empty()) {
    std::printf("%s", referenceokline(version, order).c_str());
  }
  return status;
}

int databasesreference(const std::string &file, const std::vector<std::string> &families) {
  std::vector<std::string> arguments{"compare", file};
  for (const databasefamily &family : databasefamilies) {
    if (std::find(families.begin(), families.end(), family.name) != families.end())
      arguments.push_back(family.name);
  }
  return arguments.size() == 2 ? checkcomplete : referencerun(arguments, nullptr);
}
