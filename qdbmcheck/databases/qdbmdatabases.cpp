#include "qdbmdatabases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "checkreport.h"
#include "childjob.h"
#include "qdbmapi.h"
#include "qdbmcontent.h"
#include "qdbmfamilies.h"
#include "qdbmfamily.h"
#include "qdbmlayout.h"
#include "qdbmreference.h"
#include "sysdynlib.h"
#include "sysfile.h"
#include "sysfolder.h"

namespace {

/* The manifest's first line; a reader of another format refuses the folder (1 held more
 * records, and no Curia or Relic). */
const char manifestformat[] = "qdbmcheck databases 3";

const char *databasesplatform(void) {
#if defined(_WIN32)
#define DATABASESSYSTEM "Windows"
#elif defined(__linux__)
#define DATABASESSYSTEM "Linux"
#else
#define DATABASESSYSTEM "POSIX"
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64 " DATABASESSYSTEM;
#elif defined(__i386__) || defined(_M_IX86)
  return "x86 " DATABASESSYSTEM;
#elif defined(__aarch64__)
  return "arm64 " DATABASESSYSTEM;
#elif defined(__s390x__)
  return "s390x " DATABASESSYSTEM;
#else
  return "another " DATABASESSYSTEM;
#endif
#undef DATABASESSYSTEM
}

/* The temporary file an earlier qdbmcheck wrote the manifest to, which a write cut short may
 * have left; and the folder of its own, inside DIR, that --write writes everything into first
 * (then moves each name into place), so that no file in DIR is opened by a path that another
 * process could turn into a link meanwhile. A write cut short may have left that too. */
#define DATABASESMANIFESTNEW DATABASESMANIFEST ".new"

/* Who owns what is at the path, in words, when it is not the user running: "" otherwise. */
std::string databasesforeign(const std::string &at, const std::string &owner) {
  if (owner.empty()) return "";
  return at + " belongs to " + owner +
         ", not to the user running qdbmcheck; --write writes only among one's own files";
}

/* The manifest's lines, from the file at that path: 0; 1 when there is none; -1, and why,
 * when it is not one that --write wrote. */
int manifestread(const std::string &path, std::vector<std::string> *lines, std::string *why) {
  std::string bytes, reason;
  lines->clear();
  const int read = sysfileread(path, DATABASESMANIFESTLIMIT, &bytes, &reason);
  if (read != 0) {
    *why = "cannot read " + path + ": " + reason;
    return read;
  }
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  const std::string kind = "qdbmcheck databases ";
  if (!lines->empty() && (*lines)[0] != manifestformat && (*lines)[0].rfind(kind, 0) == 0) {
    *why = path + " is of an earlier qdbmcheck --write, whose databases hold other records" +
           " (\"" + checkoneline((*lines)[0]) + "\", not \"" + manifestformat + "\")";
    lines->clear();
    return -1;
  }
  if (lines->empty() || (*lines)[0] != manifestformat) {
    *why = path + " is no manifest written by qdbmcheck --write";
    lines->clear();
    return -1;
  }
  return 0;
}

/* Every file and folder any family writes, as a manifest's "files:" line lists them. */
std::string manifestfiles(void) {
  std::string files;
  for (const family *f : familylist()) {
    if (f->files != nullptr) files += std::string(files.empty() ? "" : " ") + f->files;
  }
  return files;
}

/* The same, each name with whether it is a folder. */
std::map<std::string, bool> databasesknown(void) {
  std::map<std::string, bool> known;
  for (const family *f : familylist()) {
    for (const std::string &file : familyfiles(*f)) known[file] = f->folders;
  }
  return known;
}

/* The names a manifest licenses --write to write over: those of its "files:" line (what a
 * write may have left, whole or not) and of its families' lines, that --write writes. */
void manifestnames(const std::vector<std::string> &lines, std::set<std::string> *names) {
  const std::map<std::string, bool> known = databasesknown();
  for (const std::string &line : lines) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    bool listing = key == "files";
    for (const family *f : familylist())
      listing = listing || (f->files != nullptr && key == f->name);
    if (!listing) continue;
    std::istringstream files(line.substr(colon + 2));
    for (std::string file; files >> file;) {
      if (known.count(file) != 0) names->insert(file);
    }
  }
}

