/* The floor the chunk test is measured against: the same run written as directly as it can be,
 * with QDBM linked at link time. It makes the same QDBM calls in the same order, reads the text
 * through the same text stream and key text (chunkbase, no table and no loader) and prints the
 * same bytes through the same printf formats; only the run-time binding is absent.
 *
 * Built twice: as benchfloor, which opens and closes the database once per record as the chunk
 * test does, and with BENCHONEHANDLE=1 as benchonehandle, which keeps one writer for the store
 * phase and one reader for the read-back phase, a reference point the chunk test's design rules
 * out. Both give the same output and the same database (tests/floor_test.cpp holds them to it).
 * Neither unbuffers a terminal nor pauses at the end. */
#include <depot.h>
#include <cabin.h>

#include <cstdio>

#include "chunkbase.h"

#ifndef BENCHONEHANDLE
#define BENCHONEHANDLE 0
#endif

namespace {

const bool onehandle = BENCHONEHANDLE != 0;
const char databasefile[] = "test.qdbm";

}  // namespace

int main() {
  /* Nothing is bound at run time, so the run starts where a successful load leaves it. */
  std::printf(CHUNKLOADED);
  systext text;
  if (systextopen(&text, "COPYING.txt") != 0) return 0;
  /* Aligned as the chunk test aligns them, so that both pay the same for the C library's scans. */
  alignas(32) ChunkKey key;
  alignas(32) ChunkText chunk;
  std::uint32_t count = 0;
  DEPOT *writer = nullptr;
  while (!systexteof(&text)) {
    chunkkeytext(key, count);
    const std::size_t n = readchunk(&text, chunk);
    if (systexterror(&text)) break;
    chunk[n] = '\0';
    if (!onehandle || writer == nullptr) writer = dpopen(databasefile, DP_OWRITER | DP_OCREAT, -1);
    if (writer != nullptr) {
      dpput(writer, key, -1, chunk, -1, DP_DOVER);
      if (!onehandle) {
        dpclose(writer);
        writer = nullptr;
      }
    }
    if (count % chunkprogressevery == 0) std::printf(CHUNKPROGRESS, chunk);
    ++count;
  }
  if (writer != nullptr) dpclose(writer);
  DEPOT *reader = nullptr;
  for (std::uint32_t index = 0; index < count; ++index) {
    chunkkeytext(key, index);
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
      std::printf(CHUNKFOUND, key, value);
      cbfree(value);
    } else {
      std::printf(CHUNKNOTFOUND, key);
    }
  }
  if (reader != nullptr) dpclose(reader);
  systextclose(&text);
  return 0;
}
