/* Hovel: QDBM's GDBM-compatible API (gdbm_open and the rest), which a build may leave out
 * (Debian's does), so a build without it is no fault. Its header is not installed with every
 * build: without it, qdbmcheck is built to say only whether the library has Hovel. */
#include "qdbmfamilies.h"
#include "qdbmfamily.h"

#if __has_include(<hovel.h>)
/* Hovel's datum is another type than Relic's of the same name, so its header gets a namespace
 * of its own (the one program holds both); what it includes comes first, outside it. The
 * functions are only typed from it and bound by name, never linked. */
#include <curia.h>
#include <depot.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
namespace hovelapi {
#include <hovel.h>
}  // namespace hovelapi

namespace {

using namespace hovelapi;

struct {
  decltype(&gdbm_open) open;
  decltype(&gdbm_close) close;
  decltype(&gdbm_store) store;
  decltype(&gdbm_delete) remove;
  decltype(&gdbm_fetch) fetch;
  decltype(&gdbm_firstkey) firstkey;
  decltype(&gdbm_nextkey) nextkey;
} hv;

std::string hovelbind(void) {
  std::string lacks;
  familybind(&hv.open, "gdbm_open", &lacks);
  familybind(&hv.close, "gdbm_close", &lacks);
  familybind(&hv.store, "gdbm_store", &lacks);
  familybind(&hv.remove, "gdbm_delete", &lacks);
  familybind(&hv.fetch, "gdbm_fetch", &lacks);
  familybind(&hv.firstkey, "gdbm_firstkey", &lacks);
  familybind(&hv.nextkey, "gdbm_nextkey", &lacks);
  return lacks;
}

datum hoveldatum(const std::string &bytes) {
  return datum{const_cast<char *>(bytes.data()), bytes.size()};
}

bool hovelstore(GDBM_FILE db, int step, const std::string &key, const std::string &value) {
  if (step == storeout) return hv.remove(db, hoveldatum(key)) == 0;
  if (step == storekeep || step == storetry)
    return hv.store(db, hoveldatum(key), hoveldatum(value), GDBM_INSERT) >= 0;
  std::string whole;
  if (step == storecat) {
    const datum got = hv.fetch(db, hoveldatum(key));
    if (got.dptr != nullptr) whole.assign(got.dptr, got.dsize);
    qdbmapi.cbfree(got.dptr);
  }
  whole += value;
  return hv.store(db, hoveldatum(key), hoveldatum(whole), GDBM_REPLACE) == 0;
}

int hovelget(void *store, const std::string &key, std::string *value) {
  const datum got = hv.fetch(static_cast<GDBM_FILE>(store), hoveldatum(key));
  if (got.dptr == nullptr) return *qdbmapi.dpecodeptr() == DP_ENOITEM ? 0 : -1;
  value->assign(got.dptr, got.dsize);
  qdbmapi.cbfree(got.dptr);
  return 1;
}

/* gdbm_nextkey takes the key before. */
bool hovelnext(void *store, bool first, std::string *key) {
  GDBM_FILE db = static_cast<GDBM_FILE>(store);
  const datum got = first ? hv.firstkey(db) : hv.nextkey(db, hoveldatum(*key));
  if (got.dptr == nullptr) return false;
  key->assign(got.dptr, got.dsize);
  qdbmapi.cbfree(got.dptr);
  return true;
}

int hovelcount(void *store) { return qdbmapi.dprnum(static_cast<GDBM_FILE>(store)->depot); }

/* A few hundred records of the plan written, then read back as a reader. */
int hovelexercise(std::string *answer) {
  const std::uint32_t records = 600;
  GDBM_FILE db = hv.open(const_cast<char *>("hovel"), 0, GDBM_NEWDB, 0644, nullptr);
  if (db == nullptr) return exercisefail(answer, "gdbm_open");
  const bool done = storeplan(records, [&](int step, std::uint32_t i, std::uint32_t v) {
    return hovelstore(db, step, contentkey(i), contentvalue(i, v));
  });
  hv.close(db);
  if (!done) return exercisefail(answer, "gdbm_store");
  db = hv.open(const_cast<char *>("hovel"), 0, GDBM_READER, 0, nullptr);
  if (db == nullptr) return exercisefail(answer, "gdbm_open");
  const tally t = storecheck(storeexpected(records), {db, hovelget, hovelnext, hovelcount});
  hv.close(db);
  if (!t.clean()) return exercisewrong(answer, "gdbm_fetch", t.say("hovel", "records").c_str());
  return exerciseok(answer);
}

}  // namespace

#else

namespace {

std::string hovelbind(void) {
  std::string lacks;
  sysproc found = nullptr;
  familybind(&found, "gdbm_open", &lacks);
  return lacks;
}

int hovelexercise(std::string *answer) {
  return exerciseok(answer, "no (qdbmcheck was built without QDBM's hovel.h)");
}

}  // namespace

#endif

extern const family hovelfamily = {
    "hovel", "depot", hovelbind, "no (this build has no Hovel)", hovelexercise, nullptr,
    false,   nullptr, nullptr};
