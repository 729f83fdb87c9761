/* A stand-in for a QDBM build, exporting the catalogue's names and the rest of QDBM's headers'
 * as empty functions. Built
 * several times: with -D<name>=<other> to leave one name out (the function is then exported
 * under the other name), and with FAKEQDBMNONE to export none of them. It is only ever bound,
 * never called. Built with FAKEQDBMTRACE="file", it leaves that file in the working directory
 * when it is loaded, for the tests that show a library is never loaded from there. Built with
 * FAKEQDBMUNRESOLVED, it calls a function that no library defines; with FAKEQDBMCRASHESATLOAD,
 * it crashes as it is loaded. */
#include "fakepublic.h"
#include "qdbmcatalogue.h"

#if defined(FAKEQDBMTRACE)
#include <cstdio>

__attribute__((constructor)) static void fakeqdbmtrace(void) {
  if (std::FILE *trace = std::fopen(FAKEQDBMTRACE, "w")) std::fclose(trace);
}
#endif

#if defined(FAKEQDBMCRASHESATLOAD)
#if defined(_WIN32)
#include <windows.h>
/* Wine catches a fault in DllMain, so the library ends the process as one would. */
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    TerminateProcess(GetCurrentProcess(), EXCEPTION_ACCESS_VIOLATION);
  return TRUE;
}
#else
__attribute__((constructor, no_sanitize("address", "undefined"))) static void fakeqdbmcrash(void) {
  volatile int *volatile nowhere = nullptr;
  *nowhere = 1;
}
#endif
#endif

#if defined(FAKEQDBMUNRESOLVED)
extern "C" void fakeqdbmnowhere(void);
extern "C" __attribute__((visibility("default"))) void fakeqdbmcaller(void) { fakeqdbmnowhere(); }
#endif

#if defined(_WIN32)
#define FAKEEXPORT extern "C" __declspec(dllexport)
#else
#define FAKEEXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(FAKEQDBMNONE)
FAKEEXPORT void fakeqdbmnothing(void) {}
#else
#define fakeentry(family, name) \
  FAKEEXPORT void name(void) {}
QDBMCATALOGUE(fakeentry)
#undef fakeentry
#define fakerest(name) \
  FAKEEXPORT void name(void) {}
FAKEPUBLIC(fakerest)
#undef fakerest
#endif
