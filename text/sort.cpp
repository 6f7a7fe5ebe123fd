// sort: sorts, merges or checks lines, on the whole line or on keys made of
// fields and character positions, as text, numbers or versions.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "filter_io.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"

namespace {

// Option bits, in the order of the specification string.
enum : uint32_t {
  OPT_n = 1 << 0,
  OPT_g = 1 << 1,
  OPT_h = 1 << 2,
  OPT_M = 1 << 3,
  OPT_V = 1 << 4,
  OPT_u = 1 << 5,
  OPT_c = 1 << 6,
  OPT_s = 1 << 7,
  OPT_z = 1 << 8,
  OPT_b = 1 << 9,
  OPT_r = 1 << 10,
  OPT_d = 1 << 11,
  OPT_f = 1 << 12,
  OPT_i = 1 << 13,
  OPT_m = 1 << 14,
};

// Per-key ordering flags.
enum : uint8_t {
  KEY_NUMERIC = 1,
  KEY_VERSION = 2,
  KEY_FOLD = 4,         // lower case compares as upper case
  KEY_DICTIONARY = 8,   // only blanks and alphanumerics count
  KEY_PRINTABLE = 16,   // only printable characters count
  KEY_REVERSE = 32,
  KEY_UNSUPPORTED = 64,  // -g, -h, -M: no such comparison here
};
constexpr uint8_t KEY_TEXT_FILTERS = KEY_FOLD | KEY_DICTIONARY | KEY_PRINTABLE;

// Positions stay as the user wrote them; locate_key turns them into byte bounds for each line. The
// defaults describe the whole line. Blank skipping is kept apart for the two ends, while flags
// hold for the key as a whole.
struct KeySpec {
  size_t start_field = 1;  // 1-based
  size_t start_char = 1;   // 1-based
  size_t end_field = 0;    // 0: to the end of the line
  size_t end_char = 0;     // 0: to the end of the field
  bool skip_start_blanks = false;
  bool skip_end_blanks = false;
  uint8_t flags = 0;
};

// The text is borrowed from an input buffer held by sort_main, so the buffers must outlive the
// table. The key bounds are 32-bit offsets from text, which is enough because sort_main refuses
// lines longer than UINT32_MAX.
struct Line {
  const char* text;
  uint32_t length;
  uint32_t index;      // input order, for -s
  uint32_t key_begin;  // bounds of the first key within the line
  uint32_t key_end;
  uint64_t prefix;     // a quick ordering value of the first key (text_prefix, number_prefix)
  uint64_t line_prefix;  // text_prefix of the whole line, for the final tie-break
};

// A numeric prefix that stands for "no quick value: compare the texts".
constexpr uint64_t NO_QUICK_NUMBER = UINT64_MAX;

// Filled in by sort_main before the first line is read, then passed around as const. keys must not
// be empty, since compare_keys reads keys[0] unchecked; without -k a single key covers the line.
// At most one of the two prefix flags is true, and Line::prefix has a meaning only under one of
// them.
struct SortContext {
  std::vector<KeySpec> keys;
  int tab = -1;  // the field separator, or -1 for blank-separated fields
  bool stable = false;
  bool reverse = false;  // the final tie-break runs backwards too
  bool prefix_is_text = false;
  bool prefix_is_number = false;
};

inline bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t';
}

// Start of field `field` (1-based) at or after p.
const char* field_start(const char* p, const char* end, size_t field, int tab) {
  // Without a tab, blanks belong to the field after them: in "ab cd" field 2 starts at index 2,
  // the space. With a tab, each separator ends a field, so "a::b" has an empty field 2. A line
  // with too few fields yields end.
  for (size_t skip = field - 1; skip > 0 && p < end; --skip) {
    if (tab >= 0) {
      const char* sep = (const char*)memchr(p, tab, (size_t)(end - p));
      p = sep ? sep + 1 : end;
    } else {
      while (p < end && is_blank((unsigned char)*p)) ++p;
      while (p < end && !is_blank((unsigned char)*p)) ++p;
    }
  }
  return p;
}

