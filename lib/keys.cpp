// Turning the bytes a terminal sends into key codes. Keys that send escape
// sequences arrive as several bytes that may be split across reads, and a
// lone ESC (vi's most common key) must not wait for ever for a sequence that
// never comes: every byte after ESC is waited for at most 50 ms.
#include "vorbix/keys.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int ESC = 27;
constexpr int SEQUENCE_WAIT_MS = 50;
constexpr unsigned CAPACITY = sizeof(KeyBuffer::bytes);  // ESC and 14 more

// The bytes after ESC, the last one with its high bit set, then the code
// byte; a NUL ends the table. Exact matches only, tried in order.
#define KEY_SEQ1(a, code) a | 0x80, static_cast<unsigned char>(code)
#define KEY_SEQ2(a, b, code) a, b | 0x80, static_cast<unsigned char>(code)
#define KEY_SEQ3(a, b, c, code) a, b, c | 0x80, static_cast<unsigned char>(code)
#define KEY_SEQ5(a, b, c, d, e, code) a, b, c, d, e | 0x80, static_cast<unsigned char>(code)
constexpr unsigned char key_sequences[] = {
    KEY_SEQ1(127, KEY_ALT_BACKSPACE),
    KEY_SEQ1(8, KEY_ALT_BACKSPACE),
    KEY_SEQ1('d', KEY_ALT_D),
    KEY_SEQ1('f', KEY_ALT_RIGHT),
    KEY_SEQ1('b', KEY_ALT_LEFT),
    KEY_SEQ2('O', 'A', KEY_UP),
    KEY_SEQ2('O', 'B', KEY_DOWN),
    KEY_SEQ2('O', 'C', KEY_RIGHT),
    KEY_SEQ2('O', 'D', KEY_LEFT),
    KEY_SEQ2('O', 'H', KEY_HOME),
    KEY_SEQ2('O', 'F', KEY_END),
    KEY_SEQ2('[', 'A', KEY_UP),
    KEY_SEQ2('[', 'B', KEY_DOWN),
    KEY_SEQ2('[', 'C', KEY_RIGHT),
    KEY_SEQ2('[', 'D', KEY_LEFT),
    KEY_SEQ2('[', 'H', KEY_HOME),
    KEY_SEQ2('[', 'F', KEY_END),
    KEY_SEQ3('[', '1', '~', KEY_HOME),
    KEY_SEQ3('[', '2', '~', KEY_INSERT),
    KEY_SEQ3('[', '3', '~', KEY_DELETE),
    KEY_SEQ3('[', '4', '~', KEY_END),
    KEY_SEQ3('[', '5', '~', KEY_PAGE_UP),
    KEY_SEQ3('[', '6', '~', KEY_PAGE_DOWN),
    KEY_SEQ3('[', '7', '~', KEY_HOME),
    KEY_SEQ3('[', '8', '~', KEY_END),
    KEY_SEQ5('[', '1', ';', '5', 'C', KEY_CTRL_RIGHT),
    KEY_SEQ5('[', '1', ';', '5', 'D', KEY_CTRL_LEFT),
    KEY_SEQ5('[', '1', ';', '3', 'C', KEY_ALT_RIGHT),
    KEY_SEQ5('[', '1', ';', '3', 'D', KEY_ALT_LEFT),
    0,
};
#undef KEY_SEQ1
#undef KEY_SEQ2
#undef KEY_SEQ3
#undef KEY_SEQ5

// The modifier rule holds for every derived code in the table.
static_assert(((KEY_RIGHT & 0xff) & ~0x20) - 256 == KEY_ALT_RIGHT);
static_assert(((KEY_RIGHT & 0xff) & ~0x40) - 256 == KEY_CTRL_RIGHT);
static_assert(((KEY_LEFT & 0xff) & ~0x20) - 256 == KEY_ALT_LEFT);
static_assert(((KEY_LEFT & 0xff) & ~0x40) - 256 == KEY_CTRL_LEFT);
static_assert(((KEY_BACKSPACE_BASE & 0xff) & ~0x20) - 256 == KEY_ALT_BACKSPACE);
static_assert(((KEY_D_BASE & 0xff) & ~0x20) - 256 == KEY_ALT_D);

void drop_front(KeyBuffer* kb, unsigned n) {
  if (n >= kb->count) {
    kb->count = 0;
    return;
  }
  memmove(kb->bytes, kb->bytes + n, kb->count - n);
  kb->count = static_cast<uint8_t>(kb->count - n);
}

// One more byte of a sequence, waiting at most SEQUENCE_WAIT_MS for it.
bool read_more(int fd, KeyBuffer* kb) {
  if (kb->count >= CAPACITY) return false;
  pollfd p = {fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, SEQUENCE_WAIT_MS);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  unsigned char c;
  ssize_t n;
  do n = read(fd, &c, 1);
  while (n < 0 && errno == EINTR);
  if (n != 1) return false;
  kb->bytes[kb->count++] = c;
  return true;
}

