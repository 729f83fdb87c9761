/* The table of families: a new family is its file and its name here, twice. */
#include "qdbmfamilies.h"

extern const family depotfamily, villafamily, vistafamily, odeumfamily, curiafamily, relicfamily,
    hovelfamily, cabinfamily, zlibfamily, lzofamily, bzip2family, iconvfamily;

std::vector<const family *> familylist(void) {
  return {&depotfamily, &villafamily, &vistafamily, &odeumfamily, &curiafamily, &relicfamily,
          &hovelfamily, &cabinfamily, &zlibfamily,  &lzofamily,   &bzip2family, &iconvfamily};
}

const family *familyfind(const std::string &name) {
  for (const family *f : familylist()) {
    if (name == f->name) return f;
  }
  return nullptr;
}
