// The interactive line editor: terminal modes, the key bindings, drawing a
// line that wraps over several rows, history movement and search, the Tab
// key, and the backslash escapes of prompts.
//
// Screen model: the prompt's last line starts at column 0 of row 0 and the
// line follows it, character by character. A character is one UTF-8 code
// point with the zero-width marks that follow it (the cursor never stands
// between a letter and its accent); an invalid byte is a character of its
// own. An invalid byte, a C1 control and a mark at the very start are shown
// as '?' (a terminal would drop them, obey them or join them to the prompt).
// Each character takes the cells of its width: 0, 1 or 2. Cell c is
// row c / width, column c % width. After a character fills the last column
// the editor itself writes "\r\n", so the cursor is never left in the
// terminal's pending-wrap state and the cell arithmetic always holds. A wide
// character that would start in the last column goes to the next row, as a
// terminal puts it, and the editor fills the cell it leaves with a blank.
//
// The cursor's place for the character at index i is the cell after all the
// characters before it (for a wide character pushed to the next row, the
// blank at the end of the row before): so it depends only on what comes
// before i, and an edit at i leaves everything before it where it was.
#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "lineedit.h"
#include "vorbix/io.h"
#include "vorbix/keys.h"
#include "vorbix/text.h"

namespace {

constexpr unsigned DEFAULT_WIDTH = 80;
constexpr unsigned WIDTH_MAX = 29999;
constexpr size_t SEARCH_MAX = 127;
// The longest wait for the rest of a UTF-8 character once its first byte came.
constexpr int SEQUENCE_WAIT_MS = 50;

inline constexpr int ctrl(char c) {
  return c & 0x1f;
}

// ---- Terminal mode ---------------------------------------------------------

// What a fatal signal handler needs to put the terminal back: plain data,
// written only while no handler is installed.
struct termios saved_mode;
volatile sig_atomic_t raw_fd = -1;
bool exit_hook_installed;
// Set when the terminal's size may have changed; the editor looks at it
// before every wait for a key, and the signal ends the wait.
volatile sig_atomic_t window_changed;
// While a line is edited SIGWINCH stays blocked except in the wait for a
// key, which runs under this mask: a resize that came just after the size
// was looked at would otherwise wait for the next key to be drawn.
const sigset_t* key_wait_mask;

extern "C" void note_window_change(int) {
  window_changed = 1;
}

// Signals whose default action ends the process; while the terminal is raw
// they first restore it. Only signals still at their default are touched,
// so the shell's own dispositions and traps are left alone.
constexpr int fatal_signals[] = {SIGHUP, SIGTERM, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE};
constexpr size_t FATAL_COUNT = sizeof fatal_signals / sizeof fatal_signals[0];

extern "C" void restore_and_die(int sig) {
  int fd = raw_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_mode);
  // SA_RESETHAND put the default back and SA_NODEFER lets it act at once.
  raise(sig);
}

extern "C" void restore_at_exit() {
  int fd = raw_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_mode);
  raw_fd = -1;
}

// Raw (non-canonical, no echo, no signal keys) for the life of the object.
class RawMode {
 public:
  RawMode(int fd, const termios& cooked) : fd_(fd) {
    saved_mode = cooked;
    termios raw = cooked;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    for (size_t i = 0; i < FATAL_COUNT; ++i) {
      struct sigaction old;
      installed_[i] = false;
      if (sigaction(fatal_signals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
          (old.sa_flags & SA_SIGINFO))
        continue;
      struct sigaction sa;
      memset(&sa, 0, sizeof sa);
      sa.sa_handler = restore_and_die;
      sa.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigemptyset(&sa.sa_mask);
      installed_[i] = sigaction(fatal_signals[i], &sa, nullptr) == 0;
    }
    // Without SA_RESTART, so that the wait for a key ends and the line is
    // drawn again at once. A handler of the shell's own (a trap) is left: it
    // ends the wait just as well.
    struct sigaction winch;
    memset(&winch, 0, sizeof winch);
    winch.sa_handler = note_window_change;
    sigemptyset(&winch.sa_mask);
    winch_installed_ = sigaction(SIGWINCH, nullptr, &old_winch_) == 0 &&
                       !(old_winch_.sa_flags & SA_SIGINFO) &&
                       (old_winch_.sa_handler == SIG_DFL || old_winch_.sa_handler == SIG_IGN) &&
                       sigaction(SIGWINCH, &winch, nullptr) == 0;
    if (winch_installed_) {
      sigset_t winch_only;
      sigemptyset(&winch_only);
      sigaddset(&winch_only, SIGWINCH);
      if (sigprocmask(SIG_BLOCK, &winch_only, &unblocked_) == 0) {
        masked_ = true;
        sigdelset(&unblocked_, SIGWINCH);
        key_wait_mask = &unblocked_;
      }
    }
    // The size was read before the handler was there: look once more.
    window_changed = 1;
    if (!exit_hook_installed) exit_hook_installed = atexit(restore_at_exit) == 0;
    raw_fd = fd;
    active_ = tcsetattr(fd, TCSANOW, &raw) == 0;
    if (!active_) raw_fd = -1;
  }
  ~RawMode() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_mode);
    raw_fd = -1;
    if (masked_) {
      key_wait_mask = nullptr;
      // A resize still pending reaches the handler, not the default action.
      sigset_t winch_only;
      sigemptyset(&winch_only);
      sigaddset(&winch_only, SIGWINCH);
      sigprocmask(SIG_UNBLOCK, &winch_only, nullptr);
    }
    if (winch_installed_) sigaction(SIGWINCH, &old_winch_, nullptr);
    for (size_t i = 0; i < FATAL_COUNT; ++i) {
      if (!installed_[i]) continue;
      struct sigaction sa;
      memset(&sa, 0, sizeof sa);
      sa.sa_handler = SIG_DFL;
      sigemptyset(&sa.sa_mask);
      sigaction(fatal_signals[i], &sa, nullptr);
    }
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  bool installed_[FATAL_COUNT];
  bool winch_installed_ = false;
  bool masked_ = false;
  struct sigaction old_winch_;
  sigset_t unblocked_;
};

