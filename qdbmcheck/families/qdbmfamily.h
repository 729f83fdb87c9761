/* What the families' files share (qdbmfamilies.h): the answers of a round trip, of a write and
 * of a read, and the plans of records that a family's writer applies to QDBM and its reader to
 * the model it compares the files with, so that the two cannot disagree. */
#ifndef QDBMFAMILY_H
#define QDBMFAMILY_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "checkreport.h"
#include "qdbmapi.h"
#include "qdbmcontent.h"
#include "sysdynlib.h"

/* A round trip's answers: the step that failed, in the words of QDBM's error code (which every
 * family sets); a step that returned something else than it should; success. */
int exercisefail(std::string *answer, const std::string &step);
int exercisewrong(std::string *answer, const std::string &step, const char *what);
int exerciseok(std::string *answer, const char *words = "ok");
/* Whether a region QDBM returned holds exactly the bytes expected; the region is released. */
bool exercisesame(char *got, int gotsize, const std::string &want);
/* A handle closed whatever became of the steps before it: a failing close is the family's
 * failure only when every step before succeeded. */
int exerciseclosed(int status, int closed, std::string *answer, const std::string &step);
/* Checks a record read back against the value expected, and releases it. */
int exerciseread(char *value, int sp, const std::string &want, std::string *answer,
                 const std::string &step, const char *what);

/* Binds a name beyond the catalogue from the bound library into a slot typed by QDBM's own
 * header; adds it to lacks when the library has no such name. */
template <typename SLOT>
void familybind(SLOT *slot, const char *name, std::string *lacks) {
  *slot = reinterpret_cast<SLOT>(sysgetsymbol(qdbmapi.handle, name));
  if (*slot == nullptr) *lacks += (lacks->empty() ? "" : ", ") + std::string(name);
}

/* A variable of the bound library by name (VL_CMPLEX, dpversion): a library that forwards
 * QDBM's functions (a Windows DLL of forwarders) does not forward its variables, which are then
 * those of the file Depot's functions come from. Null when there is none. */
sysproc familyvariable(const char *name);
/* The QDBM version of the bound library: dpversion, a variable it exports; "" without one. */
std::string familyversion(void);
/* The same, into a slot, as familybind. */
template <typename SLOT>
void familybindvariable(SLOT *slot, const char *name, std::string *lacks) {
  *slot = reinterpret_cast<SLOT>(familyvariable(name));
  if (*slot == nullptr) *lacks += (lacks->empty() ? "" : ", ") + std::string(name);
}

/* A write's answers, and a file's path in the folder. */
int writefailed(std::string *answer, const char *file, const char *step);
int written(std::string *answer);
std::string pathin(const std::string &dir, const char *file);

/* A tally says how far a read of one database went wrong. */
struct tally {
  unsigned expected = 0, missing = 0, wrong = 0, extra = 0, unreadable = 0;
  std::string also; /* anything else that differs, in words */
  bool clean(void) const { return missing + wrong + extra + unreadable == 0 && also.empty(); }
  std::string say(const char *file, const char *what) const;
  void differs(const std::string &words) { also += (also.empty() ? "" : ", ") + words; }
};

/* What one family's read found, over its files: the worst of them decides the verdict. */
struct reading {
  std::string misread, refused;
  void refuse(const char *file); /* in the words of QDBM's error code */
  void count(const tally &t, const char *file, const char *what);
  int verdict(std::string *answer) const;
};

/* A hash store's plan (Depot, Curia, Relic): every record put, one in five put again, one in
 * seven appended to, one in thirteen put again in the mode that keeps what is there (which
 * must change nothing), one in eleven removed, in that order. Many records under keys of every
 * length, so that they fill every bucket many times over and a record filed under another
 * hash, or found under a key that is not its own, shows as missing, wrong or extra. */
enum { storekeep, storeover, storecat, storetry, storeout };
template <typename VISIT>
bool storeplan(std::uint32_t records, VISIT visit) {
  bool done = true;
  for (std::uint32_t i = 0; i < records && done; ++i) done = visit(storekeep, i, 0u);
  for (std::uint32_t i = 1; i < records && done; i += 5) done = visit(storeover, i, 1u);
  for (std::uint32_t i = 2; i < records && done; i += 7) done = visit(storecat, i, 2u);
  for (std::uint32_t i = 3; i < records && done; i += 13) done = visit(storetry, i, 3u);
  for (std::uint32_t i = 4; i < records && done; i += 11) done = visit(storeout, i, 0u);
  return done;
}

/* Whether a put of the plan's step went as the plan goes on: a keeping put over a record is
 * refused (DP_EKEEP), and one that stores is the reader's to find. */
inline bool storeputdone(int put, int step) {
  return put != 0 || (step == storetry && *qdbmapi.dpecodeptr() == DP_EKEEP);
}

/* The plan applied to a map: what the store holds once it is written. */
typedef std::map<std::string, std::string> storemodel;
storemodel storeexpected(std::uint32_t records);

/* A store as a reader sees it: get returns 1 and the value, 0 for no record, -1 when it cannot
 * be read; next gives the keys in the store's own order, which needs no hash, the first when
 * first is true, and false past the last; count is the store's own. */
struct storereader {
  void *store;
  int (*get)(void *store, const std::string &key, std::string *value);
  bool (*next)(void *store, bool first, std::string *key);
  int (*count)(void *store);
};
tally storecheck(const storemodel &model, const storereader &r);

/* A B+ tree's plan (Villa, Vista): every key put, one in three given a duplicate in a
 * transaction, values of the others overwritten one in four, first values removed one in
 * eleven. */
enum { treedup, treebegin, treecommit, treeover, treeout };
template <typename VISIT>
bool treeplan(std::uint32_t records, VISIT visit) {
  bool done = true;
  for (std::uint32_t i = 0; i < records && done; ++i) done = visit(treedup, i, 0u);
  done = done && visit(treebegin, 0u, 0u);
  for (std::uint32_t i = 0; i < records && done; i += 3) done = visit(treedup, i, 1u);
  done = done && visit(treecommit, 0u, 0u);
  for (std::uint32_t i = 1; i < records && done; i += 4) {
    if (i % 3 != 0) done = visit(treeover, i, 2u);
  }
  for (std::uint32_t i = 4; i < records && done; i += 11) done = visit(treeout, i, 0u);
  return done;
}

/* The plan applied to a map: each key's values in order. */
typedef std::map<std::string, std::vector<std::string>> treemodel;
treemodel treeexpected(std::uint32_t records);

#endif
