/* The exercise of a library: the round trip of each family (qdbmfamilies.h), each in a child
 * process of its own that binds the library into the table, one line of report each. */
#ifndef QDBMEXERCISE_H
#define QDBMEXERCISE_H

#include <string>

#include "qdbmfamilies.h"
#include "syschild.h"

/* Runs every round trip of the library file and prints its line. Returns the status the
 * library deserves: checkcomplete, checkmissing (a round trip whose family lacks names was not
 * run) or checkfailed. */
int exerciselibrary(const std::string &file);

/* The children's work, which they find by its name. */
extern const syschildentry exerciseentry;

/* In a child: binds the library file as far as it goes, and the family's names beyond the
 * catalogue, and returns true when the family has all the names it needs. Otherwise the answer
 * says why the family is not run ("NOTRUN: lacks NAMES", its words for a part a build may
 * leave out, or that the library did not load) and verdict is the status that deserves. */
bool exercisebind(const std::string &file, const family &f, const char *notrun, std::string *answer,
                  int *verdict);

#endif
