/* A reader of the files QDBM 1.8.78 writes, that needs no QDBM: it walks a database as it lies
 * on disk and tells what a correct QDBM (one whose hashes wrap as -fwrapv and Debian's build
 * make them) finds in it by key, and why it misses the rest. Memory stays bounded by the
 * database's bucket count, not by its size; the record area is read in order, in big pieces. */
#ifndef QDBMLAYOUT_H
#define QDBMLAYOUT_H

#include <string>
#include <vector>

/* What a correct QDBM 1.8.78 finds in one database. */
struct layoutverdict {
  std::string family;                   /* "depot", "curia", "villa", "relic", "odeum"; "" none */
  std::string order;                    /* "little-endian" / "big-endian" */
  unsigned long long records = 0;       /* live records the files hold */
  unsigned long long found = 0;         /* of those, found by key */
  unsigned long long misfiled = 0;      /* missed: filed under another hash */
  std::string cause;                    /* why the others are missed, in words; "" when none are */
  std::vector<std::string> firstmissed; /* the first few keys missed, printable-escaped */
  std::string damage;                   /* damaged regions, cut-short files, with offsets */
  std::vector<std::string> notes;       /* harmless differences from what QDBM writes */
};

/* Judges the database at `path' (a Depot file, or a Curia, Relic or Odeum folder...). The
 * return value is 0 when it is sound and a correct QDBM finds every record, -1 when it misses
 * records of a sound file, -2 when the file is damaged or no database. */
int layoutjudge(const std::string &path, layoutverdict *v);

/* The memory layoutjudge may fill with the records' headers and short keys as it reads them
 * in order, so as to walk the trees without reading the file again (about 30 bytes and the
 * key a record); past it, the trees are read from the file, a node at a time. */
const unsigned long long layoutbudgetdefault = 48ull << 20;
/* layoutjudge within another budget: 0 reads every tree from the file. */
int layoutjudgewithin(const std::string &path, unsigned long long budget, layoutverdict *v);

/* Told now and then how far a judge has read: the bytes of the database's files it has walked
 * and their total, at the start, every 64 MiB or so, and once more at the end (done ==
 * total). */
typedef void (*layoutprogress)(unsigned long long done, unsigned long long total, void *opaque);
/* layoutjudge, telling `progress' how far it is. */
int layoutjudgetelling(const std::string &path, layoutprogress progress, void *opaque,
                       layoutverdict *v);

/* One record as the file holds it: `filed' is false for one a correct QDBM misses. */
struct layoutrecord {
  std::string key, value;
  unsigned long long offset = 0; /* of its header in its file */
  bool filed = true;
  bool cut = false; /* the value was longer than the caller takes, and is left out */
};

/* Called for every live record of the file, in file order, including those a correct QDBM
 * misses; a nonzero return ends the walk. */
typedef int (*layoutvisit)(const layoutrecord &rec, void *opaque);

/* Streams the live records of the Depot file at `path' to `visit'. The return value is 0 when
 * the whole file was walked, -1 when `visit' ended it, -2 when the file is damaged or no Depot
 * file (the records before the damage are visited). */
int layoutrecords(const std::string &path, layoutvisit visit, void *opaque);
/* The same, leaving out values longer than `maxvalue' bytes (the record marked cut), so that
 * memory stays bounded whatever sizes a damaged file gives. */
int layoutrecordsupto(const std::string &path, unsigned long long maxvalue, layoutvisit visit,
                      void *opaque);

/* QDBM's first and second hashes of a key, computed as a build whose int arithmetic wraps
 * does; `bigendian' is the byte order of the file (the first hash reads a four-byte key as an
 * int). */
unsigned layoutfirsthash(const char *kbuf, int ksiz, bool bigendian);
unsigned layoutsecondhash(const char *kbuf, int ksiz);

#endif
