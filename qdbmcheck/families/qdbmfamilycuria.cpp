/* Curia: a hash database divided over the files of a folder, which Perl's and Ruby's QDBM
 * modules store in. Its names are not in the catalogue: bound here, typed by curia.h. */
#include <curia.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "qdbmfamilies.h"
#include "qdbmfamily.h"

namespace {

struct {
  decltype(&cropen) open;
  decltype(&crclose) close;
  decltype(&crput) put;
  decltype(&crout) out;
  decltype(&crget) get;
  decltype(&criterinit) iterinit;
  decltype(&criternext) iternext;
  decltype(&crrnum) rnum;
  decltype(&crputlob) putlob;
  decltype(&crgetlob) getlob;
  decltype(&crvsizlob) vsizlob;
  decltype(&croutlob) outlob;
  decltype(&crrnumlob) rnumlob;
  decltype(&crgetlobfd) getlobfd; /* not required: read through when bound */
} cr;

std::string curiabind(void) {
  std::string lacks;
  familybind(&cr.open, "cropen", &lacks);
  familybind(&cr.close, "crclose", &lacks);
  familybind(&cr.put, "crput", &lacks);
  familybind(&cr.out, "crout", &lacks);
  familybind(&cr.get, "crget", &lacks);
  familybind(&cr.iterinit, "criterinit", &lacks);
  familybind(&cr.iternext, "criternext", &lacks);
  familybind(&cr.rnum, "crrnum", &lacks);
  familybind(&cr.putlob, "crputlob", &lacks);
  familybind(&cr.getlob, "crgetlob", &lacks);
  familybind(&cr.vsizlob, "crvsizlob", &lacks);
  familybind(&cr.outlob, "croutlob", &lacks);
  familybind(&cr.rnumlob, "crrnumlob", &lacks);
  std::string optional;
  familybind(&cr.getlobfd, "crgetlobfd", &optional);
  return lacks;
}

const int curiamodes[] = {CR_DKEEP, CR_DOVER, CR_DCAT, CR_DKEEP};

/* The plan's records into a new database of few buckets over several files, so that records
 * share buckets and files; 0, or the step that failed. */
const int curiadivisions = 5;
const char *curiaput(const std::string &path, std::uint32_t records) {
  CURIA *curia = cr.open(path.c_str(), CR_OWRITER | CR_OCREAT | CR_OTRUNC, 61, curiadivisions);
  if (curia == nullptr) return "cropen";
  const bool done = storeplan(records, [&](int step, std::uint32_t i, std::uint32_t v) {
    const std::string key = contentkey(i), value = contentvalue(i, v);
    const int ksiz = static_cast<int>(key.size());
    if (step == storeout) return cr.out(curia, key.data(), ksiz) != 0;
    return storeputdone(cr.put(curia, key.data(), ksiz, value.data(),
                               static_cast<int>(value.size()), curiamodes[step]),
                        step);
  });
  const char *failed = !done ? "crput" : nullptr;
  if (!cr.close(curia) && failed == nullptr) failed = "crclose";
  return failed;
}

int curiaget(void *store, const std::string &key, std::string *value) {
  int sp = 0;
  char *got =
      cr.get(static_cast<CURIA *>(store), key.data(), static_cast<int>(key.size()), 0, -1, &sp);
  if (got == nullptr) return *qdbmapi.dpecodeptr() == DP_ENOITEM ? 0 : -1;
  value->assign(got, static_cast<std::size_t>(sp));
  qdbmapi.cbfree(got);
  return 1;
}

bool curianext(void *store, bool first, std::string *key) {
  CURIA *curia = static_cast<CURIA *>(store);
  if (first && !cr.iterinit(curia)) return false;
  int sp = 0;
  char *got = cr.iternext(curia, &sp);
  if (got == nullptr) return false;
  key->assign(got, static_cast<std::size_t>(sp));
  qdbmapi.cbfree(got);
  return true;
}

int curiacount(void *store) { return cr.rnum(static_cast<CURIA *>(store)); }

/* Opens the database as a reader and compares it with the plan's records: 0 and the tally,
 * or -1 when it does not open. */
int curiacheck(const std::string &path, std::uint32_t records, tally *t) {
  CURIA *curia = cr.open(path.c_str(), CR_OREADER, -1, -1);
  if (curia == nullptr) return -1;
  *t = storecheck(storeexpected(records), {curia, curiaget, curianext, curiacount});
  cr.close(curia);
  return 0;
}

/* Large objects (files of their own, which PHP's and Perl's modules store big values in) of
 * sizes about a page and 64 KB, either side, and several times that, over 5 divisions; one
 * replaced, one appended to, one removed. */
const std::size_t lobsizes[] = {0, 1, 4095, 65535, 65536, 65537, 200000, 333333};
const std::size_t lobcount = sizeof lobsizes / sizeof lobsizes[0];
enum { lobover = 2, lobcat = 3, lobout = 1 };

std::string lobkey(std::size_t i) { return "large object " + std::to_string(i); }

/* Where a correct Curia files a large object (curia.c): under the division of the key's third
 * hash, in two folders named for the low bytes of its first hash, as the key in hexadecimal.
 * The hashes as depot.c computes them, wrapping as a correct build does. */
std::string lobpath(const std::string &name, const std::string &key) {
  std::uint32_t first = 751, third = 774831917;
  if (key.size() == sizeof(std::int32_t)) std::memcpy(&first, key.data(), sizeof first);
  for (unsigned char c : key) first = first * 31 + c;
  first = (first * 87767623u) & 0x7FFFFFFFu;
  for (auto c = key.rbegin(); c != key.rend(); ++c)
    third = third * 29 + static_cast<unsigned char>(*c);
  third = (third * 5157883u) & 0x7FFFFFFFu;
  char folders[32];
  std::snprintf(folders, sizeof folders, "/%04u/lob/%02X/%02X/", third % curiadivisions + 1,
                first % 0x100, first / 0x100 % 0x100);
  std::string path = name + folders;
  for (unsigned char c : key) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", c);
    path += hex;
  }
  return path;
}

