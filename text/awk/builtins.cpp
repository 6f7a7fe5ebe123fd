// awk builtins: the simple ones and those driven by an argument descriptor,
// the substitution engine behind sub, gsub and gensub, the printf
// formatter, regular-expression operands with their cache, and the table of
// files and commands that print and getline reach.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "text/awk/awk.h"
#include "vorbix/diag.h"
#include "vorbix/numbers.h"
#include "vorbix/regex_search.h"
#include "vorbix/text.h"

namespace {

// Bounds of the signed and unsigned 64-bit ranges. As powers of two both are exact doubles, so the
// comparisons in format_piece are exact too.
constexpr double TWO_63 = 9223372036854775808.0;
constexpr double TWO_64 = 18446744073709551616.0;

// Dynamic expressions are compiled once per distinct text: a small cache,
// replaced round-robin.
struct CachedRegex {
  // Null marks a slot that holds nothing; cache_hit tests this first and dynamic_regex relies on
  // it to know whether there is anything to free.
  char* text;
  bool folded;
  regex_t re;
  // The literal text when the expression needs no regex, else null. The slot owns it, as it owns
  // text and fast, and frees all three when it is replaced.
  char* fixed;
  size_t fixed_length;
  AwkMatcher* fast;
};
constexpr int REGEX_CACHE_SIZE = 16;
CachedRegex regex_cache[REGEX_CACHE_SIZE];
int regex_cache_next;
int regex_cache_last;  // the entry found last: a loop usually asks for it again

// Pattern texts are short and asked for once per record: an inline loop
// costs less than the call.
inline bool cache_hit(const CachedRegex& c, const char* text, bool folded) {
  const char* a = c.text;
  // Case folding is part of the key: the same text compiled with and without REG_ICASE takes two
  // slots.
  if (!a || c.folded != folded) return false;
  while (*a && *a == *text) ++a, ++text;
  // The loop also stops at the end of the cached text, so equality here means both texts ended
  // together. A cached "ab" asked for as "abc" stops on NUL against 'c' and is no hit.
  return *a == *text;
}

// Looks at the last entry found, then at every slot, and compiles on a miss. The pointer returned
// leads into the cache: a hit does not renew an entry, so the very next miss may replace it.
// Finish with the result before another dynamic expression can be compiled.
const CachedRegex* dynamic_regex(const char* text) {
  bool folded = awk.ignore_case;
  if (cache_hit(regex_cache[regex_cache_last], text, folded)) return &regex_cache[regex_cache_last];
  for (int i = 0; i < REGEX_CACHE_SIZE; ++i) {
    if (cache_hit(regex_cache[i], text, folded)) {
      regex_cache_last = i;
      return &regex_cache[i];
    }
  }
  // Checked before a slot is chosen, so an expression refused here costs no cached entry.
  awk_check_regex_size(text);
  regex_cache_last = regex_cache_next;
  CachedRegex& c = regex_cache[regex_cache_next];
  regex_cache_next = (regex_cache_next + 1) % REGEX_CACHE_SIZE;
  if (c.text) {
    regfree(&c.re);
    free(c.text);
    free(c.fixed);
    awk_matcher_free(c.fast);
    // From here until the text is stored again the slot counts as empty, so an error that unwinds
    // out of the compile leaves nothing behind that a later lookup could match or free twice.
    c.text = c.fixed = nullptr;
    c.fast = nullptr;
  }
  int flags = folded ? REG_ICASE : 0;
  if (regcomp(&c.re, text, REG_EXTENDED | flags) != 0) {
    regcomp_or_die(&c.re, text, flags);
  } else {
    c.fixed = awk_fixed_string(text, &c.fixed_length);
    c.fast = awk_matcher_new(text, folded);
  }
  // Stored last, once the slot is complete, because a non-null text is what makes it visible to
  // cache_hit. The copy is needed since the caller's text may be a temporary that is cleared right
  // after the lookup.
  c.text = strdup_or_die(text);
  c.folded = folded;
  return &c;
}

bool fixed_search(const char* fixed, size_t fixed_length, bool folded, const char* text,
                  size_t length) {
  // Both finders give an offset, and an offset that is not below length means no match.
  if (!folded) return awk_find_literal(text, length, 0, fixed, fixed_length) < length;
  return find_ignoring_case(text, length, 0, fixed, fixed_length) < length;
}

// Argument lists are comma trees leaning right: a, (b, (c, d)).
int collect_arguments(AwkNode* list, AwkNode** out, int max) {
  int n = 0;
  while (list && n < max) {
    if (w_class(list->word) == C_COMMA) {
      out[n++] = list->left.node;
      list = list->right.node;
    } else {
      out[n++] = list;
      list = nullptr;
    }
  }
  return n;
}

// Goes through a signed 64-bit value because converting a negative or too large double straight to
// uint32_t is undefined. So -1 becomes 4294967295 and 4294967301 becomes 5.
uint32_t to_uint32(double d) { return (uint32_t)(uint64_t)awk_to_int64(d); }

AwkStream* new_stream(FILE* file, int fd, bool writing) {
  AwkStream* s = static_cast<AwkStream*>(zalloc_or_die(sizeof(AwkStream)));
  s->file = file;
  s->fd = fd;
  s->writing = writing;
  return s;
}

// Finds or creates the entry for a name; it does not open anything. The three standard entries go
// in when the table is empty, and close_stream_named never removes them.
AwkItem* stream_item(const char* name) {
  if (awk.streams->count == 0) {
    // The standard streams are always there under their device names.
    awk_table_find_or_add(awk.streams, "/dev/stdin")->value.extra.stream = new_stream(stdin, 0, false);
    awk_table_find_or_add(awk.streams, "/dev/stdout")->value.extra.stream = new_stream(stdout, 1, true);
    awk_table_find_or_add(awk.streams, "/dev/stderr")->value.extra.stream = new_stream(stderr, 2, true);
  }
  AwkItem* item = awk_table_find_or_add(awk.streams, name);
  // No FILE and descriptor -1 is the unopened state. The two openers test for it, and a failed
  // open leaves the entry in it so that a later attempt tries again.
  if (!item->value.extra.stream) item->value.extra.stream = new_stream(nullptr, -1, false);
  return item;
}

inline AwkStream* stream_of(AwkItem* item) { return static_cast<AwkStream*>(item->value.extra.stream); }

bool is_standard_stream(const AwkStream* s) {
  return s->file == stdin || s->file == stdout || s->file == stderr;
}

// Returns 0 for a name that was never used, otherwise what the closing call gave. The entry is
// removed as well, so using the name again opens it from the start: a file is reread from its top,
// a command runs again.
int close_stream_named(const char* name) {
  AwkItem* item = awk.streams->count ? awk_table_find(awk.streams, name) : nullptr;
  if (!item) return 0;
  AwkStream* s = stream_of(item);
  if (is_standard_stream(s)) {
    // Closing them would take the applet's own output away.
    fflush(s->file);
    return 0;
  }
  int r = 0;
  // Cleared so that a command which merely ended with a nonzero status does not record an error
  // left over from some earlier call.
  errno = 0;
  // The order of the tests matters. A pipe has both a FILE and a descriptor and must go through
  // pclose, which also waits for the command; a file opened for reading by awk_stream has a
  // descriptor alone.
  if (s->pipe && s->file) {
    // With the usual encoding a command that exits with 3 gives 768 here, unlike run_system, which
    // decodes the status and gives 3.
    r = pclose(s->file);  // the raw wait status
  } else if (s->file) {
    r = fclose(s->file);
  } else if (s->fd >= 0) {
    r = close(s->fd);
  }
  if (r != 0) awk_set_errno(errno);
  // The record is detached while the stream and its buffer still exist; the frees must stay below
  // this.
  awk_detach_record(s);
  free(s->buffer);
  free(s);
  item->value.extra.stream = nullptr;
  awk_table_remove(awk.streams, name);
  return r;
}

// One conversion of printf: the piece "%[flags][width][.prec]X" with one
// argument. The C formatter never sees positional or '*' forms.
void format_piece(std::string* out, const char* piece, size_t length, AwkValue* arg) {
  if (memchr(piece, '$', length)) awk_runtime_error("%n$ formats are not supported");
  // Passes what lies between the percent sign and the letter: for "%-5d", of length 4, that is the
  // two characters "-5".
  if (!awk_format_spec_ok(piece + 1, length - 2)) awk_runtime_error("Invalid format specifier");
  char conversion = piece[length - 1];
  std::string spec(piece, length - 1);
  char small[256];
  int n;
  // The type of value must be the one the finished spec names, as snprintf cannot check it. A
  // result of up to 255 bytes fits the local buffer; a longer one is charged to the budget first
  // and then formatted a second time into a string of the right size.
  auto emit = [&](auto value) {
    n = snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) awk_runtime_error("Invalid format specifier");
    if ((size_t)n < sizeof small) {
      out->append(small, (size_t)n);
    } else {
      awk_charge((size_t)n);
      std::string big((size_t)n + 1, '\0');
      snprintf(&big[0], big.size(), spec.c_str(), value);
      out->append(big.data(), (size_t)n);
    }
  };
  switch (conversion) {
    case 'c': {
      spec += 'c';
      // A number gives the byte of its low eight bits, so 321 prints "A" (321 - 256 = 65). Zero
      // writes a real NUL, which survives because emit appends by count. A text gives its first
      // byte.
      if (awk_is_numeric(arg)) {
        emit((int)(unsigned char)awk_to_int64(arg->number));
      } else {
        const char* t = awk_text(arg);
        if (*t) {
          emit((int)(unsigned char)*t);
        } else {
          // An empty text has no first byte, and %c would write its NUL. Formatting it as %s
          // writes no character but still honours the width.
          spec.back() = 's';
          emit("");
        }
      }
      return;
    }
    case 's':
      spec += 's';
      emit(awk_text(arg));
      return;
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
      // Through 64 bits, clamped: file sizes pass 2^31.
      double d = awk_number(arg);
      // Infinity and NaN have no integer value, so they are printed as the floating formatter
      // spells them.
      if (!isfinite(d)) {
        spec += 'f';
        emit(d);
      } else if (conversion == 'd' || conversion == 'i') {
        spec += "ll";
        spec += conversion;
        emit(awk_to_int64(d));
      } else {
        spec += "ll";
        spec += conversion;
        // Three ranges: from 2^64 up all bits are set, from 2^63 the double converts directly, and
        // below that it goes through the signed type, so that -1 with %u prints
        // 18446744073709551615.
        unsigned long long u = d >= TWO_64  ? ~0ull
                               : d >= TWO_63 ? (unsigned long long)d
                                             : (unsigned long long)awk_to_int64(d);
        emit(u);
      }
      return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      spec += conversion;
      emit(awk_number(arg));
      return;
  }
  // Length modifiers end up here too: the scan in awk_format_printf stops at the first letter, so
  // "%ld" arrives as "%l".
  awk_runtime_error("Invalid format specifier");
}

