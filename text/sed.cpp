// sed: the stream editor. The script is compiled into a list of commands,
// then every input line goes through the list; with -i the output of each
// file replaces it through a temporary file beside it.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"
#include "vorbix/regex_search.h"
#include "vorbix/text.h"

namespace {

// Runs an editing script over input lines. add_script_line joins continued script lines and hands
// them to parse_commands, which appends SedCommand entries to the list in one Sed object; run_pass
// then pulls lines from Input and lets run_commands walk that list for every cycle. One line is
// read ahead of the current one, because '$', n, N and the end of the pass depend on whether
// another follows. Hold space, range state and the last used expression live in Sed and carry over
// from one pass to the next. The whole script must be parsed before the first pass starts.
enum : uint32_t {
  OPT_i = 1 << 0,
  OPT_r = 1 << 1,
  OPT_E = 1 << 2,
  OPT_n = 1 << 3,
  OPT_e = 1 << 4,
  OPT_f = 1 << 5,
};

constexpr char SED_LONG_OPTIONS[] =
    "in-place\0" "\2" "i"
    "regexp-extended\0" "\0" "r"
    "quiet\0" "\0" "n"
    "silent\0" "\0" "n"
    "expression\0" "\1" "e"
    "file\0" "\1" "f";

// How the line in the pattern space ended in the input; output lines end
// the same way.
enum Terminator : uint8_t { TERM_NONE, TERM_NEWLINE, TERM_NUL };

// Line numbers of addresses: 0 none, n > 0 line n, and these.
constexpr long LINE_LAST = -1;
// Sharing the value -2 with PLUS_BASE is harmless, as this one is stored in begin_line and the
// other in end_line. "+0" is kept as -2 and "+3" as -5, so everything from -2 down is relative and
// LINE_LAST stays distinct.
constexpr long LINE_USED_UP = -2;  // a numeric range start already taken
// An end of "addr,+N" is stored as PLUS_BASE - N until its range starts.
constexpr long PLUS_BASE = -2;

// A stream sed writes lines to. The character written last decides whether
// a newline must come before the next line (the input's last line may have
// had none).
struct OutStream {
  FILE* file;
  char last;
};

// Allocated one by one and held by pointer in Sed::write_files, so the OutStream addresses stored
// in commands stay valid when that vector grows.
struct WriteFile {
  std::string name;
  OutStream out;
};

// A compiled expression; plain strings are searched with memmem.
struct SedRegex {
  regex_t re;
  std::string literal;
  // The regular expression in re is compiled even when this is set; search then uses literal and
  // ignores re.
  bool plain;
  bool icase;
};

// One piece of an s replacement: literal text, or a group (0 for '&').
struct ReplacementPiece {
  int group;  // -1: text[begin, begin + length) of the replacement text
  // Offsets rather than pointers, so the pieces survive growth of the text and the move of the
  // command into the list.
  size_t begin, length;
};

struct SedCommand {
  SedRegex* begin_re = nullptr;
  SedRegex* end_re = nullptr;
  SedRegex* sub_re = nullptr;  // null: the previous expression at run time
  // match_address overwrites begin_line and end_line while the script runs. The parsed copies keep
  // the script's own values, from which end_line is renewed for every new range and both are
  // renewed between in-place files.
  long begin_line = 0, begin_line_parsed = 0;
  long end_line = 0, end_line_parsed = 0;
  OutStream* write_file = nullptr;
  std::string text;  // a i c text, r file, label, y source/target pairs, s replacement
  std::vector<ReplacementPiece> replacement;
  int groups_needed = 1;  // sub-matches s must ask for
  // The match that s replaces, counted from 1 within the line; 0 stands for all of them (flag g).
  unsigned occurrence = 1;
  // An index into the command list, looked up when the jump is first taken and reused afterwards.
  // It stays right because the list does not change once running has begun.
  long jump = -1;  // resolved branch target or matching '}', -1 not yet
  bool in_range = false;
  bool inverted = false;
  bool print = false;
  char letter = 0;
  // Filled by parse_translate alone; for other commands the contents are indeterminate.
  unsigned char map[256];  // y
};

enum ArgumentKind : uint8_t {
  ARG_NONE,
  ARG_SUBSTITUTE,
  ARG_TEXT,
  ARG_READ_FILE,
  ARG_WRITE_FILE,
  ARG_LABEL,
  ARG_TRANSLATE,
};

struct CommandSpec {
  char letter;
  uint8_t max_addresses;
  ArgumentKind argument;
};

constexpr CommandSpec COMMANDS[] = {
    {'s', 2, ARG_SUBSTITUTE}, {'a', 1, ARG_TEXT},      {'i', 1, ARG_TEXT},
    {'c', 2, ARG_TEXT},       {'r', 1, ARG_READ_FILE}, {'w', 2, ARG_WRITE_FILE},
    {':', 2, ARG_LABEL},      {'b', 2, ARG_LABEL},     {'t', 2, ARG_LABEL},
    {'T', 2, ARG_LABEL},      {'y', 2, ARG_TRANSLATE}, {'d', 2, ARG_NONE},
    {'D', 2, ARG_NONE},       {'g', 2, ARG_NONE},      {'G', 2, ARG_NONE},
    {'h', 2, ARG_NONE},       {'H', 2, ARG_NONE},      {'l', 2, ARG_NONE},
    {'n', 2, ARG_NONE},       {'N', 2, ARG_NONE},      {'p', 2, ARG_NONE},
    {'P', 2, ARG_NONE},       {'q', 2, ARG_NONE},      {'x', 2, ARG_NONE},
    {'=', 2, ARG_NONE},       {'{', 2, ARG_NONE},      {'}', 2, ARG_NONE},
};

// The result points into the constant table. An unknown letter gives null, which parse_commands
// turns into a fatal error.
const CommandSpec* find_command(char letter) {
  for (const CommandSpec& c : COMMANDS)
    if (c.letter == letter) return &c;
  return nullptr;
}

// The temporary file of the in-place edit under way; the die hook removes
// it so that a fatal error never leaves it behind.
char* sed_temp_name;
void (*sed_outer_die_hook)();

// Runs as die_hook. The name is non-null only from the creation of the temporary file until it has
// been renamed into place, so at other times nothing is unlinked. The hook that was installed
// before is called last, which keeps the cleanup of an enclosing applet working.
void remove_temp_file() {
  if (sed_temp_name) {
    unlink(sed_temp_name);
    sed_temp_name = nullptr;
  }
  if (sed_outer_die_hook) sed_outer_die_hook();
}

[[noreturn]] void die_write_error() {
  // Must be set before the call, since die does not return.
  failure_exit_code = 4;
  die("write error");
}

// Input lines of one pass: the files in order as one stream, each line
// ending at a newline, a NUL byte or the end of its file.
class Input {
 public:
  Input() : buffer_(static_cast<char*>(alloc_or_die(BUFFER_SIZE))) {}
  ~Input() { free(buffer_); }
  // The object owns buffer_; a copy would free it a second time.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // fd >= 0: the first name is already open as fd.
  void start(char** names, size_t count, int fd, bool fatal_read_errors) {
    // The array is borrowed, not copied, so it must outlive the pass. begin_ equal to end_ marks
    // the buffer as empty and makes the first read call fill.
    names_ = names;
    count_ = count;
    index_ = 0;
    fd_ = fd;
    fatal_ = fatal_read_errors;
    begin_ = end_ = 0;
  }

