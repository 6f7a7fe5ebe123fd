// sort: text, numeric and version order, keys with fields, characters and
// per-key flags, -t, -b -d -f -i, -u -s -r -z, -c, -m, -o onto an input;
// status 2 for trouble; keyed sorts against coreutils sort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Status 1 means -c found disorder, 2 means trouble such as a bad key. Under -n a line without a
// number counts as 0, so x sorts between -0.5 and 1.25. Lines with equal keys fall back to
// comparing the whole line, which puts A before a under -f; -s turns that off and leaves "a 2"
// ahead of "a 1" as in the input.
const AppletCase kSort[] = {
    {"byte order", {"sort"}, "b\nB\na\n", "B\na\nb\n"},
    {"last line without newline", {"sort"}, "b\na", "a\nb\n"},
    {"-n puts 10 after 9", {"sort", "-n"}, "10\n9\n", "9\n10\n"},
    {"-n beyond 32 and 64 bits", {"sort", "-n"}, "99999999999999999999\n4294967296\n-5000000000\n3\n",
     "-5000000000\n3\n4294967296\n99999999999999999999\n"},
    {"-n fractions and signs", {"sort", "-n"}, "1.5\n-0.5\n1.25\n-2\nx\n", "-2\n-0.5\nx\n1.25\n1.5\n"},
    {"-u -n keeps the first of 1 and 01", {"sort", "-u", "-n"}, "1\n01\n2\n", "1\n2\n"},
    {"-u drops repeated lines", {"sort", "-u"}, "b\na\nb\n", "a\nb\n"},
    {"-r", {"sort", "-r"}, "a\nc\nb\n", "c\nb\na\n"},
    {"-V", {"sort", "-V"}, "a10\na9\na1.2\n", "a1.2\na9\na10\n"},
    {"-f folds case", {"sort", "-f"}, "b\nA\na\nB\n", "A\na\nB\nb\n"},
    {"-d only blanks and alphanumerics", {"sort", "-d"}, "-b\na\n", "a\n-b\n"},
    {"-z uses NUL lines", {"sort", "-z"}, std::string("b\0a\0", 4), std::string("a\0b\0", 4)},
    {"-t and numeric key", {"sort", "-t:", "-k3n"}, "x:a:10\ny:b:9\nz:c:100\n", "y:b:9\nx:a:10\nz:c:100\n"},
    {"key limited to a field", {"sort", "-t", " ", "-k2,2", "-k1,1r"}, "b 1 x\na 1 y\nc 0 z\n",
     "c 0 z\nb 1 x\na 1 y\n"},
    {"character positions", {"sort", "-k1.3,1.3"}, "abz\nxya\nmmm\n", "xya\nmmm\nabz\n"},
    {"blank-separated fields keep leading blanks", {"sort", "-k2"}, "a  b\nc c\n", "a  b\nc c\n"},
    {"-b skips them", {"sort", "-b", "-k2"}, "a  c\nc b\n", "c b\na  c\n"},
    {"per-key b", {"sort", "-k2b,2"}, "a  c\nc b\n", "c b\na  c\n"},
    {"-s keeps input order of equal keys", {"sort", "-s", "-k1,1"}, "a 2\nb 1\na 1\n", "a 2\na 1\nb 1\n"},
    {"-c accepts sorted input", {"sort", "-c"}, "a\nb\n", ""},
    {"-c reports disorder", {"sort", "-c"}, "a\nc\nb\n", "", "sort: -:3: disorder: b\n", 1},
    {"-c -u refuses equal lines", {"sort", "-c", "-u"}, "a\na\n", "", "sort: -:2: disorder: a\n", 1},
    {"-S and -T have no effect", {"sort", "-S", "1M", "-T", "/nowhere"}, "b\na\n", "a\nb\n"},
    // Bad rows.
    {"-g is no type here", {"sort", "-g"}, "2\n1\n", "", "sort: unknown sort type\n", 2},
    {"field zero", {"sort", "-k0"}, "", "", "sort: invalid key '0': field number is zero\n", 2},
    {"bad key", {"sort", "-k1x"}, "", "", "sort: invalid key '1x'\n", 2},
    {"multi-character tab", {"sort", "-t", "ab"}, "", "", "sort: multi-character tab 'ab'\n", 2},
    {"unknown option", {"sort", "-q"}, "", "", "Usage: sort", 2, ERR_SUBSTRING},
};

