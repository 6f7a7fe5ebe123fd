// Inflate: the deflate decoder of RFC 1951 with table-driven Huffman
// decoding, writing through a 32 KiB circular window that is flushed (CRC,
// count, write) each time it fills and at the end of the stream.
#include "inflate.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vorbix/diag.h"
#include "vorbix/io.h"

namespace {

constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t dist_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the code-length code lengths.
constexpr uint8_t codelen_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned MAX_CODE_BITS = 15;
constexpr size_t WINDOW_MASK = INFLATE_WINDOW_SIZE - 1;

HuffEntry entry_for_symbol(unsigned symbol, HuffKind kind, unsigned bits) {
  HuffEntry e{};
  e.bits = (uint8_t)bits;
  if (kind == HUFF_KIND_CODELEN) {
    e.op = HUFF_LITERAL;
    e.value = (uint16_t)symbol;
  } else if (kind == HUFF_KIND_DIST) {
    if (symbol < 30) {
      e.op = (uint8_t)(HUFF_BASE | dist_extra[symbol]);
      e.value = dist_base[symbol];
    } else {
      e.op = HUFF_INVALID;  // 30 and 31 have codes in fixed blocks but no meaning
    }
  } else if (symbol < 256) {
    e.op = HUFF_LITERAL;
    e.value = (uint16_t)symbol;
  } else if (symbol == 256) {
    e.op = HUFF_END;
  } else if (symbol < 286) {
    e.op = (uint8_t)(HUFF_BASE | length_extra[symbol - 257]);
    e.value = length_base[symbol - 257];
  } else {
    e.op = HUFF_INVALID;
  }
  return e;
}

unsigned reverse_bits(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// ---- input ----------------------------------------------------------------

}  // namespace

ssize_t inflate_read_source(InflateState* s, uint8_t* to, size_t size) {
  if (s->source_fd >= 0) return read_retry(s->source_fd, to, size);
  size_t n = s->memory_left < size ? s->memory_left : size;
  if (s->memory_chunk && n > s->memory_chunk) n = s->memory_chunk;
  memcpy(to, s->memory_input, n);
  s->memory_input += n;
  s->memory_left -= n;
  return (ssize_t)n;
}

namespace {

// Refills the (empty) input buffer with one read. False at end of input.
bool read_chunk(InflateState* s) {
  s->input_pos = s->input_end = INFLATE_PUSHBACK;
  if (s->input_ended) return false;
  ssize_t n = inflate_read_source(s, s->input + INFLATE_PUSHBACK, INFLATE_INPUT_SIZE - INFLATE_PUSHBACK);
  if (n <= 0) {
    if (n < 0) {
      report_errno("read error");
      s->read_failed = true;
    }
    s->input_ended = true;
    return false;
  }
  s->input_end += (size_t)n;
  return true;
}

// Makes at least want bits available if the input has them. Bits are taken
// eight bytes at a time while the buffer holds that many.
void fill_bits(InflateState* s, unsigned want) {
  while (s->bit_count < want) {
    if (s->input_end - s->input_pos >= 8) {
      const uint8_t* p = s->input + s->input_pos;
      uint64_t v = (uint64_t)p[0] | (uint64_t)p[1] << 8 | (uint64_t)p[2] << 16 |
                   (uint64_t)p[3] << 24 | (uint64_t)p[4] << 32 | (uint64_t)p[5] << 40 |
                   (uint64_t)p[6] << 48;
      unsigned take = (63 - s->bit_count) >> 3;  // whole bytes that fit: 1..7
      v &= ((uint64_t)1 << (take * 8)) - 1;
      s->bit_buffer |= v << s->bit_count;
      s->bit_count += take * 8;
      s->input_pos += take;
      return;
    }
    if (s->input_pos == s->input_end && !read_chunk(s)) return;
    s->bit_buffer |= (uint64_t)s->input[s->input_pos++] << s->bit_count;
    s->bit_count += 8;
  }
}

// The decoder's inner steps: forced inline, the compilers otherwise keep
// them out of the symbol loop.
#define INFLATE_HOT inline __attribute__((always_inline))

INFLATE_HOT bool take_bits(InflateState* s, unsigned n, unsigned* value) {
  if (s->bit_count < n) {
    fill_bits(s, n);
    if (s->bit_count < n) {
      s->message = "unexpected end of file";
      return false;
    }
  }
  *value = (unsigned)(s->bit_buffer & (((uint64_t)1 << n) - 1));
  s->bit_buffer >>= n;
  s->bit_count -= n;
  return true;
}

// Puts the whole bytes of the bit buffer back in front of the input position
// (they were the last bytes taken from it) and drops the partial byte.
void return_bits_to_input(InflateState* s) {
  s->bit_buffer >>= s->bit_count & 7;
  unsigned n = s->bit_count >> 3;
  s->input_pos -= n;  // input_pos >= INFLATE_PUSHBACK > n
  for (unsigned i = 0; i < n; ++i) s->input[s->input_pos + i] = (uint8_t)(s->bit_buffer >> (8 * i));
  s->bit_buffer = 0;
  s->bit_count = 0;
}

// Decodes one symbol. Codes are read with the bits past the end of the input
// as zeros; a code that needs more bits than there are is the end of file.
INFLATE_HOT bool decode(InflateState* s, const HuffEntry* table, unsigned root, HuffEntry* out) {
  if (s->bit_count < MAX_CODE_BITS) fill_bits(s, 48);
  HuffEntry e = table[s->bit_buffer & ((1u << root) - 1)];
  unsigned used = 0;
  if (e.op & HUFF_SUBTABLE) {
    used = root;
    unsigned index = (unsigned)(s->bit_buffer >> root) & ((1u << (e.op & 15)) - 1);
    e = table[e.value + index];
  }
  used += e.bits;
  if (used > s->bit_count) {
    s->message = "unexpected end of file";
    return false;
  }
  if (e.op == HUFF_INVALID) {
    s->message = "corrupted data";
    return false;
  }
  s->bit_buffer >>= used;
  s->bit_count -= used;
  *out = e;
  return true;
}

// ---- output ---------------------------------------------------------------

bool flush_window(InflateState* s, UnpackJob* job) {
  size_t n = s->window_pos;
  s->window_pos = 0;
  if (!n) return true;
  s->crc = crc32_update(s->crc, s->window, n);
  s->out_count += n;
  if (job->memory_limit) {
    if (job->memory_length + n > job->memory_limit) {
      report_error("buffer %u too small", (unsigned)job->memory_limit);
      return false;
    }
    job->memory_output = (char*)realloc_or_die(job->memory_output, job->memory_length + n + 1);
    memcpy(job->memory_output + job->memory_length, s->window, n);
    job->memory_length += n;
    job->memory_output[job->memory_length] = 0;
    return true;
  }
  if (full_write(job->destination_fd, s->window, n) != (ssize_t)n) {
    report_errno("write error");
    return false;
  }
  return true;
}

// Result of a block routine: go on, stop with the state's message, or stop
// after a message already printed (a write failure).
enum BlockResult { BLOCK_OK, BLOCK_BAD, BLOCK_WRITE_FAILED };

BlockResult copy_stored(InflateState* s, UnpackJob* job) {
  return_bits_to_input(s);
  uint8_t header[4];
  for (int i = 0; i < 4; ++i) {
    if (s->input_pos == s->input_end && !read_chunk(s)) {
      s->message = "unexpected end of file";
      return BLOCK_BAD;
    }
    header[i] = s->input[s->input_pos++];
  }
  unsigned length = header[0] | header[1] << 8;
  unsigned complement = header[2] | header[3] << 8;
  if (length != (~complement & 0xffff)) {
    s->message = "corrupted data";
    return BLOCK_BAD;
  }
  while (length) {
    if (s->input_pos == s->input_end && !read_chunk(s)) {
      s->message = "unexpected end of file";
      return BLOCK_BAD;
    }
    size_t n = s->input_end - s->input_pos;
    if (n > length) n = length;
    if (n > INFLATE_WINDOW_SIZE - s->window_pos) n = INFLATE_WINDOW_SIZE - s->window_pos;
    memcpy(s->window + s->window_pos, s->input + s->input_pos, n);
    s->input_pos += n;
    s->window_pos += n;
    length -= (unsigned)n;
    if (s->window_pos == INFLATE_WINDOW_SIZE && !flush_window(s, job)) return BLOCK_WRITE_FAILED;
  }
  return BLOCK_OK;
}

bool read_dynamic_tables(InflateState* s) {
  unsigned hlit, hdist, hclen;
  if (!take_bits(s, 5, &hlit) || !take_bits(s, 5, &hdist) || !take_bits(s, 4, &hclen)) return false;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  s->message = "corrupted data";
  if (hlit > 286 || hdist > 30) return false;

  uint8_t codelen_lens[19] = {};
  for (unsigned i = 0; i < hclen; ++i) {
    unsigned v;
    if (!take_bits(s, 3, &v)) return false;
    codelen_lens[codelen_order[i]] = (uint8_t)v;
  }
  HuffEntry codelen_table[HUFF_CODELEN_ENTRIES];
  s->message = "corrupted data";
  if (!build_huffman_table(codelen_lens, 19, HUFF_KIND_CODELEN, 7, codelen_table,
                           HUFF_CODELEN_ENTRIES))
    return false;

  uint8_t lens[286 + 30];
  unsigned total = hlit + hdist;
  for (unsigned i = 0; i < total;) {
    HuffEntry e;
    if (!decode(s, codelen_table, 7, &e)) return false;
    unsigned symbol = e.value;
    if (symbol < 16) {
      lens[i++] = (uint8_t)symbol;
      continue;
    }
    unsigned repeat, fill = 0;
    if (symbol == 16) {
      if (i == 0) {
        s->message = "corrupted data";  // nothing to repeat
        return false;
      }
      fill = lens[i - 1];
      if (!take_bits(s, 2, &repeat)) return false;
      repeat += 3;
    } else if (symbol == 17) {
      if (!take_bits(s, 3, &repeat)) return false;
      repeat += 3;
    } else {
      if (!take_bits(s, 7, &repeat)) return false;
      repeat += 11;
    }
    if (repeat > total - i) {
      s->message = "corrupted data";
      return false;
    }
    memset(lens + i, (int)fill, repeat);
    i += repeat;
  }
  s->message = "corrupted data";
  return build_huffman_table(lens, hlit, HUFF_KIND_LITLEN, 9, s->litlen, HUFF_LITLEN_ENTRIES) &&
         build_huffman_table(lens + hlit, hdist, HUFF_KIND_DIST, 6, s->dist, HUFF_DIST_ENTRIES);
}

void build_fixed_tables(InflateState* s) {
  uint8_t lens[288 + 32];
  memset(lens, 8, 144);
  memset(lens + 144, 9, 112);
  memset(lens + 256, 7, 24);
  memset(lens + 280, 8, 8);
  memset(lens + 288, 5, 32);
  build_huffman_table(lens, 288, HUFF_KIND_LITLEN, 7, s->litlen, HUFF_LITLEN_ENTRIES);
  build_huffman_table(lens + 288, 32, HUFF_KIND_DIST, 5, s->dist, HUFF_DIST_ENTRIES);
}

BlockResult decode_codes(InflateState* s, UnpackJob* job, unsigned lit_root, unsigned dist_root) {
  uint8_t* window = s->window;
  for (;;) {
    HuffEntry e;
    if (!decode(s, s->litlen, lit_root, &e)) return BLOCK_BAD;
    if (e.op == HUFF_LITERAL) {
      window[s->window_pos++] = (uint8_t)e.value;
      if (s->window_pos == INFLATE_WINDOW_SIZE && !flush_window(s, job)) return BLOCK_WRITE_FAILED;
      continue;
    }
    if (e.op == HUFF_END) return BLOCK_OK;
    unsigned extra;
    if (!take_bits(s, e.op & 15, &extra)) return BLOCK_BAD;
    size_t length = e.value + extra;
    if (!decode(s, s->dist, dist_root, &e)) return BLOCK_BAD;
    if (!take_bits(s, e.op & 15, &extra)) return BLOCK_BAD;
    size_t distance = e.value + extra;
    // A distance may reach back only into what this stream has produced.
    if (distance > s->out_count + s->window_pos) {
      s->message = "corrupted data";
      return BLOCK_BAD;
    }
    size_t from = (s->window_pos - distance) & WINDOW_MASK;
    size_t to = s->window_pos;
    if (length <= INFLATE_WINDOW_SIZE - to && length <= INFLATE_WINDOW_SIZE - from) {
      // Neither side wraps. A distance shorter than the length repeats the
      // bytes just written, so that copy must go byte by byte.
      if (distance >= length) {
        memmove(window + to, window + from, length);
      } else {
        for (size_t i = 0; i < length; ++i) window[to + i] = window[from + i];
      }
      s->window_pos += length;
      if (s->window_pos == INFLATE_WINDOW_SIZE && !flush_window(s, job)) return BLOCK_WRITE_FAILED;
      continue;
    }
    while (length--) {
      window[s->window_pos++] = window[from];
      from = (from + 1) & WINDOW_MASK;
      if (s->window_pos == INFLATE_WINDOW_SIZE && !flush_window(s, job)) return BLOCK_WRITE_FAILED;
    }
  }
}

}  // namespace

bool build_huffman_table(const uint8_t* lens, unsigned count, HuffKind kind, unsigned root,
                         HuffEntry* table, size_t capacity) {
  unsigned counts[MAX_CODE_BITS + 1] = {};
  for (unsigned i = 0; i < count; ++i) counts[lens[i]]++;
  counts[0] = 0;
  int left = 1;
  unsigned codes = 0;
  for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
    left = (left << 1) - (int)counts[len];
    if (left < 0) return false;  // over-subscribed
    codes += counts[len];
  }
  if (kind == HUFF_KIND_LITLEN && (count <= 256 || lens[256] == 0)) return false;
  if (left > 0) {
    // Incomplete sets are refused, but for two that encoders produce and
    // decoders accept: one code of one bit, and distances never used.
    bool single = codes == 1 && counts[1] == 1 && kind != HUFF_KIND_CODELEN;
    bool empty = codes == 0 && kind == HUFF_KIND_DIST;
    if (!single && !empty) return false;
  }

