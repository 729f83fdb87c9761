/* Each family's round trip calls QDBM through the table only: what it finds is what the bound
 * build does, whatever QDBM this program was compiled against. A round trip puts its answer in
 * a buffer: "ok", "yes", "no (...)" or "FAILED: ...". */
#include "qdbmexercise.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qdbmapi.h"
#include "syschild.h"
#include "sysdynlib.h"

namespace {

const char failedprefix[] = "FAILED: ";

/* The step that failed, in the words of QDBM's error code, which every family sets. */
int exercisefail(char *answer, int size, const char *step) {
  std::snprintf(answer, static_cast<std::size_t>(size), "%s%s: %s", failedprefix, step,
                qdbmapi.dperrmsg(*qdbmapi.dpecodeptr()));
  return -1;
}

/* A step that returned but gave back something else than it should. */
int exercisewrong(char *answer, int size, const char *step, const char *what) {
  std::snprintf(answer, static_cast<std::size_t>(size), "%s%s: %s", failedprefix, step, what);
  return -1;
}

/* Whether a region QDBM returned holds exactly the bytes expected; the region is released. */
bool exercisesame(char *got, int gotsize, const char *want, int wantsize) {
  const bool same = got != nullptr && gotsize == wantsize &&
                    std::memcmp(got, want, static_cast<std::size_t>(wantsize)) == 0;
  qdbmapi.cbfree(got);
  return same;
}

/* A handle closed whatever became of the steps before it: a failing close is the family's
 * failure only when every step before succeeded. */
int exerciseclosed(int status, int closed, char *answer, int size, const char *step) {
  return status == 0 && !closed ? exercisefail(answer, size, step) : status;
}

/* A record read back, released. */
int exerciseread(char *value, int sp, const char *want, char *answer, int size, const char *step,
                 const char *what) {
  if (value == nullptr) return exercisefail(answer, size, step);
  if (!exercisesame(value, sp, want, static_cast<int>(std::strlen(want)))) {
    return exercisewrong(answer, size, step, what);
  }
  return 0;
}

/* The writer's steps on a new database; the caller closes it. */
int exercisedepotwrite(DEPOT *depot, char *answer, int size) {
  if (!qdbmapi.dpput(depot, "alpha", -1, "first", -1, DP_DOVER) ||
      !qdbmapi.dpput(depot, "beta", -1, "second", -1, DP_DKEEP) ||
      !qdbmapi.dpput(depot, "alpha", -1, "one", -1, DP_DOVER)) {
    return exercisefail(answer, size, "dpput");
  }
  int sp = 0;
  char *value = qdbmapi.dpget(depot, "alpha", -1, 0, -1, &sp);
  if (exerciseread(value, sp, "one", answer, size, "dpget", "not the value stored") != 0) return -1;
  if (!qdbmapi.dpiterinit(depot)) return exercisefail(answer, size, "dpiterinit");
  int keys = 0;
  while (char *key = qdbmapi.dpiternext(depot, &sp)) {
    ++keys;
    qdbmapi.cbfree(key);
  }
  if (*qdbmapi.dpecodeptr() != DP_ENOITEM) return exercisefail(answer, size, "dpiternext");
  if (keys != 2) return exercisewrong(answer, size, "dpiternext", "not the two keys stored");
  if (!qdbmapi.dpsync(depot)) return exercisefail(answer, size, "dpsync");
  if (!qdbmapi.dpoptimize(depot, -1)) return exercisefail(answer, size, "dpoptimize");
  return 0;
}

int exercisedepot(char *answer, int size) {
  DEPOT *depot = qdbmapi.dpopen("depot", DP_OWRITER | DP_OCREAT | DP_OTRUNC, -1);
  if (depot == nullptr) return exercisefail(answer, size, "dpopen");
  int status = exercisedepotwrite(depot, answer, size);
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, size, "dpclose");
  if (status != 0) return status;
  depot = qdbmapi.dpopen("depot", DP_OREADER, -1);
  if (depot == nullptr) return exercisefail(answer, size, "dpopen");
  int sp = 0;
  char *value = qdbmapi.dpget(depot, "beta", -1, 0, -1, &sp);
  status = exerciseread(value, sp, "second", answer, size, "dpget", "not the value stored");
  return exerciseclosed(status, qdbmapi.dpclose(depot), answer, size, "dpclose");
}

