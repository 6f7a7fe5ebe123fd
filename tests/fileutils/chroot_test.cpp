// chroot: runs a command or a shell under another root. Always in a
// private mount namespace, never on the host as it is.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(Chroot, CommandAndShell) {
  REQUIRE_NAMESPACES();
  vxt::Sandbox sandbox;
  vxt::test_dir().mkdir("root/proc");
  // Only /proc inside: a sanitized build reads it on the way out.
  sandbox.bind("/proc", vxt::test_dir().file("root/proc"));
  const vxt::AppletCase cases[] = {
      {"command under /", {"chroot", "/", "echo", "hi"}, "", "hi\n"},
      // The working folder becomes the new root.
      {"working folder is the root", {"chroot", "/", "pwd"}, "", "/\n"},
      {"missing root", {"chroot", "nope", "echo"}, "", "",
       "chroot: can't change root directory to 'nope': No such file or directory\n", 1},
      // The command is looked up inside the new root, where there is none.
      {"command missing in the new root", {"chroot", "root", "/bin/true"}, "", "",
       "chroot: can't execute '/bin/true': No such file or directory\n", 127},
      {"no operand", {"chroot"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const vxt::AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox.expect_applet(c);
  }
  // Without a command: $SHELL with "-i".
  vxt::RunOptions o;
  o.args = {"chroot", "/"};
  o.env = {"SHELL=/bin/echo"};
  vxt::expect_result(sandbox.run(o), "chroot / with SHELL=/bin/echo", "-i\n", "", 0);
}

}  // namespace
