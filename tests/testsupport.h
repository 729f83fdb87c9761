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
std::string readfile(const std::string &path);
bool fileexists(const std::string &path);

struct runresult {
  int status;         /* the exit status, 0 to 255; -1 when the program did not exit normally */
  std::string output; /* everything it wrote to standard output */
  std::string errors; /* everything it wrote to standard error */
};

struct runoptions {
  std::vector<std::string> arguments;   /* after the program's name */
  std::vector<std::string> environment; /* NAME=VALUE entries added to the test's own */
  bool asnobody = false;                /* as root, run as the user nobody */
  /* When killafter is 0 or more: SIGKILL the program that many microseconds after it starts,
   * or, when clockfile names a file in the folder, after it opens that file for the
   * clockopening-th time (counted as it happens, so however fast the program runs). */
  long killafter = -1;
  std::string clockfile;
  int clockopening = 1;
};

/* Runs the program in that folder with standard input from /dev/null. */
runresult runprogram(const std::string &program, const std::string &folder,
                     const runoptions &options = runoptions());

/* The user and group nobody, for tests that must not run as root. */
const unsigned nobodyid = 65534;

#endif
