#include <cstdlib>

#include "sysconsole.h"

/* A Windows console already writes each call's text out before the call returns. */
void sysconsoleinit(void) {}

void syspause(void) { std::system("PAUSE"); }
