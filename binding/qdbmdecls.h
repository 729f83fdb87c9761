/* QDBM's published declarations of every family in the catalogue, for typing the slots.
 *
 * vista.h turns every Villa name into a macro for its vst twin and then includes villa.h, whose
 * guard a plain include of villa.h has already set; so a unit that includes both naively gets
 * either no Vista declarations or renamed Villa ones. Here villa.h is included as it is, and
 * its second, renamed pass through vista.h goes into the namespace qdbmvista, where the Vista
 * types (VISTA, VSTREC, ...) and the types Vista leaves unrenamed (VLMULCUR, VL_CPAFTER, ...)
 * cannot collide with Villa's. The functions keep C linkage, so qdbmvista::vstopen is the
 * library's vstopen. The renaming macros are removed right after, by a list the build writes
 * from vista.h itself. */
#ifndef QDBMDECLS_H
#define QDBMDECLS_H

#include <depot.h>
#include <curia.h>
#include <cabin.h>
#include <villa.h>
#include <odeum.h>

#include "qdbmcompat.h"

namespace qdbmvista {
#undef _VILLA_H
#include <vista.h>
}  // namespace qdbmvista

#include "qdbmvistaundef.h"

#if defined(vlopen) || defined(vlimportdb) || defined(VILLA) || defined(VL_OREADER)
#error "a renaming macro of vista.h is still defined"
#endif

#endif