unsigned terminal_width(int in, int out) {
  winsize ws;
  memset(&ws, 0, sizeof ws);
  if (ioctl(out, TIOCGWINSZ, &ws) != 0 && ioctl(in, TIOCGWINSZ, &ws) != 0) return DEFAULT_WIDTH;
  // A width of 0 (a serial line that never set one) or nonsense.
  if (ws.ws_col < 2 || ws.ws_col > WIDTH_MAX) return DEFAULT_WIDTH;
  return ws.ws_col;
}

void write_text(int fd, const std::string& text) {
  if (!text.empty()) full_write(fd, text.data(), text.size());
}

// ---- Prompt escapes --------------------------------------------------------

const char* variable(const LineEditState* state, const char* name) {
  return state->lookup_variable ? state->lookup_variable(name) : nullptr;
}

// The working folder as \w shows it: the home folder's prefix becomes ~, but
// only when it ends on a component boundary (/home/al is not a prefix of
// /home/alice).
std::string prompt_directory(const LineEditState* state) {
  std::string pwd;
  const char* v = variable(state, "PWD");
  if (v && v[0] == '/') {
    pwd = v;
  } else {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return "(unknown)";
    pwd = cwd;
    free(cwd);
  }
  const char* home_value = variable(state, "HOME");
  std::string home = home_value ? home_value : "";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home.size() > 1 && home[0] == '/' && pwd.compare(0, home.size(), home) == 0 &&
      (pwd.size() == home.size() || pwd[home.size()] == '/'))
    return "~" + pwd.substr(home.size());
  return pwd;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string host_part(bool full) {
  utsname u;
  if (uname(&u) != 0) return "?";
  std::string name = u.nodename;
  if (!full) name = name.substr(0, name.find('.'));
  return name;
}

// ---- Characters and cells --------------------------------------------------

// Where the character that starts at index i of text ends, and the cells it
// takes. *as_is is false when its first code point is shown as '?': an
// invalid byte, a C1 control, or a mark with nothing before it in the line
// (on the screen it would join the prompt's last character).
size_t character_end(const std::string& text, size_t i, unsigned* width, bool* as_is) {
  // Most lines are ASCII: a printable byte not followed by a mark.
  unsigned char c = static_cast<unsigned char>(text[i]);
  bool mark_may_follow = i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80;
  if (c >= 0x20 && c < 0x7f && !mark_may_follow) {
    *width = 1;
    *as_is = true;
    return i + 1;
  }
  int32_t code;
  size_t end = i + decode_utf8(text.data() + i, text.size() - i, &code);
  *as_is = shown_as_is(code) && code_point_width(uint32_t(code)) != 0;
  *width = *as_is ? code_point_width(uint32_t(code)) : 1;
  while (end < text.size()) {
    unsigned n = decode_utf8(text.data() + end, text.size() - end, &code);
    if (!shown_as_is(code) || code_point_width(uint32_t(code)) != 0) break;
    end += n;
  }
  return end;
}

// Appends the character text[i, end) as it is shown.
void append_shown(std::string* out, const std::string& text, size_t i, size_t end, bool as_is) {
  if (as_is) {
    out->append(text, i, end - i);
    return;
  }
  int32_t code;
  size_t rest = i + decode_utf8(text.data() + i, end - i, &code);
  *out += '?';
  out->append(text, rest, end - rest);
}

