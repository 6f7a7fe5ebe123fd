// CRC-32 of RFC 1952, shared by inflate and deflate.
//
// The 256-entry table is the classic byte-at-a-time one. Fifteen more
// tables derived from it let the update take sixteen bytes per step
// ("slicing by sixteen"); the bytes are combined explicitly, so the result
// does not depend on the host's byte order.
#include <stddef.h>
#include <stdint.h>

#include "vorbix/gzip.h"

namespace {

// Plain data, filled on first use: no constructor runs at start-up.
uint32_t crc_tables[16][256];
bool crc_tables_ready;

void build_crc_tables() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_tables[0][n] = c;
  }
  for (int t = 1; t < 16; ++t)
    for (int n = 0; n < 256; ++n) {
      uint32_t c = crc_tables[t - 1][n];
      crc_tables[t][n] = crc_tables[0][c & 0xff] ^ (c >> 8);
    }
  crc_tables_ready = true;
}

}  // namespace

const uint32_t* crc32_table() {
  if (!crc_tables_ready) build_crc_tables();
  return crc_tables[0];
}

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
  if (!crc_tables_ready) build_crc_tables();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& t = crc_tables;
  while (size >= 16) {
    uint32_t a = crc ^ (p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
    uint32_t b = p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
    uint32_t c = p[8] | (uint32_t)p[9] << 8 | (uint32_t)p[10] << 16 | (uint32_t)p[11] << 24;
    uint32_t d = p[12] | (uint32_t)p[13] << 8 | (uint32_t)p[14] << 16 | (uint32_t)p[15] << 24;
    crc = t[15][a & 0xff] ^ t[14][(a >> 8) & 0xff] ^ t[13][(a >> 16) & 0xff] ^ t[12][a >> 24] ^
          t[11][b & 0xff] ^ t[10][(b >> 8) & 0xff] ^ t[9][(b >> 16) & 0xff] ^ t[8][b >> 24] ^
          t[7][c & 0xff] ^ t[6][(c >> 8) & 0xff] ^ t[5][(c >> 16) & 0xff] ^ t[4][c >> 24] ^
          t[3][d & 0xff] ^ t[2][(d >> 8) & 0xff] ^ t[1][(d >> 16) & 0xff] ^ t[0][d >> 24];
    p += 16;
    size -= 16;
  }
  if (size >= 8) {
    uint32_t lo = crc ^ (p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
    uint32_t hi = p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
    crc = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
          t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size--) crc = t[0][(crc ^ *p++) & 0xff] ^ (crc >> 8);
  return crc;
}
