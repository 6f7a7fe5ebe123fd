// mkfifo: named pipes, with -m applied exactly (not through the umask).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

TEST(Mkfifo, ModesAndFailures) {
  vxt::TempDir& d = vxt::test_dir();
  // The umask of the run is the test's own; 022 makes the difference visible.
  mode_t old = umask(022);
  vxt::expect_applet({"default mode under the umask", {"mkfifo", "p1", "p2"}, "", ""});
  vxt::expect_applet({"-m octal", {"mkfifo", "-m", "666", "p3"}, "", ""});
  vxt::expect_applet({"-m symbolic", {"mkfifo", "-m", "u=rw,g=w", "p4"}, "", ""});
  umask(old);
  EXPECT_EQ(mode_of(d.file("p1")), S_IFIFO | 0644);
  EXPECT_TRUE(S_ISFIFO(mode_of(d.file("p2"))));
  EXPECT_EQ(mode_of(d.file("p3")), S_IFIFO | 0666);
  EXPECT_EQ(mode_of(d.file("p4")), S_IFIFO | 0626);  // o keeps the rw of 0666

  const vxt::AppletCase cases[] = {
      // Each failing name is reported; the others are still made.
      {"existing name", {"mkfifo", "p1", "p5"}, "", "", "mkfifo: p1: File exists\n", 1},
      {"invalid mode", {"mkfifo", "-m", "u+q", "p6"}, "", "", "mkfifo: invalid mode 'u+q'\n", 1},
      {"no operand", {"mkfifo"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const vxt::AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  EXPECT_TRUE(S_ISFIFO(mode_of(d.file("p5"))));
  EXPECT_FALSE(d.exists("p6"));
}

}  // namespace
