/* Villa and Vista: a B+ tree database, in one file (Villa) or a Curia folder (Vista), through
 * the same calls under two prefixes (qdbmtree.h). */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "qdbmapi.h"
#include "qdbmfamilies.h"
#include "qdbmfamily.h"
#include "qdbmtree.h"

namespace {

/* Whether the cursor stands on that record. */
template <typename TREE>
bool treeat(const checktreeslots<TREE> &s, TREE *tree, const std::string &key,
            const std::string &value) {
  int sp = 0;
  char *got = s.curkey(tree, &sp);
  if (!exercisesame(got, sp, key)) return false;
  got = s.curval(tree, &sp);
  return exercisesame(got, sp, value);
}

/* The writer's steps on a new tree; the caller closes it. */
template <typename TREE>
int exercisetreewrite(const checktreeslots<TREE> &s, TREE *tree, std::string *answer) {
  const std::string p = s.prefix;
  const char *records[][2] = {
      {"fruit", "apple"}, {"nut", "hazel"}, {"fruit", "pear"}, {"berry", "currant"}};
  for (const auto &record : records) {
    if (!s.put(tree, record[0], -1, record[1], -1, VL_DDUP)) return exercisefail(answer, p + "put");
  }
  if (s.vnum(tree, "fruit", -1) != 2) {
    return exercisewrong(answer, p + "vnum", "not the two duplicates stored");
  }
  /* The records come in key order, duplicates in the order stored. */
  const char *order[][2] = {
      {"berry", "currant"}, {"fruit", "apple"}, {"fruit", "pear"}, {"nut", "hazel"}};
  if (!s.curfirst(tree)) return exercisefail(answer, p + "curfirst");
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !s.curnext(tree)) return exercisefail(answer, p + "curnext");
    if (!treeat(s, tree, order[i][0], order[i][1])) {
      return exercisewrong(answer, p + "curnext", "not the records in order");
    }
  }
  if (s.curnext(tree)) return exercisewrong(answer, p + "curnext", "a record past the last");
  if (!s.curjump(tree, "f", -1, VL_JFORWARD)) return exercisefail(answer, p + "curjump");
  if (!treeat(s, tree, "fruit", "apple")) {
    return exercisewrong(answer, p + "curjump", "not the first record from the key on");
  }
  if (!s.tranbegin(tree)) return exercisefail(answer, p + "tranbegin");
  if (!s.put(tree, "grape", -1, "muscat", -1, VL_DOVER)) return exercisefail(answer, p + "put");
  if (!s.trancommit(tree)) return exercisefail(answer, p + "trancommit");
  if (!s.tranbegin(tree)) return exercisefail(answer, p + "tranbegin");
  if (!s.put(tree, "plum", -1, "damson", -1, VL_DOVER)) return exercisefail(answer, p + "put");
  if (!s.tranabort(tree)) return exercisefail(answer, p + "tranabort");
  return checkcomplete;
}

/* Reopened as a reader, the tree holds the committed record and not the aborted one. */
template <typename TREE>
int exercisetreeread(const checktreeslots<TREE> &s, TREE *tree, std::string *answer) {
  const std::string p = s.prefix;
  int sp = 0;
  char *value = s.get(tree, "grape", -1, &sp);
  if (exerciseread(value, sp, "muscat", answer, p + "get", "not the value committed") !=
      checkcomplete) {
    return checkfailed;
  }
  value = s.get(tree, "plum", -1, &sp);
  if (value != nullptr) {
    qdbmapi.cbfree(value);
    return exercisewrong(answer, p + "tranabort", "the aborted record is there");
  }
  return checkcomplete;
}

template <typename TREE>
int exercisetree(const checktreeslots<TREE> &s, const char *file, std::string *answer) {
  const int modes[] = {VL_OWRITER | VL_OCREAT | VL_OTRUNC, VL_OREADER};
  int status = checkcomplete;
  for (int i = 0; i < 2 && status == checkcomplete; ++i) {
    TREE *tree = s.open(file, modes[i], checkcompare);
    if (tree == nullptr) return exercisefail(answer, std::string(s.prefix) + "open");
    status = i == 0 ? exercisetreewrite(s, tree, answer) : exercisetreeread(s, tree, answer);
    status = exerciseclosed(status, s.close(tree), answer, std::string(s.prefix) + "close");
  }
  return status == checkcomplete ? exerciseok(answer) : status;
}

/* QDBM's own comparators, bound by name (variables of villa.h and vista.h beyond the table),
 * each beside a comparison of ours that mirrors its definition in villa.c and gives the order
 * expected: lexical; ints in native order; big-endian numbers, bytes compared as plain char,
 * shorter first; decimal strings, by the difference of their values cut to an int. */
