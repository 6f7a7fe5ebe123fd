// rm: operands, prompts, refusals, and what an unprivileged user may not do.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Runs rm through a table of removals and refusals, then with prompts, then as an unprivileged
// user. Each test builds its own files and checks afterwards both what went and what stayed, since
// a wrong removal could otherwise pass with the right output. Table rows share one folder, so the
// targets of refused rows must not be used up by earlier ones.
TEST(Rm, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("f", "");
  d.write("tree/a/b", "");
  d.mkdir("dir");
  d.write("keep/x", "");
  // The link text is relative to linktree, so it resolves to the real keep folder. Were rm to
  // follow it, keep/x would be lost and the check after the loop would fail.
  d.symlink("../keep", "linktree/link");
  d.write("forced/a/b/c", "");
  d.write("forced/a/d", "");
  d.symlink("../keep", "forced/a/to-keep");
  d.symlink("missing", "forced/dangling");
  // -f silences a name that does not exist, but not other errors: keep/x is a file, so keep/x/y
  // gives 'Not a directory' and status 1.
  const AppletCase cases[] = {
      {"-f without operands", {"rm", "-f"}, "", "", ""},
      {"file", {"rm", "f"}, "", "", ""},
      {"-r tree", {"rm", "-r", "tree"}, "", "", ""},
      {"-f missing is quiet", {"rm", "-f", "nothing"}, "", "", ""},
      {"a link in a tree goes, its target stays", {"rm", "-R", "linktree"}, "", "", ""},
      {"-rf tree with links", {"rm", "-rf", "forced"}, "", "", ""},
      // Bad rows:
      {"no operands", {"rm"}, "", "", "", 1, vxt::ERR_ANY},
      {"missing", {"rm", "nothing"}, "", "", "rm: can't remove 'nothing': No such file or directory\n",
       1},
      {"directory without -r", {"rm", "dir"}, "", "", "rm: 'dir' is a directory\n", 1},
      {"-f directory without -r", {"rm", "-f", "dir"}, "", "", "rm: 'dir' is a directory\n", 1},
      {"-f through a file", {"rm", "-f", "keep/x/y"}, "", "",
       "rm: can't stat 'keep/x/y': Not a directory\n", 1},
      {"dot-dot", {"rm", "-rf", "dir/.."}, "", "", "rm: can't remove '.' or '..'\n", 1},
      {"dot with slashes", {"rm", "-rf", "./"}, "", "", "rm: can't remove '.' or '..'\n", 1},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  EXPECT_FALSE(d.exists("f"));
  EXPECT_FALSE(d.exists("tree"));
  EXPECT_FALSE(d.exists("linktree"));
  EXPECT_FALSE(d.exists("forced"));
  EXPECT_TRUE(d.exists("keep/x"));
  EXPECT_TRUE(d.exists("dir"));
}

TEST(Rm, InteractiveQuestions) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("f", "");
  d.write("t/x", "");
  d.write("t/y", "");
  vxt::expect_applet({"no", {"rm", "-i", "f"}, "n\n", "", "rm: remove 'f'? "});
  EXPECT_TRUE(d.exists("f"));
  vxt::expect_applet({"-f after -i", {"rm", "-i", "-f", "f"}, "", "", ""});
  EXPECT_FALSE(d.exists("f"));
  // Descend, keep x, remove y, then the directory cannot go.
  vxt::expect_applet({"tree",
                      {"rm", "-ri", "t"},
                      "y\nn\ny\ny\n",
                      "",
                      "",
                      1,
                      vxt::ERR_ANY});
  EXPECT_TRUE(d.exists("t"));
  // Directory order is not fixed, so the 'n' may fall on either x or y; the test requires just
  // that one of them is left.
  EXPECT_EQ(int(d.exists("t/x")) + int(d.exists("t/y")), 1);
}

// Root passes every access check, so the refusal is seen as another user.
TEST(Rm, UnprivilegedUserCannotRemoveFromReadOnlyDirectory) {
  REQUIRE_ROOT();
  REQUIRE_COMMAND("setpriv");
  vxt::TempDir& d = vxt::test_dir();
  // The other user needs search permission on the test folder to reach ro.
  ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
  d.write("ro/f", "");
  d.write("ro/sub/g", "");
  ASSERT_EQ(chmod(d.file("ro").c_str(), 0555), 0);
  // Removing an entry takes write permission on the folder that holds it. sub at 0777 lets g go,
  // while ro at 0555 protects both f and sub.
  ASSERT_EQ(chmod(d.file("ro/sub").c_str(), 0777), 0);
  // setpriv changes the user and then starts rm by full path, so the applet is run and not the
  // system's rm.
  vxt::AppletCase c{"nobody",
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                     std::string(VORBIX_BIN_DIR) + "/rm", "-rf", "ro"},
                    "",
                    "",
                    "rm: can't remove 'ro/f': Permission denied\n"
                    "rm: can't remove 'ro/sub': Permission denied\n",
                    1};
  vxt::expect_program(c);
  EXPECT_TRUE(d.exists("ro/f"));
  // What could go, went: sub's entries, but not sub itself.
  EXPECT_FALSE(d.exists("ro/sub/g"));
  ASSERT_EQ(chmod(d.file("ro").c_str(), 0755), 0);
}

}  // namespace
