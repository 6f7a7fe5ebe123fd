// grep, egrep, fgrep: the lines of files that match any of a list of
// patterns, with counts, file listings, match-only output, context and
// recursion into directories.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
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
#include "vorbix/filetree.h"
#include "vorbix/io.h"
#include "vorbix/options.h"
#include "vorbix/regex_search.h"
#include "vorbix/text.h"

namespace {

// The bits follow the order of the letters in the option string given to scan_options_long: l is
// first and has bit 0, w is eighteenth and has bit 17. A letter inserted in the string shifts the
// constants after it.
enum : uint32_t {
  OPT_l = 1 << 0,
  OPT_n = 1 << 1,
  OPT_q = 1 << 2,
  OPT_v = 1 << 3,
  OPT_s = 1 << 4,
  OPT_c = 1 << 5,
  OPT_F = 1 << 6,
  OPT_i = 1 << 7,
  OPT_H = 1 << 8,
  OPT_h = 1 << 9,
  OPT_e = 1 << 10,
  OPT_f = 1 << 11,
  OPT_L = 1 << 12,
  OPT_o = 1 << 13,
  OPT_r = 1 << 14,
  OPT_R = 1 << 15,
  OPT_m = 1 << 16,
  OPT_w = 1 << 17,
  OPT_x = 1 << 18,
  OPT_A = 1 << 19,
  OPT_B = 1 << 20,
  OPT_C = 1 << 21,
  OPT_E = 1 << 22,
};

constexpr char GREP_LONG_OPTIONS[] = "color\0" "\2" "\xff";

// Either plain is set and literal is searched, or re has been compiled; find_match looks at plain
// first and must not touch re when it is set.
struct Pattern {
  std::string text;
  regex_t re;
  bool plain;  // searched as a string: -F, or a regex without operators
  std::string literal;
  // -o: the next acceptable match, cached so that several patterns on one
  // long line are each searched once per match they make.
  size_t next_so, next_eo;
  bool next_found;
};

// Owns a copy of the line, because scan_fd moves and reuses its buffer.
struct BeforeLine {
  std::string text;
  unsigned long number;
};

struct Grep {
  std::vector<Pattern> patterns;
  bool icase = false, word = false, whole_line = false, invert = false, only_matching = false;
  bool counting = false, list_matching = false, list_missing = false, quiet = false;
  // Set when a match's place matters, for -o, -w and -x. The regexes are compiled with REG_NOSUB
  // otherwise.
  bool numbers = false, no_messages = false, show_names = false, need_positions = false;
  // Negative means no limit; 0 is a real limit that lets no line through.
  long max_count = -1;
  unsigned after = 0, before = 0;
  bool context = false;
  // The before-context ring: grows to at most `before` entries, only as
  // lines arrive, so a huge -B costs nothing until it is used.
  std::vector<BeforeLine> ring;
  // Index of the oldest entry once the ring is full, and 0 while it is still growing.
  size_t ring_head = 0;
  // A string every selected line holds (the single plain pattern, or what
  // every match of the single regex holds), searched over whole buffers to
  // skip the lines that cannot match.
  std::string skip_text;
  bool skipping = false;
  bool printed_any = false;
  // last_file and last_line name the line printed last, from which print_prefix decides about
  // "--". Files are told apart by serial number, so the same name given twice counts as two files.
  unsigned long file_serial = 0, last_file = 0, last_line = 0;
  bool open_failed = false;
  bool selected_any = false;
};

// State of one file being searched.
struct FileScan {
  const char* name;
  unsigned long serial;
  unsigned long count = 0;
  unsigned after_left = 0;
  bool matched = false;
};

// Plain ASCII ranges, so the locale has no influence on -w.
bool is_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The ends of the line count as boundaries. In "foo bar" the range 4 to 7 is a word, while 5 to 7
// is not because 'b' stands before it.
bool word_bounded(const char* line, size_t length, size_t so, size_t eo) {
  return (so == 0 || !is_word_char((unsigned char)line[so - 1])) &&
         (eo >= length || !is_word_char((unsigned char)line[eo]));
}

// The first occurrence of needle in text[from, length), length + 1 for none.
size_t find_text(const Grep& g, const std::string& needle, const char* text, size_t length,
                 size_t from) {
  if (from > length) return length + 1;
  if (g.icase) {
    size_t at = find_ignoring_case(text, length, from, needle.data(), needle.size());
    if (at == length && !(needle.empty() && from == length)) return length + 1;
    return at;
  }
  // The search functions answer length for "not found", which is also the right place for an empty
  // needle at the very end. Moving the failure to length + 1 keeps the two apart.
  size_t at = find_bytes(text, length, from, needle.data(), needle.size());
  return at == length && !(needle.empty() && from == length) ? length + 1 : at;
}

size_t find_plain(const Grep& g, const Pattern& p, const char* text, size_t length, size_t from) {
  return find_text(g, p.literal, text, length, from);
}

// The first acceptable match of p in line[from, length): -x and -w applied.
// line[length] is a NUL byte.
bool find_match(const Grep& g, const Pattern& p, const char* line, size_t length, size_t from,
                size_t* so_out, size_t* eo_out) {
  if (p.plain) {
    size_t n = p.literal.size();
    if (g.whole_line) {
      // A whole-line match can start only at 0, so a later search for -o ends here. An empty
      // literal matches just the empty line.
      if (from != 0 || length != n || find_plain(g, p, line, length, 0) != 0) return false;
      *so_out = 0;
      *eo_out = n;
      return true;
    }
    // With -w, "foo" in "xfoo foo" is found at 1, refused because of the 'x', searched again from
    // 2 and accepted at 5.
    for (size_t at = from;; ++at) {
      at = find_plain(g, p, line, length, at);
      if (at > length) return false;
      if (!g.word || word_bounded(line, length, at, at + n)) {
        *so_out = at;
        *eo_out = at + n;
        return true;
      }
      // Not a whole word: look again one character further.
      if (at >= length) return false;
    }
  }
  regmatch_t m[1];
  // so_out and eo_out stay unset on this path. Its caller is then line_matches, which ignores
  // them; print_matches runs only with -o, which sets need_positions.
  if (!g.need_positions) return regex_search(&p.re, line, length, from, m, 0);
  for (;;) {
    if (!regex_search(&p.re, line, length, from, m, 1)) return false;
    size_t so = (size_t)m[0].rm_so, eo = (size_t)m[0].rm_eo;
    if (g.whole_line) {
      if (so != 0 || eo != length) return false;
    } else if (g.word && !word_bounded(line, length, so, eo)) {
      // An empty match ends the trial; otherwise try after this match.
      if (so == eo || eo >= length) return false;
      from = eo;
      continue;
    }
    *so_out = so;
    *eo_out = eo;
    return true;
  }
}

bool line_matches(const Grep& g, const char* line, size_t length) {
  size_t so, eo;
  for (const Pattern& p : g.patterns)
    if (find_match(g, p, line, length, 0, &so, &eo)) return true;
  return false;
}

// Writes by length, so NUL bytes within a line come through.
void put(const char* text, size_t length) {
  if (length) fwrite(text, 1, length, stdout);
}

void print_prefix(Grep& g, const FileScan& f, unsigned long number, char separator) {
  // With context, a line whose number is one past the last printed line of the same file follows
  // directly: 6 after 5 needs no mark, 9 after 6 gets "--". Nothing is put before the very first
  // line.
  if (g.context && g.printed_any && !(f.serial == g.last_file && number == g.last_line + 1))
    fputs("--\n", stdout);
  g.printed_any = true;
  g.last_file = f.serial;
  g.last_line = number;
  if (g.show_names) {
    fputs(f.name, stdout);
    putc(separator, stdout);
  }
  if (g.numbers) fprintf(stdout, "%lu%c", number, separator);
}

void print_line(Grep& g, const FileScan& f, const char* line, size_t length, unsigned long number,
                char separator) {
  print_prefix(g, f, number, separator);
  put(line, length);
  putc('\n', stdout);
}

// -o: every match of every pattern, left to right, as it stands in the line.
void print_matches(Grep& g, const FileScan& f, const char* line, size_t length,
                   unsigned long number) {
  for (Pattern& p : g.patterns) {
    p.next_found = find_match(g, p, line, length, 0, &p.next_so, &p.next_eo);
  }
  size_t position = 0;
  for (;;) {
    Pattern* best = nullptr;
    for (Pattern& p : g.patterns) {
      // A cached match is searched anew only when it starts inside text already used. For "ab" and
      // "bc" in "abc bc", printing "ab" moves position to 2, so the "bc" at 1 is dropped and the
      // one at 4 is found.
      if (p.next_found && p.next_so < position) {
        p.next_found = find_match(g, p, line, length, position, &p.next_so, &p.next_eo);
      }
      if (!p.next_found) continue;
      // Leftmost first; of matches starting together the longest.
      if (!best || p.next_so < best->next_so ||
          (p.next_so == best->next_so && p.next_eo > best->next_eo))
        best = &p;
    }
    if (!best) return;
    size_t so = best->next_so, eo = best->next_eo;
    if (eo > so) {
      print_prefix(g, f, number, ':');
      put(line + so, eo - so);
      putc('\n', stdout);
      position = eo;
    } else {
      // Staying at the same place would find the same empty match for ever. Nothing is printed for
      // it.
      position = so + 1;  // an empty match moves on by one character
    }
    if (position > length) return;
  }
}

void remember_before(Grep& g, const char* line, size_t length, unsigned long number) {
  if (g.ring.size() < g.before) {
    g.ring.push_back({std::string(line, length), number});
    return;
  }
  BeforeLine& slot = g.ring[g.ring_head];
  slot.text.assign(line, length);
  slot.number = number;
  g.ring_head = (g.ring_head + 1) % g.ring.size();
}

void print_before(Grep& g, const FileScan& f) {
  size_t n = g.ring.size();
  for (size_t i = 0; i < n; ++i) {
    const BeforeLine& b = g.ring[(g.ring_head + i) % n];
    print_line(g, f, b.text.data(), b.text.size(), b.number, '-');
  }
  // Emptied once printed, so that the next selected line does not repeat these lines. An empty
  // ring skips the loop, and with it the division by n.
  g.ring.clear();
  g.ring_head = 0;
}

// False when the rest of the file does not matter any more.
bool handle_line(Grep& g, FileScan& f, const char* line, size_t length, unsigned long number) {
  bool selected = line_matches(g, line, length) != g.invert;
  if (!selected) {
    // A line printed as trailing context is not remembered as well, or it would appear again as
    // leading context of the next selected line.
    if (f.after_left > 0) {
      print_line(g, f, line, length, number, '-');
      --f.after_left;
    } else if (g.before) {
      remember_before(g, line, length, number);
    }
    return !(g.max_count >= 0 && (long)f.count >= g.max_count && f.after_left == 0);
  }
  // One selected line settles the answer, so the whole process ends with 0 here, even if an
  // earlier file could not be opened.
  if (g.quiet) flush_stdout_and_exit(0);
  // Reached while trailing context is still being printed after the last permitted line: a further
  // selected line ends the scan.
  if (g.max_count >= 0 && (long)f.count >= g.max_count) return false;
  f.matched = true;
  // The file is now known not to belong in the list; finish_file prints the names of those where
  // matched stayed false.
  if (g.list_missing) return false;
  if (g.list_matching) {
    fputs(f.name, stdout);
    putc('\n', stdout);
    return false;
  }
  ++f.count;
  if (!g.counting) {
    if (g.before) print_before(g, f);
    f.after_left = g.after;
    // With both -o and -v a selected line holds no match to show, so it is counted but nothing is
    // printed.
    if (!g.only_matching)
      print_line(g, f, line, length, number, ':');
    else if (!g.invert)
      print_matches(g, f, line, length, number);
  }
  // With -m 2 -A 1 the second selected line leaves after_left at 1, so the scan goes on; the next
  // unselected line is printed, brings it to 0 and stops the scan.
  return !(g.max_count >= 0 && (long)f.count >= g.max_count && f.after_left == 0);
}

unsigned long count_newlines(const char* begin, const char* end) {
  unsigned long n = 0;
  while (begin < end) {
    const char* nl = static_cast<const char*>(memchr(begin, '\n', (size_t)(end - begin)));
    if (!nl) break;
    ++n;
    begin = nl + 1;
  }
  return n;
}

// Reads fd to its end in large blocks and hands each line to handle_line;
// 0, or -1 after a read error (reported).
int scan_fd(Grep& g, FileScan& f, int fd) {
  size_t capacity = 256 * 1024;
  // The extra byte leaves room for the NUL behind a last line that fills the buffer and has no
  // newline.
  char* buffer = static_cast<char*>(alloc_or_die(capacity + 1));
  size_t begin = 0, end = 0;
  unsigned long number = 0;
  bool eof = false;
  int result = 0;
  bool go_on = true;
  while (go_on) {
    char* newline = static_cast<char*>(memchr(buffer + begin, '\n', end - begin));
    if (!newline) {
      if (eof) {
        // A last line without a newline is still searched, also when a read error rather than the
        // end of the file stopped the reading.
        if (end > begin) {
          buffer[end] = '\0';
          handle_line(g, f, buffer + begin, end - begin, ++number);
        }
        break;
      }
      // Keep the partial line, make room, read more.
      if (begin > 0) {
        memmove(buffer, buffer + begin, end - begin);
        end -= begin;
        begin = 0;
      }
      // A line has to lie in one piece for handle_line, so the buffer doubles until it fits. This
      // also keeps the next read size above zero, so a result of 0 does mean the end of the file.
      if (end == capacity) {
        capacity *= 2;
        buffer = static_cast<char*>(realloc_or_die(buffer, capacity + 1));
      }
      ssize_t n = read_retry(fd, buffer + end, capacity - end);
      if (n < 0) {
        if (!g.no_messages) report_errno("%s", f.name);
        result = -1;
        eof = true;
      } else if (n == 0) {
        eof = true;
      } else {
        end += (size_t)n;
      }
      continue;
    }
    if (g.skipping) {
      // No line before the next occurrence can be selected: jump to the
      // line holding it.
      char* last_newline = static_cast<char*>(memrchr(buffer + begin, '\n', end - begin));
      // The search stops at the last complete line; the partial line behind it waits until more
      // has been read.
      size_t limit = (size_t)(last_newline - buffer);
      size_t at = find_text(g, g.skip_text, buffer, limit, begin);
      char* line_start;
      if (at > limit || at == limit) {
        line_start = last_newline + 1;
      } else {
        // In "a\nb\nxfoo\n" the text "foo" is found at 5 and the newline before it at 3, so the
        // line starts at 4. Two newlines are passed over, and the line gets number 3.
        char* before = static_cast<char*>(memrchr(buffer + begin, '\n', at - begin));
        line_start = before ? before + 1 : buffer + begin;
      }
      // Counting costs a pass over the skipped text, so it is done only if numbers are printed.
      // Otherwise number falls behind, which does not show because skipping is never combined with
      // context.
      if (g.numbers) number += count_newlines(buffer + begin, line_start);
      begin = (size_t)(line_start - buffer);
      if (at >= limit) continue;
      newline = static_cast<char*>(memchr(buffer + begin, '\n', end - begin));
    }
    *newline = '\0';
    // The newline has just been replaced by a NUL, giving the line[length] that find_match
    // requires.
    go_on = handle_line(g, f, buffer + begin, (size_t)(newline - (buffer + begin)), ++number);
    begin = (size_t)(newline + 1 - buffer);
  }
  free(buffer);
  return result;
}

void finish_file(Grep& g, FileScan& f) {
  if (f.matched) g.selected_any = true;
  if (g.counting) {
    if (g.show_names) {
      fputs(f.name, stdout);
      putc(':', stdout);
    }
    fprintf(stdout, "%lu\n", f.count);
  }
  if (g.list_missing && !f.matched) {
    fputs(f.name, stdout);
    putc('\n', stdout);
  }
}

// The ring is emptied so that lines of the previous file cannot become context in this one. fd
// stays open; grep_path closes what it opened.
void grep_fd(Grep& g, const char* name, int fd) {
  FileScan f;
  f.name = name;
  f.serial = ++g.file_serial;
  f.after_left = 0;
  g.ring.clear();
  g.ring_head = 0;
  if (scan_fd(g, f, fd) < 0) g.open_failed = true;
  finish_file(g, f);
}

// name is what messages and output show, while open_name is looked up relative to dir_fd. O_NOCTTY
// keeps a terminal device from becoming the controlling terminal.
void grep_path(Grep& g, const char* name, int dir_fd, const char* open_name) {
  int fd = openat(dir_fd, open_name, O_RDONLY | O_NOCTTY);
  if (fd < 0) {
    if (!g.no_messages) report_errno("can't open '%s'", name);
    g.open_failed = true;
    return;
  }
  grep_fd(g, name, fd);
  close(fd);
}

// Reads st without a null check, so the walk must not be given WALK_LAZY_STAT. It returns 1 even
// after a failure, so that the walk goes on to the other entries.
int walk_file(WalkState* state, const char* path, const struct stat* st) {
  Grep& g = *static_cast<Grep*>(state->user_data);
  if (S_ISLNK(st->st_mode)) {
    // Links met inside the tree lead only to files.
    struct stat target;
    if (fstatat(state->dir_fd, state->name, &target, 0) != 0) {
      if (!g.no_messages) report_errno("%s", path);
      g.open_failed = true;
      return 1;
    }
    // Other types are passed over, since opening a FIFO for reading, for example, would block
    // until a writer came.
    if (!S_ISREG(target.st_mode)) return 1;
  } else if (!S_ISREG(st->st_mode)) {
    return 1;
  }
  grep_path(g, path, state->dir_fd, state->name);
  return 1;
}

void grep_operand(Grep& g, const char* name, bool recurse, unsigned walk_flags) {
  if (is_stdin_name(name)) {
    grep_fd(g, "(standard input)", 0);
    return;
  }
  struct stat st;
  // If stat fails, the name falls through to grep_path, whose open then reports the error.
  if (recurse && stat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
    WalkState w = {};
    w.flags = walk_flags;
    w.file_action = walk_file;
    w.user_data = &g;
    if (!walk_tree(&w, name)) g.open_failed = true;
    return;
  }
  grep_path(g, name, AT_FDCWD, name);
}

// Each line of text becomes a pattern of its own, so "a\nb" means a or b. An empty text still adds
// one empty pattern.
void add_patterns(std::vector<Pattern>& list, const char* text) {
  for (;;) {
    const char* newline = strchr(text, '\n');
    Pattern p{};
    p.text.assign(text, newline ? (size_t)(newline - text) : strlen(text));
    list.push_back(std::move(p));
    if (!newline) return;
    text = newline + 1;
  }
}

}  // namespace