/* The files under the divisions' folders of large objects. */
std::size_t lobfiles(const std::string &name) {
  std::size_t files = 0;
  std::error_code failed;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(name, failed)) {
    const std::string path = entry.path().generic_string();
    files += entry.is_regular_file() && path.find("/lob/") != std::string::npos;
  }
  return files;
}

/* The large objects' values as first stored, and the value and piece of the one replaced and
 * the one appended to. */
std::string lobvalue(std::size_t i) { return contentbytes(9000 + i, lobsizes[i], 0); }
std::string lobovervalue(void) { return contentbytes(9100, 70001, 0); }
std::string lobpiece(void) { return contentbytes(9101, 5000, 0); }

/* What the database holds once lobwrite's steps are done. */
storemodel lobexpected(void) {
  storemodel model;
  for (std::size_t i = 0; i < lobcount; ++i) model[lobkey(i)] = lobvalue(i);
  model[lobkey(lobover)] = lobovervalue();
  model[lobkey(lobcat)] += lobpiece();
  model.erase(lobkey(lobout));
  return model;
}

/* Each large object read whole, as a client reads it, and the count, against the model. */
tally lobtally(CURIA *curia, const storemodel &model) {
  tally t;
  t.expected = static_cast<unsigned>(model.size());
  for (const auto &[key, want] : model) {
    int sp = 0;
    char *got = cr.getlob(curia, key.data(), static_cast<int>(key.size()), 0, -1, &sp);
    if (got == nullptr) {
      ++(*qdbmapi.dpecodeptr() == DP_ENOITEM ? t.missing : t.unreadable);
    } else {
      t.wrong += !exercisesame(got, sp, want);
    }
  }
  const int count = cr.rnumlob(curia);
  if (count != static_cast<int>(model.size())) t.differs("a count of " + std::to_string(count));
  return t;
}

/* Each large object whole, in parts and by its size, and where a correct Curia files it. */
int lobcheck(CURIA *curia, const std::string &name, std::string *answer) {
  const storemodel model = lobexpected();
  const tally t = lobtally(curia, model);
  if (!t.clean()) return exercisewrong(answer, "crgetlob", t.say("curia", "large objects").c_str());
  for (const auto &[key, want] : model) {
    const int ksiz = static_cast<int>(key.size()), size = static_cast<int>(want.size());
    if (cr.vsizlob(curia, key.data(), ksiz) != size)
      return exercisewrong(answer, "crvsizlob", "not the size of the large object");
    const struct {
      int start, max;
    } parts[] = {
        {0, 7}, {size / 3, 1000}, {size / 2, -1}, {size > 0 ? size - 1 : 0, 5}, {size, -1}};
    for (const auto &part : parts) {
      int sp = 0;
      char *got = cr.getlob(curia, key.data(), ksiz, part.start, part.max, &sp);
      const std::string wanted =
          want.substr(static_cast<std::size_t>(part.start),
                      part.max < 0 ? std::string::npos : static_cast<std::size_t>(part.max));
      if (exerciseread(got, sp, wanted, answer, "crgetlob", "not the bytes stored") !=
          checkcomplete)
        return checkfailed;
    }
    if (char *got = cr.getlob(curia, key.data(), ksiz, size + 1, -1, nullptr)) {
      qdbmapi.cbfree(got);
      return exercisewrong(answer, "crgetlob", "bytes past the end of a large object");
    }
#if !defined(_WIN32)
    if (cr.getlobfd != nullptr) {
      const int fd = cr.getlobfd(curia, key.data(), ksiz);
      if (fd < 0) return exercisefail(answer, "crgetlobfd");
      std::string got;
      char buffer[8192];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
      close(fd);
      if (got != want) return exercisewrong(answer, "crgetlobfd", "not the bytes stored");
    }
#endif
    std::error_code failed;
    const std::string path = lobpath(name, key);
    if (!std::filesystem::is_regular_file(path, failed) ||
        std::filesystem::file_size(path, failed) != want.size())
      return exercisewrong(answer, "crputlob", ("not filed as " + path).c_str());
  }
  if (lobfiles(name) != model.size())
    return exercisewrong(answer, "crputlob", "files of large objects where none should be");
  return checkcomplete;
}

