// Word expansion: tilde, parameters with all the ${...} forms, command,
// process and arithmetic substitution, field splitting, pathname expansion
// and quote removal.
//
// Expansion output keeps the markers MARK_ESCAPE and MARK_QUOTE so that the
// later stages know what was quoted; every byte of a value, of command output
// or of a file name that falls in the marker range is stored behind
// MARK_ESCAPE, so quote removal can never mistake such a byte (UTF-8 text
// included) for a marker.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "arith.h"
#include "shell.h"
#include "vorbix/text.h"

// Status that wait_for_job returned for the latest command substitution. A substitution that is
// discarded, or whose node is null, returns before the wait and leaves the previous value in
// place.
int last_command_subst_status;

namespace {

// A half-open range [start, end) of the output that split_fields may cut. Offsets are stored
// instead of pointers because the output buffer can move as it grows. Bytes outside every region
// are never searched for separators.
struct Region {
  size_t start;
  size_t end;
  bool quoted_at;  // "$@": split only at NUL bytes
};

// State of one word being expanded: the marked output, the regions of it open to splitting, and
// the substitution nodes not yet used. Regions are appended as output grows, so they come in
// ascending order, which split_fields relies on. The regions array is kept between words and grows
// 8, 16, 32 and so on.
struct Expansion {
  ByteBuffer out;
  Region* regions;
  int region_count;
  int region_capacity;
  const NodeList* substs;

  void record(size_t start, size_t end, bool quoted_at) {
    if (region_count == region_capacity) {
      region_capacity = region_capacity ? region_capacity * 2 : 8;
      regions = static_cast<Region*>(realloc_or_die(regions, sizeof(Region) * region_capacity));
    }
    regions[region_count++] = Region{start, end, quoted_at};
  }
};

constexpr int MAX_EXPANSION_DEPTH = 8;
// Slots are handed out as a stack, so a nested expansion never writes into the buffer of the one
// it interrupts, while words expanded one after another reuse the same memory.
Expansion pool[MAX_EXPANSION_DEPTH];
int pool_depth;

// Claims the next pool slot for its lifetime. Scopes must end in reverse order of creation, since
// the destructor only lowers pool_depth; copying is deleted because a second destructor would free
// a slot twice.
class ExpansionScope {
 public:
  ExpansionScope() {
    // The test comes before the increment, so a refused scope leaves pool_depth as it was.
    if (pool_depth >= MAX_EXPANSION_DEPTH) raise_shell_error("expansion nested too deeply");
    e_ = &pool[pool_depth++];
    e_->out.length = 0;
    e_->region_count = 0;
    e_->substs = nullptr;
  }
  ~ExpansionScope() {
    --pool_depth;
    // Keep the buffer for the next word unless it grew large.
    if (e_->out.capacity > (1u << 20)) e_->out.release();
  }
  ExpansionScope(const ExpansionScope&) = delete;
  ExpansionScope& operator=(const ExpansionScope&) = delete;
  Expansion& get() { return *e_; }

 private:
  Expansion* e_;
};

// An unset IFS means space, tab and newline, whereas an IFS set to the empty string is returned as
// it is and turns splitting at characters off.
const char* ifs_value() {
  const char* ifs = lookup_variable("IFS");
  return ifs ? ifs : " \t\n";
}

// Recursive walker over the marked word text. text() copies literals and hands each marker to a
// helper; variable() calls text() again for its operand. Each parsing method returns the position
// where its caller goes on, and text() stops on a closing marker without consuming it, so the
// caller steps over it.
class Expander {
 public:
  explicit Expander(Expansion& e) : e_(e), out_(e.out) {}

  const char* text(const char* p, unsigned flags);

 private:
  void put_value(const char* v, size_t n, unsigned flags);
  void put_value(const char* v, unsigned flags) { put_value(v, strlen(v), flags); }
  const char* tilde(const char* p, unsigned flags);
  const char* variable(const char* p, unsigned flags);
  void put_positional(char which, unsigned flags);
  void command_subst(unsigned flags);
  void process_subst(int marker, unsigned flags);
  const char* arith(const char* p, unsigned flags);
  // An unused operand is still walked in full rather than searched for its end: the walk finds the
  // matching end marker through nested expansions, and each command or process substitution on the
  // way takes its node off substs, which keeps later substitutions paired with their own nodes.
  const char* skip_operand(const char* p, unsigned flags) {
    return text(p, (flags & ~EXP_ASSIGN_TILDE) | EXP_DISCARD | EXP_IN_OPERAND);
  }
  // Expands an operand into a separate string with quoting removed.
  char* operand_string(const char* p, const char** end, unsigned flags, bool pattern);
  // Marks everything written since start as open to splitting. Quoted results get no region, and
  // that alone is what keeps "$x" in one field.
  void record(size_t start, unsigned flags) {
    if ((flags & EXP_SPLIT_GLOB) && !(flags & (EXP_QUOTED | EXP_DISCARD)))
      e_.record(start, out_.length, false);
  }

