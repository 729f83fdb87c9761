/* benchtext BYTES FILE: writes exactly BYTES bytes of printable text lines into FILE, the same
 * bytes on every machine and every run: words of lower-case letters, a capital after a full
 * stop, commas, lines of 40 to 80 characters ended by a line feed (as the licence text is). */
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

/* A fixed-seed xorshift generator: the text depends on nothing but BYTES. */
std::uint64_t benchstate = 0x9E3779B97F4A7C15ull;

unsigned benchrandom(unsigned below) {
  benchstate ^= benchstate << 13;
  benchstate ^= benchstate >> 7;
  benchstate ^= benchstate << 17;
  return static_cast<unsigned>(benchstate % below);
}

}  // namespace

int main(int argc, char **argv) {
  char *end = nullptr;
  const unsigned long long bytes = argc == 3 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc != 3 || end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "usage: benchtext BYTES FILE\n");
    return 2;
  }
  std::FILE *file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::perror("benchtext");
    return 2;
  }
  unsigned long long written = 0;
  unsigned column = 0;
  unsigned width = 40 + benchrandom(41);
  bool capital = true;
  while (written < bytes) {
    char word[16];
    unsigned n = 1 + benchrandom(10);
    for (unsigned i = 0; i < n; ++i) word[i] = static_cast<char>('a' + benchrandom(26));
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    capital = false;
    const unsigned mark = benchrandom(12);
    if (mark == 0) {
      word[n++] = '.';
      capital = true;
    } else if (mark == 1) {
      word[n++] = ',';
    }
    if (column != 0 && column + 1 + n > width) {
      std::fputc('\n', file);
      ++written;
      column = 0;
      width = 40 + benchrandom(41);
    } else if (column != 0) {
      std::fputc(' ', file);
      ++written;
      ++column;
    }
    for (unsigned i = 0; i < n && written < bytes; ++i, ++written, ++column)
      std::fputc(word[i], file);
  }
  if (bytes != 0) {
    /* The text ends with a line feed, as a text file does. */
    std::fseek(file, -1, SEEK_END);
    std::fputc('\n', file);
  }
  if (std::fclose(file) != 0) {
    std::perror("benchtext");
    return 2;
  }
  return 0;
}