/* Lexical order, as Villa's own VL_CMPLEX, which is a variable and not in the table. */
int exercisecompare(const char *a, int asize, const char *b, int bsize) {
  const int common = asize < bsize ? asize : bsize;
  const int order = std::memcmp(a, b, static_cast<std::size_t>(common));
  return order != 0 ? order : asize - bsize;
}

/* Villa's slots or Vista's: the same calls under two prefixes. */
template <typename TREE>
struct exercisetreeslots {
  const char *prefix;
  TREE *(*open)(const char *, int, VLCFUNC);
  int (*close)(TREE *);
  int (*put)(TREE *, const char *, int, const char *, int, int);
  char *(*get)(TREE *, const char *, int, int *);
  int (*vnum)(TREE *, const char *, int);
  int (*curfirst)(TREE *);
  int (*curnext)(TREE *);
  int (*curjump)(TREE *, const char *, int, int);
  char *(*curkey)(TREE *, int *);
  char *(*curval)(TREE *, int *);
  int (*tranbegin)(TREE *);
  int (*trancommit)(TREE *);
  int (*tranabort)(TREE *);
};

/* The step's name under the family's prefix, for the report. */
const char *exercisestep(const char *prefix, const char *step) {
  static char name[64];
  std::snprintf(name, sizeof name, "%s%s", prefix, step);
  return name;
}

/* Whether the cursor stands on that record. */
template <typename TREE>
bool exerciseat(const exercisetreeslots<TREE> &s, TREE *tree, const char *key, const char *value) {
  int sp = 0;
  char *k = s.curkey(tree, &sp);
  if (!exercisesame(k, sp, key, static_cast<int>(std::strlen(key)))) return false;
  char *v = s.curval(tree, &sp);
  return exercisesame(v, sp, value, static_cast<int>(std::strlen(value)));
}

/* The writer's steps on a new tree; the caller closes it. */
template <typename TREE>
int exercisetreewrite(const exercisetreeslots<TREE> &s, TREE *tree, char *answer, int size) {
  const char *p = s.prefix;
  const char *records[][2] = {
      {"fruit", "apple"}, {"nut", "hazel"}, {"fruit", "pear"}, {"berry", "currant"}};
  for (const auto &record : records) {
    if (!s.put(tree, record[0], -1, record[1], -1, VL_DDUP)) {
      return exercisefail(answer, size, exercisestep(p, "put"));
    }
  }
  if (s.vnum(tree, "fruit", -1) != 2) {
    return exercisewrong(answer, size, exercisestep(p, "vnum"), "not the two duplicates stored");
  }
  /* In key order, duplicates in the order stored. */
  const char *order[][2] = {
      {"berry", "currant"}, {"fruit", "apple"}, {"fruit", "pear"}, {"nut", "hazel"}};
  if (!s.curfirst(tree)) return exercisefail(answer, size, exercisestep(p, "curfirst"));
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !s.curnext(tree)) return exercisefail(answer, size, exercisestep(p, "curnext"));
    if (!exerciseat(s, tree, order[i][0], order[i][1])) {
      return exercisewrong(answer, size, exercisestep(p, "curnext"), "not the records in order");
    }
  }
  if (s.curnext(tree)) {
    return exercisewrong(answer, size, exercisestep(p, "curnext"), "a record past the last");
  }
  if (!s.curjump(tree, "f", -1, VL_JFORWARD)) {
    return exercisefail(answer, size, exercisestep(p, "curjump"));
  }
  if (!exerciseat(s, tree, "fruit", "apple")) {
    return exercisewrong(answer, size, exercisestep(p, "curjump"),
                         "not the first record from the key on");
  }
  if (!s.tranbegin(tree)) return exercisefail(answer, size, exercisestep(p, "tranbegin"));
  if (!s.put(tree, "grape", -1, "muscat", -1, VL_DOVER)) {
    return exercisefail(answer, size, exercisestep(p, "put"));
  }
  if (!s.trancommit(tree)) return exercisefail(answer, size, exercisestep(p, "trancommit"));
  if (!s.tranbegin(tree)) return exercisefail(answer, size, exercisestep(p, "tranbegin"));
  if (!s.put(tree, "plum", -1, "damson", -1, VL_DOVER)) {
    return exercisefail(answer, size, exercisestep(p, "put"));
  }
  if (!s.tranabort(tree)) return exercisefail(answer, size, exercisestep(p, "tranabort"));
  return 0;
}

