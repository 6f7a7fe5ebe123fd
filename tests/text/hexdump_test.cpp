// hexdump: the built-in displays and -e formats against util-linux hexdump,
// duplicate suppression, skipping across files, the final partial block,
// the conversions of its own and the format errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// A linear congruential generator: the same n and seed give the same bytes, so a failure can be
// repeated. The unsigned product wraps by definition. The low bits of such a generator repeat
// quickly, so the byte is taken from bit 16 up: seed 3 becomes 3310558080, and its first byte is
// 0x53.
std::string pattern(size_t n, unsigned seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s += (char)(seed >> 16);
  }
  return s;
}

TEST(Hexdump, SameAsUtilLinux) {
  REQUIRE_COMMAND("hexdump");
  vxt::TempDir& d = vxt::test_dir();
  // The 64 zero bytes start at offset 28, so the 16-byte lines at 32, 48 and 64 are all zero and
  // the later ones can be folded into a star. They are built by count because a NUL in a plain
  // literal would end the string.
  d.write("text", "hello world, a line of text\n" + std::string(64, '\0') + "tail\x7f\x80\t");
  // 1001 is 62 * 16 + 9, so the dump ends in a partial line with an odd number of bytes, which
  // also splits the last two-byte unit.
  d.write("random", pattern(1001, 3));
  d.write("zeros", std::string(100, '\0'));
  // A doubled backslash before n hands hexdump a backslash and an n, so its own escape handling is
  // tested as well.
  const std::vector<std::vector<std::string>> commands = {
      {"hexdump"}, {"hexdump", "-C"}, {"hexdump", "-b"}, {"hexdump", "-c"}, {"hexdump", "-d"},
      {"hexdump", "-o"}, {"hexdump", "-x"}, {"hexdump", "-v", "-C"},
      {"hexdump", "-s", "5", "-C"}, {"hexdump", "-n", "40", "-C"}, {"hexdump", "-s", "3", "-n", "40", "-x"},
      {"hexdump", "-e", "4/1 \"%02x \" \"|\\n\""},
      {"hexdump", "-e", "\"%07.7_ao \" 4/2 \"%6d\" \"\\n\""},
      {"hexdump", "-e", "8/1 \"%_p\" \"\\n\""},
      {"hexdump", "-e", "16/1 \"%3_u\" \"\\n\""},
      {"hexdump", "-e", "\"[\" 5/1 \"%_c\" \"]\\n\""},
      {"hexdump", "-e", "\"%.4s|\" \"\\n\""},
      {"hexdump", "-e", "4/1 \"%d \" \"\\n\""},
      {"hexdump", "-e", "2/4 \"%08X \" \"\\n\""},
      {"hexdump", "-e", "/2 \"%5i\" \"\\n\""},
      {"hexdump", "-e", "\"%-5_u|\" \"%#o %#x\\n\""},
      {"hexdump", "-e", "1/8 \"%e\\n\"", "-e", "\"%_Ad\\n\""},
      // Wider than any fixed formatting buffer.
      {"hexdump", "-e", "1/8 \"%600.3e|\" \"\\n\""},
      {"hexdump", "-e", "\"%_Ax\\n\"", "-e", "3/1 \"%3d\" \"\\n\""},
  };
  for (const char* file : {"text", "random", "zeros"}) {
    // Taken by value, since the file name is appended and the shared command list must stay as it
    // is for the next file.
    for (auto args : commands) {
      args.push_back(file);
      SCOPED_TRACE(vxt::quote_args(args));
      vxt::RunResult ours = vxt::run_applet(args);
      vxt::RunResult theirs = vxt::run_program(args);
      EXPECT_EQ(ours.out, theirs.out);
      EXPECT_EQ(ours.status, theirs.status);
    }
  }
  // Skipping over whole files; addresses count from the start of the first.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"hexdump", "-s", "120", "zeros", "text"}, {"hexdump", "-s", "100", "-C", "zeros", "text"},
           {"hexdump", "-C", "zeros", "zeros", "text"}, {"hexdump", "-n", "150", "-C", "zeros", "random"}}) {
    // zeros holds 100 bytes and text 99. Skipping 120 passes all of zeros and 20 bytes of text,
    // while skipping 100 lands exactly on the boundary. With zeros given twice, the run of equal
    // lines crosses from one file into the next, and -n 150 stops 50 bytes into random.
    SCOPED_TRACE(vxt::quote_args(args));
    EXPECT_EQ(vxt::run_applet(args).out, vxt::run_program(args).out);
  }
}

