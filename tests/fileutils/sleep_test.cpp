// sleep and usleep: operand checking (the waiting itself is not timed here).
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(Sleep, Operands) {
  const vxt::AppletCase cases[] = {
      {"zero with units", {"sleep", "0", "0s", "0m", "0h", "0d"}, "", ""},
      // Only whole numbers, with one of the unit letters.
      {"fraction", {"sleep", "1.5"}, "", "", "sleep: invalid number '1.5'\n", 1},
      {"unknown unit", {"sleep", "1x"}, "", "", "sleep: invalid number '1x'\n", 1},
      {"negative", {"sleep", "-1"}, "", "", "", 1, vxt::ERR_ANY},
      {"no operand", {"sleep"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const vxt::AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// "inf" in any case waits until a signal ends it.
TEST(Sleep, InfinityWaitsForASignal) {
  vxt::RunResult r = vxt::run_program(
      {"/bin/sh", "-c", "\"$0\" INFinity & p=$!; /bin/sleep 0.3; kill -TERM $p; wait $p; echo $?",
       std::string(VORBIX_BIN_DIR) + "/sleep"});
  // The shell's own note about the killed job goes to stderr.
  vxt::expect_result(r, "sleep INFinity, then SIGTERM", "143\n", "", 0, vxt::ERR_ANY);
}

TEST(Usleep, Operands) {
  const vxt::AppletCase cases[] = {
      {"zero", {"usleep", "0"}, "", ""},
      {"small", {"usleep", "1000"}, "", ""},
      {"beyond 32 bits", {"usleep", "4294967296"}, "", "", "usleep: invalid number '4294967296'\n", 1},
      {"not a number", {"usleep", "1s"}, "", "", "usleep: invalid number '1s'\n", 1},
      {"no operand", {"usleep"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const vxt::AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

}  // namespace
