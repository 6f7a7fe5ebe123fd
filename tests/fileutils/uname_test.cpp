// uname: fields selected by options, compared with coreutils' uname.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(Uname, SameAsCoreutils) {
  // The empty row is plain uname without options. The row with -m before -s shows whether the
  // order of options affects the order of the fields.
  const std::vector<std::vector<std::string>> rows = {
      {}, {"-s"}, {"-n"}, {"-r"}, {"-v"}, {"-m"}, {"-o"}, {"-p"}, {"-i"}, {"-a"}, {"--all"},
      {"-snrvm"}, {"-m", "-s"}, {"-p", "-i", "-o"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args{"uname"};
    args.insert(args.end(), row.begin(), row.end());
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args);
    // The same argument list runs as a program, so expected values come from the machine and none
    // are written here.
    vxt::RunResult theirs = vxt::run_program(args);
    EXPECT_TRUE(ours.exited(0)) << vxt::describe(ours);
    EXPECT_EQ(ours.out, theirs.out);
  }
}

TEST(Uname, OperandIsUsageError) {
  vxt::expect_applet({"operand", {"uname", "x"}, "", "", "", 1, vxt::ERR_ANY});
}

}  // namespace
