/* Databases across builds: qdbmcheck --write DIR writes, with the bound build, one database of
 * each family that has files (qdbmfamilies.h) into DIR, with a manifest of what
 * they hold; qdbmcheck --read DIR opens them with another build, as a reader, and says whether
 * it reads every record exactly, refuses the files, or reads something else. What they hold is
 * computed (qdbmcontent.h), the same on every platform, so that a reader knows every record
 * without a copy of it. */
#ifndef QDBMDATABASES_H
#define QDBMDATABASES_H

#include <string>
#include <vector>

#include "syschild.h"

/* The manifest's file name in DIR. */
#define DATABASESMANIFEST "manifest"
/* The folder of its own that --write (and --repair) makes in the folder it writes, writes
 * everything into first, and then moves each name out of into place. */
#define DATABASESWORK ".qdbmcheck-writing"

/* Whether DIR may be written: nothing is there, or an empty folder, or one with a manifest of
 * --write's and only what it names, no link anywhere, and a file can be made there (tried at
 * once, leaving nothing). Or read: a folder with a manifest of --write's, a regular file of a
 * few hundred bytes. Why not, in words and with the system's reason, when it may not. */
bool databasesusable(const std::string &dir, bool writing, std::string *why);

/* Writes or reads each family's databases in a child of its own, with the library file, and
 * prints its line; a write also writes the manifest of the families written, which names the
 * library as given. Returns the status the library deserves. */
int databaseswrite(const std::string &dir, const std::string &file, const std::string &given);
int databasesread(const std::string &dir, const std::string &file);

/* For the exercise: writes the databases of those of the families (by name) that have files,
 * as --write does, in a child of its own and its scratch folder, and compares them with the
 * reference of the library's QDBM version and the machine's byte order (qdbmreference.h):
 * prints a FAILED line for each family whose files differ, or one "reference:" line. Returns
 * the status the library deserves. */
int databasesreference(const std::string &file, const std::vector<std::string> &families);

/* The children's work, which they find by its name. */
extern const syschildentry databaseswriteentry;
extern const syschildentry databasesreadentry;
extern const syschildentry databasesreferenceentry;

#endif