/* The names in a folder, in order; false, and the system's reason, when it cannot be listed. */
bool folderlist(const std::string &folder, std::vector<std::string> *names, std::string *why) {
  std::error_code failed;
  std::filesystem::directory_iterator entry(std::filesystem::u8path(folder), failed);
  for (; !failed && entry != std::filesystem::directory_iterator(); entry.increment(failed)) {
    names->push_back(entry->path().filename().u8string());
  }
  if (failed) {
    *why = "cannot list " + folder + ": " + failed.message();
    return false;
  }
  std::sort(names->begin(), names->end());
  return true;
}

/* Whether what is at the path is what --write would write over there: a regular file of one
 * name, or a folder of nothing else, all the way down; no link, followed or not. */
bool databasesplain(const std::string &path, bool folder, std::string *why) {
  std::vector<std::pair<std::string, bool>> left{{path, folder}};
  while (!left.empty()) {
    const auto [at, isfolder] = left.back();
    left.pop_back();
    sysfileinfo info;
    std::string reason;
    if (sysfilekind(at, &info, &reason) != 0 || info.kind == sysfilenone) {
      *why = "cannot look at " + at + ": " + reason;
      return false;
    }
    if (info.kind == sysfilelink) {
      *why = at + " is a symbolic link, which --write does not follow";
      return false;
    }
    if (!info.owner.empty()) {
      *why = databasesforeign(at, info.owner);
      return false;
    }
    if (info.kind != (isfolder ? sysfilefolder : sysfileregular)) {
      *why = at + (isfolder ? " is not a folder" : " is not a regular file");
      return false;
    }
    if (!isfolder && info.links > 1) {
      *why = at + " has other names (hard links), which --write would write over";
      return false;
    }
    if (!isfolder) continue;
    std::vector<std::string> names;
    if (!folderlist(at, &names, why)) return false;
    for (const std::string &name : names) {
      sysfileinfo inside;
      const std::string file = at + "/" + name;
      if (sysfilekind(file, &inside, &reason) != 0) {
        *why = "cannot look at " + file + ": " + reason;
        return false;
      }
      left.push_back({file, inside.kind == sysfilefolder});
    }
  }
  return true;
}

/* Whether --write may write at DIR: nothing there, an empty folder, or a folder with a
 * manifest of its own and only the files it names, none of them a link. */
bool databasesowned(const std::string &dir, std::string *why) {
  sysfileinfo top;
  std::string reason;
  if (!databasesfolder(dir, "--write", &top, why)) return false;
  if (top.kind == sysfilenone) return true;
  if (!top.owner.empty()) {
    *why = databasesforeign(dir, top.owner);
    return false;
  }
  sysfolder opened;
  if (sysfolderopen(dir, &opened, &reason) != 0) {
    *why = "cannot list " + dir + ": " + reason;
    return false;
  }
  const bool open = opened.open;
  sysfolderclose(&opened);
  if (open) {
    *why = dir +
           " may be written by every user, who could put a link in it; --write writes"
           " only into a folder that others may not write in";
    return false;
  }
  std::vector<std::string> names;
  if (!folderlist(dir, &names, why)) return false;
  /* A write cut short may have left its temporary manifest, beside the old one or alone, and
   * its own folder. */
  std::set<std::string> licensed{DATABASESWORK};
  for (const char *manifest : {DATABASESMANIFEST, DATABASESMANIFESTNEW}) {
    if (!std::binary_search(names.begin(), names.end(), manifest)) continue;
    std::vector<std::string> lines;
    if (manifestread(pathin(dir, manifest), &lines, why) != 0) return false;
    licensed.insert(manifest);
    manifestnames(lines, &licensed);
  }
  const std::map<std::string, bool> known = databasesknown();
  for (const std::string &name : names) {
    if (licensed.count(name) != 0) continue;
    *why = dir + " holds " + name +
           (known.count(name) != 0 ? ", which no manifest of qdbmcheck --write there names"
                                   : ", which qdbmcheck --write does not write");
    return false;
  }
  for (const std::string &name : names) {
    const bool folder = name == DATABASESWORK || (known.count(name) != 0 && known.at(name));
    if (!databasesplain(pathin(dir, name.c_str()), folder, why)) return false;
  }
  return true;
}