// Yields the half-open range of the key, clamped to the line, so positions past the end give an
// empty key. For "ab cd", key 2,2 covers bytes 2 to 5, space included; with b on its start it
// begins at byte 3.
void locate_key(const char* line, size_t length, const KeySpec& k, int tab, const char** begin,
                const char** finish) {
  const char* end = line + length;
  const char* b = field_start(line, end, k.start_field, tab);
  if (k.skip_start_blanks)
    while (b < end && is_blank((unsigned char)*b)) ++b;
  // The remaining length is tested first, so a large start_char cannot form a pointer past the end
  // of the line.
  b = (size_t)(end - b) > k.start_char - 1 ? b + (k.start_char - 1) : end;
  const char* e = end;
  if (k.end_field) {
    e = field_start(line, end, k.end_field, tab);
    if (k.end_char == 0) {
      if (tab >= 0) {
        const char* sep = (const char*)memchr(e, tab, (size_t)(end - e));
        e = sep ? sep : end;
      } else {
        while (e < end && is_blank((unsigned char)*e)) ++e;
        while (e < end && !is_blank((unsigned char)*e)) ++e;
      }
    } else {
      if (k.skip_end_blanks)
        while (e < end && is_blank((unsigned char)*e)) ++e;
      // The last character is inclusive and counted from 1, so end_char 3 puts the exclusive end
      // three bytes in.
      e = (size_t)(end - e) > k.end_char ? e + k.end_char : end;
    }
  }
  // A key that ends before it starts, such as 3,2, becomes empty instead of getting a negative
  // length.
  if (e < b) e = b;
  *begin = b;
  *finish = e;
}

// The numeric value of the leading number: blanks, an optional '-', digits,
// an optional '.' and more digits. Compared digit by digit, so no length of
// number overflows.
struct Number {
  bool negative;
  std::string_view integer;   // without leading zeros
  std::string_view fraction;  // without trailing zeros
};

// The views point into the caller's text. "-007.50" gives negative, "7" and "5"; text with no
// leading number gives two empty views, which compare as zero.
Number scan_number(const char* p, const char* end) {
  Number n{false, {}, {}};
  while (p < end && is_blank((unsigned char)*p)) ++p;
  if (p < end && *p == '-') {
    n.negative = true;
    ++p;
  }
  while (p < end && *p == '0') ++p;
  const char* digits = p;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  n.integer = std::string_view(digits, (size_t)(p - digits));
  if (p < end && *p == '.') {
    const char* f = ++p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    const char* last = p;
    while (last > f && last[-1] == '0') --last;
    n.fraction = std::string_view(f, (size_t)(last - f));
  }
  if (n.integer.empty() && n.fraction.empty()) n.negative = false;  // -0 is 0
  return n;
}

int compare_numbers(const char* a, const char* a_end, const char* b, const char* b_end) {
  Number x = scan_number(a, a_end);
  Number y = scan_number(b, b_end);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int magnitude;
  // With leading zeros gone, the integer with more digits is the larger, and equal lengths can
  // compare as text. Fractions compare as text from the point on: "5" beats "45" because .5
  // exceeds .45. The sign is applied last, turning the order round for two negatives.
  if (x.integer.size() != y.integer.size()) {
    magnitude = x.integer.size() < y.integer.size() ? -1 : 1;
  } else {
    magnitude = x.integer.compare(y.integer);
    if (!magnitude) magnitude = x.fraction.compare(y.fraction);
  }
  return x.negative ? -magnitude : magnitude;
}

// Runs of digits compare by value, everything else byte by byte.
int compare_versions(const char* a, const char* a_end, const char* b, const char* b_end) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (a < a_end && b < b_end) {
    if (digit(*a) && digit(*b)) {
      const char* as = a;
      const char* bs = b;
      while (as < a_end && *as == '0') ++as;
      while (bs < b_end && *bs == '0') ++bs;
      const char* ae = as;
      const char* be = bs;
      while (ae < a_end && digit(*ae)) ++ae;
      while (be < b_end && digit(*be)) ++be;
      // Past the leading zeros a longer run is a larger value, so "1.9" comes before "1.10" here:
      // one digit against two. Only runs of equal length need their digits compared.
      if (ae - as != be - bs) return ae - as < be - bs ? -1 : 1;
      int c = memcmp(as, bs, (size_t)(ae - as));
      if (c) return c;
      // Equal values: more leading zeros first, as in "1.01" before "1.1".
      if ((as - a) != (bs - b)) return (as - a) > (bs - b) ? -1 : 1;
      a = ae;
      b = be;
      continue;
    }
    if (*a != *b) return (unsigned char)*a < (unsigned char)*b ? -1 : 1;
    ++a;
    ++b;
  }
  // At least one side is used up: the one with text left orders after the other, and 0 means both
  // ended together.
  return (a < a_end) - (b < b_end);
}

