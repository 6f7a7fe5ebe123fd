// cmp: first difference with byte and line, -l listing, -s, end of file on
// the shorter file, -n limits, status 2 for trouble.
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Small files with known differences go into the test folder, then each row of a table runs cmp on
// them and compares output, error text and status. Expected offsets count bytes from 1, so editing
// a file means recomputing its rows.
TEST(Cmp, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "abcdef\nxyz");
  d.write("b", "abXdef\nxyQ");
  // This is exactly the first line of a, so the comparison runs out of c after 7 equal bytes.
  d.write("c", "abcdef\n");
  d.write("lines", "1\n2\n3\nfour\n");
  d.write("lines2", "1\n2\n3\nfoUr\n");
  d.write("big1", std::string(200000, 'z') + "A");
  d.write("big2", std::string(200000, 'z') + "B");
  // The -l rows give byte values in octal: c is 143, X is 130.
  const AppletCase cases[] = {
      {"equal", {"cmp", "a", "a"}, "", ""},
      {"first difference", {"cmp", "a", "b"}, "", "a b differ: char 3, line 1\n", "", 1},
      {"line counted", {"cmp", "lines", "lines2"}, "", "lines lines2 differ: char 9, line 4\n", "", 1},
      {"past a block", {"cmp", "big1", "big2"}, "", "big1 big2 differ: char 200001, line 1\n", "", 1},
      {"-l lists every difference", {"cmp", "-l", "a", "b"}, "", "3 143 130\n10 172 121\n", "", 1},
      {"-s says nothing", {"cmp", "-s", "a", "b"}, "", "", "", 1},
      {"shorter file", {"cmp", "a", "c"}, "", "", "cmp: EOF on c\n", 1},
      {"-n stops before the difference", {"cmp", "-n", "2", "a", "b"}, "", ""},
      {"--bytes", {"cmp", "--bytes=3", "a", "b"}, "", "a b differ: char 3, line 1\n", "", 1},
      {"standard input as FILE2", {"cmp", "c"}, "abcdef\n", ""},
      // Bad rows: trouble is status 2.
      {"missing file", {"cmp", "a", "nope"}, "", "", "cmp: can't open 'nope': No such file or directory\n", 2},
      {"-s hides the message too", {"cmp", "-s", "a", "nope"}, "", "", "", 2},
      {"no operand", {"cmp"}, "", "", "Usage: cmp", 2, ERR_SUBSTRING},
      {"three operands", {"cmp", "a", "b", "c"}, "", "", "Usage: cmp", 2, ERR_SUBSTRING},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

}  // namespace