TEST(Sort, Cases) {
  for (const AppletCase& c : kSort) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Sort, FilesOutputAndMerge) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "c\na\n");
  d.write("b", "b\n");
  // The output file is one of the inputs: it is read whole before it is written.
  vxt::expect_applet({"-o onto an input", {"sort", "-o", "a", "a", "b"}, "", ""});
  // From here on a holds the sorted result, while b is unchanged and is used again below.
  EXPECT_EQ(d.read("a"), "a\nb\nc\n");
  // Both merge inputs are already in order, which -m relies on.
  d.write("m1", "a\nc\ne\n");
  d.write("m2", "b\nd\n");
  vxt::expect_applet({"-m merges", {"sort", "-m", "m1", "m2"}, "", "a\nb\nc\nd\ne\n"});
  // The line b appears twice because it is in both b and m2; the missing operand affects only the
  // status and the message.
  vxt::expect_applet({"missing file: status 2, the others sorted", {"sort", "nope", "b", "m2"}, "",
                      "b\nb\nd\n", "sort: can't open 'nope': No such file or directory\n", 2});
}

TEST(Sort, KeysSameAsCoreutils) {
  REQUIRE_COMMAND("sort");
  std::string text;
  // A fixed seed gives the same 400 lines on every run, so a mismatch can be reproduced.
  unsigned seed = 12345;
  // Steps a linear congruential generator, whose unsigned overflow simply wraps, and returns bits
  // 8 to 23 because the lowest bits repeat quickly. The first draw is 56342, and modulo 10 that
  // picks words[2], "cherry".
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
  // Mixed case, punctuation, leading blanks and digits give -f, -d, -b and -n something to act on.
  // The length must match the % 10 used below.
  const char* words[] = {"apple", "Banana", "cherry", "-dash", "  lead", "Zed", "zed", "x.y", "10", "9"};
  for (int i = 0; i < 400; ++i) {
    text += words[next() % 10];
    // About a third of the lines get two blanks, which matters for -k2 without -b, where leading
    // blanks belong to the field.
    text += next() % 3 ? " " : "  ";
    // The cast comes before the subtraction because the draw is unsigned: 5 - 1000 would wrap to a
    // huge number instead of giving -995. The range is -1000 to 999.
    text += std::to_string((int)(next() % 2000) - 1000);
    text += ":";
    text += words[next() % 10];
    text += "\t" + std::to_string(next() % 50) + "." + std::to_string(next() % 100) + "\n";
  }
  // Several commands leave many equal keys, so they also test the tie-break, the effect of -s and
  // which line -u keeps.
  const std::vector<std::vector<std::string>> commands = {
      {"sort"},
      {"sort", "-r"},
      {"sort", "-n"},
      {"sort", "-k2n"},
      {"sort", "-k2,2n", "-k1,1"},
      {"sort", "-k2,2nr", "-k3"},
      {"sort", "-t:", "-k2"},
      {"sort", "-t:", "-k2,2f", "-k1.2,1.4"},
      {"sort", "-b", "-k1,1"},
      {"sort", "-k1.2b,1.3b"},
      {"sort", "-f", "-u"},
      {"sort", "-d", "-k1,1", "-s"},
      {"sort", "-i", "-r"},
      {"sort", "-t", "\t", "-k2n"},
      {"sort", "-u", "-k3,3"},
      {"sort", "-n", "-u", "-k2,2"},
      {"sort", "-k2,2n", "-s", "-r"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args, text);
    vxt::RunResult theirs = vxt::run_program(args, text);
    EXPECT_EQ(ours.out, theirs.out);
    // The status must agree as well as the output.
    EXPECT_EQ(ours.status, theirs.status);
  }
}

}  // namespace