  Expansion& e_;
  ByteBuffer& out_;
};

// Bytes that need MARK_ESCAPE when copied in: 1 for the markers, 2 for the
// characters special to patterns once the value is quoted.
struct EscapeTable {
  uint8_t kind[256];
  // The kinds are separate bits, so put_value can test for markers alone with mask 1 or for
  // markers and pattern characters with mask 3.
  constexpr EscapeTable() : kind() {
    for (int c = MARK_ESCAPE; c <= MARK_PROC_SUBST_IN; ++c) kind[c] = 1;
    for (const char* p = "\\!*-:=?[]~"; *p; ++p) kind[(unsigned char)*p] = 2;
  }
};
constexpr EscapeTable escape_table;

// Copies a value; quoted values in pattern or glob contexts are escaped so
// that their characters match literally.
void Expander::put_value(const char* v, size_t n, unsigned flags) {
  if (flags & EXP_DISCARD) return;
  // Markers are escaped in every context, pattern characters just when a quoted value goes into a
  // glob or pattern. With x='*', "$x" in a word to be globbed is stored as MARK_ESCAPE and '*',
  // which is_glob_pattern steps over; unquoted $x stores a bare '*'.
  uint8_t mask = (flags & EXP_QUOTED) && (flags & (EXP_SPLIT_GLOB | EXP_PATTERN)) ? 3 : 1;
  // In the worst case every byte gains a MARK_ESCAPE, so up to n * 2 bytes are written through q
  // below without further checks.
  out_.reserve(n * 2);
  char* q = out_.data + out_.length;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(v);
  const unsigned char* end = p + n;
  while (p < end) {
    const unsigned char* run = p;
    while (p < end && !(escape_table.kind[*p] & mask)) ++p;
    memcpy(q, run, size_t(p - run));
    q += p - run;
    if (p == end) break;
    *q++ = char(MARK_ESCAPE);
    *q++ = char(*p++);
  }
  out_.length = size_t(q - out_.data);
}

const char* Expander::tilde(const char* p, unsigned flags) {
  // p points at '~'.
  const char* q = p + 1;
  bool assign = flags & EXP_ASSIGN_TILDE;
  while (*q && *q != '/' && (unsigned char)*q != MARK_VAR_END && !(assign && *q == ':')) {
    // A marker inside the name, such as a quote or an expansion, means the tilde is not expanded;
    // returning p makes the caller copy '~' as ordinary text. MARK_VAR_END is let through by the
    // loop condition, so the name in ${x-~} simply ends there.
    if (is_marker((unsigned char)*q)) return p;
    ++q;
  }
  std::string name(p + 1, size_t(q - p - 1));
  const char* home;
  if (name.empty()) {
    home = lookup_variable("HOME");
  } else {
    struct passwd* pw = getpwnam(name.c_str());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home) return p;
  if (!(flags & EXP_DISCARD)) {
    // The directory is inserted as if quoted and without a region, so spaces or pattern characters
    // in it are neither split nor matched.
    put_value(home, (flags | EXP_QUOTED) & ~EXP_DISCARD);
  }
  return q;
}

const char* Expander::text(const char* p, unsigned flags) {
  bool discard = flags & EXP_DISCARD;
  bool after_equals = flags & EXP_AFTER_EQUALS;
  if ((flags & (EXP_TILDE | EXP_ASSIGN_TILDE)) && *p == '~' && !(flags & EXP_QUOTED))
    p = tilde(p, flags);
  // Literal text in the operand of ${x-word} / ${x+word} outside quotes is
  // split like the values around it.
  bool split_literal = (flags & EXP_IN_OPERAND) && (flags & EXP_SPLIT_GLOB);
  for (;;) {
    const char* run = p;
    while (*p && !is_marker((unsigned char)*p) &&
           !((flags & EXP_ASSIGN_TILDE) && (*p == '=' || *p == ':')))
      ++p;
    if (p > run && !discard) {
      size_t start = out_.length;
      out_.append(run, size_t(p - run));
      if (split_literal && !(flags & EXP_QUOTED)) e_.record(start, out_.length, false);
    }
    unsigned char c = (unsigned char)*p;
    switch (c) {
      case 0:
        return p;
      case '=':
      case ':':
        if (!discard) out_.put(char(c));
        ++p;
        // Only the first '=' starts the assigned value, and a ':' counts only after it. In
        // PATH=~/a:~/b both tildes are tried; in a:~/b, with no '=' before it and no
        // EXP_AFTER_EQUALS, the tilde stays.
        if (c == '=') {
          if (after_equals) continue;
          after_equals = true;
        } else if (!after_equals) {
          continue;
        }
        if (*p == '~' && !(flags & EXP_QUOTED)) p = tilde(p, flags);
        continue;
      case MARK_ESCAPE:
        if (!p[1]) return p + 1;
        if (!discard) {
          out_.put(char(MARK_ESCAPE));
          out_.put(p[1]);
        }
        p += 2;
        continue;
      case MARK_QUOTE: {
        // Encoding of a lone $@ up to its closing quote. This form writes no MARK_QUOTE, so "$@"
        // with no positional parameters leaves no output and no field. Other quoted text does
        // leave its markers, and these are what make "" yield one empty field.
        static const char dollar_at[] = {char(MARK_VAR_BEGIN), char(SUBST_PLAIN), '@', '=',
                                         char(MARK_QUOTE), 0};
        if (!(flags & EXP_QUOTED) && (flags & EXP_SPLIT_GLOB) &&
            strncmp(p + 1, dollar_at, 5) == 0) {
          put_positional('@', flags | EXP_QUOTED);
          p += 6;
          continue;
        }
        // Toggling instead of setting lets quotes inside the operand of a quoted ${...} switch
        // quoting off and on again. The change is local to this call, because flags is passed by
        // value.
        flags ^= EXP_QUOTED;
        if (!discard) out_.put(char(MARK_QUOTE));
        ++p;
        continue;
      }
      case MARK_VAR_BEGIN:
        p = variable(p + 1, flags);
        continue;
      case MARK_VAR_END:
      case MARK_ARITH_END:
        return p;
      case MARK_COMMAND_SUBST:
        command_subst(flags);
        ++p;
        continue;
      case MARK_PROC_SUBST_IN:
      case MARK_PROC_SUBST_OUT:
        process_subst(c, flags);
        ++p;
        continue;
      case MARK_ARITH_BEGIN:
        p = arith(p + 1, flags);
        continue;
      default:  // MARK_UNUSED: taken literally
        if (!discard) {
          out_.put(char(MARK_ESCAPE));
          out_.put(char(c));
        }
        ++p;
        continue;
    }
  }
}

char* Expander::operand_string(const char* p, const char** end, unsigned flags, bool pattern) {
  size_t start = out_.length;
  // EXP_SPLIT_GLOB is dropped on purpose: a region recorded here would point at output that is cut
  // off again below. A pattern also ignores outer quotes, so in "${x#$y}" the characters of $y
  // stay active, while quotes inside the operand still protect theirs.
  unsigned f = (flags & (EXP_DISCARD | EXP_TILDE)) | EXP_IN_OPERAND;
  if (pattern) f |= EXP_PATTERN;
  else f |= flags & EXP_QUOTED;
  *end = text(p, f);
  out_.put('\0');
  char* result = remove_quoting(out_.data + start, pattern);
  // The operand was built at the tail of the shared output only for a moment. Cutting back to
  // start leaves the word as it was before, and the result lives on in scratch memory.
  out_.length = start;
  return result;
}

// A NUL-terminated text that lives at least until the next call.
struct ParamValue {
  bool set;
  const char* value;
};

// Builds the value of $- from the options whose setting is exactly 1, last table entry first. The
// buffer is static and overwritten by the next call, so fetch_param copies it.
const char* special_letters() {
  static char letters[OPTION_COUNT + 1];
  int n = 0;
  for (int i = OPTION_COUNT - 1; i >= 0; --i)
    if (option_table[i].letter && shell_options[i] == 1) letters[n++] = option_table[i].letter;
  letters[n] = '\0';
  return letters;
}

// Looks up a special, positional or named parameter. Built values are kept in scratch, so the
// caller must keep that string alive and unchanged while it uses the result; others point straight
// at the stored value.
ParamValue fetch_param(const char* name, size_t len, std::string& scratch) {
  char c = name[0];
  if (len == 1 && !(c >= '0' && c <= '9') && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) {
    char num[32];
    switch (c) {
      case '#':
        snprintf(num, sizeof num, "%d", positional.count);
        break;
      case '?':
        snprintf(num, sizeof num, "%d", exit_status);
        break;
      case '$':
        snprintf(num, sizeof num, "%d", int(shell_pid));
        break;
      case '!':
        if (!background_pid) return {false, nullptr};
        snprintf(num, sizeof num, "%d", int(background_pid));
        break;
      case '-':
        scratch = special_letters();
        return {true, scratch.c_str()};
      case '@':
      case '*': {
        const char* ifs = lookup_variable("IFS");
        // An empty IFS makes sep NUL, and the loop then joins the parameters of $* with nothing
        // between them.
        char sep = c == '@' ? ' ' : (ifs ? ifs[0] : ' ');
        scratch.clear();
        for (int i = 0; i < positional.count; ++i) {
          if (i && sep) scratch.push_back(sep);
          scratch += positional.values[i];
        }
        return {positional.count > 0, scratch.c_str()};
      }
      default:
        return {false, nullptr};
    }
    scratch = num;
    return {true, scratch.c_str()};
  }
  if (c >= '0' && c <= '9') {
    long n = 0;
    for (size_t i = 0; i < len; ++i) {
      n = n * 10 + (name[i] - '0');
      // Giving up past this bound keeps a long run of digits from growing n further; such a
      // parameter counts as unset.
      if (n > 1000000000) return {false, nullptr};
    }
    if (n == 0) return {true, arg0 ? arg0 : ""};
    if (n > positional.count) return {false, nullptr};
    return {true, positional.values[n - 1]};
  }
  scratch.assign(name, len);
  const char* v = lookup_variable(scratch.c_str());
  return {v != nullptr, v};
}

// Writes $@ or $* so that split_fields can tell the parameters apart. With a and b set, "$@" in a
// splitting context becomes a NUL b in a quoted_at region, while "$*" becomes one text joined by
// the first byte of IFS, with no region.
void Expander::put_positional(char which, unsigned flags) {
  if (flags & EXP_DISCARD) return;
  bool quoted = flags & EXP_QUOTED;
  bool split = flags & EXP_SPLIT_GLOB;
  size_t start = out_.length;
  int sep;
  if (split && (which == '@' || !quoted)) {
    sep = 0;  // NUL: a field boundary
  } else if (which == '@') {
    sep = ' ';
  } else {
    const char* ifs = lookup_variable("IFS");
    sep = ifs ? (unsigned char)ifs[0] : ' ';
    // IFS set but empty joins without a separator, unlike an unset IFS, which gives a space.
    if (ifs && !*ifs) sep = -1;
  }
  for (int i = 0; i < positional.count; ++i) {
    if (i && sep >= 0) out_.put(char(sep));
    put_value(positional.values[i], flags);
  }
  // With no parameters nothing was written, and recording a quoted_at region would make
  // split_fields produce an empty field.
  if (split && positional.count > 0) {
    if (quoted && which == '@') e_.record(start, out_.length, true);
    else if (!quoted) e_.record(start, out_.length, false);
  }
}

// A pattern that starts (ends) with a plain byte only matches text that
// starts (ends) with that byte: -1 when it does not.
int first_plain_byte(const char* pattern) {
  unsigned char c = (unsigned char)pattern[0];
  return c && !strchr("*?[\\", c) ? c : -1;
}

// A ']' is excluded here but not in first_plain_byte, because it may close a bracket expression,
// whose match need not end in ']'.
int last_plain_byte(const char* pattern, size_t length) {
  unsigned char c = length ? (unsigned char)pattern[length - 1] : 0;
  return c && !strchr("*?[]\\", c) ? c : -1;
}

// Trims value by pattern; returns the kept part as [*keep, *keep + *len).
void trim(int kind, const char* value, const char* pattern, const char** keep, size_t* len) {
  size_t n = strlen(value);
  *keep = value;
  *len = n;
  size_t plen = strlen(pattern);
  // A star after a backslash is taken as literal. For an escaped backslash followed by a star this
  // misses a real one, which costs the shortcut below but not the result.
  bool ends_star = plen && pattern[plen - 1] == '*' && (plen < 2 || pattern[plen - 2] != '\\');
  int first = first_plain_byte(pattern);
  int last = last_plain_byte(pattern, plen);
  // Prefixes [0, i) and suffixes [i, n) worth trying.
  auto prefix_may_match = [&](size_t i) {
    return last < 0 || (i > 0 && (unsigned char)value[i - 1] == last);
  };
  auto suffix_may_match = [&](size_t i) {
    return first < 0 || (i < n && (unsigned char)value[i] == first);
  };
  switch (kind) {
    // Shortest prefix first. For a.b.c and the pattern *. the first hit is i = 2, which keeps b.c;
    // the longest form counts down, hits at i = 4 and keeps c.
    case SUBST_TRIM_PREFIX:
      for (size_t i = 0; i <= n; ++i) {
        if (prefix_may_match(i) && pattern_match_n(pattern, value, i)) {
          *keep = value + i;
          *len = n - i;
          return;
        }
      }
      return;
    case SUBST_TRIM_PREFIX_LONGEST:
      for (size_t i = n + 1; i-- > 0;) {
        if (prefix_may_match(i) && pattern_match_n(pattern, value, i)) {
          *keep = value + i;
          *len = n - i;
          return;
        }
        // If a pattern ending in an active star matched some prefix, the star would also take in
        // the rest and match the whole value. Failing on the whole value therefore rules out all
        // shorter prefixes.
        if (ends_star && i == n) return;
      }
      return;
    // Shortest suffix first, so the start moves backwards. For a.b.c and the pattern .* the first
    // hit is i = 3, which keeps a.b; the longest form starts at 0, hits at i = 1 and keeps a.
    case SUBST_TRIM_SUFFIX:
      for (size_t i = n + 1; i-- > 0;) {
        if (suffix_may_match(i) && pattern_match_n(pattern, value + i, n - i)) {
          *len = i;
          return;
        }
      }
      return;
    case SUBST_TRIM_SUFFIX_LONGEST:
      for (size_t i = 0; i <= n; ++i) {
        if (suffix_may_match(i) && pattern_match_n(pattern, value + i, n - i)) {
          *len = i;
          return;
        }
      }
      return;
  }
}

bool has_glob_chars(const char* pattern) {
  for (const char* p = pattern; *p; ++p)
    if (*p == '*' || *p == '?' || *p == '[' || *p == '\\') return true;
  return false;
}

// The longest match of pattern at the start of s: its length, or -1.
long longest_match_at(const char* pattern, bool plain, size_t plen, const char* s, size_t n) {
  // Without pattern characters there is one possible length, so a comparison replaces a match
  // attempt for each length.
  if (plain) return plen <= n && memcmp(pattern, s, plen) == 0 ? long(plen) : -1;
  for (size_t i = n + 1; i-- > 0;)
    if (pattern_match_n(pattern, s, i)) return long(i);
  return -1;
}

// Splits the marked operand of ${x/p/r} at its first unescaped top-level '/'
// (not the first byte).
const char* find_replace_slash(const char* p) {
  int depth = 0;
  const char* start = p;
  for (; *p; ++p) {
    unsigned char c = (unsigned char)*p;
    if (c == MARK_ESCAPE) {
      if (!p[1]) break;
      ++p;
      continue;
    }
    if (c == MARK_VAR_BEGIN) {
      ++depth;
      ++p;  // subtype
      // A plain expansion has no end marker: skip its name.
      if ((unsigned char)*p == SUBST_PLAIN) {
        --depth;
        while (p[1] && p[1] != '=') ++p;
        if (p[1]) ++p;
      }
      continue;
    }
    if (c == MARK_VAR_END) {
      if (depth == 0) return nullptr;
      --depth;
      continue;
    }
    // A slash in the first position belongs to the pattern, so an operand beginning with '/' can
    // replace slashes.
    if (c == '/' && depth == 0 && p != start) return p;
  }
  return nullptr;
}

// Expands one parameter whose encoding is a subtype byte, the name, '=', and for all kinds but
// SUBST_PLAIN an operand closed by MARK_VAR_END. p points at the subtype byte. Every path must
// consume the operand exactly once, by expanding or by skipping it, or later substitutions would
// get the wrong nodes.
const char* Expander::variable(const char* p, unsigned flags) {
  int subtype = (unsigned char)*p++;
  const char* name = p;
  while (*p != '=') ++p;
  size_t namelen = size_t(p - name);
  ++p;
  int kind = subtype & SUBST_KIND_MASK;
  bool colon = subtype & SUBST_COLON;
  bool discard = flags & EXP_DISCARD;
  bool multi = namelen == 1 && (name[0] == '@' || name[0] == '*');
  std::string holder;
  ParamValue pv = fetch_param(name, namelen, holder);
  // The colon forms treat an empty value like an unset one: with x set to nothing, ${x-a} gives
  // nothing and ${x:-a} gives a.
  bool empty_or_unset = !pv.set || (colon && (!pv.value || !*pv.value));

  if (kind == SUBST_BAD) {
    if (!discard) raise_syntax_error("bad substitution");
    return skip_operand(p, flags) + 1;
  }
  // The four excluded operators deal with unset parameters themselves, and $@ and $* are allowed
  // to be empty.
  if (!pv.set && option_on(OPT_NOUNSET) && !discard && !multi && kind != SUBST_DEFAULT &&
      kind != SUBST_ALTERNATE && kind != SUBST_ASSIGN && kind != SUBST_ERROR)
    raise_shell_error("%.*s: parameter not set", int(namelen), name);

  auto put_param = [&](unsigned f) {
    size_t start = out_.length;
    if (multi) {
      put_positional(name[0], f);
      return;
    }
    if (pv.set) put_value(pv.value, f);
    record(start, f);
  };

  switch (kind) {
    case SUBST_PLAIN:
      if (!discard) put_param(flags);
      // A plain expansion has no operand and no end marker, so nothing is skipped after the '='.
      return p;
    case SUBST_LENGTH: {
      if (!discard) {
        char num[32];
        // $@ and $* count their value: the parameters joined as in x="$@".
        long long n = pv.set ? (long long)strlen(pv.value) : 0;
        snprintf(num, sizeof num, "%lld", n);
        size_t start = out_.length;
        out_.append(num);
        record(start, flags);
      }
      return skip_operand(p, flags) + 1;
    }
    case SUBST_DEFAULT:
    case SUBST_ALTERNATE: {
      bool use_operand = kind == SUBST_DEFAULT ? empty_or_unset : !empty_or_unset;
      // The operand is expanded straight into the output with the caller's quoting and splitting
      // flags, so its parts become regions of their own, and a "$@" inside it can still give
      // several fields.
      if (use_operand && !discard)
        return text(p, (flags & ~EXP_ASSIGN_TILDE) | EXP_IN_OPERAND) + 1;
      if (kind == SUBST_DEFAULT && !discard) put_param(flags);
      return skip_operand(p, flags) + 1;
    }
    case SUBST_ASSIGN: {
      if (!empty_or_unset || discard) {
        if (!discard) put_param(flags);
        return skip_operand(p, flags) + 1;
      }
      const char* end;
      char* value = operand_string(p, &end, flags, false);
      std::string var(name, namelen);
      // Positional and special parameters cannot be assigned this way. The operand has already
      // been expanded at this point, so its side effects remain even when the name is refused.
      if (!is_valid_name(var.c_str())) raise_shell_error("%s: bad variable name", var.c_str());
      set_variable(var.c_str(), value, 0);
      size_t start = out_.length;
      // The expansion yields the assigned text, with quoting already removed, and the caller's
      // flags then decide whether it is split like any other value.
      put_value(value, flags);
      record(start, flags);
      return end + 1;
    }
    case SUBST_ERROR: {
      if (!empty_or_unset || discard) {
        if (!discard) put_param(flags);
        return skip_operand(p, flags) + 1;
      }
      const char* end;
      char* message = operand_string(p, &end, flags, false);
      if (*message)
        raise_shell_error("%.*s: %s", int(namelen), name, message);
      raise_shell_error("%.*s: parameter not set%s", int(namelen), name, colon ? " or null" : "");
    }
    case SUBST_TRIM_SUFFIX:
    case SUBST_TRIM_SUFFIX_LONGEST:
    case SUBST_TRIM_PREFIX:
    case SUBST_TRIM_PREFIX_LONGEST: {
      if (discard) return skip_operand(p, flags) + 1;
      const char* end;
      std::string pattern = operand_string(p, &end, flags, true);
      std::string value = pv.set ? pv.value : "";
      const char* keep;
      size_t len;
      trim(kind, value.c_str(), pattern.c_str(), &keep, &len);
      size_t start = out_.length;
      put_value(keep, len, flags);
      record(start, flags);
      return end + 1;
    }
    case SUBST_SUBSTRING: {
      if (discard) return skip_operand(p, flags) + 1;
      const char* end;
      std::string spec = operand_string(p, &end, flags, false);
      std::string value = pv.set ? pv.value : "";
      long long n = (long long)value.size();
      size_t colon_at = spec.find(':');
      long long offset = arith_expand(spec.substr(0, colon_at).c_str());
      long long length = n;
      bool have_length = colon_at != std::string::npos;
      if (have_length) length = arith_expand(spec.substr(colon_at + 1).c_str());
      // Clamping both numbers to 32 bits keeps the additions below far from overflow, whatever the
      // expressions gave.
      if (offset > INT32_MAX) offset = INT32_MAX;
      if (offset < INT32_MIN) offset = INT32_MIN;
      if (length > INT32_MAX) length = INT32_MAX;
      if (length < INT32_MIN) length = INT32_MIN;
      // A negative offset counts from the end, and one that reaches past the beginning starts at
      // 0. For abcdef, -4 becomes 2 and gives cdef.
      if (offset < 0) offset += n;
      if (offset < 0) offset = 0;
      size_t start = out_.length;
      if (offset < n) {
        long long rest = n - offset;
        // A negative length leaves that many bytes off the end. For abcdef with offset 1 and
        // length -2, rest is 5 and the length becomes 3, giving bcd; a result still below zero
        // gives nothing.
        if (have_length && length < 0) length = rest + length;
        if (length < 0) length = 0;
        if (length > rest) length = rest;
        put_value(value.data() + offset, size_t(length), flags);
      }
      record(start, flags);
      return end + 1;
    }
    case SUBST_REPLACE:
    case SUBST_REPLACE_ALL: {
      if (discard) return skip_operand(p, flags) + 1;
      // The operand ends at its MARK_VAR_END; split it into pattern and replacement.
      const char* op_end = p;
      {
        // Find the matching end marker without expanding.
        int depth = 0;
        for (; *op_end; ++op_end) {
          unsigned char c = (unsigned char)*op_end;
          if (c == MARK_ESCAPE) {
            if (op_end[1]) ++op_end;
            continue;
          }
          if (c == MARK_VAR_BEGIN) {
            ++op_end;
            if ((unsigned char)*op_end != SUBST_PLAIN) ++depth;
            else
              while (op_end[1] && op_end[1] != '=') ++op_end;
            continue;
          }
          if (c == MARK_VAR_END) {
            if (depth == 0) break;
            --depth;
          }
        }
      }
      std::string operand(p, size_t(op_end - p));
      const char* slash = find_replace_slash(operand.c_str());
      std::string pat_text = slash ? operand.substr(0, size_t(slash - operand.c_str())) : operand;
      std::string rep_text = slash ? operand.substr(size_t(slash - operand.c_str()) + 1) : "";
      const char* dummy;
      // Pattern before replacement: substitution nodes are taken in text order. Both are expanded
      // once, so a command in the replacement runs a single time however many matches there are.
      std::string pattern = operand_string(pat_text.c_str(), &dummy, flags, true);
      std::string replacement = operand_string(rep_text.c_str(), &dummy, flags, false);
      std::string value = pv.set ? pv.value : "";
      size_t start = out_.length;
      if (pattern.empty()) {
        put_value(value.data(), value.size(), flags);
      } else {
        bool plain = !has_glob_chars(pattern.c_str());
        bool leading_star = pattern[0] == '*';
        std::string result;
        size_t i = 0;
        size_t n = value.size();
        bool done = false;
        while (i < n && !done) {
          long m = longest_match_at(pattern.c_str(), plain, pattern.size(), value.data() + i, n - i);
          // Empty matches do not count, which guarantees that i moves on in every round. For
          // banana with an replaced by X, the single form gives bXana and the repeated form bXXa.
          if (m > 0) {
            result += replacement;
            i += size_t(m);
            if (kind == SUBST_REPLACE) done = true;
            continue;
          }
          // With a leading star, a match starting further on could be stretched back to start
          // here, so a failure at this position means that no later one can match.
          if (leading_star) break;
          result.push_back(value[i++]);
        }
        result.append(value, i, std::string::npos);
        put_value(result.data(), result.size(), flags);
      }
      record(start, flags);
      return op_end + 1;
    }
  }
  return skip_operand(p, flags) + 1;
}

void Expander::command_subst(unsigned flags) {
  const NodeList* cell = e_.substs;
  // The node is taken before the discard test, so a skipped substitution uses up its node without
  // running.
  if (cell) e_.substs = cell->next;
  if (flags & EXP_DISCARD) return;
  ShellNode* tree = cell ? cell->node : nullptr;
  if (!tree) return;
  size_t start = out_.length;
  int fds[2];
  Job* job;
  pid_t pid;
  {
    InterruptHold hold;
    if (pipe(fds) < 0) raise_shell_error("can't create pipe: %s", strerror(errno));
    job = make_job(1);
    pid = fork_shell(job, tree, FORK_NO_JOB);
    if (pid == 0) {
      // The child never returns into the expansions in progress: their pool
      // slots are free again, so nesting $(...) is not limited by the pool.
      pool_depth = 0;
      close(fds[0]);
      // If standard output was closed, the pipe may already have landed on descriptor 1; closing
      // it then would lose the output.
      if (fds[1] != 1) {
        dup2(fds[1], 1);
        close(fds[1]);
      }
      shell_options[OPT_ERREXIT] = 0;
      child_run(tree, EV_EXIT);
    }
    // The parent must drop its own write end, or the read loop below would never see end of file.
    close(fds[1]);
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        check_interrupt();
        continue;
      }
      break;
    }
    if (n == 0) break;
    // NUL bytes are dropped: values are C strings, and inside an expansion
    // a NUL is the field boundary of "$@".
    const char* p = buffer;
    const char* end = buffer + n;
    while (p < end) {
      const char* nul = static_cast<const char*>(memchr(p, '\0', size_t(end - p)));
      const char* stop = nul ? nul : end;
      if (stop > p) put_value(p, size_t(stop - p), flags);
      p = nul ? nul + 1 : end;
    }
  }
  close(fds[0]);
  // Waiting comes after reading to the end, because a child that fills the pipe would block
  // forever if nobody read from it.
  last_command_subst_status = wait_for_job(job);
  while (out_.length > start && out_.data[out_.length - 1] == '\n') {
    // An escaped newline cannot occur: newlines are stored plainly.
    --out_.length;
  }
  record(start, flags);
}

