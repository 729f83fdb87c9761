/* The process-wide table of QDBM entry points, bound at run time.
 *
 * qdbmapi holds the library's handle and one slot per catalogue name, in catalogue order, each
 * typed as a pointer to the function that QDBM's headers declare. qdbmload fills it, qdbmunload
 * empties it; nothing else writes it. Slots are called only between a qdbmload that returned 0
 * and the next qdbmunload, and never tested at the call site. */
#ifndef QDBMAPI_H
#define QDBMAPI_H

#include "qdbmcatalogue.h"
#include "qdbmdecls.h"

#define qdbmslottypedepot(name) decltype(&::name)
#define qdbmslottypecabin(name) decltype(&::name)
#define qdbmslottypevilla(name) decltype(&::name)
#define qdbmslottypevista(name) decltype(&qdbmvista::name)
#define qdbmslottypeodeum(name) decltype(&::name)
#define qdbmslottype(family, name) qdbmslottype##family(name)

struct qdbmtable {
  void *handle; /* the platform's handle of the loaded library; null while none is held */
#define qdbmslot(family, name) qdbmslottype(family, name) name;
  QDBMCATALOGUE(qdbmslot)
#undef qdbmslot
};

extern qdbmtable qdbmapi;

/* Loads the library file by its name, as given, and binds every catalogue name in order.
 * Returns 0 when all are bound, -1 when the library did not load, -2 when it lacks a name
 * (the slots ahead of that name are bound, the library stays loaded until qdbmunload). */
int qdbmload(const char *file);

/* For diagnosis (qdbmcheck): loads the library file and binds every catalogue name it
 * exports, leaving the slots of the others null. Returns how many names it lacks, or -1 when
 * the library did not load. */
int qdbmloadpartly(const char *file);

/* Releases the library if one is held, then nulls the handle and every slot. */
void qdbmunload(void);

#endif