/* Whether a file can be made in DIR, tried with the temporary manifest, which goes again at
 * once, with the folders made for it: so that a folder it may not write is refused before any
 * child runs, and nothing is left when it is. */
bool databasesprobe(const std::string &dir, std::string *why) {
  const std::filesystem::path folder = std::filesystem::u8path(dir);
  std::error_code failed;
  std::filesystem::path made = folder;
  while (!made.parent_path().empty() && made.parent_path() != made &&
         !std::filesystem::exists(std::filesystem::symlink_status(made.parent_path(), failed))) {
    made = made.parent_path();
  }
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(folder, failed));
  if (!existed && !std::filesystem::create_directories(folder, failed)) {
    *why = "cannot make " + dir + ": " + failed.message();
    return false;
  }
  const std::string probe = pathin(dir, DATABASESMANIFESTNEW);
  std::filesystem::remove(std::filesystem::u8path(probe), failed);
  std::string reason;
  const bool writable = sysfilecreate(probe, "", &reason) == 0;
  if (!writable) *why = "cannot write in " + dir + ": " + reason;
  std::filesystem::remove(std::filesystem::u8path(probe), failed);
  if (!existed) {
    /* Only the folders made here, from the deepest up, each while it is empty. */
    for (std::filesystem::path at = folder;; at = at.parent_path()) {
      std::filesystem::remove(at, failed);
      if (at == made || at.parent_path() == at) break;
    }
  }
  return writable;
}

/* Whether the files of the families the manifest lists, all the way down inside their folders,
 * are regular files and folders, and the files can be opened to read, as told by each opened
 * (sysfolderreadable): a link, a FIFO, a socket or a device is no file that --write writes,
 * and would send a reader outside DIR or keep it waiting; one the user may not read would read
 * as the build's refusal. What is missing is left to the family's reader to say. */
bool databasesreadable(const sysfolder &top, const std::vector<std::string> &lines,
                       std::string *why) {
  std::vector<std::pair<std::string, std::string>> left; /* a folder's path, under DIR; a name */
  for (const family *f : familylist()) {
    if (f->files == nullptr || std::find(lines.begin(), lines.end(),
                                         std::string(f->name) + ": " + f->files) == lines.end())
      continue;
    for (const std::string &file : familyfiles(*f)) left.push_back({"", file});
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    const auto [under, name] = left[i]; /* a copy: the list grows */
    const std::string at = pathin(top.path, (under.empty() ? name : under + "/" + name).c_str());
    sysfolder folder;
    std::string reason;
    if (!under.empty() && sysfolderat(top, under, &folder, &reason) != 0) {
      *why = "cannot read " + pathin(top.path, under.c_str()) + ": " + reason;
      return false;
    }
    const sysfolder &in = under.empty() ? top : folder;
    sysfileinfo info;
    bool fine = sysfolderlook(in, name, &info, &reason) == 0;
    if (fine && info.kind == sysfilefolder) {
      sysfolder inside;
      std::vector<std::string> names;
      if (sysfolderat(in, name, &inside, &reason) != 0 ||
          sysfolderlist(inside, &names, &reason) != 0) {
        *why = "cannot list " + at + ": " + reason;
        sysfolderclose(&inside);
        sysfolderclose(&folder);
        return false;
      }
      sysfolderclose(&inside);
      for (const std::string &file : names)
        left.push_back({under.empty() ? name : under + "/" + name, file});
    } else if (fine && info.kind != sysfilenone) {
      fine = sysfolderreadable(in, name, &reason) == 0;
      if (!fine && reason.rfind("a ", 0) == 0) {
        *why = at + " is " + reason + "; --read opens only regular files and folders";
        sysfolderclose(&folder);
        return false;
      }
    }
    sysfolderclose(&folder);
    if (!fine) {
      *why = "cannot read " + at + ": " + reason;
      return false;
    }
  }
  return true;
}

