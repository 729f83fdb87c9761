/* The reference: the digests of the files that known-good builds of each QDBM version write
 * with qdbmcheck --write, one set per byte order (qdbmreference.txt, built in; made again by
 * scripts/qdbmreference). A correct QDBM writes the same bytes on every platform of one byte
 * order, so a build's files are judged by it alone, even those of a build that reads its own
 * wrong files back as it wrote them. */
#ifndef QDBMREFERENCE_H
#define QDBMREFERENCE_H

#include <string>
#include <vector>

/* What a file is beside the reference. */
enum {
  referencesame,
  referencediffers,
  referencenone /* no digest of it (of that version and order, or of that file) */
};

struct referencefile {
  std::string file; /* its path under the folder, with '/' */
  int verdict;
};

/* The reference's text: the one built in, or for tests and diagnosis the file that
 * QDBMCHECK_REFERENCE names, read whole (none read is an empty reference). */
std::string referencetext(void);

/* The machine's byte order, "little" or "big", and the words for one, "little-endian". */
const char *referencemachineorder(void);
std::string referenceorderwords(const std::string &order);

/* The byte order of the files under the folder, from the magic of the first Depot file among
 * them (every family's files are Depot files, or folders of them): "little", "big", or "" when
 * none is one. */
std::string referencefileorder(const std::string &dir, const std::vector<std::string> &files);

/* The format of the files under the folder, as the first Depot file among them states it: the
 * library version Depot writes into its header ("14" for QDBM 1.8), "" when none states one. */
std::string referencefileformat(const std::string &dir, const std::vector<std::string> &files);

/* The version whose reference judges files of that format: a version is not a format, and a
 * build that calls itself another version (a distribution's rebuild, 1.8.78+b1) but writes the
 * format of one the reference has is judged by that one's. The reference says which format
 * each version writes ("format VERSION FORMAT" lines); "" when none writes that one. */
std::string referenceformatversion(const std::string &text, const std::string &format);

/* Whether the reference has digests of that QDBM version and byte order. */
bool referenceknown(const std::string &text, const std::string &version, const std::string &order);

/* Each file under the folder that the files (a family's, as it lists them) are, folders taken
 * file by file, with its verdict; a file the reference has and the folder lacks differs, as
 * does one it lacks. All referencenone when the version and order are not known. */
std::vector<referencefile> referencecompare(const std::string &text, const std::string &version,
                                            const std::string &order, const std::string &dir,
                                            const std::vector<std::string> &files);

/* The files that differ, in order. */
std::vector<std::string> referencefilesdiffering(const std::vector<referencefile> &compared);

/* What a caller says of the files that differ: "FILE is" or "FILE and N other files are";
 * empty when none does. */
std::string referencediffering(const std::vector<referencefile> &compared);

#endif