/* Reopened as a reader: the committed record is there, the aborted one is not. */
template <typename TREE>
int exercisetreeread(const exercisetreeslots<TREE> &s, TREE *tree, char *answer, int size) {
  int sp = 0;
  char *value = s.get(tree, "grape", -1, &sp);
  if (exerciseread(value, sp, "muscat", answer, size, exercisestep(s.prefix, "get"),
                   "not the value committed") != 0) {
    return -1;
  }
  value = s.get(tree, "plum", -1, &sp);
  if (value != nullptr) {
    qdbmapi.cbfree(value);
    return exercisewrong(answer, size, exercisestep(s.prefix, "tranabort"),
                         "the aborted record is there");
  }
  return 0;
}

template <typename TREE>
int exercisetree(const exercisetreeslots<TREE> &s, const char *file, char *answer, int size) {
  const int modes[] = {VL_OWRITER | VL_OCREAT | VL_OTRUNC, VL_OREADER};
  int status = 0;
  for (int i = 0; i < 2 && status == 0; ++i) {
    TREE *tree = s.open(file, modes[i], exercisecompare);
    if (tree == nullptr) return exercisefail(answer, size, exercisestep(s.prefix, "open"));
    status =
        i == 0 ? exercisetreewrite(s, tree, answer, size) : exercisetreeread(s, tree, answer, size);
    status = exerciseclosed(status, s.close(tree), answer, size, exercisestep(s.prefix, "close"));
  }
  return status;
}

int exercisevilla(char *answer, int size) {
  const exercisetreeslots<VILLA> s = {"vl",
                                      qdbmapi.vlopen,
                                      qdbmapi.vlclose,
                                      qdbmapi.vlput,
                                      qdbmapi.vlget,
                                      qdbmapi.vlvnum,
                                      qdbmapi.vlcurfirst,
                                      qdbmapi.vlcurnext,
                                      qdbmapi.vlcurjump,
                                      qdbmapi.vlcurkey,
                                      qdbmapi.vlcurval,
                                      qdbmapi.vltranbegin,
                                      qdbmapi.vltrancommit,
                                      qdbmapi.vltranabort};
  return exercisetree(s, "villa", answer, size);
}

int exercisevista(char *answer, int size) {
  const exercisetreeslots<qdbmvista::VISTA> s = {"vst",
                                                 qdbmapi.vstopen,
                                                 qdbmapi.vstclose,
                                                 qdbmapi.vstput,
                                                 qdbmapi.vstget,
                                                 qdbmapi.vstvnum,
                                                 qdbmapi.vstcurfirst,
                                                 qdbmapi.vstcurnext,
                                                 qdbmapi.vstcurjump,
                                                 qdbmapi.vstcurkey,
                                                 qdbmapi.vstcurval,
                                                 qdbmapi.vsttranbegin,
                                                 qdbmapi.vsttrancommit,
                                                 qdbmapi.vsttranabort};
  return exercisetree(s, "vista", answer, size);
}

/* Three documents; two of them hold the word searched for. */
const char *const odeumdocuments[][2] = {
    {"http://example.org/oak", "The oak is a tree of the beech family."},
    {"http://example.org/granite", "Granite is a rock, not a living thing."},
    {"http://example.org/pine", "A pine is a tree with needles."}};

