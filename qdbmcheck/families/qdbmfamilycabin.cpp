/* Cabin: QDBM's utilities, in memory, and the optional parts a build may have (zlib, LZO,
 * bzip2, iconv), which are Cabin's functions. */
#include <cstring>

#include "qdbmapi.h"
#include "qdbmfamilies.h"
#include "qdbmfamily.h"
#include "qdbmtree.h"

namespace {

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

extern const family cabinfamily = {"cabin", "cabin", nullptr, nullptr, exercisecabin,
                                   nullptr, false,   nullptr, nullptr};
extern const family zlibfamily = {"zlib",  "cabin", nullptr, nullptr, exercisezlib,
                                  nullptr, false,   nullptr, nullptr};
extern const family lzofamily = {"lzo",   "cabin", nullptr, nullptr, exerciselzo,
                                 nullptr, false,   nullptr, nullptr};
extern const family bzip2family = {"bzip2", "cabin", nullptr, nullptr, exercisebzip2,
                                   nullptr, false,   nullptr, nullptr};
extern const family iconvfamily = {"iconv", "cabin", nullptr, nullptr, exerciseiconv,
                                   nullptr, false,   nullptr, nullptr};
