/* A QDBM build that misbehaves in one family: QDBM itself with one function of its own put in
 * place of QDBM's. Built once per define:
 *   FAKEFAILSDEPOT     dpoptimize fails with a write error
 *   FAKECRASHESVILLA   vlcurjump crashes (a write through a null pointer)
 *   FAKEHANGSODEUM     odopen never returns
 *   FAKECRASHESATUNLOAD  the library crashes as it is unloaded (QDBM is linked into it as
 *                        into the compat library, see tests/CMakeLists.txt)
 * Each function chosen is one that QDBM's other families, as qdbmcheck exercises them, do not
 * call themselves, so that only that family's line changes. Every other name is QDBM's own:
 * found through the library's dependency on the compat library, or on Windows exported as a
 * forwarder to qdbm.dll (see tests/CMakeLists.txt). */
#include <depot.h>
#include <cabin.h>
#include <villa.h>
#include <odeum.h>

#if defined(_WIN32)
#include <windows.h>
#define FAKEEXPORT __declspec(dllexport)
#else
#include <unistd.h>
#define FAKEEXPORT __attribute__((visibility("default")))
#endif

#if defined(FAKEFAILSDEPOT)
FAKEEXPORT int dpoptimize(DEPOT *depot, int bnum) {
  (void)depot;
  (void)bnum;
  dpecodeset(DP_EWRITE, __FILE__, __LINE__);
  return 0;
}
#endif

#if defined(FAKECRASHESVILLA)
/* A real fault, not one the sanitizers would report first: the pointer is read at run time. */
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((no_sanitize("address", "undefined")))
#endif
FAKEEXPORT int vlcurjump(VILLA *villa, const char *kbuf, int ksiz, int jmode) {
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
/* Unloaded by FreeLibrary, not at the process's exit. Wine catches a fault in DllMain, so the
 * library ends the process as an access violation would. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  if (reason == DLL_PROCESS_DETACH && reserved == NULL) {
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
