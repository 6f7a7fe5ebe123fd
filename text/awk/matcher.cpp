// awk's own matcher for the simple regular expressions that most programs
// use (a fixed string, one bracket expression, a short run of characters and
// sets with ?, *, + or {n,m}, anchors at either end). It answers exactly what
// POSIX regexec answers, leftmost start and then the longest match there,
// without the setup cost regexec pays on every call, which dominates gsub
// and field splitting on short records. Anything it does not understand
// (groups, alternation, back references, GNU escapes, collating elements)
// stays with regexec.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "text/awk/awk.h"
#include "vorbix/diag.h"
#include "vorbix/regex_search.h"

namespace {

constexpr uint32_t MAX_ELEMENTS = 32;
constexpr uint32_t MAX_REPEAT = 16;  // {n,m} is spelled out element by element

enum : uint8_t { ONCE, OPTIONAL, STAR };

struct Set {
  uint64_t bits[4];
  void add(unsigned c) { bits[c >> 6] |= 1ull << (c & 63); }
  bool has(unsigned c) const { return bits[c >> 6] >> (c & 63) & 1; }
  int size() const {
    return __builtin_popcountll(bits[0]) + __builtin_popcountll(bits[1]) +
           __builtin_popcountll(bits[2]) + __builtin_popcountll(bits[3]);
  }
};

struct Element {
  Set set;
  uint8_t kind;
};

inline bool is_letter(unsigned c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Case folding as REG_ICASE does it in the C locale: a letter stands for
// both cases (of the positive set; a negated bracket is folded first).
void fold_set(Set* s) {
  for (unsigned c = 'A'; c <= 'Z'; ++c) {
    if (s->has(c) || s->has(c | 0x20)) {
      s->add(c);
      s->add(c | 0x20);
    }
  }
}

struct ClassName {
  const char* name;
  int (*test)(int);
};
constexpr ClassName CLASSES[] = {
    {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank}, {"cntrl", iscntrl},
    {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
    {"punct", ispunct}, {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit},
};

// p is just past '['; on success it is left past the closing ']'.
bool parse_bracket(const char** pp, bool folded, Set* out) {
  const char* p = *pp;
  Set s{};
  bool negated = *p == '^';
  if (negated) ++p;
  for (bool first = true;; first = false) {
    unsigned char c = (unsigned char)*p;
    if (!c) return false;
    if (c == ']' && !first) {
      ++p;
      break;
    }
    if (c == '[' && (p[1] == '.' || p[1] == '=')) return false;
    if (c == '[' && p[1] == ':') {
      const char* name = p + 2;
      const char* end = strstr(name, ":]");
      if (!end) return false;
      const ClassName* found = nullptr;
      for (const ClassName& k : CLASSES)
        if (strlen(k.name) == (size_t)(end - name) && memcmp(k.name, name, (size_t)(end - name)) == 0)
          found = &k;
      if (!found) return false;
      for (unsigned b = 1; b < 256; ++b)
        if (found->test((int)b)) s.add(b);
      p = end + 2;
      if (*p == '-' && p[1] != ']') return false;  // a class cannot start a range
      continue;
    }
    unsigned lo = c;
    ++p;
    if (*p == '-' && p[1] && p[1] != ']') {
      if (p[1] == '[' && (p[2] == '.' || p[2] == '=' || p[2] == ':')) return false;
      unsigned hi = (unsigned char)p[1];
      p += 2;
      if (hi < lo) return false;
      if (*p == '-' && p[1] != ']') return false;  // "a-c-e"
      // Folded ranges are only taken where the letters in them are whole
      // runs of one case; the C library treats other ones its own way.
      if (folded) {
        bool touches_letters = false;
        for (unsigned b = lo; b <= hi; ++b) touches_letters = touches_letters || is_letter(b);
        bool same_case = is_letter(lo) && is_letter(hi) && (lo & 0x20) == (hi & 0x20);
        if (touches_letters && !same_case) return false;
      }
      for (unsigned b = lo; b <= hi; ++b) s.add(b);
    } else {
      s.add(lo);
    }
  }
  if (folded) fold_set(&s);
  if (negated)
    for (uint64_t& w : s.bits) w = ~w;
  *out = s;
  *pp = p;
  return true;
}

bool parse_count(const char** pp, unsigned* value) {
  const char* p = *pp;
  if (*p < '0' || *p > '9') return false;
  unsigned v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (unsigned)(*p++ - '0');
    if (v > 255) return false;
  }
  *value = v;
  *pp = p;
  return true;
}

inline bool is_quantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

// Splits an extended expression into elements; false when it is not of the
// simple kind.
bool parse(const char* pattern, bool folded, Element* elements, uint32_t* count, bool* bol,
           bool* eol) {
  const char* p = pattern;
  uint32_t n = 0;
  *bol = *eol = false;
  if (*p == '^') {
    *bol = true;
    ++p;
  }
  while (*p) {
    if (*p == '$' && !p[1]) {
      *eol = true;
      break;
    }
    Set s{};
    unsigned char c = (unsigned char)*p;
    switch (c) {
      case '.':
        for (uint64_t& w : s.bits) w = ~0ull;
        s.bits[0] &= ~1ull;  // the C library's '.' never matches NUL
        ++p;
        break;
      case '[':
        ++p;
        if (!parse_bracket(&p, folded, &s)) return false;
        break;
      case '\\': {
        unsigned char e = (unsigned char)p[1];
        // Letters and digits after a backslash are GNU operators or back
        // references; '<', '>', '`' and '\'' are GNU anchors.
        if (!e || isalnum(e) || e == '<' || e == '>' || e == '`' || e == '\'' || e >= 0x80)
          return false;
        s.add(e);
        p += 2;
        break;
      }
      case '(': case ')': case '|': case '*': case '+': case '?': case '{': case '}':
      case '^': case '$':
        return false;
      default:
        s.add(c);
        ++p;
        break;
    }
    if (folded) fold_set(&s);
    unsigned low = 1, high = 1;  // high 0: no limit
    if (is_quantifier(*p)) {
      char q = *p++;
      if (q == '*') low = 0, high = 0;
      else if (q == '+') low = 1, high = 0;
      else if (q == '?') low = 0, high = 1;
      else {
        if (!parse_count(&p, &low)) return false;
        high = low;
        if (*p == ',') {
          ++p;
          high = 0;
          if (*p != '}' && !parse_count(&p, &high)) return false;
          if (high && high < low) return false;
        }
        if (*p++ != '}') return false;
        if (low > MAX_REPEAT || high > MAX_REPEAT) return false;
        if (low == 0 && high == 0) {
          // "a{0,}" is "a*"; "a{0}" matches nothing and stays with regexec.
          if (p[-2] != ',') return false;
        }
      }
      if (is_quantifier(*p)) return false;
    }
    uint32_t copies = high ? high : (low ? low + 1 : 1);
    if (n + copies > MAX_ELEMENTS) return false;
    for (unsigned i = 0; i < low; ++i) elements[n++] = Element{s, ONCE};
    if (high == 0) {
      elements[n++] = Element{s, STAR};
    } else {
      for (unsigned i = low; i < high; ++i) elements[n++] = Element{s, OPTIONAL};
    }
  }
  *count = n;
  return true;
}

inline bool in_set(const AwkMatcher* m, unsigned char c) { return m->first[c] != 0; }

size_t skip_to_first(const AwkMatcher* m, const char* text, size_t pos, size_t length) {
  if (m->first_byte >= 0) {
    const void* hit = memchr(text + pos, m->first_byte, length - pos);
    return hit ? (size_t)(static_cast<const char*>(hit) - text) : length;
  }
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  while (pos < length && !in_set(m, t[pos])) ++pos;
  return pos;
}

// The state machine: state i waits before element i, state count accepts.
// Every state keeps the earliest start of the threads that reached it; of
// two threads in one state the earlier start always wins, so the first
// start that reaches acceptance, with its latest end, is regexec's answer.
bool run_states(const AwkMatcher* m, const char* text, size_t length, size_t start, bool bol_ok,
                size_t* so, size_t* eo) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  const uint32_t n = m->count;
  const uint64_t accept = 1ull << n;
  size_t from[MAX_ELEMENTS + 1];
  size_t next_from[MAX_ELEMENTS + 1];
  uint64_t active = 0;
  bool found = false;
  size_t best_so = 0, best_eo = 0;
  for (size_t pos = start;; ++pos) {
    if (!found && (!m->bol || (pos == 0 && bol_ok))) {
      if (!active && !m->can_be_empty && !m->bol) {
        pos = skip_to_first(m, text, pos, length);
        if (pos >= length) return false;
      }
      uint64_t add = m->closure[0] & ~active;
      for (uint64_t a = add; a; a &= a - 1) from[__builtin_ctzll(a)] = pos;
      active |= add;
    }
    if ((active & accept) && (!m->eol || pos == length)) {
      size_t s = from[n];
      if (!found || s < best_so || (s == best_so && pos > best_eo)) {
        found = true;
        best_so = s;
        best_eo = pos;
      }
    }
    if (found)
      for (uint64_t a = active; a; a &= a - 1) {
        uint32_t i = (uint32_t)__builtin_ctzll(a);
        if (from[i] > best_so) active &= ~(1ull << i);
      }
    if (pos >= length) break;
    if (!active) {
      if (found || m->bol) break;
      continue;
    }
    uint64_t step = m->masks[t[pos]] & active & (accept - 1);
    uint64_t next = 0;
    for (uint64_t a = step; a; a &= a - 1) {
      uint32_t i = (uint32_t)__builtin_ctzll(a);
      uint64_t to = m->closure[m->star & (1ull << i) ? i : i + 1];
      size_t f = from[i];
      for (uint64_t b = to; b; b &= b - 1) {
        uint32_t j = (uint32_t)__builtin_ctzll(b);
        if (!(next & (1ull << j)) || f < next_from[j]) next_from[j] = f;
      }
      next |= to;
    }
    active = next;
    for (uint64_t a = active; a; a &= a - 1) {
      uint32_t j = (uint32_t)__builtin_ctzll(a);
      from[j] = next_from[j];
    }
  }
  if (!found) return false;
  *so = best_so;
  *eo = best_eo;
  return true;
}

}  // namespace

