// The arithmetic evaluator on its own, with a small variable store behind its
// hooks. Expected values follow C's operator rules and two's-complement
// wrapping; where dash supports the same expression it gives the same value.
#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <string>
#include <string_view>

#include "arith.h"

namespace {

struct Store {
  std::map<std::string, std::string, std::less<>> vars;
  int assignments = 0;
};

const char* lookup(void* ctx, std::string_view name) {
  auto& vars = static_cast<Store*>(ctx)->vars;
  auto it = vars.find(name);
  return it == vars.end() ? nullptr : it->second.c_str();
}

void assign(void* ctx, std::string_view name, int64_t value) {
  auto* store = static_cast<Store*>(ctx);
  store->vars[std::string(name)] = std::to_string(value);
  ++store->assignments;
}

ArithResult eval(Store& store, std::string_view text) {
  ArithHooks hooks{lookup, assign, &store};
  return arith_evaluate(hooks, text);
}

struct ValueCase {
  const char* name;
  const char* text;
  int64_t value;
};

const ValueCase kValues[] = {
    {"empty is zero", "", 0},
    {"blanks only are zero", " \t\n ", 0},
    {"decimal", "42", 42},
    {"octal", "010", 8},
    {"hexadecimal", "0x10", 16},
    {"upper-case hex", "0XfF", 255},
    {"out-of-range literal is zero", "99999999999999999999", 0},
    {"largest unsigned literal wraps", "18446744073709551615", -1},
    {"precedence mul over add", "2+3*4", 14},
    {"parentheses", "(2+3)*4", 20},
    {"left associative minus", "10-3-2", 5},
    {"left associative divide", "100/10/5", 2},
    {"power is right associative", "2**3**2", 512},
    {"unary minus binds tighter than power", "-2**2", 4},
    {"zero to the zero", "0**0", 1},
    {"shift", "1<<4", 16},
    {"arithmetic right shift", "-16>>2", -4},
    {"shift below comparison", "1<<2 == 4", 1},
    {"bitwise precedence", "1|2^3&1", 3},
    {"comparisons", "(3<4)+(4<=4)+(5>4)+(4>=5)+(1==1)+(1!=1)", 4},
    {"logical give 0 or 1", "(5&&7)+(0||9)", 2},
    {"not and complement", "!0 + !7 + ~0", 0},
    {"unary plus and minus", "- -3 + +2", 5},
    {"1--1 is one minus minus one", "1--1", 2},
    {"1++2 is one plus plus two", "1++2", 3},
    {"double negation of a number", "--5", 5},
    {"no variable after ++: two signs", "++(1)", 1},
    {"comma gives the right side", "1,2,3", 3},
    {"ternary true", "1?2:3", 2},
    {"ternary false", "0?2:3", 3},
    {"nested ternary in the middle", "1?0?5:6:7", 6},
    {"chained ternary", "0?1:0?2:3", 3},
    {"ternary below addition", "1+1?10:20", 10},
    {"remainder sign follows dividend", "-7%3", -1},
    {"truncating division", "-7/2", -3},
    {"overflow wraps", "9223372036854775807+1", INT64_MIN},
    {"multiplication wraps", "4294967296*4294967296", 0},
    {"smallest divided by -1", "(-9223372036854775807-1)/-1", INT64_MIN},
    {"remainder by -1", "(-9223372036854775807-1)%-1", 0},
    {"negating the smallest wraps", "-(-9223372036854775807-1)", INT64_MIN},
    {"huge exponent ends", "3**9223372036854775807", -6148914691236517205},
    {"blanks and newlines between tokens", " 1 +\n2\t", 3},
    {"unset variable is zero", "nosuch+1", 1},
};

TEST(Arith, Values) {
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.name);
    Store store;
    ArithResult r = eval(store, c.text);
    EXPECT_EQ(r.error, nullptr) << (r.error ? r.error : "");
    EXPECT_EQ(r.value, c.value);
  }
}

struct ErrorCase {
  const char* name;
  const char* text;
  const char* error;
  size_t position;
};

