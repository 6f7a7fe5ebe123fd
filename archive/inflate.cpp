// Inflate: the deflate decoder of RFC 1951 with table-driven Huffman
// decoding, writing through a linear buffer that keeps the last 32 KiB in
// front of the new bytes (see inflate.h).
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
constexpr size_t MAX_MATCH = 258;
// Matches are copied eight bytes at a time, at least sixteen, and may
// write up to that many bytes past their end; the symbol loop keeps this
// much room in the buffer.
constexpr size_t COPY_SLACK = 16;
constexpr size_t SYMBOL_ROOM = MAX_MATCH + COPY_SLACK;
// Bits one length/distance pair can take: code, extra, code, extra.
constexpr unsigned PAIR_BITS = 15 + 5 + 15 + 13;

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
      e.bits = HUFF_INVALID_BITS;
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
    e.bits = HUFF_INVALID_BITS;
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
  if (e.op == HUFF_INVALID) {
    s->message = "corrupted data";
    return false;
  }
  used += e.bits;
  if (used > s->bit_count) {
    s->message = "unexpected end of file";
    return false;
  }
  s->bit_buffer >>= used;
  s->bit_count -= used;
  *out = e;
  return true;
}

// ---- output ---------------------------------------------------------------

// Passes on the bytes not flushed yet.
bool flush_window(InflateState* s, UnpackJob* job) {
  size_t n = s->window_pos - s->flush_pos;
  const uint8_t* data = s->window + s->flush_pos;
  s->flush_pos = s->window_pos;
  if (!n) return true;
  s->crc = crc32_update(s->crc, data, n);
  s->out_count += n;
  if (job->memory_limit) {
    if (job->memory_length + n > job->memory_limit) {
      report_error("buffer %u too small", (unsigned)job->memory_limit);
      return false;
    }
    job->memory_output = (char*)realloc_or_die(job->memory_output, job->memory_length + n + 1);
    memcpy(job->memory_output + job->memory_length, data, n);
    job->memory_length += n;
    job->memory_output[job->memory_length] = 0;
    return true;
  }
  if (full_write(job->destination_fd, data, n) != (ssize_t)n) {
    report_errno("write error");
    return false;
  }
  return true;
}

