// cut: byte and field lists, delimiters, -s, line numbers by newline;
// invalid lists and option combinations; against coreutils cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Each row gives a name, the argument words, standard input, expected output, then error text and
// status where they matter. Words reach cut without a shell, so the newline delimiter is a real
// newline. Lists act as sets: 1-3,2-4 selects bytes 1 to 4 once, and 3,1 still prints field 1
// first.
const AppletCase kCut[] = {
    {"fields 1 and 3", {"cut", "-d:", "-f1,3"}, "a:b:c\n", "a:c\n"},
    {"line without delimiter printed whole", {"cut", "-f2"}, "abc\n", "abc\n"},
    {"-s drops it", {"cut", "-s", "-f2"}, "abc\nx\ty\n", "y\n"},
    {"open range of fields", {"cut", "-d,", "-f2-"}, "a,b,c,d\n", "b,c,d\n"},
    {"leading range", {"cut", "-d,", "-f-2"}, "a,b,c\n", "a,b\n"},
    {"fields past the end", {"cut", "-d,", "-f5"}, "a,b\n", "\n"},
    {"output delimiter", {"cut", "-d:", "-O", "--", "-f1,2"}, "a:b:c\n", "a--b\n"},
    {"fields in line order whatever the list order", {"cut", "-d:", "-f3,1"}, "a:b:c\n", "a:c\n"},
    {"bytes ranges overlap once", {"cut", "-b", "1-3,2-4"}, "abcdef\n", "abcd\n"},
    {"-c is bytes", {"cut", "-c", "2,5-"}, "abcdefg\n", "befg\n"},
    {"last line without newline", {"cut", "-c1"}, "ab\ncd", "a\nc\n"},
    {"newline delimiter picks lines", {"cut", "-d", "\n", "-f", "2,3"}, "l1\nl2\nl3\nl4\n", "l2\nl3\n"},
    {"-n ignored", {"cut", "-n", "-b2"}, "ab\n", "b\n"},
    // Bad rows.
    {"field 0 is invalid", {"cut", "-f0"}, "a\n", "", "cut: fields and positions are numbered from 1\n", 1},
    {"decreasing range", {"cut", "-f3-1"}, "", "", "cut: 1<3\n", 1},
    {"empty list", {"cut", "-f", ","}, "", "", "cut: missing list of positions\n", 1},
    {"no list at all", {"cut"}, "", "", "cut: expected a list of bytes, characters, or fields\n", 1},
    {"-s needs -f", {"cut", "-s", "-b1"}, "", "",
     "cut: suppressing non-delimited lines makes sense only when operating on fields\n", 1},
    {"-d needs -f", {"cut", "-d:", "-c1"}, "", "",
     "cut: a delimiter may be specified only when operating on fields\n", 1},
    {"-b and -f exclude each other", {"cut", "-b1", "-f1"}, "", "", "Usage: cut", 1, ERR_SUBSTRING},
    {"not a number", {"cut", "-f", "x"}, "", "", "invalid number", 1, ERR_SUBSTRING},
};

TEST(Cut, Cases) {
  for (const AppletCase& c : kCut) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Cut, SameAsCoreutils) {
  REQUIRE_COMMAND("cut");
  // The lines cover seven fields, no delimiter, four empty fields, two fields, tabs for the
  // default delimiter, and an empty line.
  std::string text = "root:x:0:0:root:/root:/bin/sh\nno delimiter here\n:::\nshort:1\n"
                     "a\tb\tc\td\n\n";
  const std::vector<std::vector<std::string>> commands = {
      {"cut", "-d:", "-f1,3"},  {"cut", "-d:", "-f2-4,6"}, {"cut", "-d:", "-s", "-f3-"},
      {"cut", "-f2"},           {"cut", "-f", "1,3-"},     {"cut", "-b", "2-4,7-"},
      {"cut", "-c", "-3"},      {"cut", "-d:", "-f", "9"}, {"cut", "-d:", "-f1", "--output-delimiter=-"},
  };
  // The loop takes a copy because one command is edited below, while the list itself is const.
  for (auto args : commands) {
    // The long option goes to the system's cut only; ours gets the same request as -O with a
    // separate word. Here only the output is compared.
    if (args.back() == "--output-delimiter=-") {
      args.pop_back();
      // Copied after the pop, so the long option is gone from ours. The system's cut then runs
      // without it too, so both sides must be read with their own argument lists.
      std::vector<std::string> ours = args;
      ours.insert(ours.end(), {"-O", "-"});
      EXPECT_EQ(vxt::run_applet(ours, text).out, vxt::run_program(args, text).out);
      continue;
    }
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args, text);
    vxt::RunResult theirs = vxt::run_program(args, text);
    // Escaping both sides keeps tabs and newlines visible in a failure message.
    EXPECT_EQ(vxt::escape(ours.out), vxt::escape(theirs.out));
    EXPECT_EQ(ours.status, theirs.status);
  }
}

}  // namespace
