/* The floor the chunk test is measured against: the same run written as directly as it can be,
 * with QDBM linked at link time. It makes the same QDBM calls in the same order, reads the text
 * with the same translation (CR LF reads as LF, the text ends at the first Ctrl-Z) and prints
 * the same bytes through the same printf formats; only the run-time binding is absent.
 *
 * Built twice: as benchfloor, which opens and closes the database once per record as the chunk
 * test does, and with BENCHONEHANDLE=1 as benchonehandle, which keeps one writer for the store
 * phase and one reader for the read-back phase, a reference point the chunk test's design rules
 * out. Both give the same output and the same database (tests/floor_test.cpp holds them to it).
 * Neither unbuffers a terminal nor pauses at the end: the benchmark writes to a file. */
#include <depot.h>
#include <cabin.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifndef BENCHONEHANDLE
#define BENCHONEHANDLE 0
#endif

namespace {

const bool onehandle = BENCHONEHANDLE != 0;
const char databasefile[] = "test.qdbm";
const std::size_t chunksize = 256;

/* The translated text as a stream: the indicators fread's caller would see. */
struct floortext {
  std::FILE *file;
  int ended; /* a Ctrl-Z was met or the file ended: nothing more comes */
  int eof;
  int error;
};

/* One read of up to chunksize translated bytes, as fread on a text-mode stream would give. */
std::size_t floorread(floortext *text, unsigned char *out) {
  std::size_t got = 0;
  while (got < chunksize) {
    if (text->ended) {
      text->eof = 1;
      break;
    }
    unsigned char *begin = out + got;
    const std::size_t raw = std::fread(begin, 1, chunksize - got, text->file);
    if (raw == 0) {
      if (std::ferror(text->file)) {
        text->error = 1;
      } else {
        text->ended = text->eof = 1;
      }
      break;
    }
    unsigned char *end = begin + raw;
    if (void *z = std::memchr(begin, 0x1A, raw)) {
      end = static_cast<unsigned char *>(z);
      text->ended = 1;
    }
    unsigned char *cr = static_cast<unsigned char *>(std::memchr(begin, '\r', end - begin));
    if (cr == nullptr) {
      got += static_cast<std::size_t>(end - begin);
      continue;
    }
    /* Fold each CR LF into LF, copying the runs between CRs; a CR that ends the read is paired
     * with the file's next byte. */
    unsigned char *write = cr;
    unsigned char *read = cr;
    while (cr != nullptr) {
      const std::size_t run = static_cast<std::size_t>(cr - read);
      std::memmove(write, read, run);
      write += run;
      read = cr + 1;
      int next;
      if (read < end) {
        next = *read;
        if (next == '\n') ++read;
      } else {
        next = text->ended ? EOF : std::getc(text->file);
        if (next != '\n' && next != EOF) std::ungetc(next, text->file);
      }
      *write++ = next == '\n' ? '\n' : '\r';
      cr = static_cast<unsigned char *>(std::memchr(read, '\r', end - read));
    }
    const std::size_t rest = static_cast<std::size_t>(end - read);
    std::memmove(write, read, rest);
    write += rest;
    got = static_cast<std::size_t>(write - out);
  }
  return got;
}

/* The decimal text of the index: its length first, then the digits from the last one back,
 * two at a time from a table of the pairs "00" to "99". */
const char pairtable[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void floorkey(char *key, std::uint32_t index) {
  std::size_t length = 1;
  for (std::uint64_t power = 10; length < 10 && index >= power; power *= 10) ++length;
  char *digit = key + length;
  *digit = '\0';
  for (; index >= 100; index /= 100) {
    digit -= 2;
    std::memcpy(digit, pairtable + 2 * (index % 100), 2);
  }
  if (index < 10) {
    digit[-1] = static_cast<char>('0' + index);
  } else {
    std::memcpy(digit - 2, pairtable + 2 * index, 2);
  }
}

}  // namespace

int main() {
  /* Nothing is bound at run time, so the run starts where a successful load leaves it. */
  std::printf("qdbm load succeeded.");
  floortext text = {std::fopen("COPYING.txt", "r"), 0, 0, 0};
  if (text.file == nullptr) return 0;
  char key[12];
  char chunk[chunksize + 1];
  std::uint32_t count = 0;
  DEPOT *writer = nullptr;
  while (!text.eof) {
    floorkey(key, count);
    const std::size_t n = floorread(&text, reinterpret_cast<unsigned char *>(chunk));
    if (text.error) break;
    chunk[n] = '\0';
    if (!onehandle || writer == nullptr) writer = dpopen(databasefile, DP_OWRITER | DP_OCREAT, -1);
    if (writer != nullptr) {
      dpput(writer, key, -1, chunk, -1, DP_DOVER);
      if (!onehandle) {
        dpclose(writer);
        writer = nullptr;
      }
    }
    if (count % 8 == 0) std::printf("now reading : %s \r", chunk);
    ++count;
  }
  if (writer != nullptr) dpclose(writer);
  DEPOT *reader = nullptr;
  for (std::uint32_t index = 0; index < count; ++index) {
    floorkey(key, index);
    if (!onehandle || reader == nullptr) reader = dpopen(databasefile, DP_OREADER, -1);
    char *value = nullptr;
    if (reader != nullptr) {
      value = dpget(reader, key, -1, 0, -1, nullptr);
      if (!onehandle) {
        dpclose(reader);
        reader = nullptr;
      }
    }
    if (value != nullptr) {
      std::printf("%s : %s\n", key, value);
      cbfree(value);
    } else {
      std::printf("%s : DATA NOT FOUND.", key);
    }
  }
  if (reader != nullptr) dpclose(reader);
  std::fclose(text.file);
  return 0;
}