  // The next line without its terminator; false when the pass has no more.
  bool read(std::string* line, Terminator* terminator, int* status) {
    line->clear();
    for (;;) {
      if (begin_ == end_) {
        int filled = fill(status);
        if (filled <= 0) {
          // A file ending without a terminator still ends its last line.
          if (!line->empty()) {
            *terminator = TERM_NONE;
            return true;
          }
          // An empty line here means the file ended right after a terminator or held nothing. With
          // 0 the loop goes on to the next file, with -1 the pass is over. Text is never joined
          // across files: "a" without a newline followed by a file "b\n" gives the two lines "a"
          // and "b".
          if (filled < 0) return false;
          continue;
        }
      }
      const char* start = buffer_ + begin_;
      size_t available = end_ - begin_;
      const char* newline = static_cast<const char*>(memchr(start, '\n', available));
      // The search for a NUL stops at the newline, so whichever comes first ends the line. For
      // "ab\0c\n" the newline is at 4 and the NUL at 2: the line is "ab" with TERM_NUL, and begin_
      // moves on by 3.
      size_t scan = newline ? (size_t)(newline - start) : available;
      const char* nul = static_cast<const char*>(memchr(start, '\0', scan));
      const char* stop = nul ? nul : newline;
      // No terminator in the rest of the buffer: the piece is kept and the buffer refilled, so a
      // line may be longer than BUFFER_SIZE.
      if (!stop) {
        line->append(start, available);
        begin_ = end_;
        continue;
      }
      line->append(start, (size_t)(stop - start));
      begin_ += (size_t)(stop - start) + 1;
      *terminator = nul ? TERM_NUL : TERM_NEWLINE;
      return true;
    }
  }

 private:
  static constexpr size_t BUFFER_SIZE = 64 * 1024;

  // 1: the buffer holds new data; 0: the current file ended; -1: no file
  // is left.
  int fill(int* status) {
    for (;;) {
      // A negative fd_ means that the name at index_ has yet to be opened. Names that cannot be
      // opened are reported, set the status to 1 and are skipped without ending the pass.
      if (fd_ < 0) {
        if (index_ >= count_) return -1;
        const char* name = names_[index_];
        fd_ = is_stdin_name(name) ? 0 : open(name, O_RDONLY);
        if (fd_ < 0) {
          report_errno("can't open '%s'", name);
          *status = 1;
          ++index_;
          continue;
        }
      }
      ssize_t n = read_retry(fd_, buffer_, BUFFER_SIZE);
      if (n > 0) {
        begin_ = 0;
        end_ = (size_t)n;
        return 1;
      }
      // Outside in-place editing a read error is treated like the end of the file: the lines read
      // so far are still edited and the next file follows.
      if (n < 0) {
        // In place, a short read would become a short file.
        if (fatal_) die_errno("read error on '%s'", names_[index_]);
        report_errno("read error on '%s'", names_[index_]);
        *status = 1;
      }
      // Descriptor 0 is left open. The step to the next name happens here and not at the open, so
      // the error messages above can still use index_.
      if (fd_ > 0) close(fd_);
      fd_ = -1;
      ++index_;
      begin_ = end_ = 0;
      return 0;
    }
  }

  char* buffer_;
  size_t begin_ = 0, end_ = 0;
  char** names_ = nullptr;
  size_t count_ = 0, index_ = 0;
  int fd_ = -1;
  bool fatal_ = false;
};

struct Sed {
  std::vector<SedCommand> commands;
  std::string partial;  // a script line waiting for its continuation
  bool partial_waiting = false;
  bool first_script_line = true;
  int quiet = 0;
  int regex_flags = 0;
  // Two separate memories: "//" in an address is settled while parsing and refers to the last
  // address expression in script order, whereas an empty s pattern is settled while running and
  // refers to the expression used last.
  SedRegex* parse_previous = nullptr;  // for "//" in addresses
  SedRegex* previous = nullptr;        // at run time
  std::vector<WriteFile*> write_files;
  OutStream stdout_stream = {stdout, '\n'};
  OutStream stderr_stream = {stderr, '\n'};
  OutStream* out = nullptr;

