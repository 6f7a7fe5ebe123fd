// ls: lists files and directory contents, in columns or the long format,
// sorted, optionally coloured and recursive.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "vorbix/diag.h"
#include "vorbix/dir_chain.h"
#include "vorbix/io.h"
#include "vorbix/modestring.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"
#include "vorbix/text.h"
#include "vorbix/users.h"

namespace {

enum : uint32_t {
  LS_COLUMNS = 1u << 0,
  LS_ALL = 1u << 1,
  LS_DIRECTORY = 1u << 2,
  LS_INODE = 1u << 3,
  LS_ONE = 1u << 4,
  LS_LONG = 1u << 5,
  LS_NO_OWNER = 1u << 6,
  LS_NUMERIC = 1u << 7,
  LS_BLOCKS = 1u << 8,
  LS_ACROSS = 1u << 9,
  LS_ALMOST_ALL = 1u << 10,
  LS_K = 1u << 11,
  LS_CLASSIFY = 1u << 12,
  LS_SLASH = 1u << 13,
  LS_RECURSE = 1u << 14,
  LS_QUOTE = 1u << 15,
  LS_CTIME = 1u << 16,
  LS_SORT_TIME = 1u << 17,
  LS_ATIME = 1u << 18,
  LS_SORT_SIZE = 1u << 19,
  LS_SORT_EXT = 1u << 20,
  LS_REVERSE = 1u << 21,
  LS_SORT_VERSION = 1u << 22,
  LS_DEREF = 1u << 23,
  LS_DEREF_ARGS = 1u << 24,
  LS_HUMAN = 1u << 25,
  LS_T = 1u << 26,
  LS_WIDTH = 1u << 27,
  LS_FULL_TIME = 1u << 28,
  LS_DIRS_FIRST = 1u << 29,
  LS_COLOR = 1u << 30,
};

// Bit 30 is the long option --color; the colour decision itself lives here.
constexpr char LS_SPEC[] =
    "^Cadi1lgnsxAkFpRQctuSXrvLHhT:w:"
    "\0"
    "nl:gl:\xff" "l:t-S:S-t:H-L:L-H:C-xl:x-Cl:l-xC:C-1:1-C:x-1:1-x:c-u:u-c:w+";
constexpr char LS_LONG_OPTIONS[] =
    "full-time\0" "\0" "\xff"
    "group-directories-first\0" "\0" "\xfe"
    "color\0" "\2" "\xfd";
constexpr char COLOR_WORDS[] = "always\0yes\0force\0auto\0tty\0if-tty\0";

// Indexed by the file-type bits of the mode (mode >> 12).
constexpr uint8_t TYPE_ATTRIBUTES[16] = {1, 0, 1, 7, 1, 7, 1, 7, 0, 7, 1, 7, 1, 7, 7, 1};
constexpr uint8_t TYPE_COLORS[16] = {31, 35, 35, 37, 34, 37, 35, 35, 0, 37, 36, 37, 35, 37, 37, 32};

// The recent-time window of the long format: from 899 seconds ahead to about
// half a year back, as one unsigned comparison.
constexpr uint64_t RECENT_AHEAD = 899;
constexpr uint64_t RECENT_SPAN = 15768898;

// An operand, or an entry of the directory being listed. Operands are
// reached by their names from the current directory, entries by theirs from
// the directory's descriptor, so a deep tree's paths never reach the kernel.
struct Entry {
  std::string name;  // as displayed and opened
  struct stat st;    // from stat or lstat, as the options choose
  time_t time;       // the time that is shown and sorted by
};

struct Listing {
  uint32_t opts;
  unsigned width;
  bool color;
  bool show_dir_names;
  bool printed_something;
  time_t now;
  int status;
};

unsigned type_index(mode_t mode) {
  return (mode >> 12) & 15;
}

bool is_executable_file(mode_t mode) {
  return S_ISREG(mode) && (mode & 0111);
}

char indicator(mode_t mode, uint32_t opts) {
  if (S_ISDIR(mode)) return '/';
  if (!(opts & LS_CLASSIFY)) return 0;
  if (S_ISFIFO(mode)) return '|';
  if (S_ISLNK(mode)) return '@';
  if (S_ISSOCK(mode)) return '=';
  if (is_executable_file(mode)) return '*';
  return 0;
}

void start_color(mode_t mode) {
  unsigned i = type_index(mode);
  unsigned attribute = TYPE_ATTRIBUTES[i];
  unsigned color = TYPE_COLORS[i];
  if (is_executable_file(mode)) attribute = 1, color = 32;
  printf("\033[%u;%um", attribute, color);
}

time_t chosen_time(const struct stat& st, uint32_t opts) {
  if (opts & LS_CTIME) return st.st_ctime;
  if (opts & LS_ATIME) return st.st_atime;
  return st.st_mtime;
}

// Columns a name takes on the screen: one per character (UTF-8 continuation
// bytes take none), plus the quotes and backslashes of -Q.
size_t display_width(const std::string& name, uint32_t opts) {
  size_t width = 0;
  for (unsigned char c : name) {
    if ((c & 0xc0) != 0x80) ++width;
    if ((opts & LS_QUOTE) && (c == '"' || c == '\\')) ++width;
  }
  return (opts & LS_QUOTE) ? width + 2 : width;
}

// Control characters become '?', so a name cannot move the cursor or fake
// another line.
void print_name(const std::string& name, uint32_t opts) {
  bool quote = opts & LS_QUOTE;
  if (quote) putchar('"');
  for (unsigned char c : name) {
    if (c < 32) {
      putchar('?');
      continue;
    }
    if (quote && (c == '"' || c == '\\')) putchar('\\');
    putchar(c);
  }
  if (quote) putchar('"');
}

void print_time(time_t t, const Listing& l) {
  if (l.opts & LS_FULL_TIME) {
    char buffer[64];
    struct tm* tm = localtime(&t);
    if (!tm || !strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", tm)) buffer[0] = '\0';
    printf("%s ", buffer);
    return;
  }
  // "Wed Jun 30 21:49:08 1993\n"
  const char* text = ctime(&t);
  if (!text) text = "??? ??? ?? ??:??:?? ????\n";
  if ((uint64_t)(l.now - t) + RECENT_AHEAD <= RECENT_SPAN) {
    printf("%.12s ", text + 4);
  } else {
    // Month and day, then the year where the clock time would be.
    const char* year = text + 20;
    int year_length = (int)strcspn(year, "\n");
    printf("%.7s%5.*s ", text + 4, year_length, year);
  }
}

// The path of an entry for messages: dir_path is the listed directory's, or
// null for an operand.
std::string entry_path(const Entry& e, const std::string* dir_path) {
  if (!dir_path) return e.name;
  std::string path = *dir_path;
  push_path_component(path, e.name.c_str());
  return path;
}

// Prints one entry without its newline; returns the columns it took. The
// entry is e.name in directory dir_fd.
size_t print_entry(const Entry& e, const Listing& l, int dir_fd, const std::string* dir_path) {
  uint32_t opts = l.opts;
  size_t column = 0;
  if (opts & LS_INODE) column += printf("%7llu ", (unsigned long long)e.st.st_ino);
  if (opts & LS_BLOCKS) {
    unsigned long long blocks = (unsigned long long)e.st.st_blocks;
    if (opts & LS_HUMAN)
      column += printf("%7s ", human_readable_size(blocks * 512, 1, 0));
    else
      column += printf("%6llu ", (blocks + 1) / 2);
  }
  if (opts & LS_LONG) {
    char mode[11];
    mode_to_text(e.st.st_mode, mode);
    printf("%-10s %4lu ", mode, (unsigned long)e.st.st_nlink);
    if (opts & LS_NUMERIC) {
      if (!(opts & LS_NO_OWNER)) printf("%-8u ", (unsigned)e.st.st_uid);
      printf("%-8u ", (unsigned)e.st.st_gid);
    } else {
      if (!(opts & LS_NO_OWNER))
        printf("%-8.8s ", id_to_name_cached(ID_KIND_USER, e.st.st_uid, uid_to_name));
      printf("%-8.8s ", id_to_name_cached(ID_KIND_GROUP, e.st.st_gid, gid_to_name));
    }
    if (S_ISCHR(e.st.st_mode) || S_ISBLK(e.st.st_mode))
      printf("%4u, %3u ", (unsigned)major(e.st.st_rdev), (unsigned)minor(e.st.st_rdev));
    else if (opts & LS_HUMAN)
      printf("%7s ", human_readable_size((unsigned long long)e.st.st_size, 1, 0));
    else
      printf("%9llu ", (unsigned long long)e.st.st_size);
    print_time(e.time, l);
  }

  if (l.color) start_color(e.st.st_mode);
  print_name(e.name, opts);
  if (l.color) fputs("\033[m", stdout);
  column += display_width(e.name, opts);

  mode_t indicated = e.st.st_mode;
  if ((opts & LS_LONG) && S_ISLNK(e.st.st_mode)) {
    indicated = 0;
    char* target = read_symlink_at(dir_fd, e.name.c_str());
    if (!target) {
      int error = errno;
      report_error("%s: cannot read link: %s", entry_path(e, dir_path).c_str(),
                   error == EINVAL ? "not a symlink" : strerror(error));
    } else {
      struct stat target_st;
      bool known = fstatat(dir_fd, e.name.c_str(), &target_st, 0) == 0;
      fputs(" -> ", stdout);
      if (known && l.color) start_color(target_st.st_mode);
      print_name(target, opts);
      if (known && l.color) fputs("\033[m", stdout);
      if (known) indicated = target_st.st_mode;
      free(target);
    }
  }
  if (opts & (LS_CLASSIFY | LS_SLASH)) {
    if (char c = indicator(indicated, opts)) {
      putchar(c);
      ++column;
    }
  }
  return column;
}

const char* extension(const std::string& name) {
  size_t dot = name.find('.');
  return dot == std::string::npos ? "" : name.c_str() + dot;
}

// <0, 0, >0 like strcmp; -r turns every step around.
int compare_entries(const Entry& a, const Entry& b, uint32_t opts) {
  int r = 0;
  if (opts & LS_DIRS_FIRST) r = (int)S_ISDIR(b.st.st_mode) - (int)S_ISDIR(a.st.st_mode);
  if (r == 0) {
    if (opts & LS_SORT_SIZE) {
      r = a.st.st_size == b.st.st_size ? 0 : a.st.st_size > b.st.st_size ? -1 : 1;
    } else if (opts & LS_SORT_TIME) {
      r = a.time == b.time ? 0 : a.time > b.time ? -1 : 1;
    } else if (opts & LS_SORT_VERSION) {
      r = strverscmp(a.name.c_str(), b.name.c_str());
    } else if (opts & LS_SORT_EXT) {
      r = strcmp(extension(a.name), extension(b.name));
    }
  }
  if (r == 0) r = strcmp(a.name.c_str(), b.name.c_str());
  return (opts & LS_REVERSE) ? -r : r;
}

void sort_entries(std::vector<Entry>& entries, uint32_t opts) {
  std::sort(entries.begin(), entries.end(), [opts](const Entry& a, const Entry& b) {
    return compare_entries(a, b, opts) < 0;
  });
}

// dir_fd and dir_path: as for print_entry.
void print_entries(const std::vector<Entry>& entries, Listing& l, int dir_fd,
                   const std::string* dir_path) {
  if (entries.empty()) return;
  l.printed_something = true;
  uint32_t opts = l.opts;
  if (opts & (LS_LONG | LS_ONE)) {
    for (const Entry& e : entries) {
      print_entry(e, l, dir_fd, dir_path);
      putchar('\n');
    }
    return;
  }

  size_t longest = 0;
  for (const Entry& e : entries) longest = std::max(longest, display_width(e.name, opts));
  // The prefixes are as wide as print_entry makes them, so columns never touch.
  size_t column_width = longest + 2;
  if (opts & LS_INODE) column_width += 8;
  if (opts & LS_BLOCKS) column_width += (opts & LS_HUMAN) ? 8 : 7;
  size_t columns = l.width / column_width;
  if (columns < 2) columns = 1;
  size_t count = entries.size();
  size_t rows = count / columns + (count % columns ? 1 : 0);
  // With few entries, -x can fill fewer columns than fit.
  for (size_t r = 0; r < rows; ++r) {
    size_t position = 0;
    for (size_t c = 0; c < columns; ++c) {
      size_t i = (opts & LS_ACROSS) ? r * columns + c : r + c * rows;
      if (i >= count) break;
      if (c) {
        size_t start = c * column_width;
        do putchar(' ');
        while (++position < start);
      }
      position += print_entry(entries[i], l, dir_fd, dir_path);
    }
    putchar('\n');
  }
}

// Fills e from a stat of e.name in dir_fd; false (reported) when that
// failed. dir_path: as for print_entry.
bool examine(Entry& e, int dir_fd, const std::string* dir_path, bool follow, Listing& l) {
  if (fstatat(dir_fd, e.name.c_str(), &e.st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    int error = errno;
    std::string path = entry_path(e, dir_path);
    errno = error;
    report_errno("%s", path.c_str());
    l.status = 1;
    return false;
  }
  e.time = chosen_time(e.st, l.opts);
  return true;
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Lists the directory name (relative to the chain's innermost directory,
// shown as path). With -R it stays on the chain and true is returned with
// its subdirectories in listing order; the caller leaves it when done.
bool list_directory(DirChain& chain, const char* name, bool follow, const std::string& path,
                    const struct stat& st, Listing& l, std::vector<Entry>* subdirectories) {
  // With -L a link back to a directory being listed would make -R go round
  // for ever.
  if (chain.contains(st)) {
    report_error("'%s': not listing already-listed directory", path.c_str());
    l.status = 1;
    return false;
  }
  if (l.show_dir_names) {
    if (l.printed_something) putchar('\n');
    printf("%s:\n", path.c_str());
    l.printed_something = true;
  }
  if (!chain.enter(name, follow, st)) {
    report_errno("can't open '%s'", path.c_str());
    l.status = 1;
    return false;
  }
  uint32_t opts = l.opts;
  std::string names;
  if (!read_directory_names(chain.fd(), &names)) {
    report_errno("can't open '%s'", path.c_str());
    l.status = 1;
  }
  // The listing leaves out "." and ".."; they are sorted like any name.
  if (opts & LS_ALL) names.insert(0, ".\0..\0", 5);
  std::vector<Entry> entries;
  for (size_t at = 0, length; at < names.size(); at += length + 1) {
    const char* entry = names.c_str() + at;
    length = strlen(entry);
    if (entry[0] == '.' && !(opts & (LS_ALL | LS_ALMOST_ALL))) continue;
    Entry e;
    e.name.assign(entry, length);
    if (examine(e, chain.fd(), &path, opts & LS_DEREF, l)) entries.push_back(std::move(e));
  }
  sort_entries(entries, opts);
  print_entries(entries, l, chain.fd(), &path);
  if (!(opts & LS_RECURSE)) {
    chain.leave();
    return false;
  }
  subdirectories->clear();
  for (Entry& e : entries)
    if (S_ISDIR(e.st.st_mode) && !is_dot_or_dotdot(e.name.c_str()))
      subdirectories->push_back(std::move(e));
  return true;
}

// A directory whose subdirectories -R is listing.
struct ListLevel {
  std::vector<Entry> subdirectories;  // in listing order
  size_t next;
  size_t path_length;  // the tree's path names this directory when cut to this
};

// Lists an operand that is a directory and, with -R, the tree below it: a
// stack of levels rather than recursion, and each directory reached from its
// parent's descriptor, so no tree is too deep.
void list_tree(const Entry& top, Listing& l) {
  DirChain chain;
  std::string path = top.name;
  std::deque<ListLevel> levels;
  std::vector<Entry> subdirectories;
  // An operand was stat'ed following links when that was asked for, and
  // lstat'ed otherwise, so a directory here may be a link's target.
  if (!list_directory(chain, top.name.c_str(), true, path, top.st, l, &subdirectories)) return;
  levels.push_back(ListLevel{std::move(subdirectories), 0, path.size()});
  while (!levels.empty()) {
    ListLevel& level = levels.back();
    path.resize(level.path_length);
    if (level.next == level.subdirectories.size()) {
      if (!chain.leave()) {
        report_errno("%s", path.c_str());
        l.status = 1;
      }
      levels.pop_back();
      continue;
    }
    const Entry& e = level.subdirectories[level.next++];
    push_path_component(path, e.name.c_str());
    if (list_directory(chain, e.name.c_str(), l.opts & LS_DEREF, path, e.st, l, &subdirectories))
      levels.push_back(ListLevel{std::move(subdirectories), 0, path.size()});
  }
}

bool stdout_is_color_terminal() {
  const char* term = getenv("TERM");
  return isatty(1) && !(term && strcmp(term, "dumb") == 0);
}

bool choose_color(uint32_t opts, const char* when) {
  bool color = false;
  if (stdout_is_color_terminal()) {
    const char* ls_colors = getenv("LS_COLORS");
    color = !ls_colors || (*ls_colors && strcmp(ls_colors, "none") != 0);
  }
  if (opts & LS_COLOR) {
    if (!when) return true;
    if (when[0] == 'n') return false;
    int word = find_keyword_prefix(COLOR_WORDS, when);
    if (word >= 0 && word < 3) return true;
    if (word >= 3) return stdout_is_color_terminal();
  }
  return color;
}

}  // namespace

int ls_main(int, char** argv) {
  const char* ignored_tabsize = nullptr;
  int width_option = 0;
  const char* color_when = nullptr;
  uint32_t opts =
      scan_options_long(argv, LS_SPEC, LS_LONG_OPTIONS, &ignored_tabsize, &width_option, &color_when);

  Listing l{};
  unsigned terminal_width = 80;
  get_terminal_size(0, &terminal_width);
  l.width = terminal_width - 1;
  if (opts & LS_WIDTH) l.width = (unsigned)width_option;
  l.color = choose_color(opts, color_when);
  if (opts & LS_DIRECTORY) opts &= ~LS_RECURSE;
  if (!(opts & LS_LONG) && (opts & (LS_CTIME | LS_ATIME))) opts |= LS_SORT_TIME;
  if (!(opts & (LS_COLUMNS | LS_LONG | LS_ONE | LS_ACROSS))) opts |= isatty(1) ? LS_COLUMNS : LS_ONE;
  l.opts = opts;
  l.now = time(nullptr);

  static char dot[] = ".";
  char* default_operands[] = {dot, nullptr};
  char** operands = argv + optind;
  if (!*operands) operands = default_operands;
  l.show_dir_names = operands[1] || (opts & LS_RECURSE);

  bool follow = (opts & (LS_DEREF | LS_DEREF_ARGS)) ||
                !(opts & (LS_LONG | LS_BLOCKS | LS_INODE | LS_CLASSIFY));
  std::vector<Entry> files;
  std::vector<Entry> directories;
  for (; *operands; ++operands) {
    Entry e;
    e.name = *operands;
    if (!examine(e, AT_FDCWD, nullptr, follow, l)) continue;
    if (S_ISDIR(e.st.st_mode) && !(opts & LS_DIRECTORY))
      directories.push_back(std::move(e));
    else
      files.push_back(std::move(e));
  }
  sort_entries(files, opts);
  print_entries(files, l, AT_FDCWD, nullptr);
  sort_entries(directories, opts);
  for (const Entry& d : directories) list_tree(d, l);
  flush_stdout_and_exit(l.status);
}
