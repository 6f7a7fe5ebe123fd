// The interactive line editor: terminal modes, the key bindings, drawing a
// line that wraps over several rows, history movement and search, the Tab
// key, and the backslash escapes of prompts.
//
// Screen model: the prompt's last line starts at column 0 of row 0; the
// character at index i of the line sits at cell prompt_width + i, that is
// row cell / width, column cell % width. After a character lands in the last
// column the editor itself writes "\r\n", so the cursor is never left in the
// terminal's pending-wrap state and the cell arithmetic always holds.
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

inline constexpr int ctrl(char c) {
  return c & 0x1f;
}

// ---- Terminal mode ---------------------------------------------------------

// What a fatal signal handler needs to put the terminal back: plain data,
// written only while no handler is installed.
struct termios saved_mode;
volatile sig_atomic_t raw_fd = -1;
bool exit_hook_installed;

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
    if (!exit_hook_installed) exit_hook_installed = atexit(restore_at_exit) == 0;
    raw_fd = fd;
    active_ = tcsetattr(fd, TCSANOW, &raw) == 0;
    if (!active_) raw_fd = -1;
  }
  ~RawMode() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_mode);
    raw_fd = -1;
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

// ---- The editor ------------------------------------------------------------

bool is_word_separator(char c) {
  return c == ' ' || c == '\t' || (c && strchr("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", c));
}

