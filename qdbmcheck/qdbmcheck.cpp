/* qdbmcheck: says which of the catalogue's entry points a QDBM library lacks, and why a library
 * does not load; what chunktest's single "qdbm load error!" leaves unsaid. With --exercise it
 * also says which of a complete library's families work (see qdbmexercise.h). */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qdbmcatalogue.h"
#include "qdbmcheckversion.h"
#include "qdbmexercise.h"
#include "qdbmlibname.h"
#include "sysdynlib.h"

namespace {

// Checks QDBM libraries from the command line and turns the findings into an exit status. The
// options are read first, then each library is loaded, searched for every catalogue name, reported
// on and released. Only a complete library goes on to the exercise, which is given the file name
// and not the handle. The statuses rise with severity, because the highest one wins when several
// libraries are checked.
enum { checkcomplete = 0, checkmissing = 1, checknotloaded = 2, checkusage = 64 };

// The stream is a parameter because --help prints to stdout, while an unknown option prints the
// same text to stderr.
void checkusagetext(std::FILE *out) {
  std::fprintf(out,
               "usage: qdbmcheck [--list | --help | --version | --exercise] [--] [LIBRARY ...]\n"
               "Loads each QDBM library file and looks up the %d entry points that chunktest\n"
               "binds. With no LIBRARY, checks \"%s\", found as chunktest finds it.\n"
               "A LIBRARY without a directory is searched for as the platform searches for\n"
               "libraries, not in the current directory: write ./NAME for a file there.\n"
               "  --list      print the entry points: position, family, name\n"
               "  --exercise  when every entry point is there, also run a short round trip of\n"
               "              each family through them, each in a child process and a scratch\n"
               "              folder of its own, and print one line per family: depot, villa,\n"
               "              vista, odeum, cabin (ok or FAILED: why), then the optional parts\n"
               "              zlib, lzo, bzip2, iconv (yes, no, or FAILED: why). A family that\n"
               "              crashes, or has not answered within %d s (QDBMCHECK_TIMEOUT=SECONDS\n"
               "              sets another limit), fails.\n"
               "  --help      print this text\n"
               "  --version   print \"qdbmcheck VERSION\", the version of this build of chunktest\n"
               "Exit status: 0 every entry point is exported (and every family works),\n"
               "1 some are missing, 2 a library does not load, 3 a family failed, 64 usage\n"
               "error; with several libraries, the highest.\n",
               qdbmcount, QDBMLIBRARYNAME, exercisedefaultseconds);
}

// Positions count from one, so they match the numbers in the "missing:" lines of checklibrary.
void checklist(void) {
  for (int i = 0; i < qdbmcount; ++i) {
    std::printf("%d %s %s\n", i + 1, qdbmcatalogue[i].family, qdbmcatalogue[i].name);
  }
}

/* Reports on one library, and exercises it when asked to and it is complete; the exit status
 * it deserves. */
int checklibrary(const char *file, bool exercise) {
  std::printf("library: %s\n", file);
  void *library = sysloadlibrary(file);
  if (library == nullptr) {
    char reason[1024];
    std::printf("not loaded: %s\n", sysloaderror(file, reason, sizeof reason));
    return checknotloaded;
  }
  char path[4096];
  if (syslibrarypath(library, path, sizeof path) == 0) {
    std::printf("loaded: %s\n", path);
  } else {
    std::printf("loaded: (path unknown)\n");
  }
  // Kept per entry so that the summary line can name the missing entries again, after the count
  // that must come first.
  bool missing[qdbmcount];
  int found = 0;
  for (int i = 0; i < qdbmcount; ++i) {
    missing[i] = sysgetsymbol(library, qdbmcatalogue[i].name) == nullptr;
    if (missing[i]) {
      std::printf("missing: %d %s %s\n", i + 1, qdbmcatalogue[i].family, qdbmcatalogue[i].name);
    } else {
      ++found;
    }
  }
  std::printf("%d of %d entry points", found, qdbmcount);
  // Changes to a comma after the first name: with A and B missing the line ends "; missing: A, B",
  // and with none missing it ends after the count.
  const char *separator = "; missing: ";
  for (int i = 0; i < qdbmcount; ++i) {
    if (!missing[i]) continue;
    std::printf("%s%s", separator, qdbmcatalogue[i].name);
    separator = ", ";
  }
  std::printf("\n");
  // The symbols were only compared with null and are not used again, so the handle can go before
  // the exercise opens the file by name.
  sysfreelibrary(library);
  if (found != qdbmcount) {
    if (exercise) std::printf("not exercised: entry points are missing\n");
    return checkmissing;
  }
  return exercise ? exerciselibrary(file) : checkcomplete;
}

}  // namespace

int main(int argc, char **argv) {
  /* A child that exerciselibrary started again (on Windows), not a user's command. */
  if (argc == 4 && std::strcmp(argv[1], EXERCISECHILDOPTION) == 0) {
    // Decided before the options are parsed, so the loop below does not see a child's arguments.
    return exercisechild(argv[2], argv[3]);
  }
  bool exercise = false;
  int first = 1;
  // Stops at the first argument that is not an option, so an option after a library name is taken
  // as a library too. A lone "-" also counts as a library name.
  for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0'; ++first) {
    if (std::strcmp(argv[first], "--") == 0) {
      // Steps past the "--" itself, so that a library whose name starts with a dash can follow it.
      ++first;
      break;
    }
    if (std::strcmp(argv[first], "--help") == 0 || std::strcmp(argv[first], "-h") == 0) {
      checkusagetext(stdout);
      return checkcomplete;
    }
    if (std::strcmp(argv[first], "--version") == 0) {
      std::printf("qdbmcheck %s\n", CHUNKTESTVERSION);
      return checkcomplete;
    }
    if (std::strcmp(argv[first], "--exercise") == 0) {
      exercise = true;
      continue;
    }
    if (std::strcmp(argv[first], "--list") == 0) {
      checklist();
      // Takes effect as soon as it is reached, as --help and --version do: later arguments are not
      // looked at, not even unknown options.
      return checkcomplete;
    }
    std::fprintf(stderr, "qdbmcheck: unknown option '%s'\n", argv[first]);
    checkusagetext(stderr);
    return checkusage;
  }
  // Also reached when only --exercise or "--" was given.
  if (first == argc) return checklibrary(QDBMLIBRARYNAME, exercise);
  int status = checkcomplete;
  for (int i = first; i < argc; ++i) {
    if (i > first) std::printf("\n");
    const int result = checklibrary(argv[i], exercise);
    // A failure does not stop the loop: results of 0, 2 and 1 check all three libraries and exit
    // with 2.
    if (result > status) status = result;
  }
  return status;
}
