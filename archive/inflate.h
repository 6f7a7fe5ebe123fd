// Inflate (RFC 1951) inside the gzip container (RFC 1952): the decoder's
// state and the entry points below the public gzip.h ones.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "vorbix/gzip.h"

// Decoding table entry. A root table of 2^root entries is indexed by the next
// root bits of the stream; codes longer than root continue in a sub-table
// that the root entry points to.
struct HuffEntry {
  uint16_t value;  // literal byte, base of a length or distance, sub-table offset
  uint8_t op;      // HUFF_* kind, with the extra-bit count or sub-table index bits
  uint8_t bits;    // bits this entry consumes
};

enum : uint8_t {
  HUFF_LITERAL = 0x00,
  HUFF_BASE = 0x10,     // low 4 bits: extra bits after the code
  HUFF_END = 0x20,
  HUFF_INVALID = 0x40,
  HUFF_SUBTABLE = 0x80,  // low 4 bits: index bits of the sub-table
};
// The bits an invalid entry claims: more than the bit buffer holds, so the
// one test for a code cut off by the end of the input also catches these.
inline constexpr uint8_t HUFF_INVALID_BITS = 64;

// Root bits of the dynamic-block tables: wide enough that nearly every
// code is found in one lookup.
inline constexpr unsigned HUFF_LITLEN_ROOT = 11;
inline constexpr unsigned HUFF_DIST_ROOT = 8;
// Upper bounds on the entries one table can need: the root table plus the
// sub-tables of the worst code set (2342 for 288 codes under 11 root bits,
// 402 for 32 codes under 8, with room to spare; the builder checks anyway).
inline constexpr size_t HUFF_LITLEN_ENTRIES = 3072;
inline constexpr size_t HUFF_DIST_ENTRIES = 640;
inline constexpr size_t HUFF_CODELEN_ENTRIES = 128;

enum HuffKind { HUFF_KIND_LITLEN, HUFF_KIND_DIST, HUFF_KIND_CODELEN };

// Builds the decoding table for the code lengths lens[0..count). False for
// an over-subscribed or incomplete set, except that a set of one code of
// length 1 is accepted, and for distances also a set without any code. A
// literal/length set must contain the end-of-block code.
bool build_huffman_table(const uint8_t* lens, unsigned count, HuffKind kind, unsigned root,
                         HuffEntry* table, size_t capacity);

// Output goes through one linear buffer: the 32 KiB a distance may reach
// back, then room for new bytes. When it fills, the new bytes are flushed
// (CRC, count, write) and the last 32 KiB move to the front; a copy never
// wraps, and writes are large.
inline constexpr size_t INFLATE_HISTORY = 32768;
inline constexpr size_t INFLATE_OUTPUT_SIZE = INFLATE_HISTORY + 131072;
inline constexpr size_t INFLATE_INPUT_SIZE = 16384;
// Bytes kept free in front of the input so that whole bytes left in the bit
// buffer after a block can be put back before the trailer is read.
inline constexpr size_t INFLATE_PUSHBACK = 8;

struct InflateState {
  // Input: either a descriptor, or (source_fd < 0) the memory range below.
  int source_fd;
  const uint8_t* memory_input;
  size_t memory_left;
  size_t memory_chunk;  // at most this many bytes per read; 0: no limit
  uint8_t* input;  // INFLATE_INPUT_SIZE bytes
  size_t input_pos;
  size_t input_end;
  bool input_ended;
  bool read_failed;

  uint64_t bit_buffer;  // bits above bit_count are always zero
  unsigned bit_count;

  uint8_t* window;  // INFLATE_OUTPUT_SIZE bytes, zeroed
  size_t window_pos;  // the next byte goes here
  size_t flush_pos;   // bytes from here to window_pos are not flushed yet
  uint32_t crc;        // running register, not complemented
  uint64_t out_count;  // bytes flushed from the window

  const char* message;
  HuffEntry litlen[HUFF_LITLEN_ENTRIES];
  HuffEntry dist[HUFF_DIST_ENTRIES];
};

// One read from the state's source: a count, 0 at the end, -1 on an error.
ssize_t inflate_read_source(InflateState* state, uint8_t* to, size_t size);

// Decodes one deflate stream that starts at the state's input position. The
// output length, or -1 after printing the message.
int64_t inflate_stream(InflateState* state, UnpackJob* job);

// gzip_decompress_stream over bytes in memory instead of job->source_fd
// (tests and fuzzing). The magic is checked unless job->magic_consumed.
// chunk > 0 makes every read deliver at most that many bytes, as a slow pipe
// would.
int64_t gzip_decompress_memory(const uint8_t* data, size_t size, UnpackJob* job, size_t chunk = 0);