void Expander::process_subst(int marker, unsigned flags) {
  const NodeList* cell = e_.substs;
  if (cell) e_.substs = cell->next;
  if (flags & EXP_DISCARD) return;
  ShellNode* tree = cell ? cell->node : nullptr;
  int fds[2];
  InterruptHold hold;
  if (pipe(fds) < 0) raise_shell_error("can't create pipe: %s", strerror(errno));
  bool input = marker == MARK_PROC_SUBST_IN;  // <(list): we read what it writes
  pid_t pid = fork_shell(nullptr, tree, FORK_NO_JOB);
  if (pid == 0) {
    pool_depth = 0;
    if (input) {
      close(fds[0]);
      if (fds[1] != 1) dup2(fds[1], 1), close(fds[1]);
    } else {
      close(fds[1]);
      if (fds[0] != 0) dup2(fds[0], 0), close(fds[0]);
    }
    child_run(tree, EV_EXIT);
  }
  int keep = input ? fds[0] : fds[1];
  // Closing the child's end here lets a reader of the pipe see end of file once the last writer is
  // gone.
  close(input ? fds[1] : fds[0]);
  // The descriptor moves to 64 or above, out of the way of the low numbers used in redirections.
  // If that fails, the original number is used.
  int moved = fcntl(keep, F_DUPFD, 64);
  if (moved >= 0) {
    close(keep);
    keep = moved;
  }
  record_close_on_restore(keep);
  char path[32];
  snprintf(path, sizeof path, "/dev/fd/%d", keep);
  size_t start = out_.length;
  put_value(path, flags);
  record(start, flags);
}

