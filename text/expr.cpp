// expr: evaluate an expression of integers and strings given as arguments,
// print the result, and answer 1 when it is null or zero.
#include <errno.h>
#include <regex.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "vorbix/diag.h"
#include "vorbix/text.h"

namespace {

// Literals stay strings (so "007" prints as it was given) and are read as
// integers when an operator needs one; results of arithmetic are integers.
struct Value {
  // Tells which of the other two members counts: number when true, text when false. The unused one
  // is left at zero or empty by the two makers below.
  bool is_integer;
  int64_t number;
  std::string text;
};

Value integer_value(int64_t number) {
  return {true, number, {}};
}
Value string_value(std::string text) {
  return {false, 0, std::move(text)};
}

// The whole text must be consumed by strtoll (leading blanks and a sign
// included), at least one character.
bool to_integer(const Value& v, int64_t* number) {
  if (v.is_integer) {
    *number = v.number;
    return true;
  }
  // An empty string is not an integer, so arithmetic on it dies and a comparison with it is made
  // as text.
  if (v.text.empty()) return false;
  errno = 0;
  char* end;
  long long parsed = strtoll(v.text.c_str(), &end, 10);
  // Rejects trailing characters as in "12a", text without digits, and numbers outside the 64-bit
  // range. Errno has to be cleared before the call because strtoll leaves it alone on success.
  if (*end || end == v.text.c_str() || errno == ERANGE) return false;
  *number = parsed;
  return true;
}

std::string to_text(const Value& v) {
  if (!v.is_integer) return v.text;
  char buffer[24];
  snprintf(buffer, sizeof buffer, "%lld", (long long)v.number);
  return buffer;
}

// A literal "0" is still text until an operator needs a number, so it has to be recognized by
// spelling as well as by value.
bool is_null(const Value& v) {
  if (v.is_integer) return v.number == 0;
  return v.text.empty() || v.text == "0";
}

// Nesting goes through recursion; far beyond any real use ends in an error.
constexpr unsigned MAX_DEPTH = 1000;

// Recursive descent with one method per precedence level, from | (loosest) through &, comparisons,
// + and -, then * / %, down to : and the primaries. Each level reads its left operand from the
// next tighter one and loops while its own operator follows, which makes operators group to the
// left: 10 - 3 - 2 is 5.
class ExprParser {
 public:
  explicit ExprParser(char** args) : args_(args) {}
  Value parse() {
    Value result = or_expression();
    // The levels stop at the first word they cannot use, so leftovers such as the second word of
    // "1 2" are caught only here.
    if (*args_) die("syntax error");
    return result;
  }

 private:
  bool next_is(const char* word) const { return *args_ && strcmp(*args_, word) == 0; }
  const char* take() {
    if (!*args_) die("syntax error");
    return *args_++;
  }

  Value or_expression();
  Value and_expression();
  Value comparison();
  Value sum();
  Value product();
  Value match_expression();
  Value primary();

