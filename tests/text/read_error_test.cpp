// A read error in the middle of the input is reported and ends with status 1,
// even though the filter goes on with its other operands.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(FilterReadError, StatusOne) {
  vxt::test_dir().write("f", "one\ntwo\n");
  // Reading a directory fails with EISDIR after a successful open.
  const vxt::AppletCase cases[] = {
      {"head", {"head", "-n1", "/", "f"}, "", "==> / <==\n\n==> f <==\none\n", "head: read error: Is a directory\n", 1},
      {"tail", {"tail", "-n1", "f", "/"}, "", "==> f <==\ntwo\n\n==> / <==\n", "tail: read error: Is a directory\n", 1},
      {"cut", {"cut", "-c1", "/", "f"}, "", "o\nt\n", "cut: read error: Is a directory\n", 1},
  };
  for (const vxt::AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

}  // namespace
