/* The exercise of a bound library: a short round trip of each family through the table's
 * slots, each in a child process of its own, one line of report per family. */
#ifndef QDBMEXERCISE_H
#define QDBMEXERCISE_H

/* The status of a library whose exercise found a family failing, crashing or hanging. */
enum { exercisefailedstatus = 3 };

/* The time limit of each family, in seconds, unless QDBMCHECK_TIMEOUT gives another. */
enum { exercisedefaultseconds = 30 };

/* Binds the library file into qdbmapi, runs every family and prints its line, unbinds it.
 * Returns 0, or exercisefailedstatus. */
int exerciselibrary(const char *file);

/* The child's side on a platform that starts the program again (the hidden option): binds the
 * library, runs the one family and prints its answer. Returns the program's exit status. */
int exercisechild(const char *family, const char *file);

/* The hidden option that starts a child's side: FAMILY LIBRARY follow it. */
#define EXERCISECHILDOPTION "--exercise-child"

#endif
