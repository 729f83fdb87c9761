#include "chunkbase.h"

#include <charconv>

void chunkkeytext(ChunkKey key, std::uint32_t index) {
  /* Ten digits at most, so the key's twelve bytes always hold them and the zero after. */
  *std::to_chars(key, key + sizeof(ChunkKey) - 1, index).ptr = '\0';
}

std::size_t readchunk(systext *text, char *chunk) { return systextread(chunk, 1, chunksize, text); }
