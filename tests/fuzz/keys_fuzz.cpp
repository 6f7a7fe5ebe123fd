// Fuzz target: arbitrary bytes through the terminal key reader, then through
// the line editor's key handling. Both read a file holding the bytes, so
// every byte is there at once and the end comes without a wait: nothing
// times out and a run is fast. What the editor writes goes through a small
// terminal of our own: after every line, the screen must show the prompt and
// the line exactly as a terminal draws them in one go, with nothing left
// over below, and the editor must never have gone above its prompt. A crash,
// a hang, a sanitizer report or a broken rule is a finding.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell/lineedit.h"
#include "vorbix/keys.h"

namespace {

// The input being tried, printed with a finding (the replay driver does not
// save it the way libFuzzer does).
const uint8_t* current_data;
size_t current_size;

void remove_completion_folder();

[[noreturn]] void finding(const char* what) {
  fprintf(stderr, "keys_fuzz: %s; the input:\n", what);
  for (size_t i = 0; i < current_size; ++i) fprintf(stderr, "\\x%02x", current_data[i]);
  fprintf(stderr, "\n");
  remove_completion_folder();  // abort runs no exit handlers
  abort();
}

int temporary_file() {
  FILE* file = tmpfile();
  if (!file) finding("no temporary file");
  return fileno(file);
}

// One file for every run, refilled each time.
int input_holding(const uint8_t* data, size_t size) {
  static int fd = temporary_file();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size) ||
      lseek(fd, 0, SEEK_SET) != 0)
    finding("cannot refill the temporary file");
  return fd;
}

// What is written to a terminal of a given width, the way a terminal draws
// it: automatic wrapping after the last column (held until the next
// character), a wide character that does not fit in the last column moved
// to the next row, marks of width 0 joined to the cell before. Rows grow
// downwards without end; only the sequences the editor uses are known.
class Screen {
 public:
  explicit Screen(unsigned width) : width_(width) {}

  void write(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 27) {
        i = control_sequence(bytes, i);
        continue;
      }
      if (c < 0x20 || c == 0x7f) {
        control(c);
        ++i;
        continue;
      }
      int32_t code;
      unsigned n = decode_utf8(bytes.data() + i, bytes.size() - i, &code);
      if (!shown_as_is(code)) finding("an invalid byte or a C1 control written to the terminal");
      put(bytes.substr(i, n), code_point_width(uint32_t(code)));
      i += n;
    }
  }

  unsigned row() const { return row_; }
  bool at_row_start() const { return column_ == 0 && !pending_; }
  // Where the next row would start: after the cursor's row unless the
  // cursor stands at the start of an empty one.
  unsigned rows_used() const { return at_row_start() && row_ > 0 ? row_ : row_ + 1; }
  std::string row_text(unsigned r) const {
    std::string text;
    if (r < cells_.size())
      for (const std::string& cell : cells_[r]) text += cell.empty() ? " " : cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  unsigned row_count() const { return static_cast<unsigned>(cells_.size()); }

 private:
  std::string& cell(unsigned r, unsigned c) {
    if (cells_.size() <= r) cells_.resize(r + 1, std::vector<std::string>(width_));
    return cells_[r][c];
  }

  void put(const std::string& glyph, unsigned w) {
    if (w == 0) {
      // Joins the character before it on this row, if there is one.
      if (pending_) cell(row_, width_ - 1) += glyph;
      else if (column_ > 0) cell(row_, column_ - 1 - (cell(row_, column_ - 1) == "\x01")) += glyph;
      return;
    }
    if (pending_ || (w == 2 && column_ == width_ - 1)) {
      pending_ = false;
      ++row_;
      column_ = 0;
    }
    cell(row_, column_) = glyph;
    if (w == 2) cell(row_, column_ + 1) = "\x01";  // the right half, shown as nothing
    if (column_ + w >= width_) {
      column_ = width_ - 1;
      pending_ = true;
    } else {
      column_ += w;
    }
  }

  void control(unsigned char c) {
    switch (c) {
      case '\r':
        column_ = 0;
        pending_ = false;
        break;
      case '\n':
        ++row_;
        pending_ = false;
        break;
      case '\b':
        // Terminals differ on a backspace after the last column: the editor
        // never leaves the cursor there.
        if (pending_) finding("backspace after the last column");
        if (column_ == 0) finding("backspace at the start of a row");
        --column_;
        break;
      case '\a':
        break;
      default:
        finding("a control character written to the terminal");
    }
  }

  size_t control_sequence(const std::string& bytes, size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') finding("ESC without [ written");
    size_t j = i + 2;
    unsigned n = 0;
    bool digits = false;
    for (; j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9'; ++j) {
      n = n * 10 + unsigned(bytes[j] - '0');
      if (n > 100000) finding("a huge cursor movement");
      digits = true;
    }
    if (j >= bytes.size()) finding("a control sequence cut short");
    if (!digits) n = 1;
    if (pending_) finding("a cursor movement after the last column");
    switch (bytes[j]) {
      case 'A':
        if (n > row_) finding("the cursor went above the prompt");
        row_ -= n;
        break;
      case 'B':
        row_ += n;
        break;
      case 'C':
        if (column_ + n >= width_) finding("the cursor went right past the last column");
        column_ += n;
        break;
      case 'D':
        if (n > column_) finding("the cursor went left past the first column");
        column_ -= n;
        break;
      case 'H':
        row_ = column_ = 0;
        break;
      case 'J':
        // This row from the cursor, and every row below.
        for (unsigned c = column_; c < width_ && row_ < cells_.size(); ++c) cells_[row_][c].clear();
        if (cells_.size() > row_ + 1) cells_.resize(row_ + 1);
        break;
      default:
        finding("a control sequence the editor does not use");
    }
    return j + 1;
  }

  unsigned width_;
  std::vector<std::vector<std::string>> cells_;
  unsigned row_ = 0, column_ = 0;
  bool pending_ = false;
};

