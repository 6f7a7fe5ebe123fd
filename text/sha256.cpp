// SHA-256 message digest (FIPS 180-4). Words are big-endian, assembled byte
// by byte, so the result does not depend on the host's byte order.
#include <string.h>

#include "digest.h"

namespace {

// Turns a stream of bytes into a 32-byte digest. sha256_begin loads the starting hash and clears
// the length, sha256_update passes data to digest_update together with compress, and sha256_end
// has digest_finish complete the message before the eight hash words are written out. They must
// run in that order on one Sha256State, whose h array carries the running hash between calls.
// compress folds 64-byte blocks into that array.
constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The casts come before the shifts because a byte promotes to signed int, where 0x80 << 24 would
// overflow. Bytes 01 02 03 04 give 0x01020304.
inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// n must be from 1 to 31: a count of 0 would shift left by 32, which is undefined for a 32-bit
// value.
inline uint32_t rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// One round with the working variables renamed instead of moved.
#define SHA_ROUND(a, b, c, d, e, f, g, h, i)                                          \
  do {                                                                                \
    uint32_t t1 = (h) + (rotr((e), 6) ^ rotr((e), 11) ^ rotr((e), 25)) +              \
                  ((g) ^ ((e) & ((f) ^ (g)))) + round_constants[i] + w[(i) & 15];     \
    uint32_t t2 = (rotr((a), 2) ^ rotr((a), 13) ^ rotr((a), 22)) +                    \
                  (((a) & (b)) | ((c) & ((a) | (b))));                                \
    (d) += t1;                                                                        \
    (h) = t1 + t2;                                                                    \
  } while (0)

// Message schedule in a 16-word window.
#define SHA_EXPAND(i)                                                                 \
  do {                                                                                \
    uint32_t w15 = w[((i) - 15) & 15], w2 = w[((i) - 2) & 15];                        \
    w[(i) & 15] += (rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3)) +                      \
                   (rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10)) + w[((i) - 7) & 15];    \
  } while (0)

// Each block starts from the state the previous one left, so blocks must come in message order. p
// must cover blocks * 64 bytes; zero blocks leave state unchanged.
void compress(uint32_t state[8], const uint8_t* p, size_t blocks) {
  for (; blocks; --blocks, p += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i += 8) {
      // The first 16 rounds use the message words themselves. After that, the words for the next
      // eight rounds are made in place: at j = 16, slot 0 still holds word 0 and takes in slots 1,
      // 9 and 14.
      if (i >= 16) {
        for (int j = i; j < i + 8; ++j) SHA_EXPAND(j);
      }
      // Each round shifts the roles of the names by one, so after eight rounds they are back where
      // they began and the loop can repeat without moving values.
      SHA_ROUND(a, b, c, d, e, f, g, h, i);
      SHA_ROUND(h, a, b, c, d, e, f, g, i + 1);
      SHA_ROUND(g, h, a, b, c, d, e, f, i + 2);
      SHA_ROUND(f, g, h, a, b, c, d, e, i + 3);
      SHA_ROUND(e, f, g, h, a, b, c, d, i + 4);
      SHA_ROUND(d, e, f, g, h, a, b, c, i + 5);
      SHA_ROUND(c, d, e, f, g, h, a, b, i + 6);
      SHA_ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

}  // namespace

void sha256_begin(Sha256State* s) {
  static constexpr uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(s->h, initial, sizeof initial);
  s->blocks.length = 0;
}

void sha256_update(Sha256State* s, const void* data, size_t size) {
  digest_update(&s->blocks, s->h, compress, data, size);
}

void sha256_end(Sha256State* s, uint8_t digest[32]) {
  digest_finish(&s->blocks, s->h, compress, true);
  // Must follow digest_finish, which still changes s->h through compress.
  for (int i = 0; i < 8; ++i) store_be32(digest + 4 * i, s->h[i]);
}
