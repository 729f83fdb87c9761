/* What the tests share: scratch folders and files, the build's programs and fakes, running a
 * program: testrun starts it (teststart), runs the kill clock its options ask for (testclock)
 * and gathers how it ended (testfinish); and qdbmcheck's runner and the lines of its report that
 * more than one suite expects. Every name begins with "test". Paths are UTF-8. */
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <map>
#include <string>
#include <vector>

#include "testconfig.h"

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

/* The names of the folder's entries, in no order. */
std::vector<std::string> testentries(const std::string &folder);

/* Every entry under the folder, by its path there, links not followed: a file's bytes, a
 * folder, a link's target, or anything else. Two equal snapshots: nothing changed. */
std::map<std::string, std::string> testsnapshot(const std::string &folder);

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

/* POSIX: a signal sent to a running program, and when. */
struct testkill {
  /* When after is 0 or more, the signal goes that many microseconds after the program starts,
   * or, when clockfile names a file in the folder, after it opens that file for the
   * clockopening-th time (counted as it happens, so however fast the program runs). */
  long after = -1;
  std::string clockfile;
  int clockopening = 1;
  int signal = 0; /* SIGKILL when 0 */
  /* Signals sent right after it; the program is stopped (SIGSTOP) before the first and
   * continued (SIGCONT) after the last, so that all come while it stands still. */
  std::vector<int> also;
  bool ignoredatstart = false; /* that signal ignored from the start, as under nohup */
};

/* How testrun runs a program: what it starts with, who runs it, and what interrupts it. */
struct testoptions {
  std::vector<std::string> arguments;   /* after the program's name */
  std::vector<std::string> environment; /* NAME=VALUE entries added to the test's own, each
                                           in place of a variable of that name */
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

  bool asnobody = false; /* POSIX, as root: run as the user nobody */

  testkill kill;
};

/* The command that runs a program the build made: the program itself, or, in a build for
 * another architecture, the emulator that runs it here, then the program. A script runs on
 * the host itself. */
std::vector<std::string> testcommand(const std::string &program);

/* Runs the program in that folder with standard input from the null device (/dev/null, NUL)
 * or the terminal; a run that has not ended after 60 seconds is killed. */
testresult testrun(const std::string &program, const std::string &folder,
                   const testoptions &options = testoptions());

/* qdbmcheck run with the arguments in the folder (the system's temporary folder when none is
 * given), a library's crash a signal as in a plain build, not AddressSanitizer's exit; and the
 * lines of its report that the suites of its commands expect alike. */
testresult testcheck(const std::vector<std::string> &arguments,
                     const std::string &folder = std::string());
/* The count line of a library that exports found of the catalogue's names. */
std::string testentrypoints(int found);
/* The lines on the rest of QDBM's names, after the count line, of a library that has them all:
 * Debian's QDBM has no Hovel; QDBM's own build, the Windows one, has it whole. */
std::string testpubliclines(void);
/* The number of names the compat library supplies itself, as the build found them. */
int testsuppliedcount(void);
/* The line that names a file the entry points come from, count of them. */
std::string testservedline(const std::string &file, int count);
/* The lines that name where a library's entry points come from, for a library that defines
 * own of them itself and takes the rest from the compat library: on POSIX through its
 * dependency, so from the system's QDBM and the compat library; on Windows as forwarders to
 * qdbm.dll, QDBM itself. The compat library itself is one that defines none; a fake that
 * defines only names beyond the catalogue is one of -1. */
std::string testservedlines(int own);
/* How the report says a child crashed with a write through a null pointer. */
std::string testcrashwords(void);
/* The last line of --exercise and --read when the files a library wrote are those of the
 * reference of the QDBM linked at link time, on this machine. */
std::string testreferenceline(void);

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

/* Sends the options' kill at the moment it names, reading the output meanwhile so that a full
 * pipe never holds the program up; returns when it is sent, or at once without one. */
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