// The line as the editor shows it: an invalid byte, a C1 control and a mark
// that starts the line as '?'.
std::string shown_line(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    int32_t code;
    unsigned n = decode_utf8(line.data() + i, line.size() - i, &code);
    if (shown_as_is(code) && (i > 0 || code_point_width(uint32_t(code)) != 0))
      out.append(line, i, n);
    else out += '?';
    i += n;
  }
  return out;
}

constexpr int known_codes[] = {
    KEY_UP,        KEY_DOWN,          KEY_RIGHT,     KEY_LEFT,       KEY_HOME,
    KEY_END,       KEY_INSERT,        KEY_DELETE,    KEY_PAGE_UP,    KEY_PAGE_DOWN,
    KEY_ALT_RIGHT, KEY_ALT_LEFT,      KEY_ALT_BACKSPACE, KEY_ALT_D,  KEY_CTRL_RIGHT,
    KEY_CTRL_LEFT,
};

void check_key_reader(const uint8_t* data, size_t size) {
  int fd = input_holding(data, size);
  KeyBuffer kb;
  memset(&kb, 0, sizeof kb);
  bool has_escape = memchr(data, 27, size) != nullptr;
  size_t plain = 0;  // without ESC, every byte comes back as itself
  // Every key uses up at least one byte.
  for (size_t calls = 0;; ++calls) {
    if (calls > size + 1) finding("more keys than bytes");
    int64_t key = read_terminal_key(fd, &kb, -1);
    int code = key_code(key);
    if (kb.count > sizeof kb.bytes) finding("key buffer overrun");
    if (code == KEY_NONE) break;
    if (code >= 0 && code <= 255) {
      if (!has_escape && (plain >= size || data[plain++] != code)) finding("a plain byte changed");
      continue;
    }
    if (has_escape && code == KEY_CURSOR_REPORT) {
      unsigned row = key_report_row(key), column = key_report_column(key);
      if (row < 1 || row > 32767 || column < 1 || column > 32767) finding("bad cursor report");
      continue;
    }
    bool known = false;
    for (int k : known_codes) known = known || k == code;
    if (!known || !has_escape) finding("a key code that is not in the table");
  }
  if (!has_escape && plain != size) finding("plain bytes lost");
}

// Completion looks at a folder of its own, with names worth quoting.
char completion_folder[] = "/tmp/keys_fuzz.XXXXXX";
bool have_completion_folder;

