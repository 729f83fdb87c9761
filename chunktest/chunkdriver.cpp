#include "chunkdriver.h"

#include <cstdio>

#include "qdbmapi.h"
#include "qdbmlibname.h"
#include "qdbmstore.h"
#include "sysconsole.h"
#include "syssignal.h"

int chunkmain(void) {
  sysconsoleinit();
  syssignalinit();
  const int status = qdbmload(QDBMLIBRARYNAME);
  if (status != 0) {
    std::printf(CHUNKLOADERROR);
  } else {
    std::printf(CHUNKLOADED);
    systext text;
    if (systextopen(&text, "COPYING.txt") == 0) {
      /* On whole vectors, so that the C library's scans of them (Depot's strlen of the key and
       * the value, printf's %s) take the same path whatever the stack's alignment. */
      alignas(32) ChunkKey key;
      alignas(32) ChunkText chunk;
      std::uint32_t count = 0;
      while (!systexteof(&text)) {
        chunkkeytext(key, count);
        const std::size_t n = readchunk(&text, chunk);
        /* A read that fails delivers nothing trustworthy, and the stream would go on failing:
         * store nothing over a record an earlier run left, and end the store phase. */
        if (systexterror(&text)) break;
        chunk[n] = '\0';
        qdbmstore(key, chunk);
        if (count % chunkprogressevery == 0) std::printf(CHUNKPROGRESS, chunk);
        ++count;
      }
      for (std::uint32_t index = 0; index < count; ++index) {
        chunkkeytext(key, index);
        char *value = qdbmfetch(key);
        if (value != nullptr) {
          std::printf(CHUNKFOUND, key, value);
          qdbmapi.cbfree(value);
        } else {
          std::printf(CHUNKNOTFOUND, key);
        }
      }
      systextclose(&text);
    }
  }
  /* Written out before the library goes: one that crashes as it is unloaded would take what
   * standard output still holds with it. */
  std::fflush(stdout);
  qdbmunload();
  syspause();
  return status;
}