/* Whether a search for "tree" finds the first and the third document, and only those. */
bool exercisefound(ODPAIR *pairs, int count, const int *ids) {
  bool first = false, third = false, other = false;
  for (int i = 0; i < count; ++i) {
    first = first || pairs[i].id == ids[0];
    third = third || pairs[i].id == ids[2];
    other = other || pairs[i].id == ids[1];
  }
  qdbmapi.cbfree(pairs);
  return count == 2 && first && third && !other;
}

/* The writer's steps on a new database, the ids of the documents in ids; the caller closes it. */
int exerciseodeumwrite(ODEUM *odeum, int *ids, char *answer, int size) {
  for (const auto &document : odeumdocuments) {
    ODDOC *doc = qdbmapi.oddocopen(document[0]);
    qdbmapi.oddocaddattr(doc, "title", document[0]);
    CBLIST *words = qdbmapi.odbreaktext(document[1]);
    for (int i = 0; i < qdbmapi.cblistnum(words); ++i) {
      const char *asis = qdbmapi.cblistval(words, i, nullptr);
      char *normal = qdbmapi.odnormalizeword(asis);
      qdbmapi.oddocaddword(doc, normal, asis);
      qdbmapi.cbfree(normal);
    }
    qdbmapi.cblistclose(words);
    const int stored = qdbmapi.odput(odeum, doc, -1, 1);
    qdbmapi.oddocclose(doc);
    if (!stored) return exercisefail(answer, size, "odput");
  }
  for (int i = 0; i < 3; ++i) {
    ids[i] = qdbmapi.odgetidbyuri(odeum, odeumdocuments[i][0]);
    if (ids[i] < 0) return exercisefail(answer, size, "odgetidbyuri");
  }
  if (!qdbmapi.odsync(odeum)) return exercisefail(answer, size, "odsync");
  int count = 0;
  ODPAIR *pairs = qdbmapi.odsearch(odeum, "tree", -1, &count);
  if (pairs == nullptr) return exercisefail(answer, size, "odsearch");
  if (!exercisefound(pairs, count, ids)) {
    return exercisewrong(answer, size, "odsearch", "not the two documents with the word");
  }
  ODDOC *doc = qdbmapi.odgetbyid(odeum, ids[1]);
  if (doc == nullptr) return exercisefail(answer, size, "odgetbyid");
  const bool same = std::strcmp(qdbmapi.oddocuri(doc), odeumdocuments[1][0]) == 0;
  qdbmapi.oddocclose(doc);
  if (!same) return exercisewrong(answer, size, "odgetbyid", "not the document of that id");
  return 0;
}

/* Reopened as a reader: the three documents, and the same search result. */
int exerciseodeumread(ODEUM *odeum, const int *ids, char *answer, int size) {
  if (qdbmapi.oddnum(odeum) != 3) {
    return exercisewrong(answer, size, "oddnum", "not the three documents stored");
  }
  int count = 0;
  ODPAIR *pairs = qdbmapi.odsearch(odeum, "tree", -1, &count);
  if (pairs == nullptr) return exercisefail(answer, size, "odsearch");
  if (!exercisefound(pairs, count, ids)) {
    return exercisewrong(answer, size, "odsearch", "not the two documents with the word");
  }
  return 0;
}

int exerciseodeum(char *answer, int size) {
  const int modes[] = {OD_OWRITER | OD_OCREAT | OD_OTRUNC, OD_OREADER};
  int ids[3];
  int status = 0;
  for (int i = 0; i < 2 && status == 0; ++i) {
    ODEUM *odeum = qdbmapi.odopen("odeum", modes[i]);
    if (odeum == nullptr) return exercisefail(answer, size, "odopen");
    status = i == 0 ? exerciseodeumwrite(odeum, ids, answer, size)
                    : exerciseodeumread(odeum, ids, answer, size);
    status = exerciseclosed(status, qdbmapi.odclose(odeum), answer, size, "odclose");
  }
  return status;
}