  // The next unread argument. The array ends in a null pointer, which next_is and take test before
  // looking at the word, so the cursor never moves past it.
  char** args_;
  // Counts the primaries currently open, not those seen so far: primary raises it on entry and
  // lowers it on return, so a long flat expression does not reach the limit.
  unsigned depth_ = 0;
};

Value ExprParser::or_expression() {
  Value left = and_expression();
  while (next_is("|")) {
    ++args_;
    Value right = and_expression();
    if (is_null(left)) left = std::move(right);
  }
  return left;
}

Value ExprParser::and_expression() {
  Value left = comparison();
  while (next_is("&")) {
    ++args_;
    Value right = comparison();
    if (is_null(left) || is_null(right)) left = integer_value(0);
  }
  return left;
}

// Compares as numbers only when both sides are integers, otherwise as text: 10 < 9 gives 0, but
// 10a < 9 gives 1 because '1' sorts before '9'. The result is the integer 1 or 0 and can be the
// left side of a further comparison.
Value ExprParser::comparison() {
  static constexpr const char* operators[] = {"<", "<=", "=", "==", "!=", ">=", ">"};
  Value left = sum();
  for (;;) {
    int which = -1;
    for (int i = 0; i < 7; ++i)
      if (next_is(operators[i])) which = i;
    if (which < 0) return left;
    ++args_;
    Value right = sum();
    int order;
    int64_t a, b;
    if (to_integer(left, &a) && to_integer(right, &b))
      order = a < b ? -1 : a > b;
    else
      order = strcmp(to_text(left).c_str(), to_text(right).c_str());
    bool result;
    // The case numbers are indexes into operators, so the table and the switch must be changed
    // together. Cases 2 and 3 are the two spellings of equality.
    switch (which) {
      case 0: result = order < 0; break;
      case 1: result = order <= 0; break;
      case 2:
      case 3: result = order == 0; break;
      case 4: result = order != 0; break;
      case 5: result = order >= 0; break;
      default: result = order > 0; break;
    }
    left = integer_value(result);
  }
}

int64_t integer_or_die(const Value& v) {
  int64_t number;
  if (!to_integer(v, &number)) die("non-numeric argument");
  return number;
}

Value ExprParser::sum() {
  Value left = product();
  for (;;) {
    bool plus = next_is("+");
    if (!plus && !next_is("-")) return left;
    ++args_;
    Value right = product();
    // Operands are converted only once an operator is found, so a lone word passes through as
    // text. The unsigned arithmetic makes overflow wrap around instead of being undefined: the
    // largest int64_t plus 1 becomes the smallest.
    uint64_t a = (uint64_t)integer_or_die(left), b = (uint64_t)integer_or_die(right);
    left = integer_value((int64_t)(plus ? a + b : a - b));
  }
}

Value ExprParser::product() {
  Value left = match_expression();
  for (;;) {
    char op = next_is("*") ? '*' : next_is("/") ? '/' : next_is("%") ? '%' : 0;
    if (!op) return left;
    ++args_;
    Value right = match_expression();
    int64_t a = integer_or_die(left), b = integer_or_die(right);
    int64_t result;
    if (op == '*') {
      result = (int64_t)((uint64_t)a * (uint64_t)b);
    } else {
      if (b == 0) die("division by zero");
      // The smallest value divided by -1 would trap.
      if (b == -1)
        result = op == '/' ? (int64_t)(0 - (uint64_t)a) : 0;
      else
        result = op == '/' ? a / b : a % b;
    }
    left = integer_value(result);
  }
}

// STRING : REGEX, anchored at the start of STRING.
Value regex_match(const Value& string, const Value& pattern) {
  std::string text = to_text(string);
  std::string regex = to_text(pattern);
  if (regex[0] == '^')
    report_error(
        "warning: '%s': using '^' as the first character\n"
        "of a basic regular expression is not portable; it is ignored",
        regex.c_str());
  regex_t compiled;
  regcomp_or_die(&compiled, regex.c_str(), 0);
  regmatch_t match[2];
  // regexec reports the leftmost match anywhere in the text, so the start offset must be checked
  // to get the anchoring: "abc" : "b" is found at 1 and counts as no match.
  bool matched = regexec(&compiled, text.c_str(), 2, match, 0) == 0 && match[0].rm_so == 0;
  Value result;
  // With a group in the pattern the result is the text of the first group, or an empty string on
  // failure; without one it is the matched length in bytes, or 0. So "abc" : "a\(.\)" gives "b"
  // and "abc" : "ab" gives 2. A group that took no part in the match has offset -1.
  if (compiled.re_nsub > 0) {
    if (matched && match[1].rm_so >= 0)
      result = string_value(text.substr((size_t)match[1].rm_so, (size_t)(match[1].rm_eo - match[1].rm_so)));
    else
      result = string_value("");
  } else {
    result = integer_value(matched ? match[0].rm_eo : 0);
  }
  regfree(&compiled);
  return result;
}

Value ExprParser::match_expression() {
  Value left = primary();
  while (next_is(":")) {
    ++args_;
    Value right = primary();
    left = regex_match(left, right);
  }
  return left;
}

Value ExprParser::primary() {
  if (++depth_ > MAX_DEPTH) die("expression nested too deeply");
  const char* word = take();
  Value result;
  if (strcmp(word, "(") == 0) {
    result = or_expression();
    if (!next_is(")")) die("syntax error");
    ++args_;
  } else if (strcmp(word, "quote") == 0) {
    // Takes the next argument as plain text, which lets words such as "length" or "(" be used as
    // strings.
    result = string_value(take());
  } else if (strcmp(word, "length") == 0) {
    // The operand is a single primary, so the word binds tighter than any operator: length abc + 1
    // is 4.
    result = integer_value((int64_t)to_text(primary()).size());
  } else if (strcmp(word, "match") == 0) {
    Value string = primary();
    Value pattern = primary();
    result = regex_match(string, pattern);
  } else if (strcmp(word, "index") == 0) {
    std::string string = to_text(primary());
    std::string chars = to_text(primary());
    // Finds the first byte of the string that occurs anywhere in chars, counted from 1: for
    // "abcdef" and "dc" it is c, giving 3. When none occurs strcspn returns the full length, which
    // becomes 0.
    size_t at = strcspn(string.c_str(), chars.c_str());
    result = integer_value(at < string.size() ? (int64_t)at + 1 : 0);
  } else if (strcmp(word, "substr") == 0) {
    std::string string = to_text(primary());
    Value position = primary();
    Value length = primary();
    int64_t pos, len;
    result = string_value("");
    // Positions count from 1, so substr hello 2 3 is "ell". A length running past the end is cut
    // short by std::string::substr; the check on pos keeps that call from throwing. Bad or
    // non-numeric bounds leave the empty string.
    if (to_integer(position, &pos) && to_integer(length, &len) && pos > 0 && len > 0 &&
        (uint64_t)pos <= string.size())
      result = string_value(string.substr((size_t)pos - 1, (size_t)len));
  } else {
    result = string_value(word);
  }
  --depth_;
  return result;
}

}  // namespace

int expr_main(int, char** argv) {
  // Errors answer 2: 1 means a null or zero result.
  failure_exit_code = 2;
  if (!argv[1]) die("too few arguments");
  Value result = ExprParser(argv + 1).parse();
  if (result.is_integer)
    printf("%lld\n", (long long)result.number);
  else
    printf("%s\n", result.text.c_str());
  return is_null(result) ? 1 : 0;
}
