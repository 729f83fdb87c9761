/* A QDBM build that misbehaves in one family: QDBM itself with one function of its own put in
 * place of QDBM's. Built once per define:
 *   FAKEFAILSDEPOT     dpoptimize fails with a write error
 *   FAKESPLITSMESSAGE  the same, and dperrmsg's words for it run over two lines
 *   FAKECRASHESVILLA   vlcurjump crashes (a write through a null pointer)
 *   FAKEHANGSODEUM     odopen never returns; when FAKEPIDFILE names a file, it writes its
 *                      process id there first
 *   FAKEPRINTSLZO      cblzoencode prints a line to standard output, and has no LZO
 *   FAKEFLOODSLZO      cblzoencode prints 4 MB to standard output, and has no LZO
 *   FAKEFORKS          cblzoencode starts a process that sleeps for a minute, and has no LZO;
 *                      odopen starts one too, and never returns (POSIX; each started
 *                      process's id is appended to FAKEPIDFILE)
 *   FAKESTARTSSESSION  as it loads, starts a process that moves to a session of its own and
 *                      sleeps for a minute (POSIX; its id is appended to FAKEPIDFILE)
 *   FAKEMISFILESRELIC  dbm_store files the record of the one-byte key 7 under the key 8
 *                      (through Relic's Depot, as Relic itself does)
 *   FAKEPRINTSERRORS   as it loads, prints a line to standard error
 *   FAKEALTERSLOB      crgetlob returns one byte altered of a large object past 64 KB
 *   FAKEMISFILESLOB    Curia's calls of large objects file each under another key (its own
 *                      with a byte more), so that they read back but lie in another folder
 *   FAKESKIPSLEAF      vlcurnext skips the first record of each next leaf
 *   FAKEREVERSESLEX    VL_CMPLEX orders the bytes 0xF0 to 0xFF the other way round
 *   FAKEALTERSLEAF     the inflation of a compressed leaf (raw deflate, as Villa alone uses
 *                      it) returns a byte altered
 *   FAKEKEEPSCASE      odnormalizeword keeps the upper case letters of the word
 *   FAKECAPSHITS       odsearch finds 8 documents at most
 *   FAKEALTERSBIG      dpget returns one byte altered of a value past 64 KB
 *   FAKEITERTWICE      dpiternext gives the first key again in place of the second
 *   FAKEINSERTREPLACES dbm_store's DBM_INSERT stores over an existing key
 *   FAKEDROPSLAST      odbreaktext drops the last word of a text that ends in no space, as a
 *                      cbsplit that loses its last piece makes it
 *   FAKESKIPSONCE      vlcurnext skips one record, once, half way through a walk of a tree of
 *                      more than 1,000 records: no smaller tree shows it
 *   FAKESANITIZED      as it loads, prints two reports to standard error as a QDBM built with
 *                      -fsanitize=undefined prints them, and a line that is none
 *   FAKECRASHESATUNLOAD  the library crashes as it is unloaded, by FreeLibrary or dlclose or at
 *                        the process's exit (QDBM is linked into it as into the compat library,
 *                        see tests/fakes/CMakeLists.txt)
 * Those from FAKEALTERSLOB to FAKEDROPSLAST wrap QDBM's own function, found past the
 * library (dlsym's RTLD_NEXT: POSIX). Each function chosen is one that QDBM's other families,
 * as qdbmcheck exercises them, do not call themselves, so that only that family's line changes
 * (but for Villa's inflation, which Vista shares, and Depot's iterator, which Relic walks). Every
 * other name is QDBM's own: found through the library's dependency on the compat library, or on
 * Windows exported as a forwarder to qdbm.dll (see tests/fakes/CMakeLists.txt). */
#if !defined(_WIN32)
#define _GNU_SOURCE /* RTLD_NEXT */
#endif
#include <depot.h>
#include <cabin.h>
#include <villa.h>
#include <odeum.h>
#include <relic.h>
#include <curia.h>

#if defined(_WIN32)
#include <windows.h>
#define FAKEEXPORT __declspec(dllexport)
#else
#include <unistd.h>
#define FAKEEXPORT __attribute__((visibility("default")))
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(_WIN32)
#include <dlfcn.h>
/* QDBM's own function of that name, past this library. */
#define FAKEREAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
#endif