  size_t root_size = (size_t)1 << root;
  if (root_size > capacity) return false;
  HuffEntry invalid{0, HUFF_INVALID, 1};
  for (size_t i = 0; i < root_size; ++i) table[i] = invalid;

  // Symbols sorted by code length, then by value: the canonical code order.
  uint16_t sorted[320];
  unsigned offsets[MAX_CODE_BITS + 2] = {};
  for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) offsets[len + 1] = offsets[len] + counts[len];
  for (unsigned i = 0; i < count; ++i)
    if (lens[i]) sorted[offsets[lens[i]]++] = (uint16_t)i;

  unsigned remaining[MAX_CODE_BITS + 1];
  memcpy(remaining, counts, sizeof remaining);
  size_t next_free = root_size;
  size_t sub_start = 0;
  unsigned sub_bits = 0;
  unsigned sub_prefix = ~0u;
  unsigned code = 0;  // canonical code, most significant bit first
  unsigned prev_len = 0;
  for (unsigned k = 0; k < codes; ++k) {
    unsigned symbol = sorted[k];
    unsigned len = lens[symbol];
    if (prev_len) code = (code + 1) << (len - prev_len);
    prev_len = len;
    unsigned reversed = reverse_bits(code, len);  // the stream sends codes from the top bit
    if (len <= root) {
      HuffEntry e = entry_for_symbol(symbol, kind, len);
      for (size_t i = reversed; i < root_size; i += (size_t)1 << len) table[i] = e;
    } else {
      unsigned prefix = reversed & (unsigned)(root_size - 1);
      if (prefix != sub_prefix) {
        // Size the sub-table for the codes still to come under this prefix.
        sub_bits = len - root;
        int room = 1 << sub_bits;
        while (sub_bits + root < MAX_CODE_BITS) {
          room -= (int)remaining[sub_bits + root];
          if (room <= 0) break;
          ++sub_bits;
          room <<= 1;
        }
        if (next_free + ((size_t)1 << sub_bits) > capacity) return false;
        sub_start = next_free;
        next_free += (size_t)1 << sub_bits;
        for (size_t i = sub_start; i < next_free; ++i) table[i] = invalid;
        table[prefix] = HuffEntry{(uint16_t)sub_start, (uint8_t)(HUFF_SUBTABLE | sub_bits),
                                  (uint8_t)root};
        sub_prefix = prefix;
      }
      unsigned sub_len = len - root;
      HuffEntry e = entry_for_symbol(symbol, kind, sub_len);
      for (size_t i = reversed >> root; i < ((size_t)1 << sub_bits); i += (size_t)1 << sub_len)
        table[sub_start + i] = e;
    }
    remaining[len]--;
  }
  return true;
}

