/* Users' own databases, salvaged: qdbmcheck --repair PATH OUT [LIBRARY] writes into OUT a copy
 * of the database at PATH, under PATH's own name, that a correct QDBM reads whole: the files
 * copied (PATH is only read), then QDBM's own repair of the family run on the copy by a library
 * that passes --exercise first, which files every record again under the hashes it computes;
 * then the copy is judged by its layout (qdbmlayout.h) against what PATH held. */
#ifndef QDBMREPAIR_H
#define QDBMREPAIR_H

#include <string>

/* Whether OUT may be written: nothing there, or an empty folder of the user's own (one a
 * repair cut short left its work folder in counts as one), no link. Why not when it may not. */
bool repairusable(const std::string &out, std::string *why);

/* Repairs the database at the path into OUT with the library file (its name check and its
 * exercise already passed), prints what was recovered and what was not; returns the status
 * that deserves: checkcomplete when the copy holds every record PATH held, each found where it
 * belongs; checkmisses when some could not be recovered; checkfailed when no copy was made. */
int repairdatabase(const std::string &path, const std::string &out, const std::string &file);

/* In the child (childjob.h), in the work folder with the library bound: copies the database
 * of the family (the layout's word for it) at the path there as name and repairs the copy, or
 * for Depot puts every record of the file again under the library's hashes; its answer and
 * verdict. */
int repairwork(const std::string &family, const std::string &path, const std::string &name,
               std::string *answer);

#endif
