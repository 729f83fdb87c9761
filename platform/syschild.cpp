#include "syschild.h"

/* What both platforms' children do alike: the form of their answer. */

std::string syschildtell(int verdict, const std::string &answer) {
  return std::to_string(verdict) + "\n" + answer;
}

bool syschildtold(const std::string &got, syschildresult *result) {
  const std::size_t end = got.find('\n');
  if (end == std::string::npos || end == 0 || end > 2) return false;
  int verdict = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (got[i] < '0' || got[i] > '9') return false;
    verdict = verdict * 10 + (got[i] - '0');
  }
  result->verdict = verdict;
  result->answer = got.substr(end + 1);
  return true;
}
