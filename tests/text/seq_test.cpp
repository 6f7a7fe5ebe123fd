// seq: ranges, steps, precision from the arguments, -w widths, -s
// separators, negative numbers; against coreutils seq.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// The number of decimals comes from the most precise argument: 0, 0.25 and 0.5 print with two.
// With -w the sign counts towards the width, so -1 to 1 is two wide and zero becomes 00. Error
// rows match only a part of the usage text.
const AppletCase kSeq[] = {
    {"to LAST", {"seq", "3"}, "", "1\n2\n3\n"},
    {"fraction step", {"seq", "1", "0.5", "2"}, "", "1.0\n1.5\n2.0\n"},
    {"-w pads", {"seq", "-w", "8", "10"}, "", "08\n09\n10\n"},
    {"-w with a negative first", {"seq", "-w", "-1", "1"}, "", "-1\n00\n01\n"},
    {"counting down", {"seq", "5", "-2", "1"}, "", "5\n3\n1\n"},
    {"negative range", {"seq", "-3", "-1"}, "", "-3\n-2\n-1\n"},
    {"separator", {"seq", "-s", ",", "3"}, "", "1,2,3\n"},
    {"nothing to print", {"seq", "2", "1"}, "", ""},
    {"precision of the widest argument", {"seq", "0", "0.25", "0.5"}, "", "0.00\n0.25\n0.50\n"},
    // Bad rows.
    {"not a number", {"seq", "x"}, "", "", "Usage: seq", 1, ERR_SUBSTRING},
    {"trailing text", {"seq", "1", "2x"}, "", "", "Usage: seq", 1, ERR_SUBSTRING},
    {"no operand", {"seq"}, "", "", "Usage: seq", 1, ERR_SUBSTRING},
};

TEST(Seq, Cases) {
  for (const AppletCase& c : kSeq) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Seq, SameAsCoreutils) {
  REQUIRE_COMMAND("seq");
  // These rows include the program name, because the same vector is run both ways. 0.1 has no
  // exact binary form, so that row also checks that rounding does not lose the final 1.0.
  const std::vector<std::vector<std::string>> commands = {
      {"seq", "10"},           {"seq", "-5", "5"},         {"seq", "0.1", "0.1", "1"},
      {"seq", "-w", "1", "100"}, {"seq", "-w", "0.5", "2.25", "9"}, {"seq", "-s", ":", "-w", "9", "11"},
      {"seq", "10", "-3", "-10"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(vxt::quote_args(args));
    // Only standard output is compared here, not the status.
    EXPECT_EQ(vxt::run_applet(args).out, vxt::run_program(args).out);
  }
}

}  // namespace
