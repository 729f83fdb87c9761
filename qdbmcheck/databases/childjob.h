/* The one child that does a family's work, of every kind qdbmcheck has: the parent says what in
 * a childjob, childrun runs it in a child process of its own (platform/syschild.h), and there
 * the child finds the same job in its arguments, enters its folder, binds the library and does
 * the kind's work. childpack and childunpack are the one place a job becomes the child's
 * arguments and back again, on POSIX as on Windows (where the child is the program started
 * again with them). */
#ifndef CHILDJOB_H
#define CHILDJOB_H

#include <string>
#include <vector>

#include "syschild.h"

/* What the child does. Its answer and verdict are the report's, as the caller prints them. */
enum {
  childexercise,  /* the family's round trip; a family with files then writes, reads back and
                     judges them (databasesown): its notes follow on lines of their own, and
                     what the closing line needs comes as a field */
  childwrite,     /* --write: writes the family's databases into the folder */
  childread,      /* --read: reads them back from the folder, as a reader */
  childreference, /* the library's QDBM version (familyversion); no family */
  childrepair     /* --repair: copies the database at source into the folder as name, and
                     repairs the copy with QDBM's own repair of the family */
};

struct childjob {
  int kind = childexercise;
  std::string family{}; /* the family's name: the table's, or for a repair the layout's */
  /* The folder the child works in, entered only while it is still the one of that id that the
   * parent opened (sysfolderenter); empty: the child's own scratch folder. */
  std::string folder{}, id{};
  std::string library{};        /* the library file the child binds */
  std::string source{}, name{}; /* a repair's database, and the name of its copy */
};

/* The job as the child's arguments, and back: false when they are no job (of another count, or
 * of a kind there is none of). */
std::vector<std::string> childpack(const childjob &job);
bool childunpack(const std::vector<std::string> &arguments, childjob *job);

/* Runs the job in a child within the time limit (checkseconds) and returns how it ended. */
syschildresult childrun(const childjob &job);

/* The child's work, for the program's list (syschildserve). */
extern const syschildentry childentry;

#endif