// text as it is shown, and the cells it takes on one row.
unsigned shown_text(const std::string& text, std::string* out) {
  unsigned cells = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned width;
    bool as_is;
    size_t end = character_end(text, i, &width, &as_is);
    append_shown(out, text, i, end, as_is);
    cells += width;
    i = end;
  }
  return cells;
}

// Where each index of a line is on the screen: for the start of a character
// (and the end of the line), the cursor's cell.
struct CellSlot {
  uint32_t cell;
  uint8_t flags;
};
enum : uint8_t {
  SLOT_START = 1,   // a character starts here (or the line ends)
  SLOT_PUSHED = 2,  // a wide character pushed past the last column
  SLOT_AS_IS = 4,   // shown as it is, not as '?'
};

void lay_out(const std::string& text, unsigned first_cell, unsigned width,
             std::vector<CellSlot>* slots) {
  slots->assign(text.size() + 1, CellSlot{0, 0});
  unsigned cell = first_cell;
  for (size_t i = 0; i < text.size();) {
    unsigned w;
    bool as_is;
    size_t end = character_end(text, i, &w, &as_is);
    uint8_t flags = SLOT_START | (as_is ? SLOT_AS_IS : 0);
    (*slots)[i].cell = cell;
    if (w == 2 && cell % width == width - 1) {
      flags |= SLOT_PUSHED;
      ++cell;
    }
    (*slots)[i].flags = flags;
    cell += w;
    for (size_t j = i + 1; j < end; ++j) (*slots)[j].cell = cell;
    i = end;
  }
  (*slots)[text.size()] = CellSlot{cell, SLOT_START};
}

// The cells the visible part of a prompt's last line takes, written from
// the start of a row: a wide character that would start in the last column
// goes to the next row. Control characters take none; an invalid byte is
// taken to take one. width 0: one endless row.
unsigned prompt_cells(const std::string& visible, unsigned width) {
  unsigned cell = 0;
  for (size_t i = 0; i < visible.size();) {
    int32_t code;
    i += decode_utf8(visible.data() + i, visible.size() - i, &code);
    unsigned w = code < 0 ? 1 : code >= 0xa0 || (code >= 0x20 && code < 0x7f)
                                    ? code_point_width(uint32_t(code))
                                    : 0;
    if (width && w == 2 && cell % width == width - 1) ++cell;
    cell += w;
  }
  return cell;
}

// ---- The editor ------------------------------------------------------------

// Bytes of multi-byte characters belong to words.
bool is_word_separator(char c) {
  return c == ' ' || c == '\t' || (c && strchr("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", c));
}

class Editor {
 public:
  Editor(LineEditState* state, unsigned width, const std::string& prompt,
         const std::string& prompt_visible, const termios& mode)
      : st_(state), in_(state->input_fd), out_(state->output_fd), width_(width),
        prompt_(prompt), prompt_visible_(prompt_visible) {
    size_t nl = prompt_.rfind('\n');
    prompt_last_ = nl == std::string::npos ? prompt_ : prompt_.substr(nl + 1);
    intr_ = mode.c_cc[VINTR];
    eof_ = mode.c_cc[VEOF];
    erase_ = mode.c_cc[VERASE];
    // The start of the next row: the terminal adds the carriage return
    // itself when it maps newlines on output.
    newline_ = (mode.c_oflag & OPOST) && (mode.c_oflag & ONLCR) ? "\n" : "\r\n";
    memset(&keys_, 0, sizeof keys_);
    if (st_->flags & LINE_EDIT_HISTORY) {
      line_edit_history(st_);  // loads the file the first time
      history_ = &st_->history->entries;
      position_ = history_->size();
    }
  }

  int run(std::string* result);
  void keep_width() { width_fixed_ = true; }

 private:
  // Cells and cursor movement. Indexes are always where a character starts.
  void layout() {
    prompt_width_ = prompt_cells(prompt_visible_, width_);
    lay_out(line_, prompt_width_, width_, &slots_);
  }
  unsigned cell(size_t index) const { return slots_[index].cell; }
  unsigned row(size_t index) const { return cell(index) / width_; }
  unsigned column(size_t index) const { return cell(index) % width_; }
  bool starts(size_t index) const { return slots_[index].flags & SLOT_START; }
  size_t next_start(size_t index) const {
    while (index < line_.size() && !starts(++index)) {
    }
    return index;
  }
  size_t previous_start(size_t index) const {
    while (index > 0 && !starts(--index)) {
    }
    return index;
  }
  void put_chars(size_t from, size_t to);
  void draw_line(bool whole_prompt);
  unsigned current_width() const { return width_fixed_ ? width_ : terminal_width(in_, out_); }
  void resized();
  void back_to(size_t index);
  void move_to(size_t index);
  void draw_prompt(bool whole);
  void redraw_tail_and_return(size_t index, bool clear);
  void finish_row();

  void bell() { out_buf_ += '\a'; }
  void flush() {
    write_text(out_, out_buf_);
    out_buf_.clear();
  }