/* Opens DIR for --read: a folder, no link, with a manifest of --write's, and only regular
 * files and folders where the families it lists are. */
bool databasesopenread(const std::string &dir, sysfolder *top, std::vector<std::string> *lines,
                       std::string *why) {
  std::string reason;
  if (sysfolderopen(dir, top, &reason) != 0) {
    *why = reason == "a symbolic link" || reason == "not a folder"
               ? dir + " is " +
                     (reason == "not a folder" ? "not a folder"
                                               : reason + ", which --read does not follow")
               : "cannot read " + dir + ": " + reason;
    return false;
  }
  const int read = manifestread(pathin(dir, DATABASESMANIFEST), lines, why);
  if (read == 1) *why = dir + " holds no " DATABASESMANIFEST " written by qdbmcheck --write";
  if (read == 0 && databasesreadable(*top, *lines, why)) return true;
  sysfolderclose(top);
  return false;
}

/* Writes the manifest: into the work folder, then moved over the old one, so that the manifest
 * is either the old one or the new one, whole. */
bool manifestput(const sysfolder &top, const sysfolder &work, const std::string &manifest,
                 std::string *why) {
  std::string reason;
  if (sysfolderremove(work, DATABASESMANIFEST, &reason) != 0 ||
      sysfoldercreate(work, DATABASESMANIFEST, manifest, &reason) != 0) {
    *why = "cannot write " + pathin(work.path, DATABASESMANIFEST) + ": " + reason;
    return false;
  }
  if (sysfoldermove(work, DATABASESMANIFEST, top, DATABASESMANIFEST, &reason) != 0) {
    *why = "cannot move the manifest into " + top.path + ": " + reason;
    return false;
  }
  return true;
}

/* Moves a family's files and folders, written in the work folder, into DIR: what DIR holds
 * under each name (what an earlier --write wrote there, or whatever was put in its place since,
 * a link among them) is first moved into the work folder's "old" and removed there, so that
 * nothing in DIR is followed, or written through. */
bool databasesplace(const sysfolder &top, const sysfolder &work, const family &f,
                    std::string *why) {
  sysfolder old;
  std::string reason;
  if (sysfolderat(work, "old", &old, &reason) != 0 &&
      sysfoldermake(work, "old", &old, &reason) != 0) {
    *why = "cannot make a folder in " + work.path + ": " + reason;
    return false;
  }
  bool placed = true;
  for (const std::string &name : familyfiles(f)) {
    sysfileinfo info;
    if (sysfolderlook(top, name, &info, &reason) != 0 ||
        (info.kind != sysfilenone && sysfoldermove(top, name, old, name, &reason) != 0) ||
        sysfoldermove(work, name, top, name, &reason) != 0 ||
        sysfolderremove(old, name, &reason) != 0) {
      *why = "cannot put " + pathin(top.path, name.c_str()) + " in place: " + reason;
      placed = false;
      break;
    }
  }
  sysfolderclose(&old);
  return placed;
}

/* The reference's glue (qdbmreference.h). */

std::string referencenoneline(const std::string &version, const std::string &format,
                              const std::string &order) {
  return "reference: none for QDBM " + (version.empty() ? "(version unknown)" : version) +
         (format.empty() ? "" : " nor its files' format (" + format + ")") + " (" +
         referenceorderwords(order) + "); files not compared\n";
}

