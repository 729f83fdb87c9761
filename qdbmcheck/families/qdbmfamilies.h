/* The families qdbmcheck knows, one row each, in the order of its report: what each needs of a
 * library, its round trip for --exercise and, for those with files, the files it writes for
 * --write and the reader that --read compares them with. Everything that lists the families
 * (the usage text, the children's work, the manifest, --families, the tests) takes them from
 * here (qdbmfamilies.cpp, which says what adding a family takes). Each family's code is in a
 * file of the families (qdbmfamily*.cpp); what they share is in qdbmfamily.h. */
#ifndef QDBMFAMILIES_H
#define QDBMFAMILIES_H

#include <string>
#include <vector>

struct family {
  const char *name;  /* its line in the report */
  const char *needs; /* the catalogue family whose names it needs, every one */
  /* When it needs names beyond the catalogue: binds them from the bound library and returns
   * those it lacks, with ", " between them ("" for none). Null when it needs none. */
  std::string (*bind)(void);
  /* The words of a line for a build that lacks those names when that is no fault of the
   * build (a part a build may leave out); null: the names are missing, as the catalogue's. */
  const char *absent;
  /* The round trip: in a scratch folder, its answer ("ok", "yes", "no (...)", "FAILED: ...")
   * and checkcomplete or checkfailed. */
  int (*exercise)(std::string *answer);
  /* The files and folders it writes into a folder, as the manifest lists them; null when it
   * writes none. */
  const char *files;
  bool folders; /* they are folders (Curia's) */
  /* Writes them into the folder, with the answer "written" or "FAILED: ..."; reads them back
   * as a reader, with the answer "ok", "refused: ..." or "MISREAD: ..." and the verdict. */
  int (*write)(const std::string &dir, std::string *answer);
  int (*read)(const std::string &dir, std::string *answer);
};

/* Every family, in the order of the report. */
std::vector<const family *> familylist(void);

/* The files and folders the family writes, each name once; none when it writes none. To write
 * them into a folder of one's own (as --write does, in a child): familyload the library for the
 * family, then its write. */
std::vector<std::string> familyfiles(const family &f);

/* The family of that name; null when there is none. */
const family *familyfind(const std::string &name);

/* In a child: binds the library file as far as it goes, and the family's names beyond the
 * catalogue, and returns true when the family has all the names it needs. Otherwise the answer
 * says why the family is not run ("NOTRUN: lacks NAMES", its words for a part a build may
 * leave out, or that the library did not load) and verdict is the status that deserves. */
bool familyload(const std::string &file, const family &f, const char *notrun, std::string *answer,
                int *verdict);

#endif