  // Editing.
  void insert(const std::string& text);
  void delete_range(size_t from, size_t to);
  void replace_range(size_t from, size_t to, const std::string& text);
  void collect_character(int first, std::string* text);
  size_t word_back(size_t from) const;
  size_t word_forward(size_t from) const;
  std::string& slot(size_t index) { return index < history_->size() ? (*history_)[index] : scratch_; }
  void to_prompt_start();
  void show_line(const std::string& text);
  void history_move(size_t to);
  long search();
  bool is_erase(int code) const { return code == 127 || code == ctrl('H') || (erase_ && code == erase_); }
  void complete(bool list_wanted, bool* ambiguous);
  void list_columns(const std::vector<std::string>& names);
  int64_t read_key(bool* signalled);

  LineEditState* st_;
  int in_, out_;
  unsigned width_;
  bool width_fixed_ = false;  // the terminal's size is not asked again
  std::string prompt_;       // the whole prompt as written
  std::string prompt_last_;  // its last line, rewritten on a redraw
  std::string prompt_visible_;  // what of it takes cells (no \[ \] parts)
  unsigned prompt_width_ = 0;   // the cells it takes at this width
  std::string line_;
  std::vector<CellSlot> slots_;  // for every index of line_ and its end
  size_t cursor_ = 0;
  std::string out_buf_;
  KeyBuffer keys_;
  int intr_, eof_, erase_;
  const char* newline_;
  std::vector<std::string>* history_ = nullptr;
  size_t position_ = 0;  // history entry shown; history_->size() is the new line
  std::string scratch_;  // the new line while older entries are shown
  int signal_ = 0;
  int64_t lookahead_ = 0;  // a key read too early, returned next by read_key
  bool have_lookahead_ = false;
  int64_t pending_key_ = 0;  // the key that ended a search
  bool have_pending_ = false;
  bool pending_signalled_ = false;
};

// Writes line_[from, to) from the cursor at from, moving to a new row after
// the last column.
void Editor::put_chars(size_t from, size_t to) {
  for (size_t i = from; i < to;) {
    size_t end = next_start(i);
    if (slots_[i].flags & SLOT_PUSHED) {
      out_buf_ += ' ';
      out_buf_ += newline_;
    }
    if (slots_[i].flags & SLOT_AS_IS) {
      out_buf_.append(line_, i, end - i);
    } else {
      append_shown(&out_buf_, line_, i, end, false);
    }
    if (cell(end) != cell(i) && cell(end) % width_ == 0) out_buf_ += newline_;
    i = end;
  }
  cursor_ = to;
}

// The prompt's last line and the line, from the start of the prompt's row,
// the cursor left at the end of the line.
void Editor::draw_line(bool whole_prompt) {
  layout();
  draw_prompt(whole_prompt);
  put_chars(0, line_.size());
}

// A new terminal size: the line drawn again for it at once. Terminals differ
// in what a resize does to rows already drawn (some rewrap them, some cut
// them): going up only as many rows as the old width made never goes above
// the prompt, so nothing printed before it is overwritten; at worst a
// narrower rewrapping terminal keeps a stale row above the redrawn line.
void Editor::resized() {
  unsigned width = current_width();
  if (width == width_) return;
  size_t at = cursor_;
  to_prompt_start();
  width_ = width;
  out_buf_ += "\033[J";
  draw_line(false);
  back_to(at);
}

// Moves the cursor left to index, across rows when needed.
void Editor::back_to(size_t index) {
  unsigned up = row(cursor_) - row(index);
  char seq[32];
  if (up) {
    snprintf(seq, sizeof seq, "\r\033[%uA", up);
    out_buf_ += seq;
    if (column(index)) {
      snprintf(seq, sizeof seq, "\033[%uC", column(index));
      out_buf_ += seq;
    }
  } else {
    unsigned left = column(cursor_) - column(index);
    if (left > 4) {
      snprintf(seq, sizeof seq, "\033[%uD", left);
      out_buf_ += seq;
    } else {
      out_buf_.append(left, '\b');
    }
  }
  cursor_ = index;
}

void Editor::move_to(size_t index) {
  if (index > cursor_) put_chars(cursor_, index);
  else if (index < cursor_) back_to(index);
}

// The prompt from the start of its row: all of it, or the last line on a
// redraw. A prompt that fills its last row exactly leaves the terminal in
// its pending-wrap state, which the model does not allow.
void Editor::draw_prompt(bool whole) {
  out_buf_ += whole ? prompt_ : prompt_last_;
  if (prompt_width_ && prompt_width_ % width_ == 0) out_buf_ += newline_;
  cursor_ = 0;
}

