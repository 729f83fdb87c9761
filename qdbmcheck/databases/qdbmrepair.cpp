#include "qdbmrepair.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "checkreport.h"
#include "childjob.h"
#include "qdbmapi.h"
#include "qdbmdatabases.h"
#include "qdbmdecls.h"
#include "qdbmfamily.h"
#include "qdbmlayout.h"
#include "qdbmreference.h"
#include "sysdynlib.h"
#include "sysfile.h"
#include "sysfolder.h"

namespace {

/* The folder of its own in OUT that the copy is made and repaired in, then moved out of, as
 * --write's. */
const char repairfolder[] = DATABASESWORK;

/* A function of the library by name, typed by QDBM's own declaration. */
template <typename FUNCTION>
FUNCTION *repairbound(const char *name) {
  return reinterpret_cast<FUNCTION *>(sysgetsymbol(qdbmapi.handle, name));
}

/* QDBM's repair of one database of the copy, by its name in the working folder: false, and the
 * library's words, when it fails or the library lacks it. */
bool repairone(const std::string &family, const std::string &name, std::string *why) {
  int done = 0;
  const char *step = "";
  if (family == "relic") {
    step = "dprepair";
    const std::string file = name + ".pag";
    if (auto *f = repairbound<decltype(dprepair)>("dprepair")) done = f(file.c_str());
  } else if (family == "curia") {
    step = "crrepair";
    if (auto *f = repairbound<decltype(crrepair)>("crrepair")) done = f(name.c_str());
  } else if (family == "villa" || family == "vista") {
    /* QDBM's own lexical order, which Villa's clients (Perl's, Ruby's, vlmgr) use. */
    step = family == "villa" ? "vlrepair" : "vstrepair";
    auto *order =
        reinterpret_cast<VLCFUNC *>(familyvariable(family == "villa" ? "VL_CMPLEX" : "VST_CMPLEX"));
    auto *f = repairbound<decltype(vlrepair)>(step);
    if (f != nullptr && order != nullptr) done = f(name.c_str(), *order);
  } else if (family == "odeum") {
    /* Odeum has no repair of its own: its three databases, each by its own. */
    return repairone("curia", name + "/docs", why) && repairone("curia", name + "/index", why) &&
           repairone("villa", name + "/rdocs", why);
  } else {
    *why = "no repair for a database of the family '" + family + "'";
    return false;
  }
  if (done) return true;
  *why = std::string(step) + ": " + qdbmapi.dperrmsg(*qdbmapi.dpecodeptr());
  return false;
}

struct repaircopy {
  std::FILE *to;
  bool failed;
};

bool repairpiece(void *context, const char *bytes, std::size_t size) {
  repaircopy *copy = static_cast<repaircopy *>(context);
  copy->failed = copy->failed || std::fwrite(bytes, 1, size, copy->to) != size;
  return !copy->failed;
}

/* Copies what is at the path into the working folder under the name: a regular file, or a
 * folder with everything in it; no link followed, nothing but regular files and folders
 * copied (the others are named in skipped). */
bool repaircopied(const std::string &from, const std::string &name, std::string *skipped,
                  std::string *why) {
  sysfileinfo info;
  if (sysfilekind(from, &info, why) != 0) return false;
  if (info.kind == sysfilefolder) {
    std::error_code failed;
    if (!std::filesystem::create_directory(std::filesystem::u8path(name), failed)) {
      *why = "cannot make " + name + ": " + failed.message();
      return false;
    }
    sysfolder folder;
    std::vector<std::string> names;
    if (sysfolderopen(from, &folder, why) != 0 || sysfolderlist(folder, &names, why) != 0) {
      sysfolderclose(&folder);
      return false;
    }
    sysfolderclose(&folder);
    for (const std::string &inside : names) {
      if (!repaircopied(from + "/" + inside, name + "/" + inside, skipped, why)) return false;
    }
    return true;
  }
  if (info.kind != sysfileregular) {
    *skipped += (skipped->empty() ? "" : ", ") + from;
    return true;
  }
  /* "x": a new file, never one there (a link among them). */
  std::FILE *to = std::fopen(name.c_str(), "wbx");
  if (to == nullptr) {
    *why = "cannot make " + name + ": " + std::strerror(errno);
    return false;
  }
  repaircopy copy{to, false};
  std::string reason;
  const int read = sysfilestream(from, ~0ull, repairpiece, &copy, &reason);
  const bool closed = std::fclose(to) == 0;
  if (read != 0 || copy.failed || !closed) {
    *why = read != 0 ? "cannot read " + from + ": " + reason : "cannot write " + name;
    return false;
  }
  return true;
}

/* A Depot file made anew as NAME from every live record the layout reader finds in PATH,
 * wherever it lies, put under the library's own hashes: sound for a file of either byte
 * order, which QDBM's own repair is not (it reads only the machine's). */
struct repairput {
  DEPOT *depot;
  bool failed;
};

int repairputone(const layoutrecord &r, void *opaque) {
  repairput *put = static_cast<repairput *>(opaque);
  put->failed = !qdbmapi.dpput(put->depot, r.key.data(), static_cast<int>(r.key.size()),
                               r.value.data(), static_cast<int>(r.value.size()), DP_DOVER);
  return put->failed ? 1 : 0;
}

bool repairreinserted(const std::string &path, const std::string &name, std::string *why) {
  layoutverdict v;
  layoutjudge(path, &v);
  /* Buckets for twice the records, as QDBM's own optimization takes them. */
  const int buckets = v.records * 2 > 8191 && v.records < (1u << 28) ? int(v.records * 2) : -1;
  repairput put{qdbmapi.dpopen(name.c_str(), DP_OWRITER | DP_OCREAT | DP_OTRUNC, buckets), false};
  if (put.depot == nullptr) {
    *why = std::string("dpopen: ") + qdbmapi.dperrmsg(*qdbmapi.dpecodeptr());
    return false;
  }
  const int walked = layoutrecords(path, repairputone, &put);
  const bool closed = qdbmapi.dpclose(put.depot) != 0;
  if (put.failed || !closed) {
    *why =
        std::string(put.failed ? "dpput: " : "dpclose: ") + qdbmapi.dperrmsg(*qdbmapi.dpecodeptr());
    return false;
  }
  /* A file damaged part way: the records before the damage are in the copy. */
  (void)walked;
  return true;
}

/* What the records of a database sum to, whatever order they lie in: their count and the sum
 * of a digest of each key and value, so that two databases are compared record by record with
 * bounded memory. */
struct repairsum {
  unsigned long long records = 0, total = 0;
};

unsigned long long repairdigest(const std::string &bytes, unsigned long long h) {
  for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull; /* FNV-1a */
  return h;
}

int repairsummed(const layoutrecord &r, void *opaque) {
  repairsum *sum = static_cast<repairsum *>(opaque);
  ++sum->records;
  const unsigned long long key = repairdigest(r.key, 14695981039346656037ull);
  sum->total += repairdigest(r.value, key ^ r.key.size());
  return 0;
}

/* The sum of every Depot file of the database (a Curia's divisions, a Relic's .pag). */
repairsum repairsumof(const std::string &path, const std::string &family) {
  repairsum sum;
  if (family == "relic") {
    layoutrecords(path.substr(0, path.size() - 4) + ".pag", repairsummed, &sum);
  } else if (family == "depot") {
    layoutrecords(path, repairsummed, &sum);
  } else {
    std::error_code failed;
    for (std::filesystem::recursive_directory_iterator at(std::filesystem::u8path(path), failed);
         !failed && at != std::filesystem::recursive_directory_iterator(); at.increment(failed)) {
      if (at->is_regular_file(failed) && at->path().filename() == "depot" &&
          at->path().parent_path().filename() != std::filesystem::u8path(path).filename())
        layoutrecords(at->path().u8string(), repairsummed, &sum);
    }
  }
  return sum;
}

}  // namespace