inline bool kept_by(uint8_t flags, unsigned char c) {
  // With both filters set a byte must pass both, so a tab, which the dictionary filter keeps, is
  // still dropped by the printable one.
  if ((flags & KEY_PRINTABLE) && (c < 32 || c > 126)) return false;
  if ((flags & KEY_DICTIONARY) && !is_blank(c) &&
      !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
    return false;
  return true;
}

int compare_filtered(const char* a, const char* a_end, const char* b, const char* b_end,
                     uint8_t flags) {
  // Dropped characters are skipped on both sides before each comparison, so under the dictionary
  // filter "a-b" equals "ab". Skipping comes before the end test because a tail of dropped
  // characters must count as no tail.
  for (;;) {
    while (a < a_end && !kept_by(flags, (unsigned char)*a)) ++a;
    while (b < b_end && !kept_by(flags, (unsigned char)*b)) ++b;
    if (a == a_end || b == b_end) return (a < a_end) - (b < b_end);
    unsigned char x = (unsigned char)*a++;
    unsigned char y = (unsigned char)*b++;
    if (flags & KEY_FOLD) {
      // Folding goes to upper case, which places '_' (95) after the letters; folding to lower case
      // would place it before them.
      if (x >= 'a' && x <= 'z') x = (unsigned char)(x - 32);
      if (y >= 'a' && y <= 'z') y = (unsigned char)(y - 32);
    }
    if (x != y) return x < y ? -1 : 1;
  }
}

int compare_bytes(const char* a, size_t a_length, const char* b, size_t b_length) {
  int c = memcmp(a, b, a_length < b_length ? a_length : b_length);
  if (c) return c;
  return a_length < b_length ? -1 : a_length > b_length;
}

int compare_key_texts(const char* a, const char* a_end, const char* b, const char* b_end,
                      uint8_t flags) {
  if (flags & KEY_UNSUPPORTED) die("unknown sort type");
  int c;
  // The first matching type decides: with both the numeric and the fold flag, the key compares as
  // a number and folding plays no part.
  if (flags & KEY_NUMERIC)
    c = compare_numbers(a, a_end, b, b_end);
  else if (flags & KEY_VERSION)
    c = compare_versions(a, a_end, b, b_end);
  else if (flags & KEY_TEXT_FILTERS)
    c = compare_filtered(a, a_end, b, b_end, flags);
  else
    c = compare_bytes(a, (size_t)(a_end - a), b, (size_t)(b_end - b));
  return (flags & KEY_REVERSE) ? -c : c;
}

// Keys only, without the final tie-break: -u drops lines for which this is 0.
int compare_keys(const SortContext& ctx, const Line& x, const Line& y) {
  const KeySpec& first = ctx.keys[0];
  // Different prefixes settle the order at once. Equal ones show only that the first eight bytes
  // agree after padding, so the full keys are compared below.
  if (ctx.prefix_is_text && x.prefix != y.prefix) {
    int c = x.prefix < y.prefix ? -1 : 1;
    return (first.flags & KEY_REVERSE) ? -c : c;
  }
  // Equal quick values mean equal numbers, so the key text is not read and the next key decides.
  // If either side lacks a quick value, as with 1.5 against 2, both are compared digit by digit.
  if (ctx.prefix_is_number && x.prefix != NO_QUICK_NUMBER && y.prefix != NO_QUICK_NUMBER) {
    int c = x.prefix < y.prefix ? -1 : x.prefix > y.prefix;
    if (c) return (first.flags & KEY_REVERSE) ? -c : c;
  } else {
    int c = compare_key_texts(x.text + x.key_begin, x.text + x.key_end, y.text + y.key_begin,
                              y.text + y.key_end, first.flags);
    if (c) return c;
  }
  for (size_t k = 1; k < ctx.keys.size(); ++k) {
    const char *xb, *xe, *yb, *ye;
    // Bounds are stored for the first key only; later ones are located again for each comparison,
    // and only once all earlier keys tie.
    locate_key(x.text, x.length, ctx.keys[k], ctx.tab, &xb, &xe);
    locate_key(y.text, y.length, ctx.keys[k], ctx.tab, &yb, &ye);
    int c = compare_key_texts(xb, xe, yb, ye, ctx.keys[k].flags);
    if (c) return c;
  }
  return 0;
}

int compare_lines(const SortContext& ctx, const Line& x, const Line& y) {
  int c = compare_keys(ctx, x, y);
  if (c) return c;
  // Leaves ties to the caller: the sort then falls back on input order, which -r does not turn
  // round.
  if (ctx.stable) return 0;
  // The prefixes spare most tie-breaks a visit to the line texts.
  if (x.line_prefix != y.line_prefix)
    c = x.line_prefix < y.line_prefix ? -1 : 1;
  else
    c = compare_bytes(x.text, x.length, y.text, y.length);
  return ctx.reverse ? -c : c;
}

// First eight bytes of the key, most significant first, zero-padded: a
// shorter key with the same leading bytes never orders above a longer one.
uint64_t text_prefix(const char* p, size_t length) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = v << 8 | (i < length ? (unsigned char)p[i] : 0u);
  return v;
}

