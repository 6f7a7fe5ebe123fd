// uniq: runs, counts, -d/-u, field and character skipping, widths, case,
// NUL lines, the INPUT and OUTPUT operands; against coreutils uniq.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Checks how the uniq applet groups adjacent equal lines and what it prints for each group. Table
// rows give exact output, file operands have their own test, and generated text is compared with
// the installed uniq. The first line of a run stands for it: with -f 1, "1 x" and "2 x" are equal
// and "1 x" is printed. Equal lines that are not adjacent form separate runs.
const AppletCase kUniq[] = {
    {"runs", {"uniq"}, "a\na\nb\na\n", "a\nb\na\n"},
    {"count right-aligned in seven columns", {"uniq", "-c"}, "a\na\n", "      2 a\n"},
    {"-d only repeated runs", {"uniq", "-d"}, "a\na\nb\nc\nc\n", "a\nc\n"},
    {"-u only single lines", {"uniq", "-u"}, "a\na\nb\nc\nc\n", "b\n"},
    {"-f skips fields", {"uniq", "-f", "1"}, "1 x\n2 x\n3 y\n", "1 x\n3 y\n"},
    {"-s skips characters", {"uniq", "-s", "2"}, "aax\nbbx\nccy\n", "aax\nccy\n"},
    {"-w compares a prefix", {"uniq", "-w", "2"}, "abX\nabY\nacZ\n", "abX\nacZ\n"},
    {"-i ignores case", {"uniq", "-i"}, "A\na\nb\n", "A\nb\n"},
    {"-z NUL lines", {"uniq", "-z"}, std::string("a\0a\0b\0", 6), std::string("a\0b\0", 4)},
    {"last line without newline equals the one before", {"uniq"}, "a\na", "a\n"},
    // Bad rows.
    {"three operands", {"uniq", "a", "b", "c"}, "", "", "Usage: uniq", 1, ERR_SUBSTRING},
    {"negative field count", {"uniq", "-f", "-1"}, "", "", "invalid number", 1, ERR_SUBSTRING},
};

TEST(Uniq, Cases) {
  for (const AppletCase& c : kUniq) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Uniq, InputAndOutputOperands) {
  vxt::test_dir().write("in", "x\nx\ny\n");
  // With a second operand the result goes to that file and standard output stays empty.
  vxt::expect_applet({"output file", {"uniq", "in", "out"}, "", ""});
  EXPECT_EQ(vxt::test_dir().read("out"), "x\ny\n");
  vxt::expect_applet({"- is standard input", {"uniq", "-c", "-"}, "q\n", "      1 q\n"});
  vxt::expect_applet({"missing input", {"uniq", "nope"}, "", "",
                      "uniq: can't open 'nope': No such file or directory\n", 1});
}

TEST(Uniq, SameAsCoreutils) {
  REQUIRE_COMMAND("uniq");
  std::string text;
  // The leading digit changes on each line, so plain uniq finds no repeats. Skipping the first
  // field leaves pairs of " Word" lines as runs, and ignoring case as well joins each block of 50
  // lines, giving ten runs.
  for (int i = 0; i < 500; ++i)
    text += std::to_string(i % 7) + (i % 3 ? " Word" : " word") + std::to_string(i / 50) + "\n";
  const std::vector<std::vector<std::string>> commands = {
      {"uniq"}, {"uniq", "-c"}, {"uniq", "-d"}, {"uniq", "-u"}, {"uniq", "-f", "1"},
      {"uniq", "-f", "1", "-c"}, {"uniq", "-s", "3", "-i"}, {"uniq", "-w", "3", "-c"},
      {"uniq", "-i", "-f", "1", "-s", "1"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(vxt::quote_args(args));
    EXPECT_EQ(vxt::run_applet(args, text).out, vxt::run_program(args, text).out);
  }
}

}  // namespace