enum { cmplex, cmpint, cmpnum, cmpdec, cmpcount };
const char *const cmpnames[cmpcount] = {"CMPLEX", "CMPINT", "CMPNUM", "CMPDEC"};
VLCFUNC *villacmps[cmpcount], *vistacmps[cmpcount];

std::string treebind(VLCFUNC **slots, const char *prefix) {
  std::string lacks;
  for (int c = 0; c < cmpcount; ++c)
    familybindvariable(&slots[c], (std::string(prefix) + "_" + cmpnames[c]).c_str(), &lacks);
  return lacks;
}
std::string villabind(void) { return treebind(villacmps, "VL"); }
std::string vistabind(void) { return treebind(vistacmps, "VST"); }

int mirror(int c, const std::string &a, const std::string &b) {
  const int asize = static_cast<int>(a.size()), bsize = static_cast<int>(b.size());
  if (c == cmplex) return checkcompare(a.data(), asize, b.data(), bsize);
  if (c == cmpdec)
    return static_cast<int>(std::strtod(a.c_str(), nullptr) - std::strtod(b.c_str(), nullptr));
  if (asize != bsize) return asize - bsize;
  if (c == cmpint) {
    int x = 0, y = 0;
    std::memcpy(&x, a.data(), sizeof x);
    std::memcpy(&y, b.data(), sizeof y);
    return x < y ? -1 : x > y;
  }
  for (int i = 0; i < asize; ++i) {
    if (a[i] != b[i]) return a[i] - b[i];
  }
  return 0;
}

/* Candidate i of keys for comparator c, all told apart by it: any bytes; ints in a range whose
 * differences do not overflow; numbers of 3 or 4 bytes below 0x80, which plain char compares
 * alike everywhere; decimals written four ways. */
std::string cmpkey(int c, std::uint32_t i) {
  const std::uint32_t n = i * 7919 % 1000003;
  const int v = static_cast<int>(n) - 500000;
  if (c == cmplex) return contentkey(i);
  if (c == cmpint) return std::string(reinterpret_cast<const char *>(&v), sizeof v);
  if (c == cmpnum) {
    std::string key(3 + i % 2, '\0');
    std::uint32_t rest = n;
    for (auto b = key.rbegin(); b != key.rend(); ++b, rest /= 128)
      *b = static_cast<char>(rest % 128);
    return key;
  }
  const char *const forms[] = {"%d", "%+d", "%09d", " %d.0"};
  char text[32];
  std::snprintf(text, sizeof text, forms[i % 4], v);
  return text;
}

struct treerow {
  std::string key;
  std::vector<std::string> values;
};
typedef std::vector<treerow> treerows;

/* A tree's trip: its keys in the comparator's order, those stored and those between them. */
struct treetrip {
  int c;
  VLCFUNC cmp;
  int omode;                              /* compression, or 0 */
  bool tran;                              /* with its transactions */
  std::string order;                      /* in the answer's words */
  std::vector<std::string> keys, between; /* between[j] lies after keys[j] */
};

const std::uint32_t widekeys = 160;

std::string widevalue(std::uint32_t j, std::uint32_t variant) {
  /* Words that compress, so that compressed leaves are smaller. */
  return std::string(20 + (j * 7 + variant) % 60, static_cast<char>('a' + (j + variant) % 26)) +
         std::to_string(j) + ":" + std::to_string(variant);
}

treetrip widetrip(int c, VLCFUNC cmp, int omode, const std::string &order) {
  treetrip t{c, cmp, omode, true, order, {}, {}};
  std::vector<std::string> all;
  for (std::uint32_t i = 0; i < 2 * widekeys; ++i) all.push_back(cmpkey(c, i));
  std::sort(all.begin(), all.end(),
            [&](const std::string &a, const std::string &b) { return mirror(c, a, b) < 0; });
  for (std::size_t i = 0; i < all.size(); ++i) (i % 2 == 0 ? t.keys : t.between).push_back(all[i]);
  return t;
}

/* Every record walked forward and back, one by one against the order expected, and each
 * key's values. */
