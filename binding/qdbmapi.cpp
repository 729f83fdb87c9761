/*
 * Fills and empties the one table through which the rest of the program calls the library. Both
 * loaders store the handle first, then expand the catalogue into one symbol lookup per name; they
 * part only over a missing name. Neither releases a handle already held, so a qdbmunload belongs
 * between two loads, also after one that returned -2.
 */
#include "qdbmapi.h"

#include <type_traits>

#include "sysdynlib.h"

qdbmtable qdbmapi;

/* Binds the slot of that name, and is what it now holds. */
#define qdbmbindslot(name) \
  (qdbmapi.name = reinterpret_cast<decltype(qdbmapi.name)>(sysgetsymbol(qdbmapi.handle, #name)))

int qdbmload(const char *file) {
  qdbmapi.handle = sysloadlibrary(file);
  if (qdbmapi.handle == nullptr) return -1;
// The return is part of the expansion, so the first missing name ends the load: without dpput, the
// third entry, dpopen and dpclose are bound and the slots after dpput are not touched.
#define qdbmbind(family, name) \
  if (qdbmbindslot(name) == nullptr) return -2;
  QDBMCATALOGUE(qdbmbind)
#undef qdbmbind
  return 0;
}

int qdbmloadpartly(const char *file) {
  qdbmapi.handle = sysloadlibrary(file);
  if (qdbmapi.handle == nullptr) return -1;
  int missing = 0;
// The comparison adds 1 or 0 and no lookup is skipped, so a library lacking two names gives 2.
#define qdbmbind(family, name) missing += qdbmbindslot(name) == nullptr;
  QDBMCATALOGUE(qdbmbind)
#undef qdbmbind
  return missing;
}
#undef qdbmbindslot

void qdbmunload(void) {
  if (qdbmapi.handle != nullptr) sysfreelibrary(qdbmapi.handle);
  // The handle is nulled too, so a second call releases nothing.
  qdbmapi = qdbmtable{};
}

/* The table is the handle followed by one pointer per catalogue entry. */
static_assert(std::is_standard_layout<qdbmtable>::value, "qdbmtable is a plain record");
static_assert(sizeof(qdbmtable) == (1 + qdbmcount) * sizeof(void *), "one slot per entry");

/* The slots carry the headers' own types, Villa's and Vista's apart. */
static_assert(std::is_same<decltype(qdbmapi.dpopen), DEPOT *(*)(const char *, int, int)>::value,
              "dpopen has depot.h's type");
static_assert(std::is_same<decltype(qdbmapi.vlopen), VILLA *(*)(const char *, int, VLCFUNC)>::value,
              "vlopen has villa.h's type");
static_assert(std::is_same<decltype(qdbmapi.vstopen),
                           qdbmvista::VISTA *(*)(const char *, int, qdbmvista::VSTCFUNC)>::value,
              "vstopen has vista.h's type");
static_assert(!std::is_same<decltype(qdbmapi.vstopen), decltype(qdbmapi.vlopen)>::value,
              "a Vista slot is not a Villa slot");
static_assert(std::is_same<decltype(qdbmapi.cbmapputvbuf),
                           void (*)(CBMAP *, const char *, int, char *, int)>::value,
              "cbmapputvbuf has the compat header's type");