  // next holds the line read ahead. It is meaningful only while have_next is true; have_next being
  // false is what makes the current line match '$'.
  std::string pattern, hold, next;
  Terminator pattern_term = TERM_NEWLINE, next_term = TERM_NEWLINE;
  bool have_next = false;
  bool substituted = false;
  bool quit = false;
  unsigned long line_number = 0;
  // Output of a and r, held back until the current line is done: it is written at the end of the
  // cycle, before n or N takes a line, and before D restarts the script.
  std::vector<std::string> append_queue;
  Input input;
  int status = 0;
  // Ten entries suffice, because a replacement names groups 0 to 9 and groups_needed is therefore
  // at most 10.
  regmatch_t match[10];
};

// ---- Script parsing ----

bool is_separator(char c) {
  return c == ';' || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The position of the next unescaped delimiter at or after from, or npos.
// With brackets, a delimiter inside a bracket expression does not count (a
// ']' first in the brackets, also after '^', is a member).
size_t find_delimiter(const std::string& s, size_t from, char delimiter, bool brackets) {
  for (size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      // Skips the escaped character, whatever it is; a lone backslash at the end leaves the part
      // unterminated.
      if (++i >= s.size()) return std::string::npos;
      continue;
    }
    if (c == delimiter) return i;
    if (brackets && c == '[') {
      size_t j = i + 1;
      if (j < s.size() && s[j] == '^') ++j;
      if (j < s.size() && s[j] == ']') ++j;
      while (j < s.size() && s[j] != ']') {
        // [:class:], [.coll.] and [=equiv=] hold a ']' of their own.
        if (s[j] == '[' && j + 1 < s.size() && strchr(":.=", s[j + 1])) {
          size_t close = s.find(std::string{s[j + 1], ']'}, j + 2);
          if (close == std::string::npos) return std::string::npos;
          j = close + 2;
          continue;
        }
        ++j;
      }
      if (j >= s.size()) return std::string::npos;
      // Continues from the closing bracket. In "s/[/]/x/" the search starts at 2, the brackets
      // span 2 to 4, and the delimiter found is the one at 5, not the one at 3.
      i = j;
    }
  }
  return std::string::npos;
}

// \n, \t and \r become the characters, other backslash pairs stay; then a
// backslash before the delimiter goes (delimiter 0: no second step).
std::string convert_escapes(const std::string& raw, char delimiter) {
  std::string first;
  first.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Backslash pairs are consumed whole, so an escaped backslash followed by n stays as it is and
    // does not turn into a newline. A single backslash at the very end is copied unchanged.
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      first.push_back(raw[i]);
      continue;
    }
    char next = raw[++i];
    if (next == 'n')
      first.push_back('\n');
    else if (next == 't')
      first.push_back('\t');
    else if (next == 'r')
      first.push_back('\r');
    else {
      first.push_back('\\');
      first.push_back(next);
    }
  }
  if (!delimiter) return first;
  std::string second;
  second.reserve(first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    // With ',' as delimiter, "a\,b" becomes "a,b" while "\." keeps its backslash for the regular
    // expression.
    if (first[i] == '\\' && i + 1 < first.size()) {
      if (first[i + 1] != delimiter) second.push_back('\\');
      second.push_back(first[++i]);
      continue;
    }
    second.push_back(first[i]);
  }
  return second;
}

SedRegex* compile_regex(Sed& sed, const std::string& text, int extra_flags) {
  // Nothing deletes the result: several commands may point to the same expression, as
  // parse_previous hands it out again for "//".
  SedRegex* r = new SedRegex;
  int flags = sed.regex_flags | extra_flags;
  regcomp_or_die(&r->re, text.c_str(), flags);
  r->icase = (flags & REG_ICASE) != 0;
  // A pattern with a NUL inside is cut there by regcomp; only whole texts
  // may take the plain-string path.
  r->plain = strlen(text.c_str()) == text.size() &&
             regex_literal_text(text.c_str(), (flags & REG_EXTENDED) != 0, &r->literal);
  return r;
}

// The address at s[*p], if any: line number, '$' or an expression.
bool parse_address(Sed& sed, const std::string& s, size_t* p, long* line, SedRegex** re) {
  // On false, *p is unchanged, so the caller can go on to read a command at the same place.
  size_t i = *p;
  if (i >= s.size()) return false;
  char c = s[i];
  if (c >= '0' && c <= '9') {
    unsigned long value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Further digits are dropped once value reaches LONG_MAX / 10, which keeps the result within
      // a long.
      if (value < (unsigned long)LONG_MAX / 10) value = value * 10 + (unsigned long)(s[i] - '0');
      ++i;
    }
    *line = (long)value;
    *p = i;
    return true;
  }
  if (c == '$') {
    *line = LINE_LAST;
    *p = i + 1;
    return true;
  }
  if (c != '/' && c != '\\') return false;
  // A backslash introduces another delimiter, so "\,usr/bin," matches usr/bin without escaping the
  // slash.
  if (c == '\\') {
    if (++i >= s.size()) die("unmatched '%c'", '\\');
    c = s[i];
  }
  size_t end = find_delimiter(s, i + 1, c, true);
  if (end == std::string::npos) die("unmatched '%c'", c);
  std::string text = convert_escapes(s.substr(i + 1, end - i - 1), c);
  *p = end + 1;
  if (text.empty()) {
    if (!sed.parse_previous) die("no previous regexp");
    *re = sed.parse_previous;
  } else {
    *re = compile_regex(sed, text, 0);
    sed.parse_previous = *re;
  }
  return true;
}

// One name gives one stream, however many commands write to it; opening it again with "w" would
// cut off what was already written. The two device names map to the shared streams, so the record
// of the last character stays right when w and normal output mix. Files are created during
// parsing, even if no line is ever written to them.
OutStream* open_write_file(Sed& sed, const std::string& name) {
  if (name == "/dev/stdout") return &sed.stdout_stream;
  if (name == "/dev/stderr") return &sed.stderr_stream;
  for (WriteFile* w : sed.write_files)
    if (w->name == name) return &w->out;
  WriteFile* w = new WriteFile{name, {fopen_or_die(name.c_str(), "w"), '\n'}};
  sed.write_files.push_back(w);
  return &w->out;
}

// r and w names: the rest of the line. A name followed by a newline came
// from a continued line and keeps the backslash that continued it.
std::string parse_file_name(const std::string& s, size_t* p) {
  size_t i = *p;
  while (i < s.size() && is_blank(s[i])) ++i;
  // Only a newline ends the name: "w out;p" writes to a file called "out;p" and contains no p
  // command.
  size_t end = s.find('\n', i);
  std::string name = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
  if (name.empty()) die("empty filename");
  if (end != std::string::npos) name.push_back('\\');
  *p = end == std::string::npos ? s.size() : end;
  return name;
}