const char* Expander::arith(const char* p, unsigned flags) {
  size_t start = out_.length;
  // The expression is expanded as if quoted, so no regions or active pattern characters arise
  // inside it; text() comes back at MARK_ARITH_END. Nested parameters and commands are thus
  // replaced before the arithmetic is evaluated.
  const char* end = text(p, (flags & EXP_DISCARD) | EXP_QUOTED);
  if (*end) ++end;
  if (flags & EXP_DISCARD) return end;
  out_.put('\0');
  std::string expr = remove_quoting(out_.data + start, false);
  out_.length = start;
  long long v = arith_expand(expr.c_str());
  char num[32];
  snprintf(num, sizeof num, "%lld", v);
  out_.append(num);
  record(start, flags);
  return end;
}

// ---------------------------------------------------------------------------
// Field splitting and pathname expansion.

bool is_glob_pattern(const char* s) {
  // Works on marked text, so characters behind MARK_ESCAPE do not count. A '[' counts only if an
  // unescaped ']' follows, which spares a word such as [ a directory scan.
  for (const char* p = s; *p; ++p) {
    unsigned char c = (unsigned char)*p;
    if (c == MARK_ESCAPE) {
      if (!p[1]) break;
      ++p;
      continue;
    }
    if (c == '*' || c == '?') return true;
    if (c == '[') {
      for (const char* q = p + 1; *q; ++q) {
        if ((unsigned char)*q == MARK_ESCAPE) {
          if (!q[1]) break;
          ++q;
          continue;
        }
        if (*q == ']') return true;
      }
    }
  }
  return false;
}