AwkMatcher* awk_matcher_new(const char* pattern, bool folded) {
  Element elements[MAX_ELEMENTS];
  uint32_t n = 0;
  bool bol, eol;
  if (!parse(pattern, folded, elements, &n, &bol, &eol)) return nullptr;
  AwkMatcher* m = static_cast<AwkMatcher*>(zalloc_or_die(sizeof(AwkMatcher)));
  m->count = n;
  m->bol = bol;
  m->eol = eol;
  m->first_byte = -1;
  for (uint32_t i = 0; i < n; ++i) {
    for (unsigned c = 0; c < 256; ++c)
      if (elements[i].set.has(c)) m->masks[c] |= 1ull << i;
    if (elements[i].kind == STAR) m->star |= 1ull << i;
  }
  for (uint32_t i = n + 1; i-- > 0;) {
    m->closure[i] = 1ull << i;
    if (i < n && elements[i].kind != ONCE) m->closure[i] |= m->closure[i + 1];
  }
  m->can_be_empty = m->closure[0] >> n & 1;
  Set first{};
  for (uint32_t i = 0; i < n; ++i)
    if (m->closure[0] >> i & 1)
      for (int w = 0; w < 4; ++w) first.bits[w] |= elements[i].set.bits[w];
  for (unsigned c = 0; c < 256; ++c) m->first[c] = first.has(c);
  if (first.size() == 1)
    for (unsigned c = 0; c < 256; ++c)
      if (first.has(c)) m->first_byte = (int)c;

  // The shapes that get a loop of their own. A fixed string: every
  // element one byte, or under folding a letter in both cases.
  bool fixed = !bol && !eol && n > 0;
  for (uint32_t i = 0; i < n && fixed; ++i) {
    const Set& s = elements[i].set;
    int size = s.size();
    // A NUL cannot be searched for as part of a C string.
    fixed = elements[i].kind == ONCE && (size == 1 || (folded && size == 2)) && !s.has(0);
    if (fixed && size == 2) {
      unsigned c = 0;
      while (!s.has(c)) ++c;
      fixed = is_letter(c) && s.has(c ^ 0x20);
    }
  }
  if (fixed) {
    m->shape = folded ? MATCH_FOLDED_LITERAL : MATCH_LITERAL;
    m->literal = static_cast<char*>(alloc_or_die(n + 1));
    for (uint32_t i = 0; i < n; ++i) {
      unsigned c = 1;
      while (!elements[i].set.has(c)) ++c;
      m->literal[i] = (char)c;
    }
    m->literal[n] = '\0';
    m->literal_length = n;
  } else if (!bol && !eol && n == 1 && elements[0].kind == ONCE) {
    m->shape = MATCH_ONE;
  } else if (!bol && !eol && n == 2 && elements[0].kind == ONCE && elements[1].kind == STAR &&
             memcmp(&elements[0].set, &elements[1].set, sizeof(Set)) == 0) {
    m->shape = MATCH_RUN;  // x+
  } else {
    m->shape = MATCH_STATES;
  }
  return m;
}

