/* The rest of QDBM's public API: every function its headers declare (qdbmpublicnames.h), of
 * which the catalogue is a part. chunktest binds only the catalogue, but a build that lacks a
 * family (Curia, Relic, ...) is not QDBM, whatever chunktest needs. */
#ifndef QDBMPUBLIC_H
#define QDBMPUBLIC_H

#include <string>

/* Looks up every public function in the loaded library and appends the report's lines to the
 * answer: "public names: FOUND of COUNT functions in QDBM's headers", one "lacks: FAMILY: NAME,
 * ..." line per family with names missing, then one "optional: FAMILY: ..." line per optional
 * family. checkmissing when a required name is missing, checkcomplete otherwise: an optional
 * family may be absent in whole or in part. */
int publiccheck(void *library, std::string *answer);

#endif