// Works on the pattern after remove_quoting, where literal characters are protected by a backslash
// instead of a marker.
bool component_has_pattern(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '*' || s[i] == '?' || s[i] == '[') return true;
  }
  return false;
}

void append_unescaped(std::string& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '\\' && i + 1 < n) ++i;
    out.push_back(s[i]);
  }
}

// Matches one pattern component per level and recurses for the rest, with path as the shared
// prefix. It may return with literal components still appended to path, so the caller has to
// restore its own length, as the loop over the directory does.
void glob_search(std::string& path, const char* pattern, std::vector<char*>& results) {
  // Leading components without pattern characters are copied literally.
  for (;;) {
    const char* slash = strchr(pattern, '/');
    size_t n = slash ? size_t(slash - pattern) : strlen(pattern);
    if (component_has_pattern(pattern, n)) break;
    if (!slash) {
      size_t keep = path.size();
      append_unescaped(path, pattern, n);
      struct stat st;
      if (lstat(path.c_str(), &st) == 0) results.push_back(scratch_strndup(path.data(), path.size()));
      path.resize(keep);
      return;
    }
    append_unescaped(path, pattern, n);
    path.push_back('/');
    pattern = slash + 1;
  }
  const char* slash = strchr(pattern, '/');
  size_t n = slash ? size_t(slash - pattern) : strlen(pattern);
  std::string component(pattern, n);
  // Names beginning with a dot are matched only if the pattern itself begins with a literal dot,
  // possibly escaped.
  bool dot_ok = component[0] == '.' || (component[0] == '\\' && component.size() > 1 && component[1] == '.');
  DIR* dir = opendir(path.empty() ? "." : path.c_str());
  if (!dir) return;
  size_t keep = path.size();
  while (struct dirent* d = readdir(dir)) {
    if (interrupt_pending) break;
    if (d->d_name[0] == '.' && !dot_ok) continue;
    if (!pattern_match(component.c_str(), d->d_name)) continue;
    path.resize(keep);
    path += d->d_name;
    if (!slash) {
      results.push_back(scratch_strndup(path.data(), path.size()));
    } else {
      path.push_back('/');
      // Only directories can hold the rest of the pattern.
      glob_search(path, slash + 1, results);
    }
  }
  path.resize(keep);
  closedir(dir);
}

