/* The table of families: a new family is its file and its name here, twice. */
#include "qdbmfamilies.h"

#include <cstring>
#include <sstream>

#include "checkreport.h"
#include "qdbmapi.h"
#include "sysdynlib.h"

extern const family depotfamily, villafamily, vistafamily, odeumfamily, curiafamily, relicfamily,
    hovelfamily, cabinfamily, zlibfamily, lzofamily, bzip2family, iconvfamily;

std::vector<const family *> familylist(void) {
  return {&depotfamily, &villafamily, &vistafamily, &odeumfamily, &curiafamily, &relicfamily,
          &hovelfamily, &cabinfamily, &zlibfamily,  &lzofamily,   &bzip2family, &iconvfamily};
}

std::vector<std::string> familyfiles(const family &f) {
  std::vector<std::string> files;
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

namespace {

/* The names of the catalogue family that the bound library lacks, with ", " between them. */
std::string familylacks(const char *family) {
  std::string lacks;
  for (const qdbmentry &entry : qdbmcatalogue) {
    if (std::strcmp(entry.family, family) != 0) continue;
    if (sysgetsymbol(qdbmapi.handle, entry.name) != nullptr) continue;
    lacks += (lacks.empty() ? "" : ", ") + std::string(entry.name);
  }
  return lacks;
}

}  // namespace

bool familyload(const std::string &file, const family &f, const char *notrun, std::string *answer,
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
  std::string lacks = familylacks(f.needs);
  if (!own.empty()) lacks += (lacks.empty() ? "" : ", ") + own;
  if (lacks.empty()) return true;
  *answer = std::string(notrun) + ": lacks " + lacks;
  *verdict = checkmissing;
  return false;
}