// The text of an argument that stays valid while later arguments run.
const char* stable_text(AwkValue** slot, AwkValue* temp, bool later_simple) {
  if (*slot != temp && !later_simple) {
    AwkValue copy{};
    copy.flags = (*slot)->flags & (VF_NUMBER | VF_CACHED | VF_INPUT | VF_ASSIGNED);
    copy.number = (*slot)->number;
    copy.text = (*slot)->text ? strdup_or_die((*slot)->text) : nullptr;
    awk_clear_value(temp);
    *temp = copy;
    *slot = temp;
  }
  return awk_text(*slot);
}

// True for what can be evaluated without running code: a missing node, an unsubscripted variable
// or parameter, a regex literal. A subscript disqualifies, since it may be any expression. Fields
// count as not simple here.
bool simple_node(const AwkNode* n) {
  if (!n) return true;
  uint32_t cls = w_class(n->word);
  return ((cls == C_VARIABLE || cls == C_PARAM) && !n->right.node) || cls == C_REGEX;
}

// The seconds since the epoch of a broken-down UTC time whose fields are
// not negative, normalised as mktime normalises (timegm is not everywhere).
double utc_seconds(const struct tm& tm) {
  long long year = 1900LL + tm.tm_year + tm.tm_mon / 12;
  long long month = tm.tm_mon % 12 + 1;
  // Days from 1970-01-01 of the first of that month, counting years from
  // March so that the leap day ends a year.
  long long y = year - (month <= 2);
  // Division truncates toward zero, so a negative year is shifted first to make this a floor;
  // year_of_era then stays within 0 to 399.
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long year_of_era = y - era * 400;
  // Day number of the first of the month counted from 1 March: March is month 0 and gives 0, April
  // is 1 and gives 155 / 5 = 31, January is 10 and gives 306.
  long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  long long days = era * 146097 + day_of_era - 719468 + (tm.tm_mday - 1);
  return (double)(days * 86400 + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec);
}