/* Whether a list holds exactly these values, in order. */
bool exerciselist(const CBLIST *list, const char *const *values, int count) {
  if (qdbmapi.cblistnum(list) != count) return false;
  for (int i = 0; i < count; ++i) {
    int sp = 0;
    const char *value = qdbmapi.cblistval(list, i, &sp);
    if (sp != static_cast<int>(std::strlen(values[i])) ||
        std::memcmp(value, values[i], std::strlen(values[i])) != 0) {
      return false;
    }
  }
  return true;
}

int exercisecabin(char *answer, int size) {
  CBLIST *list = qdbmapi.cblistopen();
  const char *unsorted[] = {"cherry", "apple", "banana"};
  for (const char *value : unsorted) qdbmapi.cblistpush(list, value, -1);
  qdbmapi.cblistsort(list);
  const char *sorted[] = {"apple", "banana", "cherry"};
  const bool listed = exerciselist(list, sorted, 3);
  qdbmapi.cblistclose(list);
  if (!listed) return exercisewrong(answer, size, "cblistsort", "not the values in order");

  CBMAP *map = qdbmapi.cbmapopen();
  qdbmapi.cbmapput(map, "one", -1, "first", -1, 1);
  /* The map takes the region over, so it comes from QDBM's own allocator. */
  char *region = static_cast<char *>(qdbmapi.cbmalloc(6));
  std::memcpy(region, "second", 6);
  qdbmapi.cbmapputvbuf(map, "two", -1, region, 6);
  int sp = 0;
  const char *value = qdbmapi.cbmapget(map, "two", -1, &sp);
  const bool mapped = value != nullptr && sp == 6 && std::memcmp(value, "second", 6) == 0;
  value = qdbmapi.cbmapget(map, "one", -1, &sp);
  const bool kept = value != nullptr && sp == 5 && std::memcmp(value, "first", 5) == 0;
  int keys = 0;
  qdbmapi.cbmapiterinit(map);
  while (qdbmapi.cbmapiternext(map, nullptr) != nullptr) ++keys;
  const int records = qdbmapi.cbmaprnum(map);
  qdbmapi.cbmapclose(map);
  if (!mapped) return exercisewrong(answer, size, "cbmapputvbuf", "not the value stored");
  if (!kept) return exercisewrong(answer, size, "cbmapget", "not the value stored");
  if (keys != 2 || records != 2) {
    return exercisewrong(answer, size, "cbmapiternext", "not the two records stored");
  }

  CBDATUM *datum = qdbmapi.cbdatumopen("chunk", -1);
  qdbmapi.cbdatumcat(datum, "test", -1);
  const bool joined = qdbmapi.cbdatumsize(datum) == 9 &&
                      std::memcmp(qdbmapi.cbdatumptr(datum), "chunktest", 9) == 0;
  qdbmapi.cbdatumclose(datum);
  if (!joined) return exercisewrong(answer, size, "cbdatumcat", "not the bytes joined");

  list = qdbmapi.cbsplit("a,b,,c", -1, ",");
  const char *pieces[] = {"a", "b", "", "c"};
  const bool split = exerciselist(list, pieces, 4);
  qdbmapi.cblistclose(list);
  if (!split) return exercisewrong(answer, size, "cbsplit", "not the four pieces");

  const char bytes[] = {'\0', 'Q', '\xff', '=', '\n', '+', '/'};
  char *encoded = qdbmapi.cbbaseencode(bytes, sizeof bytes);
  if (encoded == nullptr) return exercisewrong(answer, size, "cbbaseencode", "no result");
  char *decoded = qdbmapi.cbbasedecode(encoded, &sp);
  qdbmapi.cbfree(encoded);
  if (!exercisesame(decoded, sp, bytes, sizeof bytes)) {
    return exercisewrong(answer, size, "cbbasedecode", "not the bytes encoded");
  }

  const char url[] = "a b/c?d=e&f=\xc3\xa9~";
  encoded = qdbmapi.cburlencode(url, -1);
  if (encoded == nullptr) return exercisewrong(answer, size, "cburlencode", "no result");
  const bool escaped = std::strchr(encoded, ' ') == nullptr && std::strchr(encoded, '&') == nullptr;
  decoded = qdbmapi.cburldecode(encoded, &sp);
  qdbmapi.cbfree(encoded);
  if (!escaped) {
    qdbmapi.cbfree(decoded);
    return exercisewrong(answer, size, "cburlencode", "reserved characters left as they are");
  }
  if (!exercisesame(decoded, sp, url, sizeof url - 1)) {
    return exercisewrong(answer, size, "cburldecode", "not the text encoded");
  }
  return 0;
}

