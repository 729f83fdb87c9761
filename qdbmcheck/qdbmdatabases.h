/* Databases across builds: qdbmcheck --write DIR writes, with the bound build, one database of
 * each family that has files (Depot, Villa, Vista, Odeum) into DIR, with a manifest of what
 * they hold; qdbmcheck --read DIR opens them with another build, as a reader, and says whether
 * it reads every record exactly, refuses the files, or reads something else. What they hold is
 * computed (qdbmcontent.h), the same on every platform, so that a reader knows every record
 * without a copy of it. */
#ifndef QDBMDATABASES_H
#define QDBMDATABASES_H

#include <string>

#include "syschild.h"

/* The manifest's file name in DIR. */
#define DATABASESMANIFEST "manifest"

/* Whether DIR may be written (it holds nothing but what --write writes) or read (it holds a
 * manifest that --write wrote); why not, in words, when it may not. */
bool databasesusable(const std::string &dir, bool writing, std::string *why);

/* Writes or reads each family's databases in a child of its own, with the library file, and
 * prints its line; a write also writes the manifest of the families written, which names the
 * library as given. Returns the status the library deserves. */
int databaseswrite(const std::string &dir, const std::string &file, const std::string &given);
int databasesread(const std::string &dir, const std::string &file);

/* The children's work, which they find by its name. */
extern const syschildentry databaseswriteentry;
extern const syschildentry databasesreadentry;

#endif