// Integers of up to 18 digits map to an order-preserving unsigned value.
uint64_t number_prefix(const char* p, const char* end) {
  Number n = scan_number(p, end);
  // Up to 18 digits keep v below 10^18, well under the bias of 2^62, so the subtraction cannot
  // wrap and no result equals NO_QUICK_NUMBER. -5 maps to 2^62 - 5, just below the 2^62 of zero.
  if (!n.fraction.empty() || n.integer.size() > 18) return NO_QUICK_NUMBER;
  uint64_t v = 0;
  for (char c : n.integer) v = v * 10 + (uint64_t)(c - '0');
  constexpr uint64_t bias = (uint64_t)1 << 62;
  return n.negative ? bias - v : bias + v;
}

// Advances *p past the flag letters and leaves it on the first other character, which the caller
// must check. *skip_blanks is only ever set, so its starting value holds when there is no 'b'.
uint8_t parse_key_flags(const char** p, bool* skip_blanks) {
  uint8_t flags = 0;
  for (;; ++*p) {
    switch (**p) {
      case 'b': *skip_blanks = true; break;
      case 'd': flags |= KEY_DICTIONARY; break;
      case 'f': flags |= KEY_FOLD; break;
      case 'i': flags |= KEY_PRINTABLE; break;
      case 'n': flags |= KEY_NUMERIC; break;
      case 'r': flags |= KEY_REVERSE; break;
      case 'V': flags |= KEY_VERSION; break;
      case 'g':
      case 'h':
      case 'M': flags |= KEY_UNSUPPORTED; break;
      default: return flags;
    }
  }
}

size_t parse_key_number(const char** p, const char* spec) {
  if (**p < '0' || **p > '9') die("invalid key '%s'", spec);
  size_t value = 0;
  while (**p >= '0' && **p <= '9') {
    // Tested before the multiplication, which keeps the result at or below 1000000009, within even
    // a 32-bit size_t.
    if (value > 100000000) die("invalid key '%s'", spec);
    value = value * 10 + (size_t)(*(*p)++ - '0');
  }
  return value;
}

// "F[.C][flags][,F[.C][flags]]"; keys without flags of their own take the
// global ones.
KeySpec parse_key(const char* spec, uint8_t global_flags, bool global_blanks) {
  KeySpec k;
  const char* p = spec;
  k.start_field = parse_key_number(&p, spec);
  if (k.start_field == 0) die("invalid key '%s': field number is zero", spec);
  if (*p == '.') {
    ++p;
    k.start_char = parse_key_number(&p, spec);
    if (k.start_char == 0) die("invalid key '%s': character offset is zero", spec);
  }
  k.flags = parse_key_flags(&p, &k.skip_start_blanks);
  if (*p == ',') {
    ++p;
    k.end_field = parse_key_number(&p, spec);
    if (k.end_field == 0) die("invalid key '%s': field number is zero", spec);
    if (*p == '.') {
      ++p;
      k.end_char = parse_key_number(&p, spec);
    }
    // Flags after either position are merged, so "2,3r" reverses the whole key; only 'b' stays
    // tied to its own end. "2.3b,4nr" thus gives start 2.3 with blanks skipped, end field 4,
    // numeric and reversed.
    k.flags |= parse_key_flags(&p, &k.skip_end_blanks);
  }
  if (*p) die("invalid key '%s'", spec);
  // Inheritance is all or nothing: a single flag or 'b' on the key shuts out all the global ones,
  // so with -n the key "2r" compares as reversed text.
  if (!k.flags && !k.skip_start_blanks && !k.skip_end_blanks) {
    k.flags = global_flags;
    k.skip_start_blanks = k.skip_end_blanks = global_blanks;
  }
  return k;
}

