// MD5 (RFC 1321) and SHA-256 (FIPS 180-4), fed in any pieces; whole 64-byte
// blocks are compressed straight from the caller's data.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// What both digests keep besides their chaining words: the count of bytes fed
// and the incomplete last block.
struct DigestBlocks {
  uint64_t length;
  uint8_t block[64];
};

struct Md5State {
  uint32_t h[4];
  DigestBlocks blocks;
};
void md5_begin(Md5State* s);
void md5_update(Md5State* s, const void* data, size_t size);
void md5_end(Md5State* s, uint8_t digest[16]);

struct Sha256State {
  uint32_t h[8];
  DigestBlocks blocks;
};
void sha256_begin(Sha256State* s);
void sha256_update(Sha256State* s, const void* data, size_t size);
void sha256_end(Sha256State* s, uint8_t digest[32]);

// The shared buffering: a compression function over whole blocks, and the
// padding that ends the message (0x80, zeros up to 56 mod 64, then the bit
// length in the digest's byte order). Inline, so that each digest gets its
// compression function called directly.
using CompressBlocks = void (*)(uint32_t* h, const uint8_t* data, size_t blocks);

inline void digest_update(DigestBlocks* b, uint32_t* h, CompressBlocks compress, const void* data,
                          size_t size) {
  const uint8_t* p = (const uint8_t*)data;
  size_t held = (size_t)(b->length % 64);
  b->length += size;
  if (held) {
    size_t take = 64 - held < size ? 64 - held : size;
    memcpy(b->block + held, p, take);
    p += take;
    size -= take;
    if (held + take < 64) return;
    compress(h, b->block, 1);
  }
  compress(h, p, size / 64);
  memcpy(b->block, p + (size & ~(size_t)63), size % 64);
}

inline void digest_finish(DigestBlocks* b, uint32_t* h, CompressBlocks compress,
                          bool big_endian_length) {
  uint64_t bits = b->length * 8;
  uint8_t pad[72] = {0x80};
  size_t held = (size_t)(b->length % 64);
  size_t pad_length = (held < 56 ? 56 : 120) - held;
  for (int i = 0; i < 8; ++i)
    pad[pad_length + i] = (uint8_t)(bits >> (big_endian_length ? 56 - 8 * i : 8 * i));
  digest_update(b, h, compress, pad, pad_length + 8);
}
