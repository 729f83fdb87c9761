/* What the QDBM the build links against offers, asked of it at link time rather than through
 * the table: a line per optional part ("zlib yes", "lzo no", ...), then the words of Depot's
 * write error. The tests compare qdbmcheck --exercise with it. */
#include <stdio.h>
#include <stdlib.h>

#include <depot.h>
#include <cabin.h>

static void probe(const char *part, char *result) {
  printf("%s %s\n", part, result != NULL ? "yes" : "no");
  free(result);
}

int main(void) {
  int sp = 0;
  probe("zlib", cbdeflate("qdbm", 4, &sp));
  probe("lzo", cblzoencode("qdbm", 4, &sp));
  probe("bzip2", cbbzencode("qdbm", 4, &sp));
  probe("iconv", cbiconv("caf\xc3\xa9", -1, "UTF-8", "ISO-8859-1", &sp, NULL));
  printf("ewrite %s\n", dperrmsg(DP_EWRITE));
  /* Hovel's line: where its header is, the build is QDBM's own, which has it; Debian's leaves
   * both out. */
#if __has_include(<hovel.h>)
  printf("hovel ok\n");
#else
  printf("hovel no (this build has no Hovel)\n");
#endif
  printf("version %s\n", dpversion);
  return 0;
}