size_t awk_find_literal(const char* text, size_t length, size_t start, const char* needle,
                        size_t needle_length) {
  if (needle_length < 2 || start > length || length - start < needle_length + 16)
    return find_bytes(text, length, start, needle, needle_length);
  // Candidates are the positions whose first and last needle bytes both
  // fit, sixteen at a time (GCC and clang vector types: SIMD where the
  // target has it, plain byte code elsewhere). Records are short, so the
  // last window is moved back to end at the last position instead of
  // leaving up to fifteen positions to a byte loop; a window that covers
  // positions seen before finds nothing new there, so the first candidate
  // that holds the needle is still the leftmost.
  typedef unsigned char Bytes16 __attribute__((vector_size(16)));
  Bytes16 first, last;
  for (int k = 0; k < 16; ++k) {
    first[k] = (unsigned char)needle[0];
    last[k] = (unsigned char)needle[needle_length - 1];
  }
  const size_t span = needle_length - 1;
  const size_t positions = length - start - span;  // at least 17
  const char* base = text + start;
  for (size_t i = 0;; i += 16) {
    bool last_window = i + 16 >= positions;
    if (last_window) i = positions - 16;
    Bytes16 a, b;
    memcpy(&a, base + i, 16);
    memcpy(&b, base + i + span, 16);
    Bytes16 both = (Bytes16)((a == first) & (b == last));
    uint64_t halves[2];
    memcpy(halves, &both, 16);
    for (size_t h = 0; (halves[0] | halves[1]) && h < 2; ++h) {
      // Each candidate is a byte of all ones; the lowest address first,
      // whichever end of the word that is on this machine.
      for (uint64_t bits = halves[h]; bits;) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        unsigned shift = 56 - (unsigned)(__builtin_clzll(bits) & ~7);
        size_t k = h * 8 + (56 - shift) / 8;
#else
        unsigned shift = (unsigned)__builtin_ctzll(bits) & ~7u;
        size_t k = h * 8 + shift / 8;
#endif
        bits &= ~(0xffull << shift);
        const char* at = base + i + k;
        size_t j = 1;
        while (j < span && at[j] == needle[j]) ++j;
        if (j >= span) return start + i + k;
      }
    }
    if (last_window) return length;
  }
}

