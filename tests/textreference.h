/* The plain reference the text stream is checked against: Windows' text-mode translation of a
 * whole input, byte by byte, and the reads a reader of a given size must see. Shared by the
 * table test, the seeded differential test and the fuzz target; free of any test framework. */
#ifndef TEXTREFERENCE_H
#define TEXTREFERENCE_H

#include <cstddef>
#include <string>
#include <vector>

/* CR LF reads as LF, the text ends at the first Ctrl-Z, every other byte is kept. */
std::string texttranslate(const std::string &raw);

/* What one read delivered, and the two indicators after it. */
struct textread {
  std::string bytes;
  bool eof;
  bool error;
};
bool operator==(const textread &a, const textread &b);

/* An input and how it is read. The underlying read fails once `failat` raw bytes have been
 * delivered (never when failat is textnofail or past the end); a failing input is served
 * `piece` raw bytes per read of the underlying file (0: as many as asked). */
struct textinput {
  std::string raw;
  std::size_t size;
  std::size_t failat;
  std::size_t piece;
};
const std::size_t textnofail = static_cast<std::size_t>(-1);

/* Whether inputs that fail or come in pieces can be served here: glibc's custom streams serve
 * them; elsewhere only plain files are read. */
bool textcanfail(void);

/* The reads that must be seen: full reads with both indicators clear, then one short read
 * (empty when the text is a multiple of the size) that sets end-of-file, or the error
 * indicator when the failure comes before the end of the text. */
std::vector<textread> textexpected(const textinput &input);

/* Reads the input through the platform's text stream, opened on a file in the folder, until
 * an indicator is set. A failing input is served by a stream put in place of the file's. */
std::vector<textread> textactual(const textinput &input, const std::string &folder);

/* The first difference between the two, in words; empty when they agree. */
std::string textdifference(const std::vector<textread> &expected,
                           const std::vector<textread> &actual);

/* The input's bytes as C escapes, at most `limit` of them, for a failure message. */
std::string textescaped(const std::string &raw, std::size_t limit);

#endif
