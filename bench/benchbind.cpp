/* benchbind [CYCLES]: the fixed cost of the run-time binding. Loads the library as the chunk
 * test does (qdbmload with the same bare name, found beside this program) and unloads it again,
 * CYCLES times (default 1), and prints one line per cycle: microseconds in qdbmload, microseconds
 * in qdbmunload. The first cycle is what the chunk test pays once per run; the later ones load a
 * library whose files the process has already read once. Exits with 1 when a load fails. */
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "qdbmapi.h"
#include "qdbmlibname.h"

namespace {

/* Kept out of line so that callgrind can count the instructions of one load by this name, whatever
 * the optimiser inlines into it. */
__attribute__((noinline)) int benchbindload(void) { return qdbmload(QDBMLIBRARYNAME); }

double benchmicroseconds(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + t.tv_nsec / 1e3;
}

}  // namespace

int main(int argc, char **argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 1;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const double start = benchmicroseconds();
    const int status = benchbindload();
    const double loaded = benchmicroseconds();
    qdbmunload();
    const double unloaded = benchmicroseconds();
    if (status != 0) {
      std::fprintf(stderr, "benchbind: qdbmload returned %d\n", status);
      return 1;
    }
    std::printf("%.1f %.1f\n", loaded - start, unloaded - loaded);
  }
  return 0;
}