void add_field(ArgList* list, char* field) {
  // Decides on the marked field, since after quote removal a quoted star could no longer be told
  // from an active one. If nothing matches, control falls through and the word is added literally.
  if (!option_on(OPT_NOGLOB) && is_glob_pattern(field)) {
    char* pattern = remove_quoting(field, true);
    std::vector<char*> results;
    std::string path;
    path.reserve(strlen(pattern) + 256);
    glob_search(path, pattern, results);
    if (!results.empty()) {
      qsort(results.data(), results.size(), sizeof(char*), [](const void* a, const void* b) {
        return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
      });
      for (char* r : results) list->add(r);
      return;
    }
  }
  list->add(remove_quoting(field, false));
}

// Cuts the output into fields inside the recorded regions only; text between regions joins the
// field on either side, so a$x with x='1 2' gives a1 and 2. start is the beginning of the current
// field and carries over from one region to the next.
void split_fields(Expansion& e, ArgList* list, unsigned flags) {
  char* s = e.out.data;
  size_t n = e.out.length;
  char* string = scratch_strndup(s ? s : "", n);  // NUL bytes inside stay
  if (e.region_count == 0) {
    // Even a pair of quote markers makes n nonzero, so "" adds an empty field while an empty
    // output adds none.
    if (n) add_field(list, string);
    return;
  }
  (void)flags;
  const char* ifs_real = ifs_value();
  bool is_ifs[256] = {};
  for (const char* f = ifs_real; *f; ++f) is_ifs[(unsigned char)*f] = true;
  // put_positional separates the parameters of unquoted $@ and $* with NUL, which must split
  // whatever IFS holds.
  is_ifs[0] = true;
  size_t start = 0;
  bool nul_only = false;
  for (int r = 0; r < e.region_count; ++r) {
    const Region& reg = e.regions[r];
    nul_only = reg.quoted_at;
    size_t p = reg.start < start ? start : reg.start;
    bool ifs_space = false;
    while (p < reg.end) {
      unsigned char c = (unsigned char)string[p];
      if (c == MARK_ESCAPE) {
        p += 2;
        continue;
      }
      bool sep = c == 0 || (!nul_only && is_ifs[c]);
      if (!sep) {
        ++p;
        continue;
      }
      ifs_space = c == 0 || c == ' ' || c == '\t' || c == '\n';
      // In "$@" each NUL ends a field even if that field is empty, so the parameters a, empty and
      // b stay three. In unquoted $@ a NUL acts like white space and the empty one disappears.
      if (nul_only) ifs_space = false;
      if (p == start && ifs_space) {
        start = ++p;
        continue;
      }
      string[p] = '\0';
      add_field(list, string + start);
      ++p;
      if (!nul_only) {
        // Absorbs the rest of one separator: any IFS white space and at most one other IFS
        // character. With IFS holding a space and a colon, "a : b" gives a and b, while "a::b"
        // gives a, an empty field and b.
        while (p < reg.end) {
          unsigned char d = (unsigned char)string[p];
          if (d == MARK_ESCAPE || !is_ifs[d]) break;
          bool ws = d == 0 || d == ' ' || d == '\t' || d == '\n';
          if (!ws) {
            if (ifs_space) {
              ++p;
              ifs_space = false;
            } else {
              break;
            }
          } else {
            ++p;
          }
        }
      }
      start = p;
    }
  }
  // A last field is added if text remains, or if the last region was a "$@", whose final parameter
  // may be empty and must still count.
  if (start < n || nul_only) {
    string[n] = '\0';
    add_field(list, string + start);
  }
}

}  // namespace

