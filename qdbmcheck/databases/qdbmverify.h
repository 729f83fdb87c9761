/* Users' own databases: qdbmcheck --verify PATH... judges each database, of any family, by its
 * layout alone (qdbmlayout.h), with no library loaded: how many records it holds, how many a
 * correct QDBM 1.8.78 finds by key, and why it misses the others. */
#ifndef QDBMVERIFY_H
#define QDBMVERIFY_H

#include <string>

/* Prints the report of the database at the path; returns the status it deserves: checkcomplete
 * when it is sound, checkmisses when a correct QDBM misses records of it, checkdamaged when it
 * is damaged or no database, checkusage when it is no regular file or folder (a link). */
int verifydatabase(const std::string &path);

#endif