int64_t inflate_stream(InflateState* s, UnpackJob* job) {
  s->window = (uint8_t*)zalloc_or_die(INFLATE_WINDOW_SIZE);
  s->window_pos = 0;
  s->crc = ~0u;
  s->out_count = 0;
  s->message = "corrupted data";
  s->bit_buffer = 0;
  s->bit_count = 0;

  BlockResult result = BLOCK_OK;
  bool last = false;
  while (!last && result == BLOCK_OK) {
    unsigned header;
    if (!take_bits(s, 3, &header)) {
      result = BLOCK_BAD;
      break;
    }
    last = header & 1;
    switch (header >> 1) {
      case 0:
        result = copy_stored(s, job);
        break;
      case 1:
        build_fixed_tables(s);
        result = decode_codes(s, job, 7, 5);
        break;
      case 2:
        result = read_dynamic_tables(s) ? decode_codes(s, job, 9, 6) : BLOCK_BAD;
        break;
      default:
        s->message = "corrupted data";
        result = BLOCK_BAD;
    }
  }
  if (result == BLOCK_OK && !flush_window(s, job)) result = BLOCK_WRITE_FAILED;
  free(s->window);
  s->window = nullptr;
  if (result != BLOCK_OK) {
    if (result == BLOCK_BAD) report_error("%s", s->message);
    return -1;
  }
  return_bits_to_input(s);
  return (int64_t)s->out_count;
}