// From the cursor: the rest of the line, the rest of the screen cleared
// (when the line may have been longer), and back to index.
void Editor::redraw_tail_and_return(size_t index, bool clear) {
  put_chars(cursor_, line_.size());
  if (clear) out_buf_ += "\033[J";
  back_to(index);
}

// Leaves the cursor at the start of a fresh row after the line.
void Editor::finish_row() {
  move_to(line_.size());
  if (column(line_.size()) != 0 || cell(line_.size()) == 0) out_buf_ += newline_;
}

void Editor::insert(const std::string& text) {
  if (line_.size() + text.size() > LINE_EDIT_MAX) {
    bell();
    return;
  }
  replace_range(cursor_, cursor_, text);
}

void Editor::delete_range(size_t from, size_t to) {
  if (from < to) replace_range(from, to, "");
}

// Replaces line_[from, to) by text, leaving the cursor after it. Bytes
// either side may join into other characters (an accent after a letter, the
// rest of a sequence after its first byte): the line is drawn again from the
// last place where a character starts both before and after the change.
void Editor::replace_range(size_t from, size_t to, const std::string& text) {
  move_to(from);
  std::string changed = line_;
  changed.replace(from, to - from, text);
  std::vector<CellSlot> after;
  lay_out(changed, prompt_width_, width_, &after);
  size_t redraw = from;
  while (redraw > 0 && !(starts(redraw) && (after[redraw].flags & SLOT_START))) --redraw;
  size_t end = from + text.size();
  while (!(after[end].flags & SLOT_START)) ++end;
  back_to(redraw);
  // Typing only makes the line longer, unless bytes joined into fewer cells.
  bool shorter = text.empty() || after.back().cell < slots_.back().cell;
  line_.swap(changed);
  slots_.swap(after);
  redraw_tail_and_return(end, shorter);
}

// A character is a separator when its first byte is.
size_t Editor::word_back(size_t from) const {
  while (from > 0 && is_word_separator(line_[previous_start(from)])) from = previous_start(from);
  while (from > 0 && !is_word_separator(line_[previous_start(from)])) from = previous_start(from);
  return from;
}

size_t Editor::word_forward(size_t from) const {
  while (from < line_.size() && is_word_separator(line_[from])) from = next_start(from);
  while (from < line_.size() && !is_word_separator(line_[from])) from = next_start(from);
  return from;
}

// Up to the start of the prompt's last line.
void Editor::to_prompt_start() {
  unsigned up = row(cursor_);
  if (up) {
    char seq[32];
    snprintf(seq, sizeof seq, "\033[%uA", up);
    out_buf_ += seq;
  }
  out_buf_ += '\r';
  cursor_ = 0;
}

// The prompt's last line and text in place of what is shown, the cursor at
// the end.
void Editor::show_line(const std::string& text) {
  to_prompt_start();
  line_ = text;
  draw_line(false);
  out_buf_ += "\033[J";
}

void Editor::history_move(size_t to) {
  if (!line_.empty()) slot(position_) = line_;
  position_ = to;
  show_line(slot(to));
}

int64_t Editor::read_key(bool* signalled) {
  *signalled = false;
  if (have_lookahead_) {
    have_lookahead_ = false;
    return lookahead_;
  }
  bool interruptible = (st_->flags & LINE_EDIT_INTERRUPTIBLE) && st_->pending_signal;
  for (;;) {
    if (window_changed) {
      window_changed = 0;
      resized();
    }
    flush();
    fflush(stdout);
    // A signal that came just before the wait would otherwise wait for a key.
    int sig = interruptible && keys_.count == 0 ? st_->pending_signal() : 0;
    if (sig) {
      signal_ = sig;
      *signalled = true;
      return KEY_NONE;
    }
    errno = 0;
    int64_t key = read_terminal_key(in_, &keys_, -1, key_wait_mask);
    if (key_code(key) != KEY_NONE) return key;
    // Asked again above. The window size is looked at after every signal:
    // the shell may have a handler (a trap) of its own for SIGWINCH.
    if (errno == EINTR) window_changed = 1;
    if (errno == EINTR || errno == EAGAIN) continue;
    return KEY_NONE;  // end of input (errno 0) or an error
  }
}

// A typed character: first and, when it starts a UTF-8 sequence, the bytes
// of the sequence that follow it (a terminal sends them together; a paste
// may leave them buffered). A byte that does not continue the sequence is
// the next key; the bytes gathered so far stay what they are.
void Editor::collect_character(int first, std::string* text) {
  text->assign(1, static_cast<char>(first));
  size_t length = first >= 0xc2 && first <= 0xdf ? 2
                  : first >= 0xe0 && first <= 0xef ? 3
                  : first >= 0xf0 && first <= 0xf4 ? 4
                                                   : 1;
  while (text->size() < length) {
    flush();
    errno = 0;
    int64_t key = read_terminal_key(in_, &keys_, SEQUENCE_WAIT_MS, key_wait_mask);
    int code = key_code(key);
    if (code == KEY_NONE && errno == EINTR) {
      window_changed = 1;
      continue;
    }
    if (code == KEY_NONE) return;  // read again (and reported) by read_key
    if (code < 0x80 || code > 0xbf) {
      lookahead_ = key;
      have_lookahead_ = true;
      return;
    }
    *text += static_cast<char>(code);
  }
}

