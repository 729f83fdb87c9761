#include "qdbmroundtrips.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "qdbmapi.h"
#include "qdbmcheck.h"
#include "qdbmcontent.h"
#include "qdbmtree.h"

namespace {

/* The step that failed, in the words of QDBM's error code, which every family sets. */
int exercisefail(std::string *answer, const std::string &step) {
  *answer = "FAILED: " + step + ": " + checkoneline(qdbmapi.dperrmsg(*qdbmapi.dpecodeptr()));
  return checkfailed;
}

/* A step that returned but gave back something else than it should. */
int exercisewrong(std::string *answer, const std::string &step, const char *what) {
  *answer = "FAILED: " + step + ": " + what;
  return checkfailed;
}

int exerciseok(std::string *answer, const char *words = "ok") {
  *answer = words;
  return checkcomplete;
}

/* Whether a region QDBM returned holds exactly the bytes expected; the region is released. */
bool exercisesame(char *got, int gotsize, const std::string &want) {
  const bool same = got != nullptr && gotsize == static_cast<int>(want.size()) &&
                    std::memcmp(got, want.data(), want.size()) == 0;
  qdbmapi.cbfree(got);
  return same;
}

/* A handle closed whatever became of the steps before it: a failing close is the family's
 * failure only when every step before succeeded. */
int exerciseclosed(int status, int closed, std::string *answer, const std::string &step) {
  return status == checkcomplete && !closed ? exercisefail(answer, step) : status;
}

/* Checks a record read back against the value expected, and releases it. */
int exerciseread(char *value, int sp, const std::string &want, std::string *answer,
                 const std::string &step, const char *what) {
  if (value == nullptr) return exercisefail(answer, step);
  if (!exercisesame(value, sp, want)) return exercisewrong(answer, step, what);
  return checkcomplete;
}

/* The writer's steps on a new database; the caller closes it. */
int exercisedepotwrite(DEPOT *depot, std::string *answer) {
  if (!qdbmapi.dpput(depot, "alpha", -1, "first", -1, DP_DOVER) ||
      !qdbmapi.dpput(depot, "beta", -1, "second", -1, DP_DKEEP) ||
      !qdbmapi.dpput(depot, "alpha", -1, "one", -1, DP_DOVER)) {
    return exercisefail(answer, "dpput");
  }
  int sp = 0;
  char *value = qdbmapi.dpget(depot, "alpha", -1, 0, -1, &sp);
  if (exerciseread(value, sp, "one", answer, "dpget", "not the value stored") != checkcomplete) {
    return checkfailed;
  }
  if (!qdbmapi.dpiterinit(depot)) return exercisefail(answer, "dpiterinit");
  int keys = 0;
  while (char *key = qdbmapi.dpiternext(depot, &sp)) {
    ++keys;
    qdbmapi.cbfree(key);
  }
  if (*qdbmapi.dpecodeptr() != DP_ENOITEM) return exercisefail(answer, "dpiternext");
  if (keys != 2) return exercisewrong(answer, "dpiternext", "not the two keys stored");
  if (!qdbmapi.dpsync(depot)) return exercisefail(answer, "dpsync");
  if (!qdbmapi.dpoptimize(depot, -1)) return exercisefail(answer, "dpoptimize");
  return checkcomplete;
}

int exercisedepot(std::string *answer) {
  DEPOT *depot = qdbmapi.dpopen("depot", DP_OWRITER | DP_OCREAT | DP_OTRUNC, -1);
  if (depot == nullptr) return exercisefail(answer, "dpopen");
  int status = exercisedepotwrite(depot, answer);
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, "dpclose");
  if (status != checkcomplete) return status;
  depot = qdbmapi.dpopen("depot", DP_OREADER, -1);
  if (depot == nullptr) return exercisefail(answer, "dpopen");
  int sp = 0;
  char *value = qdbmapi.dpget(depot, "beta", -1, 0, -1, &sp);
  status = exerciseread(value, sp, "second", answer, "dpget", "not the value stored");
  status = exerciseclosed(status, qdbmapi.dpclose(depot), answer, "dpclose");
  return status == checkcomplete ? exerciseok(answer) : status;
}

/* Whether the cursor stands on that record. */
template <typename TREE>
bool exerciseat(const checktreeslots<TREE> &s, TREE *tree, const char *key, const char *value) {
  int sp = 0;
  char *got = s.curkey(tree, &sp);
  if (!exercisesame(got, sp, key)) return false;
  got = s.curval(tree, &sp);
  return exercisesame(got, sp, value);
}

