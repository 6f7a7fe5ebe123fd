// reset: nothing without a terminal; on one, the reset sequence and stty sane.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(Reset, NotATerminal) {
  vxt::expect_applet({"pipe", {"reset"}, "", ""});
}

TEST(Reset, OnATerminal) {
  REQUIRE_PTY();
  REQUIRE_COMMAND("stty");
  vxt::Terminal term;
  ASSERT_TRUE(term.start_applet({"reset"}));
  vxt::RunResult r = term.finish();
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
  EXPECT_NE(r.out.find("\33c\33(B\33[m\33[J\33[?25h"), std::string::npos) << vxt::escape(r.out);
}

}  // namespace