// Reverse incremental search. Returns the index of the entry found, or -1;
// the key that ended the search is left pending.
long Editor::search() {
  std::string text;
  long found = -1;
  // From the entry shown (or the newest when the new line is shown).
  long size = static_cast<long>(history_->size());
  long start = position_ < history_->size() ? static_cast<long>(position_) : size - 1;
  std::string original = line_;
  auto show = [&]() {
    std::string next = found >= 0 ? (*history_)[size_t(found)] : original;
    to_prompt_start();
    prompt_last_ = "(reverse-i-search)'";
    shown_text(text, &prompt_last_);
    prompt_last_ += "': ";
    prompt_visible_ = prompt_last_;
    line_ = next;
    draw_line(false);
    out_buf_ += "\033[J";
  };
  // Newest to oldest from entry `from`; a bell when nothing matches.
  auto find_from = [&](long from) {
    for (long i = from; i >= 0; --i) {
      if ((*history_)[size_t(i)].find(text) != std::string::npos) {
        found = i;
        return;
      }
    }
    bell();
  };
  show();
  for (;;) {
    bool signalled;
    int64_t key = read_key(&signalled);
    int code = key_code(key);
    if (signalled) {
      pending_signalled_ = true;
    } else if (code == ctrl('R')) {
      if (!text.empty()) find_from(found >= 0 ? found - 1 : start);
    } else if (is_erase(code)) {
      // The last character, not its last byte.
      size_t at = text.size(), last = 0;
      for (size_t i = 0; i < at;) {
        unsigned w;
        bool as_is;
        last = i;
        i = character_end(text, i, &w, &as_is);
      }
      text.resize(last);
      if (text.empty()) found = -1;
    } else if (code >= 32 && code <= 255 && code != 127) {
      std::string typed;
      collect_character(code, &typed);
      if (text.size() + typed.size() <= SEARCH_MAX) {
        text += typed;
        find_from(found >= 0 ? found : start);
      } else {
        bell();
      }
    } else {
      pending_key_ = key;
      have_pending_ = true;
    }
    if (have_pending_ || pending_signalled_) return found;
    show();
  }
}

void Editor::list_columns(const std::vector<std::string>& names) {
  std::vector<std::string> shown(names.size());
  std::vector<size_t> widths(names.size());
  size_t longest = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    widths[i] = shown_text(names[i], &shown[i]);
    longest = widths[i] > longest ? widths[i] : longest;
  }
  size_t col_width = longest + 2;
  size_t columns = width_ / col_width;
  if (columns < 1) columns = 1;
  size_t rows = (names.size() + columns - 1) / columns;
  finish_row();
  for (size_t r = 0; r < rows; ++r) {
    std::string text;
    for (size_t c = 0; c < columns; ++c) {
      size_t i = c * rows + r;
      if (i >= names.size()) break;
      text += shown[i];
      if (c + 1 < columns && (c + 1) * rows + r < names.size())
        text.append(col_width - widths[i], ' ');
    }
    out_buf_ += text;
    out_buf_ += newline_;
  }
  size_t at = cursor_;
  draw_line(true);
  back_to(at);
}

void Editor::complete(bool list_wanted, bool* ambiguous) {
  *ambiguous = false;
  Completion c = complete_word(st_, line_, cursor_);
  if (c.candidates.empty()) {
    bell();
    return;
  }
  if (c.candidates.size() == 1) {
    std::string text = quote_completion(c.candidates[0]);
    if (text.back() != '/') text += ' ';
    if (line_.size() - (cursor_ - c.word_start) + text.size() > LINE_EDIT_MAX) {
      bell();
      return;
    }
    replace_range(c.word_start, cursor_, text);
    return;
  }
  *ambiguous = true;
  if (list_wanted) {
    list_columns(c.display);
    return;
  }
  bell();
  std::string common = c.candidates[0];
  for (const std::string& s : c.candidates) {
    size_t n = 0;
    while (n < common.size() && n < s.size() && common[n] == s[n]) ++n;
    common.resize(n);
  }
  // Only a longer word replaces what was typed (and how it was quoted).
  if (common.size() <= c.word.size()) return;
  std::string text = quote_completion(common);
  if (line_.size() - (cursor_ - c.word_start) + text.size() > LINE_EDIT_MAX) return;
  replace_range(c.word_start, cursor_, text);
}

