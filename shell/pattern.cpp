// Shell pattern matching (case patterns, ${x#...} trims, ${x/...}
// replacement, pathname expansion): what fnmatch with no flags does in the
// C locale, but on a subject given by pointer and length, so that trims can
// try every prefix of a value without copying it. The shell never changes
// its locale, so bytes are characters. Rare bracket forms ([=a=], [.a.],
// unknown class names, dangling escapes) go to the C library's fnmatch.
#include <ctype.h>
#include <fnmatch.h>
#include <string.h>

#include <string>

#include "shell.h"

namespace {

enum BracketResult { BRACKET_NO, BRACKET_YES, BRACKET_LITERAL, BRACKET_HARD };

struct CharClass {
  const char* name;
  int (*test)(int);
};

constexpr CharClass char_classes[] = {
    {"alnum", [](int c) { return isalnum(c); }},
    {"alpha", [](int c) { return isalpha(c); }},
    {"blank", [](int c) { return isblank(c); }},
    {"cntrl", [](int c) { return iscntrl(c); }},
    {"digit", [](int c) { return isdigit(c); }},
    {"graph", [](int c) { return isgraph(c); }},
    {"lower", [](int c) { return islower(c); }},
    {"print", [](int c) { return isprint(c); }},
    {"punct", [](int c) { return ispunct(c); }},
    {"space", [](int c) { return isspace(c); }},
    {"upper", [](int c) { return isupper(c); }},
    {"xdigit", [](int c) { return isxdigit(c); }},
};

// "[:name:]" at p (p at the '['): the class test, with *end after "]"; null
// when the text is no class name at all ('[' is then a member itself). An
// unknown name sets *hard.
int (*class_at(const char* p, const char** end, bool* hard))(int) {
  const char* q = p + 2;
  while (*q >= 'a' && *q < 'z') ++q;
  if (q[0] != ':' || q[1] != ']') return nullptr;
  size_t n = size_t(q - (p + 2));
  for (const CharClass& c : char_classes) {
    if (strlen(c.name) == n && memcmp(c.name, p + 2, n) == 0) {
      *end = q + 2;
      return c.test;
    }
  }
  *hard = true;
  return nullptr;
}

// The bracket expression starting at p (the '['), tested against byte c.
// *next is set after its closing ']'. An unclosed bracket makes the '['
// an ordinary character.
BracketResult match_bracket(const char* p, unsigned char c, const char** next) {
  const char* q = p + 1;
  bool negate = *q == '!' || *q == '^';
  if (negate) ++q;
  bool found = false;
  bool first = true;
  for (;;) {
    unsigned char lo = (unsigned char)*q;
    if (!lo) return BRACKET_LITERAL;
    if (lo == ']' && !first) break;
    first = false;
    if (lo == '[' && (q[1] == '=' || q[1] == '.')) return BRACKET_HARD;
    if (lo == '[' && q[1] == ':') {
      const char* end;
      bool hard = false;
      int (*test)(int) = class_at(q, &end, &hard);
      if (hard) return BRACKET_HARD;
      if (test) {
        if (test(c)) found = true;
        q = end;
        continue;
      }
    }
    if (lo == '\\') {
      if (!q[1]) return BRACKET_HARD;
      lo = (unsigned char)*++q;
    }
    ++q;
    if (q[0] == '-' && !q[1]) return BRACKET_HARD;
    if (q[0] == '-' && q[1] != ']') {
      const char* h = q + 1;
      if (*h == '[' && (h[1] == '.' || h[1] == '=' || h[1] == ':')) return BRACKET_HARD;
      if (*h == '\\') {
        if (!h[1]) return BRACKET_HARD;
        ++h;
      }
      unsigned char hi = (unsigned char)*h;
      if (lo <= c && c <= hi) found = true;
      q = h + 1;
      continue;
    }
    if (lo == c) found = true;
  }
  *next = q + 1;
  return found != negate ? BRACKET_YES : BRACKET_NO;
}

enum MatchResult { MATCH_NO, MATCH_YES, MATCH_HARD };

bool is_plain(unsigned char c) {
  return c && c != '*' && c != '?' && c != '[' && c != '\\';
}

// The usual wildcard matcher: on a mismatch, the last '*' takes one more
// byte and matching resumes after it. A plain byte after the '*' lets the
// retry jump to its next occurrence.
MatchResult match(const char* p, const char* s, const char* end) {
  const char* star_p = nullptr;
  const char* star_s = nullptr;
  for (;;) {
    unsigned char pc = (unsigned char)*p;
    if (pc == '*') {
      while (*p == '*') ++p;
      if (!*p) return MATCH_YES;
      star_p = p;
      star_s = s;
      if (is_plain((unsigned char)*p)) {
        star_s = static_cast<const char*>(memchr(s, *p, size_t(end - s)));
        if (!star_s) return MATCH_NO;
        s = star_s;
      }
      continue;
    }
    if (s < end) {
      unsigned char c = (unsigned char)*s;
      const char* next = p + 1;
      bool ok;
      switch (pc) {
        case 0:
          ok = false;
          break;
        case '?':
          ok = true;
          break;
        case '\\':
          if (!p[1]) return MATCH_NO;  // a pattern ending in a lone backslash matches nothing
          ok = (unsigned char)p[1] == c;
          next = p + 2;
          break;
        case '[':
          switch (match_bracket(p, c, &next)) {
            case BRACKET_YES:
              ok = true;
              break;
            case BRACKET_NO:
              ok = false;
              break;
            case BRACKET_LITERAL:
              ok = c == '[';
              next = p + 1;
              break;
            default:
              return MATCH_HARD;
          }
          break;
        default:
          ok = pc == c;
          break;
      }
      if (ok) {
        p = next;
        ++s;
        continue;
      }
    } else if (!pc) {
      return MATCH_YES;
    }
    if (!star_p || star_s >= end) return MATCH_NO;
    p = star_p;
    ++star_s;
    if (is_plain((unsigned char)*p)) {
      star_s = static_cast<const char*>(memchr(star_s, *p, size_t(end - star_s)));
      if (!star_s) return MATCH_NO;
    }
    s = star_s;
  }
}

}  // namespace

bool pattern_match_n(const char* pattern, const char* text, size_t length) {
  MatchResult r = match(pattern, text, text + length);
  if (r != MATCH_HARD) return r == MATCH_YES;
  std::string subject(text, length);
  return fnmatch(pattern, subject.c_str(), 0) == 0;
}

bool pattern_match(const char* pattern, const char* text) {
  return pattern_match_n(pattern, text, strlen(text));
}
