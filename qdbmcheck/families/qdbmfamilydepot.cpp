/* Depot: a hash database in one file. */
#include <cstring>
#include <set>

#include "qdbmapi.h"
#include "qdbmfamilies.h"
#include "qdbmfamily.h"

namespace {

/* The writer's steps on a new database; the caller closes it. */
int exercisedepotwrite(DEPOT *depot, std::string *answer) {
  // Two records are left: alpha goes in as "first" and is then overwritten by "one", while beta is
  // new, so DP_DKEEP lets it in. The steps below expect "one" and two keys, and depotexercise
  // later expects beta to be "second". A size of -1 has the library take the length up to the
  // terminating zero.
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
  while (char *key = qdbmapi.dpiternext(depot, &sp)) {
    ++keys;
    qdbmapi.cbfree(key);
  }
  // A null from dpiternext means either the end of the walk or an error, and only DP_ENOITEM tells
  // the end. The code has to be read before another library call can change it.
  if (*qdbmapi.dpecodeptr() != DP_ENOITEM) return exercisefail(answer, "dpiternext");
  if (keys != 2) return exercisewrong(answer, "dpiternext", "not the two keys stored");
  if (!qdbmapi.dpsync(depot)) return exercisefail(answer, "dpsync");
  if (!qdbmapi.dpoptimize(depot, -1)) return exercisefail(answer, "dpoptimize");
  return checkcomplete;
}

// Indexed by the number of a step, so the order here must follow that of the step constants.
// storeout has no entry: depotstep returns before the lookup.
const int depotmodes[] = {DP_DKEEP, DP_DOVER, DP_DCAT, DP_DKEEP};

/* One step of the plan on record i. */
bool depotstep(DEPOT *depot, int step, std::uint32_t i, std::uint32_t variant) {
  const std::string key = contentkey(i), value = contentvalue(i, variant);
  const int ksiz = static_cast<int>(key.size());
  if (step == storeout) return qdbmapi.dpout(depot, key.data(), ksiz) != 0;
  // The result goes on together with its step, because a put refused by DP_DKEEP does not mean the
  // same at every step.
  return storeputdone(qdbmapi.dpput(depot, key.data(), ksiz, value.data(),
                                    static_cast<int>(value.size()), depotmodes[step]),
                      step);
}

/* Values of sizes about QDBM's buffers (128, 8192) and well past them, to 1 MB, beside a plan's
 * records in few buckets; one replaced, one appended to. */
const std::uint32_t widerecords = 300;
// The position matters as well as the size: it makes the key (bigkey) and picks the records
// treated apart. depotwidewrite takes entry 3 and the third and second from the end, and depotwide
// snaffles the first and the last, so a size added or moved changes which values those are.
const std::size_t bigsizes[] = {0, 1, 127, 128, 129, 8191, 8192, 8193, 65537, 102400, 1048576};
std::string bigkey(std::size_t i) { return "big value " + std::to_string(i); }

// Declared ahead for depotwidecheck, which hands them to storecheck; depotread uses the same
// three.
int depotget(void *store, const std::string &key, std::string *value);
bool depotnext(void *store, bool first, std::string *key);
int depotcount(void *store);

/* Every record as a whole, each key walked once, the big values by size and in parts. */
int depotwidecheck(DEPOT *depot, const storemodel &model, std::string *answer) {
  const tally t = storecheck(model, {depot, depotget, depotnext, depotcount});
  if (!t.clean()) return exercisewrong(answer, "dpget", t.say("depot", "records").c_str());
  std::set<std::string> walked;
  if (!qdbmapi.dpiterinit(depot)) return exercisefail(answer, "dpiterinit");
  int sp = 0;
  while (char *key = qdbmapi.dpiternext(depot, &sp)) {
    // The key is copied with its length before it is freed. Stopping at the first repeat also ends
    // a walk that goes round in a circle, which would otherwise never finish.
    const bool once = walked.insert(std::string(key, static_cast<std::size_t>(sp))).second;
    qdbmapi.cbfree(key);
    if (!once) return exercisewrong(answer, "dpiternext", "a key twice");
  }
  // The keys walked are distinct by now, so comparing the counts is enough. The loop does not ask
  // why dpiternext gave null, so a walk cut short by an error shows here as too few keys.
  if (walked.size() != model.size())
    return exercisewrong(answer, "dpiternext", "not every key once");
  for (std::size_t i = 0; i < sizeof bigsizes / sizeof bigsizes[0]; ++i) {
    // The wanted value comes from the model, not from bigsizes, since two of the values no longer
    // have their first size. at() throws if the model lacks the key, so the model must hold every
    // big record.
    const std::string key = bigkey(i), &want = model.at(key);
    const int ksiz = static_cast<int>(key.size()), size = static_cast<int>(want.size());
    if (qdbmapi.dpvsiz(depot, key.data(), ksiz) != size)
      return exercisewrong(answer, "dpvsiz", "not the size of the value");
    // For a value of 128 bytes the parts are 7 bytes from 0, 86 from 42 (fewer than the 1000 asked
    // for), 16 from 112, 1 from 127 and none from 128. For an empty value every start is 0; the
    // test on size keeps the fourth from being -1.
    const struct {
      int start, max;
    } parts[] = {
        {0, 7}, {size / 3, 1000}, {size - size / 8, -1}, {size > 0 ? size - 1 : 0, 5}, {size, -1}};
    for (const auto &part : parts) {
      // substr cuts a length that runs past the end, as dpget is expected to, and accepts a start
      // equal to the size, giving an empty string. A start beyond that would throw.
      const std::string wanted =
          want.substr(static_cast<std::size_t>(part.start),
                      part.max < 0 ? std::string::npos : static_cast<std::size_t>(part.max));
      char *got = qdbmapi.dpget(depot, key.data(), ksiz, part.start, part.max, &sp);
      if (exerciseread(got, sp, wanted, answer, "dpget", "not the bytes stored") != checkcomplete)
        return checkfailed;
      std::string buffer(wanted.size() + 16, '\0');
      // Where dpget takes -1 for "to the end", dpgetwb gets the whole buffer as its limit. That is
      // 16 bytes more than wanted, so bytes read past the value would show in the count returned.
      const int max = part.max < 0 ? static_cast<int>(buffer.size()) : part.max;
      const int read = qdbmapi.dpgetwb(depot, key.data(), ksiz, part.start, max, &buffer[0]);
      if (read != static_cast<int>(wanted.size()) || buffer.compare(0, wanted.size(), wanted) != 0)
        return exercisewrong(answer, "dpgetwb", "not the bytes stored");
    }
    char byte = 0;
    // One past the end must fail with -1, whereas a start exactly at the end, the last of the
    // parts above, reads 0 bytes.
    if (qdbmapi.dpgetwb(depot, key.data(), ksiz, size + 1, 1, &byte) != -1)
      return exercisewrong(answer, "dpgetwb", "bytes past the end of a value");
  }
  return checkcomplete;
}

/* The writer's steps on a new database of 31 buckets. */
int depotwidewrite(DEPOT *depot, storemodel *model, std::string *answer) {
  const bool done = storeplan(widerecords, [&](int step, std::uint32_t i, std::uint32_t v) {
    return depotstep(depot, step, i, v);
  });
  if (!done) return exercisefail(answer, "dpput");
  *model = storeexpected(widerecords);
  const std::size_t bigs = sizeof bigsizes / sizeof bigsizes[0];
  for (std::size_t i = 0; i < bigs; ++i) {
    const std::string key = bigkey(i), value = contentbytes(7000 + i, bigsizes[i], 0);
    if (!qdbmapi.dpput(depot, key.data(), static_cast<int>(key.size()), value.data(),
                       static_cast<int>(value.size()), DP_DKEEP))
      return exercisefail(answer, "dpput");
    (*model)[key] = value;
  }
  // With eleven sizes these are entries 3, 9 and 8: values of 128, 102400 and 65537 bytes.
  const std::string kept = bigkey(3), over = bigkey(bigs - 2), cat = bigkey(bigs - 3);
  // This put has to fail, and with DP_EKEEP rather than some other error. The model is left as it
  // was, so depotwidecheck then shows that the refused put changed nothing.
  if (qdbmapi.dpput(depot, kept.data(), -1, "other", -1, DP_DKEEP) ||
      *qdbmapi.dpecodeptr() != DP_EKEEP)
    return exercisewrong(answer, "dpput", "an existing record not kept");
  // The replaced value grows from 102400 to 150001 bytes, and the appended one from 65537 to
  // 74537. The model gets the same two changes once both puts have succeeded.
  const std::string overvalue = contentbytes(7100, 150001, 0), piece = contentbytes(7101, 9000, 0);
  if (!qdbmapi.dpput(depot, over.data(), -1, overvalue.data(), static_cast<int>(overvalue.size()),
                     DP_DOVER) ||
      !qdbmapi.dpput(depot, cat.data(), -1, piece.data(), static_cast<int>(piece.size()), DP_DCAT))
    return exercisefail(answer, "dpput");
  (*model)[over] = overvalue;
  (*model)[cat] += piece;
  /* Checked once optimized, and again at each step after. */
  if (!qdbmapi.dpoptimize(depot, -1)) return exercisefail(answer, "dpoptimize");
  return depotwidecheck(depot, *model, answer);
}

/* Written, optimized, repaired closed, read again as a reader, exported and imported into
 * another, and records snaffled from the file. */
int depotwide(std::string *answer) {
  storemodel model;
  // Opened without DP_OTRUNC, so the file must not be there yet: big records left in it would make
  // the DP_DKEEP puts of depotwidewrite fail.
  DEPOT *depot = qdbmapi.dpopen("depotwide", DP_OWRITER | DP_OCREAT, 31);
  if (depot == nullptr) return exercisefail(answer, "dpopen");
  int status = depotwidewrite(depot, &model, answer);
  // dpclose runs whatever the status, so a failed step does not leave the database open. dprepair
  // and dpsnaffle below work on the file by its name, which needs it closed.
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, "dpclose");
  if (status != checkcomplete) return status;
  if (!qdbmapi.dprepair("depotwide")) return exercisefail(answer, "dprepair");
  depot = qdbmapi.dpopen("depotwide", DP_OREADER, -1);
  if (depot == nullptr) return exercisefail(answer, "dpopen");
  status = depotwidecheck(depot, model, answer);
  if (status == checkcomplete && !qdbmapi.dpexportdb(depot, "depotwide.txt"))
    status = exercisefail(answer, "dpexportdb");
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, "dpclose");
  if (status != checkcomplete) return status;
  depot = qdbmapi.dpopen("depotimport", DP_OWRITER | DP_OCREAT, -1);
  if (depot == nullptr) return exercisefail(answer, "dpopen");
  status = qdbmapi.dpimportdb(depot, "depotwide.txt") ? checkcomplete
                                                      : exercisefail(answer, "dpimportdb");
  // The import went into an empty database, so the same model must hold there in full, with no
  // record more or less.
  if (status == checkcomplete) status = depotwidecheck(depot, model, answer);
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, "dpclose");
  if (status != checkcomplete) return status;
  // The empty value, the 1 MB one and two records of the plan. The plan must leave records 3 and
  // 200 in place, or model.at throws.
  for (const std::string &key : {bigkey(0), bigkey(sizeof bigsizes / sizeof bigsizes[0] - 1),
                                 contentkey(3), contentkey(200)}) {
    int sp = 0;
    char *got = qdbmapi.dpsnaffle("depotwide", key.data(), static_cast<int>(key.size()), &sp);
    if (exerciseread(got, sp, model.at(key), answer, "dpsnaffle", "not the value stored") !=
        checkcomplete)
      return checkfailed;
  }
  return checkcomplete;
}