/* A text that repeats, so that each codec has something to compress. */
const char codectext[] =
    "QDBM QDBM QDBM: a library of routines for managing a database. QDBM QDBM QDBM QDBM.";

typedef char *(*exercisecodec)(const char *, int, int *);

/* One codec's round trip: 1 when it is built in and works, 0 when the build has none, -1 when
 * it fails. */
int exerciseroundtrip(exercisecodec encode, exercisecodec decode, const char *decodename,
                      char *answer, int size) {
  int sp = 0;
  char *packed = encode(codectext, sizeof codectext - 1, &sp);
  if (packed == nullptr) return 0;
  int unpackedsize = 0;
  char *unpacked = decode(packed, sp, &unpackedsize);
  qdbmapi.cbfree(packed);
  if (unpacked == nullptr) return exercisewrong(answer, size, decodename, "no result");
  if (!exercisesame(unpacked, unpackedsize, codectext, sizeof codectext - 1)) {
    return exercisewrong(answer, size, decodename, "not the bytes encoded");
  }
  return 1;
}

/* The line of an optional part: "yes", or what the build lacks in words. */
int exerciseoption(int found, const char *part, char *answer, int size) {
  if (found < 0) return -1;
  if (found == 0) {
    std::snprintf(answer, static_cast<std::size_t>(size), "no (this build has no %s support)",
                  part);
  } else {
    std::snprintf(answer, static_cast<std::size_t>(size), "yes");
  }
  return 1;
}

int exercisezlib(char *answer, int size) {
  int found = exerciseroundtrip(qdbmapi.cbdeflate, qdbmapi.cbinflate, "cbinflate", answer, size);
  if (found == 1) {
    found = exerciseroundtrip(qdbmapi.cbgzencode, qdbmapi.cbgzdecode, "cbgzdecode", answer, size);
    if (found == 0) {
      return exercisewrong(answer, size, "cbgzencode", "no result, though cbdeflate works");
    }
  }
  return exerciseoption(found, "zlib", answer, size);
}

int exerciselzo(char *answer, int size) {
  return exerciseoption(
      exerciseroundtrip(qdbmapi.cblzoencode, qdbmapi.cblzodecode, "cblzodecode", answer, size),
      "LZO", answer, size);
}

int exercisebzip2(char *answer, int size) {
  return exerciseoption(
      exerciseroundtrip(qdbmapi.cbbzencode, qdbmapi.cbbzdecode, "cbbzdecode", answer, size),
      "bzip2", answer, size);
}

int exerciseiconv(char *answer, int size) {
  const char utf8[] =
      "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
      "e";
  const char latin1[] =
      "Caf\xe9 cr\xe8me br\xfbl\xe9"
      "e";
  int sp = 0, missing = 0;
  char *converted = qdbmapi.cbiconv(utf8, -1, "UTF-8", "ISO-8859-1", &sp, &missing);
  if (converted == nullptr) return exerciseoption(0, "iconv", answer, size);
  /* Compared, and so released, first. */
  if (!exercisesame(converted, sp, latin1, sizeof latin1 - 1) || missing != 0) {
    return exercisewrong(answer, size, "cbiconv", "not the ISO-8859-1 text");
  }
  converted = qdbmapi.cbiconv(latin1, -1, "ISO-8859-1", "UTF-8", &sp, &missing);
  if (converted == nullptr) {
    return exercisewrong(answer, size, "cbiconv", "no result back to UTF-8");
  }
  if (!exercisesame(converted, sp, utf8, sizeof utf8 - 1) || missing != 0) {
    return exercisewrong(answer, size, "cbiconv", "not the UTF-8 text");
  }
  return exerciseoption(1, "iconv", answer, size);
}

