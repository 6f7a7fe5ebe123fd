// Reading keys from a terminal: plain bytes, the escape sequences of cursor
// and editing keys, and the terminal's cursor-position report. The shell's
// line editor, vi and less read every key through read_terminal_key.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdint.h>

// Key codes. Ordinary bytes come back as 0..255; everything else is negative.
// The modified keys are derived from their base code: Alt clears bit 0x20
// and Ctrl clears bit 0x40 of the code's low byte (right -4 gives Alt-right
// -36 and Ctrl-right -68).
enum : int {
  KEY_NONE = -1,  // end of input, an error, a poll that timed out (errno
                  // EAGAIN) or was interrupted (errno EINTR)
  KEY_ESCAPE = 27,  // a lone ESC: nothing recognisable followed within 50 ms
  KEY_UP = -2,
  KEY_DOWN = -3,
  KEY_RIGHT = -4,
  KEY_LEFT = -5,
  KEY_HOME = -6,
  KEY_END = -7,
  KEY_INSERT = -8,
  KEY_DELETE = -9,
  KEY_PAGE_UP = -10,
  KEY_PAGE_DOWN = -11,
  KEY_BACKSPACE_BASE = -12,  // only as the base of KEY_ALT_BACKSPACE
  KEY_D_BASE = -13,          // only as the base of KEY_ALT_D
  KEY_ALT_RIGHT = -36,       // also ESC f
  KEY_ALT_LEFT = -37,        // also ESC b
  KEY_ALT_BACKSPACE = -44,   // ESC DEL, ESC BS
  KEY_ALT_D = -45,           // ESC d
  KEY_CTRL_RIGHT = -68,
  KEY_CTRL_LEFT = -69,
  KEY_CURSOR_REPORT = -256,  // ESC [ row ; column R
};

// Bytes read from the terminal but not yet turned into keys. The caller owns
// it and keeps it between calls (zero it before the first), so that bytes
// read ahead are not lost.
struct KeyBuffer {
  uint8_t count;
  uint8_t bytes[15];
};

// timeout_ms: -1 waits for ever; below -1 skips the first poll (the caller
// knows input is ready). The low 32 bits of the result are the key code;
// for KEY_CURSOR_REPORT the top bit is set and the row is in bits 16..30,
// the column in bits 0..15 of the high half.
// With wait_mask, the wait for the first byte runs under that signal mask
// (ppoll): a signal the caller keeps blocked otherwise (SIGWINCH while a
// line is edited) can then only arrive during the wait, never just before it.
int64_t read_terminal_key(int fd, KeyBuffer* buffer, int timeout_ms,
                          const sigset_t* wait_mask = nullptr);

inline int key_code(int64_t key) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key)));
}
inline unsigned key_report_row(int64_t key) {
  return static_cast<unsigned>((static_cast<uint64_t>(key) >> 48) & 0x7fff);
}
inline unsigned key_report_column(int64_t key) {
  return static_cast<unsigned>((static_cast<uint64_t>(key) >> 32) & 0xffff);
}

// ---- Characters on the screen ------------------------------------------
// What a line of text looks like on the terminal. The terminal is taken to
// speak UTF-8 whatever the locale says: a router often has no locale at all.

// The character at text[0, size), size > 0: its length in bytes (1..4) and
// its code point in *code, or 1 and *code = -1 for a byte that starts no
// valid sequence (a lone continuation byte, 0xf8 and above, an overlong form,
// a surrogate, beyond U+10FFFF, a sequence cut short).
unsigned decode_utf8(const char* text, size_t size, int32_t* code);

// The cells a code point takes: 0 for combining marks and zero-width
// formatting characters, 2 for East Asian wide and fullwidth characters
// (and the emoji terminals draw wide), 1 for the rest.
unsigned code_point_width(uint32_t code);

// Whether a decoded character is shown as it is: not an invalid byte and not
// a C1 control (U+0080..U+009F, which a terminal may obey as a command).
// Others are shown as '?', one cell.
inline bool shown_as_is(int32_t code) {
  return code >= 0xa0 || (code >= 0x20 && code < 0x7f);
}
