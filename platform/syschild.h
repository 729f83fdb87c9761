/* Work run in a child process, so that a crash or a hang in it ends only the child: in a
 * scratch folder of its own under the system's temporary folder, within a time limit, with
 * standard input and output the null device. Its answer comes back through a channel of its
 * own (a pipe), so that whatever a library writes to standard output stays out of it.
 * One implementation per platform, with these signatures, chosen by the build. */
#ifndef SYSCHILD_H
#define SYSCHILD_H

#include <string>
#include <vector>

/* The work: given its arguments, puts its answer (text, any number of lines) in answer and
 * returns its verdict, 0 to 99, whose meaning is the caller's. A NUL character in the answer
 * begins a further field, which comes back whole (a file name, which may hold a line feed). */
typedef int (*syschildwork)(const std::vector<std::string> &arguments, std::string *answer);

/* A piece of work by name: the name is how a child started again finds it (Windows). */
struct syschildentry {
  const char *name;
  syschildwork work;
};

/* How a child ended. */
enum {
  syschildanswered = 0,   /* it gave its verdict and answer and exited */
  syschildcrashed = 1,    /* a signal or an exception ended it; the answer says which */
  syschildtimedout = 2,   /* it did not end within the limit and was killed */
  syschildexited = 3,     /* it exited without answering; the answer says with what status */
  syschildnotstarted = -1 /* no child ran; the answer says why */
};

struct syschildresult {
  int outcome;        /* one of the above */
  int verdict;        /* the work's, when it answered */
  std::string answer; /* the work's answer up to its first NUL, or in words how the child ended
                         ("signal 11", "access violation, exception 0xC0000005", "status 1", "no
                         answer in 30 s") or why it did not start */
  std::vector<std::string> fields{}; /* the answer's further fields, in order */
  /* When it answered: syschildanswered if it then exited cleanly; otherwise how it ended after
   * its whole answer had come (syschildcrashed, syschildtimedout, syschildexited), as a library
   * is unloaded at the exit, and in words as above. */
  int afterward = syschildanswered;
  std::string afterwords{};
  /* What the child wrote to its standard error (POSIX; a library's sanitizer reports, say), up
   * to its first syschilderrorlimit bytes; empty on Windows, where it is the null device. */
  std::string errors{};
};

/* Where the child's standard error goes in its scratch folder, and how much of it comes back. */
#define SYSCHILDERRORS ".syschild-errors"
enum { syschilderrorlimit = 1 << 20 };

/* The first syschilderrorlimit bytes of the file at the path, read without following a link or
 * waiting, into errors; nothing when there is none. */
void syschilderrors(const std::string &path, std::string *errors);

/* Makes a fresh scratch folder, runs the work with the arguments in a child process whose
 * working directory it is, with standard input, output and error the null device, and waits up
 * to seconds for the child to end; then ends the child and everything it started, whatever
 * session or process group that moved to (POSIX: the child is a subreaper that ends what it
 * inherits, see syschild_posix.cpp; Windows: its job), and removes the folder with everything
 * in it. An interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE; on Windows Ctrl-C,
 * Ctrl-Break, closing the console) that comes meanwhile does the same first, then ends this
 * process as it would have.
 * POSIX: the child is a fork of this process, which forks the worker that calls the work.
 * Windows: the child is this program started again, whose main hands its arguments to
 * syschildserve first. */
syschildresult syschildrun(const syschildentry &entry, const std::vector<std::string> &arguments,
                           int seconds);

/* Called first by a program that runs children, with its arguments and the work it has: in a
 * child that syschildrun started (Windows), runs the work named there, answers and returns the
 * exit status for main; otherwise returns -1 (POSIX: after keeping the list). On both
 * platforms a child finds its work by name in this list, so that work missing from it fails
 * everywhere: the child exits with status 2 and no answer. */
int syschildserve(const std::vector<std::string> &arguments, const syschildentry *entries,
                  int count);

/* What both implementations share: the form of an answer on its channel, the verdict's digits,
 * a space, the answer's length in bytes, a line feed, then the answer, so that an answer cut
 * short shows. */
std::string syschildpack(int verdict, const std::string &answer);
/* The entry of that name in the list; null when it has none. */
const syschildentry *syschildfind(const std::string &name, const syschildentry *entries, int count);
/* The verdict, the answer and its fields from what a child sent; false when it is not of that
 * form or not whole. */
bool syschildunpack(const std::string &got, syschildresult *result);

#endif
