/* The chunk test: copies "COPYING.txt" chunk by chunk into "test.qdbm", reads every chunk
 * back and prints it. */
#ifndef CHUNKDRIVER_H
#define CHUNKDRIVER_H

#include "chunkbase.h"

/* The whole run: load, store phase, read-back phase, unload, pause. Returns the load status:
 * 0, -1 when the library did not load, -2 when it lacks an entry point. */
int chunkmain(void);

#endif