/* The families in the order of the report. A round trip returns 0 for "ok", 1 when it has
 * put its own line in the answer, -1 when it failed. */
const struct {
  const char *name;
  int (*run)(char *answer, int size);
} exercisefamilies[] = {
    {"depot", exercisedepot}, {"villa", exercisevilla}, {"vista", exercisevista},
    {"odeum", exerciseodeum}, {"cabin", exercisecabin}, {"zlib", exercisezlib},
    {"lzo", exerciselzo},     {"bzip2", exercisebzip2}, {"iconv", exerciseiconv}};
const int exercisefamilycount =
    static_cast<int>(sizeof exercisefamilies / sizeof exercisefamilies[0]);

/* What a child runs: one family's round trip, its answer in the buffer. */
void exercisetask(int family, char *answer, int size) {
  if (exercisefamilies[family].run(answer, size) == 0) {
    std::snprintf(answer, static_cast<std::size_t>(size), "ok");
  }
}

/* QDBMCHECK_TIMEOUT, in whole seconds, when it is one; the default otherwise. */
int exerciseseconds(void) {
  const char *given = std::getenv("QDBMCHECK_TIMEOUT");
  if (given == nullptr) return exercisedefaultseconds;
  char *end = nullptr;
  const long seconds = std::strtol(given, &end, 10);
  if (end == given || *end != '\0' || seconds < 1 || seconds > 86400) return exercisedefaultseconds;
  return static_cast<int>(seconds);
}

}  // namespace

int exerciselibrary(const char *file) {
  if (qdbmload(file) != 0) {
    qdbmunload();
    std::printf("not exercised: the library did not bind\n");
    return exercisefailedstatus;
  }
  /* A child started again loads the very file bound here, wherever it runs. */
  char path[4096];
  if (syslibrarypath(qdbmapi.handle, path, sizeof path) != 0) {
    std::snprintf(path, sizeof path, "%s", file);
  }
  const int seconds = exerciseseconds();
  int status = 0;
  for (int i = 0; i < exercisefamilycount; ++i) {
    const char *arguments[] = {EXERCISECHILDOPTION, exercisefamilies[i].name, path, nullptr};
    char answer[512];
    const int outcome = syschildrun(exercisetask, i, arguments, seconds, answer, sizeof answer);
    std::printf("%s: ", exercisefamilies[i].name);
    if (outcome == syschildanswered && answer[0] != '\0') {
      std::printf("%s\n", answer);
      if (std::strncmp(answer, failedprefix, sizeof failedprefix - 1) == 0) {
        status = exercisefailedstatus;
      }
      continue;
    }
    status = exercisefailedstatus;
    if (outcome == syschildanswered) {
      std::printf("%sended without an answer\n", failedprefix);
    } else if (outcome == syschildcrashed) {
      std::printf("%scrashed (%s)\n", failedprefix, answer);
    } else if (outcome == syschildtimedout) {
      std::printf("%sno answer in %d s\n", failedprefix, seconds);
    } else if (outcome == syschildexited) {
      std::printf("%sended with %s\n", failedprefix, answer);
    } else {
      std::printf("%snot run: %s\n", failedprefix, answer);
    }
  }
  qdbmunload();
  return status;
}

int exercisechild(const char *family, const char *file) {
  syschildbegin();
  char answer[512];
  int which = -1;
  for (int i = 0; i < exercisefamilycount; ++i) {
    if (std::strcmp(exercisefamilies[i].name, family) == 0) which = i;
  }
  if (which < 0) {
    std::snprintf(answer, sizeof answer, "%sno family '%s'", failedprefix, family);
  } else if (qdbmload(file) != 0) {
    std::snprintf(answer, sizeof answer, "%sthe library did not bind in the child", failedprefix);
  } else {
    exercisetask(which, answer, sizeof answer);
  }
  std::printf("%s\n", answer);
  std::fflush(stdout);
  /* The library stays loaded: the process ends here, and a library that crashes when it is
   * unloaded is not the family's fault. */
  return 0;
}
