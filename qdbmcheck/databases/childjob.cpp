#include "childjob.h"

#include "checkreport.h"
#include "qdbmapi.h"
#include "qdbmdatabases.h"
#include "qdbmfamilies.h"
#include "qdbmfamily.h"
#include "qdbmrepair.h"
#include "sysfolder.h"

namespace {

/* Each kind, in the order of its enum: its name among the child's arguments, and the words for
 * a family that lacks names, which is then not run; null for a kind that binds the library
 * alone, for no family of the table. */
struct childkind {
  const char *name;
  const char *notrun;
};
const childkind childkinds[] = {{"exercise", "not exercised"},
                                {"write", "not written"},
                                {"read", "not read"},
                                {"reference", nullptr},
                                {"repair", nullptr}};
const int childkindcount = sizeof childkinds / sizeof childkinds[0];

/* The round trip, then for a family with files its own databases, so that its one line weighs
 * all three: a failure of those takes the line, their notes follow it. */
int childexercised(const family &f, std::string *answer) {
  int verdict = f.exercise(answer);
  if (verdict != checkcomplete || f.files == nullptr) return verdict;
  std::vector<std::string> lines;
  std::string closing;
  verdict = databasesown(f, &lines, &closing);
  for (const std::string &line : lines) {
    if (line.rfind("FAILED: ", 0) == 0) {
      *answer = line;
    } else {
      *answer += "\n" + line;
    }
  }
  *answer += std::string(1, '\0') + closing;
  return verdict;
}

int childwork(const std::vector<std::string> &arguments, std::string *answer) {
  childjob job;
  if (!childunpack(arguments, &job)) {
    *answer = "FAILED: no such work";
    return checkfailed;
  }
  const family *f = familyfind(job.family);
  if (job.kind == childexercise && (f == nullptr || f->exercise == nullptr)) {
    *answer = "FAILED: no such round trip";
    return checkfailed;
  }
  if ((job.kind == childwrite || job.kind == childread) && (f == nullptr || f->files == nullptr)) {
    *answer = "FAILED: no such family";
    return checkfailed;
  }
  /* Then every file the work opens, by QDBM's own open calls, is found in that folder by a name
   * relative to it. */
  std::string why;
  if (!job.folder.empty() && sysfolderenter(job.folder, job.id, &why) != 0) {
    *answer = "FAILED: cannot enter " + job.folder + ": " + why;
    return checkfailed;
  }
  /* The library is bound here, in the child, so that one that crashes as it loads ends only the
   * child; for a family, as far as it goes. It stays loaded until the process exits, as in
   * chunktest: a library that crashes as it is unloaded then has a line of its own
   * (checkunloaded), and the work's stands. */
  const char *notrun = childkinds[job.kind].notrun;
  int verdict = checkcomplete;
  if (notrun == nullptr && qdbmloadpartly(job.library.c_str()) < 0) {
    *answer = "FAILED: the library did not load in the child";
    return checkfailed;
  }
  if (notrun != nullptr && !familyload(job.library, *f, notrun, answer, &verdict)) return verdict;
  switch (job.kind) {
    case childexercise: return childexercised(*f, answer);
    case childwrite: return f->write(".", answer);
    case childread: return f->read(".", answer);
    case childreference: *answer = familyversion(); return checkcomplete;
    default: return repairwork(job.family, job.source, job.name, answer);
  }
}

}  // namespace

const syschildentry childentry = {"family", childwork};

std::vector<std::string> childpack(const childjob &job) {
  return {
      childkinds[job.kind].name, job.family, job.folder, job.id, job.library, job.source, job.name};
}

bool childunpack(const std::vector<std::string> &arguments, childjob *job) {
  if (arguments.size() != 7) return false;
  for (int kind = 0; kind < childkindcount; ++kind) {
    if (arguments[0] != childkinds[kind].name) continue;
    *job = {kind,         arguments[1], arguments[2], arguments[3],
            arguments[4], arguments[5], arguments[6]};
    return true;
  }
  return false;
}

syschildresult childrun(const childjob &job) {
  return syschildrun(childentry, childpack(job), checkseconds());
}
