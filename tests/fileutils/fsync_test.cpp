// fsync: each operand is flushed; failures are reported per operand.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(Fsync, Cases) {
  // The rows depend on these two names existing and on "nope" being absent.
  vxt::test_dir().write("a", "data");
  vxt::test_dir().mkdir("d");
  // "nope" stands before "a" so that a good operand follows the failure: the status must still be
  // 1, with one message.
  const vxt::AppletCase cases[] = {
      {"file", {"fsync", "a"}, "", ""},
      {"data only, directory too", {"fsync", "-d", "a", "d"}, "", ""},
      {"missing operand reported, the rest done", {"fsync", "nope", "a"}, "", "",
       "fsync: can't open 'nope': No such file or directory\n", 1},
      {"no operand", {"fsync"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const vxt::AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

}  // namespace
