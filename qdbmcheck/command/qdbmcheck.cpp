/* qdbmcheck: says which of the catalogue's entry points a QDBM library lacks, and why a library
 * does not load; what chunktest's single "qdbm load error!" leaves unsaid. With --exercise it
 * also says which of a library's families work (checkexercise.h); with --write and --read,
 * whether the databases one build writes read back with another (qdbmdatabases.h). Whatever
 * touches the library runs in a child process (platform/syschild.h): a library that crashes or
 * hangs, even as it loads, ends only its own line of the report. */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "checkexercise.h"
#include "checkreport.h"
#include "childjob.h"
#include "qdbmcatalogue.h"
#include "qdbmcheckversion.h"
#include "qdbmdatabases.h"
#include "qdbmfamilies.h"
#include "qdbmlibname.h"
#include "qdbmpublic.h"
#include "qdbmrepair.h"
#include "qdbmverify.h"
#include "sysarguments.h"
#include "sysdynlib.h"
#include "sysfile.h"

namespace {

/* The families as the usage text lists them: those with files, or those without. */
std::string checkfamilynames(bool files) {
  std::string names;
  for (const family *f : familylist()) {
    if ((f->files != nullptr) == files) names += std::string(names.empty() ? "" : ", ") + f->name;
  }
  return names;
}

/* An option's text, filled into lines of at most 80 columns under its first. */
std::string checkfill(const std::string &words) {
  std::string text, line;
  std::istringstream in(words);
  for (std::string word; in >> word;) {
    if (!line.empty() && line.size() + 1 + word.size() > 80 - 14) {
      text += line + "\n              ";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return text + line;
}

/* The system's reason for the first write of the report that failed: a text longer than the
 * stream's buffer fails while it is written, not at the flush that would say why. */
int checkwritten = 0;

void checkusagetext(std::FILE *out) {
  const std::string exercise = checkfill(
      "also run a short round trip of each family through the entry points, each in a child "
      "process and a scratch folder of its own, and print one line per family (ok, FAILED: "
      "why, or not exercised: lacks NAMES; for a part a build may leave out, yes or no): " +
      checkfamilynames(true) + ", then " + checkfamilynames(false) +
      ". A family with files then writes the databases of --write in its scratch folder, "
      "reads them back as --read does, and compares them with the built-in reference of the "
      "files known-good builds of that QDBM version write; a file whose bytes differ is judged "
      "by its layout: ok with a note when a correct QDBM 1.8.78 finds every record of it, "
      "otherwise FAMILY: FAILED: FILE is not what QDBM VERSION writes (ORDER): and the records "
      "it misses.");
  const std::string write = checkfill(
      "write, with the library, one database of each family that has files (" +
      checkfamilynames(true) +
      ") into DIR, with a manifest: for the question an upgrade, a new compiler or a new "
      "architecture asks, whether files written by one build read back with another. DIR "
      "must be new, empty, or hold a manifest of --write's and only the files it names, none "
      "a symbolic link; any other is refused, and nothing in it is written.");
  std::vector<char> text(16384);
  const int n = std::snprintf(
      text.data(), text.size(),
      "usage: qdbmcheck [--exercise] [--] [LIBRARY ...]\n"
      "       qdbmcheck --write DIR [--] [LIBRARY]\n"
      "       qdbmcheck --read DIR [--] [LIBRARY ...]\n"
      "       qdbmcheck --verify [--] PATH ...\n"
      "       qdbmcheck --repair [--] PATH OUT [LIBRARY]\n"
      "       qdbmcheck --list | --families | --help | --version\n"
      "Loads each QDBM library file and looks up the %d entry points that chunktest\n"
      "binds, then every other function QDBM's headers declare (Hovel's are optional).\n"
      "With no LIBRARY, checks \"%s\", found as chunktest finds it.\n"
      "A LIBRARY without a directory is searched for as the platform searches for\n"
      "libraries, which reaches the current directory only through an empty or relative\n"
      "entry of the library path: write ./NAME for a file there.\n"
      "  --exercise  %s\n"
      "  --write DIR %s\n"
      "  --read DIR  open the databases in DIR with each library, as a reader, and\n"
      "              print one line per family: ok (every record read exactly),\n"
      "              refused: QDBM's words, or MISREAD: what was missing, wrong or\n"
      "              extra; then compare the files with the reference. DIR is left as\n"
      "              it is; its manifest must be a regular file, not a link, of at most\n"
      "              %d KiB.\n"
      "  --verify    judge each database at PATH (a Depot or Villa file, a Curia, Vista\n"
      "              or Odeum folder, a Relic pair) by its layout alone, loading no\n"
      "              library: the records it holds, how many a correct QDBM 1.8.78\n"
      "              finds by key, and why it misses the others. PATH is only read,\n"
      "              and only a regular file or a folder, no link followed.\n"
      "  --repair    copy the database at PATH into OUT, under its own name, and run\n"
      "              QDBM's own repair on the copy with LIBRARY, which must pass\n"
      "              --exercise first; then judge the copy as --verify does against\n"
      "              what PATH held. OUT must be new or empty; PATH is only read.\n"
      "  --list      print the entry points: position, family, name\n"
      "  --families  print the families, one a line: its name, then the files and\n"
      "              folders it writes with --write, if any, separated by spaces\n"
      "  --help      print this text\n"
      "  --version   print \"qdbmcheck VERSION\", the version of this build of chunktest\n"
      "DIR may also follow its option after '=': --write=DIR, --read=DIR.\n"
      "Each child that has not ended within %d s (QDBMCHECK_TIMEOUT=SECONDS, from 1\n"
      "to %d, sets another limit) is killed, and its family fails.\n"
      "Exit status: 0 every entry point is exported (and every family works or reads),\n"
      "1 some are missing, 2 a library does not load, 3 a family failed, 4 a family\n"
      "refused the databases, 5 a family misread them, 6 a correct QDBM misses\n"
      "records of a database (--verify, --repair), 7 a database is damaged or none,\n"
      "64 usage error (DIR refused too), 74 the report could not be written whole;\n"
      "with several libraries, families or databases, the highest.\n",
      qdbmcount, QDBMLIBRARYNAME, exercise.c_str(), write.c_str(), DATABASESMANIFESTLIMIT / 1024,
      checkdefaultseconds, static_cast<int>(checklimitseconds));
  const std::size_t size = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), text.size() - 1);
  errno = 0;
  if (std::fwrite(text.data(), 1, size, out) != size && checkwritten == 0) checkwritten = errno;
}

/* One line per family, for scripts: its name, then the files it writes. */
void checkfamilies(void) {
  for (const family *f : familylist())
    std::printf("%s%s%s\n", f->name, f->files != nullptr ? " " : "",
                f->files != nullptr ? f->files : "");
}

void checklist(void) {
  for (int i = 0; i < qdbmcount; ++i) {
    std::printf("%d %s %s\n", i + 1, qdbmcatalogue[i].family, qdbmcatalogue[i].name);
  }
}

/* Whether a library named without a folder was found in the user's working directory (here),
 * other than in a folder of the program's own run path: the search reaches it only through an
 * empty or relative entry of the library path (LD_LIBRARY_PATH, or PATH on Windows), which a
 * wrapper script may leave there by accident. */
bool checkinworkingdirectory(const std::string &file, const std::string &loaded,
                             const std::string &here) {
  if (file.find_first_of("/\\") != std::string::npos) return false;
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::u8path(loaded).parent_path();
  if (!std::filesystem::equivalent(folder, std::filesystem::u8path(here), failed)) return false;
  char program[4096];
  if (sysprogrampath(program, sizeof program) != 0) return true;
  const std::filesystem::path own = std::filesystem::u8path(program).parent_path();
  return !std::filesystem::equivalent(folder, own, failed) &&
         !std::filesystem::equivalent(folder, own / CHECKPRIVATELIBDIR, failed);
}

/* The name check, in a child: LIBRARY FOLDER, the folder the user runs qdbmcheck in, from which
 * a library named without a folder is searched for; the child itself runs in its scratch
 * folder, so that a library that writes a file as it loads leaves it there. Its answer is the
 * report's lines after "library:", then as a field of its own the name the other children load:
 * the path of the file loaded, or the name that finds it. Its verdict is the status. The file
 * the entry points come from is named when it is not the file loaded: a library that takes them
 * from one it depends on (the compat library does) tests that one. */
int checkwork(const std::vector<std::string> &arguments, std::string *answer) {
  const std::string &file = arguments.at(0);
  const std::string &here = arguments.at(1);
  char path[4096];
  const std::string name =
      sysfindlibrary(file.c_str(), here.c_str(), path, sizeof path) == 0 ? path : file;
  /* What the search could not reach, for a name searched for, whether it then loaded or not
   * (without the program's own folders the search may find a library it cannot load). */
  std::string searched;
  if (file.find_first_of("/\\") == std::string::npos) {
    if (const char *why = syssearchwarning(path, sizeof path))
      searched = "warning: " + checkoneline(why) + "\n";
  }
  void *library = sysloadlibrary(name.c_str());
  if (library == nullptr) {
    char reason[1024];
    *answer = "not loaded: " + checkoneline(sysloaderror(name.c_str(), reason, sizeof reason)) +
              "\n" + searched;
    return checknotloaded;
  }
  std::string loaded = name;
  if (syslibrarypath(library, path, sizeof path) == 0) {
    loaded = path;
    *answer = "loaded: " + checkoneline(loaded) + "\n";
    if (checkinworkingdirectory(file, loaded, here))
      *answer += "warning: found in the working directory\n";
  } else {
    *answer = "loaded: (path unknown)\n";
  }
  *answer += searched;
  std::vector<std::string> sources;
  std::map<std::string, int> served;
  std::string missing, names;
  int found = 0;
  for (int i = 0; i < qdbmcount; ++i) {
    const sysproc symbol = sysgetsymbol(library, qdbmcatalogue[i].name);
    if (symbol == nullptr) {
      missing += "missing: " + std::to_string(i + 1) + " " + qdbmcatalogue[i].family + " " +
                 qdbmcatalogue[i].name + "\n";
      names += std::string(names.empty() ? "; missing: " : ", ") + qdbmcatalogue[i].name;
      continue;
    }
    ++found;
    if (syssymbolfile(symbol, path, sizeof path) == 0 && path != loaded) {
      if (served[path]++ == 0) sources.push_back(path);
    }
  }
  for (const std::string &source : sources) {
    *answer += "entry points from: " + checkoneline(source) + " (" +
               std::to_string(served[source]) + " of " + std::to_string(qdbmcount) + ")\n";
  }
  *answer += missing + std::to_string(found) + " of " + std::to_string(qdbmcount) +
             " entry points" + names + "\n";
  const int rest = publiccheck(library, answer);
  *answer += std::string(1, '\0') + loaded;
  return found == qdbmcount && rest == checkcomplete ? checkcomplete : checkmissing;
}

const syschildentry checkentry = {"check", checkwork};

enum checkmode { checknames, checkexercise, checkwrite, checkread, checkverify, checkrepair };

/* Reports on one library: its name check, then what the mode asks; the status it deserves. */
int checklibrary(const std::string &file, checkmode mode, const std::string &dir,
                 const std::string &path) {
  std::printf("library: %s\n", checkoneline(file).c_str());
  /* The platform would take an empty name for the program itself. */
  if (file.empty()) {
    std::printf("not loaded: no file name\n");
    return checknotloaded;
  }
  std::error_code failed;
  const std::string here = std::filesystem::current_path(failed).u8string();
  /* A folder named relative to the user's, which the children do not run in. */
  std::string named = file;
  const std::filesystem::path given = std::filesystem::u8path(file);
  if (given.has_parent_path() && given.is_relative() && !failed) {
    std::string rest = file;
    while (rest.rfind("./", 0) == 0) rest.erase(0, 2); /* "./NAME" is NAME there */
    named = (std::filesystem::u8path(here) / std::filesystem::u8path(rest)).u8string();
  }
  const syschildresult result = syschildrun(checkentry, {named, here}, checkseconds());
  if (result.outcome != syschildanswered) {
    std::printf("not loaded: %s%s%s\n", result.outcome == syschildcrashed ? "crashed (" : "",
                checkoneline(result.answer).c_str(), result.outcome == syschildcrashed ? ")" : "");
    return checknotloaded;
  }
  std::printf("%s", result.answer.c_str());
  const int unloaded = checkunloaded("name check", result);
  const int checked = unloaded > result.verdict ? unloaded : result.verdict;
  if (result.verdict == checknotloaded || mode == checknames) return checked;
  /* The children load the very file the check loaded, its name whole. */
  const std::string loaded = result.fields.empty() ? named : result.fields[0];
  int deserved = checkcomplete;
  if (mode == checkexercise) deserved = exerciselibrary(loaded);
  if (mode == checkwrite) deserved = databaseswrite(dir, loaded, file);
  if (mode == checkread) deserved = databasesread(dir, loaded);
  /* A copy is repaired only by a library that passes the exercise. */
  if (mode == checkrepair) {
    deserved = exerciselibrary(loaded);
    if (deserved == checkcomplete) {
      std::printf("\n");
      deserved = repairdatabase(path, dir, loaded);
    } else {
      std::printf("repair: not done: the library does not pass --exercise\n");
    }
  }
  return deserved > checked ? deserved : checked;
}

/* A usage error, as GNU tools say one: what was wrong, on one line, and where the usage is. */
int checkusageerror(const std::string &what) {
  std::fprintf(stderr, "qdbmcheck: %s\nTry 'qdbmcheck --help' for more information.\n",
               checkoneline(what).c_str());
  return checkusage;
}

/* The status main returns once the report is out: a report that could not be written whole
 * (a full disk, a closed descriptor) is a failure of its own, said on standard error, as GNU
 * tools say it. Only here, in the parent: a child's standard output is the null device, and a
 * child ends through syschild. A descriptor closed with nothing written to it is no error. */
int checkfinish(int status) {
  const bool earlier = std::ferror(stdout) != 0;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int reason = checkwritten != 0 ? checkwritten : flushed ? 0 : errno;
  errno = 0;
  const bool closed = std::fclose(stdout) == 0 || (errno == EBADF && flushed && !earlier);
  if (reason == 0 && !closed) reason = errno;
  if (!earlier && flushed && closed) return status;
  std::fprintf(stderr, "qdbmcheck: write error%s%s\n", reason != 0 ? ": " : "",
               reason != 0 ? std::strerror(reason) : "");
  return checkwriteerror;
}

}  // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> arguments = sysarguments(argc, argv);
  const syschildentry entries[] = {checkentry, childentry};
  const int child = syschildserve(arguments, entries, sizeof entries / sizeof entries[0]);
  if (child >= 0) return child;

  /* --help and --version answer at once, wherever they stand among the options, as GNU
   * programs do; before that, nothing else is looked at. */
  for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
    if (arguments[i] == "--help" || arguments[i] == "-h") {
      checkusagetext(stdout);
      return checkfinish(checkcomplete);
    }
    if (arguments[i] == "--version") {
      std::printf("qdbmcheck %s\n", CHUNKTESTVERSION);
      return checkfinish(checkcomplete);
    }
  }
  checkmode mode = checknames;
  std::string dir, modename, listing;
  std::size_t first = 0;
  for (; first < arguments.size() && arguments[first].size() > 1 && arguments[first][0] == '-';
       ++first) {
    if (arguments[first] == "--") {
      ++first;
      break;
    }
    /* A long option's value may follow it as --write=DIR, as with GNU tools. */
    const std::size_t equals =
        arguments[first].rfind("--", 0) == 0 ? arguments[first].find('=') : std::string::npos;
    const std::string option = arguments[first].substr(0, equals);
    const checkmode asked = option == "--exercise" ? checkexercise
                            : option == "--write"  ? checkwrite
                            : option == "--read"   ? checkread
                            : option == "--verify" ? checkverify
                            : option == "--repair" ? checkrepair
                                                   : checknames;
    const bool known = asked != checknames || option == "--list" || option == "--families" ||
                       option == "--help" || option == "-h" || option == "--version";
    if (!known) {
      if (option.size() == 2)
        return checkusageerror("invalid option -- '" + option.substr(1) + "'");
      return checkusageerror("unrecognized option '" + arguments[first] + "'");
    }
    const bool valued = asked == checkwrite || asked == checkread;
    if (equals != std::string::npos && !valued)
      return checkusageerror("option '" + option + "' doesn't allow an argument");
    /* One mode, given once: a second would be dropped without a word. */
    if (option == modename) return checkusageerror("option '" + option + "' given twice");
    if (!modename.empty())
      return checkusageerror(
          "option '" + option + "' with '" + modename +
          "': one of --exercise, --write, --read, --verify, --repair, --list, --families");
    modename = option;
    if (asked == checknames) {
      listing = option;
      continue;
    }
    mode = asked;
    if (valued) {
      if (equals == std::string::npos && ++first == arguments.size())
        return checkusageerror("option '" + option + "' requires an argument");
      const std::string given =
          equals == std::string::npos ? arguments[first] : arguments[first].substr(equals + 1);
      if (given.empty()) return checkusageerror("option '" + option + "' requires a DIR, not ''");
      std::error_code failed;
      std::filesystem::path named =
          std::filesystem::absolute(std::filesystem::u8path(given), failed);
      /* DIR/ would name what a link DIR points to, and --write follows no link. */
      while (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
      dir = named.u8string();
    }
  }
  if (!listing.empty()) {
    if (first < arguments.size())
      return checkusageerror("option '" + listing + "' takes no LIBRARY, not '" + arguments[first] +
                             "'");
    if (listing == "--list") {
      checklist();
    } else {
      checkfamilies();
    }
    return checkfinish(checkcomplete);
  }
  std::vector<std::string> libraries(arguments.begin() + static_cast<std::ptrdiff_t>(first),
                                     arguments.end());
  /* A user's databases, judged by their layout: no library is loaded. */
  if (mode == checkverify) {
    if (libraries.empty()) return checkusageerror("option '--verify' requires a PATH");
    int status = checkcomplete;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
      if (i > 0) std::printf("\n");
      const int judged = verifydatabase(libraries[i]);
      if (judged > status) status = judged;
    }
    return checkfinish(status);
  }
  std::string path;
  if (mode == checkrepair) {
    if (libraries.size() < 2 || libraries.size() > 3)
      return checkusageerror("option '--repair' takes PATH OUT [LIBRARY]");
    path = libraries[0];
    std::error_code failed;
    dir = std::filesystem::absolute(std::filesystem::u8path(libraries[1]), failed).u8string();
    libraries.erase(libraries.begin(), libraries.begin() + 2);
  }
  if (libraries.empty()) libraries.push_back(QDBMLIBRARYNAME);
  if (mode == checkrepair) {
    std::string why;
    sysfileinfo info;
    if (sysfilekind(path, &info, &why) != 0 || info.kind == sysfilenone)
      return checkusageerror("cannot read " + path + ": " + why);
    if (info.kind != sysfileregular && info.kind != sysfilefolder)
      return checkusageerror(path +
                             " is neither a regular file nor a folder; --repair follows "
                             "no link");
    if (!repairusable(dir, &why)) {
      std::fprintf(stderr, "qdbmcheck: %s\n", why.c_str());
      return checkusage;
    }
  }
  if (mode == checkwrite && libraries.size() > 1) {
    return checkusageerror("option '--write' takes one LIBRARY");
  }
  /* A limit it cannot take is said before any child runs, not put aside for the default. */
  std::string why;
  if (checkseconds(&why) == 0) return checkusageerror(why);
  if ((mode == checkwrite || mode == checkread) &&
      !databasesusable(dir, mode == checkwrite, &why)) {
    std::fprintf(stderr, "qdbmcheck: %s\n", why.c_str());
    return checkusage;
  }
  int status = checkcomplete;
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    if (i > 0) std::printf("\n");
    const int result = checklibrary(libraries[i], mode, dir, path);
    if (result > status) status = result;
  }
  return checkfinish(status);
}
