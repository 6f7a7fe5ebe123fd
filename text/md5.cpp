// MD5 message digest (RFC 1321). Each block's sixteen words are read once,
// little-endian byte by byte, so the result does not depend on the host's
// byte order (compilers turn the four loads into one where that is right).
#include "digest.h"

namespace {

inline uint32_t load_le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void store_le32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

inline uint32_t rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// MD5 is bound by the chain of dependent operations from one step's result
// (b) to the next, not by the operation count. So every step first sums what
// does not wait for b (a, the word, the constant, and for G the mask c & ~d:
// G is the sum of two disjoint masks), leaving two logical operations on b
// for F and I, and one for G and H.
#define MD5_F(a, b, c, d, w, k, s) \
  (a) = (b) + rotl((a) + (w) + (k) + ((d) ^ ((b) & ((c) ^ (d)))), (s))
#define MD5_G(a, b, c, d, w, k, s) \
  (a) = (b) + rotl((a) + (w) + (k) + ((c) & ~(d)) + ((b) & (d)), (s))
#define MD5_H(a, b, c, d, w, k, s) \
  (a) = (b) + rotl((a) + (w) + (k) + ((b) ^ ((c) ^ (d))), (s))
#define MD5_I(a, b, c, d, w, k, s) \
  (a) = (b) + rotl((a) + (w) + (k) + ((c) ^ ((b) | ~(d))), (s))

void compress(uint32_t h[4], const uint8_t* p, size_t blocks) {
  for (; blocks; --blocks, p += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_le32(p + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];

    MD5_F(a, b, c, d, w[0], 0xd76aa478, 7);
    MD5_F(d, a, b, c, w[1], 0xe8c7b756, 12);
    MD5_F(c, d, a, b, w[2], 0x242070db, 17);
    MD5_F(b, c, d, a, w[3], 0xc1bdceee, 22);
    MD5_F(a, b, c, d, w[4], 0xf57c0faf, 7);
    MD5_F(d, a, b, c, w[5], 0x4787c62a, 12);
    MD5_F(c, d, a, b, w[6], 0xa8304613, 17);
    MD5_F(b, c, d, a, w[7], 0xfd469501, 22);
    MD5_F(a, b, c, d, w[8], 0x698098d8, 7);
    MD5_F(d, a, b, c, w[9], 0x8b44f7af, 12);
    MD5_F(c, d, a, b, w[10], 0xffff5bb1, 17);
    MD5_F(b, c, d, a, w[11], 0x895cd7be, 22);
    MD5_F(a, b, c, d, w[12], 0x6b901122, 7);
    MD5_F(d, a, b, c, w[13], 0xfd987193, 12);
    MD5_F(c, d, a, b, w[14], 0xa679438e, 17);
    MD5_F(b, c, d, a, w[15], 0x49b40821, 22);

    MD5_G(a, b, c, d, w[1], 0xf61e2562, 5);
    MD5_G(d, a, b, c, w[6], 0xc040b340, 9);
    MD5_G(c, d, a, b, w[11], 0x265e5a51, 14);
    MD5_G(b, c, d, a, w[0], 0xe9b6c7aa, 20);
    MD5_G(a, b, c, d, w[5], 0xd62f105d, 5);
    MD5_G(d, a, b, c, w[10], 0x02441453, 9);
    MD5_G(c, d, a, b, w[15], 0xd8a1e681, 14);
    MD5_G(b, c, d, a, w[4], 0xe7d3fbc8, 20);
    MD5_G(a, b, c, d, w[9], 0x21e1cde6, 5);
    MD5_G(d, a, b, c, w[14], 0xc33707d6, 9);
    MD5_G(c, d, a, b, w[3], 0xf4d50d87, 14);
    MD5_G(b, c, d, a, w[8], 0x455a14ed, 20);
    MD5_G(a, b, c, d, w[13], 0xa9e3e905, 5);
    MD5_G(d, a, b, c, w[2], 0xfcefa3f8, 9);
    MD5_G(c, d, a, b, w[7], 0x676f02d9, 14);
    MD5_G(b, c, d, a, w[12], 0x8d2a4c8a, 20);

    MD5_H(a, b, c, d, w[5], 0xfffa3942, 4);
    MD5_H(d, a, b, c, w[8], 0x8771f681, 11);
    MD5_H(c, d, a, b, w[11], 0x6d9d6122, 16);
    MD5_H(b, c, d, a, w[14], 0xfde5380c, 23);
    MD5_H(a, b, c, d, w[1], 0xa4beea44, 4);
    MD5_H(d, a, b, c, w[4], 0x4bdecfa9, 11);
    MD5_H(c, d, a, b, w[7], 0xf6bb4b60, 16);
    MD5_H(b, c, d, a, w[10], 0xbebfbc70, 23);
    MD5_H(a, b, c, d, w[13], 0x289b7ec6, 4);
    MD5_H(d, a, b, c, w[0], 0xeaa127fa, 11);
    MD5_H(c, d, a, b, w[3], 0xd4ef3085, 16);
    MD5_H(b, c, d, a, w[6], 0x04881d05, 23);
    MD5_H(a, b, c, d, w[9], 0xd9d4d039, 4);
    MD5_H(d, a, b, c, w[12], 0xe6db99e5, 11);
    MD5_H(c, d, a, b, w[15], 0x1fa27cf8, 16);
    MD5_H(b, c, d, a, w[2], 0xc4ac5665, 23);

    MD5_I(a, b, c, d, w[0], 0xf4292244, 6);
    MD5_I(d, a, b, c, w[7], 0x432aff97, 10);
    MD5_I(c, d, a, b, w[14], 0xab9423a7, 15);
    MD5_I(b, c, d, a, w[5], 0xfc93a039, 21);
    MD5_I(a, b, c, d, w[12], 0x655b59c3, 6);
    MD5_I(d, a, b, c, w[3], 0x8f0ccc92, 10);
    MD5_I(c, d, a, b, w[10], 0xffeff47d, 15);
    MD5_I(b, c, d, a, w[1], 0x85845dd1, 21);
    MD5_I(a, b, c, d, w[8], 0x6fa87e4f, 6);
    MD5_I(d, a, b, c, w[15], 0xfe2ce6e0, 10);
    MD5_I(c, d, a, b, w[6], 0xa3014314, 15);
    MD5_I(b, c, d, a, w[13], 0x4e0811a1, 21);
    MD5_I(a, b, c, d, w[4], 0xf7537e82, 6);
    MD5_I(d, a, b, c, w[11], 0xbd3af235, 10);
    MD5_I(c, d, a, b, w[2], 0x2ad7d2bb, 15);
    MD5_I(b, c, d, a, w[9], 0xeb86d391, 21);

    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
}

}  // namespace

void md5_begin(Md5State* s) {
  s->h[0] = 0x67452301;
  s->h[1] = 0xefcdab89;
  s->h[2] = 0x98badcfe;
  s->h[3] = 0x10325476;
  s->blocks.length = 0;
}

void md5_update(Md5State* s, const void* data, size_t size) {
  digest_update(&s->blocks, s->h, compress, data, size);
}

void md5_end(Md5State* s, uint8_t digest[16]) {
  digest_finish(&s->blocks, s->h, compress, false);
  for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, s->h[i]);
}
