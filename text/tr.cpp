// tr: translate, delete or squeeze bytes of standard input.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "filter_io.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

enum : uint32_t { OPT_C = 1 << 0, OPT_c = 1 << 1, OPT_d = 1 << 2, OPT_s = 1 << 3 };

constexpr size_t BLOCK = 128 * 1024;

// The character classes of [:name:], for the C locale.
struct CharClass {
  const char* name;
  bool (*has)(int c);
};

bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_cntrl(int c) { return c < 32 || c == 127; }
bool is_graph(int c) { return c > 32 && c < 127; }
bool is_print(int c) { return c >= 32 && c < 127; }
bool is_punct(int c) { return is_graph(c) && !is_alnum(c); }
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_xdigit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Sorted by name.
constexpr CharClass char_classes[] = {
    {"alnum", is_alnum}, {"alpha", is_alpha}, {"blank", is_blank}, {"cntrl", is_cntrl},
    {"digit", is_digit}, {"graph", is_graph}, {"lower", is_lower}, {"print", is_print},
    {"punct", is_punct}, {"space", is_space}, {"upper", is_upper}, {"xdigit", is_xdigit},
};

// One character of a set: an escape or a plain byte.
unsigned char take_char(const char** p) {
  if (**p == '\\' && (*p)[1]) {
    ++*p;
    const char* before = *p;
    char c = decode_escape(p);
    // An unknown escape stands for the character itself.
    if (*p == before) c = *(*p)++;
    return (unsigned char)c;
  }
  return (unsigned char)*(*p)++;
}

// A bracket form at p ("[:alpha:]", "[=c=]", "[c*n]"); returns false when
// p holds none, so that '[' is an ordinary character.
bool take_bracket(const char** p, std::string* set, bool repeats_allowed, size_t* fill_at,
                  size_t* fill_count) {
  const char* s = *p;
  if (s[0] != '[') return false;
  if (s[1] == ':') {
    const char* close = strstr(s + 2, ":]");
    if (!close) return false;
    std::string_view name(s + 2, (size_t)(close - s - 2));
    for (const CharClass& k : char_classes) {
      if (name == k.name) {
        for (int c = 0; c < 256; ++c)
          if (k.has(c)) *set += (char)c;
        *p = close + 2;
        return true;
      }
    }
    die("invalid character class '%.*s'", (int)name.size(), name.data());
  }
  if (s[1] == '=') {
    const char* q = s + 2;
    if (!*q) return false;
    unsigned char c = take_char(&q);
    if (q[0] != '=' || q[1] != ']') return false;
    *set += (char)c;
    *p = q + 2;
    return true;
  }
  if (!repeats_allowed || !s[1]) return false;
  const char* q = s + 1;
  unsigned char c = take_char(&q);
  if (*q != '*') return false;
  const char* digits = q + 1;
  const char* close = strchr(digits, ']');
  if (!close) return false;
  std::string count_text(digits, (size_t)(close - digits));
  size_t count = 0;
  if (!count_text.empty()) {
    char* end;
    int base = count_text[0] == '0' ? 8 : 10;
    unsigned long long n = strtoull_strict(count_text.c_str(), &end, base);
    if (errno) die("invalid repeat count '%s' in [c*n] construct", count_text.c_str());
    count = (size_t)n;
  }
  if (count == 0) {
    if (*fill_at != std::string::npos) die("only one [c*] repeat construct may appear in string2");
    *fill_at = set->size();
    *fill_count = 0;
    *set += (char)c;  // a placeholder, widened once the length of STRING1 is known
  } else {
    if (count > 1 << 20) count = 1 << 20;  // more than any set of bytes can use
    set->append(count, (char)c);
  }
  *p = close + 1;
  return true;
}

std::string expand_set(const char* text, bool repeats_allowed, size_t* fill_at) {
  std::string set;
  size_t fill_count = 0;
  const char* p = text;
  while (*p) {
    if (take_bracket(&p, &set, repeats_allowed, fill_at, &fill_count)) continue;
    unsigned char first = take_char(&p);
    if (p[0] == '-' && p[1]) {
      const char* q = p + 1;
      unsigned char last = take_char(&q);
      if (last < first)
        die("range-endpoints of '%c-%c' are in reverse collating sequence order", first, last);
      for (int c = first; c <= last; ++c) set += (char)c;
      p = q;
      continue;
    }
    set += (char)first;
  }
  return set;
}

// Nothing else writes to standard output, so blocks go straight to the
// descriptor.
void write_block(const unsigned char* data, size_t size) {
  if (size && full_write(1, data, size) != (ssize_t)size) die_errno("standard output");
}

// Eight table loads, then eight stores: with the loads of a group ahead of
// its stores the processor never waits to tell a table load from an earlier
// store into the block.
void translate(unsigned char* p, size_t n, const unsigned char map[256]) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    unsigned char c0 = map[p[i]], c1 = map[p[i + 1]], c2 = map[p[i + 2]], c3 = map[p[i + 3]];
    unsigned char c4 = map[p[i + 4]], c5 = map[p[i + 5]], c6 = map[p[i + 6]], c7 = map[p[i + 7]];
    p[i] = c0;
    p[i + 1] = c1;
    p[i + 2] = c2;
    p[i + 3] = c3;
    p[i + 4] = c4;
    p[i + 5] = c5;
    p[i + 6] = c6;
    p[i + 7] = c7;
  }
  for (; i < n; ++i) p[i] = map[p[i]];
}

