/* The exercise of a library: its round trips (qdbmroundtrips.h), each in a child process of its
 * own that binds the library into the table, one line of report each. */
#ifndef QDBMEXERCISE_H
#define QDBMEXERCISE_H

#include <string>

#include "syschild.h"

/* Runs every round trip of the library file and prints its line. Returns the status the
 * library deserves: checkcomplete, checkmissing (a round trip whose family lacks names was not
 * run) or checkfailed. */
int exerciselibrary(const std::string &file);

/* The children's work, which they find by its name. */
extern const syschildentry exerciseentry;

/* In a child: binds the library file as far as it goes, and returns checkcomplete when the
 * family has all its names; otherwise the answer says why the family is not run ("NOTRUN:
 * lacks NAMES", or that the library did not load) and the verdict is returned. */
int exercisebind(const std::string &file, const char *family, const char *notrun,
                 std::string *answer);

/* The names of the family that the bound library lacks, with ", " between them; empty when
 * it has them all. */
std::string exerciselacks(const char *family);

#endif