/* The writer's steps on a new tree; the caller closes it. */
template <typename TREE>
int exercisetreewrite(const checktreeslots<TREE> &s, TREE *tree, std::string *answer) {
  const std::string p = s.prefix;
  const char *records[][2] = {
      {"fruit", "apple"}, {"nut", "hazel"}, {"fruit", "pear"}, {"berry", "currant"}};
  for (const auto &record : records) {
    if (!s.put(tree, record[0], -1, record[1], -1, VL_DDUP)) return exercisefail(answer, p + "put");
  }
  if (s.vnum(tree, "fruit", -1) != 2) {
    return exercisewrong(answer, p + "vnum", "not the two duplicates stored");
  }
  /* The records come in key order, duplicates in the order stored. */
  const char *order[][2] = {
      {"berry", "currant"}, {"fruit", "apple"}, {"fruit", "pear"}, {"nut", "hazel"}};
  if (!s.curfirst(tree)) return exercisefail(answer, p + "curfirst");
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !s.curnext(tree)) return exercisefail(answer, p + "curnext");
    if (!exerciseat(s, tree, order[i][0], order[i][1])) {
      return exercisewrong(answer, p + "curnext", "not the records in order");
    }
  }
  if (s.curnext(tree)) return exercisewrong(answer, p + "curnext", "a record past the last");
  if (!s.curjump(tree, "f", -1, VL_JFORWARD)) return exercisefail(answer, p + "curjump");
  if (!exerciseat(s, tree, "fruit", "apple")) {
    return exercisewrong(answer, p + "curjump", "not the first record from the key on");
  }
  if (!s.tranbegin(tree)) return exercisefail(answer, p + "tranbegin");
  if (!s.put(tree, "grape", -1, "muscat", -1, VL_DOVER)) return exercisefail(answer, p + "put");
  if (!s.trancommit(tree)) return exercisefail(answer, p + "trancommit");
  if (!s.tranbegin(tree)) return exercisefail(answer, p + "tranbegin");
  if (!s.put(tree, "plum", -1, "damson", -1, VL_DOVER)) return exercisefail(answer, p + "put");
  if (!s.tranabort(tree)) return exercisefail(answer, p + "tranabort");
  return checkcomplete;
}

/* Reopened as a reader, the tree holds the committed record and not the aborted one. */
template <typename TREE>
int exercisetreeread(const checktreeslots<TREE> &s, TREE *tree, std::string *answer) {
  const std::string p = s.prefix;
  int sp = 0;
  char *value = s.get(tree, "grape", -1, &sp);
  if (exerciseread(value, sp, "muscat", answer, p + "get", "not the value committed") !=
      checkcomplete) {
    return checkfailed;
  }
  value = s.get(tree, "plum", -1, &sp);
  if (value != nullptr) {
    qdbmapi.cbfree(value);
    return exercisewrong(answer, p + "tranabort", "the aborted record is there");
  }
  return checkcomplete;
}

template <typename TREE>
int exercisetree(const checktreeslots<TREE> &s, const char *file, std::string *answer) {
  const int modes[] = {VL_OWRITER | VL_OCREAT | VL_OTRUNC, VL_OREADER};
  int status = checkcomplete;
  for (int i = 0; i < 2 && status == checkcomplete; ++i) {
    TREE *tree = s.open(file, modes[i], checkcompare);
    if (tree == nullptr) return exercisefail(answer, std::string(s.prefix) + "open");
    status = i == 0 ? exercisetreewrite(s, tree, answer) : exercisetreeread(s, tree, answer);
    status = exerciseclosed(status, s.close(tree), answer, std::string(s.prefix) + "close");
  }
  return status == checkcomplete ? exerciseok(answer) : status;
}

int exercisevilla(std::string *answer) { return exercisetree(checkvilla(), "villa", answer); }

int exercisevista(std::string *answer) { return exercisetree(checkvista(), "vista", answer); }