/* Which reference judges files of that QDBM version: its own; or, for a version it has none of,
 * that of the version whose format the files state (format VERSION lines); "" for none. */
std::string referencejudge(const std::string &text, const std::string &version,
                           const std::string &format, const std::string &order) {
  if (referenceknown(text, version, order)) return version;
  const std::string same = referenceformatversion(text, format);
  return !same.empty() && referenceknown(text, same, order) ? same : "";
}

/* What a verdict by another version's reference adds to the byte order: "" when the version
 * has its own. */
std::string referencejudgenote(const std::string &judge, const std::string &version,
                               const std::string &format) {
  if (judge == version) return "";
  return "; QDBM " + (version.empty() ? "(version unknown)" : version) +
         " has no reference of its own, and its files state the format of " + judge + ", " + format;
}

/* The closing line over every byte order judged: "little-endian", "little-endian and
 * big-endian". */
std::string referenceorderlist(const std::set<std::string> &orders) {
  std::string words;
  for (const std::string &order : orders)
    words += (words.empty() ? "" : " and ") + referenceorderwords(order);
  return words;
}

std::string referenceokline(const std::string &judge, const std::set<std::string> &orders,
                            const std::string &note) {
  return "reference: ok: the files are what QDBM " + judge + " writes (" +
         referenceorderlist(orders) + note + ")\n";
}

/* "FILE is not what QDBM 1.8.78 writes (little-endian)", or "" when every file is. */
std::string referencejudged(const std::vector<referencefile> &compared, const std::string &judge,
                            const std::string &order, const std::string &note) {
  const std::string differing = referencediffering(compared);
  if (differing.empty()) return "";
  return differing + " not what QDBM " + judge + " writes (" + referenceorderwords(order) + note +
         ")";
}

/* Whether the reference has no digest of any of the family's files (a family newer than the
 * reference): then its files are not compared, which is not their fault. */
bool referencelacks(const std::vector<referencefile> &compared) {
  for (const referencefile &f : compared) {
    if (f.verdict != referencenone) return false;
  }
  return true;
}

/* The databases of a family that the files name: a file's first name under the folder, a
 * Relic pair by its page file. */
std::vector<std::string> referencedatabases(const std::vector<std::string> &files) {
  std::vector<std::string> databases;
  for (const std::string &file : files) {
    std::string name = file.substr(0, file.find('/'));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dir") == 0)
      name.replace(name.size() - 4, 4, ".pag");
    if (std::find(databases.begin(), databases.end(), name) == databases.end())
      databases.push_back(name);
  }
  return databases;
}

/* The databases judged by their layout (qdbmlayout.h), as a correct QDBM 1.8.78 reads them:
 * true when it reads every record of each, with notes of what differs (for files whose bytes
 * are not the reference's); false, and the failure's words, naming the file, how many records
 * and the first key missed, when it would miss or misread any. */
bool referencelayout(const std::string &dir, const std::vector<std::string> &databases,
                     const std::string &judge, std::vector<std::string> *notes,
                     std::string *failure) {
  for (const std::string &name : databases) {
    layoutverdict v;
    const int judged = layoutjudge(pathin(dir, name.c_str()), &v);
    if (judged == 0 && v.found == v.records) {
      std::string what;
      for (const std::string &note : v.notes) what += (what.empty() ? "" : "; ") + note;
      notes->push_back(name + " is not byte for byte what QDBM " + judge + " writes (" +
                       (what.empty() ? "other bytes" : what) +
                       "), and a correct QDBM reads every record of it");
      continue;
    }
    *failure = name + ": ";
    if (v.records > v.found)
      *failure += "a correct QDBM 1.8.78 misses " + std::to_string(v.records - v.found) + " of " +
                  std::to_string(v.records) + " records" +
                  (v.cause.empty() ? "" : " (" + v.cause + ")") +
                  (v.firstmissed.empty() ? "" : "; the first: \"" + v.firstmissed[0] + "\"");
    if (!v.damage.empty())
      *failure += std::string(v.records > v.found ? "; " : "") + "damaged: " + v.damage;
    return false;
  }
  return true;
}

