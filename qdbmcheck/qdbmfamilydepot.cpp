/* Depot: a hash database in one file. */
#include <cstring>

#include "qdbmapi.h"
#include "qdbmfamilies.h"
#include "qdbmfamily.h"

namespace {

/* The writer's steps on a new database; the caller closes it. */
int exercisedepotwrite(DEPOT *depot, std::string *answer) {
  // A size of -1 has the library take the string's own length. "beta" is new, so DP_DKEEP stores
  // it; the third call overwrites "first". That leaves two keys: alpha with "one" and beta with
  // "second".
  if (!qdbmapi.dpput(depot, "alpha", -1, "first", -1, DP_DOVER) ||
      !qdbmapi.dpput(depot, "beta", -1, "second", -1, DP_DKEEP) ||
      !qdbmapi.dpput(depot, "alpha", -1, "one", -1, DP_DOVER)) {
    return exercisefail(answer, "dpput");
  }
  int sp = 0;
  char *value = qdbmapi.dpget(depot, "alpha", -1, 0, -1, &sp);
  if (exerciseread(value, sp, "one", answer, "dpget", "not the value stored") != checkcomplete) {
    return checkfailed;
  }
  if (!qdbmapi.dpiterinit(depot)) return exercisefail(answer, "dpiterinit");
  int keys = 0;
  // dpiternext hands over an allocated key, freed here on each turn. It gives null both at the end
  // and on failure, so the error code read after the loop tells them apart: DP_ENOITEM is the
  // normal end.
  while (char *key = qdbmapi.dpiternext(depot, &sp)) {
    ++keys;
    qdbmapi.cbfree(key);
  }
  if (*qdbmapi.dpecodeptr() != DP_ENOITEM) return exercisefail(answer, "dpiternext");
  if (keys != 2) return exercisewrong(answer, "dpiternext", "not the two keys stored");
  if (!qdbmapi.dpsync(depot)) return exercisefail(answer, "dpsync");
  if (!qdbmapi.dpoptimize(depot, -1)) return exercisefail(answer, "dpoptimize");
  return checkcomplete;
}

// Two sessions on one file: the first writes and closes, the second opens it as a reader, so
// "beta" is read from what was saved, after dpsync and dpoptimize.
int depotexercise(std::string *answer) {
  DEPOT *depot = qdbmapi.dpopen("depot", DP_OWRITER | DP_OCREAT | DP_OTRUNC, -1);
  if (depot == nullptr) return exercisefail(answer, "dpopen");
  int status = exercisedepotwrite(depot, answer);
  // dpclose runs as the arguments are evaluated, so the handle is closed even when the steps
  // before it failed.
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, "dpclose");
  if (status != checkcomplete) return status;
  depot = qdbmapi.dpopen("depot", DP_OREADER, -1);
  if (depot == nullptr) return exercisefail(answer, "dpopen");
  int sp = 0;
  char *value = qdbmapi.dpget(depot, "beta", -1, 0, -1, &sp);
  status = exerciseread(value, sp, "second", answer, "dpget", "not the value stored");
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, "dpclose");
  return status == checkcomplete ? exerciseok(answer) : status;
}

/* Three files of the same records, one with QDBM's default buckets, one with very few buckets
 * (long chains) and records aligned, one written with the default and then optimized
 * (dpoptimize rewrites the file without the records removed). */
const std::uint32_t depotrecords = 2000;
// One row for each file, used by both depotwrite and depotread. buckets goes to dpopen, where -1
// means the default; an align of 0 skips dpsetalign. The names are repeated in depotfamily's list
// and must agree with it.
const struct depotfile {
  const char *name;
  int buckets, align;
  bool optimized;
} depotfiles[] = {{"depot.qdbm", -1, 0, false},
                  {"depot-small.qdbm", 31, 16, false},
                  {"depot-optimized.qdbm", -1, 0, true}};

// Indexed by the step storeplan passes, so the order must follow the step values. storeout has no
// entry and is dealt with before the lookup.
const int depotmodes[] = {DP_DKEEP, DP_DOVER, DP_DCAT};

int depotwrite(const std::string &dir, std::string *answer) {
  for (const depotfile &f : depotfiles) {
    DEPOT *depot =
        qdbmapi.dpopen(pathin(dir, f.name).c_str(), DP_OWRITER | DP_OCREAT | DP_OTRUNC, f.buckets);
    if (depot == nullptr) return writefailed(answer, f.name, "dpopen");
    // Alignment takes effect as records are written, so it is set before the first put.
    if (f.align != 0) qdbmapi.dpsetalign(depot, f.align);
    const bool done = storeplan(depotrecords, [&](int step, std::uint32_t i, std::uint32_t v) {
      const std::string key = contentkey(i), value = contentvalue(i, v);
      const int ksiz = static_cast<int>(key.size());
      if (step == storeout) return qdbmapi.dpout(depot, key.data(), ksiz) != 0;
      return qdbmapi.dpput(depot, key.data(), ksiz, value.data(), static_cast<int>(value.size()),
                           depotmodes[step]) != 0;
    });
    // A step of the plan that fails, a removal included, is reported as "dpput". The handle is
    // still closed, but the result of that close is not used.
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

// Gives 1 with the value, 0 when the key is not there and -1 on another error: dpget returns null
// for both of the last two, and the error code separates them.
int depotget(void *store, const std::string &key, std::string *value) {
  int sp = 0;
  char *got = qdbmapi.dpget(static_cast<DEPOT *>(store), key.data(), static_cast<int>(key.size()),
                            0, -1, &sp);
  if (got == nullptr) return *qdbmapi.dpecodeptr() == DP_ENOITEM ? 0 : -1;
  value->assign(got, static_cast<std::size_t>(sp));
  qdbmapi.cbfree(got);
  return 1;
}

// The iterator's position lives in the handle, so first must be true on the opening call to rewind
// it. False means the end or a failure.
bool depotnext(void *store, bool first, std::string *key) {
  DEPOT *depot = static_cast<DEPOT *>(store);
  if (first && !qdbmapi.dpiterinit(depot)) return false;
  int sp = 0;
  char *got = qdbmapi.dpiternext(depot, &sp);
  if (got == nullptr) return false;
  key->assign(got, static_cast<std::size_t>(sp));
  qdbmapi.cbfree(got);
  return true;
}

int depotcount(void *store) { return qdbmapi.dprnum(static_cast<DEPOT *>(store)); }

// One model serves all the files, since each was written from the same plan. A file that does not
// open is noted and the loop goes on to the next.
int depotread(const std::string &dir, std::string *answer) {
  const storemodel model = storeexpected(depotrecords);
  reading r;
  for (const depotfile &f : depotfiles) {
    DEPOT *depot = qdbmapi.dpopen(pathin(dir, f.name).c_str(), DP_OREADER, -1);
    if (depot == nullptr) {
      r.refuse(f.name);
      continue;
    }
    r.count(storecheck(model, {depot, depotget, depotnext, depotcount}), f.name, "records");
    qdbmapi.dpclose(depot);
  }
  return r.verdict(answer);
}

}  // namespace

extern const family depotfamily = {
    "depot", "depot",       nullptr,
    nullptr, depotexercise, "depot.qdbm depot-small.qdbm depot-optimized.qdbm",
    false,   depotwrite,    depotread};
