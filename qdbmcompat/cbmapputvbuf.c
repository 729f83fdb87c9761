#include <stdlib.h>

#include "qdbmcompat.h"

/* A map record holds its key and value in one block of the map's own, so the value is copied
 * in and its region released, as the function promises. */
QDBMCOMPATAPI void cbmapputvbuf(CBMAP *map, const char *kbuf, int ksiz, char *vbuf, int vsiz) {
  cbmapput(map, kbuf, ksiz, vbuf, vsiz, 1);
  free(vbuf);
}
