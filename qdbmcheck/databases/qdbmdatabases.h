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

#include "sysfile.h"

/* The manifest's file name in DIR. */
#define DATABASESMANIFEST "manifest"
/* The most of it that is read: the manifest is read whole, in the parent, so a FIFO, a link to
 * a device or a file of gigabytes put in its place is refused. One that --write wrote is a few
 * hundred bytes; the limit leaves room for many more families. */
#define DATABASESMANIFESTLIMIT 65536
/* The folder of its own that --write (and --repair) makes in the folder it writes, writes
 * everything into first, and then moves each name out of into place. */
#define DATABASESWORK ".qdbmcheck-writing"

/* Whether DIR may be written: nothing is there, or an empty folder, or one with a manifest of
 * --write's and only what it names, no link anywhere, and a file can be made there (tried at
 * once, leaving nothing). Or read: a folder with a manifest of --write's, a regular file of
 * at most DATABASESMANIFESTLIMIT bytes. Why not, in words and with the system's reason, when it may
 * not. */
bool databasesusable(const std::string &dir, bool writing, std::string *why);
/* Whether what is at DIR is a folder or nothing, and not a link, which the option (--write,
 * --repair) does not follow; its kind and owner in top. Why not, when it is not. */
bool databasesfolder(const std::string &dir, const char *option, sysfileinfo *top,
                     std::string *why);

/* Writes or reads each family's databases in a child of its own, with the library file, and
 * prints its line; a write also writes the manifest of the families written, which names the
 * library as given. Returns the status the library deserves. */
int databaseswrite(const std::string &dir, const std::string &file, const std::string &given);
int databasesread(const std::string &dir, const std::string &file);

/* In an exercise's child, after the family's round trip passed, with the library bound for
 * it: writes the family's databases into the working folder as --write does, reads them back
 * as --read does, and judges them by the reference of the library's QDBM version (or of the
 * format its files state) and the machine's byte order, and where their bytes differ by their
 * layout (qdbmlayout.h). Returns the verdict; lines gets the family's verdict line when it
 * failed ("FAILED: ...") and its notes ("note: ..."); closing what the closing line needs of
 * it (databasesclosing). */
struct family;
int databasesown(const family &f, std::vector<std::string> *lines, std::string *closing);
/* Prints the report's closing "reference:" line from every family's closing. */
void databasesclosing(const std::vector<std::string> &closings);

#endif