const ErrorCase kErrors[] = {
    // The binary operator has no left operand.
    {"leading binary operator", "*2", "arithmetic syntax error", 0},
    // Nothing follows the last operator.
    {"trailing operator", "1+", "arithmetic syntax error", 2},
    // 08: a leading 0 is octal, so 0 and 8 are two numbers in a row.
    {"eight is no octal digit", "08", "arithmetic syntax error", 2},
    // The base#digits form is not part of this language: '#' is no operator.
    {"no base prefix", "16#ff", "arithmetic syntax error", 2},
    // Two operands with no operator between them.
    {"adjacent operands", "1 2", "arithmetic syntax error", 3},
    // "(" after an operand leaves two operands.
    {"call-like parenthesis", "2(3)", "arithmetic syntax error", 4},
    {"empty parentheses", "()", "arithmetic syntax error", 1},
    {"surplus close parenthesis", "1)+2", "arithmetic syntax error", 4},
    // An unclosed "(" would otherwise be closed silently by the end.
    {"unclosed parenthesis", "(1+2", "arithmetic syntax error", 4},
    {"unknown character", "1 @ 2", "arithmetic syntax error", 2},
    // Only variables can be assigned.
    {"assignment to a number", "1=2", "arithmetic syntax error", 3},
    {"postfix of a result", "(a)++ ++", "arithmetic syntax error", 8},
    {"divide by zero", "1/0", "divide by zero", 3},
    {"remainder by zero", "5%0", "divide by zero", 3},
    {"compound divide by zero", "x/=0", "divide by zero", 4},
    {"negative exponent", "2**-1", "exponent less than 0", 5},
    {"question without colon", "1?2", "malformed ?: operator", 3},
    {"colon without question", "1:2", "malformed ?: operator", 1},
    {"colon inside parentheses", "1?(2:3)", "malformed ?: operator", 4},
    // The middle operand of ?: ends at the first operator that binds less.
    {"assignment in the middle of ?:", "1?x=2:3", "malformed ?: operator", 3},
};

TEST(Arith, Errors) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.name);
    Store store;
    ArithResult r = eval(store, c.text);
    ASSERT_NE(r.error, nullptr);
    EXPECT_STREQ(r.error, c.error);
    EXPECT_EQ(r.position, c.position);
  }
}

struct AssignCase {
  const char* name;
  const char* text;
  int64_t value;
  const char* x_after;  // null: x must stay unset
};

const AssignCase kAssignments[] = {
    {"plain assignment", "x=7", 7, "7"},
    {"chained assignment is right associative", "x=y=3", 3, "3"},
    {"add", "x+=5", 15, "15"},
    {"subtract", "x-=5", 5, "5"},
    {"multiply", "x*=3", 30, "30"},
    {"divide", "x/=3", 3, "3"},
    {"remainder", "x%=3", 1, "1"},
    {"shift left", "x<<=2", 40, "40"},
    {"shift right", "x>>=1", 5, "5"},
    {"and", "x&=6", 2, "2"},
    {"or", "x|=5", 15, "15"},
    {"xor", "x^=15", 5, "5"},
    {"assignment yields its value", "(x=4)*2", 8, "4"},
    {"prefix increment", "++x", 11, "11"},
    {"prefix decrement", "--x", 9, "9"},
    {"postfix increment yields old", "x++", 10, "11"},
    {"postfix decrement yields old", "x--", 10, "9"},
    {"prefix with blank before the name", "++ x", 11, "11"},
    {"increment then add", "x++ + ++x", 22, "12"},
    {"minus prefix decrement", "5 - --x", -4, "9"},
    // No short-circuit: the branch not taken still assigns.
    {"and does not short-circuit", "0 && (x=1)", 0, "1"},
    {"or does not short-circuit", "1 || (x=2)", 1, "2"},
    {"ternary evaluates both branches", "1 ? (x=3) : (x=4)", 3, "4"},
    {"value fetched when the operator applies", "x + (x=1)", 2, "1"},
};

TEST(Arith, Assignments) {
  for (const AssignCase& c : kAssignments) {
    SCOPED_TRACE(c.name);
    Store store;
    store.vars["x"] = "10";
    ArithResult r = eval(store, c.text);
    ASSERT_EQ(r.error, nullptr) << r.error;
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(store.vars["x"], c.x_after);
  }
}

TEST(Arith, SpecEdgeIncrements) {
  // x=5; echo $((x++ + ++x)) prints 12 and leaves x at 7.
  Store store;
  store.vars["x"] = "5";
  ArithResult r = eval(store, "x++ + ++x");
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.value, 12);
  EXPECT_EQ(store.vars["x"], "7");
}