// Gives the exit status, 256 plus the signal number for a command that was killed (265 for signal
// 9), or -1 if none could be started. The flush comes first so that text already printed appears
// before the command's own output.
int run_system(const char* command) {
  awk_flush_all();
  if (!*command) return 0;
  if (awk.limits) return -1;  // a sandboxed run starts no commands
  int status = system(command);
  if (status == -1) return -1;
  if (WIFSIGNALED(status)) return 256 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

void awk_flush_all() { fflush(nullptr); }

// Returns the stream for reading, opening it on first use, or null with errno set. A name that is
// already open is returned as it is whatever the mode, which is how a loop over getline continues
// where it stopped.
AwkStream* awk_stream(const char* name, int mode) {
  AwkItem* item = stream_item(name);
  AwkStream* s = stream_of(item);
  if (awk.limits) {
    errno = EPERM;  // a sandboxed run reads nothing but its input (not even /dev/stdin)
    return nullptr;
  }
  // The standard streams leave here, as they have a FILE from the moment their entries are made.
  if (s->fd >= 0 || s->file) return s;
  if (mode == '|') {
    // Buffered output is written before the process is split, so that it comes out ahead of
    // whatever the command does.
    awk_flush_all();
    FILE* f = popen(name, "r");
    if (!f) return nullptr;
    s->file = f;
    s->fd = fileno(f);
    s->pipe = true;
    return s;
  }
  int fd = strcmp(name, "-") == 0 ? 0 : open(name, O_RDONLY);
  if (fd < 0) return nullptr;
  s->fd = fd;
  return s;
}

FILE* awk_output_stream(const char* name, int mode) {
  AwkItem* item = stream_item(name);
  AwkStream* s = stream_of(item);
  // The mode counts on the first use of a name only. So print > "f" truncates once and the prints
  // after it add to the same open file, until close() forgets it.
  if (s->file) return s->file;
  if (awk.limits) {
    // A sandboxed run writes to its memory output only.
    errno = EPERM;
    if (mode == '|') die_errno("popen");
    die_errno("can't open '%s'", name);
  }
  if (mode == '|') {
    awk_flush_all();
    s->file = popen(name, "w");
    if (!s->file) die_errno("popen");
    s->pipe = true;
  } else {
    s->file = fopen(name, mode == 'a' ? "a" : "w");
    if (!s->file) die_errno("can't open '%s'", name);
  }
  s->fd = fileno(s->file);
  s->writing = true;
  return s->file;
}

// A literal yields its precompiled forms and runs nothing. Any other node is evaluated, which may
// call user functions, and its text is looked up in the cache; callers that hold texts must have
// secured them before this call.
AwkPattern awk_regex_operand(AwkNode* node) {
  if (node && w_class(node->word) == C_REGEX) {
    const AwkRegex* r = node->left.regex;
    return awk.ignore_case ? AwkPattern{&r->folded, r->fast_folded}
                           : AwkPattern{&r->plain, r->fast_plain};
  }
  AwkValue t{};
  AwkValue* v = awk_run_operand(node, &t);
  const CachedRegex* c = dynamic_regex(awk_text(v));
  // Cleared only after the lookup, since the expression's text may live in t. The cache has its
  // own copy by now.
  awk_clear_value(&t);
  return AwkPattern{&c->re, c->fast};
}

// The copy returned belongs to the caller. On null, length is left untouched.
char* awk_fixed_string(const char* pattern, size_t* length) {
  std::string fixed;
  // A NUL cannot be searched for with strstr; such texts keep the regex.
  if (!regex_literal_text(pattern, true, &fixed) || fixed.find('\0') != std::string::npos)
    return nullptr;
  *length = fixed.size();
  return strdup_or_die(fixed.c_str());
}

// Tries the cheapest means first: a plain search, then the fast matcher, then regexec. The last
// one takes no length and reads to the NUL, so text must be terminated.
bool awk_regex_literal_test(const AwkRegex* r, const char* text, size_t length) {
  if (r->fixed) return fixed_search(r->fixed, r->fixed_length, awk.ignore_case, text, length);
  const AwkMatcher* fast = awk.ignore_case ? r->fast_folded : r->fast_plain;
  size_t so, eo;
  if (fast) return awk_matcher_search(fast, text, length, 0, 0, &so, &eo);
  return regexec(awk.ignore_case ? &r->folded : &r->plain, text, 0, nullptr, 0) == 0;
}

// The text must stay valid while node is evaluated, as a dynamic operand may run code that changes
// variables; awk_run_node copies the left side for that reason.
bool awk_regex_test(AwkNode* node, const char* text, size_t length) {
  if (node && w_class(node->word) == C_REGEX)
    return awk_regex_literal_test(node->left.regex, text, length);
  AwkValue t{};
  AwkValue* v = awk_run_operand(node, &t);
  const CachedRegex* c = dynamic_regex(awk_text(v));
  awk_clear_value(&t);
  if (c->fixed) return fixed_search(c->fixed, c->fixed_length, c->folded, text, length);
  size_t so, eo;
  if (c->fast) return awk_matcher_search(c->fast, text, length, 0, 0, &so, &eo);
  return regexec(&c->re, text, 0, nullptr, 0) == 0;
}

// Replaces every match if occurrence is 0 or less, else just that one. Returns the matches
// counted, not the replacements: asked for the third of two, it returns 2 and out equals source.
// out must not be the string that holds source or replacement, because it is cleared while both
// are still needed.
int awk_replace_matches(const AwkPattern& re, const char* replacement, long occurrence,
                        const char* source, size_t length, std::string* out, bool groups) {
  size_t pos = 0;
  int count = 0;
  regmatch_t m[10];
  // Only group references read the sub-matches, and regexec works harder
  // for every one it is asked for.
  const size_t nmatch = groups ? 10 : 1;
  const size_t replacement_length = strlen(replacement);
  // A replacement without backslash or ampersand means the same for every match, so it can go to
  // the matcher whole or be appended without parsing.
  const bool plain = !memchr(replacement, '\\', replacement_length) &&
                     !memchr(replacement, '&', replacement_length);
  if (re.fast && plain && occurrence <= 0) {
    if (awk.limits) {
      // What every byte matching would give (the budget is only counted).
      bool overflow = replacement_length && length > SIZE_MAX / (replacement_length + 1);
      awk_charge(overflow ? SIZE_MAX : length * (replacement_length + 1));
    }
    long n = awk_matcher_replace_all(re.fast, source, length, replacement, replacement_length, out);
    // A negative result means the matcher did not do the job; the general loop then starts over
    // with out cleared.
    if (n >= 0) return (int)n;
  }
  out->clear();
  // Replacing all: an empty match right where a match ended is no match,
  // so gsub(/b*/, "X") on "abc" gives "XaXcX" and gsub(/ *$/, ".") puts one
  // dot after "abc  ", as every other awk does. Counting up to one
  // occurrence (gensub's third argument) still counts it there, as gawk does.
  size_t last_end = SIZE_MAX;
  while (pos <= length && awk_pattern_search(re, source, length, pos, m, nmatch)) {
    size_t start = (size_t)m[0].rm_so, end = (size_t)m[0].rm_eo;
    if (start == end && start == last_end && occurrence <= 0) {
      out->append(source + pos, start - pos);
      if (start >= length) {
        pos = length;
        break;
      }
      out->push_back(source[start]);
      pos = start + 1;
      continue;
    }
    if (start != end) last_end = end;
    ++count;
    out->append(source + pos, start - pos);
    if (occurrence <= 0 || count >= occurrence) {
      if (plain) {
        awk_charge(replacement_length);
        out->append(replacement, replacement_length);
      } else {
        for (const char* r = replacement; *r;) {
          // k counts the backslashes before a character that may be special. Pairs become single
          // backslashes, and an odd one left over makes an ampersand literal but turns a digit
          // into a group reference. So \\& gives a backslash and the match, \& a plain ampersand,
          // and \\1 the two characters \1.
          size_t k = 0;
          while (r[k] == '\\') ++k;
          char c = r[k];
          bool digit = groups && c >= '0' && c <= '9';
          if (c == '&' || digit) {
            out->append(k / 2, '\\');
            if (c == '&') {
              awk_charge(end - start);
              if (k % 2 == 0)
                out->append(source + start, end - start);
              else
                out->push_back('&');
            } else if (k % 2 == 1) {
              const regmatch_t& g = m[c - '0'];
              // A group that took no part in the match has offset -1 and adds nothing.
              if (g.rm_so >= 0 && g.rm_eo >= g.rm_so) {
                awk_charge((size_t)(g.rm_eo - g.rm_so));
                out->append(source + g.rm_so, (size_t)(g.rm_eo - g.rm_so));
              }
            } else {
              out->push_back(c);
            }
            r += k + 1;
          } else {
            // Backslashes before any other character are kept as written. The run may also end the
            // text, hence the test before the next character is taken.
            out->append(r, k);
            r += k;
            if (*r) out->push_back(*r++);
          }
        }
      }
    } else {
      out->append(source + start, end - start);
    }
    pos = end;
    if (occurrence > 0 && count == occurrence) break;
    // After an empty match one source byte is copied and stepped over; otherwise the same empty
    // match would be found forever.
    if (start == end) {
      if (end >= length) break;
      out->push_back(source[end]);
      pos = end + 1;
    }
  }
  if (pos < length) out->append(source + pos, length - pos);
  return count;
}

int awk_replace_matches(const regex_t* re, const char* replacement, long occurrence,
                        const char* source, std::string* out, bool groups) {
  return awk_replace_matches(AwkPattern{re, nullptr}, replacement, occurrence, source,
                             strlen(source), out, groups);
}

void awk_format_printf(AwkNode* args, std::string* out) {
  AwkNode* list = args;
  // A copy, because the arguments are evaluated while it is being read and may assign the variable
  // the format came from.
  std::string format;
  out->clear();
  if (!list) return;
  AwkValue fv{};
  AwkNode* first = w_class(list->word) == C_COMMA ? list->left.node : list;
  format = awk_text(awk_run_node(first, &fv));
  awk_clear_value(&fv);
  list = w_class(list->word) == C_COMMA ? list->right.node : nullptr;
  const char* p = format.c_str();
  while (*p) {
    if (*p != '%') {
      const char* q = strchr(p, '%');
      size_t n = q ? (size_t)(q - p) : strlen(p);
      out->append(p, n);
      p += n;
      continue;
    }
    if (p[1] == '%') {
      out->push_back('%');
      p += 2;
      continue;
    }
    const char* q = p + 1;
    while (*q && !((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) {
      if (*q == '*') awk_runtime_error("%*x formats are not supported");
      ++q;
    }
    // No letter follows the percent sign, so the rest is ordinary text: "50%" prints as it stands.
    if (!*q) {
      out->append(p);
      break;
    }
    AwkNode* arg = nullptr;
    if (list) {
      if (w_class(list->word) == C_COMMA) {
        arg = list->left.node;
        list = list->right.node;
      } else {
        arg = list;
        list = nullptr;
      }
    }
    AwkValue t{};
    // With the arguments used up the conversion gets an empty value. Arguments beyond the last
    // conversion are never evaluated.
    AwkValue* v = arg ? awk_run_operand(arg, &t) : &t;
    format_piece(out, p, (size_t)(q - p + 1), v);
    awk_clear_value(&t);
    p = q + 1;
  }
}

// The caller has already evaluated the operand into left; arg only tells whether there was one. A
// comma node means two or more arguments, which none of these builtins takes.
AwkValue* awk_simple_builtin(AwkNode* node, AwkValue* left, AwkValue* result) {
  uint32_t op = w_subop(node->word);
  AwkNode* arg = node->left.node;
  if (arg && w_class(arg->word) == C_COMMA) awk_runtime_error("Too many arguments");
  double x = (node->word & W_LEFT_NUMBER) && arg ? awk_number(left) : 0;
  switch (op) {
    case B_INT: awk_set_number(result, awk_int(x)); break;
    case B_RAND: {
      if (arg) awk_runtime_error("Too many arguments");
      uint64_t r1 = (uint64_t)rand(), r2 = (uint64_t)rand(), r3 = (uint64_t)rand();
      // With 31-bit rand() results u stays below 2^63, so the quotient lies between 0 and 1.
      // Turning u into a double can round it up to 2^63 itself, and the clamp below keeps 1 from
      // being returned.
      uint64_t u = (r3 << 32) + (uint32_t)((r1 << 16) ^ r2);
      double d = (double)u * (1.0 / TWO_63);
      if (d >= 1) d = nextafter(1.0, 0.0);
      awk_set_number(result, d);
      break;
    }
    case B_COS: awk_set_number(result, cos(x)); break;
    case B_EXP: awk_set_number(result, exp(x)); break;
    case B_LOG: awk_set_number(result, log(x)); break;
    case B_SIN: awk_set_number(result, sin(x)); break;
    case B_SQRT: awk_set_number(result, sqrt(x)); break;
    case B_SRAND: {
      uint32_t previous = awk.seed;
      awk.seed = arg ? (uint32_t)(uint64_t)awk_to_int64(x) : (uint32_t)time(nullptr);
      srand(awk.seed);
      awk_set_number(result, previous);
      break;
    }
    case B_SYSTIME:
      if (arg) awk_runtime_error("Too many arguments");
      awk_set_number(result, (double)time(nullptr));
      break;
    case B_LENGTH: {
      if (!arg) left = awk.record;
      // A parameter refers to the caller's variable, perhaps through several calls, so the chain
      // is followed to see whether an array stands at its end. A scalar is still measured through
      // left, the parameter's own value.
      AwkValue* v = left;
      while ((v->flags & VF_ALIAS) && v->extra.target) v = v->extra.target;
      if (v->flags & VF_ARRAY) {
        awk_set_number(result, v->extra.table->count);
      } else {
        const char* text = awk_text(left);
        awk_set_number(result, (double)awk_text_length(left, text));
      }
      break;
    }
    case B_SYSTEM: {
      std::string command = awk_text(left);
      awk_set_number(result, run_system(command.c_str()));
      break;
    }
    case B_FFLUSH:
      if (!arg) {
        fflush(stdout);
      } else {
        std::string name = awk_text(left);
        if (name.empty()) {
          awk_flush_all();
        } else {
          AwkStream* s = stream_of(stream_item(name.c_str()));
          // A name without a FILE, because it is unopened or read through a bare descriptor,
          // flushes everything instead.
          if (s->file)
            fflush(s->file);
          else
            awk_flush_all();
        }
      }
      awk_set_number(result, 0);
      break;
    case B_CLOSE: {
      std::string name = awk_text(left);
      awk_set_number(result, close_stream_named(name.c_str()));
      break;
    }
    default:
      awk_runtime_error("Possible syntax error");
  }
  return result;
}

// The descriptor is the word's top byte: bits 6 and 7 give the least argument count, bit i asks
// for argument i to be evaluated, bit 3 + i for its text as well. 0x9B asks for two arguments,
// both as text. Arguments not asked for are left to the cases below, which evaluate them in their
// own way.
AwkValue* awk_call_builtin(AwkNode* node, AwkValue* result) {
  uint32_t descriptor = node->word >> 24;
  uint32_t op = w_subop(node->word);
  AwkNode* argn[4] = {};
  int count = collect_arguments(node->left.node, argn, 4);
  if (count < (int)(descriptor >> 6)) awk_runtime_error("Too few arguments");
  // Empty values, set field by field: zeroing the array as a whole costs a
  // block store whose start-up dominates short builtin calls.
  AwkValue temps[4];
  for (AwkValue& t : temps) {
    t.flags = 0;
    t.text = nullptr;
    t.number = 0;
    t.extra.table = nullptr;
  }
  AwkValue* av[4] = {&temps[0], &temps[1], &temps[2], &temps[3]};
  const char* at[4] = {"", "", "", ""};
  for (int i = 0; i < count; ++i) {
    // For the fourth argument this is bit 6, the low bit of the least count, so a builtin that
    // needs three arguments gets its fourth as text.
    bool text = descriptor & (1u << (3 + i));
    if (!(descriptor & (1u << i)) && !text) continue;
    av[i] = awk_run_operand(argn[i], &temps[i]);
    if (text) {
      bool later_simple = true;
      for (int j = i + 1; j < count; ++j) later_simple = later_simple && simple_node(argn[j]);
      at[i] = stable_text(&av[i], &temps[i], later_simple);
    }
  }
  auto number = [&](int i) { return awk_number(av[i]); };

  switch (op) {
    case B_ATAN2:
      awk_set_number(result, atan2(number(0), number(1)));
      break;
    case B_INDEX: {
      const char* s = at[0];
      const char* t = at[1];
      size_t tl = strlen(t);
      double position = 0;
      if (tl) {
        size_t sl = awk_text_length(av[0], s);
        size_t hit = awk.ignore_case ? find_ignoring_case(s, sl, 0, t, tl)
                                     : awk_find_literal(s, sl, 0, t, tl);
        // Positions count from 1 and 0 means not found, which is also the answer for an empty
        // search text.
        if (hit < sl) position = (double)hit + 1;
      }
      awk_set_number(result, position);
      break;
    }
    case B_MATCH: {
      // Copied because the regular expression operand may run code that changes the subject. For
      // match("foobar", /o+/) the offsets 1 and 3 give RSTART 2 and RLENGTH 2; without a match
      // they are 0 and -1.
      std::string s = at[0];
      AwkPattern re = awk_regex_operand(argn[1]);
      regmatch_t m[1];
      double start = 0, length = -1;
      if (awk_pattern_search(re, s.c_str(), s.size(), 0, m, 1)) {
        start = (double)m[0].rm_so + 1;
        length = (double)(m[0].rm_eo - m[0].rm_so);
      }
      awk_set_number(awk.rstart, start);
      awk_set_number(awk.rlength, length);
      awk_set_number(result, start);
      break;
    }
    case B_SPLIT: {
      // Copied because the text may be an element of the very array that is cleared below, as in
      // split(a[1], a), and because the separator expression may run code.
      std::string s = at[0];
      AwkValue* array = av[1];
      if (array == &temps[1] || (array->flags & VF_CONSTANT)) awk_runtime_error("Not an array");
      AwkSeparator literal{};
      AwkSeparator* sep = &awk.fs_separator;
      if (count >= 3) {
        if (w_class(argn[2]->word) == C_REGEX) {
          literal.plain = &argn[2]->left.regex->plain;
          literal.folded = &argn[2]->left.regex->folded;
          literal.fast_plain = argn[2]->left.regex->fast_plain;
          literal.fast_folded = argn[2]->left.regex->fast_folded;
          sep = &literal;
        } else {
          AwkValue t{};
          std::string text = awk_text(awk_run_node(argn[2], &t));
          awk_clear_value(&t);
          // The compiled separator is kept from call to call and rebuilt when its text differs, so
          // a loop that splits on the same text compiles it once.
          if (!awk.split_separator_text || text != awk.split_separator_text) {
            awk_compile_separator(&awk.split_separator, text.c_str());
            free(awk.split_separator_text);
            awk.split_separator_text = strdup_or_die(text.c_str());
          }
          sep = &awk.split_separator;
        }
      }
      char* buffer = nullptr;
      size_t size = 0;
      uint32_t n = awk_split_text(s.c_str(), sep, &buffer, &size);
      AwkTable* t = awk_make_array(array);
      awk_table_clear(t);
      for (uint32_t i = 1; i <= n; ++i) {
        char key[16];
        snprintf(key, sizeof key, "%u", i);
        const char* p = buffer + awk.split_starts[i - 1];
        awk_set_input_text(&awk_table_find_or_add(t, key)->value, p, strlen(p));
      }
      free(buffer);
      awk_set_number(result, n);
      break;
    }
    case B_SUBSTR: {
      const char* s = at[0];
      double length = (double)strlen(s);
      // The offset counts from 0. For substr("hello", 2, 3) start is 1, n is first 4 and then cut
      // to 3, giving "ell". The negated test below also catches NaN, which fails every comparison.
      double start = awk_int(number(1) - 1);
      if (!(start >= 0)) start = 0;
      if (start > length) start = length;
      double n = length - start;
      if (count >= 3) {
        double want = awk_int(number(2));
        if (want != want) want = 0;
        if (want < 0) want = 0;
        if (want < n) n = want;
      }
      awk_set_text_length(result, s + (size_t)start, (size_t)n);
      break;
    }
    case B_STRFTIME: {
      time_t t = count >= 2 ? (time_t)awk_to_int64(number(1)) : time(nullptr);
      const char* format = count >= 1 ? at[0] : "%a %b %d %H:%M:%S %Z %Y";
      // A true third argument asks for UTC instead of local time, as in gawk.
      bool utc = false;
      if (count >= 3) {
        AwkValue flag{};
        utc = awk_truth(awk_run_operand(argn[2], &flag));
        awk_clear_value(&flag);
      }
      char buffer[240];
      if (utc) {
        struct tm tm;
        size_t n = gmtime_r(&t, &tm) ? strftime(buffer, sizeof buffer, format, &tm) : 0;
        // strftime gives 0 and leaves the buffer undefined if the text does not fit, and a failed
        // gmtime_r gives 0 as well; the terminator turns both into an empty text.
        buffer[n] = '\0';
      } else {
        format_local_time(buffer, sizeof buffer, &t, format);
      }
      awk_set_text(result, buffer);
      break;
    }
    case B_MKTIME: {
      double value = -1;
      unsigned year, month, day, hour, minute, second;
      int dst = -1;
      if (count >= 1 &&
          sscanf(at[0], "%u %u %u %u %u %u %d", &year, &month, &day, &hour, &minute, &second,
                 &dst) >= 6 &&
          month != 0 && year >= 1900 && year < 1000000) {
        struct tm tm {};
        tm.tm_year = (int)year - 1900;
        // The fields are capped while still unsigned, so they fit an int and the sums in
        // utc_seconds cannot overflow. Month 0 was refused above, which keeps tm_mon from going
        // negative.
        tm.tm_mon = (int)(month > 1000 ? 1000 : month) - 1;
        tm.tm_mday = (int)(day > 100000 ? 100000 : day);
        tm.tm_hour = (int)(hour > 100000 ? 100000 : hour);
        tm.tm_min = (int)(minute > 100000 ? 100000 : minute);
        tm.tm_sec = (int)(second > 100000 ? 100000 : second);
        tm.tm_isdst = dst;
        // A true second argument reads the time as UTC, as in gawk.
        value = count >= 2 && awk_truth(av[1]) ? utc_seconds(tm) : (double)mktime(&tm);
      }
      awk_set_number(result, value);
      break;
    }
    case B_TOLOWER:
    case B_TOUPPER: {
      std::string s = at[0];
      for (char& c : s) {
        // ASCII letters only, whatever the locale; other bytes pass unchanged.
        if (op == B_TOLOWER && c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (op == B_TOUPPER && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
      }
      awk_set_text(result, s.c_str());
      break;
    }
    case B_GENSUB: {
      // A text such as "g" has the numeric value 0 and so replaces every match. This, the source
      // and the replacement are all taken before the expression operand is evaluated, since that
      // may run code.
      long occurrence = (long)awk_to_int64(number(2));
      std::string source = count >= 4 ? at[3] : awk_text(awk.record);
      std::string replacement = at[1];
      std::string out;
      awk_replace_matches(awk_regex_operand(argn[0]), replacement.c_str(), occurrence,
                          source.c_str(), source.size(), &out, true);
      awk_set_text(result, out.c_str());
      break;
    }
    case B_GSUB:
    case B_SUB: {
      // A dynamic expression runs code that may change the variable the
      // replacement text lives in; a literal runs nothing.
      bool literal = w_class(argn[0]->word) == C_REGEX;
      std::string copy, source_copy;
      const char* replacement = at[1];
      AwkValue* target = count >= 3 ? av[2] : awk.record;
      if (target->flags & VF_CONSTANT) target = &temps[2];
      const char* source;
      if (!literal) {
        copy = replacement;
        replacement = copy.c_str();
        source_copy = awk_text(target);
        source = source_copy.c_str();
      }
      AwkPattern re = awk_regex_operand(argn[0]);
      if (literal) source = awk_text(target);
      // The output is built aside and then assigned, so the source can be
      // the target's own text; the buffer is kept from call to call.
      static std::string* out = new std::string;
      int n = awk_replace_matches(re, replacement, op == B_SUB ? 1 : 0, source, strlen(source),
                                  out, false);
      if (target == awk.record)
        awk_set_record_text(out->data(), out->size());
      else
        awk_set_text_length(target, out->data(), out->size());
      awk_set_number(result, op == B_SUB ? (n ? 1 : 0) : n);
      break;
    }
    case B_AND: awk_set_number(result, to_uint32(number(0)) & to_uint32(number(1))); break;
    case B_OR: awk_set_number(result, to_uint32(number(0)) | to_uint32(number(1))); break;
    case B_XOR: awk_set_number(result, to_uint32(number(0)) ^ to_uint32(number(1))); break;
    case B_LSHIFT:
      // The count is taken modulo 32, as shifting a 32-bit value by 32 or more is undefined:
      // lshift(1, 33) gives 2.
      awk_set_number(result, (uint32_t)(to_uint32(number(0)) << (to_uint32(number(1)) % 32)));
      break;
    case B_RSHIFT:
      awk_set_number(result, to_uint32(number(0)) >> (to_uint32(number(1)) % 32));
      break;
    case B_COMPL: awk_set_number(result, (uint32_t)~to_uint32(number(0))); break;
    default:
      awk_runtime_error("Possible syntax error");
  }
  // The texts in at may belong to these temporaries, so they must not be used past this point; the
  // result was filled from them before.
  for (AwkValue& t : temps) awk_clear_value(&t);
  return result;
}
