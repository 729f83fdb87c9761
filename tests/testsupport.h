/* What the tests share: scratch folders and files, the build's programs and fakes, and running a
 * program: testrun starts it (teststart), runs the kill clock its options ask for (testclock)
 * and gathers how it ended (testfinish). Every name begins with "test". Paths are UTF-8. */
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <string>
#include <vector>

#include "testpaths.h"

/* A fresh folder under the system's temporary directory, readable by everyone (so a test can
 * run the program there as another user); removed by testremove. */
std::string testscratch(void);
void testremove(const std::string &path);

void testwrite(const std::string &path, const std::string &bytes);
std::string testread(const std::string &path);
bool testexists(const std::string &path);

/* The version of the QDBM linked at link time (its dpversion, as qdbmprobe says it), and this
 * machine's byte order in qdbmcheck's words, "little-endian" or "big-endian". */
std::string testqdbmversion(void);
std::string testbyteorder(void);

/* The path of a fake library the build made (fakeall, fakenone, notalibrary, ...). */
std::string testfake(const char *name);

/* A copy of the program in the folder, executable by everyone: a user such as nobody may not
 * be able to reach the build tree (a checkout in a folder only its owner enters). Its path. */
std::string testcopyprogram(const std::string &program, const std::string &folder);

struct testresult {
  int status;             /* the exit status as a POSIX parent sees it, 0 to 255 (on Windows the
                             exit code's low byte); -1 when the program did not exit normally */
  unsigned long exitcode; /* the whole exit code: on Windows the entry point's value as a DWORD */
  std::string output;     /* everything it wrote to standard output; on Windows each CR LF is
                             turned back into the LF that text mode wrote as CR LF */
  std::string errors;     /* everything it wrote to standard error, likewise */
  int signal = 0;         /* POSIX: the signal that ended it, 0 when it exited */
};

struct testoptions {
  std::vector<std::string> arguments;   /* after the program's name */
  std::vector<std::string> environment; /* NAME=VALUE entries added to the test's own, each
                                           in place of a variable of that name */
  bool asnobody = false;                /* POSIX, as root: run as the user nobody */
  /* POSIX: when killafter is 0 or more, SIGKILL the program that many microseconds after it
   * starts, or, when clockfile names a file in the folder, after it opens that file for the
   * clockopening-th time (counted as it happens, so however fast the program runs). */
  long killafter = -1;
  std::string clockfile;
  int clockopening = 1;
  int killsignal = 0; /* POSIX: the signal sent instead of SIGKILL */
  /* POSIX: signals sent right after killsignal; the program is stopped (SIGSTOP) before the
   * first and continued (SIGCONT) after the last, so that all come while it stands still. */
  std::vector<int> alsosignals;
  bool ignoredatstart = false; /* POSIX: that signal ignored from the start, as under nohup */
  /* POSIX: standard input and output are a new pseudo-terminal, the program's controlling
   * terminal, and a SIGINT is sent by typing the terminal's interrupt key. */
  bool onterminal = false;
  /* POSIX: words run before the command, on the host (unshare -pf --, say); the launcher and
   * the program are a process group of their own, which the signals go to, as a terminal
   * sends them to its foreground job. */
  std::vector<std::string> launcher;
  /* POSIX: a file of the folder the program starts with a write lock on bytes 1 to 100 of, as
   * a wrapper that locked them and then ran the program leaves it. */
  std::string prelocked;
};

/* The command that runs a program the build made: the program itself, or, in a build for
 * another architecture, the emulator that runs it here, then the program. A script runs on
 * the host itself. */
std::vector<std::string> testcommand(const std::string &program);

/* Runs the program in that folder with standard input from the null device (/dev/null, NUL)
 * or the terminal; a run that has not ended after 60 seconds is killed. */
testresult testrun(const std::string &program, const std::string &folder,
                   const testoptions &options = testoptions());

#if !defined(_WIN32)
#include <sys/types.h>

/* A program started by teststart: its process, the read end of its standard output (a pipe,
 * or the master side of its terminal), the terminal's slave side (-1 for a pipe) and its
 * standard error's file. */
struct testchild {
  pid_t pid = -1;
  int output = -1;
  int terminal = -1;
  int errors = -1;
  std::string errorpath;
  int watch = -1; /* the watch on the folder, for a clock that counts openings */
  /* With a launcher, when its process group is killed: the alarm that ends a run that never
   * ends is the launcher's alone. Seconds of the monotonic clock, 0 for none. */
  double killgroupat = 0;
};

/* Starts the program in the folder as the options say; the caller reads its output, and
 * holds the terminal's slave side (closed by testfinish) to see its modes. */
testchild teststart(const std::string &program, const std::string &folder,
                    const testoptions &options);

/* Sends the options' signals at the moment they name, reading the output meanwhile so that a
 * full pipe never holds the program up; returns when they are sent, or at once without. */
void testclock(testchild &child, const testoptions &options, std::string *output);

/* Reads the rest of the output, waits for the program (unless the caller has, and set pid to
 * -1) and says how it ended. */
testresult testfinish(testchild &child, std::string output);
#endif

/* What the closing PAUSE adds to standard output when standard input is the null device:
 * nothing on POSIX; on Windows the command interpreter's prompt, as it prints it. */
std::string testpauseoutput(void);

/* Whether this process holds the library of that file. */
bool testisloaded(const std::string &path);

/* The path of the file itself as the platform names a loaded library: links resolved on
 * POSIX, a full path with backslashes on Windows. */
std::string testrealfile(const std::string &path);

/* The file of the library that holds the address, or an empty string. */
std::string testlibraryof(const void *address);

/* Whether the tests run under Wine rather than on Windows or POSIX itself. */
bool testunderwine(void);

/* Why the user nobody cannot run the build's programs, or an empty string: root may not become
 * nobody (in a user namespace that maps root alone, as reprotest's build has), and in a build
 * for another architecture the target's QDBM sits in the build tree, which nobody may be unable
 * to enter (a checkout in /root, say). */
std::string testnobodycannotrun(void);

/* The user and group nobody, for tests that must not run as root. */
const unsigned testnobodyid = 65534;

#endif
