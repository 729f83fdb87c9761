/* A Vista folder Debian's QDBM writes: `n' keys, one value each. */
#ifndef LAYOUTVISTA_H
#define LAYOUTVISTA_H

#include <string>

void lyvistawrite(const std::string &path, int n);

#endif