// Splits the replacement into pieces that substitute can copy in order. "x\1&y" stores the text
// "xy" and the pieces literal (0,1), group 1, group 0, literal (1,1), and raises groups_needed to
// 2. A backslash before anything but a digit is dropped, so "\&" is a plain '&'.
void parse_replacement(SedCommand& c, const std::string& text) {
  c.text.clear();
  size_t literal_start = 0;
  auto close_literal = [&]() {
    if (c.text.size() > literal_start)
      c.replacement.push_back({-1, literal_start, c.text.size() - literal_start});
    literal_start = c.text.size();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      if (next >= '0' && next <= '9') {
        close_literal();
        int group = next - '0';
        c.replacement.push_back({group, 0, 0});
        if (group + 1 > c.groups_needed) c.groups_needed = group + 1;
      } else {
        c.text.push_back(next);
      }
    } else if (ch == '&') {
      close_literal();
      c.replacement.push_back({0, 0, 0});
    } else {
      c.text.push_back(ch);
    }
  }
  close_literal();
}

// The delimiter after s or y at s[i] and the ends of the two delimited
// parts that follow it; brackets hide the delimiter only in an s pattern.
char read_two_parts(const std::string& s, size_t i, bool brackets, size_t* first_end,
                    size_t* second_end) {
  // On entry s[i] is the delimiter itself. For "s/a/b/g" with i at 1, first_end becomes 3 and
  // second_end 5, so the parts are what lies between these positions and flags start at 6.
  if (i >= s.size() || s[i] == '\n' || s[i] == '\\')
    die("bad format in substitution expression");
  char delimiter = s[i];
  *first_end = find_delimiter(s, i + 1, delimiter, brackets);
  if (*first_end == std::string::npos) die("unmatched '%c'", delimiter);
  *second_end = find_delimiter(s, *first_end + 1, delimiter, false);
  if (*second_end == std::string::npos) die("unmatched '%c'", delimiter);
  return delimiter;
}

void parse_substitute(Sed& sed, SedCommand& c, const std::string& s, size_t* p) {
  size_t i = *p;
  size_t pattern_end, replacement_end;
  char delimiter = read_two_parts(s, i, true, &pattern_end, &replacement_end);
  std::string pattern = convert_escapes(s.substr(i + 1, pattern_end - i - 1), delimiter);
  // With '&' as the delimiter the backslash in "\&" has to stay, or parse_replacement would take
  // the character for the whole match.
  std::string replacement = convert_escapes(
      s.substr(pattern_end + 1, replacement_end - pattern_end - 1), delimiter == '&' ? 0 : delimiter);
  parse_replacement(c, replacement);
  i = replacement_end + 1;
  int flags = 0;
  bool anchored = !pattern.empty() && pattern[0] == '^';
  // Flags run up to ';', '}' or a newline, which is left for parse_commands, so that "{s/a/b/}"
  // closes its block. Later flags override earlier ones: "2g" replaces all matches, "g2" the
  // second.
  while (i < s.size() && s[i] != ';' && s[i] != '}' && s[i] != '\n') {
    char f = s[i];
    if (f >= '0' && f <= '9') {
      unsigned long n = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (n < 100000000) n = n * 10 + (unsigned long)(s[i] - '0');
        ++i;
      }
      if (n == 0) die("bad option in substitution expression");
      if (!anchored) c.occurrence = (unsigned)n;
      continue;
    }
    ++i;
    if (is_blank(f) || f == '\r' || f == '\v') continue;
    if (f == 'g') {
      c.occurrence = 0;
    } else if (f == 'p') {
      c.print = true;
    } else if (f == 'w') {
      c.write_file = open_write_file(sed, parse_file_name(s, &i));
    } else if (f == 'i' || f == 'I') {
      flags |= REG_ICASE;
    } else if (f == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else {
      die("bad option in substitution expression");
    }
  }
  *p = i;
  if (!pattern.empty()) c.sub_re = compile_regex(sed, pattern, flags);
}

void parse_translate(SedCommand& c, const std::string& s, size_t* p) {
  size_t i = *p;
  // Brackets mean nothing to y, so "y/[]/()/" is two plain lists.
  size_t source_end, target_end;
  char delimiter = read_two_parts(s, i, false, &source_end, &target_end);
  std::string source = convert_escapes(s.substr(i + 1, source_end - i - 1), delimiter);
  std::string target =
      convert_escapes(s.substr(source_end + 1, target_end - source_end - 1), delimiter);
  // Starts as the identity, so unlisted characters pass through. Surplus characters of the longer
  // list are ignored: "y/abc/xy/" maps a and b and leaves c alone.
  for (int k = 0; k < 256; ++k) c.map[k] = (unsigned char)k;
  bool mapped[256] = {};
  size_t pairs = source.size() < target.size() ? source.size() : target.size();
  for (size_t k = 0; k < pairs; ++k) {
    unsigned char from = (unsigned char)source[k];
    if (mapped[from]) continue;  // the first pair of a character wins
    mapped[from] = true;
    c.map[from] = (unsigned char)target[k];
  }
  *p = target_end + 1;
}