int Editor::run(std::string* result) {
  layout();
  draw_prompt(true);
  bool last_tab_ambiguous = false;
  for (;;) {
    int64_t key;
    bool signalled = pending_signalled_;
    pending_signalled_ = false;
    if (signalled) {
      key = KEY_NONE;
    } else if (have_pending_) {
      key = pending_key_;
      have_pending_ = false;
    } else {
      key = read_key(&signalled);
    }
    if (signalled) {
      finish_row();
      if (signal_ == SIGINT) out_buf_ += std::string("^C") + newline_;
      flush();
      *result = "\n";
      return 1;
    }
    int code = key_code(key);
    bool tab_ambiguous = false;
    if (code == KEY_NONE) {
      int error = errno;
      flush();
      result->clear();
      errno = error;
      return error ? LINE_EDIT_ERROR : 0;
    }
    if (intr_ && code == intr_) {
      move_to(line_.size());
      out_buf_ += std::string("^C") + newline_;
      flush();
      result->clear();
      return LINE_EDIT_INTERRUPT;
    }
    if (eof_ && code == eof_) {
      if (line_.empty()) {
        flush();
        result->clear();
        return 0;
      }
      if (cursor_ < line_.size()) delete_range(cursor_, next_start(cursor_));
      continue;
    }
    if (is_erase(code)) {
      if (cursor_ > 0) delete_range(previous_start(cursor_), cursor_);
      continue;
    }
    switch (code) {
      case ctrl('A'):
      case KEY_HOME:
        move_to(0);
        break;
      case ctrl('B'):
      case KEY_LEFT:
        if (cursor_ > 0) move_to(previous_start(cursor_));
        break;
      case ctrl('E'):
      case KEY_END:
        move_to(line_.size());
        break;
      case ctrl('F'):
      case KEY_RIGHT:
        if (cursor_ < line_.size()) move_to(next_start(cursor_));
        break;
      case '\t':
        if (st_->flags & LINE_EDIT_COMPLETION) complete(last_tab_ambiguous, &tab_ambiguous);
        break;
      case '\n':
      case '\r': {
        finish_row();
        flush();
        if (st_->flags & LINE_EDIT_HISTORY) line_edit_remember(st_, line_);
        *result = line_ + '\n';
        return static_cast<int>(result->size());
      }
      case ctrl('K'):
        delete_range(cursor_, line_.size());
        break;
      case ctrl('L'): {
        size_t at = cursor_;
        width_ = current_width();
        out_buf_ += "\033[H\033[J";
        draw_line(true);
        back_to(at);
        break;
      }
      case ctrl('N'):
      case KEY_DOWN:
        if (history_ && position_ < history_->size()) history_move(position_ + 1);
        else bell();
        break;
      case ctrl('P'):
      case KEY_UP:
        if (history_ && position_ > 0) history_move(position_ - 1);
        else bell();
        break;
      case ctrl('R'): {
        if (!history_) {
          bell();
          break;
        }
        std::string before = line_;
        std::string saved_prompt = prompt_last_, saved_visible = prompt_visible_;
        long found = search();
        // The normal prompt again, with the entry found or the line as it was.
        to_prompt_start();
        prompt_last_ = saved_prompt;
        prompt_visible_ = saved_visible;
        line_ = before;
        if (found >= 0) {
          if (!line_.empty()) slot(position_) = line_;
          position_ = size_t(found);
          line_ = (*history_)[position_];
        }
        draw_line(false);
        out_buf_ += "\033[J";
        break;
      }
      case ctrl('U'):
        delete_range(0, cursor_);
        break;
      case ctrl('W'): {
        auto blank = [&](size_t at) { return line_[at] == ' ' || line_[at] == '\t'; };
        size_t from = cursor_;
        while (from > 0 && blank(previous_start(from))) from = previous_start(from);
        while (from > 0 && !blank(previous_start(from))) from = previous_start(from);
        delete_range(from, cursor_);
        break;
      }
      case KEY_CTRL_LEFT:
      case KEY_ALT_LEFT:
        move_to(word_back(cursor_));
        break;
      case KEY_CTRL_RIGHT:
      case KEY_ALT_RIGHT:
        move_to(word_forward(cursor_));
        break;
      case KEY_ALT_D:
        delete_range(cursor_, word_forward(cursor_));
        break;
      case KEY_ALT_BACKSPACE:
        delete_range(word_back(cursor_), cursor_);
        break;
      case KEY_DELETE:
        if (cursor_ < line_.size()) delete_range(cursor_, next_start(cursor_));
        break;
      default:
        if (code >= 32 && code <= 255 && code != 127) {
          std::string typed;
          collect_character(code, &typed);
          insert(typed);
        }
        break;
    }
    last_tab_ambiguous = tab_ambiguous;
  }
}

