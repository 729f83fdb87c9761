#include "chunkdriver.h"

#include <cstdio>

#include "qdbmapi.h"
#include "qdbmlibname.h"
#include "qdbmstore.h"
#include "sysconsole.h"

void chunkkeytext(ChunkKey key, std::uint32_t index) {
  char digits[sizeof(ChunkKey)];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  for (int i = 0; i < n; ++i) key[i] = digits[n - 1 - i];
  key[n] = '\0';
}

std::size_t readchunk(systext *text, char *chunk) { return systextread(chunk, 1, chunksize, text); }

int chunkmain(void) {
  sysconsoleinit();
  const int status = qdbmload(QDBMLIBRARYNAME);
  if (status != 0) {
    std::printf("qdbm load error!");
  } else {
    std::printf("qdbm load succeeded.");
    systext text;
    if (systextopen(&text, "COPYING.txt") == 0) {
      ChunkKey key;
      ChunkText chunk;
      std::uint32_t count = 0;
      while (!systexteof(&text)) {
        chunkkeytext(key, count);
        const std::size_t n = readchunk(&text, chunk);
        /* A read that fails delivers nothing trustworthy, and the stream would go on failing:
         * store nothing over a record an earlier run left, and end the store phase. */
        if (systexterror(&text)) break;
        chunk[n] = '\0';
        qdbmstore(key, chunk);
        if (count % chunkprogressevery == 0) std::printf("now reading : %s \r", chunk);
        ++count;
      }
      for (std::uint32_t index = 0; index < count; ++index) {
        chunkkeytext(key, index);
        char *value = qdbmfetch(key);
        if (value != nullptr) {
          std::printf("%s : %s\n", key, value);
          qdbmapi.cbfree(value);
        } else {
          std::printf("%s : DATA NOT FOUND.", key);
        }
      }
      systextclose(&text);
    }
  }
  qdbmunload();
  syspause();
  return status;
}