// Takes one logical line, in which continued lines are already joined by newlines, and appends its
// commands in order. No separator is needed after a command without argument, which is why "{p}"
// and "pp" work.
void parse_commands(Sed& sed, const std::string& s) {
  size_t p = 0;
  for (;;) {
    while (p < s.size() && is_separator(s[p])) ++p;
    if (p >= s.size()) return;
    if (s[p] == '#') {
      while (p < s.size() && s[p] != '\n' && s[p] != '\r') ++p;
      continue;
    }
    SedCommand c;
    int addresses = 0;
    if (parse_address(sed, s, &p, &c.begin_line, &c.begin_re)) {
      addresses = 1;
      if (p < s.size() && s[p] == ',') {
        ++p;
        while (p < s.size() && is_blank(s[p])) ++p;
        // A '+' without a digit after it falls through to parse_address, which rejects it, and the
        // script is refused.
        if (p < s.size() && s[p] == '+' && p + 1 < s.size() && s[p + 1] >= '0' && s[p + 1] <= '9') {
          ++p;
          long n = 0;
          while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            if (n < 100000000) n = n * 10 + (s[p] - '0');
            ++p;
          }
          c.end_line = PLUS_BASE - n;
        } else if (!parse_address(sed, s, &p, &c.end_line, &c.end_re)) {
          die("no address after comma");
        }
        addresses = 2;
      }
    }
    c.begin_line_parsed = c.begin_line;
    c.end_line_parsed = c.end_line;
    while (p < s.size() && is_blank(s[p])) ++p;
    if (p < s.size() && s[p] == '!') {
      c.inverted = true;
      ++p;
      while (p < s.size() && is_blank(s[p])) ++p;
    }
    if (p >= s.size()) die("missing command");
    c.letter = s[p++];
    const CommandSpec* spec = find_command(c.letter);
    if (!spec) die("unsupported command %c", c.letter);
    if (addresses > spec->max_addresses) die("command '%c' uses only one address", c.letter);
    switch (spec->argument) {
      case ARG_NONE:
        break;
      case ARG_SUBSTITUTE:
        parse_substitute(sed, c, s, &p);
        break;
      case ARG_TEXT: {
        while (p < s.size() && is_blank(s[p])) ++p;
        if (p < s.size() && (s[p] == '\n' || s[p] == '\\')) ++p;
        std::string text = convert_escapes(s.substr(p), 0);
        for (size_t k = 0; k < text.size(); ++k) {
          if (text[k] == '\\' && k + 1 < text.size()) ++k;
          c.text.push_back(text[k]);
        }
        // The text takes everything left in the logical line, so ';' and '}' belong to it and no
        // command can follow.
        p = s.size();
        break;
      }
      case ARG_READ_FILE:
        c.text = parse_file_name(s, &p);
        break;
      case ARG_WRITE_FILE:
        c.write_file = open_write_file(sed, parse_file_name(s, &p));
        break;
      // A label ends at ';', a blank, a newline or a carriage return, but not at '}': "b end}"
      // jumps to a label "end}".
      case ARG_LABEL: {
        while (p < s.size() && is_blank(s[p])) ++p;
        size_t start = p;
        while (p < s.size() && s[p] != ';' && !is_blank(s[p]) && s[p] != '\n' && s[p] != '\r') ++p;
        c.text = s.substr(start, p - start);
        break;
      }
      case ARG_TRANSLATE:
        parse_translate(c, s, &p);
        break;
    }
    sed.commands.push_back(std::move(c));
  }
}

void add_script_line(Sed& sed, const char* text) {
  std::string line;
  if (sed.first_script_line) {
    sed.first_script_line = false;
    // Only the first two characters of the whole script can ask for quiet
    // mode; "#n" anywhere else is an ordinary comment.
    if (text[0] == '#' && text[1] == 'n') ++sed.quiet;
  }
  if (sed.partial_waiting) {
    line = std::move(sed.partial);
    line.push_back('\n');
    sed.partial_waiting = false;
  }
  line += text;
  // An odd number of trailing backslashes continues the line, since pairs before the last one are
  // escaped backslashes. One at the end asks for more, two end the line. The count is taken after
  // joining, so a command can span many lines.
  size_t backslashes = 0;
  while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
  if (backslashes % 2 == 1) {
    line.pop_back();
    sed.partial = std::move(line);
    sed.partial_waiting = true;
    return;
  }
  parse_commands(sed, line);
}

// Splitting at newlines sends a script from the command line through the same continuation
// handling as a script file. A text ending in a backslash is continued by the next -e text.
void add_script_text(Sed& sed, const char* text) {
  for (;;) {
    const char* newline = strchr(text, '\n');
    if (!newline) {
      add_script_line(sed, text);
      return;
    }
    std::string piece(text, (size_t)(newline - text));
    add_script_line(sed, piece.c_str());
    text = newline + 1;
  }
}

// ---- Running ----

void emit(Sed& sed, OutStream* o, const char* text, size_t length) {
  FILE* f = o->file;
  // Supplies the newline missing from the line written before. For the input "a" without a
  // newline, p writes "a" and the normal print then writes a newline and "a", so the output ends
  // without a newline just as the input did.
  if (o->last != '\n' && o->last != '\0' && putc('\n', f) == EOF) die_write_error();
  if (length && fwrite(text, 1, length, f) != length) die_write_error();
  char end = sed.pattern_term == TERM_NEWLINE ? '\n' : sed.pattern_term == TERM_NUL ? '\0' : 0;
  if (sed.pattern_term != TERM_NONE) {
    if (putc(end, f) == EOF) die_write_error();
    o->last = end;
  } else {
    // Remembers the last real character for the next call. Empty text counts as a newline, so it
    // does not cause an extra one.
    o->last = length ? text[length - 1] : '\n';
  }
}

void emit(Sed& sed, OutStream* o, const std::string& text) {
  emit(sed, o, text.data(), text.size());
}

// Queued texts end with the terminator of the current line, so this has to run before pattern_term
// is replaced by that of the next line.
void flush_append_queue(Sed& sed) {
  for (const std::string& text : sed.append_queue) emit(sed, sed.out, text);
  sed.append_queue.clear();
}

// Matching starts at the offset start, but the offsets put in match count from the beginning of
// text. match may be null when nmatch is 0.
bool search(const SedRegex* r, const std::string& text, size_t start, regmatch_t* match,
            size_t nmatch) {
  if (!r->plain) return regex_search(&r->re, text.c_str(), text.size(), start, match, nmatch);
  size_t at;
  if (r->icase) {
    at = find_ignoring_case(text.data(), text.size(), start, r->literal.data(), r->literal.size());
    if (at >= text.size()) return false;
  } else {
    at = find_bytes(text.data(), text.size(), start, r->literal.data(), r->literal.size());
    if (at >= text.size()) return false;
  }
  if (nmatch) {
    match[0].rm_so = (regoff_t)at;
    match[0].rm_eo = (regoff_t)(at + r->literal.size());
    // A literal has no groups; -1 makes substitute insert nothing for them.
    for (size_t i = 1; i < nmatch; ++i) match[i].rm_so = match[i].rm_eo = -1;
  }
  return true;
}

