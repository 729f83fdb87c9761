#include "qdbmverify.h"

#include <cstdio>

#include "checkreport.h"
#include "qdbmlayout.h"
#include "sysconsole.h"
#include "sysfile.h"

namespace {

/* The first keys missed, quoted, with ", " between them. */
std::string verifykeys(const layoutverdict &v) {
  std::string keys;
  for (const std::string &key : v.firstmissed)
    keys += (keys.empty() ? "" : ", ") + ("\"" + checkoneline(key) + "\"");
  return keys;
}

/* How far the judge has read, on a line that the next overwrites and the last clears. */
void verifytell(unsigned long long done, unsigned long long total, void *) {
  const unsigned long long mib = 1ull << 20;
  if (done < total) {
    std::fprintf(stderr, "\rverify: %llu of %llu MiB read", done / mib, (total + mib - 1) / mib);
  } else {
    std::fprintf(stderr, "\r%*s\r", 48, "");
  }
  std::fflush(stderr);
}

}  // namespace

int verifydatabase(const std::string &path) {
  std::printf("database: %s\n", checkoneline(path).c_str());
  /* Only what a user's database is: a regular file or a folder, no link followed. */
  sysfileinfo info;
  std::string why;
  if (sysfilekind(path, &info, &why) != 0 || info.kind == sysfilenone) {
    std::printf("not read: %s\n", checkoneline(why).c_str());
    return checkusage;
  }
  if (info.kind != sysfileregular && info.kind != sysfilefolder) {
    std::printf("not read: %s\n", info.kind == sysfilelink
                                      ? "a symbolic link, which --verify does not follow"
                                      : "neither a regular file nor a folder");
    return checkusage;
  }
  layoutverdict v;
  /* Progress only where someone watches it, not into a file or a pipe. */
  const int judged = sysconsoleerrortty() ? layoutjudgetelling(path, verifytell, nullptr, &v)
                                          : layoutjudge(path, &v);
  const std::string family = v.family.empty() ? "database" : v.family;
  if (!v.order.empty()) std::printf("%s: %s\n", family.c_str(), v.order.c_str());
  std::printf("%s: %llu records; a correct QDBM 1.8.78 finds %llu of them by key\n", family.c_str(),
              v.records, v.found);
  if (v.found < v.records) {
    std::printf("%s: MISSES %llu: %s%s%s\n", family.c_str(), v.records - v.found,
                checkoneline(v.cause.empty() ? "cause unknown" : v.cause).c_str(),
                v.firstmissed.empty() ? "" : "; the first: ", verifykeys(v).c_str());
  }
  if (!v.damage.empty())
    std::printf("%s: DAMAGED: %s\n", family.c_str(), checkoneline(v.damage).c_str());
  for (const std::string &note : v.notes)
    std::printf("%s: note: %s\n", family.c_str(), checkoneline(note).c_str());
  if (judged == -2) return checkdamaged;
  if (judged == -1 || v.found < v.records) return checkmisses;
  std::printf("%s: sound\n", family.c_str());
  return checkcomplete;
}