/* The writer's steps: stored, kept (a put that must be refused), replaced, appended to and
 * removed; 0, or the step that failed. */
const char *lobput(CURIA *curia) {
  for (std::size_t i = 0; i < lobcount; ++i) {
    const std::string key = lobkey(i), value = lobvalue(i);
    if (!cr.putlob(curia, key.data(), static_cast<int>(key.size()), value.data(),
                   static_cast<int>(value.size()), CR_DKEEP))
      return "crputlob";
  }
  const std::string kept = lobkey(0), over = lobkey(lobover), cat = lobkey(lobcat);
  if (!storeputdone(cr.putlob(curia, kept.data(), -1, "other", -1, CR_DKEEP), storetry))
    return "crputlob";
  const std::string overvalue = lobovervalue(), piece = lobpiece();
  if (!cr.putlob(curia, over.data(), -1, overvalue.data(), static_cast<int>(overvalue.size()),
                 CR_DOVER) ||
      !cr.putlob(curia, cat.data(), -1, piece.data(), static_cast<int>(piece.size()), CR_DCAT))
    return "crputlob";
  const std::string out = lobkey(lobout);
  return cr.outlob(curia, out.data(), -1) ? nullptr : "croutlob";
}

/* The steps, what QDBM answers for the large object removed, and the database read back. */
int lobwrite(CURIA *curia, const std::string &name, std::string *answer) {
  if (const char *failed = lobput(curia)) return exercisefail(answer, failed);
  const std::string out = lobkey(lobout);
  if (cr.outlob(curia, out.data(), -1))
    return exercisewrong(answer, "croutlob", "a large object removed twice");
  if (char *got = cr.getlob(curia, out.data(), -1, 0, -1, nullptr)) {
    qdbmapi.cbfree(got);
    return exercisewrong(answer, "crgetlob", "a large object removed is there");
  }
  if (cr.vsizlob(curia, out.data(), -1) != -1)
    return exercisewrong(answer, "crvsizlob", "a large object removed has a size");
  return lobcheck(curia, name, answer);
}

/* Large objects written and read back, then read again as a reader. */
int lobexercise(std::string *answer) {
  const std::string name = "curialob";
  /* New in the scratch folder: a truncating open would try every one of 512 divisions. */
  CURIA *curia = cr.open(name.c_str(), CR_OWRITER | CR_OCREAT, 61, curiadivisions);
  if (curia == nullptr) return exercisefail(answer, "cropen");
  int status = lobwrite(curia, name, answer);
  status = exerciseclosed(status, cr.close(curia), answer, "crclose");
  if (status != checkcomplete) return status;
  curia = cr.open(name.c_str(), CR_OREADER, -1, -1);
  if (curia == nullptr) return exercisefail(answer, "cropen");
  status = lobcheck(curia, name, answer);
  return exerciseclosed(status, cr.close(curia), answer, "crclose");
}

/* The round trip: a few hundred records written and read back as a reader (not optimized:
 * croptimize is Depot's dpoptimize, file by file), and large objects. */
int curiaexercise(std::string *answer) {
  const std::uint32_t records = 600;
  if (const char *failed = curiaput("curia", records)) return exercisefail(answer, failed);
  tally t;
  if (curiacheck("curia", records, &t) != 0) return exercisefail(answer, "cropen");
  if (!t.clean()) return exercisewrong(answer, "crget", t.say("curia", "records").c_str());
  if (lobexercise(answer) != checkcomplete) return checkfailed;
  return exerciseok(answer);
}

const std::uint32_t curiarecords = 1500;

/* The records, then the large objects as the round trip writes them. */
int curiawrite(const std::string &dir, std::string *answer) {
  const std::string path = pathin(dir, "curia");
  if (const char *failed = curiaput(path, curiarecords))
    return writefailed(answer, "curia", failed);
  CURIA *curia = cr.open(path.c_str(), CR_OWRITER, -1, -1);
  if (curia == nullptr) return writefailed(answer, "curia", "cropen");
  if (const char *failed = lobput(curia)) {
    writefailed(answer, "curia", failed);
    cr.close(curia);
    return checkfailed;
  }
  if (!cr.close(curia)) return writefailed(answer, "curia", "crclose");
  return written(answer);
}

int curiaread(const std::string &dir, std::string *answer) {
  reading r;
  tally t;
  const std::string path = pathin(dir, "curia");
  if (curiacheck(path, curiarecords, &t) != 0) {
    r.refuse("curia");
  } else {
    r.count(t, "curia", "records");
    CURIA *curia = cr.open(path.c_str(), CR_OREADER, -1, -1);
    if (curia != nullptr) {
      r.count(lobtally(curia, lobexpected()), "curia", "large objects");
      cr.close(curia);
    }
  }
  return r.verdict(answer);
}

}  // namespace

extern const family curiafamily = {"curia", "depot", curiabind,  nullptr,  curiaexercise,
                                   "curia", true,    curiawrite, curiaread};
