/* Relic: QDBM's NDBM-compatible API (dbm_open and the rest), a Depot file NAME.pag beside a
 * file NAME.dir. Its names are not in the catalogue: bound here, typed by relic.h. */
#include <fcntl.h>
#include <relic.h>

#include <set>

#include "qdbmfamilies.h"
#include "qdbmfamily.h"

namespace {

struct {
  decltype(&dbm_open) open;
  decltype(&dbm_close) close;
  decltype(&dbm_store) store;
  decltype(&dbm_delete) remove;
  decltype(&dbm_fetch) fetch;
  decltype(&dbm_firstkey) firstkey;
  decltype(&dbm_nextkey) nextkey;
  decltype(&dbm_error) error;
} rl;

std::string relicbind(void) {
  std::string lacks;
  familybind(&rl.open, "dbm_open", &lacks);
  familybind(&rl.close, "dbm_close", &lacks);
  familybind(&rl.store, "dbm_store", &lacks);
  familybind(&rl.remove, "dbm_delete", &lacks);
  familybind(&rl.fetch, "dbm_fetch", &lacks);
  familybind(&rl.firstkey, "dbm_firstkey", &lacks);
  familybind(&rl.nextkey, "dbm_nextkey", &lacks);
  familybind(&rl.error, "dbm_error", &lacks);
  return lacks;
}

datum relicdatum(const std::string &bytes) {
  return datum{const_cast<char *>(bytes.data()), bytes.size()};
}

/* Relic appends nothing itself: the value fetched, then the piece, stored over it. */
bool relicstore(DBM *db, int step, const std::string &key, const std::string &value) {
  if (step == storeout) return rl.remove(db, relicdatum(key)) == 0;
  if (step == storekeep || step == storetry)
    return rl.store(db, relicdatum(key), relicdatum(value), DBM_INSERT) >= 0;
  std::string whole;
  if (step == storecat) {
    const datum got = rl.fetch(db, relicdatum(key));
    if (got.dptr != nullptr) whole.assign(static_cast<char *>(got.dptr), got.dsize);
  }
  whole += value;
  return rl.store(db, relicdatum(key), relicdatum(whole), DBM_REPLACE) == 0;
}

/* The plan's records into a new database NAME.dir and NAME.pag; 0, or the step that failed. */
const char *relicput(const std::string &name, std::uint32_t records) {
  DBM *db = rl.open(const_cast<char *>(name.c_str()), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (db == nullptr) return "dbm_open";
  const bool done = storeplan(records, [&](int step, std::uint32_t i, std::uint32_t v) {
    return relicstore(db, step, contentkey(i), contentvalue(i, v));
  });
  const bool failing = rl.error(db) != 0;
  rl.close(db);
  return !done ? "dbm_store" : failing ? "dbm_close" : nullptr;
}

int relicget(void *store, const std::string &key, std::string *value) {
  const datum got = rl.fetch(static_cast<DBM *>(store), relicdatum(key));
  if (got.dptr == nullptr) return *qdbmapi.dpecodeptr() == DP_ENOITEM ? 0 : -1;
  value->assign(static_cast<char *>(got.dptr), got.dsize);
  return 1;
}

bool relicnext(void *store, bool first, std::string *key) {
  DBM *db = static_cast<DBM *>(store);
  const datum got = first ? rl.firstkey(db) : rl.nextkey(db);
  if (got.dptr == nullptr) return false;
  key->assign(static_cast<char *>(got.dptr), got.dsize);
  return true;
}

/* Relic has no count of its own: its Depot's. */
int reliccount(void *store) { return qdbmapi.dprnum(static_cast<DBM *>(store)->depot); }

/* Opens the database as a reader and compares it with the plan's records: 0 and the tally,
 * or -1 when it does not open. */
int reliccheck(const std::string &name, std::uint32_t records, tally *t) {
  DBM *db = rl.open(const_cast<char *>(name.c_str()), O_RDONLY, 0);
  if (db == nullptr) return -1;
  *t = storecheck(storeexpected(records), {db, relicget, relicnext, reliccount});
  rl.close(db);
  return 0;
}

/* Whether key holds that value. */
bool relicholds(DBM *db, const std::string &key, const std::string &want) {
  const datum got = rl.fetch(db, relicdatum(key));
  return got.dptr != nullptr && std::string(static_cast<char *>(got.dptr), got.dsize) == want;
}

/* NDBM's modes, as QDBM documents them (relic.h): DBM_INSERT refuses an existing key with 1
 * and keeps its value, DBM_REPLACE stores over it; removing a key not there is -1. */
int relicmodes(std::string *answer) {
  DBM *db = rl.open(const_cast<char *>("relicmodes"), O_RDWR | O_CREAT, 0644);
  if (db == nullptr) return exercisefail(answer, "dbm_open");
  const std::string key = "key", first = "first", second = "second";
  int status = checkcomplete;
  if (rl.store(db, relicdatum(key), relicdatum(first), DBM_INSERT) != 0)
    status = exercisefail(answer, "dbm_store");
  else if (rl.store(db, relicdatum(key), relicdatum(second), DBM_INSERT) != 1 ||
           !relicholds(db, key, first))
    status = exercisewrong(answer, "dbm_store", "DBM_INSERT did not refuse an existing key");
  else if (rl.store(db, relicdatum(key), relicdatum(second), DBM_REPLACE) != 0 ||
           !relicholds(db, key, second))
    status = exercisewrong(answer, "dbm_store", "DBM_REPLACE did not store over a key");
  else if (rl.remove(db, relicdatum(key)) != 0 || rl.remove(db, relicdatum(key)) != -1)
    status = exercisewrong(answer, "dbm_delete", "not one key removed once");
  rl.close(db);
  return status;
}

/* The first and next keys: each key of the plan once. */
int relicwalk(const std::string &name, std::uint32_t records, std::string *answer) {
  DBM *db = rl.open(const_cast<char *>(name.c_str()), O_RDONLY, 0);
  if (db == nullptr) return exercisefail(answer, "dbm_open");
  const storemodel model = storeexpected(records);
  std::set<std::string> walked;
  bool twice = false;
  for (datum key = rl.firstkey(db); key.dptr != nullptr; key = rl.nextkey(db)) {
    const std::string k(static_cast<char *>(key.dptr), key.dsize);
    twice = twice || !walked.insert(k).second || model.count(k) == 0;
  }
  rl.close(db);
  if (twice || walked.size() != model.size())
    return exercisewrong(answer, "dbm_nextkey", "not each key once");
  return checkcomplete;
}

int relicexercise(std::string *answer) {
  const std::uint32_t records = 600;
  /* The modes first: the plan's keeping puts would show a fault of theirs only as wrong
   * values. */
  if (relicmodes(answer) != checkcomplete) return checkfailed;
  if (const char *failed = relicput("relic", records)) return exercisefail(answer, failed);
  tally t;
  if (reliccheck("relic", records, &t) != 0) return exercisefail(answer, "dbm_open");
  if (!t.clean()) return exercisewrong(answer, "dbm_fetch", t.say("relic", "records").c_str());
  if (relicwalk("relic", records, answer) != checkcomplete) return checkfailed;
  return exerciseok(answer);
}

const std::uint32_t relicrecords = 1500;

int relicwrite(const std::string &dir, std::string *answer) {
  if (const char *failed = relicput(pathin(dir, "relic"), relicrecords)) {
    return writefailed(answer, "relic", failed);
  }
  return written(answer);
}

int relicread(const std::string &dir, std::string *answer) {
  reading r;
  tally t;
  if (reliccheck(pathin(dir, "relic"), relicrecords, &t) != 0) {
    r.refuse("relic.pag");
  } else {
    r.count(t, "relic.pag", "records");
  }
  return r.verdict(answer);
}

}  // namespace

extern const family relicfamily = {"relic", "depot",       relicbind,
                                   nullptr, relicexercise, "relic.dir relic.pag",
                                   false,   relicwrite,    relicread};
