/* A text file read in text mode, as Windows' C runtime reads it: a CR LF pair reads as LF, a
 * lone CR is kept, the text ends at the first Ctrl-Z (0x1A), every other byte comes through.
 * Where the C library delivers raw bytes, this layer translates them itself, so that the same
 * file gives the same bytes on every platform. The reads and the error indicator are one
 * implementation per platform, with these signatures, chosen by the build; the rest is
 * systext.cpp, the same everywhere. */
#ifndef SYSTEXT_H
#define SYSTEXT_H

#include <cstddef>
#include <cstdio>

/* Owned by its caller, so opening a text takes no memory of the program's own. */
struct systext {
  std::FILE *file;
  /* The indicators the layer keeps: all where it translates itself; where the C runtime
   * translates, only the end-of-file indicator, so that it is set exactly as promised below. */
  int ended; /* nothing more will be delivered: a Ctrl-Z was met, or the file ended */
  int eof;
  int error;
};

/* Opens the file for reading in text mode ("rt"); 0, or -1 when it cannot be opened. */
int systextopen(systext *text, const char *name);

/* As fread: reads up to count elements of size bytes and returns how many it read. It reads
 * fewer only at the end of the text, which sets the end-of-file indicator, or when the
 * underlying read fails, which sets the error indicator. */
std::size_t systextread(void *buffer, std::size_t size, std::size_t count, systext *text);

/* Set only by a read that needs more bytes and finds none. */
int systexteof(const systext *text);

int systexterror(const systext *text);

void systextclose(systext *text);

#endif
