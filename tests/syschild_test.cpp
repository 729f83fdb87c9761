/* The child's side of platform/syschild.h: a child finds its work by name in the program's list
 * (syschildserve), on POSIX as on Windows, so that work missing from the list fails. POSIX
 * only: there the child is a fork of the test; on Windows it is the program started again,
 * which the qdbmcheck tests cover. */
#include <gtest/gtest.h>

#include "syschild.h"

namespace {

int answering(const std::vector<std::string> &arguments, std::string *answer) {
  *answer = "here: " + arguments.at(0);
  return 7;
}

const syschildentry listed = {"listed", answering};
const syschildentry unlisted = {"unlisted", answering};

TEST(SysChild, AChildFindsItsWorkByNameAndWorkMissingFromTheListFails) {
  EXPECT_EQ(syschildserve({}, &listed, 1), -1);
  syschildresult r = syschildrun(listed, {"one"}, 10);
  EXPECT_EQ(r.outcome, syschildanswered) << r.answer;
  EXPECT_EQ(r.verdict, 7);
  EXPECT_EQ(r.answer, "here: one");
  r = syschildrun(unlisted, {"one"}, 10);
  EXPECT_EQ(r.outcome, syschildexited) << r.answer;
  EXPECT_EQ(r.answer, "status 2");
}

}  // namespace
