#include "checkexercise.h"

#include <cstdio>
#include <vector>

#include "checkreport.h"
#include "childjob.h"
#include "qdbmdatabases.h"
#include "qdbmfamilies.h"

int exerciselibrary(const std::string &file) {
  int status = checkcomplete;
  std::vector<std::string> closings;
  for (const family *f : familylist()) {
    if (f->exercise == nullptr) continue;
    syschildresult result = childrun({childexercise, f->name, "", "", file});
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