int repairwork(const std::string &family, const std::string &path, const std::string &name,
               std::string *answer) {
  std::string why, skipped;
  if (family == "depot") {
    if (!repairreinserted(path, name, &why)) {
      *answer = "FAILED: " + why;
      return checkfailed;
    }
    *answer = "every record the file holds put again, under the library's hashes";
    return checkcomplete;
  }
  /* A Relic database is its pair of files. */
  const bool relic = family == "relic";
  const std::string base = relic ? path.substr(0, path.size() - 4) : path;
  const std::string copied = relic ? name.substr(0, name.size() - 4) : name;
  const bool copies = relic ? repaircopied(base + ".dir", copied + ".dir", &skipped, &why) &&
                                  repaircopied(base + ".pag", copied + ".pag", &skipped, &why)
                            : repaircopied(path, name, &skipped, &why);
  if (!copies) {
    *answer = "FAILED: " + why;
    return checkfailed;
  }
  if (!repairone(family, copied, &why)) {
    *answer = "FAILED: " + why;
    return checkfailed;
  }
  *answer = "copied, and put through QDBM's own repair" +
            (skipped.empty() ? std::string() : "; not copied (no regular file): " + skipped);
  return checkcomplete;
}

bool repairusable(const std::string &out, std::string *why) {
  sysfileinfo top;
  std::string reason;
  if (!databasesfolder(out, "--repair", &top, why)) return false;
  if (top.kind == sysfilenone) return true;
  sysfolder folder;
  std::vector<std::string> names;
  if (sysfolderopen(out, &folder, &reason) != 0 || sysfolderlist(folder, &names, &reason) != 0) {
    *why = "cannot list " + out + ": " + reason;
    sysfolderclose(&folder);
    return false;
  }
  sysfolderclose(&folder);
  if (!folder.owner.empty() || folder.open) {
    *why = out + (folder.open ? " may be written by every user" : " belongs to " + folder.owner) +
           "; --repair writes only into a folder of one's own";
    return false;
  }
  for (const std::string &name : names) {
    if (name == repairfolder) continue;
    *why = out + " holds " + name + "; --repair writes only into a new or empty folder";
    return false;
  }
  return true;
}

