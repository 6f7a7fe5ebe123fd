// expr: precedence, integer and string values, the keywords, regular
// expression matching, null results (status 1) and errors (status 2).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Each operand and operator is its own argument, so * and ( need no quoting. Status follows the
// value: 0 for a normal result, 1 for an empty string or zero, 2 for an error, so a row printing 0
// must also expect 1. Grouping shows in the numbers: 1 + abc : ab matches 2 characters first and
// gives 3, and 0 | 2 & 3 evaluates the & first and gives 2. The smallest integer divided by -1 has
// its own row because the true quotient does not fit in 64 bits, and plain C++ division is
// undefined there.
const AppletCase kExpr[] = {
    {"addition", {"expr", "5", "+", "3"}, "", "8\n"},
    {"product binds tighter", {"expr", "2", "+", "3", "*", "4"}, "", "14\n"},
    {"parentheses", {"expr", "(", "2", "+", "3", ")", "*", "4"}, "", "20\n"},
    {"left associative", {"expr", "10", "-", "3", "-", "2"}, "", "5\n"},
    {"division truncates", {"expr", "-7", "/", "2"}, "", "-3\n"},
    {"remainder", {"expr", "-7", "%", "3"}, "", "-1\n"},
    {"negative literal", {"expr", "-5", "+", "3"}, "", "-2\n"},
    // 64-bit values wrap around.
    {"overflow wraps", {"expr", "9223372036854775807", "+", "1"}, "", "-9223372036854775808\n"},
    {"smallest over -1", {"expr", "-9223372036854775808", "/", "-1"}, "", "-9223372036854775808\n"},
    {"literal printed as given", {"expr", "007"}, "", "007\n"},
    {"zero result is status 1", {"expr", "2", "-", "2"}, "", "0\n", "", 1},
    {"empty string is status 1", {"expr", ""}, "", "\n", "", 1},
    {"string 0 is status 1", {"expr", "0"}, "", "0\n", "", 1},
    {"operator word alone is a string", {"expr", "="}, "", "=\n"},
    // Comparisons: integers when both sides are, else strings.
    {"integer less", {"expr", "9", "<", "10"}, "", "1\n"},
    {"string less", {"expr", "a9", "<", "a10"}, "", "0\n", "", 1},
    {"equal integers", {"expr", "01", "=", "1"}, "", "1\n"},
    {"== too", {"expr", "abc", "==", "abc"}, "", "1\n"},
    {"not equal", {"expr", "abc", "!=", "abc"}, "", "0\n", "", 1},
    {"greater or equal", {"expr", "2", ">=", "2"}, "", "1\n"},
    {"comparison below addition", {"expr", "1", "+", "1", "=", "2"}, "", "1\n"},
    // | and &.
    {"or gives the left side", {"expr", "5", "|", "3"}, "", "5\n"},
    {"or gives the right side unchanged", {"expr", "0", "|", ""}, "", "\n", "", 1},
    {"or of empty and 0", {"expr", "", "|", "0"}, "", "0\n", "", 1},
    {"and gives the left side", {"expr", "5", "&", "3"}, "", "5\n"},
    {"and with zero", {"expr", "0", "&", "5"}, "", "0\n", "", 1},
    {"and with empty", {"expr", "x", "&", ""}, "", "0\n", "", 1},
    {"and binds tighter than or", {"expr", "0", "|", "2", "&", "3"}, "", "2\n"},
    // Matching.
    {"sub-expression", {"expr", "abc", ":", "a\\(.\\)"}, "", "b\n"},
    {"match length", {"expr", "abc", ":", ".*"}, "", "3\n"},
    {"anchored at the start", {"expr", "abc", ":", "b"}, "", "0\n", "", 1},
    {"sub-expression without match", {"expr", "abc", ":", "x\\(.\\)"}, "", "\n", "", 1},
    {"match keyword", {"expr", "match", "hello", "h.l"}, "", "3\n"},
    {"colon binds tighter than plus", {"expr", "1", "+", "abc", ":", "ab"}, "", "3\n"},
    {"leading caret warns", {"expr", "abc", ":", "^a"}, "", "1\n",
     "expr: warning: '^a': using '^' as the first character\n"
     "of a basic regular expression is not portable; it is ignored\n"},
    // Keywords.
    {"length", {"expr", "length", "abcde"}, "", "5\n"},
    {"length of a keyword via quote", {"expr", "length", "quote", "length"}, "", "6\n"},
    {"quote makes an operator a string", {"expr", "quote", "+"}, "", "+\n"},
    {"index", {"expr", "index", "abcdef", "fd"}, "", "4\n"},
    {"index without match", {"expr", "index", "abc", "xyz"}, "", "0\n", "", 1},
    {"substr", {"expr", "substr", "abcdef", "2", "3"}, "", "bcd\n"},
    {"substr clipped", {"expr", "substr", "abc", "2", "99"}, "", "bc\n"},
    {"substr beyond the end", {"expr", "substr", "abc", "4", "1"}, "", "\n", "", 1},
    {"substr position 0", {"expr", "substr", "abc", "0", "1"}, "", "\n", "", 1},
    {"substr non-numeric", {"expr", "substr", "abc", "x", "1"}, "", "\n", "", 1},
    // Bad rows: status 2.
    {"no arguments", {"expr"}, "", "", "expr: too few arguments\n", 2},
    {"words left over", {"expr", "1", "2"}, "", "", "expr: syntax error\n", 2},
    {"missing operand", {"expr", "1", "+"}, "", "", "expr: syntax error\n", 2},
    {"unclosed parenthesis", {"expr", "(", "1"}, "", "", "expr: syntax error\n", 2},
    {"keyword without operand", {"expr", "length"}, "", "", "expr: syntax error\n", 2},
    {"non-numeric", {"expr", "a", "+", "1"}, "", "", "expr: non-numeric argument\n", 2},
    {"division by zero", {"expr", "3", "/", "0"}, "", "", "expr: division by zero\n", 2},
    {"remainder by zero", {"expr", "3", "%", "0"}, "", "", "expr: division by zero\n", 2},
    {"bad regex", {"expr", "a", ":", "\\("}, "", "", "expr: bad regex", 2, ERR_SUBSTRING},
};

