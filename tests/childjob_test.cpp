/* The one child of a family's work (qdbmcheck/databases/childjob.h): a job comes out of the
 * child's arguments exactly as it went in, of every kind, and what is no job is refused. The
 * child's side runs here on POSIX only, where the child is a fork of the test; on Windows it is
 * the program started again, which the qdbmcheck tests cover with every kind. */
#include <gtest/gtest.h>

#include "checkreport.h"
#include "childjob.h"

namespace {

bool same(const childjob &a, const childjob &b) {
  return a.kind == b.kind && a.family == b.family && a.folder == b.folder && a.id == b.id &&
         a.library == b.library && a.source == b.source && a.name == b.name;
}

TEST(ChildJob, EveryKindComesBackAsItWentWithEveryField) {
  const childjob jobs[] = {
      {childexercise, "depot", "", "", "./libqdbm.so"},
      {childwrite, "curia", "/tmp/a b", "dev 1 ino 2", "C:\\lib\\qdbm.dll"},
      {childread, "relic", "/tmp/line\nfeed", "7", "libqdbm.so.14"},
      {childreference, "", "", "", "qdbm.dll"},
      {childrepair, "relic", "/w", "9", "q.so", "/home/u/old.pag", "old.pag"},
  };
  for (const childjob &job : jobs) {
    childjob back;
    back.kind = -1;
    ASSERT_TRUE(childunpack(childpack(job), &back)) << job.kind;
    EXPECT_TRUE(same(back, job)) << job.kind << " came back as " << back.kind << " " << back.family
                                 << " " << back.folder << " " << back.library << " " << back.source
                                 << " " << back.name;
  }
}

TEST(ChildJob, WhatIsNoJobIsRefused) {
  std::vector<std::string> packed = childpack({childwrite, "depot", "/d", "1", "q.so"});
  childjob back;
  const struct {
    const char *why;
    std::vector<std::string> arguments;
  } cases[] = {
      {"no arguments", {}},
      {"one short", std::vector<std::string>(packed.begin(), packed.end() - 1)},
      {"one more",
       [&] {
         std::vector<std::string> more = packed;
         more.push_back("x");
         return more;
       }()},
      {"no such kind",
       [&] {
         std::vector<std::string> other = packed;
         other[0] = "version";
         return other;
       }()},
  };
  for (const auto &c : cases) EXPECT_FALSE(childunpack(c.arguments, &back)) << c.why;
}

#if !defined(_WIN32)
/* A job for no family of the table, or with a library that does not load, fails in the child
 * with the words the report prints for it. */
TEST(ChildJob, AChildOfNoFamilyOrNoLibraryFailsInWords) {
  ASSERT_EQ(syschildserve({}, &childentry, 1), -1);
  const struct {
    childjob job;
    const char *answer;
  } cases[] = {
      {{childexercise, "nosuch", "", "", "libqdbm.so"}, "FAILED: no such round trip"},
      {{childwrite, "hovel", "/nonexistent", "1", "libqdbm.so"}, "FAILED: no such family"},
      {{childread, "nosuch", "/nonexistent", "1", "libqdbm.so"}, "FAILED: no such family"},
      {{childreference, "", "", "", "/nonexistent/libqdbm.so"},
       "FAILED: the library did not load in the child"},
  };
  for (const auto &c : cases) {
    const syschildresult r = childrun(c.job);
    EXPECT_EQ(r.outcome, syschildanswered) << r.answer;
    EXPECT_EQ(r.verdict, checkfailed) << c.answer;
    EXPECT_EQ(r.answer, c.answer);
  }
}
#endif

}  // namespace