namespace {

// Quote removal from text[0..n) into out, which is text itself when
// IN_PLACE: the output never runs ahead of the input (an escape marker and
// its byte become at most a backslash and the byte). Returns the output
// length.
template <bool IN_PLACE>
size_t unquote(char* out, const char* text, size_t n, bool glob) {
  char* q = out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + n;
  while (p < end) {
    const unsigned char* run = p;
    while (p < end && *p != MARK_QUOTE && *p != MARK_ESCAPE) ++p;
    if constexpr (IN_PLACE) {
      if (q != reinterpret_cast<const char*>(run)) memmove(q, run, size_t(p - run));
    } else {
      memcpy(q, run, size_t(p - run));
    }
    q += p - run;
    if (p == end) break;
    if (*p++ == MARK_QUOTE) continue;
    if (p == end) break;
    unsigned char c = *p++;
    // For a pattern, the quoted state turns into a backslash the matcher understands; '!', '-' and
    // '^' are included for their meaning inside brackets. MARK_ESCAPE followed by '*' becomes \*
    // here and a plain * otherwise.
    if (glob && strchr("!-?*[\\]^", c)) *q++ = '\\';
    *q++ = char(c);
  }
  return size_t(q - out);
}

}  // namespace

// The result is a new string in scratch memory and text is left alone. n + 1 bytes suffice because
// the output is never longer than the input.
char* remove_quoting(const char* text, bool glob) {
  size_t n = strlen(text);
  char* out = static_cast<char*>(scratch_alloc(n + 1));
  out[unquote<false>(out, text, n, glob)] = '\0';
  return out;
}