// Whole input of one descriptor in one allocation (grown by doubling).
char* read_all(int fd, size_t* length) {
  struct stat st;
  size_t capacity = 64 * 1024;
  // One byte beyond the file size leaves room for the read that reports the end, so a file of
  // unchanged size needs no doubling. The size is just a first guess; pipes and growing files are
  // handled by the loop.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    capacity = (size_t)st.st_size + 1;
  char* data = (char*)alloc_or_die(capacity);
  size_t used = 0;
  for (;;) {
    if (used == capacity) {
      capacity *= 2;
      data = (char*)realloc_or_die(data, capacity);
    }
    long n = filter::read_block(fd, data + used, capacity - used);
    if (n < 0) {
      // On failure the partial data is released and *length is not written. An empty input gives a
      // non-null buffer, so null stands for an error alone.
      free(data);
      return nullptr;
    }
    if (n == 0) break;
    used += (size_t)n;
  }
  *length = used;
  return data;
}

struct InputFile {
  const char* name;
  size_t first_line;  // index of its first line
};

}  // namespace

// Loads all inputs into memory and builds one table of Line records across them, with the first
// key's bounds and quick values worked out in advance. Then -c walks neighbouring lines and
// reports the first disorder, or the table is sorted and written. An input that fails to open or
// read is skipped but makes the exit status 2.
int sort_main(int, char** argv) {
  failure_exit_code = 2;
  char* buffer_size = nullptr;
  char* temporary = nullptr;
  char* output_name = nullptr;
  StrList* key_specs = nullptr;
  char* tab_text = nullptr;
  uint32_t bits = scan_options(argv, "^nghMVucszbrdfimS:T:o:k:*t:\0", &buffer_size, &temporary,
                               &output_name, &key_specs, &tab_text);
  (void)buffer_size;
  (void)temporary;

  SortContext ctx;
  // With -u the first of equal lines in input order is the one kept.
  ctx.stable = bits & (OPT_s | OPT_u);
  ctx.reverse = bits & OPT_r;
  bool unique = bits & OPT_u;
  char delimiter = (bits & OPT_z) ? '\0' : '\n';
  if (tab_text) {
    if (!tab_text[0]) die("empty tab");
    if (tab_text[1] && strcmp(tab_text, "\\0") != 0) die("multi-character tab '%s'", tab_text);
    // The two characters \0 select the zero byte. The cast keeps bytes above 127 positive, so no
    // separator collides with the -1 that means blanks.
    ctx.tab = tab_text[1] ? 0 : (unsigned char)tab_text[0];
  }
  uint8_t global_flags = 0;
  if (bits & OPT_n) global_flags |= KEY_NUMERIC;
  if (bits & OPT_V) global_flags |= KEY_VERSION;
  if (bits & OPT_f) global_flags |= KEY_FOLD;
  if (bits & OPT_d) global_flags |= KEY_DICTIONARY;
  if (bits & OPT_i) global_flags |= KEY_PRINTABLE;
  if (bits & OPT_r) global_flags |= KEY_REVERSE;
  int types = ((bits & OPT_n) != 0) + ((bits & OPT_V) != 0) + ((bits & OPT_g) != 0) +
              ((bits & OPT_h) != 0) + ((bits & OPT_M) != 0);
  // Comparison types exclude each other, so -n together with -V is marked unsupported just like
  // -g; repeating one type is harmless.
  if ((bits & (OPT_g | OPT_h | OPT_M)) || types > 1) global_flags |= KEY_UNSUPPORTED;
  bool global_blanks = bits & OPT_b;

  for (StrList* k = key_specs; k; k = k->next)
    ctx.keys.push_back(parse_key(k->text, global_flags, global_blanks));
  if (ctx.keys.empty()) {
    KeySpec whole;
    whole.flags = global_flags;
    whole.skip_start_blanks = global_blanks;
    ctx.keys.push_back(whole);
  }
  // A reference into the vector: adding keys after this point could leave it dangling.
  const KeySpec& first_key = ctx.keys[0];
  ctx.prefix_is_text = !(first_key.flags & ~KEY_REVERSE);
  ctx.prefix_is_number = (first_key.flags & ~KEY_REVERSE) == KEY_NUMERIC;

  static char* const standard_input[] = {const_cast<char*>("-"), nullptr};
  char* const* names = argv + optind;
  if (!*names) names = standard_input;

  int status = 0;
  std::vector<char*> buffers;
  std::vector<Line> lines;
  std::vector<InputFile> files;
  for (; *names; ++names) {
    int fd = open_input(*names);
    if (fd < 0) {
      status = 2;
      continue;
    }
    size_t length = 0;
    char* data = read_all(fd, &length);
    if (!data) {
      report_errno("read error");
      status = 2;
      if (fd != 0) close(fd);
      continue;
    }
    if (fd != 0) close(fd);
    buffers.push_back(data);
    // The table size at this moment is the index of the file's first line. An empty file shares
    // its index with the file after it.
    files.push_back({*names, lines.size()});
    const char* p = data;
    const char* end = data + length;
    // Counting first sizes the line table once, instead of growing it.
    size_t count = 1;
    for (const char* q = p; (q = (const char*)memchr(q, delimiter, (size_t)(end - q))) != nullptr; ++q)
      ++count;
    lines.reserve(lines.size() + count);
    // A missing final delimiter still ends a line, and a final one adds no empty line: "a\nb" and
    // "a\nb\n" both give two lines.
    while (p < end) {
      const char* nl = (const char*)memchr(p, delimiter, (size_t)(end - p));
      const char* line_end = nl ? nl : end;
      size_t n = (size_t)(line_end - p);
      // Checked before the narrowing casts below, which would otherwise cut off the length or the
      // index.
      if (n > UINT32_MAX || lines.size() >= UINT32_MAX) die("input too large");
      Line l;
      l.text = p;
      l.length = (uint32_t)n;
      l.index = (uint32_t)lines.size();
      const char *kb, *ke;
      locate_key(p, n, first_key, ctx.tab, &kb, &ke);
      l.key_begin = (uint32_t)(kb - p);
      l.key_end = (uint32_t)(ke - p);
      if (ctx.prefix_is_text)
        l.prefix = text_prefix(kb, (size_t)(ke - kb));
      else if (ctx.prefix_is_number)
        l.prefix = number_prefix(kb, ke);
      else
        l.prefix = 0;
      l.line_prefix = text_prefix(p, n);
      lines.push_back(l);
      p = line_end + 1;
    }
  }

  if (bits & OPT_c) {
    for (size_t i = 1; i < lines.size(); ++i) {
      int c = unique ? compare_keys(ctx, lines[i - 1], lines[i])
                     : compare_lines(ctx, lines[i - 1], lines[i]);
      // With -u equal neighbours count as disorder too, since strictly rising keys are required.
      if (c > 0 || (unique && c == 0)) {
        const InputFile* f = &files[0];
        for (const InputFile& g : files)
          if (g.first_line <= i) f = &g;
        report_error("%s:%zu: disorder: %.*s", f->name, i - f->first_line + 1,
                     (int)lines[i].length, lines[i].text);
        // An earlier input failure keeps its status of 2 over the 1 for disorder.
        status = status ? status : 1;
        break;
      }
    }
    flush_stdout_and_exit(status);
  }

  // std::sort does not keep the order of equal elements, so the input index breaks the remaining
  // ties. This gives -s its stability and puts the first of equal lines in front for -u.
  std::sort(lines.begin(), lines.end(), [&ctx](const Line& x, const Line& y) {
    int c = compare_lines(ctx, x, y);
    if (c) return c < 0;
    return x.index < y.index;
  });

  // Opened only after all inputs are in memory, because O_TRUNC empties the file: this lets the
  // output name also be one of the inputs.
  if (output_name) {
    int fd = open_or_die(output_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Text already buffered must leave through the old descriptor before descriptor 1 is replaced.
    fflush(stdout);
    move_fd_or_die(fd, 1);
  }
  {
    // The inner block destroys out before the buffers are freed and before the final flush.
    filter::Output out;
    const Line* kept = nullptr;
    for (const Line& l : lines) {
      if (unique) {
        // Comparing with the last written line is enough: keys come first in the sort order, so
        // lines with equal keys are adjacent.
        if (kept && compare_keys(ctx, *kept, l) == 0) continue;
        kept = &l;
      }
      out.put(std::string_view(l.text, l.length));
      out.put(delimiter);
    }
  }
  // Must wait until here, as each Line::text points into these buffers.
  for (char* b : buffers) free(b);
  flush_stdout_and_exit(status);
}