// Flushes, and moves the history to the front of the buffer. Afterwards
// window_pos is at least the history a distance may need, or all of the
// output so far when there is less: a distance above window_pos reaches
// before the start of the data.
bool make_room(InflateState* s, UnpackJob* job) {
  if (!flush_window(s, job)) return false;
  size_t keep = s->window_pos < INFLATE_HISTORY ? s->window_pos : INFLATE_HISTORY;
  memmove(s->window, s->window + s->window_pos - keep, keep);
  s->window_pos = s->flush_pos = keep;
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
    if (s->window_pos == INFLATE_OUTPUT_SIZE && !make_room(s, job)) return BLOCK_WRITE_FAILED;
    size_t n = s->input_end - s->input_pos;
    if (n > length) n = length;
    if (n > INFLATE_OUTPUT_SIZE - s->window_pos) n = INFLATE_OUTPUT_SIZE - s->window_pos;
    memcpy(s->window + s->window_pos, s->input + s->input_pos, n);
    s->input_pos += n;
    s->window_pos += n;
    length -= (unsigned)n;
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
  return build_huffman_table(lens, hlit, HUFF_KIND_LITLEN, HUFF_LITLEN_ROOT, s->litlen,
                             HUFF_LITLEN_ENTRIES) &&
         build_huffman_table(lens + hlit, hdist, HUFF_KIND_DIST, HUFF_DIST_ROOT, s->dist,
                             HUFF_DIST_ENTRIES);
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

// The symbol loop. The bit buffer, the input and output positions live in
// locals (stores into the output could otherwise alias the state), and go
// back to the state around the calls that use it.
BlockResult decode_codes(InflateState* s, UnpackJob* job, unsigned lit_root, unsigned dist_root) {
  const HuffEntry* litlen = s->litlen;
  const HuffEntry* dist = s->dist;
  const uint64_t lit_mask = ((uint64_t)1 << lit_root) - 1;
  const uint64_t dist_mask = ((uint64_t)1 << dist_root) - 1;
  uint8_t* const window = s->window;
  const uint8_t* const input = s->input;
  uint64_t bits = s->bit_buffer;
  unsigned count = s->bit_count;
  size_t pos = s->window_pos;
  size_t in_pos = s->input_pos, in_end = s->input_end;
  const char* message = "unexpected end of file";

#define INFLATE_SAVE() \
  (s->bit_buffer = bits, s->bit_count = count, s->window_pos = pos, s->input_pos = in_pos)
#define INFLATE_LOAD() \
  (bits = s->bit_buffer, count = s->bit_count, pos = s->window_pos, in_pos = s->input_pos, \
   in_end = s->input_end)
  // Enough bits for a whole length/distance pair, or all there are.
#define INFLATE_REFILL()                                                                    \
  do {                                                                                      \
    if (count < PAIR_BITS) {                                                                \
      if (in_end - in_pos >= 8) {                                                           \
        const uint8_t* p = input + in_pos;                                                  \
        uint64_t v = (uint64_t)p[0] | (uint64_t)p[1] << 8 | (uint64_t)p[2] << 16 |          \
                     (uint64_t)p[3] << 24 | (uint64_t)p[4] << 32 | (uint64_t)p[5] << 40 |   \
                     (uint64_t)p[6] << 48;                                                  \
        unsigned take = (63 - count) >> 3; /* whole bytes that fit: 2..7 here */            \
        v &= ((uint64_t)1 << (take * 8)) - 1;                                               \
        bits |= v << count;                                                                 \
        count += take * 8;                                                                  \
        in_pos += take;                                                                     \
      } else {                                                                              \
        INFLATE_SAVE();                                                                     \
        fill_bits(s, 56);                                                                   \
        INFLATE_LOAD();                                                                     \
      }                                                                                     \
    }                                                                                       \
  } while (0)
  // The root entry of the next code is looked up as soon as its bits are
  // known, ahead of the match copy, so that the load overlaps it.
  INFLATE_REFILL();
  HuffEntry next = litlen[bits & lit_mask];
  for (;;) {
    if (pos > INFLATE_OUTPUT_SIZE - SYMBOL_ROOM) {
      INFLATE_SAVE();
      if (!make_room(s, job)) return BLOCK_WRITE_FAILED;
      pos = s->window_pos;
    }
    HuffEntry e = next;
    unsigned used = 0;
    if (e.op & HUFF_SUBTABLE) {
      used = lit_root;
      e = litlen[e.value + ((bits >> lit_root) & ((1u << (e.op & 15)) - 1))];
    }
    used += e.bits;
    if (used > count) {  // also every invalid code
      if (e.op == HUFF_INVALID) message = "corrupted data";
      break;
    }
    bits >>= used;
    count -= used;
    if (e.op == HUFF_LITERAL) {
      window[pos++] = (uint8_t)e.value;
      INFLATE_REFILL();
      next = litlen[bits & lit_mask];
      continue;
    }
    if (e.op == HUFF_END) {
      INFLATE_SAVE();
      return BLOCK_OK;
    }
    unsigned extra = e.op & 15;
    if (extra > count) break;
    size_t length = e.value + (unsigned)(bits & ((1u << extra) - 1));
    bits >>= extra;
    count -= extra;

    e = dist[bits & dist_mask];
    used = 0;
    if (e.op & HUFF_SUBTABLE) {
      used = dist_root;
      e = dist[e.value + ((bits >> dist_root) & ((1u << (e.op & 15)) - 1))];
    }
    used += e.bits;
    if (used > count) {  // also every invalid code
      if (e.op == HUFF_INVALID) message = "corrupted data";
      break;
    }
    bits >>= used;
    count -= used;
    extra = e.op & 15;
    if (extra > count) break;
    size_t distance = e.value + (unsigned)(bits & ((1u << extra) - 1));
    bits >>= extra;
    count -= extra;
    // A distance may reach back only into what this stream has produced:
    // everything it produced up to 32 KiB is in front of pos.
    if (distance > pos) {
      message = "corrupted data";
      break;
    }
    INFLATE_REFILL();
    next = litlen[bits & lit_mask];
    uint8_t* to = window + pos;
    const uint8_t* from = to - distance;
    pos += length;
    if (distance >= 8) {
      // Eight bytes a step: each step reads only bytes written before it.
      // Most matches are short: the first sixteen go without a test.
      memcpy(to, from, 8);
      memcpy(to + 8, from + 8, 8);
      if (length > 16) {
        uint8_t* end = window + pos;
        to += 16;
        from += 16;
        do {
          memcpy(to, from, 8);
          to += 8;
          from += 8;
        } while (to < end);
      }
    } else if (distance == 1) {
      memset(to, *from, length);
    } else {
      // A short period: the bytes just written repeat.
      for (size_t i = 0; i < length; ++i) to[i] = from[i];
    }
  }
#undef INFLATE_REFILL
#undef INFLATE_SAVE
#undef INFLATE_LOAD
  s->bit_buffer = bits;
  s->bit_count = count;
  s->window_pos = pos;
  s->input_pos = in_pos;
  s->message = message;
  return BLOCK_BAD;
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
  HuffEntry invalid{0, HUFF_INVALID, HUFF_INVALID_BITS};
  // A complete code fills every entry (sub-tables included); only the two
  // incomplete sets leave entries that must read as invalid.
  bool incomplete = left > 0;
  if (incomplete)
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
        if (incomplete)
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
  s->window = (uint8_t*)zalloc_or_die(INFLATE_OUTPUT_SIZE);
  s->window_pos = s->flush_pos = 0;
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
        result = read_dynamic_tables(s) ? decode_codes(s, job, HUFF_LITLEN_ROOT, HUFF_DIST_ROOT) : BLOCK_BAD;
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
