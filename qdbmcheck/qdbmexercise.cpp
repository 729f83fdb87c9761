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
 * lacks names is not run. A family with files then writes, reads back and judges them
 * (databasesown), so that its one line weighs all three; its notes follow on lines of their
 * own, and what the closing line needs comes as a field. */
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
  verdict = which->exercise(answer);
  if (verdict != checkcomplete || which->files == nullptr) return verdict;
  std::vector<std::string> lines;
  std::string closing;
  verdict = databasesown(*which, &lines, &closing);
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
  std::vector<std::string> closings;
  for (const family *f : familylist()) {
    if (f->exercise == nullptr) continue;
    syschildresult result = syschildrun(exerciseentry, {f->name, file}, checkseconds());
    /* The family's line, then its notes, each a line of its own. */
    std::vector<std::string> notes;
    if (result.outcome == syschildanswered) {
      std::size_t end = result.answer.find('\n');
      for (std::size_t at = end; at != std::string::npos; at = end) {
        end = result.answer.find('\n', at + 1);
        notes.push_back(
            result.answer.substr(at + 1, end == std::string::npos ? end : end - at - 1));
      }
      result.answer = result.answer.substr(0, result.answer.find('\n'));
    }
    const int deserved = checkreport(f->name, result);
    for (const std::string &note : notes)
      std::printf("%s: %s\n", f->name, checkoneline(note).c_str());
    if (deserved > status) status = deserved;
    /* A family whose files were judged has its say in the closing line; one whose files
     * failed the judgement leaves no "ok" there; one that got no further than its round trip
     * has its line. */
    if (result.outcome == syschildanswered && !result.fields.empty())
      closings.push_back(result.verdict == checkcomplete ? result.fields[0] : "");
  }
  databasesclosing(closings);
  return status;
}