TEST(Arith, AssignmentsStayAfterAnError) {
  Store store;
  ArithResult r = eval(store, "y=1, 1/0");
  EXPECT_STREQ(r.error, "divide by zero");
  EXPECT_EQ(store.vars["y"], "1");
}

TEST(Arith, VariableValuesAreExpressions) {
  Store store;
  store.vars["a"] = "b";
  store.vars["b"] = "3";
  store.vars["e"] = "1 + 2 * 3";
  store.vars["blank"] = "   ";
  store.vars["empty"] = "";
  store.vars["neg"] = "-12";
  store.vars["oct"] = "010";
  EXPECT_EQ(eval(store, "a+1").value, 4);
  EXPECT_EQ(eval(store, "e*2").value, 14);  // evaluated first, not pasted in
  EXPECT_EQ(eval(store, "blank+empty+1").value, 1);
  EXPECT_EQ(eval(store, "neg*neg").value, 144);
  EXPECT_EQ(eval(store, "oct").value, 8);
  EXPECT_EQ(eval(store, "a").error, nullptr);
}

TEST(Arith, VariableValueAssigningItself) {
  // Evaluating a's text replaces that text: the evaluation must not read it
  // after the assignment.
  Store store;
  store.vars["a"] = "a=5, 2";
  ArithResult r = eval(store, "a+1");
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(store.vars["a"], "5");
}

TEST(Arith, RecursionLoop) {
  Store store;
  store.vars["a"] = "a";
  store.vars["p"] = "q+1";
  store.vars["q"] = "p+1";
  ArithResult r = eval(store, "1 + a");
  EXPECT_STREQ(r.error, "expression recursion loop detected");
  // The position is the token of the top-level text at which it surfaced.
  EXPECT_EQ(r.position, 5u);
  EXPECT_STREQ(eval(store, "p").error, "expression recursion loop detected");
  // Assigning a looping variable does not read its value.
  EXPECT_EQ(eval(store, "a=2").error, nullptr);
}

TEST(Arith, ErrorInsideAVariableValue) {
  Store store;
  store.vars["bad"] = "1/0";
  ArithResult r = eval(store, "2 * bad");
  EXPECT_STREQ(r.error, "divide by zero");
  EXPECT_EQ(r.position, 7u);
}

TEST(Arith, LongChainOfVariablesEndsWithAnError) {
  // v0 -> v1 -> ... each a different name: no loop, but far deeper than any
  // script needs. It must end with an error, not by exhausting the stack.
  Store store;
  const int links = (int)ARITH_MAX_NESTING + 50;
  for (int i = 0; i < links; ++i) store.vars["v" + std::to_string(i)] = "v" + std::to_string(i + 1);
  store.vars["v" + std::to_string(links)] = "1";
  EXPECT_STREQ(eval(store, "v0").error, "expression nested too deeply");
  // A chain within the limit is fine.
  EXPECT_EQ(eval(store, "v100").value, 1);
}

TEST(Arith, LongExpressionsUseTheHeap) {
  // 200000 nested parentheses and a 300,000-term sum would overflow any
  // stack sized from the text on the call stack.
  std::string nested(200000, '(');
  nested += "7";
  nested.append(200000, ')');
  Store store;
  EXPECT_EQ(eval(store, nested).value, 7);

  std::string sum = "0";
  for (int i = 0; i < 300000; ++i) sum += "+1";
  EXPECT_EQ(eval(store, sum).value, 300000);

  // Right-associative operators stack every operand before reducing.
  std::string power;
  for (int i = 0; i < 100000; ++i) power += "1**";
  power += "1";
  EXPECT_EQ(eval(store, power).value, 1);

  std::string unary(300000, '-');
  unary += "1";  // pairs of '-' are single signs: 300000 of them cancel out
  EXPECT_EQ(eval(store, unary).value, 1);
}

TEST(Arith, NamesPassedToTheHooks) {
  Store store;
  ArithResult r = eval(store, "_a1=2, B_2+=_a1");
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(store.vars["_a1"], "2");
  EXPECT_EQ(store.vars["B_2"], "2");
  EXPECT_EQ(store.assignments, 2);
}

}  // namespace
