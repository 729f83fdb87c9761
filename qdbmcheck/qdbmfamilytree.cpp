/* Villa and Vista: a B+ tree database, in one file (Villa) or a Curia folder (Vista), through
 * the same calls under two prefixes (qdbmtree.h). */
#include <cstring>
#include <set>

#include "qdbmapi.h"
#include "qdbmfamilies.h"
#include "qdbmfamily.h"
#include "qdbmtree.h"

namespace {

/* Whether the cursor stands on that record. */
template <typename TREE>
bool exerciseat(const checktreeslots<TREE> &s, TREE *tree, const char *key, const char *value) {
  // The value is fetched only once the key has matched; both calls read the record under the
  // cursor and do not move it.
  int sp = 0;
  char *got = s.curkey(tree, &sp);
  if (!exercisesame(got, sp, key)) return false;
  got = s.curval(tree, &sp);
  return exercisesame(got, sp, value);
}

/* The writer's steps on a new tree; the caller closes it. */
template <typename TREE>
int exercisetreewrite(const checktreeslots<TREE> &s, TREE *tree, std::string *answer) {
  // The prefix goes before the call's name in each answer, so that this one template reports
  // Villa's and Vista's calls under their own names.
  const std::string p = s.prefix;
  const char *records[][2] = {
      {"fruit", "apple"}, {"nut", "hazel"}, {"fruit", "pear"}, {"berry", "currant"}};
  // VL_DDUP adds a record beside those with the same key, so "fruit" ends with two values. The
  // keys are stored out of order on purpose of the walk below, which must give them sorted.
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
  // curfirst already stands on the first record, so the cursor moves only from the second turn on.
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !s.curnext(tree)) return exercisefail(answer, p + "curnext");
    if (!exerciseat(s, tree, order[i][0], order[i][1])) {
      return exercisewrong(answer, p + "curnext", "not the records in order");
    }
  }
  if (s.curnext(tree)) return exercisewrong(answer, p + "curnext", "a record past the last");
  // "f" is no key here: it sorts after "berry" and before "fruit". VL_JFORWARD then stops at the
  // first record from there on, which must be "apple", the earlier of the two duplicates.
  if (!s.curjump(tree, "f", -1, VL_JFORWARD)) return exercisefail(answer, p + "curjump");
  if (!exerciseat(s, tree, "fruit", "apple")) {
    return exercisewrong(answer, p + "curjump", "not the first record from the key on");
  }
  // Two transactions, one committed with "grape" and one aborted with "plum". Their effect is
  // checked by exercisetreeread, after the tree is closed and opened again.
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
  // Here null is the right result. A value that does come back is an allocated copy, so it is
  // freed before the answer is given.
  value = s.get(tree, "plum", -1, &sp);
  if (value != nullptr) {
    qdbmapi.cbfree(value);
    return exercisewrong(answer, p + "tranabort", "the aborted record is there");
  }
  return checkcomplete;
}

// Writes in the first pass and reads in the second, closing the tree after each. Both open it with
// checkcompare: the records are laid out in that function's order, so another one could miss keys
// that are there.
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

int villaexercise(std::string *answer) { return exercisetree(checkvilla(), "villa", answer); }

int vistaexercise(std::string *answer) { return exercisetree(checkvista(), "vista", answer); }

/* A tree of small leaves and index nodes, so that it has many of each. */
const std::uint32_t treerecords = 1500;

