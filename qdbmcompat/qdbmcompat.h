/* Entry points of QDBM's published API that a QDBM build may lack, supplied by the compat
 * library where the system's QDBM does not export them. The declarations stand here whether
 * or not the system has them, so the binding's slots are typed the same everywhere. */
#ifndef QDBMCOMPAT_H
#define QDBMCOMPAT_H

#include <cabin.h>

#if defined(__cplusplus)
extern "C" {
#endif

#if defined(_WIN32)
#define QDBMCOMPATAPI __declspec(dllexport)
#else
#define QDBMCOMPATAPI __attribute__((visibility("default")))
#endif

/* Stores a record in a map with a value region allocated with malloc, which the map takes
 * over: the region is released by the function. An existing record under the key is
 * overwritten.
   `map' specifies a map handle.
   `kbuf' specifies the pointer to the region of a key.
   `ksiz' specifies the size of the region of the key. If it is negative, the size is assigned
   with `strlen(kbuf)'.
   `vbuf' specifies the pointer to the region of a value, allocated with malloc.
   `vsiz' specifies the size of the region of the value. If it is negative, the size is
   assigned with `strlen(vbuf)'. */
void cbmapputvbuf(CBMAP *map, const char *kbuf, int ksiz, char *vbuf, int vsiz);

#if defined(__cplusplus)
}
#endif

#endif