/* The reference child's lines, or its failure; the status they deserve. */
int referencerun(const std::string &file, std::string *version) {
  const syschildresult result = childrun({childreference, "", "", "", file});
  if (result.outcome != syschildanswered) return checkreport("reference", result);
  if (version != nullptr) {
    *version = result.answer;
  } else {
    std::printf("%s", result.answer.c_str());
  }
  const int unloaded = checkunloaded("reference", result);
  return unloaded > result.verdict ? unloaded : result.verdict;
}

}  // namespace

bool databasesfolder(const std::string &dir, const char *option, sysfileinfo *top,
                     std::string *why) {
  std::string reason;
  if (sysfilekind(dir, top, &reason) != 0) {
    *why = "cannot look at " + dir + ": " + reason;
    return false;
  }
  if (top->kind == sysfilelink) {
    *why = dir + " is a symbolic link, which " + option + " does not follow";
    return false;
  }
  if (top->kind != sysfilefolder && top->kind != sysfilenone) {
    *why = dir + " is not a folder";
    return false;
  }
  return true;
}

bool databasesusable(const std::string &dir, bool writing, std::string *why) {
  if (writing) return databasesowned(dir, why) && databasesprobe(dir, why);
  sysfolder top;
  std::vector<std::string> lines;
  if (!databasesopenread(dir, &top, &lines, why)) return false;
  sysfolderclose(&top);
  return true;
}

int databaseswrite(const std::string &dir, const std::string &file, const std::string &given) {
  std::error_code failed;
  std::filesystem::create_directories(std::filesystem::u8path(dir), failed);
  /* DIR is opened once, and everything is done in it through that: what its path names later
   * does not matter. */
  sysfolder top, work;
  std::string why;
  if (sysfolderopen(dir, &top, &why) != 0) {
    std::printf("manifest: FAILED: cannot open %s: %s\n", checkoneline(dir).c_str(),
                checkoneline(why).c_str());
    return checkfailed;
  }
  if (!top.owner.empty() || top.open) {
    std::printf("manifest: FAILED: %s changed since it was looked at\n", checkoneline(dir).c_str());
    sysfolderclose(&top);
    return checkfailed;
  }
  if (sysfolderremove(top, DATABASESWORK, &why) != 0 ||
      sysfoldermake(top, DATABASESWORK, &work, &why) != 0) {
    std::printf("manifest: FAILED: cannot make %s: %s\n",
                checkoneline(pathin(dir, DATABASESWORK)).c_str(), checkoneline(why).c_str());
    sysfolderclose(&top);
    return checkfailed;
  }
  /* First a manifest of no family, so that a write cut short leaves one that --read reads no
   * family of, and that names what the next --write may write over. The library is named as
   * given, so that what one build writes does not depend on where. */
  std::string manifest = std::string(manifestformat) + "\nwritten on: " + databasesplatform() +
                         "\nlibrary: " + checkoneline(given) + "\n";
  /* The QDBM version, which --read takes the reference of. */
  std::string version;
  int status = referencerun(file, &version);
  if (!version.empty()) manifest += "qdbm: " + version + "\n";
  manifest += "files: " + manifestfiles() + "\n";
  const bool begun = manifestput(top, work, manifest, &why);
  if (!begun) {
    std::printf("manifest: FAILED: %s\n", checkoneline(why).c_str());
    status = checkfailed;
  }
  for (const family *f : familylist()) {
    if (f->files == nullptr || !begun) continue;
    const syschildresult result = childrun({childwrite, f->name, work.path, work.id, file});
    int deserved = checkreport(f->name, result);
    /* A family the build lacks, or leaves out, has nothing in the folder. */
    if (deserved == checkcomplete && result.answer == "written") {
      if (databasesplace(top, work, *f, &why)) {
        manifest += std::string(f->name) + ": " + f->files + "\n";
      } else {
        std::printf("%s: FAILED: %s\n", f->name, checkoneline(why).c_str());
        deserved = checkfailed;
      }
    }
    if (deserved > status) status = deserved;
  }
  if (!manifestput(top, work, manifest, &why)) {
    std::printf("manifest: FAILED: %s\n", checkoneline(why).c_str());
    if (checkfailed > status) status = checkfailed;
  }
  sysfolderclose(&work);
  if (sysfolderremove(top, DATABASESWORK, &why) != 0) {
    std::printf("manifest: FAILED: cannot remove %s: %s\n",
                checkoneline(pathin(dir, DATABASESWORK)).c_str(), checkoneline(why).c_str());
    if (checkfailed > status) status = checkfailed;
  }
  sysfolderclose(&top);
  return status;
}

