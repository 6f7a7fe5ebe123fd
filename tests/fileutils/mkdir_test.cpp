// mkdir: parents, modes, and its failures.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Runs mkdir through one table of command lines in a shared test folder, then reads the resulting
// modes back with stat. Row order matters: 'one' must exist before the row that makes it again,
// and p/q before -p meets it as an existing directory. A failed stat records a test failure and
// yields mode 0, because the struct starts zeroed, so the later checks still run.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << path;
  return st.st_mode & 07777;
}

TEST(Mkdir, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("file/x", "");
  d.write("plain", "");
  const AppletCase cases[] = {
      {"one", {"mkdir", "one"}, "", "", ""},
      {"-p with doubled slashes", {"mkdir", "-p", "p//q/r/"}, "", "", ""},
      {"-p on an existing directory", {"mkdir", "-p", "p/q"}, "", "", ""},
      {"-m applies exactly", {"mkdir", "-m", "700", "private"}, "", "", ""},
      {"--mode symbolic against 0777", {"mkdir", "--mode=a-w", "readonly"}, "", "", ""},
      // Bad rows:
      {"exists", {"mkdir", "one"}, "", "", "mkdir: can't create directory 'one': File exists\n", 1},
      {"parent is a file", {"mkdir", "-p", "plain/b/c"}, "", "",
       "mkdir: can't create directory 'plain/': File exists\n", 1},
      {"missing parent", {"mkdir", "no/such"}, "", "",
       "mkdir: can't create directory 'no/such': No such file or directory\n", 1},
      {"invalid mode", {"mkdir", "-m", "u", "x"}, "", "", "mkdir: invalid mode 'u'\n", 1},
      {"no operands", {"mkdir"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  // 0755 is what 0777 leaves under a umask of 022.
  EXPECT_EQ(mode_of(d.file("p/q/r")), mode_t(0755));
  EXPECT_EQ(mode_of(d.file("private")), mode_t(0700));
  // a-w takes 0222 away from 0777, leaving 0555.
  EXPECT_EQ(mode_of(d.file("readonly")), mode_t(0555));
  // The invalid mode has to be refused before the directory is created.
  EXPECT_FALSE(d.exists("x"));
}

}  // namespace
