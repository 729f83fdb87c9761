#include "systext.h"

/* The C runtime's own text mode performs the translation. The end-of-file indicator is this
 * layer's: Wine's C runtime sets its own already in the read that stops just before a Ctrl-Z,
 * one read early, while a short read is exactly a read that needed more bytes and found none. */

std::size_t systextread(void *buffer, std::size_t size, std::size_t count, systext *text) {
  if (size == 0 || count == 0) return 0;
  const std::size_t got = std::fread(buffer, size, count, text->file);
  if (got < count && !std::ferror(text->file)) text->eof = 1;
  return got;
}

int systexterror(const systext *text) { return std::ferror(text->file) != 0; }
