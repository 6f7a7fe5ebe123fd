// What an expression would cost the C library's regcomp, estimated before
// it is asked. regcomp expands every repetition into copies: "a+" becomes
// two copies of "a", so stacked operators ("a++++") double the size each
// time; a bounded repetition "x{1,m}" makes m-1 optional copies whose
// closures take memory quadratic in m (a{1,32767} wants gigabytes); and
// repeating what can match empty ("(a?)+" nested, "(a?){n}") makes the
// closure computation itself explode in time. A program text or a dynamic
// expression must not be able to exhaust the machine that way, so such
// expressions fail as too big before compilation.
#include <stdint.h>
#include <stdlib.h>

#include "text/awk/awk.h"
#include "vorbix/diag.h"

namespace {

// Above these, regcomp needs some tens of megabytes or a good part of a
// second (measured with glibc).
constexpr double MAX_NODES = 65536;       // about 256 bytes each
constexpr double MAX_CLOSURES = 8388608;  // about 8 bytes or 5 ns each

struct Cost {
  double nodes;
  double closures;
  bool nullable;  // matches the empty string
};

struct Scanner {
  const char* p;
  int depth;
};

// A bound "{n}", "{n,}" or "{n,m}" (also "\{...\}" of basic expressions) at
// s->p; false (nothing consumed) for a brace that is a plain character.
bool read_bound(Scanner* s, double* low, double* high) {
  const char* q = s->p;
  bool escaped = q[0] == '\\';
  q += escaped ? 2 : 1;
  auto number = [&q](double* out) {
    if (*q < '0' || *q > '9') return false;
    double n = 0;
    while (*q >= '0' && *q <= '9') {
      if (n < 1e9) n = n * 10 + (*q - '0');
      ++q;
    }
    *out = n;
    return true;
  };
  if (!number(low)) return false;
  *high = *low;
  if (*q == ',') {
    ++q;
    if (!number(high)) *high = -1;  // unbounded
  }
  if (escaped) {
    if (q[0] != '\\' || q[1] != '}') return false;
    q += 2;
  } else {
    if (*q != '}') return false;
    ++q;
  }
  s->p = q;
  return true;
}

Cost alternatives(Scanner* s);

// A group of either syntax: "(" or the basic "\(" (counting the second in
// an extended expression, where it is a plain parenthesis, only errs on
// the safe side).
bool opens_group(const char* p) { return p[0] == '(' || (p[0] == '\\' && p[1] == '('); }
bool closes_group(const char* p) { return p[0] == ')' || (p[0] == '\\' && p[1] == ')'); }

// One atom (a character, a bracket expression, a group) and the repetition
// operators after it.
Cost piece(Scanner* s) {
  Cost c{1, 0, false};
  char ch = *s->p;
  if (opens_group(s->p)) {
    s->p += ch == '(' ? 1 : 2;
    if (++s->depth > 1000) {
      c.nodes = MAX_NODES + 1;  // regcomp recurses per level
      while (*s->p) ++s->p;
      return c;
    }
    c = alternatives(s);
    --s->depth;
    if (closes_group(s->p)) s->p += *s->p == ')' ? 1 : 2;
    c.nodes += 1;
  } else if (ch == '[') {
    const char* q = s->p + 1;
    if (*q == '^') ++q;
    if (*q == ']') ++q;
    while (*q && *q != ']') {
      if (q[0] == '[' && (q[1] == ':' || q[1] == '.' || q[1] == '=')) {
        char kind = q[1];
        q += 2;
        while (*q && !(q[0] == kind && q[1] == ']')) ++q;
        if (*q) q += 2;
      } else {
        ++q;
      }
    }
    s->p = *q ? q + 1 : q;
  } else if (ch == '\\' && s->p[1]) {
    s->p += 2;
  } else {
    c.nullable = ch == '^' || ch == '$';  // anchors match empty
    ++s->p;
  }
  // More than a few repetition operators in a row ("a+++*") have no
  // meaning in POSIX and are where regcomp's closures blow up first.
  for (int ops = 0;; ++ops) {
    char op = *s->p;
    if (ops == 3 && (op == '*' || op == '?' || op == '+' || op == '{' ||
                     (op == '\\' && s->p[1] == '{'))) {
      c.nodes = MAX_NODES + 1;
      break;
    }
    if (op == '*' || op == '?') {
      ++s->p;
      c.nodes += 1;
      c.closures += c.nullable ? c.nodes : 0;
      c.nullable = true;
    } else if (op == '+') {
      ++s->p;
      c.nodes = 2 * c.nodes + 1;
      // Each level over something nullable costs about four times the last.
      c.closures = c.nullable ? 4 * c.closures + 64 * c.nodes : 2 * c.closures;
    } else if (op == '{' || (op == '\\' && s->p[1] == '{')) {
      double low, high;
      if (!read_bound(s, &low, &high)) break;
      double copies = high < 0 ? low + 1 : high;
      if (copies < 1) copies = 1;
      double optional = c.nullable ? copies : high < 0 ? 1 : high - low;
      c.closures = copies * c.closures + optional * optional * c.nodes;
      c.nodes *= copies;
      c.nullable = c.nullable || low == 0;
    } else {
      break;
    }
  }
  return c;
}

// A sequence of pieces, or several separated by '|': nullable when one of
// them is nullable all through.
Cost alternatives(Scanner* s) {
  Cost total{0, 0, false};
  bool branch_nullable = true;
  while (*s->p && !closes_group(s->p)) {
    if (*s->p == '|') {
      ++s->p;
      total.nodes += 1;
      total.nullable = total.nullable || branch_nullable;
      branch_nullable = true;
      continue;
    }
    Cost c = piece(s);
    total.nodes += c.nodes;
    total.closures += c.closures;
    branch_nullable = branch_nullable && c.nullable;
    if (total.nodes > MAX_NODES || total.closures > MAX_CLOSURES) {
      while (*s->p) ++s->p;
      break;
    }
  }
  total.nullable = total.nullable || branch_nullable;
  return total;
}

}  // namespace

bool awk_regex_fits(const char* pattern) {
  Scanner s{pattern, 0};
  Cost total{0, 0, false};
  while (*s.p) {
    Cost c = alternatives(&s);
    total.nodes += c.nodes;
    total.closures += c.closures;
    if (closes_group(s.p)) s.p += *s.p == ')' ? 1 : 2;  // unbalanced: regcomp says so
  }
  return total.nodes <= MAX_NODES && total.closures <= MAX_CLOSURES;
}

void awk_check_regex_size(const char* pattern) {
  if (!awk_regex_fits(pattern)) die("bad regex '%s': Regular expression too big", pattern);
}