// Whether the bytes after ESC are "[row;columnR" with row and column in
// 1..32767.
bool is_cursor_report(const KeyBuffer* kb, unsigned* row, unsigned* column) {
  const uint8_t* p = kb->bytes + 1;
  const uint8_t* end = kb->bytes + kb->count;
  if (p == end || *p++ != '[') return false;
  unsigned values[2] = {0, 0};
  for (int field = 0; field < 2; ++field) {
    unsigned digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
      values[field] = values[field] * 10 + (*p - '0');
      if (values[field] >= 32768) return false;
    }
    if (digits == 0 || p == end || *p++ != (field == 0 ? ';' : 'R')) return false;
  }
  if (p != end || values[0] == 0 || values[1] == 0) return false;
  *row = values[0];
  *column = values[1];
  return true;
}

enum MatchResult { MATCH_NONE, MATCH_FOUND, MATCH_TIMED_OUT };

// Tries the table against the bytes after ESC, reading more as needed.
MatchResult match_sequence(int fd, KeyBuffer* kb, int* code, unsigned* used) {
  const unsigned char* entry = key_sequences;
  while (*entry) {
    unsigned j = 0;
    bool matched = true;
    for (;; ++j) {
      unsigned char want = entry[j];
      bool last = want & 0x80;
      want &= 0x7f;
      if (kb->count <= 1 + j && !read_more(fd, kb)) return MATCH_TIMED_OUT;
      if (kb->bytes[1 + j] != want) matched = false;
      if (!matched || last) break;
    }
    // Skip to the entry's code byte.
    while (!(*entry & 0x80)) ++entry;
    ++entry;
    if (matched) {
      *code = static_cast<signed char>(*entry);
      *used = j + 2;
      return MATCH_FOUND;
    }
    ++entry;
  }
  return MATCH_NONE;
}

int64_t cursor_report_key(unsigned row, unsigned column) {
  uint64_t high = 0x80000000u | (uint64_t(row) << 16) | column;
  return static_cast<int64_t>((high << 32) | static_cast<uint32_t>(KEY_CURSOR_REPORT));
}

}  // namespace

int64_t read_terminal_key(int fd, KeyBuffer* kb, int timeout_ms, const sigset_t* wait_mask) {
  if (kb->count > CAPACITY) kb->count = 0;  // a buffer the caller never zeroed
  for (;;) {
    if (kb->count == 0) {
      if (timeout_ms >= -1) {
        pollfd p = {fd, POLLIN, 0};
        int r;
        if (wait_mask) {
          timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
          r = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, wait_mask);
        } else {
          r = poll(&p, 1, timeout_ms);
        }
        if (r < 0) return KEY_NONE;
        if (r == 0) {
          errno = EAGAIN;
          return KEY_NONE;
        }
      }
      unsigned char c;
      if (read(fd, &c, 1) != 1) return KEY_NONE;
      kb->bytes[0] = c;
      kb->count = 1;
    }
    int first = kb->bytes[0];
    if (first != ESC) {
      drop_front(kb, 1);
      return first;
    }
    int code;
    unsigned used;
    MatchResult m = match_sequence(fd, kb, &code, &used);
    if (m == MATCH_FOUND) {
      drop_front(kb, used);
      return code;
    }
    if (m == MATCH_NONE && kb->bytes[1] == '[') {
      // A control sequence the table does not know: parameter and
      // intermediate bytes up to a final byte. It is read whole, so that
      // none of it is taken for typed keys, and no further, so that a key
      // typed right after it is not lost. Only the cursor report is used.
      for (;;) {
        uint8_t last = kb->bytes[kb->count - 1];
        if (last < 0x20 || last >= 0x40 || !read_more(fd, kb)) break;
      }
      unsigned row, column;
      if (is_cursor_report(kb, &row, &column)) {
        kb->count = 0;
        return cursor_report_key(row, column);
      }
    }
    // ESC with at most one byte after it is a lone ESC (Alt-x is often sent
    // as ESC x: the x stays for the next call). Longer junk is an unknown
    // sequence: handing it on as ESC and garbage helps nobody.
    if (kb->count <= 2) {
      drop_front(kb, 1);
      return ESC;
    }
    kb->count = 0;
  }
}

// ---- Characters on the screen ----------------------------------------------

