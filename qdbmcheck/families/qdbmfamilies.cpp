/* The table of families. Adding one takes:
 *   - its row, "const family NAMEfamily" (qdbmfamilies.h): its round trip and, when it has
 *     files, their writer and reader, in a file of its own, qdbmfamilyNAME.cpp, named in this
 *     folder's CMakeLists.txt, or beside its kin (Vista's beside Villa's in qdbmfamilytree.cpp,
 *     Cabin's optional parts in qdbmfamilycabin.cpp);
 *   - its NAME, once, in FAMILIES below, where its line stands in the report.
 * The usage text, --families, the manifest, the children and the tests' loops over the families
 * take it from here. Written by hand elsewhere: the report's lines in the manual page
 * (man/qdbmcheck.1.in), doc/qdbmcheck.md and README.md, and the tests that hold a whole report
 * (tests/databases_test.cpp); for a family with files, their digests in the reference
 * (scripts/qdbmreference; until then they are not compared), and for --verify and --repair to
 * know its databases, qdbmlayout/ and databases/qdbmrepair.cpp. */
#include "qdbmfamilies.h"

#include <cstring>
#include <sstream>

#include "checkreport.h"
#include "qdbmapi.h"
#include "sysdynlib.h"

#define FAMILIES(X) \
  X(depot) \
  X(villa) \
  X(vista) \
  X(odeum) \
  X(curia) \
  X(relic) \
  X(hovel) \
  X(cabin) \
  X(zlib) \
  X(lzo) \
  X(bzip2) \
  X(iconv)

#define FAMILYDECLARED(name) extern const family name##family;
FAMILIES(FAMILYDECLARED)

std::vector<const family *> familylist(void) {
#define FAMILYLISTED(name) &name##family,
  return {FAMILIES(FAMILYLISTED)};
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
