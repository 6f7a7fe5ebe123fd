// The shell's front end on its own: source text is parsed and the tree
// printed back (the same printer that job listings use), so the grammar,
// the word markers and the here-document queue are checked without running
// anything.
#include <gtest/gtest.h>

#include <string>

#include "shell.h"

namespace {

// Parses src command line by command line; each tree is printed on a line of
// its own, a syntax error as "error".
std::string dump(const std::string& src) {
  input_init();
  // Locals are destroyed in reverse order, on an error too: input goes first and mark last. The
  // pushed source reads text that was allocated after mark, so keep this order.
  ScratchGuard mark;
  std::string out;
  InputGuard input;
  char* text = scratch_strdup(src.c_str());
  push_string_source(text);
  try {
    for (;;) {
      ShellNode* n = parse_command_line(false);
      // The end is one particular node, known by its address, and must be caught before printing.
      // A null tree is a line without a command: of "\n# c\n\na # d\n" only "a\n" is printed.
      if (n == &end_of_file_node) break;
      if (!n) continue;
      ByteBuffer b{};
      print_tree(b, n);
      out.append(b.data ? b.data : "", b.length);
      out.push_back('\n');
      b.release();
    }
  } catch (const ShellUnwind& u) {
    out += "error\n";
  }
  return out;
}

// tree is the printer's normal form and need not equal src: >out comes back as 1>out, $x as ${x},
// and single quotes as double ones.
struct TreeCase {
  const char* name;
  const char* src;
  const char* tree;
};

TEST(ShellParser, TreesPrintBack) {
  // An elif comes back as an if nested in the else, hence the two fi. A descriptor has at most
  // nine digits, so 1234567890 stays an argument and its > applies to 1. Here-document bodies
  // print as three dots; the closing echo shows that parsing resumes after the second terminator.
  const TreeCase cases[] = {
      {"simple command with assignments", "a=1 b=2 echo x y", "a=1 b=2 echo x y\n"},
      {"and-or is left associative", "a && b || c", "a && b || c\n"},
      {"sequence and background", "a & b; c", "a & b; c\n"},
      {"background pipeline in a list", "a | b & c", "a | b & c\n"},
      {"pipeline", "a | b | c", "a | b | c\n"},
      {"negated pipeline", "! a | b", "! a | b\n"},
      {"if elif else", "if a; then b; elif c; then d; else e; fi", "if a; then b; else if c; then d; else e; fi; fi\n"},
      {"while and until", "while a; do b; done; until c; do d; done", "while a; do b; done; until c; do d; done\n"},
      {"for with words", "for i in 1 2; do echo $i; done", "for i in 1 2; do echo ${i}; done\n"},
      {"for without in loops over $@", "for i do :; done", "for i in \"${@}\"; do :; done\n"},
      {"case", "case $x in a|b) echo ab;; (*) echo other; esac",
       "case ${x} in a|b) echo ab;; *) echo other;; esac\n"},
      {"subshell with redirection", "(a) >out", "(a) 1>out\n"},
      {"group with redirection", "{ a; b; } 2>err", "a; b 2>err\n"},
      {"function definitions", "f() echo hi\nfunction g { :; }", "f() { echo hi; }\ng() { :; }\n"},
      {"((1)) is nested subshells", "((1))", "((1))\n"},
      {"redirection operators", "a <i >o >>p 2>&1 3<&- <>rw >|c &>both",
       "a 0<i 1>o 1>>p 2>&1 3<&- 0<>rw 1>|c 1>&both\n"},
      {"fd numbers up to nine digits", "echo 123456789>a 1234567890>b", "echo 1234567890 123456789>a 1>b\n"},
      {"duplication with a word", "a >&$f", "a 1>&${f}\n"},
      {"here-documents in order", "cat <<A; cat <<-B\nx\nA\n\ty\n\tB\necho", "cat 0<<...; cat 0<<...\necho\n"},
      {"parameter forms", "echo ${a:-x} ${b#p} ${c%%q} ${#d} ${e:1:2} ${f//g/h} $1 ${10}",
       "echo ${a:-x} ${b#p} ${c%%q} ${#d} ${e:1:2} ${f//g/h} ${1} ${10}\n"},
      {"quoting prints back", "echo 'a b' \"c $d\" e\\ f", "echo \"a b\" \"c ${d}\" e f\n"},
      {"command and arithmetic substitution", "echo $(a | b) `c` $((1 + 2))", "echo $(a | b) $(c) $((1 + 2))\n"},
      {"process substitution", "diff <(a) >(b)", "diff <(a) >(b)\n"},
      {"nested substitution with case", "x=$(case a in a) echo;; esac)", "x=$(case a in a) echo;; esac)\n"},
      {"[[ takes && as a word", "[[ a && b ]]", "[[ a && b ]]\n"},
      {"blank lines and comments", "\n# c\n\na # d\n", "a\n"},
      {"ansi-c quoting", "echo $'a\\tb'", "echo \"a\tb\"\n"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(c.src), c.tree);
  }
}

TEST(ShellParser, MalformedInputIsAnErrorNotACrash) {
  const char* bad[] = {
      "if", "then", "fi", "{ }", "a |", "a &&", "(", ")", "case x in", "for", "for 1 in", "f() ",
      "echo \"", "echo '", "echo $(", "echo `", "echo ${", "echo $((", "cat <<", ">", "a ;; b",
      "function", "function f echo",
  };
  for (const char* src : bad) {
    SCOPED_TRACE(src);
    testing::internal::CaptureStderr();
    std::string result = dump(src);
    std::string err = testing::internal::GetCapturedStderr();
    // Equality also says that no tree was finished before the error.
    EXPECT_EQ(result, "error\n");
    EXPECT_NE(err.find("syntax error: "), std::string::npos) << err;
  }
}

// Neither input is ever closed, and the parser must return an error however deep it has gone;
// running out of stack would take the whole test program down.
TEST(ShellParser, DeepNestingEndsInAnError) {
  std::string deep(20000, '(');
  testing::internal::CaptureStderr();
  EXPECT_EQ(dump(deep), "error\n");
  testing::internal::GetCapturedStderr();
  std::string subst;
  for (int i = 0; i < 5000; ++i) subst += "$(";
  testing::internal::CaptureStderr();
  EXPECT_EQ(dump("echo " + subst), "error\n");
  testing::internal::GetCapturedStderr();
}

TEST(ShellParser, KeywordTableIsSorted) {
  // The lookup is a bisection: every reserved word must be found.
  const char* words[] = {"!", "case", "do", "done", "elif", "else", "esac", "fi", "for",
                         "function", "if", "in", "then", "until", "while", "{", "}"};
  // The list follows the token constants as well as byte order: "!" must give T_NOT, "case" T_NOT
  // + 1 and "}" T_NOT + 16. A new reserved word needs the same place in both.
  int expected = T_NOT;
  for (const char* w : words) EXPECT_EQ(keyword_token(w), expected++) << w;
  // In byte order "[[" falls between "!" and "case", and "select" between "in" and "then", so both
  // searches fail inside the table, not at its ends.
  EXPECT_EQ(keyword_token("[["), -1);
  EXPECT_EQ(keyword_token("select"), -1);
}

TEST(ShellParser, BuiltinTableIsSorted) {
  for (int i = 0; i < builtin_count; ++i) {
    SCOPED_TRACE(builtin_table[i].name);
    // The address is compared, so an entry hidden by another of the same name fails as well.
    EXPECT_EQ(find_builtin(builtin_table[i].name), &builtin_table[i]);
  }
  EXPECT_EQ(find_builtin("nosuch"), nullptr);
}

}  // namespace
