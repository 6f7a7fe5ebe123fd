// awk on bad input: every row is a program that is wrong, hostile or at the
// edge of a limit, with the message and status it must end with -- never a
// crash, a hang or an exhausted machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "awk/awk.h"
#include "harness/harness.h"
#include "vorbix/diag.h"

namespace {

using vxt::AppletCase;

AppletCase awk_row(const char* name, std::vector<std::string> args, std::string in,
                   std::string out, std::string err = {}, int status = 0) {
  args.insert(args.begin(), "awk");
  return AppletCase{name, args, in, out, err, status, err.empty() ? vxt::ERR_EXACT : vxt::ERR_SUBSTRING};
}

std::string repeated(const std::string& piece, size_t count) {
  std::string s;
  s.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) s += piece;
  return s;
}

TEST(AwkBadInput, EndsWithItsMessage) {
  vxt::TempDir& dir = vxt::test_dir();
  // Programs too big for one command-line argument go through -f.
  dir.write("late_error.awk", repeated("\n", 50) + "END { print ( }\n");
  dir.write("open_string.awk", "BEGIN {\n  x = \"abc\\");
  dir.write("long_sum.awk", "BEGIN { x = " + repeated("1+", 400000) + "1; print x }\n");
  dir.write("many_statements.awk", "BEGIN {\n" + repeated("x++; y = y + x\n", 100000) + "print x, y }\n");
  dir.write("deep_parens.awk", "BEGIN { x = " + repeated("(", 200000) + "1" + repeated(")", 200000) + " }\n");
  dir.write("deep_subscripts.awk", "BEGIN { x = " + repeated("a[", 200000) + "1" + repeated("]", 200000) + " }\n");
  dir.write("deep_blocks.awk", "BEGIN " + repeated("{", 20000) + "print \"deep\"" + repeated("}", 20000) + "\n");
  dir.write("deep_ifs.awk", "BEGIN { " + repeated("if (1) ", 20000) + "print \"if\" }\n");
  const std::string n63 = "9223372036854775808";
  const AppletCase cases[] = {
      // Syntax errors, wherever they are.
      awk_row("error on the third line of a function", {"function f(x) {\n  y = x\n  return x +* 2\n}\nBEGIN { }"},
              "", "", "awk: cmd. line:3: Unexpected token\n", 1),
      awk_row("error in a pattern", {"NR == 1 &&& { print }"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_row("error after fifty empty lines", {"-f", "late_error.awk"}, "", "", "awk: late_error.awk:51: Unexpected token\n", 1),
      awk_row("expression cut by the end", {"BEGIN { x = 1 +"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_row("stray closing brace", {"BEGIN { } }"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_row("getline from nothing", {"BEGIN { getline < }"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_row("print into nothing", {"BEGIN { print > }"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_row("else without if", {"BEGIN { x = 1 } else { }"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_row("unclosed subscript", {"BEGIN { a[1 }"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_row("unterminated regex as a pattern", {"/abc"}, "", "", "awk: cmd. line:1: Unexpected end of string\n", 1),
      awk_row("string ending in a backslash at the end of a file", {"-f", "open_string.awk"}, "", "",
              "awk: open_string.awk:2: Unexpected end of string\n", 1),
      // Run-time faults.
      awk_row("compound division by zero", {"BEGIN { x = 1; x /= 0 }"}, "", "", "awk: cmd. line:1: Division by zero\n", 1),
      awk_row("compound modulo by zero", {"BEGIN { x = 1\n x %= \"\" }"}, "", "", "awk: cmd. line:2: Division by zero\n", 1),
      awk_row("invalid regex literal", {"BEGIN { print \"a\" ~ /+/ }"}, "", "", "awk: bad regex '+': ", 1),
      awk_row("invalid regex in split", {"BEGIN { split(\"abc\", a, \"a{2,1}\") }"}, "", "", "awk: bad regex 'a{2,1}': ", 1),
      awk_row("invalid regex in match", {"BEGIN { match(\"abc\", \"[[:nope:]]\") }"}, "", "", "awk: bad regex '[[:nope:]]': ", 1),
      awk_row("stacked repetitions would explode regcomp", {"BEGIN { print \"a\" ~ /a++++++++++++++++++++++++++++++++/ }"}, "", "",
              "awk: bad regex 'a++++++++++++++++++++++++++++++++': Regular expression too big\n", 1),
      awk_row("nested repetitions of what matches empty would take minutes",
              {"BEGIN { print \"\" ~ \"((((((((((a?)+)+)+)+)+)+)+)+)+)+\" }"}, "", "",
              "awk: bad regex '((((((((((a?)+)+)+)+)+)+)+)+)+)+': Regular expression too big\n", 1),
      awk_row("a wide bounded repetition would too", {"BEGIN { FS = \"a{1,32767}\" } { print }"}, "x\n", "",
              "awk: bad regex 'a{1,32767}': Regular expression too big\n", 1),
      awk_row("100000 nested groups in a dynamic regex (regcomp recurses per group)",
              {"BEGIN { o = sprintf(\"%100000s\", \"\"); c = o; gsub(/ /, \"(\", o); gsub(/ /, \")\", c); print \"a\" ~ (o \"a\" c) }"},
              "", "", "': Regular expression too big\n", 1),
      awk_row("the same as basic groups, where the extended reading fails",
              {"BEGIN { o = sprintf(\"%100000s\", \"\"); c = o; gsub(/ /, \"\\\\(\", o); gsub(/ /, \"\\\\)\", c); print \"a\" ~ (o \"a(\" c) }"},
              "", "", "': Regular expression too big\n", 1),
      awk_row("bounded repetitions of real use still compile",
              {"{ print ($0 ~ \"^[0-9]{1,3}(\\\\.[0-9]{1,3}){3}$\"), match($0, /[0-9]{2,}/), length(\"x\" ~ /x{1,1000}/) }"},
              "10.0.0.254\n", "1 1 1\n"),
      awk_row("invalid regex as RS", {"BEGIN { RS = \"(ab\" } { print }"}, "x\n", "", "awk: bad regex '(ab': ", 1),
      awk_row("getline from a missing file", {"BEGIN { print (getline line < \"nosuch\"), (getline < \"nosuch\"), ERRNO }"},
              "", "-1 -1 2\n"),
      awk_row("getline from a folder", {"BEGIN { print (getline line < \"/\") }"}, "", "-1\n"),
      awk_row("printf with missing arguments", {"BEGIN { printf \"%d|%s|%.1f|%x|%s\\n\", 7 }"}, "", "7||0.0|0|\n"),
      awk_row("field 2^31", {"{ print $(2^31) }"}, "a\n", "", "awk: out of memory\n", 1),
      awk_row("field of infinity", {"{ $(-log(0)) = 1 }"}, "a\n", "", "awk: out of memory\n", 1),
      awk_row("assignment to field -1", {"{ $(-1) = 1 }"}, "a\n", "", "awk: cmd. line:1: Access to negative field\n", 1),
      awk_row("field of NaN is $0", {"{ print $(log(-1)) }"}, "a b\n", "a b\n"),
      awk_row("NF = 2^31", {"{ NF = 2^31 }"}, "a\n", "", "awk: out of memory\n", 1),
      awk_row("NF = -1", {"{ NF = -1 }"}, "a\n", "", "awk: cmd. line:1: NF set to negative value\n", 1),
      awk_row("deep recursion through sprintf and a local array",
              {"function f(n,  a) { a[n] = n; return g(n) } function g(n) { return sprintf(\"%s\", f(n + 1)) }\nBEGIN { f(1) }"},
              "", "", "awk: cmd. line:1: Recursion too deep\n", 1),
      awk_row("deep recursion in a pattern", {"function f(n) { return f(n + 1) } f(1) { }"}, "a\n", "",
              "awk: cmd. line:1: Recursion too deep\n", 1),
      // Size: long and deeply nested programs, huge formats and arrays.
      awk_row("a hundred thousand statements", {"-f", "many_statements.awk"}, "", "100000 5000050000\n"),
      awk_row("an expression of 400000 terms nests too deep to run", {"-f", "long_sum.awk"}, "", "",
              "awk: long_sum.awk:1: Recursion too deep\n", 1),
      awk_row("200000 parentheses", {"-f", "deep_parens.awk"}, "", "", "awk: deep_parens.awk:1: Nesting too deep\n", 1),
      awk_row("200000 nested subscripts", {"-f", "deep_subscripts.awk"}, "", "", "awk: deep_subscripts.awk:1: Nesting too deep\n", 1),
      awk_row("20000 nested blocks", {"-f", "deep_blocks.awk"}, "", "deep\n"),
      awk_row("20000 nested ifs", {"-f", "deep_ifs.awk"}, "", "if\n"),
      awk_row("a piece out of order", {"BEGIN { printf \"%5.-d\", 1 }"}, "", "", "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_row("OFMT with a piece out of order", {"BEGIN { OFMT = \"%.2.g\"; print 0.5 }"}, "", "",
              "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_row("CONVFMT with a huge width", {"BEGIN { CONVFMT = \"%2147483647f\"; x = 0.5 \"\" }"}, "", "",
              "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_row("width 2^31-1", {"BEGIN { printf \"%2147483647d\", 1 }"}, "", "", "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_row("precision 2^31-1", {"BEGIN { x = sprintf(\"%.2147483647f\", 1) }"}, "", "", "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_row("width of twenty digits", {"BEGIN { x = sprintf(\"%99999999999999999999s\", \"\") }"}, "", "",
              "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_row("a million-byte width still works", {"BEGIN { print length(sprintf(\"%1000000d\", 1)) }"}, "", "1000000\n"),
      awk_row("split into 300000 elements",
              {"BEGIN { s = sprintf(\"%300000s\", \"\"); n = split(s, a, \"\"); gsub(/ /, \"x \", s); print n, length(a), split(s, b) }"},
              "", "300000 300000 300000\n"),
      // NaN, infinities and magnitudes past 64 bits.
      awk_row("substr with NaN and infinities",
              {"BEGIN { n = log(-1); i = -log(0); print substr(\"hello\", n) \"|\" substr(\"hello\", 2, n) \"|\" "
               "substr(\"hello\", -i, i) \"|\" substr(\"hello\", i) \"|\" substr(\"hello\", 2^64, 2^64) \"|\" substr(\"hello\", -2^64, 2^64) }"},
              "", "hello||hello|||hello\n"),
      awk_row("int of infinities and 2^63", {"BEGIN { i = -log(0); print int(i), int(-i), int(2^63) == 2^63, int(-2^64) == -2^64, int(-3.9) }"},
              "", "inf -inf 1 1 -3\n"),
      awk_row("modulo at the limits", {"BEGIN { i = -log(0); print 5 % i, -5 % -i, 2^63 % 2, 1e300 % 7 < 7, (i % 3) != (i % 3) }"},
              "", "5 -5 0 1 1\n"),
      awk_row("number to text past 2^63",
              {"BEGIN { i = -log(0); CONVFMT = \"%d\"; OFMT = \"%d\"; x = 2^63 \"\"; print x, 2^64, -i \"\", 1.5; print -2^63 \"\" }"},
              "", n63.substr(0, 18) + "7 9223372036854775807 -inf 1\n-" + n63 + "\n"),
      awk_row("print operands that assign OFS", {"BEGIN { print \"a\", OFS = \"-\", \"b\", OFS = \"+\", \"c\" }"}, "", "a---b+++c\n"),
      awk_row("CONVFMT holding a number", {"BEGIN { CONVFMT = 3.5; x = 0.25; print x \"\" }"}, "", "",
              "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_row("integer conversions clamp", {"BEGIN { printf \"%d %d %u %x %i\\n\", 2^64, -2^64, -1, 2^70, log(0) }"},
              "", "9223372036854775807 -9223372036854775808 18446744073709551615 ffffffffffffffff -inf\n"),
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// Expressions people write pass; the shapes that make regcomp take
// gigabytes or minutes do not.
TEST(AwkRegexSize, RealPatternsFitExplosionsDoNot) {
  const char* const fit[] = {
      "^[0-9]{1,3}(\\.[0-9]{1,3}){3}$", "^(([a-z]+)@([a-z]+\\.)+[a-z]{2,})$", "(^|[^a-z])(foo|bar)+([ \t]*)?$",
      "a{32767}", "x{1,1000}", "(a|b)*c+d?", "([a-z]+[0-9]*)*", "[[:alpha:]]{1,100}[]a{]{2}", "(x*)+", "a+?",
      "\\(ab\\)\\{1,3\\}", "",
  };
  const char* const too_big[] = {
      "a{1,32767}", "(a|b){1,5000}", "(a{1000}){1000}", "a+++++", "a?++++",
      "((((((((((a?)+)+)+)+)+)+)+)+)+)+", "(a?){3000}", "x\\{1,32767\\}",
  };
  for (const char* p : fit) EXPECT_TRUE(awk_regex_fits(p)) << p;
  for (const char* p : too_big) EXPECT_FALSE(awk_regex_fits(p)) << p;
  std::string deep = std::string(2000, '(') + "a" + std::string(2000, ')');
  EXPECT_FALSE(awk_regex_fits(deep.c_str()));
}

// The sandbox the fuzz target runs programs in: whatever the program
// tries, nothing leaves the process, and endless or exploding programs end.
struct RunEnded {};
void throw_run_ended() { throw RunEnded{}; }

enum Ending { FINISHED, OUT_OF_STEPS, OUT_OF_BYTES };

struct SandboxCase {
  const char* name;
  const char* program;
  const char* output;  // what the memory output holds at the end
  Ending ending;
};

TEST(AwkSandbox, KeepsTheRunInside) {
  vxt::TempDir& dir = vxt::test_dir();
  const std::string outside = dir.path() + "/outside";
  const std::string program_with_file = "BEGIN { print \"a\"; print \"b\" > \"" + outside + "\" }";
  const std::string program_with_read = "BEGIN { print (getline x < \"" + dir.path() + "/readable\") }";
  dir.write("readable", "secret\n");
  const SandboxCase cases[] = {
      {"input and output stay in memory", "{ print NR \": \" $2 } END { print NR }", "1: two\n2: \n2\n", FINISHED},
      {"no command runs", "BEGIN { print system(\"echo hi\"); print \"after\" }", "-1\nafter\n", FINISHED},
      {"no output pipe opens", "BEGIN { print \"a\"; print \"b\" | \"cat\"; print \"c\" }", "a\n", FINISHED},
      {"no input pipe opens", "BEGIN { print (\"echo hi\" | getline x), x \"|\" }", "-1 |\n", FINISHED},
      {"no file is written", program_with_file.c_str(), "a\n", FINISHED},
      {"no file is read", program_with_read.c_str(), "-1\n", FINISHED},
      {"standard input is not read either", "BEGIN { print (getline x < \"-\"), (getline y < \"/dev/stdin\") }", "-1 -1\n", FINISHED},
      {"ARGV names no other input", "BEGIN { ARGV[1] = \"/etc/passwd\"; ARGC = 2 } { n++ } END { print n, FILENAME }", "2 /etc/passwd\n", FINISHED},
      {"/dev/stderr is the memory output too", "BEGIN { print \"e\" > \"/dev/stderr\"; printf \"o\\n\" > \"/dev/stdout\" }", "e\no\n", FINISHED},
      {"an endless loop runs out of steps", "BEGIN { while (1) n++ }", "", OUT_OF_STEPS},
      {"doubling a text runs out of bytes", "BEGIN { s = \"x\"; while (1) s = s s }", "", OUT_OF_BYTES},
      {"filling an array runs out of bytes", "BEGIN { while (1) a[n++] = sprintf(\"%1000s\", n) }", "", OUT_OF_BYTES},
      {"gsub blowing up runs out of bytes", "BEGIN { s = sprintf(\"%60000s\", \"\"); r = s; gsub(/ /, r, s) }", "", OUT_OF_BYTES},
      {"a huge NF runs out of bytes", "{ NF = 10000000 }", "", OUT_OF_BYTES},
  };
  // The runs end through the die path, which sets these process globals.
  uint8_t saved_mode = diagnostic_mode;
  uint8_t saved_code = failure_exit_code;
  for (const SandboxCase& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostic_mode = 0;
    die_hook = throw_run_ended;
    awk_reset_state();
    awk_init_state();
    awk.stack_base = static_cast<char*>(__builtin_frame_address(0));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "one two\nthree\n", 14), 14);
    close(fds[1]);
    AwkLimits limits{};
    limits.steps = 20000;
    limits.bytes = 1u << 20;
    limits.output_limit = 1u << 16;
    limits.input_fd = fds[0];
    std::string text = c.program;
    try {
      awk_compile_program(&text[0], "cmd. line");
      awk.limits = &limits;
      awk_run_program();
    } catch (const RunEnded&) {
    }
    awk.limits = nullptr;
    if (awk.main_input.fd == fds[0] || !awk.input_ever_opened) close(fds[0]);
    awk.main_input.fd = -1;
    awk_reset_state();
    die_hook = nullptr;
    diagnostic_mode = saved_mode;
    failure_exit_code = saved_code;
    EXPECT_EQ(limits.output, c.output);
    EXPECT_EQ(limits.steps == 0, c.ending == OUT_OF_STEPS) << limits.steps << " steps left";
    EXPECT_EQ(limits.bytes == 0, c.ending == OUT_OF_BYTES) << limits.bytes << " bytes left";
  }
  struct stat st;
  EXPECT_NE(stat(outside.c_str(), &st), 0);
}

}  // namespace