#if defined(FAKEALTERSLOB)
FAKEEXPORT char *crgetlob(CURIA *curia, const char *kbuf, int ksiz, int start, int max, int *sp) {
  int size = 0;
  char *got = FAKEREAL(crgetlob)(curia, kbuf, ksiz, start, max, &size);
  if (got != NULL && start + size > 65536 && start <= 65536) got[65536 - start] ^= 1;
  if (sp != NULL) *sp = size;
  return got;
}
#endif

#if defined(FAKESKIPSLEAF)
FAKEEXPORT int vlcurnext(VILLA *villa) {
  const int leaf = villa->curleaf;
  const int moved = FAKEREAL(vlcurnext)(villa);
  return moved && villa->curleaf != leaf ? FAKEREAL(vlcurnext)(villa) : moved;
}
#endif

#if defined(FAKESKIPSONCE)
FAKEEXPORT int vlcurnext(VILLA *villa) {
  static int calls = 0;
  const int moved = FAKEREAL(vlcurnext)(villa);
  if (!moved || vlrnum(villa) <= 1000) return moved;
  return ++calls == 500 ? FAKEREAL(vlcurnext)(villa) : moved;
}
#endif

#if defined(FAKEREVERSESLEX)
static int fakelex(const char *aptr, int asiz, const char *bptr, int bsiz) {
  for (int i = 0; i < asiz && i < bsiz; ++i) {
    int a = ((const unsigned char *)aptr)[i], b = ((const unsigned char *)bptr)[i];
    if (a >= 0xF0) a = 0x1EF - a;
    if (b >= 0xF0) b = 0x1EF - b;
    if (a != b) return a - b;
  }
  return asiz - bsiz;
}
FAKEEXPORT VLCFUNC VL_CMPLEX = fakelex;
#endif

#if defined(FAKEALTERSLEAF)
/* myconf.h's, which QDBM does not install: the function and the mode of raw deflate. */
typedef char *(*fakecodec)(const char *, int, int *, int);
enum { fakezmraw = 1 };
static char *fakeinflate(const char *ptr, int size, int *sp, int mode) {
  char *got = (*(fakecodec *)dlsym(RTLD_NEXT, "_qdbm_inflate"))(ptr, size, sp, mode);
  if (got != NULL && mode == fakezmraw && *sp > 0) got[*sp / 2] ^= 1;
  return got;
}
FAKEEXPORT fakecodec _qdbm_inflate = fakeinflate;
#endif

#if defined(FAKEKEEPSCASE)
FAKEEXPORT char *odnormalizeword(const char *asis) {
  char *normal = FAKEREAL(odnormalizeword)(asis);
  for (int i = 0; normal[i] != '\0'; ++i) {
    if (asis[i] >= 'A' && asis[i] <= 'Z') normal[i] = asis[i];
  }
  return normal;
}
#endif

#if defined(FAKEDROPSLAST)
FAKEEXPORT CBLIST *odbreaktext(const char *text) {
  CBLIST *words = FAKEREAL(odbreaktext)(text);
  const size_t size = strlen(text);
  if (size > 0 && text[size - 1] != ' ' && cblistnum(words) > 0) free(cblistpop(words, NULL));
  return words;
}
#endif

#if defined(FAKECAPSHITS)
FAKEEXPORT ODPAIR *odsearch(ODEUM *odeum, const char *word, int max, int *np) {
  ODPAIR *pairs = FAKEREAL(odsearch)(odeum, word, max, np);
  if (pairs != NULL && *np > 8) *np = 8;
  return pairs;
}
#endif

#if defined(FAKEALTERSBIG)
FAKEEXPORT char *dpget(DEPOT *depot, const char *kbuf, int ksiz, int start, int max, int *sp) {
  int size = 0;
  char *got = FAKEREAL(dpget)(depot, kbuf, ksiz, start, max, &size);
  if (got != NULL && start + size > 65536 && start <= 65536) got[65536 - start] ^= 1;
  if (sp != NULL) *sp = size;
  return got;
}
#endif

#if defined(FAKEITERTWICE)
static int fakecalls;
static char fakefirst[1024];
static int fakefirstsize;

FAKEEXPORT int dpiterinit(DEPOT *depot) {
  fakecalls = 0;
  return FAKEREAL(dpiterinit)(depot);
}