// These rows carry their own expected output and need no system hexdump. A repeated unit drops its
// trailing blank on the last repetition: 4/1 "%02x " gives "61 62 63 64" with the bar right after
// it. In the partial block the three missing bytes become blanks of the same width, nine in all
// after "65", which keeps the bar in its column.
const AppletCase kHexdump[] = {
    {"empty input prints nothing", {"hexdump", "-C"}, "", ""},
    {"32 equal lines: one, a star, the end", {"hexdump", "-C"}, std::string(512, 'A'),
     "00000000  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n*\n00000200\n"},
    {"-v shows every line", {"hexdump", "-v", "-e", "4/1 \"%02x\" \"\\n\""}, "aaaaaaaa", "61616161\n61616161\n"},
    {"%_u names", {"hexdump", "-e", "4/1 \"%_u \" \"\\n\""}, "\x11\x7f\x80 ", "dc1 del 80  \n"},
    {"4/1 %d signed bytes", {"hexdump", "-e", "4/1 \"%d \" \"\\n\""}, "\xff\x01\x80\x7f", "-1 1 -128 127\n"},
    {"%.3s takes three bytes", {"hexdump", "-e", "\"%.3s|\""}, "abcdefgh", "abc|def|gh|"},
    {"%s stops at its byte count", {"hexdump", "-e", "2/3 \"%s,\" \"\\n\""}, "abcdef", "abc,def,\n"},
    {"partial block prints blanks", {"hexdump", "-e", "4/1 \"%02x \" \"|\\n\""}, "abcde",
     "61 62 63 64|\n65         |\n"},
    // Every format's end address is printed, not only the last one's.
    {"two end addresses", {"hexdump", "-e", "\"%_Ad\\n\"", "-e", "\"%_Ax\\n\"", "-e", "2/1 \"%c\""}, "abc",
     "abc3\n3\n"},
    // A short last block equal to the start of the block before is marked.
    {"partial block like the previous one", {"hexdump", "-e", "4/1 \"%c\" \"\\n\""}, "abcdab",
     "abcd\n*\nab\n"},
    {"end address alone counts the input", {"hexdump", "-e", "\"%_Ad\\n\""}, "abc", "3\n"},
    // Bad rows.
    {"%s without a size", {"hexdump", "-e", "\"%s\""}, "", "", "hexdump: %s needs precision or byte count\n", 1},
    {"unknown conversion", {"hexdump", "-e", "\"%y\""}, "", "", "hexdump: bad conversion character %y\n", 1},
    {"bad _ conversion", {"hexdump", "-e", "\"%_q\""}, "", "", "hexdump: bad conversion character %_q\n", 1},
    {"address base", {"hexdump", "-e", "\"%_az\""}, "", "", "hexdump: bad conversion character %_az\n", 1},
    {"unquoted text", {"hexdump", "-e", "4 \"%x\" x"}, "", "", "hexdump: bad format {4 \"%x\" x}\n", 1},
    {"missing quote", {"hexdump", "-e", "\"%x"}, "", "", "hexdump: bad format {\"%x}\n", 1},
    {"count not followed by blank", {"hexdump", "-e", "4x\"%x\""}, "", "", "bad format", 1, ERR_SUBSTRING},
    {"byte count 3 for %x", {"hexdump", "-e", "/3 \"%x\""}, "", "",
     "hexdump: bad byte count for conversion character x\n", 1},
    {"byte count with two conversions", {"hexdump", "-e", "/1 \"%x%x\""}, "", "",
     "hexdump: byte count with multiple conversion characters\n", 1},
    {"unknown option", {"hexdump", "-q"}, "", "", "Usage: hexdump", 1, ERR_SUBSTRING},
};

TEST(Hexdump, Cases) {
  for (const AppletCase& c : kHexdump) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Hexdump, FilesAndFormatFile) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "0123456789");
  // The comment and the empty line add no format, and the blanks before the third line's first
  // quote are accepted. One block is five bytes, so the ten bytes of a print as two lines.
  d.write("fmt", "# a comment\n\n  \"%_ad: \" 5/1 \"%c\" \"\\n\"\n");
  vxt::expect_applet({"-f file", {"hexdump", "-f", "fmt", "a"}, "", "0: 01234\n5: 56789\n"});
  // The first copy of a has ten bytes, so two more are skipped in the second and output starts at
  // its "2". Addresses still count the skipped bytes: 12 up to 18.
  vxt::expect_applet({"-s past the first file", {"hexdump", "-s", "12", "-e", "\"%_ad \" 2/1 \"%c\" \"\\n\"", "a", "a"},
                      "", "12 23\n14 45\n16 67\n18 89\n"});
  // The last block holds only "g". Its two missing bytes print nothing because %c has no field
  // width, unlike %02x, which leaves blanks.
  vxt::expect_applet({"-s over a pipe reads past", {"hexdump", "-s", "3", "-e", "\"%_ad \" 3/1 \"%c\" \"\\n\""},
                      "abcdefg", "3 def\n6 g\n"});
  // The missing file comes first, so this also shows that the status stays 1 after a later file is
  // dumped in full.
  vxt::expect_applet({"unreadable file skipped", {"hexdump", "-e", "10/1 \"%c\" \"\\n\"", "nope", "a"}, "",
                      "0123456789\n", "hexdump: nope: No such file or directory\n", 1});
}

}  // namespace
