/* A piece of work run in a child process, so that a crash or a hang in it ends only the child:
 * in a scratch folder of its own under the system's temporary folder, within a time limit.
 * One implementation per platform, with these signatures, chosen by the build. */
#ifndef SYSCHILD_H
#define SYSCHILD_H

/* The work: puts its answer, one line of text without a line feed, in the buffer. */
typedef void (*syschildtask)(int argument, char *answer, int size);

/* How a child ended. */
enum {
  syschildanswered = 0,   /* it exited with 0 and answered; the answer is its own */
  syschildcrashed = 1,    /* a signal or an exception ended it; the answer says which */
  syschildtimedout = 2,   /* it did not end within the limit and was killed */
  syschildexited = 3,     /* it exited otherwise; the answer says with what status */
  syschildnotstarted = -1 /* no child ran; the answer says why */
};

/* Makes a fresh scratch folder, runs the work in a child process whose working directory it
 * is, and waits up to seconds for the child to end; then kills a child still running, waits
 * for it, and removes the folder with everything in it.
 * POSIX: the child is a fork of this process that calls task(argument, ...).
 * Windows: the child is this program started again with childarguments (its arguments after
 * the program's name, ending with a null); it must call syschildbegin first, print its answer
 * to standard output and exit with 0.
 * Returns one of the outcomes above; the answer holds the child's answer, or in words how it
 * ended ("signal 11", "access violation, exception 0xC0000005", "status 1", or why it did not
 * start). */
int syschildrun(syschildtask task, int argument, const char *const *childarguments, int seconds,
                char *answer, int size);

/* What a child started again must do first (Windows: an unhandled exception ends the process
 * at once with its code, instead of a debugger or an error report; POSIX: nothing). */
void syschildbegin(void);

#endif