bool matches(Sed& sed, SedRegex* r) {
  // Recorded whether or not it matches, so an empty s pattern may refer to an expression that
  // failed.
  sed.previous = r;
  return search(r, sed.pattern, 0, nullptr, 0);
}

bool match_address(Sed& sed, SedCommand& c) {
  // Outside a range this undoes the absolute line number that an earlier "+N" range left in
  // end_line.
  if (!c.in_range) c.end_line = c.end_line_parsed;
  bool has_second = c.end_line != 0 || c.end_re;
  bool was_in_range = c.in_range;
  bool matched = c.in_range || (c.begin_line == 0 && !c.begin_re && !has_second) ||
                 (c.begin_line > 0 && (has_second ? c.begin_line <= (long)sed.line_number
                                                  : c.begin_line == (long)sed.line_number)) ||
                 (c.begin_re && matches(sed, c.begin_re)) ||
                 (c.begin_line == LINE_LAST && !sed.have_next);
  if (!matched) return false;
  if (c.end_line <= PLUS_BASE) c.end_line = (long)sed.line_number + (PLUS_BASE - c.end_line);
  if (c.begin_line > 0) c.begin_line = LINE_USED_UP;
  c.in_range = true;
  if (c.end_line != 0) {
    if ((c.end_line == LINE_LAST && !sed.have_next) ||
        (c.end_line > 0 && c.end_line <= (long)sed.line_number))
      c.in_range = false;
  } else if (!c.end_re) {
    c.in_range = false;
  } else if (was_in_range && matches(sed, c.end_re)) {
    // The end expression is never tried on the line that opened the range.
    c.in_range = false;
  }
  return true;
}

// Builds the new line in out and swaps it in at the end; text refers to the pattern space itself,
// which must stay unchanged until then. With s/a/b/2 on "aaa" the first match is copied, the
// second becomes b, and the rest is appended: "aba".
bool substitute(Sed& sed, SedCommand& c) {
  SedRegex* re = c.sub_re ? c.sub_re : sed.previous;
  if (!re) die("no previous regexp");
  sed.previous = re;
  const std::string& text = sed.pattern;
  size_t nmatch = (size_t)c.groups_needed;
  regmatch_t* m = sed.match;
  if (!search(re, text, 0, m, nmatch)) return false;
  std::string out;
  out.reserve(text.size() + 64);
  size_t position = 0;  // first byte of text not yet copied
  size_t count = 0;
  size_t previous_end = std::string::npos;  // where the last non-empty match ended
  bool end_tried = false;
  bool replaced = false;
  for (;;) {
    size_t so = (size_t)m[0].rm_so, eo = (size_t)m[0].rm_eo;
    ++count;
    if (c.occurrence > 0 && count != c.occurrence) {
      out.append(text, position, eo - position);
      position = eo;
      // After an empty match one character is copied as well; without this step the next search
      // would find the same empty match forever.
      if (so == eo) {
        if (position < text.size())
          out.push_back(text[position++]);
        else
          end_tried = true;
      }
    } else {
      out.append(text, position, so - position);
      // An empty match right where a non-empty one ended adds nothing:
      // "cccd" with s/c*/R/g gives "RdR".
      if (!(so == eo && so == previous_end)) {
        for (const ReplacementPiece& piece : c.replacement) {
          if (piece.group < 0) {
            out.append(c.text, piece.begin, piece.length);
          } else if ((size_t)piece.group < nmatch && m[piece.group].rm_so >= 0) {
            out.append(text, (size_t)m[piece.group].rm_so,
                       (size_t)(m[piece.group].rm_eo - m[piece.group].rm_so));
          }
        }
      }
      replaced = true;
      position = eo;
      if (so == eo) {
        if (position < text.size())
          out.push_back(text[position++]);
        else
          end_tried = true;
      } else {
        previous_end = eo;
      }
      if (c.occurrence != 0) break;
    }
    if (position >= text.size()) {
      if (end_tried) break;
      end_tried = true;
    }
    if (!search(re, text, position, m, nmatch)) break;
  }
  // Reached with false when the line has fewer matches than the occurrence asked for. The pattern
  // space stays as it was, and t does not see a substitution.
  if (!replaced) return false;
  if (position < text.size()) out.append(text, position, std::string::npos);
  sed.pattern.swap(out);
  return true;
}

// Takes the line read ahead as the pattern space (n) or appends it (N).
void advance(Sed& sed, bool append) {
  // Comes first so that queued text follows the line it was queued for and gets that line's
  // terminator. Callers must have checked have_next.
  flush_append_queue(sed);
  if (append) {
    sed.pattern.push_back('\n');
    sed.pattern += sed.next;
  } else {
    // The old line moves into next, where the following read clears it and reuses its storage.
    sed.pattern.swap(sed.next);
    sed.substituted = false;
  }
  sed.pattern_term = sed.next_term;
  sed.have_next = sed.input.read(&sed.next, &sed.next_term, &sed.status);
  ++sed.line_number;
}

// Returns the index of the ':' command; the loop in run_commands then steps to the one after it.
// If a label occurs twice, the first one counts. The lookup happens when a branch is first taken,
// so an unknown label is fatal only then.
long find_label(Sed& sed, const std::string& label) {
  for (size_t i = 0; i < sed.commands.size(); ++i)
    if (sed.commands[i].letter == ':' && sed.commands[i].text == label) return (long)i;
  die("can't find label for jump to '%s'", label.c_str());
}

// depth counts nested blocks, so the '}' returned is the one that belongs to the '{' at open.
long find_block_end(Sed& sed, size_t open) {
  int depth = 0;
  for (size_t i = open + 1; i < sed.commands.size(); ++i) {
    char l = sed.commands[i].letter;
    if (l == '{') {
      ++depth;
    } else if (l == '}') {
      if (depth == 0) return (long)i;
      --depth;
    }
  }
  die("unterminated {");
}