class Editor {
 public:
  Editor(LineEditState* state, unsigned width, const std::string& prompt, unsigned prompt_width,
         const termios& mode)
      : st_(state), in_(state->input_fd), out_(state->output_fd), width_(width),
        prompt_(prompt), prompt_width_(prompt_width) {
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

 private:
  // Cells and cursor movement.
  unsigned cell(size_t index) const { return prompt_width_ + static_cast<unsigned>(index); }
  unsigned row(size_t index) const { return cell(index) / width_; }
  unsigned column(size_t index) const { return cell(index) % width_; }
  void put_chars(size_t from, size_t to);
  void back_to(size_t index);
  void move_to(size_t index);
  void draw_prompt(bool whole);
  void redraw_tail_and_return(size_t index);
  void finish_row();

  void bell() { out_buf_ += '\a'; }
  void flush() {
    write_text(out_, out_buf_);
    out_buf_.clear();
  }

  // Editing.
  void insert(char c);
  void delete_range(size_t from, size_t to);
  void replace_range(size_t from, size_t to, const std::string& text);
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
  std::string prompt_;       // the whole prompt as written
  std::string prompt_last_;  // its last line, rewritten on a redraw
  unsigned prompt_width_;    // the cells prompt_last_ takes
  std::string line_;
  size_t cursor_ = 0;
  std::string out_buf_;
  KeyBuffer keys_;
  int intr_, eof_, erase_;
  const char* newline_;
  std::vector<std::string>* history_ = nullptr;
  size_t position_ = 0;  // history entry shown; history_->size() is the new line
  std::string scratch_;  // the new line while older entries are shown
  int signal_ = 0;
  int64_t pending_key_ = 0;  // the key that ended a search
  bool have_pending_ = false;
  bool pending_signalled_ = false;
};

// Writes line_[from, to) from the cursor at from, moving to a new row after
// the last column.
void Editor::put_chars(size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    out_buf_ += line_[i];
    if (column(i) == width_ - 1) out_buf_ += newline_;
  }
  cursor_ = to;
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

// From the cursor at index: the rest of the line, the rest of the screen
// cleared, and back to index.
void Editor::redraw_tail_and_return(size_t index) {
  put_chars(index, line_.size());
  out_buf_ += "\033[J";
  back_to(index);
}

// Leaves the cursor at the start of a fresh row after the line.
void Editor::finish_row() {
  move_to(line_.size());
  if (column(line_.size()) != 0 || cell(line_.size()) == 0) out_buf_ += newline_;
}

void Editor::insert(char c) {
  if (line_.size() >= LINE_EDIT_MAX) {
    bell();
    return;
  }
  line_.insert(cursor_, 1, c);
  size_t at = cursor_;
  put_chars(at, line_.size());
  back_to(at + 1);
}

void Editor::delete_range(size_t from, size_t to) {
  if (from >= to) return;
  move_to(from);
  line_.erase(from, to - from);
  redraw_tail_and_return(from);
}

void Editor::replace_range(size_t from, size_t to, const std::string& text) {
  move_to(from);
  line_.replace(from, to - from, text);
  put_chars(from, from + text.size());
  size_t end = cursor_;
  redraw_tail_and_return(end);
}

size_t Editor::word_back(size_t from) const {
  while (from > 0 && is_word_separator(line_[from - 1])) --from;
  while (from > 0 && !is_word_separator(line_[from - 1])) --from;
  return from;
}

size_t Editor::word_forward(size_t from) const {
  while (from < line_.size() && is_word_separator(line_[from])) ++from;
  while (from < line_.size() && !is_word_separator(line_[from])) ++from;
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
  draw_prompt(false);
  put_chars(0, line_.size());
  out_buf_ += "\033[J";
}

void Editor::history_move(size_t to) {
  if (!line_.empty()) slot(position_) = line_;
  position_ = to;
  show_line(slot(to));
}

int64_t Editor::read_key(bool* signalled) {
  *signalled = false;
  bool interruptible = (st_->flags & LINE_EDIT_INTERRUPTIBLE) && st_->pending_signal;
  for (;;) {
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
    int64_t key = read_terminal_key(in_, &keys_, -1);
    if (key_code(key) != KEY_NONE) return key;
    if (errno == EINTR || errno == EAGAIN) continue;  // asked again above
    return KEY_NONE;  // end of input (errno 0) or an error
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
    prompt_last_ = "(reverse-i-search)'" + text + "': ";
    prompt_width_ = static_cast<unsigned>(prompt_last_.size());
    line_ = next;
    draw_prompt(false);
    put_chars(0, line_.size());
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
      if (!text.empty()) text.pop_back();
      if (text.empty()) found = -1;
    } else if (code >= 32 && code <= 255 && code != 127) {
      if (text.size() < SEARCH_MAX) {
        text += static_cast<char>(code);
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
  size_t longest = 0;
  for (const std::string& n : names) longest = n.size() > longest ? n.size() : longest;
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
      text += names[i];
      if (c + 1 < columns && (c + 1) * rows + r < names.size())
        text.append(col_width - names[i].size(), ' ');
    }
    out_buf_ += text;
    out_buf_ += newline_;
  }
  size_t at = cursor_;
  draw_prompt(true);
  put_chars(0, line_.size());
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
      if (cursor_ < line_.size()) delete_range(cursor_, cursor_ + 1);
      continue;
    }
    if (is_erase(code)) {
      if (cursor_ > 0) delete_range(cursor_ - 1, cursor_);
      continue;
    }
    switch (code) {
      case ctrl('A'):
      case KEY_HOME:
        move_to(0);
        break;
      case ctrl('B'):
      case KEY_LEFT:
        if (cursor_ > 0) move_to(cursor_ - 1);
        break;
      case ctrl('E'):
      case KEY_END:
        move_to(line_.size());
        break;
      case ctrl('F'):
      case KEY_RIGHT:
        if (cursor_ < line_.size()) move_to(cursor_ + 1);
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
        width_ = terminal_width(in_, out_);
        out_buf_ += "\033[H\033[J";
        draw_prompt(true);
        put_chars(0, line_.size());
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
        std::string saved_prompt = prompt_last_;
        unsigned saved_width = prompt_width_;
        long found = search();
        // The normal prompt again, with the entry found or the line as it was.
        to_prompt_start();
        prompt_last_ = saved_prompt;
        prompt_width_ = saved_width;
        line_ = before;
        if (found >= 0) {
          if (!line_.empty()) slot(position_) = line_;
          position_ = size_t(found);
          line_ = (*history_)[position_];
        }
        draw_prompt(false);
        put_chars(0, line_.size());
        out_buf_ += "\033[J";
        break;
      }
      case ctrl('U'):
        delete_range(0, cursor_);
        break;
      case ctrl('W'): {
        size_t from = cursor_;
        while (from > 0 && (line_[from - 1] == ' ' || line_[from - 1] == '\t')) --from;
        while (from > 0 && line_[from - 1] != ' ' && line_[from - 1] != '\t') --from;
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
        if (cursor_ < line_.size()) delete_range(cursor_, cursor_ + 1);
        break;
      default:
        if (code >= 32 && code <= 255 && code != 127) insert(static_cast<char>(code));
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

unsigned expand_prompt_escapes(const LineEditState* state, const char* prompt, std::string* out) {
  out->clear();
  unsigned width = 0;
  bool invisible = false;
  auto put = [&](char c) {
    *out += c;
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') width = 0;
    // UTF-8 continuation bytes do not take a cell of their own.
    else if (!invisible && u >= 0x20 && u != 0x7f && (u < 0x80 || u >= 0xc0)) ++width;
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
  return width;
}

int edit_line(LineEditState* state, const char* prompt, std::string* line) {
  line->clear();
  fflush(stdout);
  std::string shown;
  unsigned prompt_width = expand_prompt_escapes(state, prompt ? prompt : "", &shown);
  termios mode;
  int in = state->input_fd;
  if (tcgetattr(in, &mode) != 0 || ((mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO)))
    return read_plain(state, shown, line);
  unsigned width = terminal_width(in, state->output_fd);
  Editor editor(state, width, shown, prompt_width, mode);
  RawMode raw(in, mode);
  if (!raw.active()) return read_plain(state, shown, line);
  return editor.run(line);
}
