/* What the chunk test shares with the benchmark's floor, which links QDBM at link time: the
 * chunk's size, its read from the text, its key text and the lines a run prints. Nothing here
 * touches QDBM. */
#ifndef CHUNKBASE_H
#define CHUNKBASE_H

#include <cstddef>
#include <cstdint>

#include "systext.h"

/* The decimal text of a chunk index, zero-terminated: digits only, no sign, no leading zero. */
typedef char ChunkKey[12];

/* The bytes of one read of the text (0 to 256), then a zero byte. */
typedef char ChunkText[257];

enum { chunksize = 256, chunkprogressevery = 8 };

/* The output, as printf formats; literals, so that the compiler checks their arguments. Only
 * the found line ends with a line feed. */
#define CHUNKLOADERROR "qdbm load error!"
#define CHUNKLOADED "qdbm load succeeded."
#define CHUNKPROGRESS "now reading : %s \r"
#define CHUNKFOUND "%s : %s\n"
#define CHUNKNOTFOUND "%s : DATA NOT FOUND."

/* Writes the key text of the index. */
void chunkkeytext(ChunkKey key, std::uint32_t index);

/* One read of up to 256 bytes into the chunk; the number read. It does not terminate it. */
std::size_t readchunk(systext *text, char *chunk);

#endif