/* Of three documents, two hold the word searched for. */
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
int exerciseodeumwrite(ODEUM *odeum, int *ids, std::string *answer) {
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
    if (!stored) return exercisefail(answer, "odput");
  }
  for (int i = 0; i < 3; ++i) {
    ids[i] = qdbmapi.odgetidbyuri(odeum, odeumdocuments[i][0]);
    if (ids[i] < 0) return exercisefail(answer, "odgetidbyuri");
  }
  if (!qdbmapi.odsync(odeum)) return exercisefail(answer, "odsync");
  int count = 0;
  ODPAIR *pairs = qdbmapi.odsearch(odeum, "tree", -1, &count);
  if (pairs == nullptr) return exercisefail(answer, "odsearch");
  if (!exercisefound(pairs, count, ids)) {
    return exercisewrong(answer, "odsearch", "not the two documents with the word");
  }
  ODDOC *doc = qdbmapi.odgetbyid(odeum, ids[1]);
  if (doc == nullptr) return exercisefail(answer, "odgetbyid");
  const bool same = std::strcmp(qdbmapi.oddocuri(doc), odeumdocuments[1][0]) == 0;
  qdbmapi.oddocclose(doc);
  if (!same) return exercisewrong(answer, "odgetbyid", "not the document of that id");
  return checkcomplete;
}

/* Reopened as a reader, it holds the three documents and gives the same search result. */
int exerciseodeumread(ODEUM *odeum, const int *ids, std::string *answer) {
  if (qdbmapi.oddnum(odeum) != 3) {
    return exercisewrong(answer, "oddnum", "not the three documents stored");
  }
  int count = 0;
  ODPAIR *pairs = qdbmapi.odsearch(odeum, "tree", -1, &count);
  if (pairs == nullptr) return exercisefail(answer, "odsearch");
  if (!exercisefound(pairs, count, ids)) {
    return exercisewrong(answer, "odsearch", "not the two documents with the word");
  }
  return checkcomplete;
}

