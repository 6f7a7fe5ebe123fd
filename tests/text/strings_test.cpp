// strings: minimum lengths, offsets in three bases, file-name prefixes;
// against binutils strings -a.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Feeds bytes to the strings applet and checks which runs come out, in two ways: fixed rows with
// exact output, then generated data compared with the installed strings command. In kData the
// explicit length 16 keeps the embedded NUL and takes in the literal's closing one. The three-byte
// "abc" and the final "!" are too short to print.
const std::string kData = std::string("abc\0abcd\x01xy\tzw\xff", 16) + std::string(70, 'L') + "\n!";

// Offsets are right-aligned in seven columns: 8 prints as octal 10, 17 as hexadecimal 11.
const AppletCase kStrings[] = {
    {"four or more, tab counts", {"strings"}, kData, "abcd\nxy\tzw\n" + std::string(70, 'L') + "\n"},
    {"-n 2", {"strings", "-n", "2"}, "ab\x01x\x02yz", "ab\nyz\n"},
    {"-o octal offsets", {"strings", "-o"}, std::string("\0\0\0\0\0\0\0\0abcd", 12), "     10 abcd\n"},
    {"-t x", {"strings", "-t", "x"}, std::string(17, '\0') + "abcd", "     11 abcd\n"},
    {"-f names standard input", {"strings", "-f"}, "abcd", "{standard input}: abcd\n"},
    // Bad rows.
    {"radix y", {"strings", "-t", "y"}, "", "", "Usage: strings", 1, ERR_SUBSTRING},
    {"length 0", {"strings", "-n", "0"}, "", "", "strings: number 0 is not in 1..2147483647 range\n", 1},
};

TEST(Strings, Cases) {
  for (const AppletCase& c : kStrings) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  vxt::test_dir().write("f", "\x01hello\x02");
  vxt::expect_applet({"-f with a file", {"strings", "-f", "f", "nope"}, "", "f: hello\n",
                      "strings: can't open 'nope': No such file or directory\n", 1});
}

TEST(Strings, SameAsBinutils) {
  REQUIRE_COMMAND("strings");
  std::string data;
  // A fixed seed gives the same bytes on each run, about four fifths of them printable or tabs.
  unsigned seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    unsigned r = (seed >> 16) % 100;
    data += r < 70 ? (char)(' ' + r) : r < 80 ? '\t' : (char)(seed >> 8);
  }
  vxt::test_dir().write("bin", data);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"strings", "bin"}, {"strings", "-n", "8", "bin"}, {"strings", "-t", "d", "bin"},
           {"strings", "-t", "x", "-n", "2", "bin"}, {"strings", "-o", "bin"}}) {
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args);
    // Inserted after our run, so only the reference command gets -a.
    args.insert(args.begin() + 1, "-a");
    EXPECT_EQ(ours.out, vxt::run_program(args).out);
  }
}

}  // namespace
