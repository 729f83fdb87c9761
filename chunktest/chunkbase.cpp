#include "chunkbase.h"

/* "00" to "99": two digits per division halve the divisions of a digit-by-digit loop, and
 * counting the digits first lets them be written in place, from the last one back. */
static const char chunkdigitpairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

void chunkkeytext(ChunkKey key, std::uint32_t index) {
  int n = 1;
  for (std::uint32_t bound = 10; n < 10 && index >= bound; bound *= 10) ++n;
  char *at = key + n;
  *at = '\0';
  while (index >= 100) {
    const char *pair = chunkdigitpairs + 2 * (index % 100);
    index /= 100;
    *--at = pair[1];
    *--at = pair[0];
  }
  if (index >= 10) {
    at[-1] = chunkdigitpairs[2 * index + 1];
    at[-2] = chunkdigitpairs[2 * index];
  } else {
    at[-1] = static_cast<char>('0' + index);
  }
}

std::size_t readchunk(systext *text, char *chunk) { return systextread(chunk, 1, chunksize, text); }