int exerciseodeum(std::string *answer) {
  const int modes[] = {OD_OWRITER | OD_OCREAT | OD_OTRUNC, OD_OREADER};
  int ids[3];
  int status = checkcomplete;
  for (int i = 0; i < 2 && status == checkcomplete; ++i) {
    ODEUM *odeum = qdbmapi.odopen("odeum", modes[i]);
    if (odeum == nullptr) return exercisefail(answer, "odopen");
    status =
        i == 0 ? exerciseodeumwrite(odeum, ids, answer) : exerciseodeumread(odeum, ids, answer);
    status = exerciseclosed(status, qdbmapi.odclose(odeum), answer, "odclose");
  }
  return status == checkcomplete ? exerciseok(answer) : status;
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

/* Enough records that they fill every bucket of a map many times over, under keys of every
 * length and byte, so that a hash that goes wrong shows: a record put where a get does not
 * look, or a bucket index out of the map. */
const std::uint32_t cabinrecords = 20000;

/* A map's round trip: every record put, one in three put again, one in five removed, one in
 * seven handed over with cbmapputvbuf; then each read back, and the map walked and counted. */
int exercisecabinmap(std::string *answer) {
  CBMAP *map = qdbmapi.cbmapopen();
  for (std::uint32_t i = 0; i < cabinrecords; ++i) {
    const std::string key = contentkey(i), value = contentvalue(i, 0);
    qdbmapi.cbmapput(map, key.data(), static_cast<int>(key.size()), value.data(),
                     static_cast<int>(value.size()), 1);
  }
  std::uint32_t expected = cabinrecords;
  for (std::uint32_t i = 0; i < cabinrecords; ++i) {
    const std::string key = contentkey(i);
    const int ksiz = static_cast<int>(key.size());
    if (i % 5 == 4) {
      if (!qdbmapi.cbmapout(map, key.data(), ksiz)) {
        qdbmapi.cbmapclose(map);
        return exercisewrong(answer, "cbmapout", "a record stored is not there");
      }
      --expected;
    } else if (i % 7 == 2) {
      /* The map takes the region over, so it comes from QDBM's own allocator. */
      const std::string value = contentvalue(i, 1);
      char *region = static_cast<char *>(qdbmapi.cbmalloc(static_cast<int>(value.size()) + 1));
      std::memcpy(region, value.data(), value.size());
      qdbmapi.cbmapputvbuf(map, key.data(), ksiz, region, static_cast<int>(value.size()));
    } else if (i % 3 == 1) {
      const std::string value = contentvalue(i, 1);
      qdbmapi.cbmapput(map, key.data(), ksiz, value.data(), static_cast<int>(value.size()), 1);
    }
  }
  const char *wrong = nullptr;
  for (std::uint32_t i = 0; i < cabinrecords && wrong == nullptr; ++i) {
    const std::string key = contentkey(i);
    int sp = 0;
    const char *value = qdbmapi.cbmapget(map, key.data(), static_cast<int>(key.size()), &sp);
    const std::string want = contentvalue(i, i % 7 == 2 || i % 3 == 1 ? 1 : 0);
    if (i % 5 == 4) {
      if (value != nullptr) wrong = "a record removed is there";
    } else if (value == nullptr) {
      wrong = "a record stored is not there";
    } else if (sp != static_cast<int>(want.size()) ||
               std::memcmp(value, want.data(), want.size()) != 0) {
      wrong = "not the value stored";
    }
  }
  std::uint32_t walked = 0;
  qdbmapi.cbmapiterinit(map);
  while (qdbmapi.cbmapiternext(map, nullptr) != nullptr) ++walked;
  const int records = qdbmapi.cbmaprnum(map);
  qdbmapi.cbmapclose(map);
  if (wrong != nullptr) return exercisewrong(answer, "cbmapget", wrong);
  if (walked != expected || records != static_cast<int>(expected)) {
    return exercisewrong(answer, "cbmapiternext", "not the records stored");
  }
  return checkcomplete;
}

int exercisecabin(std::string *answer) {
  if (exercisecabinmap(answer) != checkcomplete) return checkfailed;

  /* A long list sorted: the same keys, in the order of their bytes as the build's char has
   * them (QDBM's own makefile makes it signed, a platform's default may not). */
  CBLIST *list = qdbmapi.cblistopen();
  for (std::uint32_t i = 0; i < cabinrecords; ++i) {
    const std::string key = contentkey(cabinrecords - 1 - i);
    qdbmapi.cblistpush(list, key.data(), static_cast<int>(key.size()));
  }
  qdbmapi.cblistsort(list);
  bool bysigned = true, byunsigned = true;
  for (int i = 1; i < qdbmapi.cblistnum(list); ++i) {
    int asize = 0, bsize = 0;
    const char *a = qdbmapi.cblistval(list, i - 1, &asize);
    const char *b = qdbmapi.cblistval(list, i, &bsize);
    byunsigned = byunsigned && checkcompare(a, asize, b, bsize) < 0;
    int order = 0;
    for (int k = 0; k < asize && k < bsize && order == 0; ++k) {
      order = static_cast<signed char>(a[k]) - static_cast<signed char>(b[k]);
    }
    bysigned = bysigned && (order != 0 ? order : asize - bsize) < 0;
  }
  const bool sorted =
      qdbmapi.cblistnum(list) == static_cast<int>(cabinrecords) && (bysigned || byunsigned);
  qdbmapi.cblistclose(list);
  if (!sorted) return exercisewrong(answer, "cblistsort", "not the values in order");

  /* A datum grows piece by piece, past many reallocations. */
  CBDATUM *datum = qdbmapi.cbdatumopen("chunk", -1);
  std::string joined = "chunk";
  for (std::uint32_t i = 0; i < 2000; ++i) {
    const std::string piece = contentvalue(i, 2);
    qdbmapi.cbdatumcat(datum, piece.data(), static_cast<int>(piece.size()));
    joined += piece;
  }
  const bool same = qdbmapi.cbdatumsize(datum) == static_cast<int>(joined.size()) &&
                    std::memcmp(qdbmapi.cbdatumptr(datum), joined.data(), joined.size()) == 0;
  qdbmapi.cbdatumclose(datum);
  if (!same) return exercisewrong(answer, "cbdatumcat", "not the bytes joined");

  list = qdbmapi.cbsplit("a,b,,c", -1, ",");
  const char *pieces[] = {"a", "b", "", "c"};
  const bool split = exerciselist(list, pieces, 4);
  qdbmapi.cblistclose(list);
  if (!split) return exercisewrong(answer, "cbsplit", "not the four pieces");

  const char bytes[] = {'\0', 'Q', '\xff', '=', '\n', '+', '/'};
  char *encoded = qdbmapi.cbbaseencode(bytes, sizeof bytes);
  if (encoded == nullptr) return exercisewrong(answer, "cbbaseencode", "no result");
  int sp = 0;
  char *decoded = qdbmapi.cbbasedecode(encoded, &sp);
  qdbmapi.cbfree(encoded);
  if (!exercisesame(decoded, sp, std::string(bytes, sizeof bytes))) {
    return exercisewrong(answer, "cbbasedecode", "not the bytes encoded");
  }

  const char url[] = "a b/c?d=e&f=\xc3\xa9~";
  encoded = qdbmapi.cburlencode(url, -1);
  if (encoded == nullptr) return exercisewrong(answer, "cburlencode", "no result");
  const bool escaped = std::strchr(encoded, ' ') == nullptr && std::strchr(encoded, '&') == nullptr;
  decoded = qdbmapi.cburldecode(encoded, &sp);
  qdbmapi.cbfree(encoded);
  if (!escaped) {
    qdbmapi.cbfree(decoded);
    return exercisewrong(answer, "cburlencode", "reserved characters left as they are");
  }
  if (!exercisesame(decoded, sp, url)) {
    return exercisewrong(answer, "cburldecode", "not the text encoded");
  }
  return exerciseok(answer);
}

/* A text that repeats, so that each codec has something to compress. */
const std::string codectext =
    "QDBM QDBM QDBM: a library of routines for managing a database. QDBM QDBM QDBM QDBM.";

typedef char *(*exercisecodec)(const char *, int, int *);

/* One codec's round trip: whether the build has it, or its failure in the answer. */
enum { codecmissing, codecworks, codecfails };
int exerciseroundtrip(exercisecodec encode, exercisecodec decode, const char *decodename,
                      std::string *answer) {
  int sp = 0;
  char *packed = encode(codectext.data(), static_cast<int>(codectext.size()), &sp);
  if (packed == nullptr) return codecmissing;
  int unpackedsize = 0;
  char *unpacked = decode(packed, sp, &unpackedsize);
  qdbmapi.cbfree(packed);
  if (unpacked == nullptr) {
    exercisewrong(answer, decodename, "no result");
    return codecfails;
  }
  if (!exercisesame(unpacked, unpackedsize, codectext)) {
    exercisewrong(answer, decodename, "not the bytes encoded");
    return codecfails;
  }
  return codecworks;
}

/* The line of an optional part: "yes", or what the build lacks in words. */
int exerciseoption(int found, const char *part, std::string *answer) {
  if (found == codecfails) return checkfailed;
  if (found == codecmissing) {
    *answer = std::string("no (this build has no ") + part + " support)";
    return checkcomplete;
  }
  return exerciseok(answer, "yes");
}

int exercisezlib(std::string *answer) {
  int found = exerciseroundtrip(qdbmapi.cbdeflate, qdbmapi.cbinflate, "cbinflate", answer);
  if (found == codecworks) {
    found = exerciseroundtrip(qdbmapi.cbgzencode, qdbmapi.cbgzdecode, "cbgzdecode", answer);
    if (found == codecmissing) {
      return exercisewrong(answer, "cbgzencode", "no result, though cbdeflate works");
    }
  }
  return exerciseoption(found, "zlib", answer);
}

int exerciselzo(std::string *answer) {
  return exerciseoption(
      exerciseroundtrip(qdbmapi.cblzoencode, qdbmapi.cblzodecode, "cblzodecode", answer), "LZO",
      answer);
}

int exercisebzip2(std::string *answer) {
  return exerciseoption(
      exerciseroundtrip(qdbmapi.cbbzencode, qdbmapi.cbbzdecode, "cbbzdecode", answer), "bzip2",
      answer);
}

int exerciseiconv(std::string *answer) {
  const std::string utf8 =
      "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
      "e";
  const std::string latin1 =
      "Caf\xe9 cr\xe8me br\xfbl\xe9"
      "e";
  int sp = 0, missing = 0;
  char *converted = qdbmapi.cbiconv(utf8.c_str(), -1, "UTF-8", "ISO-8859-1", &sp, &missing);
  if (converted == nullptr) return exerciseoption(codecmissing, "iconv", answer);
  /* It is compared, and so released, first. */
  if (!exercisesame(converted, sp, latin1) || missing != 0) {
    return exercisewrong(answer, "cbiconv", "not the ISO-8859-1 text");
  }
  converted = qdbmapi.cbiconv(latin1.c_str(), -1, "ISO-8859-1", "UTF-8", &sp, &missing);
  if (converted == nullptr) return exercisewrong(answer, "cbiconv", "no result back to UTF-8");
  if (!exercisesame(converted, sp, utf8) || missing != 0) {
    return exercisewrong(answer, "cbiconv", "not the UTF-8 text");
  }
  return exerciseoption(codecworks, "iconv", answer);
}

}  // namespace

/* The optional parts are Cabin's functions. */
const roundtrip roundtrips[] = {
    {"depot", "depot", exercisedepot}, {"villa", "villa", exercisevilla},
    {"vista", "vista", exercisevista}, {"odeum", "odeum", exerciseodeum},
    {"cabin", "cabin", exercisecabin}, {"zlib", "cabin", exercisezlib},
    {"lzo", "cabin", exerciselzo},     {"bzip2", "cabin", exercisebzip2},
    {"iconv", "cabin", exerciseiconv}};
const int roundtripcount = static_cast<int>(sizeof roundtrips / sizeof roundtrips[0]);
