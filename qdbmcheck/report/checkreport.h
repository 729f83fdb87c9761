/* The report of qdbmcheck, which every part of it answers in: its exit statuses, the time limit
 * of a child, and the report's lines. Each family's work runs in a child (platform/syschild.h)
 * that answers with its line and its verdict, which is the exit status it deserves. */
#ifndef CHECKREPORT_H
#define CHECKREPORT_H

#include <string>

#include "syschild.h"

/* The exit statuses; with several libraries, or several families, the highest wins. */
enum {
  checkcomplete = 0,  /* every name is there, and every family asked for works or reads */
  checkmissing = 1,   /* names are missing; the families that lack them are not run */
  checknotloaded = 2, /* the library does not load, or crashed or hung while it loaded */
  checkfailed = 3,    /* a family failed, crashed or did not answer in time, or a child
                         crashed as the library was unloaded after it had answered */
  checkrefused = 4,   /* --read: a family refused the databases */
  checkmisread = 5,   /* --read: a family opened them and read something else */
  checkmisses = 6,    /* --verify: a correct QDBM misses records of the database */
  checkdamaged = 7,   /* --verify: the database is damaged, or none */
  checkusage = 64,
  checkwriteerror = 74 /* the report could not be written whole (a full disk, say) */
};

/* The time limit of each child, in seconds, unless QDBMCHECK_TIMEOUT gives another: a whole
 * number from 1 to checklimitseconds. Set to anything else, it gives 0, and why. */
enum { checkdefaultseconds = 30, checklimitseconds = 86400 };
int checkseconds(std::string *why = nullptr);

/* The text on one line: a line feed or another control character in what a library or the
 * platform says (dperrmsg, dlerror, a file name) would split a line of the report. */
std::string checkoneline(const std::string &text);

/* Prints the report's line for one family's child, "NAME: ANSWER", or NAME: FAILED: and how
 * the child ended; returns the status it deserves. */
int checkreport(const char *name, const syschildresult &result);

/* When a child that answered then crashed, hung or failed as it exited and unloaded the
 * library, prints a line of its own, "NAME: crashed as the library was unloaded (signal 11)",
 * and returns checkfailed; otherwise prints nothing and returns checkcomplete. What the child
 * answered stands. */
int checkunloaded(const char *name, const syschildresult &result);

#endif