int grep_main(int argc, char** argv) {
  (void)argc;
  // Set before anything can fail, because 1 already means that no line was selected.
  failure_exit_code = 2;
  StrList* expressions = nullptr;
  StrList* pattern_files = nullptr;
  int max_count = -1, after = 0, before = 0, both = 0;
  char* color = nullptr;
  uint32_t opts = scan_options_long(
      argv, "^lnqvscFiHhe:*f:*LorRm:+wxA:+B:+C:+EaI" "\0" "H-h:h-H:C-AB", GREP_LONG_OPTIONS,
      &expressions, &pattern_files, &max_count, &after, &before, &both, &color);
  const char* applet = last_path_component(argv[0]);
  if (strcmp(applet, "fgrep") == 0) opts |= OPT_F;
  if (strcmp(applet, "egrep") == 0) opts |= OPT_E;

  Grep* state = new Grep;
  Grep& g = *state;
  g.icase = opts & OPT_i;
  g.word = opts & OPT_w;
  g.whole_line = opts & OPT_x;
  g.invert = opts & OPT_v;
  g.only_matching = opts & OPT_o;
  g.counting = opts & OPT_c;
  g.list_matching = opts & OPT_l;
  g.list_missing = opts & OPT_L;
  g.quiet = opts & OPT_q;
  g.numbers = opts & OPT_n;
  g.no_messages = opts & OPT_s;
  if (opts & OPT_m) g.max_count = max_count;
  if (opts & OPT_C) {
    // The -C number fills in just the side whose own option is not set; without -C, such a side
    // becomes 0.
    if (!(opts & OPT_A)) after = both;
    if (!(opts & OPT_B)) before = both;
  } else {
    if (!(opts & OPT_A)) after = 0;
    if (!(opts & OPT_B)) before = 0;
  }
  g.after = (unsigned)after;
  g.before = (unsigned)before;
  // No lines are printed in these modes, so context and numbers are dropped. Doing it before
  // context is computed also allows skipping further down.
  if (g.list_matching || g.list_missing || g.quiet || g.counting) {
    g.after = g.before = 0;
    g.numbers = false;
  }
  g.context = g.after || g.before;

  char** operands = argv + optind;
  for (StrList* e = expressions; e; e = e->next) add_patterns(g.patterns, e->text);
  for (StrList* f = pattern_files; f; f = f->next) {
    FILE* stream = is_stdin_name(f->text) ? stdin : fopen_or_die(f->text, "r");
    size_t length;
    while (char* line = read_line(stream, &length)) {
      Pattern p{};
      p.text.assign(line, length);
      g.patterns.push_back(std::move(p));
      free(line);
    }
    if (stream != stdin) fclose(stream);
  }
  if (!expressions && !pattern_files) {
    if (!*operands) show_usage();
    // The first operand is the pattern here, and moving operands on leaves just the file names.
    add_patterns(g.patterns, *operands++);
  }
  if (g.patterns.empty()) {
    // Pattern files without a single line: nothing can match.
    g.patterns.push_back(Pattern{});
    g.invert = !g.invert;
  }

  // Has to be known before the flags are built, since REG_NOSUB would withhold the match positions
  // that find_match reads.
  g.need_positions = g.only_matching || g.word || g.whole_line;
  bool extended = opts & OPT_E;
  int flags = (extended ? REG_EXTENDED : 0) | (g.icase ? REG_ICASE : 0) |
              (g.need_positions ? 0 : REG_NOSUB);
  for (Pattern& p : g.patterns) {
    if (opts & OPT_F) {
      p.plain = true;
      p.literal = p.text;
    } else if (p.text.size() == strlen(p.text.c_str()) &&
               regex_literal_text(p.text.c_str(), extended, &p.literal)) {
      p.plain = true;
    } else {
      regcomp_or_die(&p.re, p.text.c_str(), flags);
    }
  }
  // Skipped lines never reach handle_line. That would lose lines matched by another pattern, lines
  // selected by -v, and context lines, so each of these rules it out.
  if (g.patterns.size() == 1 && !g.invert && !g.context) {
    const Pattern& p = g.patterns[0];
    if (p.plain)
      g.skip_text = p.literal;
    else if (!regex_required_text(p.text.c_str(), extended, &g.skip_text))
      g.skip_text.clear();
    // An empty text occurs everywhere and could rule no line out.
    g.skipping = !g.skip_text.empty();
  }

  bool recurse = opts & (OPT_r | OPT_R);
  unsigned walk_flags = WALK_RECURSE;
  // -R follows links throughout the tree, -r just those named as operands.
  walk_flags |= (opts & OPT_R) ? (unsigned)WALK_FOLLOW_LINKS : (unsigned)WALK_FOLLOW_TOPLEVEL;
  if (g.no_messages) walk_flags |= WALK_QUIET;
  size_t count = 0;
  while (operands[count]) ++count;
  g.show_names = count > 1 || (opts & OPT_H);
  // A single directory operand can yield many files, so names are shown even though the operand
  // count is one.
  if (recurse && !(opts & OPT_h)) {
    struct stat st;
    for (size_t i = 0; i < count; ++i)
      if (!is_stdin_name(operands[i]) && stat(operands[i], &st) == 0 && S_ISDIR(st.st_mode))
        g.show_names = true;
  }
  if (opts & OPT_h) g.show_names = false;

  if (!count) {
    grep_operand(g, "-", false, 0);
  } else {
    for (size_t i = 0; i < count; ++i) grep_operand(g, operands[i], recurse, walk_flags);
  }
  if (fflush(stdout) != 0 || ferror(stdout)) die_errno("write error");
  // A file that could not be opened or read outweighs the result: the code is 2 even if lines were
  // selected elsewhere.
  return g.open_failed ? 2 : g.selected_any ? 0 : 1;
}
