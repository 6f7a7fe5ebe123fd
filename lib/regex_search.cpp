// Searches from an offset with POSIX regexec, plain-string detection and a
// case-folding substring search.
#include "vorbix/regex_search.h"

#include <stdint.h>
#include <string.h>

namespace {

inline unsigned char fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? (unsigned char)(c + ('a' - 'A')) : c;
}

bool folded_equal(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (fold((unsigned char)a[i]) != fold((unsigned char)b[i])) return false;
  return true;
}

}  // namespace

bool regex_search(const regex_t* re, const char* text, size_t length, size_t start,
                  regmatch_t* match, size_t nmatch, int eflags) {
  if (start > length) return false;
  // BSD libraries take rm_so as the start of the string, glibc as a start
  // inside it; with REG_NOTBOL both refuse '^' there.
  if (start > 0) eflags |= REG_NOTBOL;
#ifdef REG_STARTEND
  // regexec reads the bounds from match[0] even when it reports nothing.
  regmatch_t bounds[1];
  regmatch_t* m = nmatch ? match : bounds;
  m[0].rm_so = (regoff_t)start;
  m[0].rm_eo = (regoff_t)length;
  return regexec(re, text, nmatch, m, eflags | REG_STARTEND) == 0;
#else
  // Without REG_STARTEND the search starts at the offset itself; the
  // matchers of such libraries (musl's among them) walk the text once and
  // stop when the match is decided instead of measuring the rest first.
  if (regexec(re, text + start, nmatch, match, eflags) != 0) return false;
  for (size_t i = 0; i < nmatch; ++i) {
    if (match[i].rm_so < 0) continue;
    match[i].rm_so += (regoff_t)start;
    match[i].rm_eo += (regoff_t)start;
  }
  (void)length;
  return true;
#endif
}

bool regex_search_sees_nul() {
#ifdef REG_STARTEND
  return true;
#else
  return false;
#endif
}

bool regex_literal_text(const char* pattern, bool extended, std::string* literal) {
  // Characters that are operators somewhere in the pattern (a leading '*'
  // of a BRE is not, but refusing it costs nothing); every other byte
  // stands for itself.
  const char* special = extended ? ".[\\()*+?{|^$" : ".[\\*^$";
  literal->clear();
  for (const char* p = pattern; *p; ++p) {
    unsigned char c = (unsigned char)*p;
    if (c == '\\') {
      unsigned char next = (unsigned char)p[1];
      // Only an escaped operator is a plain character; \( \{ \< \w \1 and
      // the like are operators.
      if (!next || !strchr(extended ? ".[\\()*+?{}|^$" : ".[\\*^$", next)) return false;
      literal->push_back((char)next);
      ++p;
      continue;
    }
    if (strchr(special, c)) return false;
    literal->push_back((char)c);
  }
  return !literal->empty();
}

namespace {

// After a bracket expression that starts at p ('['); null when it is not
// closed. A ']' first in the list, also after '^', is a member, and
// [:class:], [.x.] and [=x=] hold a ']' of their own.
const char* skip_bracket(const char* p) {
  ++p;
  if (*p == '^') ++p;
  if (*p == ']') ++p;
  while (*p && *p != ']') {
    if (*p == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
      char kind = p[1];
      const char* close = p + 2;
      while (*close && !(close[0] == kind && close[1] == ']')) ++close;
      if (!*close) return nullptr;
      p = close + 2;
      continue;
    }
    ++p;
  }
  return *p ? p + 1 : nullptr;
}

}  // namespace

