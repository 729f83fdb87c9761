#include "systext.h"

/* The C runtime's own text mode performs the translation. The end-of-file indicator is this
 * layer's: Wine's C runtime sets its own already in the read that stops just before a Ctrl-Z,
 * one read early, while a short read is exactly a read that needed more bytes and found none. */

int systextopen(systext *text, const char *name) {
  text->file = std::fopen(name, "rt");
  text->ended = text->eof = text->error = 0;
  return text->file != nullptr ? 0 : -1;
}

std::size_t systextread(void *buffer, std::size_t size, std::size_t count, systext *text) {
  if (size == 0 || count == 0) return 0;
  const std::size_t got = std::fread(buffer, size, count, text->file);
  if (got < count && !std::ferror(text->file)) text->eof = 1;
  return got;
}

int systexteof(const systext *text) { return text->eof; }

int systexterror(const systext *text) { return std::ferror(text->file) != 0; }

void systextclose(systext *text) {
  std::fclose(text->file);
  text->file = nullptr;
}