// How run_commands leaves a line: finish with the automatic print, finish without it, or run the
// list again on what D left without reading a line.
enum CycleEnd { CYCLE_PRINT, CYCLE_NO_PRINT, CYCLE_RESTART };

CycleEnd run_commands(Sed& sed) {
  std::vector<SedCommand>& commands = sed.commands;
  for (size_t pc = 0; pc < commands.size(); ++pc) {
    SedCommand& c = commands[pc];
    // The comparison works as an exclusive or: '!' turns the result around. match_address is
    // called even for inverted commands, since it also keeps the range state.
    bool selected = match_address(sed, c) != c.inverted;
    if (c.letter == '{') {
      if (!selected) {
        if (c.jump < 0) c.jump = find_block_end(sed, pc);
        // Lands on the matching '}', and the loop's increment moves past it.
        pc = (size_t)c.jump;
      }
      continue;
    }
    if (!selected) continue;
    // Testing the end of a range leaves its second expression in previous; this puts back the
    // command's first one, so /a/,/b/s//x/ replaces a on every line of the range.
    if (c.begin_re) sed.previous = c.begin_re;
    switch (c.letter) {
      case '=': {
        FILE* f = sed.out->file;
        if (sed.out->last != '\n' && sed.out->last != '\0' && putc('\n', f) == EOF)
          die_write_error();
        if (fprintf(f, "%lu\n", sed.line_number) < 0) die_write_error();
        sed.out->last = '\n';
        break;
      }
      case 'a':
        sed.append_queue.push_back(c.text);
        break;
      case 'c':
        // Over a range the text appears once, on its last line, while every selected line is
        // dropped.
        if (!c.in_range) emit(sed, sed.out, c.text);
        return CYCLE_NO_PRINT;
      case 'd':
        return CYCLE_NO_PRINT;
      case 'D': {
        size_t newline = sed.pattern.find('\n');
        if (newline == std::string::npos) return CYCLE_NO_PRINT;
        // Keeps the part after the first newline for the restart. The line number and the
        // substitution flag remain as they are.
        sed.pattern.erase(0, newline + 1);
        return CYCLE_RESTART;
      }
      case 'g':
        sed.pattern = sed.hold;
        break;
      case 'G':
        sed.pattern.push_back('\n');
        sed.pattern += sed.hold;
        // The line read may have had no terminator, but the combined text is always written with a
        // newline.
        sed.pattern_term = TERM_NEWLINE;
        break;
      case 'h':
        sed.hold = sed.pattern;
        break;
      case 'H':
        sed.hold.push_back('\n');
        sed.hold += sed.pattern;
        break;
      case 'i':
        emit(sed, sed.out, c.text);
        break;
      case 'n':
        if (!sed.quiet) emit(sed, sed.out, sed.pattern);
        // The line was already printed above unless quiet is set, so ending with CYCLE_PRINT would
        // print it twice.
        if (!sed.have_next) return CYCLE_NO_PRINT;
        advance(sed, false);
        break;
      case 'N':
        // Without a next line N ends the cycle, and the pattern space is still printed.
        if (!sed.have_next) return CYCLE_PRINT;
        advance(sed, true);
        break;
      case 'p':
        emit(sed, sed.out, sed.pattern);
        break;
      case 'P': {
        size_t newline = sed.pattern.find('\n');
        emit(sed, sed.out, sed.pattern.data(),
             newline == std::string::npos ? sed.pattern.size() : newline);
        break;
      }
      case 'q':
        // Clearing have_next makes run_pass return after this cycle, and quit keeps sed_main from
        // starting another pass or file.
        sed.have_next = false;
        sed.quit = true;
        return CYCLE_PRINT;
      case 'r': {
        FILE* f = fopen(c.text.c_str(), "r");
        // A file that cannot be opened is passed over without a message or a change of status.
        if (!f) break;
        size_t length;
        while (char* line = read_line(f, &length)) {
          sed.append_queue.emplace_back(line, length);
          free(line);
        }
        fclose(f);
        break;
      }
      case 's':
        if (substitute(sed, c)) {
          sed.substituted = true;
          if (c.print) emit(sed, sed.out, sed.pattern);
          if (c.write_file) emit(sed, c.write_file, sed.pattern);
        }
        break;
      case 't':
      case 'T':
      case 'b': {
        // b always jumps, t when a substitution was made, T when none was. A branch without a
        // label goes to the end of the script and so ends the cycle.
        bool take = c.letter == 'b' || (c.letter == 't') == sed.substituted;
        if (c.letter == 't' && sed.substituted) sed.substituted = false;
        if (!take) break;
        if (c.text.empty()) return CYCLE_PRINT;
        if (c.jump < 0) c.jump = find_label(sed, c.text);
        pc = (size_t)c.jump;
        break;
      }
      case 'w':
        emit(sed, c.write_file, sed.pattern);
        break;
      case 'x':
        sed.pattern.swap(sed.hold);
        sed.pattern_term = TERM_NEWLINE;
        break;
      case 'y':
        // The inner cast keeps bytes above 127 from becoming negative indexes where char is
        // signed.
        for (char& ch : sed.pattern) ch = (char)c.map[(unsigned char)ch];
        break;
      default:  // l, :, } do nothing
        break;
    }
  }
  return CYCLE_PRINT;
}

// One stream of input: line numbers start at 1 and the last line is '$'.
void run_pass(Sed& sed) {
  sed.line_number = 0;
  // An empty input ends the pass before any command runs, so not even '$' or i produces output.
  if (!sed.input.read(&sed.pattern, &sed.pattern_term, &sed.status)) return;
  sed.have_next = sed.input.read(&sed.next, &sed.next_term, &sed.status);
  for (;;) {
    ++sed.line_number;
    sed.substituted = false;
    CycleEnd end;
    while ((end = run_commands(sed)) == CYCLE_RESTART) flush_append_queue(sed);
    if (end == CYCLE_PRINT && !sed.quiet) emit(sed, sed.out, sed.pattern);
    // Follows the automatic print, which puts appended text below its line, and precedes the swap
    // that changes pattern_term.
    flush_append_queue(sed);
    if (!sed.have_next) return;
    sed.pattern.swap(sed.next);
    sed.pattern_term = sed.next_term;
    sed.have_next = sed.input.read(&sed.next, &sed.next_term, &sed.status);
  }
}

