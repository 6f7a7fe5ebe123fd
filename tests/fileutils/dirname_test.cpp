// dirname: the directory part of one path; compared with coreutils.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// The rows run through both expect_applet and expect_program, so a row belongs here only if the
// applet and coreutils agree on it. In "a/b//" the trailing slashes go first, then "b" and its
// slash, which leaves "a".
const AppletCase kDirname[] = {
    {"nested", {"dirname", "/a/b/c"}, "", "/a/b\n"},
    {"no slash", {"dirname", "a"}, "", ".\n"},
    {"trailing slashes", {"dirname", "a/b//"}, "", "a\n"},
    {"root", {"dirname", "/"}, "", "/\n"},
    {"directly under root", {"dirname", "/x"}, "", "/\n"},
    {"leading -- skipped", {"dirname", "--", "a/b"}, "", "a\n"},
};

TEST(Dirname, Cases) {
  for (const AppletCase& c : kDirname) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
    vxt::expect_program(c);
  }
}

TEST(Dirname, OperandCount) {
  // Kept apart from kDirname because these rows go through expect_applet alone, with ERR_ANY in
  // place of a message text.
  const AppletCase cases[] = {
      {"none", {"dirname"}, "", "", "", 1, vxt::ERR_ANY},
      {"two", {"dirname", "a", "b"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Dirname, FlushErrorIsReported) {
  vxt::RunOptions o;
  o.args = {"dirname", "a/b"};
  // /dev/full opens normally and fails only when data is written.
  o.stdout_mode = vxt::OUT_DEV_FULL;
  vxt::expect_result(vxt::run(o), "dirname >/dev/full", "",
                     "dirname: standard output: No space left on device\n", 1);
}

}  // namespace