int depotexercise(std::string *answer) {
  DEPOT *depot = qdbmapi.dpopen("depot", DP_OWRITER | DP_OCREAT | DP_OTRUNC, -1);
  if (depot == nullptr) return exercisefail(answer, "dpopen");
  int status = exercisedepotwrite(depot, answer);
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, "dpclose");
  if (status != checkcomplete) return status;
  depot = qdbmapi.dpopen("depot", DP_OREADER, -1);
  if (depot == nullptr) return exercisefail(answer, "dpopen");
  int sp = 0;
  // beta has come through the sync, the optimizing and the closing, and is now read through a new
  // handle.
  char *value = qdbmapi.dpget(depot, "beta", -1, 0, -1, &sp);
  status = exerciseread(value, sp, "second", answer, "dpget", "not the value stored");
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, "dpclose");
  if (status == checkcomplete) status = depotwide(answer);
  return status == checkcomplete ? exerciseok(answer) : status;
}

/* Three files of the same records, one with QDBM's default buckets, one with very few buckets
 * (long chains) and records aligned, one written with the default and then optimized
 * (dpoptimize rewrites the file without the records removed). */
const std::uint32_t depotrecords = 2000;
// An align of 0 means dpsetalign is not called. The names stand again in depotfamily at the end
// and must be kept the same there.
const struct depotfile {
  const char *name;
  int buckets, align;
  bool optimized;
} depotfiles[] = {{"depot.qdbm", -1, 0, false},
                  {"depot-small.qdbm", 31, 16, false},
                  {"depot-optimized.qdbm", -1, 0, true}};