// Shared by Villa and Vista. As with the exercise, only the slots and the name differ; a failed
// step of the plan still closes the tree, and is reported as "put" whichever step it was.
template <typename TREE>
int treewrite(const checktreeslots<TREE> &s, const std::string &dir, const char *file,
              std::string *answer) {
  TREE *tree = s.open(pathin(dir, file).c_str(), VL_OWRITER | VL_OCREAT | VL_OTRUNC, checkcompare);
  if (tree == nullptr) return writefailed(answer, file, "open");
  // At most 5 records to a leaf and 5 entries to an index node, with 16 of each kind cached. It
  // comes before the first put, so the whole tree is built with these limits.
  s.settuning(tree, 5, 5, 16, 16);
  const bool done = treeplan(treerecords, [&](int step, std::uint32_t i, std::uint32_t v) {
    // The begin and commit steps carry no record, so they are handled before a key is made from i.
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
  // The model maps each key to its values in stored order, so duplicates are compared by position.
  const treemodel model = treeexpected(treerecords);
  tally t;
  for (const auto &[key, want] : model) {
    // Expected counts records, not keys: a key with three values adds three. A key that cannot be
    // fetched therefore adds all its values to missing or unreadable.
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
    // Runs to the longer of the two lists. With 2 values found and 3 wanted, the third counts as
    // missing; with 3 found and 2 wanted, as extra.
    for (int k = 0; k < n || k < static_cast<int>(want.size()); ++k) {
      if (k >= n) {
        ++t.missing;
      } else if (k >= static_cast<int>(want.size())) {
        ++t.extra;
      } else {
        int sp = 0;
        const char *value = qdbmapi.cblistval(got, k, &sp);
        // The sizes are compared first, so memcmp runs only on values of equal length and stays
        // within both.
        t.wrong += sp != static_cast<int>(want[k].size()) ||
                   std::memcmp(value, want[k].data(), want[k].size()) != 0;
      }
    }
    qdbmapi.cblistclose(got);
  }
  /* The cursor walks every record once, the keys in order. */
  unsigned walked = 0, disordered = 0;
  std::string last;
  // This second pass finds what the lookups by key cannot: records under keys outside the model,
  // and keys out of order.
  for (int more = s.curfirst(tree); more; more = s.curnext(tree)) {
    int sp = 0;
    char *key = s.curkey(tree, &sp);
    if (key == nullptr) break;
    // Only a key that sorts before the last one is out of order; equal keys are duplicates and
    // allowed. The first record has none before it and is not compared.
    if (walked > 0 && checkcompare(last.data(), static_cast<int>(last.size()), key, sp) > 0) {
      ++disordered;
    }
    // The key is copied before it is freed, for the lookup in the model and for the next
    // comparison.
    last.assign(key, static_cast<std::size_t>(sp));
    t.extra += model.count(last) == 0;
    qdbmapi.cbfree(key);
    ++walked;
  }
  if (walked != t.expected) t.differs(std::to_string(walked) + " walked");
  if (disordered != 0) t.differs(std::to_string(disordered) + " out of order");
  // rnum counts records, duplicates included, so it is held against the same total as the walk.
  if (s.rnum(tree) != static_cast<int>(t.expected)) {
    t.differs("a count of " + std::to_string(s.rnum(tree)));
  }
  return t;
}

// Opens with the same checkcompare as treewrite. A tree that does not open is noted as refused,
// and the verdict is given either way.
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

// The file name here must be the same in villaread and in villafamily, as the reader opens what
// this wrote.
int villawrite(const std::string &dir, std::string *answer) {
  return treewrite(checkvilla(), dir, "villa.qdbm", answer);
}
int villaread(const std::string &dir, std::string *answer) {
  return treeread(checkvilla(), dir, "villa.qdbm", answer);
}
// For Vista the name is that of a folder, made by the library, where Villa has a single file.
int vistawrite(const std::string &dir, std::string *answer) {
  return treewrite(checkvista(), dir, "vista", answer);
}
int vistaread(const std::string &dir, std::string *answer) {
  return treeread(checkvista(), dir, "vista", answer);
}

}  // namespace

extern const family villafamily = {"villa",      "villa", nullptr,    nullptr,  villaexercise,
                                   "villa.qdbm", false,   villawrite, villaread};
extern const family vistafamily = {"vista", "vista", nullptr,    nullptr,  vistaexercise,
                                   "vista", true,    vistawrite, vistaread};
