#include "qdbmexercise.h"

#include <cstdio>
#include <cstring>

#include "qdbmapi.h"
#include "qdbmcheck.h"
#include "qdbmdatabases.h"
#include "qdbmfamilies.h"
#include "sysdynlib.h"

namespace {

/* The names of the catalogue family that the bound library lacks, with ", " between them. */
std::string exerciselacks(const char *family) {
  std::string lacks;
  for (const qdbmentry &entry : qdbmcatalogue) {
    if (std::strcmp(entry.family, family) != 0) continue;
    if (sysgetsymbol(qdbmapi.handle, entry.name) != nullptr) continue;
    lacks += (lacks.empty() ? "" : ", ") + std::string(entry.name);
  }
  return lacks;
}

/* A child's work: FAMILY LIBRARY. The library is bound here, in the child, so that one that
 * crashes as it loads ends only the child; it is bound as far as it goes, and a family that
 * lacks names is not run. */
int exercisework(const std::vector<std::string> &arguments, std::string *answer) {
  const family *which = arguments.size() == 2 ? familyfind(arguments[0]) : nullptr;
  if (which == nullptr || which->exercise == nullptr) {
    *answer = "FAILED: no such round trip";
    return checkfailed;
  }
  int verdict = checkcomplete;
  /* The library stays loaded until the process exits, as in chunktest: a library that crashes
   * as it is unloaded then has a line of its own (checkunloaded), and the round trip's stands. */
  if (!exercisebind(arguments[1], *which, "not exercised", answer, &verdict)) return verdict;
  return which->exercise(answer);
}

}  // namespace

const syschildentry exerciseentry = {"exercise", exercisework};

bool exercisebind(const std::string &file, const family &f, const char *notrun, std::string *answer,
                  int *verdict) {
  if (qdbmloadpartly(file.c_str()) < 0) {
    *answer = "FAILED: the library did not load in the child";
    *verdict = checkfailed;
    return false;
  }
  const std::string own = f.bind != nullptr ? f.bind() : "";
  if (!own.empty() && f.absent != nullptr) {
    *answer = f.absent;
    *verdict = checkcomplete;
    return false;
  }
  std::string lacks = exerciselacks(f.needs);
  if (!own.empty()) lacks += (lacks.empty() ? "" : ", ") + own;
  if (lacks.empty()) return true;
  *answer = std::string(notrun) + ": lacks " + lacks;
  *verdict = checkmissing;
  return false;
}

int exerciselibrary(const std::string &file) {
  int status = checkcomplete;
  std::vector<std::string> worked;
  for (const family *f : familylist()) {
    if (f->exercise == nullptr) continue;
    const syschildresult result = syschildrun(exerciseentry, {f->name, file}, checkseconds());
    const int deserved = checkreport(f->name, result);
    if (deserved > status) status = deserved;
    /* Its files are judged even when it crashed as the library was unloaded, after it. */
    if (result.outcome == syschildanswered && result.verdict == checkcomplete)
      worked.push_back(f->name);
  }
  /* A build that reads back what it wrote may still write what no other build reads: the files
   * of the families that worked, beside what known-good builds write. */
  const int compared = databasesreference(file, worked);
  return compared > status ? compared : status;
}