// Expands a word either into fields added to list, returning null, or without a list into one
// string that is returned. The node list is walked through a pointer in the slot, so the word
// itself is not changed.
char* expand_word(WordNode* word, ArgList* list, unsigned flags) {
  ExpansionScope scope;
  Expansion& e = scope.get();
  e.substs = word->substs;
  Expander x(e);
  // Without a list there is nowhere to put several fields, so splitting is off and $@ is joined
  // with spaces.
  if (!list) flags &= ~EXP_SPLIT_GLOB;
  x.text(word->text, flags);
  if (list) {
    if (flags & EXP_SPLIT_GLOB) {
      split_fields(e, list, flags);
    } else {
      e.out.put('\0');
      list->add(remove_quoting(e.out.data, false));
    }
    return nullptr;
  }
  bool glob = (flags & EXP_PATTERN) != 0;
  // A large result (a big here-document or $(...)) is unquoted in place and
  // its buffer handed to the scratch stack rather than copied.
  if (e.out.length >= (1u << 16)) {
    e.out.length = unquote<true>(e.out.data, e.out.data, e.out.length, glob);
    return scratch_adopt(e.out);
  }
  e.out.put('\0');
  return remove_quoting(e.out.data, glob);
}


namespace {

const char* arith_lookup(void*, std::string_view name) {
  return lookup_variable_n(name.data(), name.size());
}

void arith_assign(void*, std::string_view name, int64_t value) {
  char small[64];
  // The name is a view without a terminating NUL, while set_variable_int is given a C string.
  // Names of up to 63 bytes are copied to the stack and longer ones to a std::string.
  if (name.size() < sizeof small) {
    memcpy(small, name.data(), name.size());
    small[name.size()] = '\0';
    set_variable_int(small, (long long)value);
    return;
  }
  std::string n(name);
  set_variable_int(n.c_str(), (long long)value);
}

}  // namespace

long long arith_expand(const char* text) {
  ArithHooks hooks{arith_lookup, arith_assign, nullptr};
  ArithResult r = arith_evaluate(hooks, text);
  if (r.error) raise_shell_error("%s", r.error);
  return (long long)r.value;
}

// Quotes text so that the shell reads it back as one literal word. Without force, text made of
// plain characters is appended bare, and empty text adds nothing; with force it becomes ''.
void append_single_quoted(ByteBuffer& out, const char* text, bool force) {
  if (!force) {
    bool plain = true;
    for (const char* p = text; *p; ++p) {
      unsigned char c = (unsigned char)*p;
      if (!(strchr("+,-./:@]^_", c) && c) && !(c >= '0' && c <= '9') &&
          !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) {
        plain = false;
        break;
      }
    }
    if (plain) {
      out.append(text);
      return;
    }
  }
  out.put('\'');
  for (const char* p = text; *p;) {
    if (*p == '\'') {
      // A single quote cannot stand inside single quotes, so a run of them is put in double quotes
      // between two single-quoted parts: it's becomes 'it'"'"'s'.
      size_t n = strspn(p, "'");
      out.append("'\"");
      out.append(p, n);
      out.append("\"'");
      p += n;
      continue;
    }
    out.put(*p++);
  }
  out.put('\'');
}

char* single_quoted(const char* text) {
  ByteBuffer b{};
  append_single_quoted(b, text, true);
  char* r = scratch_strndup(b.data, b.length);
  b.release();
  return r;
}

// Expands text by the rules of a here-document. Apart from an interrupt, which is passed on, an
// unwind in reading or expanding it gives back a copy of the original text, so a bad prompt string
// still shows something.
char* expand_prompt_text(const char* text, bool for_editor) {
  ScratchMark mark = scratch_mark();
  try {
    WordNode* w;
    {
      InputGuard guard;
      push_string_source(text);
      w = lex_heredoc_text(for_editor);
    }
    // The guard's block has ended by now, so commands in the prompt run after the string source is
    // done with. The mark is not released on this path, because the result lives in scratch
    // memory.
    return expand_word(w, nullptr, 0);
  } catch (const ShellUnwind& u) {
    if (u.kind == UNWIND_INTERRUPT) throw;
    scratch_release(mark);
    return scratch_strdup(text);
  }
}
