// find: walks directory trees and evaluates an expression of tests and
// actions on every object reached.
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <regex.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/numbers.h"
#include "vorbix/text.h"
#include "vorbix/users.h"

namespace {

// The kinds on which parse_primary, test_primary and test_status switch. P_NONE marks words whose
// whole effect went into Find during parsing, so parse_expression drops them. P_GROUP is a
// parenthesised expression, while the -group test is P_GROUP_ID.
enum PrimaryKind : uint8_t {
  P_NONE,  // global options: no test of their own
  P_GROUP,
  P_DEPTH,
  P_EXEC,
  P_FOLLOW,
  P_GROUP_ID,
  P_INAME,
  P_IPATH,
  P_MAXDEPTH,
  P_MINDEPTH,
  P_MMIN,
  P_MTIME,
  P_NAME,
  P_NEWER,
  P_PATH,
  P_PERM,
  P_PRINT,
  P_PRINT0,
  P_PRUNE,
  P_REGEX,
  P_SIZE,
  P_TYPE,
  P_USER,
  P_XDEV,
};

// takes_argument makes parse_primary consume one word. It is false for -exec, which collects a
// whole list of words itself.
struct PrimarySpec {
  const char* name;
  PrimaryKind kind;
  bool takes_argument;
};

// Sorted by name (checked below); "-a", "-o", "!", "(" are handled by the
// parser itself.
constexpr PrimarySpec PRIMARIES[] = {
    {"-depth", P_DEPTH, false},   {"-exec", P_EXEC, false},       {"-follow", P_FOLLOW, false},
    {"-group", P_GROUP_ID, true}, {"-iname", P_INAME, true},      {"-ipath", P_IPATH, true},
    {"-maxdepth", P_MAXDEPTH, true}, {"-mindepth", P_MINDEPTH, true}, {"-mmin", P_MMIN, true},
    {"-mtime", P_MTIME, true},    {"-name", P_NAME, true},        {"-newer", P_NEWER, true},
    {"-path", P_PATH, true},      {"-perm", P_PERM, true},        {"-print", P_PRINT, false},
    {"-print0", P_PRINT0, false}, {"-prune", P_PRUNE, false},     {"-regex", P_REGEX, true},
    {"-size", P_SIZE, true},      {"-type", P_TYPE, true},        {"-user", P_USER, true},
    {"-xdev", P_XDEV, false},
};

// The test is >=, so a name listed twice also stops the build. In an unsorted table the binary
// search of find_primary could miss names.
constexpr bool primaries_sorted() {
  for (size_t i = 1; i < sizeof(PRIMARIES) / sizeof(PRIMARIES[0]); ++i)
    if (std::string_view(PRIMARIES[i - 1].name) >= std::string_view(PRIMARIES[i].name))
      return false;
  return true;
}
static_assert(primaries_sorted(), "PRIMARIES must stay sorted by name");

// Binary search over the half-open range [low, high); null for an unknown name. strcmp and
// string_view both compare bytes as unsigned, so the order checked at compile time is the one
// searched here.
const PrimarySpec* find_primary(const char* name) {
  size_t low = 0, high = sizeof(PRIMARIES) / sizeof(PRIMARIES[0]);
  while (low < high) {
    size_t mid = (low + high) / 2;
    int c = strcmp(name, PRIMARIES[mid].name);
    if (c == 0) return &PRIMARIES[mid];
    if (c < 0)
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}

struct Expression;

// '-' below, '+' above, '=' exactly: for -mtime, -mmin, -size, -perm.
struct Primary {
  PrimaryKind kind;
  // Set by an odd number of "!" words in front. evaluate applies it, so the tests return their
  // plain result.
  bool inverted;
  char compare;
  // Points into argv, as do the entries of words; nothing is copied.
  const char* text;
  // The count for -mtime, -mmin and -size, or the numeric id for -user and -group.
  long long number;
  mode_t mode;
  struct timespec time;
  regex_t* re;
  std::vector<char*> words;  // -exec
  Expression* group;
};

struct Expression {
  // An OR of ANDs: "-name a -type f -o -print" gives two lists, of two primaries and of one. An
  // empty list holds true, which is how a command line without tests selects every object.
  std::vector<std::vector<Primary>> alternatives;  // separated by -o
};

// Shared by parsing and walking. visit sets entry_name, walk and pruned afresh for each object it
// tests, while status gathers failures over the whole run and becomes the exit code.
struct Find {
  Expression* expression = nullptr;
  int min_depth = 0;
  int max_depth = INT_MAX;
  bool xdev = false;
  std::vector<dev_t> devices;  // of the starting paths
  // Cleared while parsing by -print, -print0 or -exec, wherever they stand. -prune leaves it set.
  bool print_by_default = true;
  unsigned walk_flags = WALK_RECURSE;
  time_t now = 0;
  const char* entry_name = nullptr;  // last component of the object being tested, or null
  WalkState* walk = nullptr;         // of the object being tested
  bool pruned = false;
  int status = 0;
};

[[noreturn]] void missing_argument(const char* primary) {
  die("%s requires an argument", primary);
}

// [+-]N: the sign goes to compare.
long long parse_signed_count(const char* text, char* compare,
                             const SuffixMultiplier* suffixes = nullptr) {
  *compare = '=';
  if (*text == '+' || *text == '-') *compare = *text++;
  if (suffixes) return (long long)parse_decimal64_suffixed_or_die(text, suffixes);
  // The INT_MAX bound keeps (number + 1) * 86400 in test_status far inside the range of long long.
  return (long long)parse_decimal_range_or_die(text, 0, INT_MAX);
}

Expression* parse_expression(Find& f, char**& a, bool in_group);

// The caller has already set p.kind, and the global options overwrite it with P_NONE. On return a
// stands behind the last word this primary used.
void parse_primary(Find& f, const PrimarySpec& spec, char**& a, Primary& p) {
  const char* name = spec.name;
  const char* arg = nullptr;
  if (spec.takes_argument) {
    if (!*a) missing_argument(name);
    arg = *a++;
  }
  p.text = arg;
  switch (spec.kind) {
    case P_DEPTH:
      // Global options take effect here, at parse time, so they hold for the whole walk even when
      // they stand in an alternative that is never evaluated.
      f.walk_flags |= WALK_DEPTH_FIRST;
      p.kind = P_NONE;
      break;
    case P_FOLLOW:
      f.walk_flags |= WALK_FOLLOW_LINKS;
      p.kind = P_NONE;
      break;
    case P_XDEV:
      f.xdev = true;
      p.kind = P_NONE;
      break;
    case P_MAXDEPTH:
      f.max_depth = (int)parse_decimal_range_or_die(arg, 0, INT_MAX);
      p.kind = P_NONE;
      break;
    case P_MINDEPTH:
      f.min_depth = (int)parse_decimal_range_or_die(arg, 0, INT_MAX);
      p.kind = P_NONE;
      break;
    case P_PRINT:
    case P_PRINT0:
      f.print_by_default = false;
      break;
    case P_EXEC: {
      f.print_by_default = false;
      while (*a && strcmp(*a, ";") != 0 && strcmp(*a, "+") != 0) p.words.push_back(*a++);
      // Refuses both a command line that ends before the terminator and a terminator with no
      // command in front of it.
      if (!*a || p.words.empty()) missing_argument(name);
      ++a;
      break;
    }
    case P_TYPE:
      // The check for an empty argument is needed because strchr also finds the terminating NUL,
      // so a zero character would pass as a valid type.
      if (!arg[0] || arg[1] || !strchr("bcdflps", arg[0]))
        die("invalid argument '%s' to '%s'", arg, name);
      break;
    case P_PERM: {
      const char* m = arg;
      p.compare = '=';
      // "/" and "+" are stored alike as '+', meaning that one common bit is enough; '-' asks for
      // all the given bits.
      if (*m == '-' || *m == '+' || *m == '/') {
        p.compare = *m == '-' ? '-' : '+';
        ++m;
      }
      long mode = parse_mode(m, 0);
      if (mode < 0) die("invalid mode '%s'", arg);
      p.mode = (mode_t)mode & 07777;
      break;
    }
    case P_MTIME:
    case P_MMIN:
      p.number = parse_signed_count(arg, &p.compare);
      break;
    case P_SIZE:
      p.number = parse_signed_count(arg, &p.compare, find_size_suffixes);
      break;
    case P_NEWER: {
      struct stat st;
      // Read once while parsing, so every object is compared with the same time and a bad
      // reference file ends the run before the walk begins.
      stat_or_die(arg, &st);
      p.time = st.st_mtim;
      break;
    }
    case P_USER:
      p.number = number_or_name(arg, [](const char* n) { return (unsigned)user_id_or_die(n); });
      break;
    case P_GROUP_ID:
      p.number = number_or_name(arg, [](const char* n) { return (unsigned)group_id_or_die(n); });
      break;
    case P_REGEX:
      p.re = new regex_t;
      regcomp_or_die(p.re, arg, 0);
      break;
    default:
      break;
  }
}

// Recursive descent, calling itself for "(". Inside a group it stops at ")" without consuming it,
// so the caller can tell a closed group from the end of the words.
Expression* parse_expression(Find& f, char**& a, bool in_group) {
  Expression* e = new Expression;
  e->alternatives.emplace_back();
  bool invert = false;
  while (*a) {
    const char* word = *a;
    if (in_group && strcmp(word, ")") == 0) break;
    ++a;
    if (strcmp(word, "-o") == 0) {
      e->alternatives.emplace_back();
      continue;
    }
    if (strcmp(word, "-a") == 0) continue;
    if (strcmp(word, "!") == 0) {
      // Toggling makes "! !" cancel out.
      invert = !invert;
      continue;
    }
    Primary p{};
    p.inverted = invert;
    invert = false;
    if (strcmp(word, "(") == 0) {
      p.kind = P_GROUP;
      p.group = parse_expression(f, a, true);
      if (!*a) die("unpaired '('");
      ++a;
    } else {
      const PrimarySpec* spec = find_primary(word);
      if (!spec) {
        report_error("unrecognized: %s", word);
        show_usage();
      }
      p.kind = spec->kind;
      parse_primary(f, *spec, a, p);
      // An option leaves no entry in the list, so an alternative made of options alone stays empty
      // and holds true.
      if (p.kind == P_NONE) continue;
    }
    e->alternatives.back().push_back(std::move(p));
  }
  return e;
}

bool compare_count(char compare, long long value, long long wanted) {
  return compare == '+' ? value > wanted : compare == '-' ? value < wanted : value == wanted;
}

// No FNM_PATHNAME or FNM_PERIOD is passed, so "*" also matches slashes and leading dots: -path
// "a*c" matches "a/b/c".
bool match_pattern(const char* pattern, const char* text, bool fold) {
#ifdef FNM_CASEFOLD
  return fnmatch(pattern, text, fold ? FNM_CASEFOLD : 0) == 0;
#else
  if (!fold) return fnmatch(pattern, text, 0) == 0;
  std::string p(pattern), t(text);
  // The cast matters because tolower is undefined for negative values other than EOF, which a
  // signed char above 127 would give.
  for (char& c : p) c = (char)tolower((unsigned char)c);
  for (char& c : t) c = (char)tolower((unsigned char)c);
  return fnmatch(p.c_str(), t.c_str(), 0) == 0;
#endif
}

bool type_matches(char type, mode_t mode) {
  switch (type) {
    case 'b': return S_ISBLK(mode);
    case 'c': return S_ISCHR(mode);
    case 'd': return S_ISDIR(mode);
    case 'f': return S_ISREG(mode);
    case 'l': return S_ISLNK(mode);
    case 'p': return S_ISFIFO(mode);
    case 's': return S_ISSOCK(mode);
  }
  return false;
}

// Every "{}" inside each word replaced by the path.
int run_exec(const Primary& p, const char* path) {
  // The path is copied in without being scanned again, so a "{}" inside the path itself stays as
  // it is. With the path "x", "a{}b{}" becomes "axbx".
  std::vector<std::string> words;
  for (char* w : p.words) {
    std::string out;
    for (const char* c = w; *c;) {
      if (c[0] == '{' && c[1] == '}') {
        out += path;
        c += 2;
      } else {
        out.push_back(*c++);
      }
    }
    words.push_back(std::move(out));
  }
  // Pointers are taken only after words is complete: a growing vector moves its strings, and short
  // ones keep their text inside the object, so earlier pointers would dangle.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status = spawn_and_wait(argv.data());
  if (status < 0) report_errno("can't execute '%s'", argv[0]);
  return status;
}

bool evaluate(Find& f, const Expression* e, const char* path);

// Tests on names and types run on what the directory listing gave; the
// others ask for the status, once per object.
const struct stat* status_of(Find& f, const char* path) {
  const struct stat* st = walk_stat(f.walk);
  if (!st) {
    report_errno_text(path);
    f.status = 1;
  }
  return st;
}

bool test_status(Find& f, const Primary& p, const char* path);

bool test_primary(Find& f, const Primary& p, const char* path) {
  switch (p.kind) {
    case P_GROUP:
      return evaluate(f, p.group, path);
    case P_PRINT:
      fputs(path, stdout);
      putc('\n', stdout);
      return true;
    case P_PRINT0:
      fputs(path, stdout);
      putc('\0', stdout);
      return true;
    case P_PRUNE:
      // Only a note for visit, which acts on it once the whole expression has been evaluated.
      // Returning true lets the primaries after -prune still run.
      f.pruned = true;
      return true;
    case P_EXEC:
      return run_exec(p, path) == 0;
    case P_NAME:
    case P_INAME: {
      if (f.entry_name) return match_pattern(p.text, f.entry_name, p.kind == P_INAME);
      // A starting path: its last component, trailing slashes ignored
      // ("dir/" is "dir").
      std::string copy(path);
      // The component is cut out of a private copy because path is const and is still needed
      // unchanged by later primaries.
      return match_pattern(p.text, last_path_component_strip(copy.data()), p.kind == P_INAME);
    }
    case P_PATH:
    case P_IPATH:
      return match_pattern(p.text, path, p.kind == P_IPATH);
    case P_REGEX: {
      regmatch_t m;
      // The whole path must match, not a part of it. POSIX matching is leftmost and longest, so
      // checking that the match runs from 0 to the end is enough.
      return regexec(p.re, path, 1, &m, 0) == 0 && m.rm_so == 0 &&
             (size_t)m.rm_eo == strlen(path);
    }
    case P_TYPE:
      return type_matches(p.text[0], f.walk->type);
    default:
      return test_status(f, p, path);
  }
}

bool test_status(Find& f, const Primary& p, const char* path) {
  const struct stat* st = status_of(f, path);
  if (!st) return false;
  switch (p.kind) {
    case P_PERM: {
      mode_t mode = st->st_mode & 07777;
      // For a file of mode 0664, "-022" fails, since 0664 & 022 is 020, while "/022" succeeds
      // because that is not zero.
      if (p.compare == '-') return (mode & p.mode) == p.mode;
      if (p.compare == '+') return (mode & p.mode) != 0;
      return mode == p.mode;
    }
    case P_MTIME:
    case P_MMIN: {
      // Ages count in whole units, rounded down. "-mtime 1" takes ages from 86400 up to 172799
      // seconds, "+1" starts at 172800 and "-1" ends below 86400.
      long long unit = p.kind == P_MTIME ? 86400 : 60;
      long long age = (long long)f.now - (long long)st->st_mtime;
      if (p.compare == '+') return age >= (p.number + 1) * unit;
      if (p.compare == '-') return age < p.number * unit;
      return age >= p.number * unit && age < (p.number + 1) * unit;
    }
    case P_NEWER:
      return st->st_mtim.tv_sec > p.time.tv_sec ||
             (st->st_mtim.tv_sec == p.time.tv_sec && st->st_mtim.tv_nsec > p.time.tv_nsec);
    case P_USER:
      return (long long)st->st_uid == p.number;
    case P_GROUP_ID:
      return (long long)st->st_gid == p.number;
    case P_SIZE:
      return compare_count(p.compare, (long long)st->st_size, p.number);
    default:
      return true;
  }
}

// Stops at the first primary that fails and at the first alternative that holds, so actions run
// only when what stands before them succeeded. Groups come back here through test_primary.
bool evaluate(Find& f, const Expression* e, const char* path) {
  for (const std::vector<Primary>& alternative : e->alternatives) {
    bool all = true;
    for (const Primary& p : alternative) {
      if (test_primary(f, p, path) == p.inverted) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// A directory on a device none of the starting paths is on.
bool other_device(const Find& f, const struct stat* st) {
  if (!f.xdev || !st || !S_ISDIR(st->st_mode)) return false;
  for (dev_t d : f.devices)
    if (d == st->st_dev) return false;
  return true;
}

// Asked before a directory's entries are read, also with -depth, where the
// directory's own test comes too late to keep the walk out.
int may_enter(WalkState* w, const char*, const struct stat* st) {
  const Find& f = *static_cast<const Find*>(w->user_data);
  // With a maximum depth of 0 the starting path is still tested by visit, but its entries are not
  // read.
  return w->depth >= f.max_depth || other_device(f, st) ? WALK_SKIP : 1;
}

// The walk gives directories with their status, other entries often
// without one.
int visit(WalkState* w, const char* path, const struct stat* st) {
  Find& f = *static_cast<Find*>(w->user_data);
  bool directory = w->type == S_IFDIR;
  bool keep_out = other_device(f, st);
  // Objects above the minimum depth are neither tested nor printed, yet the walk goes on through
  // them to reach deeper ones.
  if (w->depth < f.min_depth) return keep_out ? WALK_SKIP : 1;
  if (w->depth > f.max_depth) return WALK_SKIP;
  // Without this reset, one -prune would also keep the walk out of directories tested later.
  f.pruned = false;
  f.entry_name = w->depth > 0 ? w->name : nullptr;
  f.walk = w;
  if (evaluate(f, f.expression, path) && f.print_by_default) {
    fputs(path, stdout);
    putc('\n', stdout);
  }
  // A directory at the depth limit or on another device has been tested and perhaps printed by
  // now; only its contents are left out.
  if (directory && (w->depth >= f.max_depth || keep_out || f.pruned)) return WALK_SKIP;
  return 1;
}

}  // namespace

int find_main(int argc, char** argv) {
  (void)argc;
  Find* state = new Find;
  Find& f = *state;
  char** a = argv + 1;
  // Leading words made of H, L and P only are options; the last one wins.
  unsigned follow = 0;
  for (; *a; ++a) {
    if (strcmp(*a, "--") == 0) {
      ++a;
      break;
    }
    // The whole word must consist of these letters, so "-print" ends the options and is left to
    // the expression.
    if ((*a)[0] != '-' || !(*a)[1] || strspn(*a + 1, "HLP") != strlen(*a + 1)) break;
    for (const char* c = *a + 1; *c; ++c)
      follow = *c == 'H' ? (unsigned)WALK_FOLLOW_TOPLEVEL : *c == 'L' ? (unsigned)WALK_FOLLOW_LINKS : 0u;
  }
  f.walk_flags |= follow;
  // The starting paths are not copied but remain a range of argv, up to the first word that begins
  // with "-" or is "(" or "!".
  char** paths = a;
  while (*a && (*a)[0] != '-' && strcmp(*a, "(") != 0 && strcmp(*a, "!") != 0) ++a;
  char** paths_end = a;
  f.expression = parse_expression(f, a, false);
  if (*a) {  // a ")" with no "(" before it
    report_error("unrecognized: %s", *a);
    show_usage();
  }
  // Taken once, so that -mtime and -mmin measure each object against the same moment, however long
  // the walk lasts.
  f.now = time(nullptr);

  static char dot[] = ".";
  static char* default_paths[] = {dot, nullptr};
  if (paths == paths_end) {
    paths = default_paths;
    paths_end = default_paths + 1;
  }
  // Must follow parsing, which sets xdev, and finish before the first walk: a directory may be
  // entered if it shares a device with any starting path, not just its own.
  if (f.xdev) {
    for (char** p = paths; p < paths_end; ++p) {
      struct stat st;
      // Chosen to suit the walk: a starting path that is a link counts with its target's device
      // only if links given as starting paths are followed.
      int r = (f.walk_flags & (WALK_FOLLOW_LINKS | WALK_FOLLOW_TOPLEVEL)) ? stat(*p, &st)
                                                                          : lstat(*p, &st);
      if (r == 0) f.devices.push_back(st.st_dev);
    }
  }
  for (char** p = paths; p < paths_end; ++p) {
    WalkState w = {};
    w.flags = f.walk_flags | WALK_LAZY_STAT;
    w.file_action = visit;
    w.dir_action = visit;
    w.enter_check = may_enter;
    w.user_data = &f;
    if (!walk_tree(&w, *p)) f.status = 1;
  }
  // ferror also catches a write that failed earlier, which the last fflush need not report again.
  if (fflush(stdout) != 0 || ferror(stdout)) die_errno("write error");
  return f.status;
}
