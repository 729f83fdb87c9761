/* Records that are the same bytes on every platform and every run, computed from their index
 * alone, for the round trips that put many records into a structure and for the databases that
 * qdbmcheck writes with one build and reads with another. Made to meet what differs between
 * builds: Depot's first hash takes a key of exactly sizeof(int) bytes as an int (byte order),
 * and the hashes of Depot and Cabin overflow int (a compiler that exploits that places records
 * elsewhere), so there are keys of every length from 1 byte on, exactly 4 and 8 bytes among
 * them, bytes above 0x7F, empty values and values much larger than a page. */
#ifndef QDBMCONTENT_H
#define QDBMCONTENT_H

#include <cstdint>
#include <string>

/* A small generator of bytes (xorshift32), which is never in state 0. */
inline std::uint32_t contentnext(std::uint32_t *state) {
  std::uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

inline std::string contentbytes(std::uint32_t seed, std::size_t length, unsigned char least) {
  std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  if (state == 0) state = 1;
  std::string bytes(length, '\0');
  for (char &c : bytes) {
    c = static_cast<char>(least + contentnext(&state) % (256u - least));
  }
  return bytes;
}

/* The key of record i, unique: the first 256 are the 256 one-byte keys; after them, one key in
 * four is binary, of exactly 4 or 8 bytes with a high first byte, and the others are "d", the
 * index, ":" and bytes above 0x7F up to a length of 3 to 255 bytes, never 4 or 8. */
inline std::string contentkey(std::uint32_t i) {
  if (i < 256) return std::string(1, static_cast<char>(i));
  const std::uint32_t n = i - 256;
  const std::uint32_t mixed = 0x80000000u | ((n / 8) * 2654435761u & 0x7FFFFFFFu);
  const char binary[8] = {static_cast<char>(mixed >> 24), static_cast<char>(mixed >> 16),
                          static_cast<char>(mixed >> 8),  static_cast<char>(mixed),
                          static_cast<char>(~n >> 24),    static_cast<char>(~n >> 16),
                          static_cast<char>(~n >> 8),     static_cast<char>(~n)};
  if (n % 8 == 0) return std::string(binary, 4);
  if (n % 8 == 1) return std::string(binary, 8);
  static const std::size_t lengths[] = {3, 5, 6, 7, 9, 12, 16, 31, 33, 64, 100, 255};
  std::string key = "d" + std::to_string(i) + ":";
  std::size_t length = lengths[(n / 8) % (sizeof lengths / sizeof lengths[0])];
  if (length < key.size()) length = key.size() + 1;
  if (length == 4 || length == 8) ++length;
  return key + contentbytes(i, length - key.size(), 0x80);
}

/* A value of record i; variant tells the values of one record apart. One in ten is empty, one
 * in four hundred holds 12 to 40 KB, the others 1 to 120 bytes of any value. */
inline std::string contentvalue(std::uint32_t i, std::uint32_t variant) {
  const std::uint32_t seed = i * 7 + variant * 104729 + 1;
  if ((i + variant) % 10 == 3) return std::string();
  if ((i + variant) % 400 == 0) return contentbytes(seed, 12000 + (i % 8) * 4000, 0);
  return contentbytes(seed, 1 + (i * 31 + variant) % 120, 0);
}

#endif