bool regex_required_text(const char* pattern, bool extended, std::string* required) {
  std::string run;
  required->clear();
  int depth = 0;
  auto end_run = [&]() {
    if (depth == 0 && run.size() > required->size()) *required = run;
    run.clear();
  };
  // The last plain character belongs to a repetition that may take it zero
  // times.
  auto drop_last = [&]() {
    if (!run.empty()) run.pop_back();
    end_run();
  };
  for (const char* p = pattern; *p;) {
    char c = *p;
    if (c == '\\') {
      char next = p[1];
      if (!next) return false;
      p += 2;
      if (extended) {
        if (strchr(".[\\()*+?{}|^$", next)) {
          if (depth == 0) run.push_back(next);
        } else {
          end_run();  // \1, \w, \< and the like
        }
        continue;
      }
      switch (next) {
        case '(':
          end_run();
          ++depth;
          break;
        case ')':
          end_run();
          if (depth > 0) --depth;
          break;
        case '{': {
          drop_last();
          const char* close = strstr(p, "\\}");
          if (!close) return false;
          p = close + 2;
          break;
        }
        case '|':
          return false;
        case '?':
          drop_last();
          break;
        case '+':
          end_run();
          break;
        default:
          if (strchr(".[\\*^$/", next)) {
            if (depth == 0) run.push_back(next);
          } else {
            end_run();
          }
      }
      continue;
    }
    if (c == '[') {
      end_run();
      p = skip_bracket(p);
      if (!p) return false;
      continue;
    }
    ++p;
    if (extended) {
      switch (c) {
        case '|':
          return false;
        case '(':
          end_run();
          ++depth;
          continue;
        case ')':
          end_run();
          if (depth > 0) --depth;
          continue;
        case '*':
        case '?':
          drop_last();
          continue;
        case '{': {
          drop_last();
          const char* close = strchr(p, '}');
          if (!close) return false;
          p = close + 1;
          continue;
        }
        case '+':
        case '.':
        case '^':
        case '$':
          end_run();
          continue;
      }
    } else {
      switch (c) {
        case '*':
          drop_last();
          continue;
        case '.':
        case '^':
        case '$':
          end_run();
          continue;
      }
    }
    if (depth == 0) run.push_back(c);
  }
  end_run();
  return !required->empty();
}

size_t find_bytes(const char* text, size_t length, size_t start, const char* needle,
                  size_t needle_length) {
  if (start > length) return length;
  if (needle_length == 0) return start;
  if (length - start < needle_length) return length;
  const char* base = text + start;
  size_t n = length - start;
  if (needle_length == 1) {
    const char* hit = static_cast<const char*>(memchr(base, needle[0], n));
    return hit ? (size_t)(hit - text) : length;
  }
  // GCC and clang vector types: SIMD compares where the target has them,
  // plain byte code where it does not (MIPS), the same result either way.
  typedef unsigned char Bytes16 __attribute__((vector_size(16)));
  Bytes16 first, last;
  for (int k = 0; k < 16; ++k) {
    first[k] = (unsigned char)needle[0];
    last[k] = (unsigned char)needle[needle_length - 1];
  }
  const size_t span = needle_length - 1;  // from the first byte to the last
  size_t i = 0;
  for (; i + 16 + span <= n; i += 16) {
    Bytes16 a, b;
    memcpy(&a, base + i, 16);
    memcpy(&b, base + i + span, 16);
    Bytes16 both = (Bytes16)((a == first) & (b == last));
    uint64_t halves[2];
    memcpy(halves, &both, 16);
    if (!(halves[0] | halves[1])) continue;
    for (size_t k = 0; k < 16; ++k)
      if (base[i + k] == needle[0] && base[i + k + span] == needle[span] &&
          memcmp(base + i + k + 1, needle + 1, span - 1) == 0)
        return start + i + k;
  }
  for (; i + span < n; ++i)
    if (base[i] == needle[0] && base[i + span] == needle[span] &&
        memcmp(base + i + 1, needle + 1, span - 1) == 0)
      return start + i;
  return length;
}

size_t find_ignoring_case(const char* text, size_t length, size_t start, const char* needle,
                          size_t needle_length) {
  if (needle_length == 0) return start <= length ? start : length;
  if (start > length || length - start < needle_length) return length;
  const size_t last = length - needle_length;  // the last possible start
  unsigned char lower = fold((unsigned char)needle[0]);
  unsigned char upper = lower >= 'a' && lower <= 'z' ? (unsigned char)(lower - ('a' - 'A')) : lower;
  // Two memchr cursors, one per case of the first byte, keep the scan at
  // memchr speed instead of a byte loop.
  const char* end = text + last + 1;
  const char* at_lower = (const char*)memchr(text + start, lower, (size_t)(end - (text + start)));
  const char* at_upper = upper == lower
                             ? nullptr
                             : (const char*)memchr(text + start, upper, (size_t)(end - (text + start)));
  while (at_lower || at_upper) {
    const char* at;
    if (at_lower && (!at_upper || at_lower < at_upper)) {
      at = at_lower;
      at_lower = (const char*)memchr(at + 1, lower, (size_t)(end - (at + 1)));
    } else {
      at = at_upper;
      at_upper = (const char*)memchr(at + 1, upper, (size_t)(end - (at + 1)));
    }
    if (folded_equal(at + 1, needle + 1, needle_length - 1)) return (size_t)(at - text);
  }
  return length;
}