FAKEEXPORT char *dpiternext(DEPOT *depot, int *sp) {
  int size = 0;
  char *key = FAKEREAL(dpiternext)(depot, &size);
  if (key == NULL) return NULL;
  if (++fakecalls == 1 && size < (int)sizeof fakefirst) {
    memcpy(fakefirst, key, (size_t)size);
    fakefirstsize = size;
  } else if (fakecalls == 2 && fakefirstsize <= size) {
    memcpy(key, fakefirst, (size_t)fakefirstsize);
    key[size = fakefirstsize] = '\0';
  }
  if (sp != NULL) *sp = size;
  return key;
}
#endif

#if defined(FAKEINSERTREPLACES)
FAKEEXPORT int dbm_store(DBM *db, datum key, datum content, int flags) {
  (void)flags;
  return FAKEREAL(dbm_store)(db, key, content, DBM_REPLACE);
}
#endif

#if defined(FAKEMISFILESLOB)
/* The key with a byte more, in a buffer of the caller's. */
static const char *fakelobkey(char *buf, const char *kbuf, int *ksiz) {
  if (*ksiz < 0) *ksiz = (int)strlen(kbuf);
  if (*ksiz > 1000) return kbuf;
  memcpy(buf, kbuf, (size_t)*ksiz);
  buf[(*ksiz)++] = '~';
  return buf;
}

FAKEEXPORT int crputlob(CURIA *curia, const char *kbuf, int ksiz, const char *vbuf, int vsiz,
                        int dmode) {
  char buf[1024];
  kbuf = fakelobkey(buf, kbuf, &ksiz);
  return FAKEREAL(crputlob)(curia, kbuf, ksiz, vbuf, vsiz, dmode);
}

FAKEEXPORT int croutlob(CURIA *curia, const char *kbuf, int ksiz) {
  char buf[1024];
  kbuf = fakelobkey(buf, kbuf, &ksiz);
  return FAKEREAL(croutlob)(curia, kbuf, ksiz);
}

FAKEEXPORT char *crgetlob(CURIA *curia, const char *kbuf, int ksiz, int start, int max, int *sp) {
  char buf[1024];
  kbuf = fakelobkey(buf, kbuf, &ksiz);
  return FAKEREAL(crgetlob)(curia, kbuf, ksiz, start, max, sp);
}

FAKEEXPORT int crgetlobfd(CURIA *curia, const char *kbuf, int ksiz) {
  char buf[1024];
  kbuf = fakelobkey(buf, kbuf, &ksiz);
  return FAKEREAL(crgetlobfd)(curia, kbuf, ksiz);
}

FAKEEXPORT int crvsizlob(CURIA *curia, const char *kbuf, int ksiz) {
  char buf[1024];
  kbuf = fakelobkey(buf, kbuf, &ksiz);
  return FAKEREAL(crvsizlob)(curia, kbuf, ksiz);
}
#endif

#if defined(FAKEFAILSDEPOT) || defined(FAKESPLITSMESSAGE)
FAKEEXPORT int dpoptimize(DEPOT *depot, int bnum) {
  (void)depot;
  (void)bnum;
  dpecodeset(DP_EWRITE, __FILE__, __LINE__);
  return 0;
}
#endif

#if defined(FAKEMISFILESRELIC)
FAKEEXPORT int dbm_store(DBM *db, datum key, datum content, int flags) {
  const char misfiled = 8;
  if (key.dsize == 1 && *(const char *)key.dptr == 7) key.dptr = (void *)&misfiled;
  if (!dpput(db->depot, key.dptr, (int)key.dsize, content.dptr, (int)content.dsize,
             flags == DBM_INSERT ? DP_DKEEP : DP_DOVER)) {
    return dpecode == DP_EKEEP ? 1 : -1;
  }
  return 0;
}
#endif

#if defined(FAKESPLITSMESSAGE)
FAKEEXPORT const char *dperrmsg(int ecode) {
  (void)ecode;
  return "write error\nreported on two lines";
}
#endif

