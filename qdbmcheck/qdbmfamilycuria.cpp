/* Curia: a hash database divided over the files of a folder, which Perl's and Ruby's QDBM
 * modules store in. Its names are not in the catalogue: bound here, typed by curia.h. */
#include <curia.h>

#include "qdbmfamilies.h"
#include "qdbmfamily.h"

namespace {

struct {
  decltype(&cropen) open;
  decltype(&crclose) close;
  decltype(&crput) put;
  decltype(&crout) out;
  decltype(&crget) get;
  decltype(&criterinit) iterinit;
  decltype(&criternext) iternext;
  decltype(&crrnum) rnum;
} cr;

std::string curiabind(void) {
  std::string lacks;
  familybind(&cr.open, "cropen", &lacks);
  familybind(&cr.close, "crclose", &lacks);
  familybind(&cr.put, "crput", &lacks);
  familybind(&cr.out, "crout", &lacks);
  familybind(&cr.get, "crget", &lacks);
  familybind(&cr.iterinit, "criterinit", &lacks);
  familybind(&cr.iternext, "criternext", &lacks);
  familybind(&cr.rnum, "crrnum", &lacks);
  return lacks;
}

const int curiamodes[] = {CR_DKEEP, CR_DOVER, CR_DCAT};

/* The plan's records into a new database of few buckets over several files, so that records
 * share buckets and files; 0, or the step that failed. */
const char *curiaput(const std::string &path, std::uint32_t records) {
  CURIA *curia = cr.open(path.c_str(), CR_OWRITER | CR_OCREAT | CR_OTRUNC, 61, 5);
  if (curia == nullptr) return "cropen";
  const bool done = storeplan(records, [&](int step, std::uint32_t i, std::uint32_t v) {
    const std::string key = contentkey(i), value = contentvalue(i, v);
    const int ksiz = static_cast<int>(key.size());
    if (step == storeout) return cr.out(curia, key.data(), ksiz) != 0;
    return cr.put(curia, key.data(), ksiz, value.data(), static_cast<int>(value.size()),
                  curiamodes[step]) != 0;
  });
  const char *failed = !done ? "crput" : nullptr;
  if (!cr.close(curia) && failed == nullptr) failed = "crclose";
  return failed;
}

int curiaget(void *store, const std::string &key, std::string *value) {
  int sp = 0;
  char *got =
      cr.get(static_cast<CURIA *>(store), key.data(), static_cast<int>(key.size()), 0, -1, &sp);
  if (got == nullptr) return *qdbmapi.dpecodeptr() == DP_ENOITEM ? 0 : -1;
  value->assign(got, static_cast<std::size_t>(sp));
  qdbmapi.cbfree(got);
  return 1;
}

bool curianext(void *store, bool first, std::string *key) {
  CURIA *curia = static_cast<CURIA *>(store);
  if (first && !cr.iterinit(curia)) return false;
  int sp = 0;
  char *got = cr.iternext(curia, &sp);
  if (got == nullptr) return false;
  key->assign(got, static_cast<std::size_t>(sp));
  qdbmapi.cbfree(got);
  return true;
}

int curiacount(void *store) { return cr.rnum(static_cast<CURIA *>(store)); }

/* Opens the database as a reader and compares it with the plan's records: 0 and the tally,
 * or -1 when it does not open. */
int curiacheck(const std::string &path, std::uint32_t records, tally *t) {
  CURIA *curia = cr.open(path.c_str(), CR_OREADER, -1, -1);
  if (curia == nullptr) return -1;
  *t = storecheck(storeexpected(records), {curia, curiaget, curianext, curiacount});
  cr.close(curia);
  return 0;
}

/* The round trip: a few hundred records written and read back as a reader (not optimized:
 * croptimize is Depot's dpoptimize, file by file). */
int curiaexercise(std::string *answer) {
  const std::uint32_t records = 600;
  if (const char *failed = curiaput("curia", records)) return exercisefail(answer, failed);
  tally t;
  if (curiacheck("curia", records, &t) != 0) return exercisefail(answer, "cropen");
  if (!t.clean()) return exercisewrong(answer, "crget", t.say("curia", "records").c_str());
  return exerciseok(answer);
}

const std::uint32_t curiarecords = 1500;

int curiawrite(const std::string &dir, std::string *answer) {
  if (const char *failed = curiaput(pathin(dir, "curia"), curiarecords)) {
    return writefailed(answer, "curia", failed);
  }
  return written(answer);
}

int curiaread(const std::string &dir, std::string *answer) {
  reading r;
  tally t;
  if (curiacheck(pathin(dir, "curia"), curiarecords, &t) != 0) {
    r.refuse("curia");
  } else {
    r.count(t, "curia", "records");
  }
  return r.verdict(answer);
}

}  // namespace

extern const family curiafamily = {"curia", "depot", curiabind,  nullptr,  curiaexercise,
                                   "curia", true,    curiawrite, curiaread};
