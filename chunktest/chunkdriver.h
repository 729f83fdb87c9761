/* The chunk test: copies "COPYING.txt" chunk by chunk into "test.qdbm", reads every chunk
 * back and prints it. */
#ifndef CHUNKDRIVER_H
#define CHUNKDRIVER_H

#include <cstddef>
#include <cstdint>

#include "systext.h"

/* The decimal text of a chunk index, zero-terminated: digits only, no sign, no leading zero. */
typedef char ChunkKey[12];

/* The bytes of one read of the text (0 to 256), then a zero byte. */
typedef char ChunkText[257];

enum { chunksize = 256, chunkprogressevery = 8 };

/* Writes the key text of the index. */
void chunkkeytext(ChunkKey key, std::uint32_t index);

/* One read of up to 256 bytes into the chunk; the number read. It does not terminate it. */
std::size_t readchunk(systext *text, char *chunk);

/* The whole run: load, store phase, read-back phase, unload, pause. Returns the load status:
 * 0, -1 when the library did not load, -2 when it lacks an entry point. */
int chunkmain(void);

#endif