// Once the input is large, translation goes by pairs of bytes through a
// 64 Ki-entry table: half the table lookups, and one load and one store per
// 8 bytes. A 16-bit lane of a loaded word holds a pair in the host's order,
// and the table is indexed the same way, so the result does not depend on
// byte order.
constexpr size_t PAIRS_AFTER = 256 * 1024;  // what building the table costs, in bytes translated

uint16_t* build_pair_table(const unsigned char map[256]) {
  uint16_t* pairs = (uint16_t*)alloc_or_die(65536 * sizeof(uint16_t));
  for (unsigned x = 0; x < 65536; ++x) {
    // Two bytes in memory, as a load sees them before and after translation.
    unsigned char b[2] = {(unsigned char)x, (unsigned char)(x >> 8)};
    uint16_t loaded, mapped;
    memcpy(&loaded, b, 2);
    b[0] = map[b[0]];
    b[1] = map[b[1]];
    memcpy(&mapped, b, 2);
    pairs[loaded] = mapped;
  }
  return pairs;
}

void translate_pairs(unsigned char* p, size_t n, const uint16_t* pairs,
                     const unsigned char map[256]) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    memcpy(&v, p + i, 8);
    uint64_t r = (uint64_t)pairs[v & 0xffff] | (uint64_t)pairs[(v >> 16) & 0xffff] << 16 |
                 (uint64_t)pairs[(v >> 32) & 0xffff] << 32 | (uint64_t)pairs[v >> 48] << 48;
    memcpy(p + i, &r, 8);
  }
  for (; i < n; ++i) p[i] = map[p[i]];
}

// Every byte is stored, and the output position advances only past the
// kept ones; returns the count kept.
size_t delete_bytes(unsigned char* p, size_t n, const bool drop[256]) {
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    p[kept] = c;
    kept += !drop[c];
  }
  return kept;
}

// *last is the previous output byte (-1 before any), carried across blocks.
size_t delete_and_squeeze(unsigned char* p, size_t n, const bool drop[256],
                          const unsigned char map[256], const bool squeezed[256], int* last) {
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (drop[c]) continue;
    c = map[c];
    if (squeezed[c] && c == *last) continue;
    *last = c;
    p[kept++] = c;
  }
  return kept;
}

}  // namespace

int tr_main(int, char** argv) {
  uint32_t bits = scan_options(argv, "^+Ccds\0-1:?2");
  char** operands = argv + optind;
  bool complement = bits & (OPT_C | OPT_c);
  bool del = bits & OPT_d;
  bool squeeze = bits & OPT_s;
  bool have_set2 = operands[1] != nullptr;
  // Translation needs both strings; -d needs one (two only with -s).
  if (!del && !squeeze && !have_set2) show_usage();
  if (del && have_set2 && !squeeze) show_usage();

  size_t no_fill = std::string::npos;
  std::string set1 = expand_set(operands[0], false, &no_fill);
  if (complement) {
    bool in[256] = {};
    for (unsigned char c : set1) in[c] = true;
    set1.clear();
    for (int c = 0; c < 256; ++c)
      if (!in[c]) set1 += (char)c;
  }
  std::string set2;
  if (have_set2) {
    size_t fill_at = std::string::npos;
    set2 = expand_set(operands[1], true, &fill_at);
    if (fill_at != std::string::npos) {
      char c = set2[fill_at];
      size_t others = set2.size() - 1;
      size_t count = set1.size() > others ? set1.size() - others : 0;
      set2.replace(fill_at, 1, count, c);
    }
  }
  bool translating = have_set2 && !del;
  if (translating && set2.empty()) die("STRING2 cannot be empty");

  unsigned char map[256];
  bool drop[256] = {};
  bool squeezed[256] = {};
  for (int c = 0; c < 256; ++c) map[c] = (unsigned char)c;
  if (translating) {
    for (size_t i = 0; i < set1.size(); ++i)
      map[(unsigned char)set1[i]] = (unsigned char)set2[i < set2.size() ? i : set2.size() - 1];
  }
  if (del)
    for (unsigned char c : set1) drop[c] = true;
  if (squeeze) {
    const std::string& which = have_set2 ? set2 : set1;
    for (unsigned char c : which) squeezed[c] = true;
  }

  unsigned char* block = (unsigned char*)alloc_or_die(BLOCK);
  int last = -1;  // the previous output byte, for squeezing
  uint16_t* pairs = nullptr;
  uint64_t seen = 0;
  for (;;) {
    long n = filter::read_block(0, block, BLOCK);
    if (n < 0) die_errno("read error");
    if (n == 0) break;
    size_t kept = (size_t)n;
    seen += kept;
    if (!del && !squeeze && !pairs && seen > PAIRS_AFTER) pairs = build_pair_table(map);
    if (pairs)
      translate_pairs(block, kept, pairs, map);
    else if (!del && !squeeze)
      translate(block, kept, map);
    else if (!squeeze)
      kept = delete_bytes(block, kept, drop);
    else
      kept = delete_and_squeeze(block, kept, drop, map, squeezed, &last);
    write_block(block, kept);
  }
  free(pairs);
  free(block);
  flush_stdout_and_exit(0);
}
