/* The exercise's round trips, one per line of its report: each calls QDBM through the table
 * only, so what it finds is what the bound build does, whatever QDBM this program was compiled
 * against. Each runs in a scratch folder, writes its answer ("ok", "yes", "no (...)" or
 * "FAILED: ...") and returns checkcomplete or checkfailed. */
#ifndef QDBMROUNDTRIPS_H
#define QDBMROUNDTRIPS_H

#include <string>

struct roundtrip {
  const char *name;   /* the report's line */
  const char *family; /* the catalogue family whose names it needs, every one */
  int (*run)(std::string *answer);
};

/* They stand in the order of the report. */
extern const roundtrip roundtrips[];
extern const int roundtripcount;

#endif