int repairdatabase(const std::string &path, const std::string &out, const std::string &file) {
  std::printf("repair: %s\n", checkoneline(path).c_str());
  layoutverdict held;
  const int judged = layoutjudge(path, &held);
  if (held.family.empty()) {
    std::printf("repair: FAILED: %s is no database a correct QDBM reads: %s\n",
                checkoneline(path).c_str(), checkoneline(held.damage).c_str());
    return checkfailed;
  }
  std::printf("%s: %llu records; a correct QDBM 1.8.78 finds %llu of them by key%s\n",
              held.family.c_str(), held.records, held.found,
              judged == -2 ? (" (damaged: " + checkoneline(held.damage) + ")").c_str() : "");
  /* QDBM reads the files of its machine's byte order only: its repair of another's is none. */
  const std::string machine = referenceorderwords(referencemachineorder());
  if (held.family != "depot" && !held.order.empty() && held.order != machine) {
    std::printf(
        "repair: not done: %s is a %s database; QDBM's own repair of a %s on this %s "
        "machine reads only %s ones\n",
        checkoneline(path).c_str(), held.order.c_str(), held.family.c_str(), machine.c_str(),
        machine.c_str());
    return checkfailed;
  }
  const std::string name = std::filesystem::u8path(path).filename().u8string();
  std::error_code failed;
  std::filesystem::create_directories(std::filesystem::u8path(out), failed);
  sysfolder top, work;
  std::string why;
  if (sysfolderopen(out, &top, &why) != 0 || sysfolderremove(top, repairfolder, &why) != 0 ||
      sysfoldermake(top, repairfolder, &work, &why) != 0) {
    std::printf("repair: FAILED: cannot make %s: %s\n",
                checkoneline(pathin(out, repairfolder)).c_str(), checkoneline(why).c_str());
    sysfolderclose(&top);
    return checkfailed;
  }
  const std::string absolute =
      std::filesystem::absolute(std::filesystem::u8path(path), failed).u8string();
  const syschildresult result =
      childrun({childrepair, held.family, work.path, work.id, file, absolute, name});
  int status = checkreport(held.family.c_str(), result);
  const bool relic = held.family == "relic";
  const std::string stem = relic ? name.substr(0, name.size() - 4) : name;
  if (status == checkcomplete) {
    for (const std::string &moved :
         relic ? std::vector<std::string>{stem + ".dir", stem + ".pag"} : std::vector{name}) {
      if (sysfoldermove(work, moved, top, moved, &why) != 0) {
        std::printf("repair: FAILED: cannot move %s into %s: %s\n", moved.c_str(),
                    checkoneline(out).c_str(), checkoneline(why).c_str());
        status = checkfailed;
        break;
      }
    }
  }
  sysfolderclose(&work);
  sysfolderremove(top, repairfolder, &why);
  sysfolderclose(&top);
  if (status != checkcomplete) return status;
  /* The copy, judged as --verify judges, against what PATH held. */
  const std::string copy = pathin(out, name.c_str());
  layoutverdict made;
  layoutjudge(copy, &made);
  std::printf("%s: the copy %s: %llu records; a correct QDBM 1.8.78 finds %llu of them by key\n",
              held.family.c_str(), checkoneline(copy).c_str(), made.records, made.found);
  /* Where PATH's records can be summed (the families of Depot files), every live record it
   * holds, found where a correct QDBM looks or not, must be in the copy with its value; else
   * at least as many as a correct QDBM found in PATH. */
  const bool summed = held.family == "depot" || held.family == "relic" || held.family == "curia";
  unsigned long long wanted = held.records;
  bool same = true;
  if (summed) {
    const repairsum before = repairsumof(path, held.family), after = repairsumof(copy, held.family);
    wanted = before.records;
    same = before.records == after.records && before.total == after.total;
    std::printf("%s: values %s\n", held.family.c_str(),
                same ? "the same as PATH's, record for record"
                     : "not all the same as PATH's: some records were not recovered as they were");
  } else {
    std::printf(
        "%s: values not compared (its records lie in leaves that the repair rebuilds); "
        "the records counted\n",
        held.family.c_str());
  }
  if (made.found == made.records && made.records >= wanted && same) {
    std::printf("%s: repaired: %llu records, each where a correct QDBM finds it\n",
                held.family.c_str(), made.records);
    return checkcomplete;
  }
  if (made.records < wanted)
    std::printf("%s: NOT RECOVERED: %llu of the %llu records PATH holds are not in the copy\n",
                held.family.c_str(), wanted - made.records, wanted);
  if (made.found < made.records)
    std::printf("%s: NOT RECOVERED: a correct QDBM misses %llu records of the copy: %s\n",
                held.family.c_str(), made.records - made.found, checkoneline(made.cause).c_str());
  return checkmisses;
}
