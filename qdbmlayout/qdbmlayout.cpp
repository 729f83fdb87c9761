/* Which family a path holds, and its judge. */
#include "qdbmlayout.h"

#include "layoutfile.h"

int layoutjudge(const std::string &path, layoutverdict *v) {
  *v = layoutverdict();
  return layoutdepotjudge(path, nullptr, v);
}
