/* The table of families: a new family is its file and its name here, twice. */
#include "qdbmfamilies.h"

#include <sstream>

// Each definition must say extern too: a const object at namespace scope is otherwise local to its
// own file, and these declarations would find nothing at link time.
extern const family depotfamily, villafamily, vistafamily, odeumfamily, curiafamily, relicfamily,
    hovelfamily, cabinfamily, zlibfamily, lzofamily, bzip2family, iconvfamily;

std::vector<const family *> familylist(void) {
  return {&depotfamily, &villafamily, &vistafamily, &odeumfamily, &curiafamily, &relicfamily,
          &hovelfamily, &cabinfamily, &zlibfamily,  &lzofamily,   &bzip2family, &iconvfamily};
}

std::vector<std::string> familyfiles(const family &f) {
  std::vector<std::string> files;
  // Names are split at white space, so none may contain a space; null files read as empty text and
  // give an empty list.
  std::istringstream words(f.files != nullptr ? f.files : "");
  for (std::string file; words >> file;) files.push_back(file);
  return files;
}

const family *familyfind(const std::string &name) {
  for (const family *f : familylist()) {
    if (name == f->name) return f;
  }
  return nullptr;
}