int depotwrite(const std::string &dir, std::string *answer) {
  for (const depotfile &f : depotfiles) {
    DEPOT *depot =
        qdbmapi.dpopen(pathin(dir, f.name).c_str(), DP_OWRITER | DP_OCREAT | DP_OTRUNC, f.buckets);
    if (depot == nullptr) return writefailed(answer, f.name, "dpopen");
    // Set before the first put, so that every record of the plan is written under it.
    if (f.align != 0) qdbmapi.dpsetalign(depot, f.align);
    const bool done = storeplan(depotrecords, [&](int step, std::uint32_t i, std::uint32_t v) {
      return depotstep(depot, step, i, v);
    });
    if (!done) {
      // The failure is reported before dpclose, which could replace the library's error code.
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

// Gives 1 for a record found, 0 for one that is not there and -1 for any other error; value is set
// only with 1.
int depotget(void *store, const std::string &key, std::string *value) {
  int sp = 0;
  char *got = qdbmapi.dpget(static_cast<DEPOT *>(store), key.data(), static_cast<int>(key.size()),
                            0, -1, &sp);
  if (got == nullptr) return *qdbmapi.dpecodeptr() == DP_ENOITEM ? 0 : -1;
  value->assign(got, static_cast<std::size_t>(sp));
  qdbmapi.cbfree(got);
  return 1;
}

// The position of the walk is kept in the DEPOT itself, so a handle serves one walk at a time, and
// first starts it again. False stands for the end and for an error alike, and leaves key as it
// was.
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

int depotread(const std::string &dir, std::string *answer) {
  // The model is worked out from the plan again, not handed over by depotwrite, so the files can
  // be read in a separate run. Both sides must use the same depotrecords.
  const storemodel model = storeexpected(depotrecords);
  reading r;
  for (const depotfile &f : depotfiles) {
    DEPOT *depot = qdbmapi.dpopen(pathin(dir, f.name).c_str(), DP_OREADER, -1);
    if (depot == nullptr) {
      // A file that does not open is noted and the others are still read, so the verdict covers
      // all three; depotwrite, in contrast, stops at its first failure.
      r.refuse(f.name);
      continue;
    }
    r.count(storecheck(model, {depot, depotget, depotnext, depotcount}), f.name, "records");
    qdbmapi.dpclose(depot);
  }
  return r.verdict(answer);
}

}  // namespace

// extern is needed because a const at namespace scope is otherwise private to its file. The two
// null entries are where hovelfamily has its binding function and the answer that goes with it.
extern const family depotfamily = {
    "depot", "depot",       nullptr,
    nullptr, depotexercise, "depot.qdbm depot-small.qdbm depot-optimized.qdbm",
    false,   depotwrite,    depotread};