void restore_parsed_lines(Sed& sed) {
  for (SedCommand& c : sed.commands) {
    c.begin_line = c.begin_line_parsed;
    c.end_line = c.end_line_parsed;
  }
}

void edit_in_place(Sed& sed, char* name, const char* suffix) {
  struct stat st;
  if (stat(name, &st) != 0) {
    report_errno("can't stat '%s'", name);
    sed.status = 1;
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    report_error("can't edit '%s': not a regular file", name);
    sed.status = 1;
    return;
  }
  // Opened before the temporary file exists: an unreadable file is skipped,
  // never replaced by an empty one.
  int fd = open(name, O_RDONLY);
  if (fd < 0) {
    report_errno("can't open '%s'", name);
    sed.status = 1;
    return;
  }
  // Created in the same directory as the file, so the final rename stays within one file system.
  char* temp = format_or_die("%sXXXXXX", name);
  int temp_fd = mkstemp(temp);
  if (temp_fd < 0) die_errno("can't create temp file '%s'", temp);
  // Registered only once mkstemp has succeeded, so the hook never unlinks a name that was not
  // created here.
  sed_temp_name = temp;
  // Owner first: chown clears the set-id bits that chmod then restores. A
  // caller who may not give the file away keeps the owner it has.
  if (fchown(temp_fd, st.st_uid, st.st_gid) != 0) (void)fchown(temp_fd, (uid_t)-1, st.st_gid);
  fchmod(temp_fd, st.st_mode & 07777);
  FILE* out = fdopen(temp_fd, "w");
  if (!out) die_errno("can't create temp file '%s'", temp);
  OutStream stream = {out, '\n'};
  // stream lives in this call, so sed.out must be set again before the next pass writes anything.
  sed.out = &stream;
  sed.input.start(&name, 1, fd, true);
  run_pass(sed);
  // Buffered data may fail to reach the file only here, so this check has to pass before the
  // original is replaced. On failure the hook removes the temporary file and the original keeps
  // its contents.
  if (fflush(out) != 0 || ferror(out) || fclose(out) != 0)
    die_write_error();
  if (suffix) {
    char* backup = format_or_die("%s%s", name, suffix);
    rename_or_die(name, backup);
    free(backup);
  }
  rename_or_die(temp, name);
  // Cleared before the free, as a later fatal error would otherwise make the hook use freed
  // memory.
  sed_temp_name = nullptr;
  free(temp);
  restore_parsed_lines(sed);
}

}  // namespace

int sed_main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    fputs("This is not GNU sed version 4.0\n", stdout);
    flush_stdout_and_exit(0);
  }
  char* suffix = nullptr;
  StrList* expressions = nullptr;
  StrList* script_files = nullptr;
  int quiet = 0;
  uint32_t opts = scan_options_long(argv, "^i::rEne:*f:*" "\0" "nn", SED_LONG_OPTIONS, &suffix,
                                    &expressions, &script_files, &quiet);
  Sed* sed_state = new Sed;
  Sed& sed = *sed_state;
  // The option count and regex_flags have to be in place before parsing: "#n" adds to quiet, and
  // expressions are compiled with the flags while the script is read.
  sed.quiet = quiet;
  if (opts & (OPT_r | OPT_E)) sed.regex_flags = REG_EXTENDED;
  char** operands = argv + optind;
  if (!expressions && !script_files) {
    if (!*operands) show_usage();
    add_script_text(sed, *operands++);
  }
  // All -e texts are parsed before the -f files, whatever their order on the command line.
  for (StrList* e = expressions; e; e = e->next) add_script_text(sed, e->text);
  for (StrList* f = script_files; f; f = f->next) {
    FILE* stream = is_stdin_name(f->text) ? stdin : fopen_or_die(f->text, "r");
    size_t length;
    while (char* line = read_line(stream, &length)) {
      add_script_line(sed, line);
      free(line);
    }
    if (stream != stdin) fclose(stream);
  }
  // Completes a script whose last line ended in a backslash: the waiting part is joined with this
  // empty line and parsed. Without a waiting part it adds nothing.
  add_script_line(sed, "");

  size_t count = 0;
  while (operands[count]) ++count;
  if (opts & OPT_i) {
    if (!count) die("%s requires an argument", "-i");
    // The hook in force is saved before it is replaced, since remove_temp_file calls it in turn.
    sed_outer_die_hook = die_hook;
    die_hook = remove_temp_file;
    for (size_t i = 0; i < count && !sed.quit; ++i) edit_in_place(sed, operands[i], suffix);
  } else {
    static char stdin_operand[] = "-";
    static char* stdin_only[] = {stdin_operand, nullptr};
    if (!count) {
      operands = stdin_only;
      count = 1;
    }
    sed.out = &sed.stdout_stream;
    // A "-" operand closes its pass: what follows is a new stream whose
    // line numbers start at 1 again.
    size_t begin = 0;
    // The "-" is the last name of its pass: operands "a - b" give one pass over a and standard
    // input, then one over b.
    while (begin < count && !sed.quit) {
      size_t end = begin;
      while (end < count && !is_stdin_name(operands[end])) ++end;
      if (end < count) ++end;
      sed.input.start(operands + begin, end - begin, -1, false);
      run_pass(sed);
      begin = end;
    }
  }
  // These files are still buffered, so a full disk may show up only in this flush; it then ends
  // the run as a write error.
  for (WriteFile* w : sed.write_files)
    if (fflush(w->out.file) != 0 || ferror(w->out.file)) die_write_error();
  if (fflush(stdout) != 0 || ferror(stdout)) die_write_error();
  return sed.status;
}
