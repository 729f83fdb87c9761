/* The reader of QDBM's files (qdbmlayout/) on the databases given: each one's verdict, and the
 * wall time and throughput of judging it, for figures by hand beside scripts/bench.
 *   benchlayout PATH...  */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "qdbmlayout.h"

int main(int argc, char **argv) {
  int worst = 0;
  for (int i = 1; i < argc; i++) {
    layoutverdict v;
    const auto start = std::chrono::steady_clock::now();
    const int rv = layoutjudge(argv[i], &v);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    const double mb = static_cast<double>(std::filesystem::file_size(argv[i], ec)) / 1e6;
    std::printf("%s: %d, %s %s, %llu records, %llu found, %.3f s", argv[i], rv, v.family.c_str(),
                v.order.c_str(), v.records, v.found, secs);
    if (!ec && secs > 0) std::printf(", %.0f MB/s", mb / secs);
    std::printf("\n");
    if (!v.cause.empty()) std::printf("  cause: %s\n", v.cause.c_str());
    for (const std::string &k : v.firstmissed) std::printf("  missed: %s\n", k.c_str());
    if (!v.damage.empty()) std::printf("  damage: %s\n", v.damage.c_str());
    for (const std::string &n : v.notes) std::printf("  note: %s\n", n.c_str());
    if (rv < worst) worst = rv;
  }
  return -worst;
}
