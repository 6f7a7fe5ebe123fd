// tr: translate, delete or squeeze bytes of standard input.
#include <stdlib.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "filter_io.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

enum : uint32_t { OPT_C = 1 << 0, OPT_c = 1 << 1, OPT_d = 1 << 2, OPT_s = 1 << 3 };

constexpr size_t BLOCK = 128 * 1024;

// The character classes of [:name:], for the C locale.
struct CharClass {
  const char* name;
  bool (*has)(int c);
};

bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_cntrl(int c) { return c < 32 || c == 127; }
bool is_graph(int c) { return c > 32 && c < 127; }
bool is_print(int c) { return c >= 32 && c < 127; }
bool is_punct(int c) { return is_graph(c) && !is_alnum(c); }
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_xdigit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Sorted by name.
constexpr CharClass char_classes[] = {
    {"alnum", is_alnum}, {"alpha", is_alpha}, {"blank", is_blank}, {"cntrl", is_cntrl},
    {"digit", is_digit}, {"graph", is_graph}, {"lower", is_lower}, {"print", is_print},
    {"punct", is_punct}, {"space", is_space}, {"upper", is_upper}, {"xdigit", is_xdigit},
};

// One character of a set: an escape or a plain byte.
unsigned char take_char(const char** p) {
  if (**p == '\\' && (*p)[1]) {
    ++*p;
    const char* before = *p;
    char c = decode_escape(p);
    // An unknown escape stands for the character itself.
    if (*p == before) c = *(*p)++;
    return (unsigned char)c;
  }
  return (unsigned char)*(*p)++;
}

// A bracket form at p ("[:alpha:]", "[=c=]", "[c*n]"); returns false when
// p holds none, so that '[' is an ordinary character.
bool take_bracket(const char** p, std::string* set, bool repeats_allowed, size_t* fill_at,
                  size_t* fill_count) {
  const char* s = *p;
  if (s[0] != '[') return false;
  if (s[1] == ':') {
    const char* close = strstr(s + 2, ":]");
    if (!close) return false;
    std::string_view name(s + 2, (size_t)(close - s - 2));
    for (const CharClass& k : char_classes) {
      if (name == k.name) {
        for (int c = 0; c < 256; ++c)
          if (k.has(c)) *set += (char)c;
        *p = close + 2;
        return true;
      }
    }
    die("invalid character class '%.*s'", (int)name.size(), name.data());
  }
  if (s[1] == '=') {
    const char* q = s + 2;
    if (!*q) return false;
    unsigned char c = take_char(&q);
    if (q[0] != '=' || q[1] != ']') return false;
    *set += (char)c;
    *p = q + 2;
    return true;
  }
  if (!repeats_allowed || !s[1]) return false;
  const char* q = s + 1;
  unsigned char c = take_char(&q);
  if (*q != '*') return false;
  const char* digits = q + 1;
  const char* close = strchr(digits, ']');
  if (!close) return false;
  std::string count_text(digits, (size_t)(close - digits));
  size_t count = 0;
  if (!count_text.empty()) {
    char* end;
    int base = count_text[0] == '0' ? 8 : 10;
    unsigned long long n = strtoull_strict(count_text.c_str(), &end, base);
    if (errno) die("invalid repeat count '%s' in [c*n] construct", count_text.c_str());
    count = (size_t)n;
  }
  if (count == 0) {
    if (*fill_at != std::string::npos) die("only one [c*] repeat construct may appear in string2");
    *fill_at = set->size();
    *fill_count = 0;
    *set += (char)c;  // a placeholder, widened once the length of STRING1 is known
  } else {
    if (count > 1 << 20) count = 1 << 20;  // more than any set of bytes can use
    set->append(count, (char)c);
  }
  *p = close + 1;
  return true;
}

std::string expand_set(const char* text, bool repeats_allowed, size_t* fill_at) {
  std::string set;
  size_t fill_count = 0;
  const char* p = text;
  while (*p) {
    if (take_bracket(&p, &set, repeats_allowed, fill_at, &fill_count)) continue;
    unsigned char first = take_char(&p);
    if (p[0] == '-' && p[1]) {
      const char* q = p + 1;
      unsigned char last = take_char(&q);
      if (last < first)
        die("range-endpoints of '%c-%c' are in reverse collating sequence order", first, last);
      for (int c = first; c <= last; ++c) set += (char)c;
      p = q;
      continue;
    }
    set += (char)first;
  }
  return set;
}

}  // namespace

int tr_main(int, char** argv) {
  uint32_t bits = scan_options(argv, "^+Ccds\0-1:?2");
  char** operands = argv + optind;
  bool complement = bits & (OPT_C | OPT_c);
  bool del = bits & OPT_d;
  bool squeeze = bits & OPT_s;
  bool have_set2 = operands[1] != nullptr;
  // Translation needs both strings; -d needs one (two only with -s).
  if (!del && !squeeze && !have_set2) show_usage();
  if (del && have_set2 && !squeeze) show_usage();

  size_t no_fill = std::string::npos;
  std::string set1 = expand_set(operands[0], false, &no_fill);
  if (complement) {
    bool in[256] = {};
    for (unsigned char c : set1) in[c] = true;
    set1.clear();
    for (int c = 0; c < 256; ++c)
      if (!in[c]) set1 += (char)c;
  }
  std::string set2;
  if (have_set2) {
    size_t fill_at = std::string::npos;
    set2 = expand_set(operands[1], true, &fill_at);
    if (fill_at != std::string::npos) {
      char c = set2[fill_at];
      size_t others = set2.size() - 1;
      size_t count = set1.size() > others ? set1.size() - others : 0;
      set2.replace(fill_at, 1, count, c);
    }
  }
  bool translating = have_set2 && !del;
  if (translating && set2.empty()) die("STRING2 cannot be empty");

  unsigned char map[256];
  bool drop[256] = {};
  bool squeezed[256] = {};
  for (int c = 0; c < 256; ++c) map[c] = (unsigned char)c;
  if (translating) {
    for (size_t i = 0; i < set1.size(); ++i)
      map[(unsigned char)set1[i]] = (unsigned char)set2[i < set2.size() ? i : set2.size() - 1];
  }
  if (del)
    for (unsigned char c : set1) drop[c] = true;
  if (squeeze) {
    const std::string& which = have_set2 ? set2 : set1;
    for (unsigned char c : which) squeezed[c] = true;
  }

  char* block = (char*)alloc_or_die(BLOCK);
  filter::Output out;
  int last = -1;  // the previous output byte, for squeezing
  for (;;) {
    long n = filter::read_block(0, block, BLOCK);
    if (n < 0) {
      out.flush();
      die_errno("read error");
    }
    if (n == 0) break;
    unsigned char* p = (unsigned char*)block;
    if (!del && !squeeze) {
      for (long i = 0; i < n; ++i) p[i] = map[p[i]];
      out.put(std::string_view(block, (size_t)n));
      continue;
    }
    size_t kept = 0;
    for (long i = 0; i < n; ++i) {
      unsigned char c = p[i];
      if (drop[c]) continue;
      c = map[c];
      if (squeezed[c] && c == last) continue;
      last = c;
      p[kept++] = c;
    }
    out.put(std::string_view(block, kept));
  }
  out.flush();
  free(block);
  flush_stdout_and_exit(0);
}
