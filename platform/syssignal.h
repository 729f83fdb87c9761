/* Interrupts around a record operation. Depot writes the database's size into its header only
 * when it closes the database, so a process ended between an open for writing and its close
 * can leave a file Depot refuses from then on. An interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT;
 * on Windows Ctrl-C, Ctrl-Break, closing the console) that comes while one is held takes
 * effect at the release: the process then ends as that interrupt would have ended it.
 * Elsewhere it acts at once. One implementation per platform, with these signatures, chosen
 * by the build. */
#ifndef SYSSIGNAL_H
#define SYSSIGNAL_H

/* Takes over the interrupts the process does not ignore; called once, at the start. Without
 * it hold and release do nothing that shows. */
void syssignalinit(void);

/* Right before the database is opened and right after it is closed. Neither makes a system
 * call, unless an interrupt came in between: then the release ends the process. */
void syssignalhold(void);
void syssignalrelease(void);

/* What to put back (the terminal, say) right before an interrupt ends the process, while it
 * is set; null for nothing. It runs in a signal handler, so it may only make calls that are
 * safe there. */
void syssignalrestoring(void (*restore)(void));

#endif
