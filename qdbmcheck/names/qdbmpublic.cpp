/* The public names beyond the catalogue (qdbmpublic.h). */
#include "qdbmpublic.h"

#include <cstring>

#include "checkreport.h"
#include "qdbmpublicnames.h"
#include "sysdynlib.h"

namespace {

// Looks up a fixed table of family and function names in a library that is already loaded, and
// builds a text report and a verdict from what it finds. The table is walked one run of equal
// family names at a time, so the entries of a family must stand together in the list. Optional
// families get report lines of their own but do not count towards the verdict.
struct publicname {
  const char *family;
  const char *name;
};

#define publicentry(family, name) {#family, #name},
const publicname publicnames[] = {QDBMPUBLICNAMES(publicentry)};
#undef publicentry
const int publiccount = static_cast<int>(sizeof publicnames / sizeof publicnames[0]);

/* The families a QDBM build may leave out, and why: Hovel, the GDBM-compatible API, is not in
 * Debian's build, which ships no hovel.h either. */
struct publicoptional {
  const char *family;
  const char *why;
};
const publicoptional publicoptionals[] = {{"hovel", "Debian's leaves it out"}};

// A null result marks the family as required, which is what publiccheck branches on.
const char *publicwhyoptional(const char *family) {
  for (const publicoptional &part : publicoptionals) {
    if (std::strcmp(part.family, family) == 0) return part.why;
  }
  return nullptr;
}

}  // namespace

int publiccheck(void *library, std::string *answer) {
  int required = 0, found = 0;
  std::string lacks, optional;
  // There is no increment here because the inner loop moves i past the whole family. It advances
  // at least once, since the first entry matches its own family name.
  for (int i = 0; i < publiccount;) {
    const char *family = publicnames[i].family;
    int size = 0, there = 0;
    std::string lacking;
    for (; i < publiccount && std::strcmp(publicnames[i].family, family) == 0; ++i, ++size) {
      if (sysgetsymbol(library, publicnames[i].name) != nullptr) {
        ++there;
      } else {
        lacking += std::string(lacking.empty() ? "" : ", ") + publicnames[i].name;
      }
    }
    if (const char *why = publicwhyoptional(family)) {
      optional += std::string("optional: ") + family + ": ";
      if (there == 0) {
        optional += std::string("not in this build (") + why + ")\n";
      } else {
        optional += std::to_string(there) + " of " + std::to_string(size) +
                    (lacking.empty() ? "" : "; lacks " + lacking) + "\n";
      }
      // Skips the totals below, so names absent from an optional family cannot turn the verdict
      // into checkmissing.
      continue;
    }
    required += size;
    found += there;
    if (!lacking.empty()) lacks += std::string("lacks: ") + family + ": " + lacking + "\n";
  }
  *answer += "public names: " + std::to_string(found) + " of " + std::to_string(required) +
             " functions in QDBM's headers\n" + lacks + optional;
  return found == required ? checkcomplete : checkmissing;
}
