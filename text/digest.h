// MD5 (RFC 1321) and SHA-256 (FIPS 180-4), fed in any pieces; whole 64-byte
// blocks are compressed straight from the caller's data.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Md5State {
  uint32_t h[4];
  uint64_t length;  // bytes fed so far
  uint8_t block[64];
};
void md5_begin(Md5State* s);
void md5_update(Md5State* s, const void* data, size_t size);
void md5_end(Md5State* s, uint8_t digest[16]);

struct Sha256State {
  uint32_t h[8];
  uint64_t length;
  uint8_t block[64];
};
void sha256_begin(Sha256State* s);
void sha256_update(Sha256State* s, const void* data, size_t size);
void sha256_end(Sha256State* s, uint8_t digest[32]);