const char* fuzz_variable(const char* name) {
  if (strcmp(name, "PATH") == 0 || strcmp(name, "HOME") == 0 || strcmp(name, "PWD") == 0)
    return completion_folder;
  return nullptr;
}

constexpr const char* completion_names[] = {
    "alpha", "alpine", "my file", "\xe6\x97\xa5\xe6\x9c\xac", "bad\xff", "sub/",
};

void remove_completion_folder() {
  if (!have_completion_folder) return;
  have_completion_folder = false;
  for (const char* n : completion_names) {
    std::string path = std::string(completion_folder) + "/" + n;
    if (path.back() == '/') rmdir(path.c_str());
    else unlink(path.c_str());
  }
  rmdir(completion_folder);
}

void make_completion_folder() {
  if (!mkdtemp(completion_folder)) finding("no temporary folder");
  have_completion_folder = true;
  for (const char* n : completion_names) {
    std::string path = std::string(completion_folder) + "/" + n;
    if (path.back() == '/') {
      mkdir(path.c_str(), 0700);
      continue;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0700);
    if (fd >= 0) close(fd);
  }
  if (chdir(completion_folder) != 0) finding("cannot enter the temporary folder");
  atexit(remove_completion_folder);
}

// What the editor wrote during one call, taken back from its file.
std::string take_output(int fd) {
  std::string text;
  char block[4096];
  ssize_t n;
  if (lseek(fd, 0, SEEK_SET) != 0) finding("cannot read the output back");
  while ((n = read(fd, block, sizeof block)) > 0) text.append(block, size_t(n));
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) finding("cannot empty the output");
  return text;
}

// The prompt and the line accepted must be on the rows just above the
// cursor as a terminal draws them in one go, and nothing below.
void check_screen(const Screen& screen, unsigned width, const std::string& prompt,
                  const std::string& line) {
  Screen expected(width);
  std::string ideal = prompt;
  // A prompt that fills its row: the line starts on the next one.
  if (!prompt.empty() && prompt.size() % width == 0) ideal += "\r\n";
  expected.write(ideal + shown_line(line));
  unsigned rows = expected.rows_used();
  if (!screen.at_row_start()) finding("a line accepted and the cursor not at a row's start");
  unsigned end = screen.row();
  if (end < rows) finding("fewer rows than the line needs");
  for (unsigned r = 0; r < rows; ++r)
    if (screen.row_text(end - rows + r) != expected.row_text(r))
      finding("the screen does not show the line accepted");
  for (unsigned r = end; r < screen.row_count(); ++r)
    if (!screen.row_text(r).empty()) finding("something left over below the line");
}

void check_line_editor(const uint8_t* data, size_t size) {
  static int output = temporary_file();
  if (!have_completion_folder) make_completion_folder();
  // The first two bytes choose the width and the prompt, so that rows end
  // at every place of a character and prompts fill rows or more.
  unsigned width = size > 0 ? 2 + data[0] % 79 : 80;
  std::string prompt(size > 1 ? data[1] % (2 * width + 1) : 2, '>');
  int fd = input_holding(data, size);
  LineEditState state{};
  state.flags = LINE_EDIT_HISTORY | LINE_EDIT_COMPLETION;
  state.input_fd = fd;
  state.output_fd = output;
  state.lookup_variable = fuzz_variable;
  for (size_t calls = 0;; ++calls) {
    if (calls > size + 1) finding("more lines than bytes");
    std::string line;
    int n = edit_line_keys(&state, prompt.c_str(), &line, width);
    Screen screen(width);
    screen.write(take_output(output));
    if (n == 0 || n == LINE_EDIT_ERROR) break;
    if (n == LINE_EDIT_INTERRUPT) continue;
    if (n < 0 || size_t(n) != line.size() || line.size() > LINE_EDIT_RESULT_MAX ||
        line.back() != '\n')
      finding("a line of the wrong size");
    line.pop_back();
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) finding("a control byte in the line");
    check_screen(screen, width, prompt, line);
  }
  line_edit_free(&state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  current_data = data;
  current_size = size;
  check_key_reader(data, size);
  check_line_editor(data, size);
  return 0;
}
