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

int64_t read_terminal_key(int fd, KeyBuffer* kb, int timeout_ms) {
  if (kb->count > CAPACITY) kb->count = 0;  // a buffer the caller never zeroed
  for (;;) {
    if (kb->count == 0) {
      if (timeout_ms >= -1) {
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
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
