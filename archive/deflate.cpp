// Deflate: one gzip member per input, made with a 64 KiB sliding window, a
// 13-bit hash with chains, lazy matching, and blocks that are stored, fixed
// or dynamic, whichever is smallest.
//
// Window layout (positions are window offsets, 16 bits):
//
//   0            32768          65274         65536
//   |  lower half  |  upper half    |  lookahead |
//                  ^ when the current position reaches 32768 + 32506, the
//                    upper half moves down and every position drops by 32768
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vorbix/diag.h"
#include "vorbix/gzip.h"
#include "vorbix/io.h"

namespace {

constexpr unsigned WSIZE = 32768;
constexpr unsigned WMASK = WSIZE - 1;
constexpr unsigned WINDOW_SIZE = 2 * WSIZE;
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned MAX_MATCH = 258;
constexpr unsigned MIN_LOOKAHEAD = MAX_MATCH + MIN_MATCH + 1;
constexpr unsigned MAX_DIST = WSIZE - MIN_LOOKAHEAD;
constexpr unsigned HASH_BITS = 13;
constexpr unsigned HASH_SIZE = 1u << HASH_BITS;
constexpr unsigned HASH_MASK = HASH_SIZE - 1;
constexpr unsigned HASH_SHIFT = 5;
constexpr unsigned TOO_FAR = 4096;
constexpr unsigned MAX_LAZY = 16;
constexpr unsigned GOOD_MATCH = 8;
constexpr unsigned NICE_MATCH = 128;
constexpr unsigned MAX_CHAIN = 128;

constexpr unsigned LIT_BUFSIZE = 8192;
constexpr unsigned DIST_BUFSIZE = 8192;
constexpr unsigned OUTBUF_SIZE = 8192;

constexpr int MAX_BITS = 15;
constexpr int MAX_BL_BITS = 7;
constexpr int LENGTH_CODES = 29;
constexpr int LITERALS = 256;
constexpr int END_BLOCK = 256;
constexpr int L_CODES = LITERALS + 1 + LENGTH_CODES;  // 286
constexpr int D_CODES = 30;
constexpr int BL_CODES = 19;
constexpr int HEAP_SIZE = 2 * L_CODES + 1;
constexpr int REP_3_6 = 16;
constexpr int REPZ_3_10 = 17;
constexpr int REPZ_11_138 = 18;

constexpr uint8_t extra_lbits[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t extra_dbits[D_CODES] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t extra_blbits[BL_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr uint8_t bl_order[BL_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The hash chains. The 13-bit hash leaves out most bits of the first byte,
// so most strings on a chain differ from the current one in the first two
// bytes and could never match. Positions are therefore linked on a finer
// chain instead: the 13-bit hash plus FINE_EXTRA_BITS bits of the first
// byte. Every string that can match is on the fine chain, and each position
// keeps its rank on the 13-bit chain (insertions of its hash, modulo 2^16),
// so the search still stops after the same number of 13-bit chain entries,
// and finds the same matches, as a walk of the whole 13-bit chain would.
constexpr unsigned FINE_EXTRA_BITS = 3;
constexpr unsigned FINE_SIZE = HASH_SIZE << FINE_EXTRA_BITS;

struct HashHead {
  uint16_t position;  // latest position with this hash, 0: none
  uint16_t count;     // positions inserted with this hash, modulo 2^16
};

// A tree of up to HEAP_SIZE nodes. Leaves first, internal nodes after.
struct Tree {
  uint16_t freq[HEAP_SIZE];
  uint16_t code[HEAP_SIZE];
  uint16_t len[HEAP_SIZE + 1];  // + a guard entry for the run-length scan
  uint16_t dad[HEAP_SIZE];
};

struct TreeDesc {
  Tree* tree;
  const Tree* static_tree;  // null for the code-length tree
  const uint8_t* extra_bits;
  int extra_base;
  int elems;
  int max_length;
  int max_code;  // largest code with a non-zero frequency
};

// Code tables derived once from the extra-bit tables.
struct CodeTables {
  uint8_t length_code[MAX_MATCH - MIN_MATCH + 1];
  uint8_t dist_code[512];
  int base_length[LENGTH_CODES];
  int base_dist[D_CODES];
  Tree static_ltree;  // L_CODES + 2 codes used
  Tree static_dtree;
};

struct Deflater {
  // Input
  int in_fd;
  bool input_ended;
  bool read_failed;
  uint32_t crc;
  uint32_t input_size;

  // The slack past the window is never filled: the hash and the match
  // comparison may look up to MAX_MATCH bytes beyond the last input byte
  // near the end of the input; what they see there is cut off by lookahead.
  uint8_t window[WINDOW_SIZE + MIN_LOOKAHEAD];
  HashHead head[HASH_SIZE];
  // By position modulo WSIZE: the previous position on the fine chain (0:
  // none), and HashHead::count just after the position went in. Apart, so
  // that walking the chain touches only the first.
  uint16_t fine_prev[WSIZE];
  uint16_t rank[WSIZE];
  uint16_t fine_head[FINE_SIZE];
  unsigned ins_h;
  unsigned strstart;
  long block_start;
  unsigned lookahead;
  unsigned match_start;
  unsigned prev_length;

  // Block buffers
  uint8_t l_buf[LIT_BUFSIZE];
  uint16_t d_buf[DIST_BUFSIZE];
  uint8_t flag_buf[LIT_BUFSIZE / 8];
  unsigned last_lit, last_dist, last_flags;
  uint8_t flags, flag_bit;

  Tree dyn_ltree, dyn_dtree, bl_tree;
  TreeDesc l_desc, d_desc, bl_desc;
  int heap[2 * L_CODES + 1];
  int heap_len, heap_max;
  uint8_t depth[2 * L_CODES + 1];
  uint16_t bl_count[MAX_BITS + 1];
  int64_t opt_len;     // bits of the block with the dynamic trees
  int64_t static_len;  // bits of the block with the fixed trees

  // Output
  int out_fd;
  uint8_t outbuf[OUTBUF_SIZE];
  unsigned outcnt;
  uint64_t bi_buf;    // pending bits, the oldest in the lowest
  unsigned bi_valid;  // how many, below 32 between calls
};

CodeTables* code_tables;  // built on first use
Deflater* deflater;       // allocated once per run

unsigned reverse_code(unsigned code, int len) {
  unsigned r = 0;
  do {
    r |= code & 1;
    code >>= 1;
    r <<= 1;
  } while (--len > 0);
  return r >> 1;
}

// Canonical codes from the lengths (RFC 1951, 3.2.2), bit-reversed for
// sending least significant bit first.
void gen_codes(Tree* tree, int max_code, const uint16_t* bl_count) {
  uint16_t next_code[MAX_BITS + 1];
  unsigned code = 0;
  for (int bits = 1; bits <= MAX_BITS; ++bits) {
    code = (code + bl_count[bits - 1]) << 1;
    next_code[bits] = (uint16_t)code;
  }
  for (int n = 0; n <= max_code; ++n) {
    int len = tree->len[n];
    if (len == 0) continue;
    tree->code[n] = (uint16_t)reverse_code(next_code[len]++, len);
  }
}

const CodeTables* tables() {
  if (code_tables) return code_tables;
  CodeTables* t = (CodeTables*)zalloc_or_die(sizeof(CodeTables));
  int length = 0;
  for (int code = 0; code < LENGTH_CODES - 1; ++code) {
    t->base_length[code] = length;
    for (int n = 0; n < (1 << extra_lbits[code]); ++n) t->length_code[length++] = (uint8_t)code;
  }
  // Length 258 (lc 255) is also code 284 with 5 extra bits; code 285 says
  // it without extra bits.
  t->base_length[LENGTH_CODES - 1] = MAX_MATCH - MIN_MATCH;
  t->length_code[length - 1] = (uint8_t)(LENGTH_CODES - 1);
  int dist = 0;
  for (int code = 0; code < 16; ++code) {
    t->base_dist[code] = dist;
    for (int n = 0; n < (1 << extra_dbits[code]); ++n) t->dist_code[dist++] = (uint8_t)code;
  }
  dist >>= 7;  // from here on distances are looked up by dist >> 7
  for (int code = 16; code < D_CODES; ++code) {
    t->base_dist[code] = dist << 7;
    for (int n = 0; n < (1 << (extra_dbits[code] - 7)); ++n) t->dist_code[256 + dist++] = (uint8_t)code;
  }
  uint16_t bl_count[MAX_BITS + 1] = {};
  int n = 0;
  for (; n <= 143; ++n) t->static_ltree.len[n] = 8, bl_count[8]++;
  for (; n <= 255; ++n) t->static_ltree.len[n] = 9, bl_count[9]++;
  for (; n <= 279; ++n) t->static_ltree.len[n] = 7, bl_count[7]++;
  for (; n <= 287; ++n) t->static_ltree.len[n] = 8, bl_count[8]++;
  gen_codes(&t->static_ltree, L_CODES + 1, bl_count);
  for (n = 0; n < D_CODES; ++n) {
    t->static_dtree.len[n] = 5;
    t->static_dtree.code[n] = (uint16_t)reverse_code((unsigned)n, 5);
  }
  code_tables = t;
  return t;
}

unsigned d_code(const CodeTables* t, unsigned dist) {
  return dist < 256 ? t->dist_code[dist] : t->dist_code[256 + (dist >> 7)];
}

// ---- output ---------------------------------------------------------------

void flush_outbuf(Deflater* d) {
  write_all_or_die(d->out_fd, d->outbuf, d->outcnt);
  d->outcnt = 0;
}

void put_byte(Deflater* d, unsigned c) {
  d->outbuf[d->outcnt++] = (uint8_t)c;
  if (d->outcnt == OUTBUF_SIZE) flush_outbuf(d);
}

void put_short(Deflater* d, unsigned w) {
  put_byte(d, w & 0xff);
  put_byte(d, (w >> 8) & 0xff);
}

void put_long(Deflater* d, uint32_t v) {
  put_short(d, v & 0xffff);
  put_short(d, v >> 16);
}

void put_bytes(Deflater* d, const uint8_t* p, size_t n) {
  while (n) {
    size_t step = OUTBUF_SIZE - d->outcnt;
    if (step > n) step = n;
    memcpy(d->outbuf + d->outcnt, p, step);
    d->outcnt += (unsigned)step;
    p += step;
    n -= step;
    if (d->outcnt == OUTBUF_SIZE) flush_outbuf(d);
  }
}

// The bit writer with its state in locals while a block's symbols go out:
// stores into the output buffer could alias the Deflater's fields and
// would make the compiler reload them after every byte. Bits go out least
// significant first, 32 at a time, little-endian whatever the host's order.
struct BitOut {
  Deflater* d;
  uint8_t* out;
  uint64_t buf;
  unsigned valid;
  unsigned count;

  explicit BitOut(Deflater* deflater)
      : d(deflater), out(deflater->outbuf), buf(deflater->bi_buf), valid(deflater->bi_valid),
        count(deflater->outcnt) {}
  void done() {
    d->bi_buf = buf;
    d->bi_valid = valid;
    d->outcnt = count;
  }
  // value < 2^length, length <= 16.
  void send(unsigned value, unsigned length) {
    buf |= (uint64_t)value << valid;
    valid += length;
    if (valid >= 32) {
      put32((uint32_t)buf);
      buf >>= 32;
      valid -= 32;
    }
  }
  void put32(uint32_t v) {
    if (count <= OUTBUF_SIZE - 4) {
      out[count] = (uint8_t)v;
      out[count + 1] = (uint8_t)(v >> 8);
      out[count + 2] = (uint8_t)(v >> 16);
      out[count + 3] = (uint8_t)(v >> 24);
      count += 4;
      if (count == OUTBUF_SIZE) spill();
      return;
    }
    for (int i = 0; i < 4; ++i, v >>= 8) {
      out[count++] = (uint8_t)v;
      if (count == OUTBUF_SIZE) spill();
    }
  }
  // The buffer is written when it holds exactly OUTBUF_SIZE bytes.
  void spill() {
    write_all_or_die(d->out_fd, out, OUTBUF_SIZE);
    count = 0;
  }
};

void send_bits(Deflater* d, unsigned value, unsigned length) {
  BitOut b(d);
  b.send(value, length);
  b.done();
}

// Pads the pending bits to whole bytes and writes them.
void bi_windup(Deflater* d) {
  for (unsigned left = d->bi_valid; left > 0; left = left > 8 ? left - 8 : 0) {
    put_byte(d, (unsigned)(d->bi_buf & 0xff));
    d->bi_buf >>= 8;
  }
  d->bi_buf = 0;
  d->bi_valid = 0;
}

void send_code(Deflater* d, int c, const Tree* tree) {
  send_bits(d, tree->code[c], tree->len[c]);
}

// ---- trees ----------------------------------------------------------------

void init_block(Deflater* d) {
  for (int n = 0; n < L_CODES; ++n) d->dyn_ltree.freq[n] = 0;
  for (int n = 0; n < D_CODES; ++n) d->dyn_dtree.freq[n] = 0;
  for (int n = 0; n < BL_CODES; ++n) d->bl_tree.freq[n] = 0;
  d->dyn_ltree.freq[END_BLOCK] = 1;
  d->opt_len = d->static_len = 0;
  d->last_lit = d->last_dist = d->last_flags = 0;
  d->flags = 0;
  d->flag_bit = 1;
}

// Heap order: smaller frequency first, then the shallower subtree; as one
// number, frequency above depth, "smaller" is "not greater".
uint32_t heap_key(const Deflater* d, const Tree* tree, int n) {
  return (uint32_t)tree->freq[n] << 8 | d->depth[n];
}

void pqdownheap(Deflater* d, const Tree* tree, int k) {
  int* heap = d->heap;
  const int heap_len = d->heap_len;
  int v = heap[k];
  uint32_t v_key = heap_key(d, tree, v);
  int j = k << 1;
  while (j <= heap_len) {
    uint32_t j_key = heap_key(d, tree, heap[j]);
    if (j < heap_len) {
      uint32_t right_key = heap_key(d, tree, heap[j + 1]);
      if (right_key <= j_key) j++, j_key = right_key;
    }
    if (v_key <= j_key) break;
    heap[k] = heap[j];
    k = j;
    j <<= 1;
  }
  heap[k] = v;
}

// Code lengths from the tree built in the heap, with lengths above the
// limit repaired by moving leaves up so the code stays complete. Updates the
// block's bit counts.
void gen_bitlen(Deflater* d, TreeDesc* desc) {
  Tree* tree = desc->tree;
  const int max_length = desc->max_length;
  for (int bits = 0; bits <= MAX_BITS; ++bits) d->bl_count[bits] = 0;
  tree->len[d->heap[d->heap_max]] = 0;  // the root
  int overflow = 0;
  int h;
  for (h = d->heap_max + 1; h < HEAP_SIZE; ++h) {
    int n = d->heap[h];
    int bits = tree->len[tree->dad[n]] + 1;
    if (bits > max_length) bits = max_length, overflow++;
    tree->len[n] = (uint16_t)bits;
    if (n > desc->max_code) continue;  // not a leaf
    d->bl_count[bits]++;
    int xbits = n >= desc->extra_base ? desc->extra_bits[n - desc->extra_base] : 0;
    int64_t f = tree->freq[n];
    d->opt_len += f * (bits + xbits);
    if (desc->static_tree) d->static_len += f * (desc->static_tree->len[n] + xbits);
  }
  if (overflow == 0) return;
  do {
    int bits = max_length - 1;
    while (d->bl_count[bits] == 0) bits--;
    d->bl_count[bits]--;
    d->bl_count[bits + 1] += 2;
    d->bl_count[max_length]--;
    overflow -= 2;
  } while (overflow > 0);
  // Hand the lengths out again, longest first, to the leaves in heap order
  // (least frequent first).
  for (int bits = max_length; bits != 0; bits--) {
    int n = d->bl_count[bits];
    while (n != 0) {
      int m = d->heap[--h];
      if (m > desc->max_code) continue;
      if (tree->len[m] != bits) {
        d->opt_len += ((int64_t)bits - tree->len[m]) * tree->freq[m];
        tree->len[m] = (uint16_t)bits;
      }
      n--;
    }
  }
}

void build_tree(Deflater* d, TreeDesc* desc) {
  Tree* tree = desc->tree;
  const Tree* stree = desc->static_tree;
  int elems = desc->elems;
  int max_code = -1;
  d->heap_len = 0;
  d->heap_max = HEAP_SIZE;
  for (int n = 0; n < elems; ++n) {
    if (tree->freq[n] != 0) {
      d->heap[++d->heap_len] = max_code = n;
      d->depth[n] = 0;
    } else {
      tree->len[n] = 0;
    }
  }
  // A code needs two symbols; dummies of frequency 1 fill in.
  while (d->heap_len < 2) {
    int node = d->heap[++d->heap_len] = max_code < 2 ? ++max_code : 0;
    tree->freq[node] = 1;
    d->depth[node] = 0;
    d->opt_len--;
    if (stree) d->static_len -= stree->len[node];
  }
  desc->max_code = max_code;
  for (int n = d->heap_len / 2; n >= 1; n--) pqdownheap(d, tree, n);
  int node = elems;
  do {
    int n = d->heap[1];
    d->heap[1] = d->heap[d->heap_len--];
    pqdownheap(d, tree, 1);
    int m = d->heap[1];
    d->heap[--d->heap_max] = n;
    d->heap[--d->heap_max] = m;
    tree->freq[node] = (uint16_t)(tree->freq[n] + tree->freq[m]);
    d->depth[node] = (uint8_t)((d->depth[n] >= d->depth[m] ? d->depth[n] : d->depth[m]) + 1);
    tree->dad[n] = tree->dad[m] = (uint16_t)node;
    d->heap[1] = node++;
    pqdownheap(d, tree, 1);
  } while (d->heap_len >= 2);
  d->heap[--d->heap_max] = d->heap[1];
  gen_bitlen(d, desc);
  gen_codes(tree, max_code, d->bl_count);
}

// Counts the run-length codes that will describe tree's lengths.
void scan_tree(Deflater* d, Tree* tree, int max_code) {
  int prevlen = -1;
  int nextlen = tree->len[0];
  int count = 0;
  int max_count = 7, min_count = 4;
  if (nextlen == 0) max_count = 138, min_count = 3;
  tree->len[max_code + 1] = 0xffff;  // guard
  for (int n = 0; n <= max_code; ++n) {
    int curlen = nextlen;
    nextlen = tree->len[n + 1];
    if (++count < max_count && curlen == nextlen) continue;
    if (count < min_count) {
      d->bl_tree.freq[curlen] = (uint16_t)(d->bl_tree.freq[curlen] + count);
    } else if (curlen != 0) {
      if (curlen != prevlen) d->bl_tree.freq[curlen]++;
      d->bl_tree.freq[REP_3_6]++;
    } else if (count <= 10) {
      d->bl_tree.freq[REPZ_3_10]++;
    } else {
      d->bl_tree.freq[REPZ_11_138]++;
    }
    count = 0;
    prevlen = curlen;
    if (nextlen == 0) {
      max_count = 138, min_count = 3;
    } else if (curlen == nextlen) {
      max_count = 6, min_count = 3;
    } else {
      max_count = 7, min_count = 4;
    }
  }
}

// Sends tree's lengths with the code-length tree (same runs as scan_tree).
void send_tree(Deflater* d, const Tree* tree, int max_code) {
  int prevlen = -1;
  int nextlen = tree->len[0];
  int count = 0;
  int max_count = 7, min_count = 4;
  if (nextlen == 0) max_count = 138, min_count = 3;
  for (int n = 0; n <= max_code; ++n) {
    int curlen = nextlen;
    nextlen = tree->len[n + 1];
    if (++count < max_count && curlen == nextlen) continue;
    if (count < min_count) {
      do send_code(d, curlen, &d->bl_tree);
      while (--count != 0);
    } else if (curlen != 0) {
      if (curlen != prevlen) {
        send_code(d, curlen, &d->bl_tree);
        count--;
      }
      send_code(d, REP_3_6, &d->bl_tree);
      send_bits(d, (unsigned)count - 3, 2);
    } else if (count <= 10) {
      send_code(d, REPZ_3_10, &d->bl_tree);
      send_bits(d, (unsigned)count - 3, 3);
    } else {
      send_code(d, REPZ_11_138, &d->bl_tree);
      send_bits(d, (unsigned)count - 11, 7);
    }
    count = 0;
    prevlen = curlen;
    if (nextlen == 0) {
      max_count = 138, min_count = 3;
    } else if (curlen == nextlen) {
      max_count = 6, min_count = 3;
    } else {
      max_count = 7, min_count = 4;
    }
  }
}

// Builds the code-length tree; returns the index in bl_order of the last
// code-length code to send (at least 3, so at least 4 are sent).
int build_bl_tree(Deflater* d) {
  scan_tree(d, &d->dyn_ltree, d->l_desc.max_code);
  scan_tree(d, &d->dyn_dtree, d->d_desc.max_code);
  build_tree(d, &d->bl_desc);
  int max_blindex;
  for (max_blindex = BL_CODES - 1; max_blindex >= 3; max_blindex--)
    if (d->bl_tree.len[bl_order[max_blindex]] != 0) break;
  d->opt_len += 3 * (max_blindex + 1) + 5 + 5 + 4;
  return max_blindex;
}

void send_all_trees(Deflater* d, int lcodes, int dcodes, int blcodes) {
  send_bits(d, (unsigned)lcodes - 257, 5);
  send_bits(d, (unsigned)dcodes - 1, 5);
  send_bits(d, (unsigned)blcodes - 4, 4);
  for (int rank = 0; rank < blcodes; ++rank) send_bits(d, d->bl_tree.len[bl_order[rank]], 3);
  send_tree(d, &d->dyn_ltree, lcodes - 1);
  send_tree(d, &d->dyn_dtree, dcodes - 1);
}

void compress_block(Deflater* d, const Tree* ltree, const Tree* dtree) {
  const CodeTables* t = tables();
  const unsigned last_lit = d->last_lit;
  const uint8_t* l_buf = d->l_buf;
  const uint16_t* d_buf = d->d_buf;
  const uint8_t* flag_buf = d->flag_buf;
  BitOut b(d);
  unsigned dx = 0;
  uint8_t flag = 0;
  for (unsigned lx = 0; lx < last_lit; ++lx) {
    if ((lx & 7) == 0) flag = flag_buf[lx >> 3];
    unsigned lc = l_buf[lx];
    if ((flag & 1) == 0) {
      b.send(ltree->code[lc], ltree->len[lc]);
    } else {
      unsigned code = t->length_code[lc];
      b.send(ltree->code[code + LITERALS + 1], ltree->len[code + LITERALS + 1]);
      if (unsigned extra = extra_lbits[code]) b.send(lc - (unsigned)t->base_length[code], extra);
      unsigned dist = d_buf[dx++];
      code = d_code(t, dist);
      b.send(dtree->code[code], dtree->len[code]);
      if (unsigned extra = extra_dbits[code]) b.send(dist - (unsigned)t->base_dist[code], extra);
    }
    flag >>= 1;
  }
  b.send(ltree->code[END_BLOCK], ltree->len[END_BLOCK]);
  b.done();
}

void flush_block(Deflater* d, bool last) {
  const CodeTables* t = tables();
  const uint8_t* buf = d->block_start >= 0 ? d->window + d->block_start : nullptr;
  unsigned long stored_len = (unsigned long)((long)d->strstart - d->block_start);
  d->flag_buf[d->last_flags] = d->flags;  // the flags of the last, partial byte

  build_tree(d, &d->l_desc);
  build_tree(d, &d->d_desc);
  int max_blindex = build_bl_tree(d);
  int64_t opt_lenb = (d->opt_len + 3 + 7) >> 3;
  int64_t static_lenb = (d->static_len + 3 + 7) >> 3;
  if (static_lenb <= opt_lenb) opt_lenb = static_lenb;

  if (buf && stored_len <= 0xffff && (int64_t)stored_len + 4 <= opt_lenb) {
    send_bits(d, (0u << 1) + last, 3);
    bi_windup(d);
    put_short(d, (unsigned)stored_len);
    put_short(d, (unsigned)~stored_len & 0xffff);
    put_bytes(d, buf, stored_len);
  } else if (static_lenb == opt_lenb) {
    send_bits(d, (1u << 1) + last, 3);
    compress_block(d, &t->static_ltree, &t->static_dtree);
  } else {
    send_bits(d, (2u << 1) + last, 3);
    send_all_trees(d, d->l_desc.max_code + 1, d->d_desc.max_code + 1, max_blindex + 1);
    compress_block(d, &d->dyn_ltree, &d->dyn_dtree);
  }
  init_block(d);
  if (last) bi_windup(d);
}

// Every 4096 symbols: end the block early if its data compresses well and
// the statistics are likely to have changed.
__attribute__((noinline)) bool block_compresses_well(const Deflater* d) {
  uint64_t out_length = (uint64_t)d->last_lit * 8;
  uint64_t in_length = (uint64_t)((long)d->strstart - d->block_start);
  for (int dcode = 0; dcode < D_CODES; ++dcode)
    out_length += (uint64_t)d->dyn_dtree.freq[dcode] * (5 + extra_dbits[dcode]);
  out_length >>= 3;
  return d->last_dist < d->last_lit / 2 && out_length < in_length / 2;
}

// Books the flag bit of the symbol just buffered (match or literal); true
// when the block should end here.
inline bool end_symbol(Deflater* d, bool match) {
  unsigned n = d->last_lit;
  uint8_t flags = (uint8_t)(d->flags | (match ? d->flag_bit : 0));
  uint8_t flag_bit = (uint8_t)(d->flag_bit << 1);
  if ((n & 7) == 0) {
    d->flag_buf[d->last_flags++] = flags;
    flags = 0;
    flag_bit = 1;
  }
  d->flags = flags;
  d->flag_bit = flag_bit;
  if ((n & 0xfff) == 0 && block_compresses_well(d)) return true;
  return n == LIT_BUFSIZE - 1 || d->last_dist == DIST_BUFSIZE;
}

// Records a literal; true when the block should end here.
inline bool tally_literal(Deflater* d, unsigned c) {
  unsigned n = d->last_lit;
  d->dyn_ltree.freq[c]++;
  d->last_lit = n + 1;
  d->l_buf[n] = (uint8_t)c;
  return end_symbol(d, false);
}

// Records a match (dist >= 1, lc = length - 3); true when the block should
// end here.
inline bool tally_match(Deflater* d, unsigned dist, unsigned lc) {
  const CodeTables* t = tables();
  unsigned n = d->last_lit;
  unsigned nd = d->last_dist;
  dist--;
  d->dyn_ltree.freq[t->length_code[lc] + LITERALS + 1]++;
  d->dyn_dtree.freq[d_code(t, dist)]++;
  d->last_lit = n + 1;
  d->last_dist = nd + 1;
  d->d_buf[nd] = (uint16_t)dist;
  d->l_buf[n] = (uint8_t)lc;
  return end_symbol(d, true);
}

// ---- matching -------------------------------------------------------------

// Reads into the window; false at end of input or on a read error (which is
// remembered: it must not pass for the end).
unsigned read_input(Deflater* d, uint8_t* to, unsigned size) {
  if (d->input_ended || size == 0) return 0;
  ssize_t n = read_retry(d->in_fd, to, size);
  if (n <= 0) {
    if (n < 0) {
      report_errno("read error");
      d->read_failed = true;
    }
    d->input_ended = true;
    return 0;
  }
  d->crc = crc32_update(d->crc, to, (size_t)n);
  d->input_size += (uint32_t)n;
  return (unsigned)n;
}

// A position after the window moved down by WSIZE; 0 when it fell out.
// (A saturating subtraction, which compilers turn into vector code.)
uint16_t lowered(uint16_t position) {
  return position >= WSIZE ? (uint16_t)(position - WSIZE) : 0;
}

void fill_window(Deflater* d) {
  unsigned more = WINDOW_SIZE - d->lookahead - d->strstart;
  if (d->strstart >= WSIZE + MAX_DIST) {
    memcpy(d->window, d->window + WSIZE, WSIZE);
    d->match_start -= WSIZE;
    d->strstart -= WSIZE;
    d->block_start -= (long)WSIZE;
    for (HashHead& h : d->head) h.position = lowered(h.position);
    for (uint16_t& p : d->fine_prev) p = lowered(p);
    for (uint16_t& p : d->fine_head) p = lowered(p);
    more += WSIZE;
  }
  d->lookahead += read_input(d, d->window + d->strstart + d->lookahead, more);
}

void update_hash(Deflater* d, unsigned c) {
  d->ins_h = ((d->ins_h << HASH_SHIFT) ^ c) & HASH_MASK;
}

// Inserts the string at pos; returns the previous head of its 13-bit chain.
inline unsigned insert_string(Deflater* d, unsigned pos) {
  update_hash(d, d->window[pos + MIN_MATCH - 1]);
  HashHead& h = d->head[d->ins_h];
  unsigned old_head = h.position;
  h.position = (uint16_t)pos;
  d->rank[pos & WMASK] = ++h.count;
  unsigned fine = d->ins_h | (unsigned)(d->window[pos] >> 3 & ((1u << FINE_EXTRA_BITS) - 1)) << HASH_BITS;
  d->fine_prev[pos & WMASK] = d->fine_head[fine];
  d->fine_head[fine] = (uint16_t)pos;
  return old_head;
}

// Inserts the strings at pos .. pos + n - 1, as insert_string would one by
// one. Inside a run of equal bytes every string lands on the same chains,
// one after the other; the bucket last touched of each table is kept in
// registers while the same one comes again, so that a run does not go
// through memory (a store and a dependent load) for every byte. (On other
// data the extra tests cost more than they save.)
inline void insert_run(Deflater* d, unsigned pos, unsigned n) {
  const uint8_t* window = d->window;
  unsigned h = d->ins_h;
  unsigned run_h = HASH_SIZE, run_fine = FINE_SIZE;  // none yet
  uint16_t run_count = 0;
  for (unsigned end = pos + n; pos != end; ++pos) {
    h = ((h << HASH_SHIFT) ^ window[pos + MIN_MATCH - 1]) & HASH_MASK;
    unsigned fine = h | (unsigned)(window[pos] >> 3 & ((1u << FINE_EXTRA_BITS) - 1)) << HASH_BITS;
    if (h != run_h) {
      if (run_h != HASH_SIZE) d->head[run_h] = HashHead{(uint16_t)(pos - 1), run_count};
      run_h = h;
      run_count = d->head[h].count;
    }
    d->rank[pos & WMASK] = ++run_count;
    if (fine != run_fine) {
      if (run_fine != FINE_SIZE) d->fine_head[run_fine] = (uint16_t)(pos - 1);
      d->fine_prev[pos & WMASK] = d->fine_head[fine];
      run_fine = fine;
    } else {
      d->fine_prev[pos & WMASK] = (uint16_t)(pos - 1);
    }
  }
  if (run_h != HASH_SIZE) d->head[run_h] = HashHead{(uint16_t)(pos - 1), run_count};
  if (run_fine != FINE_SIZE) d->fine_head[run_fine] = (uint16_t)(pos - 1);
  d->ins_h = h;
}

// How many of the eight bytes loaded (with memcpy, in memory order) into a
// and b agree before the first that differs; 8 when all do.
inline unsigned equal_prefix(uint64_t a, uint64_t b) {
  uint64_t x = a ^ b;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return x ? (unsigned)__builtin_ctzll(x) >> 3 : 8;
#elif defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return x ? (unsigned)__builtin_clzll(x) >> 3 : 8;
#else
  unsigned n = 0;
  unsigned char pa[8], pb[8];
  memcpy(pa, &a, 8);
  memcpy(pb, &b, 8);
  while (n < 8 && pa[n] == pb[n]) ++n;
  return n;
#endif
}

// The longest match longer than the previous match among the strings that
// the 13-bit chain from head holds within the chain limit; sets match_start
// when it finds one. The string at strstart was just inserted.
unsigned longest_match(Deflater* d, unsigned head) {
  unsigned chain_length = d->prev_length >= GOOD_MATCH ? MAX_CHAIN >> 2 : MAX_CHAIN;
  const uint8_t* window = d->window;
  const uint8_t* scan = window + d->strstart;
  unsigned best_len = d->prev_length;
  unsigned limit = d->strstart > MAX_DIST ? d->strstart - MAX_DIST : 0;
  // The head is looked at even when it is exactly MAX_DIST back; anything
  // older than the head is below it.
  if (head == limit) limit--;
  const uint16_t* fine_prev = d->fine_prev;
  const uint16_t* rank = d->rank;
  // Ranks count back from the current string, which is one past the head:
  // the head and the chain_length - 1 entries after it are in reach.
  uint16_t top = rank[d->strstart & WMASK];
  // The two bytes that end the best match so far, and the two that start
  // the string: a candidate must agree on both pairs to be worth a scan.
  uint16_t scan_end, scan_start;
  memcpy(&scan_end, scan + best_len - 1, 2);
  memcpy(&scan_start, scan, 2);
  unsigned cur_match = fine_prev[d->strstart & WMASK];
  while (cur_match > limit) {
    if ((uint16_t)(top - rank[cur_match & WMASK]) > chain_length) break;
    const uint8_t* match = window + cur_match;
    uint16_t match_end, match_start;
    memcpy(&match_end, match + best_len - 1, 2);
    memcpy(&match_start, match, 2);
    if (((match_end ^ scan_end) | (match_start ^ scan_start)) == 0) {
      // The first two bytes agree, and with the hash so does the third.
      // Eight bytes per step; the window's slack keeps the loads in bounds,
      // and 256 is a multiple of 8, so the scan ends exactly at MAX_MATCH.
      unsigned len = 2;
      for (;;) {
        uint64_t a, b;
        memcpy(&a, scan + len, 8);
        memcpy(&b, match + len, 8);
        unsigned same = equal_prefix(a, b);
        len += same;
        if (same < 8 || len >= MAX_MATCH) break;
      }
      if (len > best_len) {
        d->match_start = cur_match;
        best_len = len;
        if (len >= NICE_MATCH) break;
        memcpy(&scan_end, scan + best_len - 1, 2);
      }
    }
    cur_match = fine_prev[cur_match & WMASK];
  }
  return best_len;
}

void deflate_data(Deflater* d) {
  unsigned hash_head = 0;
  bool match_available = false;
  unsigned match_length = MIN_MATCH - 1;
  d->prev_length = MIN_MATCH - 1;
  while (d->lookahead != 0) {
    hash_head = insert_string(d, d->strstart);
    d->prev_length = match_length;
    unsigned prev_match = d->match_start;
    match_length = MIN_MATCH - 1;
    if (hash_head != 0 && d->prev_length < MAX_LAZY && d->strstart - hash_head <= MAX_DIST) {
      match_length = longest_match(d, hash_head);
      if (match_length > d->lookahead) match_length = d->lookahead;
      if (match_length == MIN_MATCH && d->strstart - d->match_start > TOO_FAR) match_length--;
    }
    if (d->prev_length >= MIN_MATCH && match_length <= d->prev_length) {
      unsigned distance = d->strstart - 1 - prev_match;
      bool flush = tally_match(d, distance, d->prev_length - MIN_MATCH);
      d->lookahead -= d->prev_length - 1;
      d->prev_length -= 2;
      if (distance == 1) {
        // A run of one byte value: its strings share their chains.
        insert_run(d, d->strstart + 1, d->prev_length);
        d->strstart += d->prev_length;
        d->prev_length = 0;
      } else {
        do {
          d->strstart++;
          insert_string(d, d->strstart);
        } while (--d->prev_length != 0);
      }
      match_available = false;
      match_length = MIN_MATCH - 1;
      d->strstart++;
      if (flush) {
        flush_block(d, false);
        d->block_start = d->strstart;
      }
    } else if (match_available) {
      if (tally_literal(d, d->window[d->strstart - 1])) {
        flush_block(d, false);
        d->block_start = d->strstart;
      }
      d->strstart++;
      d->lookahead--;
    } else {
      match_available = true;
      d->strstart++;
      d->lookahead--;
    }
    while (d->lookahead < MIN_LOOKAHEAD && !d->input_ended) fill_window(d);
  }
  if (match_available) tally_literal(d, d->window[d->strstart - 1]);
  flush_block(d, true);
}

void init_deflater(Deflater* d, int in_fd, int out_fd) {
  memset(d, 0, sizeof *d);
  d->in_fd = in_fd;
  d->out_fd = out_fd;
  d->crc = ~0u;
  d->l_desc = TreeDesc{&d->dyn_ltree, &tables()->static_ltree, extra_lbits, LITERALS + 1, L_CODES, MAX_BITS, 0};
  d->d_desc = TreeDesc{&d->dyn_dtree, &tables()->static_dtree, extra_dbits, 0, D_CODES, MAX_BITS, 0};
  d->bl_desc = TreeDesc{&d->bl_tree, nullptr, extra_blbits, 0, BL_CODES, MAX_BL_BITS, 0};
  init_block(d);
}

}  // namespace

int64_t gzip_compress_stream(UnpackJob* job) {
  if (!deflater) deflater = (Deflater*)alloc_or_die(sizeof(Deflater));
  Deflater* d = deflater;
  init_deflater(d, job->source_fd, job->destination_fd);

  // Magic, method 8, no flags, no MTIME, no extra flags, OS Unix.
  put_short(d, 0x8b1f);
  put_short(d, 0x0008);
  put_long(d, 0);
  put_short(d, 0x0300);

  d->lookahead = read_input(d, d->window, WINDOW_SIZE);
  while (d->lookahead < MIN_LOOKAHEAD && !d->input_ended) fill_window(d);
  d->ins_h = 0;
  update_hash(d, d->window[0]);
  update_hash(d, d->window[1]);
  deflate_data(d);
  if (d->read_failed) {
    flush_outbuf(d);
    return -1;
  }
  put_long(d, ~d->crc);
  put_long(d, d->input_size);
  flush_outbuf(d);
  return 0;
}
