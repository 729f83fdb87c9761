/* Helpers shared by the tests: scratch folders, files, and running the built program. */
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <string>
#include <vector>

/* A fresh folder under the system's temporary directory, readable by everyone (so a test can
 * run the program there as another user); removed by removetree. */
std::string makescratch(void);
void removetree(const std::string &path);

/* The path of a fake library built from the catalogue (fakeall, fakenone, notalibrary, ...). */
std::string fakelibrary(const char *name);

void writefile(const std::string &path, const std::string &bytes);

/* A copy of the program in the folder, executable by everyone: a user such as nobody may not
 * be able to reach the build tree (a checkout in a folder only its owner enters). Its path. */
std::string copyprogram(const std::string &program, const std::string &folder);
std::string readfile(const std::string &path);
bool fileexists(const std::string &path);

struct runresult {
  int status;             /* the exit status as a POSIX parent sees it, 0 to 255 (on Windows the
                             exit code's low byte); -1 when the program did not exit normally */
  unsigned long exitcode; /* the whole exit code: on Windows the entry point's value as a DWORD */
  std::string output;     /* everything it wrote to standard output; on Windows each CR LF is
                             turned back into the LF that text mode wrote as CR LF */
  std::string errors;     /* everything it wrote to standard error, likewise */
  int signal = 0;         /* POSIX: the signal that ended it, 0 when it exited */
};

struct runoptions {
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
  int killsignal = 0;        /* POSIX: the signal sent instead of SIGKILL */
  /* POSIX: signals sent right after killsignal; the program is stopped (SIGSTOP) before the
   * first and continued (SIGCONT) after the last, so that all come while it stands still. */
  std::vector<int> alsosignals;
  bool ignoredatstart = false; /* POSIX: that signal ignored from the start, as under nohup */
  /* POSIX: standard input and output are a new pseudo-terminal, the program's controlling
   * terminal, and a SIGINT is sent by typing the terminal's interrupt key. */
  bool onterminal = false;
};

/* The command that runs a program the build made: the program itself, or, in a build for
 * another architecture, the emulator that runs it here, then the program. */
std::vector<std::string> commandfor(const std::string &program);

/* Runs the program in that folder with standard input from the null device (/dev/null, NUL);
 * a run that has not ended after 60 seconds is killed. */
runresult runprogram(const std::string &program, const std::string &folder,
                     const runoptions &options = runoptions());

/* What the closing PAUSE adds to standard output when standard input is the null device:
 * nothing on POSIX; on Windows the command interpreter's prompt, as it prints it. */
std::string pauseoutput(void);

/* Whether this process holds the library of that file. */
bool libraryisloaded(const std::string &path);

/* The path of the file itself as the platform names a loaded library: links resolved on
 * POSIX, a full path with backslashes on Windows. */
std::string realfile(const std::string &path);

/* The file of the library that holds the address, or an empty string. */
std::string libraryfileof(const void *address);

/* Whether the tests run under Wine rather than on Windows or POSIX itself. */
bool underwine(void);

/* Why the user nobody cannot run the build's programs, or an empty string: in a build for
 * another architecture the target's QDBM sits in the build tree, which nobody may be unable to
 * enter (a checkout in /root, say). */
std::string nobodycannotrun(void);

/* The user and group nobody, for tests that must not run as root. */
const unsigned nobodyid = 65534;

#endif