int databasesread(const std::string &dir, const std::string &file) {
  /* Looked at again, on the folder the children are given, which they enter only while it is
   * that folder. */
  sysfolder top;
  std::vector<std::string> lines;
  std::string why;
  if (!databasesopenread(dir, &top, &lines, &why)) {
    std::printf("manifest: FAILED: %s\n", checkoneline(why).c_str());
    return checkusage;
  }
  const std::string id = top.id;
  sysfolderclose(&top);
  int status = checkcomplete;
  /* The reference of the version that wrote the files, as the manifest says, or else of the
   * reading library's (a manifest of an older qdbmcheck does not say). */
  std::string version;
  for (const std::string &line : lines) {
    if (line.rfind("qdbm: ", 0) == 0) version = checkoneline(line.substr(6));
  }
  if (version.empty()) status = referencerun(file, &version);
  const std::string text = referencetext();
  std::string none, judged, judgednote;
  std::set<std::string> orders;
  bool differ = false;
  for (const family *f : familylist()) {
    if (f->files == nullptr) continue;
    const family &family = *f;
    bool listed = false;
    for (const std::string &line : lines)
      listed = listed || line == std::string(family.name) + ": " + family.files;
    int deserved = checkfailed;
    if (!listed) {
      std::printf("%s: FAILED: not in %s: the build that wrote it did not write it\n", family.name,
                  DATABASESMANIFEST);
    } else {
      deserved = checkreport(family.name, childrun({childread, family.name, dir, id, file}));
      /* The files' own byte order; the machine's when none shows one. */
      const std::vector<std::string> files = familyfiles(family);
      const std::string own = referencefileorder(dir, files);
      const std::string order = own.empty() ? referencemachineorder() : own;
      const std::string format = referencefileformat(dir, files);
      const std::string judge = referencejudge(text, version, format, order);
      if (judge.empty()) {
        if (none.empty()) none = referencenoneline(version, format, order);
      } else {
        const std::string note = referencejudgenote(judge, version, format);
        const std::vector<referencefile> compared =
            referencecompare(text, judge, order, dir, files);
        const std::string differing = referencejudged(compared, judge, order, note);
        if (referencelacks(compared)) {
          std::printf("reference: none for %s (QDBM %s, %s%s); its files not compared\n",
                      family.name, judge.c_str(), referenceorderwords(order).c_str(), note.c_str());
        } else if (!differing.empty()) {
          std::vector<std::string> notes;
          std::string failure;
          if (deserved == checkcomplete &&
              referencelayout(dir, referencedatabases(referencefilesdiffering(compared)), judge,
                              &notes, &failure)) {
            for (const std::string &words : notes)
              std::printf("%s: note: %s\n", family.name, checkoneline(words).c_str());
            judged = judge;
            judgednote = note;
            orders.insert(order);
          } else {
            std::printf("%s: FAILED: written by a build whose files differ from QDBM's: %s%s\n",
                        family.name, checkoneline(differing).c_str(),
                        failure.empty() ? "" : (": " + checkoneline(failure)).c_str());
            if (checkmisread > deserved) deserved = checkmisread;
            differ = true;
          }
        } else {
          judged = judge;
          judgednote = note;
          orders.insert(order);
        }
      }
    }
    if (deserved > status) status = deserved;
  }
  if (!none.empty()) {
    std::printf("%s", none.c_str());
  } else if (!differ && !orders.empty()) {
    std::printf("%s", referenceokline(judged, orders, judgednote).c_str());
  }
  return status;
}