template <typename TREE>
int treewalk(const checktreeslots<TREE> &s, TREE *tree, const treetrip &t, const treerows &rows,
             std::string *answer) {
  const std::string p = s.prefix, wrong = "not the records in " + t.order;
  std::vector<std::pair<const std::string *, const std::string *>> flat;
  for (const treerow &row : rows) {
    for (const std::string &value : row.values) flat.push_back({&row.key, &value});
  }
  if (s.rnum(tree) != static_cast<int>(flat.size()))
    return exercisewrong(answer, p + "rnum", "not the number of records stored");
  for (int back = 0; back < 2; ++back) {
    const std::string first = p + (back ? "curlast" : "curfirst"),
                      next = p + (back ? "curprev" : "curnext");
    int more = back ? s.curlast(tree) : s.curfirst(tree);
    for (std::size_t k = 0; k < flat.size(); ++k) {
      const auto &want = flat[back ? flat.size() - 1 - k : k];
      if (!more || !treeat(s, tree, *want.first, *want.second))
        return exercisewrong(answer, k == 0 ? first : next, wrong.c_str());
      more = back ? s.curprev(tree) : s.curnext(tree);
    }
    if (more) return exercisewrong(answer, next, "a record past the last");
  }
  for (const treerow &row : rows) {
    CBLIST *got = s.getlist(tree, row.key.data(), static_cast<int>(row.key.size()));
    if (got == nullptr) return exercisefail(answer, p + "getlist");
    bool same = qdbmapi.cblistnum(got) == static_cast<int>(row.values.size());
    for (int k = 0; same && k < qdbmapi.cblistnum(got); ++k) {
      int sp = 0;
      const char *value = qdbmapi.cblistval(got, k, &sp);
      same = std::string(value, static_cast<std::size_t>(sp)) == row.values[k];
    }
    qdbmapi.cblistclose(got);
    if (!same) return exercisewrong(answer, p + "getlist", "not the values of the key in order");
  }
  return checkcomplete;
}

/* Jumps forward and back to keys there (their first or last value) and between them (the next
 * record or the one before). */
template <typename TREE>
int treejumps(const checktreeslots<TREE> &s, TREE *tree, const treetrip &t, const treerows &rows,
              std::string *answer) {
  const std::string p = s.prefix + std::string("curjump"),
                    wrong = "not the record expected in " + t.order;
  for (std::size_t j = 0; j < rows.size(); j += 7) {
    const treerow &row = rows[j];
    const int ksiz = static_cast<int>(row.key.size());
    if (!s.curjump(tree, row.key.data(), ksiz, VL_JFORWARD) ||
        !treeat(s, tree, row.key, row.values.front()) ||
        !s.curjump(tree, row.key.data(), ksiz, VL_JBACKWARD) ||
        !treeat(s, tree, row.key, row.values.back()))
      return exercisewrong(answer, p, wrong.c_str());
  }
  for (std::size_t j = 0; j < t.between.size(); j += 7) {
    const std::string &key = t.between[j];
    /* The rows hold the keys stored, in order: where key falls among them. */
    std::size_t at = 0;
    while (at < rows.size() && mirror(t.c, rows[at].key, key) < 0) ++at;
    const int ksiz = static_cast<int>(key.size());
    const bool forward = s.curjump(tree, key.data(), ksiz, VL_JFORWARD) != 0;
    if (forward != (at < rows.size()) ||
        (forward && !treeat(s, tree, rows[at].key, rows[at].values.front())))
      return exercisewrong(answer, p, wrong.c_str());
    /* One put in the transaction is there: the jump back stops on it. */
    const std::size_t last = at < rows.size() && rows[at].key == key ? at + 1 : at;
    const bool backward = s.curjump(tree, key.data(), ksiz, VL_JBACKWARD) != 0;
    if (backward != (last > 0) ||
        (backward && !treeat(s, tree, rows[last - 1].key, rows[last - 1].values.back())))
      return exercisewrong(answer, p, wrong.c_str());
  }
  return checkcomplete;
}

/* The writer's steps: keys put out of order, duplicates by putlist, values put around the
 * cursor, then a transaction aborted and one committed, each followed by a walk. */
