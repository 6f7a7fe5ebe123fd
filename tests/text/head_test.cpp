// head: line and byte counts, all-but-the-last counts, headers, bad counts;
// the same commands against coreutils head.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Each line ends in a newline, the last one too, and n below 1 gives an empty string.
// numbered_lines(10) is a prefix of numbered_lines(12), so one helper supplies both input and
// expected output.
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
  return s;
}

// File-scope objects are built in order within one file, so this string is ready before the rows
// of kHead copy it.
const std::string k12 = numbered_lines(12);

// The two -c rows reach "abcde" by different routes: five bytes taken from the front, and 8 - 3 =
// 5 left after the last three are withheld.
const AppletCase kHead[] = {
    {"ten lines by default", {"head"}, k12, numbered_lines(10)},
    {"-n 3", {"head", "-n", "3"}, k12, "1\n2\n3\n"},
    {"obsolete -N", {"head", "-2"}, k12, "1\n2\n"},
    {"-n -10 leaves the first two", {"head", "-n", "-10"}, k12, "1\n2\n"},
    {"-n -1 counts an unterminated last line", {"head", "-n", "-1"}, "a\nb\nc", "a\nb\n"},
    {"-c 5", {"head", "-c", "5"}, "abcdefgh", "abcde"},
    {"-c -3", {"head", "-c", "-3"}, "abcdefgh", "abcde"},
    {"-c with suffix b is 512 bytes", {"head", "-c", "1b"}, std::string(600, 'x'), std::string(512, 'x')},
    {"-n 0 prints nothing", {"head", "-n", "0"}, k12, ""},
    {"short input printed whole", {"head", "-n", "5"}, "a\nb", "a\nb"},
    {"-v header for standard input", {"head", "-v", "-n", "1"}, "a\nb\n", "==> standard input <==\na\n"},
    // Bad rows.
    {"suffix K is not known", {"head", "-n", "1K"}, "", "", "head: invalid number '1K'\n", 1},
    {"withheld count too big", {"head", "-n", "-536870911"}, "", "", "head: count is too big: 536870911\n", 1},
};

TEST(Head, Cases) {
  for (const AppletCase& c : kHead) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Head, HeadersAndMissingFiles) {
  vxt::test_dir().write("a", "a1\na2\n");
  vxt::test_dir().write("b", "b1\n");
  // The blank line belongs to the second header; nothing is printed before the first.
  vxt::expect_applet({"two files get headers", {"head", "-n", "1", "a", "b"}, "",
                      "==> a <==\na1\n\n==> b <==\nb1\n"});
  vxt::expect_applet({"-q drops them", {"head", "-q", "-n", "1", "a", "b"}, "", "a1\nb1\n"});
  // The missing file is reported; the others are still printed; status 1.
  vxt::expect_applet({"missing file among others", {"head", "-q", "a", "nope", "b"}, "",
                      "a1\na2\nb1\n", "head: can't open 'nope': No such file or directory\n", 1});
}

TEST(Head, SameAsCoreutils) {
  REQUIRE_COMMAND("head");
  // The input is 51 lines and 162 bytes, the last line unterminated. So -n -7 leaves 44 lines, -n
  // -100 withholds more than there is and leaves none, and -c 2k asks for more bytes than exist.
  std::string input = numbered_lines(50) + "no newline at the end";
  vxt::test_dir().write("in", input);
  vxt::test_dir().write("two", "x\ny\n");
  const std::vector<std::vector<std::string>> commands = {
      {"head", "in"},           {"head", "-n", "7", "in"},  {"head", "-n", "-7", "in"},
      {"head", "-c", "33", "in"}, {"head", "-c", "-33", "in"}, {"head", "-n", "2", "in", "two"},
      {"head", "-n", "-100", "in"}, {"head", "-c", "2k", "in"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args);
    vxt::RunResult theirs = vxt::run_program(args);
    // Standard error is not compared, so a difference in the wording of messages would not show
    // here.
    EXPECT_EQ(vxt::escape(ours.out), vxt::escape(theirs.out));
    EXPECT_EQ(ours.status, theirs.status);
  }
}

}  // namespace
