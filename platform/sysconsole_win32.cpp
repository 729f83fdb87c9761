#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "sysconsole.h"

/* A Windows console already writes each call's text out before the call returns. */
void sysconsoleinit(void) {}

/* Written out first, so that the interpreter's prompt follows the output also when standard
 * output is a file or a pipe and still holds some of it. */
void syspause(void) {
  std::fflush(stdout);
  std::system("PAUSE");
}

bool sysconsoleerrortty(void) { return _isatty(_fileno(stderr)) != 0; }
