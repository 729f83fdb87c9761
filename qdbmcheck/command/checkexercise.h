/* The exercise of a library: the round trip of each family (qdbmfamilies.h), then its own
 * databases written, read back and judged (qdbmdatabases.h), each family in a child process of
 * its own that binds the library into the table, one line of report each. */
#ifndef CHECKEXERCISE_H
#define CHECKEXERCISE_H

#include <string>

/* Runs every round trip of the library file and prints its line. Returns the status the
 * library deserves: checkcomplete, checkmissing (a round trip whose family lacks names was not
 * run) or checkfailed. */
int exerciselibrary(const std::string &file);

#endif