namespace {

struct CodeRange {
  uint32_t first, last;
};

// Combining marks and zero-width formatting characters of the scripts in
// common use; they join the character before them.
constexpr CodeRange zero_width[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x05bf, 0x05bf},
    {0x05c1, 0x05c2}, {0x05c4, 0x05c5}, {0x05c7, 0x05c7}, {0x0610, 0x061a},
    {0x064b, 0x065f}, {0x0670, 0x0670}, {0x06d6, 0x06dc}, {0x06df, 0x06e4},
    {0x06e7, 0x06e8}, {0x06ea, 0x06ed}, {0x0900, 0x0902}, {0x093a, 0x093a},
    {0x093c, 0x093c}, {0x0941, 0x0948}, {0x094d, 0x094d}, {0x0951, 0x0957},
    {0x0962, 0x0963}, {0x0e31, 0x0e31}, {0x0e34, 0x0e3a}, {0x0e47, 0x0e4e},
    {0x1160, 0x11ff}, {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x200b, 0x200f},
    {0x202a, 0x202e}, {0x2060, 0x2064}, {0x20d0, 0x20ff}, {0x302a, 0x302d},
    {0x3099, 0x309a}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f}, {0xfeff, 0xfeff},
    {0xe0001, 0xe0001}, {0xe0020, 0xe007f}, {0xe0100, 0xe01ef},
};

// East Asian wide and fullwidth characters, and the emoji drawn in two
// cells (the zero-width table is consulted first).
constexpr CodeRange double_width[] = {
    {0x1100, 0x115f},   {0x231a, 0x231b},   {0x2329, 0x232a},   {0x23e9, 0x23ec},
    {0x23f0, 0x23f0},   {0x23f3, 0x23f3},   {0x25fd, 0x25fe},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267f, 0x267f},   {0x2693, 0x2693},   {0x26a1, 0x26a1},
    {0x26aa, 0x26ab},   {0x26bd, 0x26be},   {0x26c4, 0x26c5},   {0x26ce, 0x26ce},
    {0x26d4, 0x26d4},   {0x26ea, 0x26ea},   {0x26f2, 0x26f3},   {0x26f5, 0x26f5},
    {0x26fa, 0x26fa},   {0x26fd, 0x26fd},   {0x2705, 0x2705},   {0x270a, 0x270b},
    {0x2728, 0x2728},   {0x274c, 0x274c},   {0x274e, 0x274e},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27b0, 0x27b0},   {0x27bf, 0x27bf},
    {0x2b1b, 0x2b1c},   {0x2b50, 0x2b50},   {0x2b55, 0x2b55},   {0x2e80, 0x303e},
    {0x3041, 0x33ff},   {0x3400, 0x4dbf},   {0x4e00, 0x9fff},   {0xa000, 0xa4cf},
    {0xa960, 0xa97f},   {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe10, 0xfe19},
    {0xfe30, 0xfe6f},   {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x16fe0, 0x16fe4},
    {0x17000, 0x18cff}, {0x1b000, 0x1b2ff}, {0x1f004, 0x1f004}, {0x1f0cf, 0x1f0cf},
    {0x1f18e, 0x1f18e}, {0x1f191, 0x1f19a}, {0x1f200, 0x1f202}, {0x1f210, 0x1f23b},
    {0x1f240, 0x1f248}, {0x1f250, 0x1f251}, {0x1f260, 0x1f265}, {0x1f300, 0x1f64f},
    {0x1f680, 0x1f6ff}, {0x1f900, 0x1f9ff}, {0x1fa70, 0x1faff}, {0x20000, 0x2fffd},
    {0x30000, 0x3fffd},
};

template <size_t N>
constexpr bool sorted_and_apart(const CodeRange (&ranges)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (ranges[i].first > ranges[i].last) return false;
    if (i > 0 && ranges[i - 1].last >= ranges[i].first) return false;
  }
  return true;
}
static_assert(sorted_and_apart(zero_width), "the search below needs sorted ranges");
static_assert(sorted_and_apart(double_width), "the search below needs sorted ranges");

template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], uint32_t code) {
  if (code < ranges[0].first || code > ranges[N - 1].last) return false;
  size_t low = 0, high = N;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (code > ranges[mid].last) low = mid + 1;
    else if (code < ranges[mid].first) high = mid;
    else return true;
  }
  return false;
}

}  // namespace

unsigned decode_utf8(const char* text, size_t size, int32_t* code) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  unsigned c = p[0];
  *code = -1;
  if (c < 0x80) {
    *code = static_cast<int32_t>(c);
    return 1;
  }
  unsigned length;
  uint32_t value, least;
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2, value = c & 0x1f, least = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3, value = c & 0x0f, least = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4, value = c & 0x07, least = 0x10000;
  } else {
    return 1;  // a continuation byte, 0xc0/0xc1 (always overlong) or 0xf5..0xff
  }
  if (size < length) return 1;
  for (unsigned i = 1; i < length; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 1;
    value = value << 6 | (p[i] & 0x3f);
  }
  if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 1;
  *code = static_cast<int32_t>(value);
  return length;
}

unsigned code_point_width(uint32_t code) {
  if (code < 0x300) return 1;
  if (in_ranges(zero_width, code)) return 0;
  return in_ranges(double_width, code) ? 2 : 1;
}
