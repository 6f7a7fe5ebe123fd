// rmdir: parents with -p, non-empty directories and their failures.
#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Runs rmdir through one table in a shared folder, then checks that the emptied chain is gone and
// the file in the non-empty folder is untouched.
TEST(Rmdir, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  d.mkdir("a/b/c");
  d.write("full/f", "");
  d.mkdir("x/y");
  // -p x/y removes x/y and then x, so the second operand x is already missing and causes that
  // row's error.
  const AppletCase cases[] = {
      {"-p removes the parents too", {"rmdir", "-p", "a/b/c"}, "", "", ""},
      {"ignore non-empty", {"rmdir", "--ignore-fail-on-non-empty", "full"}, "", "", ""},
      // Bad rows:
      {"not empty", {"rmdir", "full"}, "", "", "rmdir: 'full': Directory not empty\n", 1},
      {"-p stops at the first failure", {"rmdir", "-p", "x/y", "x"}, "", "",
       "rmdir: 'x': No such file or directory\n", 1},
      {"missing", {"rmdir", "gone"}, "", "", "rmdir: 'gone': No such file or directory\n", 1},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  // -p climbed from a/b/c through a/b up to a.
  EXPECT_FALSE(d.exists("a"));
  EXPECT_TRUE(d.exists("full/f"));
}

}  // namespace
