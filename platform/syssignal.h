/* Interrupts around a record operation. Depot writes the database's size into its header only
 * when it closes the database, so a process ended between an open for writing and its close
 * can leave a file Depot refuses from then on. An interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT;
 * on Windows Ctrl-C, Ctrl-Break, closing the console) that comes while one is held takes
 * effect at the release: the process then ends as the first of them would have ended it; any
 * that follow it stay held too. Elsewhere it acts at once.
 *
 * An operation may also wait, for another process's lock on the database or for a file that
 * is no regular one (a FIFO). POSIX: once an interrupt has been held for about a second, the
 * process ends by it there and then if it holds no write lock on the whole of the operation's
 * file (syslocks.h): QDBM changes a database only under that lock, so an operation that holds
 * none has changed nothing. Where that cannot be told (no /proc, or one that does not show
 * this process) the interrupt waits for the release, and so it does on Windows, which does
 * not tell which process holds a lock.
 * One implementation per platform, with these signatures, chosen by the build. */
#ifndef SYSSIGNAL_H
#define SYSSIGNAL_H

/* Takes over the interrupts the process does not ignore; called once, at the start. Without
 * it hold and release do nothing that shows. */
void syssignalinit(void);

/* Right before the database file is opened and right after it is closed; file names it, and
 * must stay valid until the release. Neither makes a system call, unless an interrupt came in
 * between: then the release ends the process. */
void syssignalhold(const char *file);
void syssignalrelease(void);

/* What to put back (the terminal, say) right before an interrupt ends the process, while it
 * is set; null for nothing. It runs in a signal handler, so it may only make calls that are
 * safe there. */
void syssignalrestoring(void (*restore)(void));

/* Ends the process as the interrupt would have ended it had it not been caught: POSIX, by the
 * signal's default action (a shell shows 130 for SIGINT); Windows, with STATUS_CONTROL_C_EXIT.
 * Safe in a signal handler; for whatever else catches interrupts (qdbmcheck's children). */
[[noreturn]] void syssignalfinish(int signal);

#endif
