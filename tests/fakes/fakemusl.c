/* A library as musl links one: it needs musl's C library by musl's name for it, and nothing
 * of glibc's. Built with -nostdlib against a stub of that name (FAKEMUSLSTUB), it is only
 * ever loaded, and fails to load. */
#if defined(FAKEMUSLSTUB)
void fakemuslstub(void) {}
#else
int fakemuslentry(void) { return 1; }
#endif
