#include <windows.h>

#include "syssignal.h"

namespace {

/* The console's handler runs on a thread of its own, so the state changes atomically. */
enum : LONG { sysidle = 0, sysheld = 1, syspending = 2, sysdying = 3 };
volatile LONG syssignalstate = sysidle;
void (*volatile syssignalrestore)(void) = nullptr;

void syssignalexit(void) {
  if (void (*restore)(void) = syssignalrestore) restore();
  syssignalfinish(0);
}

/* The process is ending on the other thread; this one must not touch the database again. */
[[noreturn]] void syssignalwait(void) {
  for (;;) Sleep(INFINITE);
}

BOOL WINAPI syssignalcatch(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  /* It is held: the release ends the process. */
  const LONG was = InterlockedCompareExchange(&syssignalstate, syspending, sysheld);
  if (was == sysheld || was == syspending) syssignalwait();
  /* It is idle: the default action ends the process, as Ctrl-C does. */
  InterlockedCompareExchange(&syssignalstate, sysdying, sysidle);
  if (void (*restore)(void) = syssignalrestore) restore();
  return FALSE;
}

}  // namespace

void syssignalinit(void) { SetConsoleCtrlHandler(syssignalcatch, TRUE); }

void syssignalhold(const char *) {
  if (InterlockedCompareExchange(&syssignalstate, sysheld, sysidle) == sysdying) syssignalwait();
}

void syssignalrelease(void) {
  const LONG was = InterlockedCompareExchange(&syssignalstate, sysidle, sysheld);
  if (was == syspending) syssignalexit();
  if (was == sysdying) syssignalwait();
}

void syssignalrestoring(void (*restore)(void)) { syssignalrestore = restore; }

void syssignalfinish(int) { ExitProcess(STATUS_CONTROL_C_EXIT); }
