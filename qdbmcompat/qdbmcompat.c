/* The part of the compat library that is always built: it carries the dependency on the
 * system's QDBM, through which every entry point not supplied here is found. */
#include "qdbmcompat.h"
