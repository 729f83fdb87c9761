#include "chunkdriver.h"

/* Arguments are ignored: the run is fixed. */
int main() { return chunkmain(); }
