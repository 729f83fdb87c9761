#include "systext.h"

/* The C runtime's own text mode performs the translation. */

int systextopen(systext *text, const char *name) {
  text->file = std::fopen(name, "rt");
  text->ended = text->eof = text->error = 0;
  return text->file != nullptr ? 0 : -1;
}

std::size_t systextread(void *buffer, std::size_t size, std::size_t count, systext *text) {
  return std::fread(buffer, size, count, text->file);
}

int systexteof(const systext *text) { return std::feof(text->file) != 0; }

int systexterror(const systext *text) { return std::ferror(text->file) != 0; }

void systextclose(systext *text) {
  std::fclose(text->file);
  text->file = nullptr;
}
