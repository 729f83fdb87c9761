/* Odeum: an inverted index of documents, in a folder. */
#include <cstring>
#include <set>

#include "qdbmapi.h"
#include "qdbmfamilies.h"
#include "qdbmfamily.h"

namespace {

/* Of three documents, two hold the word searched for. */
const char *const odeumtrip[][2] = {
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
  for (const auto &document : odeumtrip) {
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
    ids[i] = qdbmapi.odgetidbyuri(odeum, odeumtrip[i][0]);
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
  const bool same = std::strcmp(qdbmapi.oddocuri(doc), odeumtrip[1][0]) == 0;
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

/* Words as odeum.c breaks and normalizes them: a text cut at spaces, then into runs of
 * delimiters !"#$%&'()*<=>?[\]^`{|}~ and of other bytes; a normal form lowers the ASCII
 * letters alone (not the bytes of UTF-8), drops the glue +,-.:;@ at its end and is empty for
 * delimiters alone. The expected words, from that rule. */
const char odeumtext[] =
    "Hello, World!  (Tree) e-mail:x@y.org \"Zo\xC3\xAB\" \xC3\x85NGSTR\xC3\x96M ...";
const char *const odeumbroken[] = {"Hello,",
                                   "World",
                                   "!",
                                   "(",
                                   "Tree",
                                   ")",
                                   "e-mail:x@y.org",
                                   "\"",
                                   "Zo\xC3\xAB",
                                   "\"",
                                   "\xC3\x85NGSTR\xC3\x96M",
                                   "..."};
const char *const odeumnormal[][2] = {{"Hello,", "hello"},
                                      {"World", "world"},
                                      {"!", ""},
                                      {"(", ""},
                                      {"e-mail:x@y.org", "e-mail:x@y.org"},
                                      {"Zo\xC3\xAB", "zo\xC3\xAB"},
                                      {"\xC3\x85NGSTR\xC3\x96M", "\xC3\x85ngstr\xC3\x96m"},
                                      {"...", ""},
                                      {"MiXeD", "mixed"},
                                      {"Q&A", "q&a"},
                                      {"&&&", ""},
                                      {"END.;:", "end"},
                                      {"@Home", "@home"},
                                      {"C++", "c"},
                                      {"\xC3\x89"
                                       "COLE",
                                       "\xC3\x89"
                                       "cole"}};

/* The words of a text, normalized, into a new document. */
ODDOC *odeumdocument(const std::string &uri, const char *text) {
  ODDOC *doc = qdbmapi.oddocopen(uri.c_str());
  CBLIST *words = qdbmapi.odbreaktext(text);
  for (int i = 0; i < qdbmapi.cblistnum(words); ++i) {
    const char *asis = qdbmapi.cblistval(words, i, nullptr);
    char *normal = qdbmapi.odnormalizeword(asis);
    if (*normal != '\0') qdbmapi.oddocaddword(doc, normal, asis);
    qdbmapi.cbfree(normal);
  }
  qdbmapi.cblistclose(words);
  return doc;
}

int odeumbreaks(std::string *answer) {
  CBLIST *words = qdbmapi.odbreaktext(odeumtext);
  const int n = sizeof odeumbroken / sizeof odeumbroken[0];
  bool same = qdbmapi.cblistnum(words) == n;
  for (int i = 0; same && i < n; ++i)
    same = std::strcmp(qdbmapi.cblistval(words, i, nullptr), odeumbroken[i]) == 0;
  qdbmapi.cblistclose(words);
  if (!same) return exercisewrong(answer, "odbreaktext", "not the words of the text");
  for (const auto &word : odeumnormal) {
    char *normal = qdbmapi.odnormalizeword(word[0]);
    const bool right = std::strcmp(normal, word[1]) == 0;
    qdbmapi.cbfree(normal);
    if (!right)
      return exercisewrong(answer, "odnormalizeword",
                           ("not the normal form of " + std::string(word[0])).c_str());
  }
  return checkcomplete;
}

/* 61 documents more in the round trip's database: the first holds the text above, each other
 * the word "Common" and, one in two, "Tree". Searches for their normal forms, of many hits and
 * of a few, and one cut, once the database is closed and opened again as a reader. */
const int odeumshared = 60;

std::string odeumwideuri(int i) { return "http://example.org/" + std::to_string(i); }

int odeumwidesearch(ODEUM *odeum, std::string *answer) {
  std::set<std::string> common, tree, first = {odeumwideuri(0)};
  /* Beside the round trip's first and third, in the same database. */
  tree = {odeumwideuri(0), odeumtrip[0][0], odeumtrip[2][0]};
  for (int i = 1; i <= odeumshared; ++i) {
    common.insert(odeumwideuri(i));
    if (i % 2 == 1) tree.insert(odeumwideuri(i));
  }
  const struct {
    const char *word;
    int max;
    const std::set<std::string> *want;
  } searches[] = {{"common", -1, &common},        {"tree", -1, &tree},
                  {"hello", -1, &first},          {"zo\xC3\xAB", -1, &first},
                  {"e-mail:x@y.org", -1, &first}, {"common", 10, &common}};
  for (const auto &search : searches) {
    int count = 0;
    ODPAIR *pairs = qdbmapi.odsearch(odeum, search.word, search.max, &count);
    if (pairs == nullptr) return exercisefail(answer, "odsearch");
    std::set<std::string> found;
    for (int k = 0; k < count; ++k) {
      if (ODDOC *doc = qdbmapi.odgetbyid(odeum, pairs[k].id)) {
        if (search.want->count(qdbmapi.oddocuri(doc)) != 0) found.insert(qdbmapi.oddocuri(doc));
        qdbmapi.oddocclose(doc);
      }
    }
    qdbmapi.cbfree(pairs);
    const std::size_t want =
        search.max < 0 ? search.want->size() : static_cast<std::size_t>(search.max);
    if (count != static_cast<int>(want) || found.size() != want)
      return exercisewrong(answer, "odsearch",
                           (std::to_string(found.size()) + " documents with \"" + search.word +
                            "\", not " + std::to_string(want))
                               .c_str());
  }
  if (qdbmapi.odsearchdnum(odeum, "common") != odeumshared)
    return exercisewrong(answer, "odsearchdnum", "not the number of documents with the word");
  return checkcomplete;
}

int odeumwide(std::string *answer) {
  if (odeumbreaks(answer) != checkcomplete) return checkfailed;
  const int modes[] = {OD_OWRITER, OD_OREADER};
  int status = checkcomplete;
  for (int m = 0; m < 2 && status == checkcomplete; ++m) {
    ODEUM *odeum = qdbmapi.odopen("odeum", modes[m]);
    if (odeum == nullptr) return exercisefail(answer, "odopen");
    for (int i = 0; m == 0 && i <= odeumshared && status == checkcomplete; ++i) {
      const std::string text = i == 0 ? odeumtext
                                      : "Common, shared by " + std::to_string(i) +
                                            (i % 2 == 1 ? " Tree" : " rock") + "!";
      ODDOC *doc = odeumdocument(odeumwideuri(i), text.c_str());
      if (!qdbmapi.odput(odeum, doc, -1, 1)) status = exercisefail(answer, "odput");
      qdbmapi.oddocclose(doc);
    }
    /* Searched as a reader only: on the writer it would take an odsync, which syncs each of
     * some 30 files to the disk (the round trip above searches a writer). */
    if (status == checkcomplete && m == 1) status = odeumwidesearch(odeum, answer);
    status = exerciseclosed(status, qdbmapi.odclose(odeum), answer, "odclose");
  }
  return status;
}

int odeumexercise(std::string *answer) {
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
  if (status == checkcomplete) status = odeumwide(answer);
  return status == checkcomplete ? exerciseok(answer) : status;
}

/* Documents of words from a small vocabulary, so that each word is in many of them; one in
 * seven stored again with other words, one in ten removed. A search for each word must find
 * exactly the documents that hold it. */
const std::uint32_t odeumdocuments = 150, odeumwords = 200;

std::string odeumword(std::uint32_t w) {
  return std::string("w") + static_cast<char>('a' + w % 26) + static_cast<char>('a' + w / 26);
}

std::string odeumuri(std::uint32_t i) { return "doc:" + std::to_string(i); }

std::vector<std::uint32_t> odeumwordsof(std::uint32_t i, std::uint32_t variant) {
  std::uint32_t state = i * 2654435761u + variant * 40503u + 1;
  std::vector<std::uint32_t> words(20 + (i * 13 + variant) % 40);
  for (std::uint32_t &w : words) w = contentnext(&state) % odeumwords;
  return words;
}

/* The plan: visit(true, i, variant) stores document i, visit(false, i, 0) removes it. */
template <typename VISIT>
bool odeumplan(VISIT visit) {
  bool done = true;
  for (std::uint32_t i = 0; i < odeumdocuments && done; ++i) done = visit(true, i, 0u);
  for (std::uint32_t i = 2; i < odeumdocuments && done; i += 7) done = visit(true, i, 1u);
  for (std::uint32_t i = 3; i < odeumdocuments && done; i += 10) done = visit(false, i, 0u);
  return done;
}

/* The plan applied: each document there, with the variant of its words. */
std::map<std::uint32_t, std::uint32_t> odeumexpected(void) {
  std::map<std::uint32_t, std::uint32_t> model;
  odeumplan([&](bool put, std::uint32_t i, std::uint32_t variant) {
    if (put)
      model[i] = variant;
    else
      model.erase(i);
    return true;
  });
  return model;
}

/* How word k of a document stands in its text, as a client's text has it: capitalized, in
 * capitals, with a comma (glue, which normalizing drops), before a "!" (a delimiter, which
 * odbreaktext makes a word of its own, normalized to nothing), or as it is. */
std::string odeumasis(std::uint32_t w, std::size_t k) {
  std::string word = odeumword(w);
  if (k % 3 == 0) word[0] = 'W';
  if (k % 5 == 1)
    word = "W" + std::string(1, static_cast<char>(word[1] - 'a' + 'A')) +
           static_cast<char>(word[2] - 'a' + 'A');
  if (k % 7 == 2) word += ",";
  return word;
}

/* The text of document i: its words between spaces, and nothing after the last. */
std::string odeumtextof(std::uint32_t i, std::uint32_t variant) {
  const std::vector<std::uint32_t> words = odeumwordsof(i, variant);
  std::string text;
  for (std::size_t k = 0; k < words.size(); ++k) {
    text += (k == 0 ? "" : " ") + odeumasis(words[k], k) + (k % 11 == 5 ? "!" : "");
  }
  return text;
}

int odeumput(ODEUM *odeum, std::uint32_t i, std::uint32_t variant) {
  ODDOC *doc = odeumdocument(odeumuri(i), odeumtextof(i, variant).c_str());
  qdbmapi.oddocaddattr(doc, "title", ("document " + std::to_string(i)).c_str());
  const int stored = qdbmapi.odput(odeum, doc, -1, 1);
  qdbmapi.oddocclose(doc);
  return stored;
}

int odeumwrite(const std::string &dir, std::string *answer) {
  ODEUM *odeum = qdbmapi.odopen(pathin(dir, "odeum").c_str(), OD_OWRITER | OD_OCREAT | OD_OTRUNC);
  if (odeum == nullptr) return writefailed(answer, "odeum", "odopen");
  const bool done = odeumplan([&](bool put, std::uint32_t i, std::uint32_t variant) {
    return put ? odeumput(odeum, i, variant) != 0 : qdbmapi.odout(odeum, odeumuri(i).c_str()) != 0;
  });
  if (!done) {
    writefailed(answer, "odeum", "odput");
    qdbmapi.odclose(odeum);
    return checkfailed;
  }
  if (!qdbmapi.odclose(odeum)) return writefailed(answer, "odeum", "odclose");
  return written(answer);
}

typedef std::map<std::uint32_t, std::uint32_t> odeummodel;

tally odeumcheckdocuments(ODEUM *odeum, const odeummodel &model) {
  tally t;
  for (std::uint32_t i = 0; i < odeumdocuments; ++i) {
    const auto there = model.find(i);
    t.expected += there != model.end();
    ODDOC *doc = qdbmapi.odget(odeum, odeumuri(i).c_str());
    if (doc == nullptr) {
      if (*qdbmapi.dpecodeptr() != DP_ENOITEM) {
        ++t.unreadable;
      } else if (there != model.end()) {
        ++t.missing;
      }
      continue;
    }
    if (there == model.end()) {
      ++t.extra;
    } else {
      const char *title = qdbmapi.oddocgetattr(doc, "title");
      const CBLIST *normal = qdbmapi.oddocnwords(doc), *asis = qdbmapi.oddocawords(doc);
      const std::vector<std::uint32_t> want = odeumwordsof(i, there->second);
      bool same = title != nullptr && std::string(title) == "document " + std::to_string(i) &&
                  qdbmapi.cblistnum(normal) == static_cast<int>(want.size()) &&
                  qdbmapi.cblistnum(asis) == static_cast<int>(want.size());
      for (std::size_t k = 0; same && k < want.size(); ++k) {
        const int n = static_cast<int>(k);
        same = qdbmapi.cblistval(normal, n, nullptr) == odeumword(want[k]) &&
               qdbmapi.cblistval(asis, n, nullptr) == odeumasis(want[k], k);
      }
      t.wrong += !same;
    }
    qdbmapi.oddocclose(doc);
  }
  if (qdbmapi.oddnum(odeum) != static_cast<int>(t.expected)) {
    t.also = "a count of " + std::to_string(qdbmapi.oddnum(odeum));
  }
  return t;
}

/* A query's text as odmgr reads it: broken into words and normalized by the library; its first
 * word that is left, "" for none. */
std::string odeumquery(const std::string &text) {
  std::string word;
  CBLIST *words = qdbmapi.odbreaktext(text.c_str());
  for (int i = 0; i < qdbmapi.cblistnum(words) && word.empty(); ++i) {
    char *normal = qdbmapi.odnormalizeword(qdbmapi.cblistval(words, i, nullptr));
    word = normal;
    qdbmapi.cbfree(normal);
  }
  qdbmapi.cblistclose(words);
  return word;
}

/* Each word searched for as a client searches a query of one word, capitalized, broken and
 * normalized by the library: the documents found (deleted ones left out) against those that hold
 * it. A search that finds others is wrong; one that finds nothing where it should, missing. */
tally odeumchecksearches(ODEUM *odeum, const odeummodel &model) {
  std::vector<std::set<std::string>> holding(odeumwords);
  for (const auto &[i, variant] : model) {
    for (std::uint32_t w : odeumwordsof(i, variant)) holding[w].insert(odeumuri(i));
  }
  tally t;
  t.expected = odeumwords;
  for (std::uint32_t w = 0; w < odeumwords; ++w) {
    int count = 0;
    const std::string query = odeumquery(odeumasis(w, 0));
    if (query.empty()) {
      t.missing += !holding[w].empty();
      continue;
    }
    ODPAIR *pairs = qdbmapi.odsearch(odeum, query.c_str(), -1, &count);
    if (pairs == nullptr) {
      ++t.unreadable;
      continue;
    }
    std::set<std::string> found;
    for (int k = 0; k < count; ++k) {
      if (ODDOC *doc = qdbmapi.odgetbyid(odeum, pairs[k].id)) {
        found.insert(qdbmapi.oddocuri(doc));
        qdbmapi.oddocclose(doc);
      }
    }
    qdbmapi.cbfree(pairs);
    if (found.empty() && !holding[w].empty()) {
      ++t.missing;
    } else if (found != holding[w]) {
      ++t.wrong;
    }
  }
  return t;
}

int odeumread(const std::string &dir, std::string *answer) {
  const odeummodel model = odeumexpected();
  reading r;
  ODEUM *odeum = qdbmapi.odopen(pathin(dir, "odeum").c_str(), OD_OREADER);
  if (odeum == nullptr) {
    r.refuse("odeum");
  } else {
    r.count(odeumcheckdocuments(odeum, model), "odeum", "documents");
    r.count(odeumchecksearches(odeum, model), "odeum", "searches");
    qdbmapi.odclose(odeum);
  }
  return r.verdict(answer);
}

}  // namespace

extern const family odeumfamily = {"odeum", "odeum", nullptr,    nullptr,  odeumexercise,
                                   "odeum", true,    odeumwrite, odeumread};
