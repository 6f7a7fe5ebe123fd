// chmod: mode texts that look like options, trees, links inside trees.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Runs chmod on files with known starting modes and reads the permission bits back with lstat, so
// a link would report its own mode and not its target's. The first test checks the modes after its
// loop, so rows that touch the same file build on each other. The second covers a link named as
// the operand.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) ADD_FAILURE() << path;
  return st.st_mode & 07777;
}

TEST(Chmod, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("f", "", 0644);
  d.write("g", "", 0644);
  d.write("t/a", "", 0664);
  d.write("t/sub/b", "", 0666);
  d.write("outside", "", 0666);
  d.symlink("../outside", "t/link");
  const AppletCase cases[] = {
      // -w is the mode, not an option.
      {"-w", {"chmod", "-w", "f"}, "", "", ""},
      {"octal", {"chmod", "751", "g"}, "", "", ""},
      // Only the first such argument is disguised: -R stays an option.
      {"-R -w,g+x", {"chmod", "-R", "go-w,g+x", "t"}, "", "", ""},
      // Bad rows:
      {"invalid mode", {"chmod", "u", "f"}, "", "", "chmod: invalid mode 'u'\n", 1},
      {"missing file", {"chmod", "644", "nothing", "g"}, "", "",
       "chmod: nothing: No such file or directory\n", 1},
      {"only a mode", {"chmod", "644"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  EXPECT_EQ(mode_of(d.file("f")), mode_t(0444));
  // The octal row left g at 0751; 0644 here shows that the missing-file row went on to the operand
  // after the one it reported.
  EXPECT_EQ(mode_of(d.file("g")), mode_t(0644));
  EXPECT_EQ(mode_of(d.file("t")), mode_t(0755));
  // From 0664, go-w gives 0644 and g+x then gives 0654.
  EXPECT_EQ(mode_of(d.file("t/a")), mode_t(0654));
  EXPECT_EQ(mode_of(d.file("t/sub/b")), mode_t(0654));
  EXPECT_EQ(mode_of(d.file("outside")), mode_t(0666)) << "a link inside the tree is not followed";
}

TEST(Chmod, TopLevelLinkIsFollowed) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("target", "", 0600);
  d.symlink("target", "link");
  vxt::expect_applet({"link", {"chmod", "a+r", "link"}, "", "", ""});
  EXPECT_EQ(mode_of(d.file("target")), mode_t(0644));
}

}  // namespace