#if defined(FAKEHANGSODEUM) || defined(FAKEFORKS) || defined(FAKESTARTSSESSION)
/* A process id appended to the file FAKEPIDFILE names, when it names one. */
static void fakepid(long pid) {
  const char *file = getenv("FAKEPIDFILE");
  FILE *out = file != NULL ? fopen(file, "a") : NULL;
  if (out == NULL) return;
  fprintf(out, "%ld\n", pid);
  fclose(out);
}
#endif

#if defined(FAKEPRINTSLZO) || defined(FAKEFLOODSLZO)
FAKEEXPORT char *cblzoencode(const char *ptr, int size, int *sp) {
  (void)ptr;
  (void)size;
  (void)sp;
#if defined(FAKEPRINTSLZO)
  printf("LIBRARY SAYS HELLO\n");
#else
  for (int i = 0; i < 4 * 1024; ++i) printf("%01023d\n", i);
#endif
  fflush(stdout);
  return NULL;
}
#endif

#if defined(FAKEFORKS)
/* A process of the library's own, which outlives the call. */
static void fakestart(void) {
  const pid_t started = fork();
  if (started == 0) {
    sleep(60);
    _exit(0);
  }
  /* Told by the caller, which knows it at once, however soon the family ends. */
  fakepid((long)started);
}

FAKEEXPORT char *cblzoencode(const char *ptr, int size, int *sp) {
  (void)ptr;
  (void)size;
  (void)sp;
  fakestart();
  return NULL;
}

FAKEEXPORT ODEUM *odopen(const char *name, int omode) {
  (void)name;
  (void)omode;
  fakestart();
  for (;;) sleep(1);
}
#endif

#if defined(FAKESTARTSSESSION)
/* Told once the process is in its session, out of the reach of a process group. */
__attribute__((constructor)) static void fakesession(void) {
  int ready[2];
  if (pipe(ready) != 0) return;
  const pid_t started = fork();
  if (started == 0) {
    close(ready[0]);
    setsid();
    if (write(ready[1], "", 1) != 1) _exit(1);
    close(ready[1]);
    sleep(60);
    _exit(0);
  }
  close(ready[1]);
  char byte;
  if (started > 0 && read(ready[0], &byte, 1) == 1) fakepid((long)started);
  close(ready[0]);
}
#endif

#if defined(FAKEPRINTSERRORS)
__attribute__((constructor)) static void fakeerrors(void) {
  fprintf(stderr, "LIBRARY SAYS HELLO ON STANDARD ERROR\n");
  fflush(stderr);
}
#endif

#if defined(FAKESANITIZED)
__attribute__((constructor)) static void fakesanitized(void) {
  fprintf(stderr,
          "depot.c:2167:17: runtime error: signed integer overflow: 1607483647 * 31 "
          "cannot be represented in type 'int'\n"
          "a word of the library's own\n"
          "depot.c:2169:17: runtime error: signed integer overflow: 2147483600 + 97 "
          "cannot be represented in type 'int'\n");
  fflush(stderr);
}
#endif

#if defined(FAKECRASHESVILLA)
/* A real fault, not one the sanitizers would report first: the pointer is read at run time. */
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((no_sanitize("address", "undefined")))
#endif
FAKEEXPORT int
vlcurjump(VILLA *villa, const char *kbuf, int ksiz, int jmode) {
  volatile int *volatile nowhere = 0;
  (void)villa;
  (void)kbuf;
  (void)ksiz;
  (void)jmode;
  *nowhere = 1;
  return 0;
}
#endif

#if defined(FAKEHANGSODEUM)
FAKEEXPORT ODEUM *odopen(const char *name, int omode) {
  (void)name;
  (void)omode;
#if defined(_WIN32)
  fakepid((long)GetCurrentProcessId());
#else
  fakepid((long)getpid());
#endif
  for (;;) {
#if defined(_WIN32)
    Sleep(1000);
#else
    sleep(1);
#endif
  }
}
#endif

#if defined(FAKECRASHESATUNLOAD)
#if defined(_WIN32)
/* Wine catches a fault in DllMain, so the library ends the process as an access violation
 * would. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_DETACH) {
    TerminateProcess(GetCurrentProcess(), (UINT)EXCEPTION_ACCESS_VIOLATION);
  }
  return TRUE;
}
#else
__attribute__((destructor, no_sanitize("address", "undefined"))) static void fakeunload(void) {
  volatile int *volatile nowhere = 0;
  *nowhere = 1;
}
#endif
#endif
