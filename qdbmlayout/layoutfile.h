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
};

/* Judges one Depot file into `v' as layoutjudge does. */
int layoutdepotjudge(const std::string &path, const layoutextra *extra, layoutverdict *v);

/* QDBM's third hash of a key, wrapping, which Curia picks a record's division by. */
unsigned layoutthirdhash(const char *kbuf, int ksiz);

#endif
