// tr: ranges, escapes, classes and the other bracket forms, -c -d -s and
// their combinations, the short-STRING2 rule; against coreutils tr.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Checks how the tr applet expands its two strings into byte sets and applies them: mapping,
// deleting and squeezing. The table gives exact results for single forms, and two tests compare
// output and status with the installed tr, one on short text and one on a large generated input.
// Double backslashes in the arguments leave the escape for tr itself to decode. In "[x*010]Y" the
// leading zero makes the count octal: a to h become x, i and j become Y. With -ds, deletion comes
// first: "abbbacbb" loses its a's to give "bbbcbb", which is then squeezed to "bcb".
const AppletCase kTr[] = {
    {"range to one letter", {"tr", "a-c", "x"}, "abcd\n", "xxxd\n"},
    {"shorter STRING2 repeats its last byte", {"tr", "abc", "xy"}, "abc\n", "xyy\n"},
    {"squeeze blanks", {"tr", "-s", " "}, "a   b  c\n", "a b c\n"},
    {"delete newlines", {"tr", "-d", "\\n"}, "a\nb\n", "ab"},
    {"upper class to lower class", {"tr", "[:upper:]", "[:lower:]"}, "Hello World\n", "hello world\n"},
    {"lower class to upper class", {"tr", "[:lower:]", "[:upper:]"}, "Hello\n", "HELLO\n"},
    {"delete digits class", {"tr", "-d", "[:digit:]"}, "a1b22c\n", "abc\n"},
    {"space class squeezed", {"tr", "-s", "[:space:]"}, "a \t\t b\n\n", "a \t b\n"},
    {"equivalence class", {"tr", "[=a=]", "b"}, "banana\n", "bbnbnb\n"},
    {"repeat to the length of STRING1", {"tr", "a-e", "[x*]"}, "abcdef\n", "xxxxxf\n"},
    {"repeat count then rest", {"tr", "a-d", "[x*2]yz"}, "abcd\n", "xxyz\n"},
    {"octal repeat count", {"tr", "a-j", "[x*010]Y"}, "abcdefghij\n", "xxxxxxxxYY\n"},
    {"complement delete", {"tr", "-cd", "a-z\\n"}, "a1-b_c\n", "abc\n"},
    {"complement map", {"tr", "-c", "a-z\\n", "_"}, "a1b2\n", "a_b_\n"},
    {"delete and squeeze", {"tr", "-ds", "a", "b"}, "abbbacbb\n", "bcb\n"},
    {"squeeze after translation", {"tr", "-s", "ab", "xx"}, "aabbc\n", "xc\n"},
    {"escaped range end", {"tr", "\\101-\\103", "x"}, "ABCD\n", "xxxD\n"},
    {"backslash itself", {"tr", "\\\\", "/"}, "a\\b\n", "a/b\n"},
    {"brackets without a form are plain", {"tr", "[]", "()"}, "[x]\n", "(x)\n"},
    {"binary bytes", {"tr", "\\000-\\377", "x"}, std::string("\0\xff", 2), "xx"},
    // Bad rows.
    {"empty STRING2", {"tr", "a", ""}, "a", "", "tr: STRING2 cannot be empty\n", 1},
    {"missing STRING2", {"tr", "a"}, "", "", "Usage: tr", 1, ERR_SUBSTRING},
    {"no strings", {"tr"}, "", "", "Usage: tr", 1, ERR_SUBSTRING},
    {"unknown class", {"tr", "[:nope:]", "x"}, "", "", "tr: invalid character class 'nope'\n", 1},
    {"reversed range", {"tr", "z-a", "x"}, "", "", "reverse collating", 1, ERR_SUBSTRING},
};

TEST(Tr, Cases) {
  for (const AppletCase& c : kTr) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Tr, SameAsCoreutils) {
  REQUIRE_COMMAND("tr");
  std::string text;
  // All 256 byte values appear once in order, so a wrong mapping of a single byte shows. The
  // counter is an int because a char could not reach 256.
  for (int c = 0; c < 256; ++c) text += (char)c;
  text += "Hello,   World!  aaa bbb\n\n\n";
  // Here [x*64] covers the first half of the 128 bytes and [y*] fills the rest.
  // "[:xdigit:][:graph:]" names the hexadecimal digits twice and is longer than "0-9", so it tests
  // duplicates and the repeated last byte together.
  const std::vector<std::vector<std::string>> commands = {
      {"tr", "a-z", "A-Z"},
      {"tr", "[:upper:]", "[:lower:]"},
      {"tr", "-d", "[:punct:][:cntrl:]"},
      {"tr", "-s", "[:blank:]ab\\n"},
      {"tr", "-cs", "[:alnum:]", "\\n"},
      {"tr", "-ds", "[:digit:]", "[:alpha:]"},
      {"tr", "\\000-\\177", "[x*64][y*]"},
      {"tr", "[:xdigit:][:graph:]", "0-9"},
      {"tr", "-c", "[:print:]", "?"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args, text);
    vxt::RunResult theirs = vxt::run_program(args, text);
    EXPECT_EQ(vxt::escape(ours.out), vxt::escape(theirs.out));
    EXPECT_EQ(ours.status, theirs.status);
  }
}

// Past a few hundred KiB translation takes another path (a table of byte
// pairs), which the short inputs above never reach; the odd length leaves a
// tail shorter than a word.
TEST(Tr, LargeInputSameAsCoreutils) {
  REQUIRE_COMMAND("tr");
  std::string text;
  uint32_t seed = 5;
  // 716813 bytes in all, which leaves five after the last full eight-byte word.
  while (text.size() < 700 * 1024 + 13) {
    // Unsigned arithmetic wraps modulo 2^32, so the fixed seed repeats the same data on each run.
    seed = seed * 1103515245u + 12345u;
    text += (char)(seed >> 16);
  }
  const std::vector<std::vector<std::string>> commands = {
      {"tr", "a-z", "A-Z"},
      {"tr", "\\000-\\377", "[x*128][y*]"},
      {"tr", "-c", "[:alnum:]", "."},
      {"tr", "-d", "a-m"},
      {"tr", "-s", "[:alpha:]"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args, text);
    vxt::RunResult theirs = vxt::run_program(args, text);
    EXPECT_EQ(ours.out.size(), theirs.out.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both outputs of up to 700 KiB.
    EXPECT_TRUE(ours.out == theirs.out);
    EXPECT_EQ(ours.status, theirs.status);
  }
}

}  // namespace
