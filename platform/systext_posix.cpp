#include <cstring>

#include "systext.h"

/* The C library here delivers the raw bytes; the Windows text-mode translation is done below,
 * on the bytes as they arrive, with memchr scans and run copies rather than byte by byte. */

namespace {

const unsigned char ctrlz = 0x1A;

/* Folds each CR LF pair of [begin, end) into LF in place and returns the new length. A CR
 * that is the last byte of what was read is paired with the next byte of the file, which is
 * put back unless it is the LF. */
std::size_t foldcrlf(unsigned char *begin, unsigned char *end, systext *text) {
  unsigned char *write = begin;
  const unsigned char *read = begin;
  while (read < end) {
    const void *found = std::memchr(read, '\r', static_cast<std::size_t>(end - read));
    const unsigned char *cr = found != nullptr ? static_cast<const unsigned char *>(found) : end;
    std::size_t run = static_cast<std::size_t>(cr - read);
    if (write != read) std::memmove(write, read, run);
    write += run;
    if (cr == end) break;
    read = cr + 1;
    if (read < end) {
      if (*read == '\n') {
        ++read;
        *write++ = '\n';
      } else {
        *write++ = '\r';
      }
      continue;
    }
    /* The CR ends this read. After a Ctrl-Z nothing follows it; otherwise look ahead. */
    int next = text->ended ? EOF : std::getc(text->file);
    if (next == '\n') {
      *write++ = '\n';
    } else {
      if (next != EOF) std::ungetc(next, text->file);
      *write++ = '\r';
    }
  }
  return static_cast<std::size_t>(write - begin);
}

}  // namespace

std::size_t systextread(void *buffer, std::size_t size, std::size_t count, systext *text) {
  if (size == 0 || count == 0) return 0;
  unsigned char *out = static_cast<unsigned char *>(buffer);
  const std::size_t want = size * count;
  std::size_t got = 0;
  while (got < want) {
    if (text->ended) {
      text->eof = 1;
      break;
    }
    std::size_t raw = std::fread(out + got, 1, want - got, text->file);
    if (raw == 0) {
      if (std::ferror(text->file)) {
        text->error = 1;
      } else {
        text->ended = 1;
        text->eof = 1;
      }
      break;
    }
    unsigned char *begin = out + got;
    unsigned char *end = begin + raw;
    if (void *z = std::memchr(begin, ctrlz, raw)) {
      end = static_cast<unsigned char *>(z);
      text->ended = 1;
    }
    got += foldcrlf(begin, end, text);
  }
  return got / size;
}

int systexterror(const systext *text) { return text->error; }