void awk_matcher_free(AwkMatcher* m) {
  if (!m) return;
  free(m->literal);
  free(m);
}

bool awk_matcher_search(const AwkMatcher* m, const char* text, size_t length, size_t start,
                        int eflags, size_t* so, size_t* eo) {
  if (start > length) return false;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  switch (m->shape) {
    case MATCH_LITERAL: {
      size_t at = awk_find_literal(text, length, start, m->literal, m->literal_length);
      if (at >= length) return false;
      *so = at;
      *eo = at + m->literal_length;
      return true;
    }
    case MATCH_FOLDED_LITERAL: {
      size_t at = find_ignoring_case(text, length, start, m->literal, m->literal_length);
      if (at >= length) return false;
      *so = at;
      *eo = at + m->literal_length;
      return true;
    }
    case MATCH_ONE: {
      size_t pos = skip_to_first(m, text, start, length);
      if (pos >= length) return false;
      *so = pos;
      *eo = pos + 1;
      return true;
    }
    case MATCH_RUN: {
      size_t pos = skip_to_first(m, text, start, length);
      if (pos >= length) return false;
      *so = pos;
      while (pos < length && in_set(m, t[pos])) ++pos;
      *eo = pos;
      return true;
    }
  }
  return run_states(m, text, length, start, start == 0 && !(eflags & REG_NOTBOL), so, eo);
}

long awk_matcher_replace_all(const AwkMatcher* m, const char* source, size_t length,
                             const char* replacement, size_t replacement_length,
                             std::string* out) {
  if (m->shape != MATCH_ONE) return -1;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(source);
  const uint8_t* hit = m->first;
  size_t count = 0;
  for (size_t i = 0; i < length; ++i) count += hit[t[i]];
  if (replacement_length == 1) {
    // The common gsub(/[0-9]/, "#"): byte for byte.
    out->resize(length);
    char* o = &(*out)[0];
    const char r = replacement[0];
    for (size_t i = 0; i < length; ++i) o[i] = hit[t[i]] ? r : (char)t[i];
    return (long)count;
  }
  out->resize(length - count + count * replacement_length);
  char* o = &(*out)[0];
  for (size_t i = 0; i < length; ++i) {
    if (hit[t[i]]) {
      memcpy(o, replacement, replacement_length);
      o += replacement_length;
    } else {
      *o++ = (char)t[i];
    }
  }
  return (long)count;
}

bool awk_pattern_search(const AwkPattern& p, const char* text, size_t length, size_t start,
                        regmatch_t* match, size_t nmatch, int eflags) {
  if (!p.fast) return regex_search(p.re, text, length, start, match, nmatch, eflags);
  size_t so, eo;
  if (!awk_matcher_search(p.fast, text, length, start, eflags, &so, &eo)) return false;
  if (nmatch) {
    match[0].rm_so = (regoff_t)so;
    match[0].rm_eo = (regoff_t)eo;
    // The simple expressions have no groups.
    for (size_t i = 1; i < nmatch; ++i) match[i].rm_so = match[i].rm_eo = -1;
  }
  return true;
}