int databasesown(const family &f, std::vector<std::string> *lines, std::string *closing) {
  lines->clear();
  closing->clear();
  std::string written, back;
  if (f.write(".", &written) != checkcomplete) {
    lines->push_back("FAILED: written as --write writes it: " +
                     checkoneline(written.substr(written.rfind("FAILED: ", 0) == 0 ? 8 : 0)));
    return checkfailed;
  }
  /* A build that writes right and reads wrong fails here, by itself. */
  if (f.read(".", &back) != checkcomplete) {
    lines->push_back("FAILED: its own files read back as --read reads them: " + checkoneline(back));
    return checkfailed;
  }
  const std::string version = familyversion(), order = referencemachineorder();
  const std::string text = referencetext();
  const std::vector<std::string> files = familyfiles(f);
  const std::string format = referencefileformat(".", files);
  const std::string judge = referencejudge(text, version, format, order);
  std::vector<std::string> notes;
  std::string failure;
  if (judge.empty()) {
    /* No reference of the version or its format: the layout alone judges, as QDBM 1.8.78's. */
    *closing = "none\t" + referencenoneline(version, format, order);
    if (referencelayout(".", referencedatabases(files), "1.8.78", &notes, &failure)) return 0;
    lines->push_back("FAILED: " + checkoneline(failure));
    return checkfailed;
  }
  const std::string note = referencejudgenote(judge, version, format);
  const std::vector<referencefile> compared = referencecompare(text, judge, order, ".", files);
  if (referencelacks(compared)) {
    *closing = "lacks\treference: none for " + std::string(f.name) + " (QDBM " + judge + ", " +
               referenceorderwords(order) + note + "); its files not compared\n";
    return checkcomplete;
  }
  *closing = "judged\t" + judge + '\t' + note;
  const std::string differing = referencejudged(compared, judge, order, note);
  if (differing.empty()) return checkcomplete;
  /* Bytes that differ are judged by the layout: a correct QDBM reading every record is ok. */
  if (referencelayout(".", referencedatabases(referencefilesdiffering(compared)), judge, &notes,
                      &failure)) {
    for (const std::string &words : notes) lines->push_back("note: " + checkoneline(words));
    return checkcomplete;
  }
  lines->push_back("FAILED: " + checkoneline(differing) + ": " + checkoneline(failure));
  return checkfailed;
}

void databasesclosing(const std::vector<std::string> &closings) {
  std::string none, judged, note;
  bool all = !closings.empty();
  for (const std::string &closing : closings) {
    const std::size_t tab = closing.find('\t');
    const std::string kind = closing.substr(0, tab), rest = closing.substr(tab + 1);
    if (kind == "judged") {
      judged = rest.substr(0, rest.find('\t'));
      note = rest.substr(rest.find('\t') + 1);
    } else if (kind == "lacks") {
      std::printf("%s", rest.c_str());
    } else if (kind == "none") {
      if (none.empty()) none = rest;
    } else {
      all = false; /* its files failed their judgement */
    }
  }
  if (!none.empty()) {
    std::printf("%s", none.c_str());
  } else if (all && !judged.empty()) {
    std::printf("%s", referenceokline(judged, {referencemachineorder()}, note).c_str());
  }
}
