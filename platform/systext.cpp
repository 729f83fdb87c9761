#include "systext.h"

/* Opening, the end-of-file indicator and closing are the same on every platform: the file is
 * opened in text mode and the indicators are the layer's own. */

int systextopen(systext *text, const char *name) {
  text->file = std::fopen(name, "rt");
  text->ended = text->eof = text->error = 0;
  return text->file != nullptr ? 0 : -1;
}

int systexteof(const systext *text) { return text->eof; }

void systextclose(systext *text) {
  std::fclose(text->file);
  text->file = nullptr;
}