TEST(Expr, Cases) {
  // The row name is attached to failures reported inside the helper, which would otherwise not
  // tell which row broke.
  for (const AppletCase& c : kExpr) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// A parser that recurses for each parenthesis could exhaust the stack and die by a signal. This
// test requires a normal error exit with status 2 instead.
TEST(Expr, DeepNestingEndsWithAnError) {
  std::vector<std::string> args{"expr"};
  // The parentheses balance around a single 1, so the expression is well formed and depth is the
  // only reason to reject it. With the program name this makes 40002 arguments.
  for (int i = 0; i < 20000; ++i) args.push_back("(");
  args.push_back("1");
  for (int i = 0; i < 20000; ++i) args.push_back(")");
  // Output must stay empty: the value 1 may not be printed before the error.
  vxt::expect_result(vxt::run_applet(args), "20000 parentheses", "",
                     "expr: expression nested too deeply\n", 2);
}

// Rows where coreutils' expr gives the same output and status (its | turns
// an empty right side into 0, ours passes it through).
TEST(Expr, SameAsCoreutils) {
  // Unlike the table above, these rows leave out the program name, which the helper receives
  // separately. They reach the three statuses: 5 + 3 ends with 0, abc : b with 1 and 3 / 0 with 2.
  // The pair 9 < 10 and a9 < a10 checks both kinds of comparison, since as strings 9 sorts after
  // 1.
  const std::vector<std::vector<std::string>> rows = {
      {"5", "+", "3"},
      {"2", "+", "3", "*", "4"},
      {"-7", "%", "3"},
      {"007"},
      {"9", "<", "10"},
      {"a9", "<", "a10"},
      {"0", "&", "5"},
      {"abc", ":", "a\\(.\\)"},
      {"abc", ":", ".*"},
      {"abc", ":", "b"},
      {"length", "abcde"},
      {"index", "abcdef", "fd"},
      {"substr", "abcdef", "2", "3"},
      {"3", "/", "0"},
  };
  // The full path names the system's expr, so the reference does not depend on a search through
  // PATH.
  vxt::expect_same_as_program("expr", "/usr/bin/expr", rows);
}

}  // namespace