template <typename TREE>
int treewidewrite(const checktreeslots<TREE> &s, TREE *tree, const treetrip &t, treerows *rows,
                  std::string *answer) {
  const std::string p = s.prefix;
  const std::uint32_t n = static_cast<std::uint32_t>(t.keys.size());
  rows->clear();
  for (std::uint32_t j = 0; j < n; ++j) rows->push_back({t.keys[j], {widevalue(j, 0)}});
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t j = k * 7 % n; /* 7 and 160 are coprime */
    const treerow &row = (*rows)[j];
    if (!s.put(tree, row.key.data(), static_cast<int>(row.key.size()), row.values[0].data(),
               static_cast<int>(row.values[0].size()), VL_DKEEP))
      return exercisefail(answer, p + "put");
  }
  for (std::uint32_t j = 0; j < n; j += 5) {
    treerow &row = (*rows)[j];
    CBLIST *values = qdbmapi.cblistopen();
    for (std::uint32_t v = 1; v <= 2; ++v) {
      row.values.push_back(widevalue(j, v));
      qdbmapi.cblistpush(values, row.values.back().data(),
                         static_cast<int>(row.values.back().size()));
    }
    const int put = s.putlist(tree, row.key.data(), static_cast<int>(row.key.size()), values);
    qdbmapi.cblistclose(values);
    if (!put) return exercisefail(answer, p + "putlist");
  }
  const struct {
    std::uint32_t j;
    int mode;
  } puts[] = {{1, VL_CPBEFORE}, {n / 2, VL_CPAFTER}, {n - 1, VL_CPCURRENT}, {n / 3, VL_CPAFTER}};
  for (const auto &c : puts) {
    treerow &row = (*rows)[c.j];
    const std::string value = widevalue(c.j, 3 + c.mode);
    if (!s.curjump(tree, row.key.data(), static_cast<int>(row.key.size()), VL_JFORWARD) ||
        !s.curput(tree, value.data(), static_cast<int>(value.size()), c.mode))
      return exercisefail(answer, p + "curput");
    if (c.mode == VL_CPCURRENT)
      row.values[0] = value;
    else
      row.values.insert(row.values.begin() + (c.mode == VL_CPAFTER), value);
    if (!treeat(s, tree, row.key, value))
      return exercisewrong(answer, p + "curput", "the cursor not on the record put");
  }
  if (s.lnum(tree) < static_cast<int>(n / 8) || s.nnum(tree) < 4)
    return exercisewrong(answer, p + "settuning", "fewer leaves and nodes than its tuning makes");
  if (treewalk(s, tree, t, *rows, answer) != checkcomplete) return checkfailed;
  if (!t.tran) return treejumps(s, tree, t, *rows, answer);
  /* Keys between them put, keys of one value removed: undone, then kept. */
  treerows after;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (j % 10 != 7 || (*rows)[j].values.size() != 1) after.push_back((*rows)[j]);
    if (j % 10 == 3) after.push_back({t.between[j], {widevalue(j, 9)}});
  }
  for (int commit = 0; commit < 2; ++commit) {
    if (!s.tranbegin(tree)) return exercisefail(answer, p + "tranbegin");
    for (std::uint32_t j = 0; j < n; ++j) {
      const treerow &row = (*rows)[j];
      if (j % 10 == 7 && row.values.size() == 1 &&
          !s.out(tree, row.key.data(), static_cast<int>(row.key.size())))
        return exercisefail(answer, p + "out");
      const std::string value = widevalue(j, 9);
      if (j % 10 == 3 && !s.put(tree, t.between[j].data(), static_cast<int>(t.between[j].size()),
                                value.data(), static_cast<int>(value.size()), VL_DKEEP))
        return exercisefail(answer, p + "put");
    }
    if (!(commit ? s.trancommit(tree) : s.tranabort(tree)))
      return exercisefail(answer, p + (commit ? "trancommit" : "tranabort"));
    if (commit) *rows = after;
    if (treewalk(s, tree, t, *rows, answer) != checkcomplete) {
      answer->insert(answer->find(": ", 8) + 2, commit ? "after a commit, " : "after an abort, ");
      return checkfailed;
    }
  }
  return treejumps(s, tree, t, *rows, answer);
}

/* One trip in a tree of small leaves and nodes, written, then read again as a reader; the
 * file's size in fsiz. */
template <typename TREE>
int treewide(const checktreeslots<TREE> &s, const std::string &name, const treetrip &t, int *fsiz,
             std::string *answer) {
  const std::string p = s.prefix;
  /* A new name in the scratch folder each time: a truncating open of Vista's Curia would try
   * every one of its 512 divisions. */
  const char *file = name.c_str();
  TREE *tree = s.open(file, VL_OWRITER | VL_OCREAT | t.omode, t.cmp);
  if (tree == nullptr) return exercisefail(answer, p + "open");
  s.settuning(tree, 5, 5, 64, 64);
  treerows rows;
  int status = treewidewrite(s, tree, t, &rows, answer);
  status = exerciseclosed(status, s.close(tree), answer, p + "close");
  if (status != checkcomplete) return status;
  tree = s.open(file, VL_OREADER, t.cmp);
  if (tree == nullptr) return exercisefail(answer, p + "open");
  *fsiz = s.fsiz(tree);
  status = treewalk(s, tree, t, rows, answer);
  if (status == checkcomplete) status = treejumps(s, tree, t, rows, answer);
  return exerciseclosed(status, s.close(tree), answer, p + "close");
}

