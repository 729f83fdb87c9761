/* Villa's slots or Vista's: the same calls under two prefixes, for the round trips and the
 * databases that qdbmcheck writes and reads with either. */
#ifndef QDBMTREE_H
#define QDBMTREE_H

#include "qdbmapi.h"

template <typename TREE>
struct checktreeslots {
  const char *prefix;
  TREE *(*open)(const char *, int, VLCFUNC);
  int (*close)(TREE *);
  int (*put)(TREE *, const char *, int, const char *, int, int);
  int (*out)(TREE *, const char *, int);
  char *(*get)(TREE *, const char *, int, int *);
  CBLIST *(*getlist)(TREE *, const char *, int);
  int (*vnum)(TREE *, const char *, int);
  int (*rnum)(TREE *);
  int (*putlist)(TREE *, const char *, int, const CBLIST *);
  int (*curfirst)(TREE *);
  int (*curlast)(TREE *);
  int (*curprev)(TREE *);
  int (*curnext)(TREE *);
  int (*curjump)(TREE *, const char *, int, int);
  char *(*curkey)(TREE *, int *);
  char *(*curval)(TREE *, int *);
  int (*curput)(TREE *, const char *, int, int);
  void (*settuning)(TREE *, int, int, int, int);
  int (*optimize)(TREE *);
  int (*tranbegin)(TREE *);
  int (*trancommit)(TREE *);
  int (*tranabort)(TREE *);
  int (*fsiz)(TREE *);
  int (*lnum)(TREE *);
  int (*nnum)(TREE *);
};

/* The slots are filled from qdbmapi, so this works only while it is bound. */
#define checktreeof(TYPE, p, prefix) \
  checktreeslots<TYPE> { \
    prefix, qdbmapi.p##open, qdbmapi.p##close, qdbmapi.p##put, qdbmapi.p##out, qdbmapi.p##get, \
        qdbmapi.p##getlist, qdbmapi.p##vnum, qdbmapi.p##rnum, qdbmapi.p##putlist, \
        qdbmapi.p##curfirst, qdbmapi.p##curlast, qdbmapi.p##curprev, qdbmapi.p##curnext, \
        qdbmapi.p##curjump, qdbmapi.p##curkey, qdbmapi.p##curval, qdbmapi.p##curput, \
        qdbmapi.p##settuning, qdbmapi.p##optimize, qdbmapi.p##tranbegin, qdbmapi.p##trancommit, \
        qdbmapi.p##tranabort, qdbmapi.p##fsiz, qdbmapi.p##lnum, qdbmapi.p##nnum \
  }

inline checktreeslots<VILLA> checkvilla(void) { return checktreeof(VILLA, vl, "vl"); }
inline checktreeslots<qdbmvista::VISTA> checkvista(void) {
  return checktreeof(qdbmvista::VISTA, vst, "vst");
}
#undef checktreeof

/* Lexical order, as Villa's own VL_CMPLEX, which is a variable and not in the table. */
inline int checkcompare(const char *a, int asize, const char *b, int bsize) {
  const int common = asize < bsize ? asize : bsize;
  int order = 0;
  for (int i = 0; i < common && order == 0; ++i) {
    order = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
  }
  return order != 0 ? order : asize - bsize;
}

#endif
