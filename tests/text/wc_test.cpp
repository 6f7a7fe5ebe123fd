// wc: the counts and their layout, words around control bytes, tab widths,
// totals; single counts against coreutils wc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Each row gives a name, the arguments, standard input and the expected output. With several
// counts, each is right-aligned in nine columns with a space between, while a lone count of
// standard input has no padding. In the -L row, "ab" reaches column 2, the tab moves to 8 and "c"
// makes 9, which beats the 3 of "xyz".
const AppletCase kWc[] = {
    {"lines words bytes", {"wc"}, "one two\nthree\n", "        2         3        14\n"},
    {"one count alone is bare", {"wc", "-l"}, "a\nb\n", "2\n"},
    {"no final newline: one line less", {"wc", "-l"}, "a\nb", "1\n"},
    {"counts in fixed order", {"wc", "-c", "-l"}, "a\nb\n", "        2         4\n"},
    {"-m counts bytes too", {"wc", "-m"}, "h\xc3\xa9\n", "4\n"},
    // Control bytes neither start nor end a word; only white space ends one.
    {"control byte inside a word", {"wc", "-w"}, "a\x01" "b c\n", "2\n"},
    {"control bytes alone are no word", {"wc", "-w"}, "\x01\x02 \x7f\n", "0\n"},
    {"carriage return and vertical tab end words", {"wc", "-w"}, "a\rb\vc\fd\n", "4\n"},
    {"longest line, tab to next multiple of 8", {"wc", "-L"}, "ab\tc\nxyz\n", "9\n"},
    {"empty input", {"wc"}, "", "        0         0         0\n"},
};

TEST(Wc, Cases) {
  for (const AppletCase& c : kWc) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Wc, FilesAndTotal) {
  vxt::test_dir().write("a", "1 2 3\n");
  vxt::test_dir().write("b", "x\ny\n");
  vxt::expect_applet({"total line", {"wc", "a", "b"}, "",
                      "        1         3         6 a\n"
                      "        2         2         4 b\n"
                      "        3         5        10 total\n"});
  // Widths are not summed: 5 and 1 give a total of 5, where the counts above add up.
  vxt::expect_applet({"longest of the total is the maximum", {"wc", "-L", "a", "b"}, "",
                      "        5 a\n        1 b\n        5 total\n"});
  vxt::expect_applet({"one count of one named file", {"wc", "-c", "a"}, "", "6 a\n"});
  // The total line depends on the number of operands, not of files read: it appears although only
  // b could be opened.
  vxt::expect_applet({"missing file among others", {"wc", "-l", "nope", "b"}, "",
                      "        2 b\n        2 total\n",
                      "wc: can't open 'nope': No such file or directory\n", 1});
}

TEST(Wc, SameAsCoreutils) {
  REQUIRE_COMMAND("wc");
  std::string text;
  // A newline follows every fifth word, from word0 on, and two tabs follow every seventh. The last
  // word, word2999, gets only a space, so the text ends in an unterminated line.
  for (int i = 0; i < 3000; ++i)
    text += "word" + std::to_string(i) + (i % 7 ? " " : "\t\t") + (i % 5 ? "" : "\n");
  vxt::test_dir().write("in", text);
  // One option per run keeps column padding out of the comparison.
  for (const char* option : {"-l", "-w", "-c", "-L"}) {
    std::vector<std::string> args = {"wc", option};
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args, text);
    vxt::RunResult theirs = vxt::run_program(args, text);
    EXPECT_EQ(ours.out, theirs.out);
    std::vector<std::string> named = {"wc", option, "in"};
    EXPECT_EQ(vxt::run_applet(named).out, vxt::run_program(named).out);
  }
}

}  // namespace