/* Every comparator, and the lexical one again with each compression the build has: its leaves
 * must be smaller than the plain ones. Transactions in each trip, or (everytran false, for
 * Vista, where each begin and end syncs every division's file to the disk) in the first. */
template <typename TREE>
int exercisewide(const checktreeslots<TREE> &s, VLCFUNC **cmps, const std::string &file,
                 const char *upper, bool everytran, std::string *answer) {
  int plain = 0, fsiz = 0;
  for (int c = 0; c < cmpcount; ++c) {
    treetrip t = widetrip(c, *cmps[c], 0, std::string(upper) + "_" + cmpnames[c] + " order");
    t.tran = everytran || c == cmplex;
    if (treewide(s, file + std::to_string(c), t, c == cmplex ? &plain : &fsiz, answer) !=
        checkcomplete)
      return checkfailed;
  }
  const struct {
    int omode;
    const char *words, *codec;
  } modes[] = {{VL_OZCOMP, "_OZCOMP", "_qdbm_deflate"},
               {VL_OYCOMP, "_OYCOMP", "_qdbm_lzoencode"},
               {VL_OXCOMP, "_OXCOMP", "_qdbm_bzencode"}};
  for (const auto &m : modes) {
    /* Only where the build has it, as Villa itself tells (villa.c): by the codec's pointer,
     * which myconf.c leaves null without the library; the flag is then left out silently. */
    void *const *codec = reinterpret_cast<void *const *>(sysgetsymbol(qdbmapi.handle, m.codec));
    if (codec == nullptr || *codec == nullptr) continue;
    const std::string order = std::string(upper) + "_CMPLEX order, leaves " + upper + m.words;
    treetrip t = widetrip(cmplex, *cmps[cmplex], m.omode, order);
    t.tran = everytran;
    if (treewide(s, file + std::string(m.words), t, &fsiz, answer) != checkcomplete)
      return checkfailed;
    if (fsiz >= plain)
      return exercisewrong(answer, s.prefix + std::string("open"),
                           (std::string("leaves not compressed with ") + upper + m.words).c_str());
  }
  return checkcomplete;
}

int villaexercise(std::string *answer) {
  if (exercisetree(checkvilla(), "villa", answer) != checkcomplete) return checkfailed;
  if (exercisewide(checkvilla(), villacmps, "villawide", "VL", true, answer) != checkcomplete)
    return checkfailed;
  return exerciseok(answer);
}

int vistaexercise(std::string *answer) {
  if (exercisetree(checkvista(), "vista", answer) != checkcomplete) return checkfailed;
  if (exercisewide(checkvista(), vistacmps, "vistawide", "VST", false, answer) != checkcomplete)
    return checkfailed;
  return exerciseok(answer);
}

/* A tree of small leaves and index nodes, so that it has many of each. */
const std::uint32_t treerecords = 1500;

template <typename TREE>
int treewrite(const checktreeslots<TREE> &s, const std::string &dir, const char *file,
              std::string *answer) {
  TREE *tree = s.open(pathin(dir, file).c_str(), VL_OWRITER | VL_OCREAT | VL_OTRUNC, checkcompare);
  if (tree == nullptr) return writefailed(answer, file, "open");
  s.settuning(tree, 5, 5, 16, 16);
  const bool done = treeplan(treerecords, [&](int step, std::uint32_t i, std::uint32_t v) {
    if (step == treebegin) return s.tranbegin(tree) != 0;
    if (step == treecommit) return s.trancommit(tree) != 0;
    const std::string key = contentkey(i), value = contentvalue(i, v);
    const int ksiz = static_cast<int>(key.size());
    if (step == treeout) return s.out(tree, key.data(), ksiz) != 0;
    return s.put(tree, key.data(), ksiz, value.data(), static_cast<int>(value.size()),
                 step == treedup ? VL_DDUP : VL_DOVER) != 0;
  });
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
  const treemodel model = treeexpected(treerecords);
  tally t;
  for (const auto &[key, want] : model) {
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
    t.extra += model.count(last) == 0;
    qdbmapi.cbfree(key);
    ++walked;
  }
  if (walked != t.expected) t.differs(std::to_string(walked) + " walked");
  if (disordered != 0) t.differs(std::to_string(disordered) + " out of order");
  if (s.rnum(tree) != static_cast<int>(t.expected)) {
    t.differs("a count of " + std::to_string(s.rnum(tree)));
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

}  // namespace

extern const family villafamily = {"villa",      "villa", villabind,  nullptr,  villaexercise,
                                   "villa.qdbm", false,   villawrite, villaread};
extern const family vistafamily = {"vista", "vista", vistabind,  nullptr,  vistaexercise,
                                   "vista", true,    vistawrite, vistaread};
