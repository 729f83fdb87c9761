#include "qdbmexercise.h"

#include <cstdio>
#include <cstring>

#include "qdbmapi.h"
#include "qdbmcheck.h"
#include "qdbmdatabases.h"
#include "qdbmroundtrips.h"
#include "sysdynlib.h"

namespace {

/* A child's work: ROUNDTRIP LIBRARY. The library is bound here, in the child, so that one that
 * crashes as it loads ends only the child; it is bound as far as it goes, and a round trip
 * whose family lacks names is not run. */
int exercisework(const std::vector<std::string> &arguments, std::string *answer) {
  const roundtrip *which = nullptr;
  for (int i = 0; i < roundtripcount; ++i) {
    if (arguments.size() == 2 && arguments[0] == roundtrips[i].name) which = &roundtrips[i];
  }
  if (which == nullptr) {
    *answer = "FAILED: no such round trip";
    return checkfailed;
  }
  const int bound = exercisebind(arguments[1], which->family, "not exercised", answer);
  /* The library stays loaded until the process exits, as in chunktest: a library that crashes
   * as it is unloaded then has a line of its own (checkunloaded), and the round trip's stands. */
  return bound != checkcomplete ? bound : which->run(answer);
}

}  // namespace

const syschildentry exerciseentry = {"exercise", exercisework};

int exercisebind(const std::string &file, const char *family, const char *notrun,
                 std::string *answer) {
  if (qdbmloadpartly(file.c_str()) < 0) {
    *answer = "FAILED: the library did not load in the child";
    return checkfailed;
  }
  const std::string lacks = exerciselacks(family);
  if (lacks.empty()) return checkcomplete;
  *answer = std::string(notrun) + ": lacks " + lacks;
  return checkmissing;
}

std::string exerciselacks(const char *family) {
  std::string lacks;
  for (const qdbmentry &entry : qdbmcatalogue) {
    if (std::strcmp(entry.family, family) != 0) continue;
    if (sysgetsymbol(qdbmapi.handle, entry.name) != nullptr) continue;
    lacks += (lacks.empty() ? "" : ", ") + std::string(entry.name);
  }
  return lacks;
}

int exerciselibrary(const std::string &file) {
  int status = checkcomplete;
  std::vector<std::string> worked;
  for (int i = 0; i < roundtripcount; ++i) {
    const syschildresult result =
        syschildrun(exerciseentry, {roundtrips[i].name, file}, checkseconds());
    const int deserved = checkreport(roundtrips[i].name, result);
    if (deserved > status) status = deserved;
    /* Its files are judged even when it crashed as the library was unloaded, after it. */
    if (result.outcome == syschildanswered && result.verdict == checkcomplete)
      worked.push_back(roundtrips[i].name);
  }
  /* A build that reads back what it wrote may still write what no other build reads: the files
   * of the families that worked, beside what known-good builds write. */
  const int compared = databasesreference(file, worked);
  return compared > status ? compared : status;
}
