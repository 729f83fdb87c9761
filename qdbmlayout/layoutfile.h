/* What the readers of the families share: a file read with stdio alone, in bounded pieces,
 * and the Depot reader that the other families' files are made of. */
#ifndef LAYOUTFILE_H
#define LAYOUTFILE_H

#include <cstdio>
#include <string>
#include <vector>

#include "qdbmlayout.h"

/* A file open for reading, and its size. */
struct layoutfile {
  std::FILE *fp = nullptr;
  unsigned long long size = 0;
};

/* Opens a regular file that is no symbolic link: 0, or -1 with the reason in `why'. A file
 * opened `scattered' is read in small pieces here and there, unbuffered, each read no more than
 * it asks for. */
int layoutopen(const std::string &path, layoutfile *f, std::string *why, bool scattered = false);
void layoutclose(layoutfile *f);
/* Reads `n' bytes at `off': 0, or -1 when the file has not that many. */
int layoutreadat(layoutfile *f, unsigned long long off, void *buf, std::size_t n);
/* Whether `path' is a folder that is no symbolic link. */
bool layoutisfolder(const std::string &path);
/* A key as a line shows it: printable bytes as they are, others as \xNN, cut short. */
std::string layoutescape(const std::string &key);

/* What a caller above Depot asks of each live record of a Depot file besides being found:
 * Curia's, that the record lies in division `division' (from 0) of `divisions', as the third
 * hash of its key picks it. */
struct layoutextra {
  unsigned divisions = 0; /* 0: no such check */
  unsigned division = 0;
  /* Relic's, that a padded record ends on a multiple of `align' (RL_ALIGNSIZ, 16): dppadsize
   * rounds an appended record's end up to it, and neither an overwrite nor the reuse of a freed
   * record moves an end. 0: no such check. */
  unsigned align = 0;
};

/* A database a correct QDBM refuses whole for `why', though its files hold the records
 * counted: none found, and the reason first among the causes. */
void layoutrefuse(layoutverdict *v, const std::string &why);

/* What the readers share of a verdict's words: a number, a region of damage or a cause added
 * to those said already, and how many keys missed are named. */
std::string layoutnum(unsigned long long n);
void layoutdamage(layoutverdict *v, const std::string &what);
void layoutcause(layoutverdict *v, const std::string &what);
const std::size_t layoutmissedmax = 5;

/* The progress of the judge running on this thread (layoutjudgetelling): `bytes' more of the
 * files walked, told to the caller when they pass the next mark. */
void layoutadvance(unsigned long long bytes);
/* How far a walk has to go between two calls of layoutadvance. */
const unsigned long long layoutadvancestep = 64ull << 20;

/* Sets the budget of the judges on this thread (layoutjudgewithin); returns the one before. */
unsigned long long layoutsetbudget(unsigned long long bytes);

/* Judges one Depot file into `v' as layoutjudge does. */
int layoutdepotjudge(const std::string &path, const layoutextra *extra, layoutverdict *v);

/* Judges a Villa file: its pages as a Depot file, then its chain of leaves. */
int layoutvillajudge(const std::string &path, layoutverdict *v);

/* Judges a Vista folder: Villa's leaves over the `dnum' divisions of the Curia folder at
 * `path', `flags' its attributes' flags, `pages' the verdict on the folder as Curia's. */
int layoutvistajudge(const std::string &path, unsigned dnum, unsigned flags,
                     const layoutverdict &pages, layoutverdict *v);

/* A Depot file open for lookups by key, as dpget makes them. */
struct layoutlookup {
  layoutfile f;
  bool big = false;
  unsigned flags = 0; /* the header's, which Villa marks its files by */
  std::vector<unsigned> buckets;
  unsigned long long start = 0; /* of the records */
};

/* 0, or -2 when the file is no Depot file whose header and buckets can be read. */
int layoutlookupopen(const std::string &path, layoutlookup *l);
void layoutlookupclose(layoutlookup *l);
/* Looks `key' up as dprecsearch does, following at most `steps' links: 0 with the value (if
 * no longer than `maxvalue'), 1 when a correct QDBM finds no such record, -1 when the way
 * there is damaged. */
int layoutlookupget(layoutlookup *l, const std::string &key, std::string *value,
                    unsigned long long steps, unsigned long long maxvalue);

/* QDBM's third hash of a key, wrapping, which Curia picks a record's division by. */
unsigned layoutthirdhash(const char *kbuf, int ksiz);

#endif