// Without a usable terminal: the prompt, then what one read gives.
int read_plain(LineEditState* state, const std::string& prompt, std::string* line) {
  write_text(state->output_fd, prompt);
  char buffer[LINE_EDIT_RESULT_MAX];
  for (;;) {
    ssize_t n = read(state->input_fd, buffer, sizeof buffer);
    if (n >= 0) {
      line->assign(buffer, size_t(n));
      return static_cast<int>(n);
    }
    if (errno != EINTR) return LINE_EDIT_ERROR;
    if ((state->flags & LINE_EDIT_INTERRUPTIBLE) && state->pending_signal) {
      int sig = state->pending_signal();
      if (sig) {
        write_text(state->output_fd, sig == SIGINT ? "^C\n" : "\n");
        *line = "\n";
        return 1;
      }
    }
  }
}

}  // namespace

unsigned expand_prompt_escapes(const LineEditState* state, const char* prompt, std::string* out,
                               std::string* last_visible) {
  out->clear();
  std::string visible;  // of the last line, measured at the end
  bool invisible = false;
  auto put = [&](char c) {
    *out += c;
    if (c == '\n' || c == '\r') visible.clear();
    else if (!invisible) visible += c;
  };
  auto put_text = [&](const std::string& text) {
    for (char c : text) put(c);
  };
  for (const char* p = prompt; *p;) {
    char c = *p++;
    if (c != '\\') {
      put(c);
      continue;
    }
    char e = *p;
    if (!e) {
      put('\\');
      break;
    }
    ++p;
    switch (e) {
      case 'u': {
        struct passwd* pw = getpwuid(geteuid());
        put_text(pw && pw->pw_name && *pw->pw_name ? std::string(pw->pw_name)
                                                   : std::to_string(geteuid()));
        break;
      }
      case 'h':
      case 'H':
        put_text(host_part(e == 'H'));
        break;
      case '$':
        put(geteuid() == 0 ? '#' : '$');
        break;
      case 't':
      case 'T':
      case 'A':
      case '@': {
        time_t now = time(nullptr);
        struct tm tm;
        char text[16] = "";
        if (localtime_r(&now, &tm)) strftime(text, sizeof text, "%H:%M", &tm);
        put_text(text);
        break;
      }
      case 'w':
      case 'W': {
        std::string dir = prompt_directory(state);
        if (e == 'W' && dir.size() > 1) {
          size_t slash = dir.rfind('/');
          if (slash != std::string::npos) dir = dir.substr(slash + 1);
        }
        put_text(dir);
        break;
      }
      case 'X': {
        unsigned value = 0;
        int digits = 0;
        for (; digits < 3; ++digits) {
          int h = hex_value(p[digits]);
          if (h < 0 || value * 16 + unsigned(h) >= 256) break;
          value = value * 16 + unsigned(h);
        }
        if (digits == 0) {
          put('X');
          break;
        }
        p += digits;
        put(value ? static_cast<char>(value) : '?');
        break;
      }
      case '[':
        invisible = true;
        break;
      case ']':
        invisible = false;
        break;
      default:
        if (strchr("abefnrv\\01234567x", e)) {
          const char* at = p - 1;
          char decoded = decode_escape(&at);
          if (at == p - 1) {
            // \x without a digit: both stay as they are.
            put('\\');
            put(e);
            break;
          }
          p = at;
          if (decoded) put(decoded);
        } else {
          put(e);
        }
    }
  }
  unsigned width = prompt_cells(visible, 0);
  if (last_visible) last_visible->swap(visible);
  return width;
}

int edit_line(LineEditState* state, const char* prompt, std::string* line) {
  line->clear();
  fflush(stdout);
  std::string shown, visible;
  expand_prompt_escapes(state, prompt ? prompt : "", &shown, &visible);
  termios mode;
  int in = state->input_fd;
  if (tcgetattr(in, &mode) != 0 || ((mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO)))
    return read_plain(state, shown, line);
  unsigned width = terminal_width(in, state->output_fd);
  Editor editor(state, width, shown, visible, mode);
  RawMode raw(in, mode);
  if (!raw.active()) return read_plain(state, shown, line);
  return editor.run(line);
}

int edit_line_keys(LineEditState* state, const char* prompt, std::string* line, unsigned width) {
  line->clear();
  std::string shown, visible;
  expand_prompt_escapes(state, prompt ? prompt : "", &shown, &visible);
  termios mode;
  memset(&mode, 0, sizeof mode);
  mode.c_cc[VINTR] = ctrl('C');
  mode.c_cc[VEOF] = ctrl('D');
  mode.c_cc[VERASE] = 127;
  bool fixed = width != 0;
  if (!fixed) width = terminal_width(state->input_fd, state->output_fd);
  if (width < 2 || width > WIDTH_MAX) width = DEFAULT_WIDTH;
  Editor editor(state, width, shown, visible, mode);
  if (fixed) editor.keep_width();
  return editor.run(line);
}
