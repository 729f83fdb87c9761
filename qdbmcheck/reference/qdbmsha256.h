/* SHA-256 (FIPS 180-2), for the digests of the files a build writes, which qdbmcheck compares
 * with those of known-good builds (qdbmreference.h). */
#ifndef QDBMSHA256_H
#define QDBMSHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

/* A digest in progress. */
struct sha256state {
  std::uint32_t h[8];
  unsigned char block[64];
  std::size_t used;     /* bytes of block filled */
  std::uint64_t length; /* bytes taken in all */
};

void sha256begin(sha256state *state);
void sha256add(sha256state *state, const void *bytes, std::size_t size);
/* The digest, as 64 lower-case hexadecimal digits. */
std::string sha256end(sha256state *state);

/* The digest of the bytes, in hexadecimal. */
std::string sha256hex(const std::string &bytes);

/* The digest of the regular file at that path, in hexadecimal, read as sysfileread reads one
 * (no link followed, nothing waited for) when it holds at most limit bytes; 0, or -1 and why
 * when it cannot be read or is larger. */
int sha256file(const std::string &path, unsigned long long limit, std::string *hex,
               std::string *why);

#endif
