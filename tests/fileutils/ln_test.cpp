// ln: link kinds and names, replacing (-f, -b), and refusing to replace a
// file by a link to itself.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

std::string link_contents(const std::string& path) {
  char buffer[256];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string("(not a link)") : std::string(buffer, size_t(n));
}

TEST(Ln, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "A\n");
  d.write("b", "B\n");
  d.mkdir("dir");
  d.mkdir("sub");
  const AppletCase cases[] = {
      {"hard link", {"ln", "a", "hard"}, "", "", ""},
      {"single operand: link named after the target here", {"ln", "-s", "/some/where/target"}, "", "", ""},
      {"into a directory", {"ln", "-s", "../a", "dir"}, "", "", ""},
      {"-v", {"ln", "-sv", "a", "verbose"}, "", "'verbose' -> 'a'\n", ""},
      {"-sf replaces a link", {"ln", "-sf", "b", "verbose"}, "", "", ""},
      {"-b keeps the old one", {"ln", "-s", "-b", "a", "hard"}, "", "", ""},
      // Bad rows:
      {"missing source of a hard link", {"ln", "nothing", "x"}, "", "",
       "ln: nothing: No such file or directory\n", 1},
      {"existing name without -f", {"ln", "-s", "a", "b"}, "", "", "ln: b: File exists\n", 1},
      {"-T onto a directory", {"ln", "-T", "a", "dir"}, "", "", "ln: 'dir' is a directory\n", 1},
      {"-T with three operands", {"ln", "-T", "a", "b", "dir"}, "", "", "ln: -T accepts 2 args max\n",
       1},
      {"no operands", {"ln"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  struct stat x, y;
  ASSERT_EQ(stat(d.file("a").c_str(), &x), 0);
  ASSERT_EQ(stat(d.file("hard~").c_str(), &y), 0);
  EXPECT_EQ(x.st_ino, y.st_ino) << "the old hard link is the backup";
  EXPECT_EQ(link_contents(d.file("hard")), "a");
  EXPECT_EQ(link_contents(d.file("target")), "/some/where/target");
  EXPECT_EQ(link_contents(d.file("dir/a")), "../a");
  EXPECT_EQ(link_contents(d.file("verbose")), "b");
}

// Replacing the name with a link to itself would delete the only copy.
TEST(Ln, ForceOntoItselfRefused) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "data\n");
  d.write("dir/f", "inner\n");
  ASSERT_EQ(link(d.file("a").c_str(), d.file("a2").c_str()), 0);
  const AppletCase cases[] = {
      {"ln -f a a", {"ln", "-f", "a", "a"}, "", "", "ln: 'a' and 'a' are the same file\n", 1},
      {"ln -sf a a", {"ln", "-sf", "a", "a"}, "", "", "ln: 'a' and 'a' are the same file\n", 1},
      {"ln -f onto another name of the file", {"ln", "-f", "a", "a2"}, "", "",
       "ln: 'a' and 'a2' are the same file\n", 1},
      // The link's contents count from its own folder: f there is dir/f.
      {"ln -sf f dir/f", {"ln", "-sf", "f", "dir/f"}, "", "", "ln: 'f' and 'dir/f' are the same file\n",
       1},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  EXPECT_EQ(d.read("a"), "data\n");
  EXPECT_EQ(d.read("dir/f"), "inner\n");
  // Another name of the file is another entry: replacing it loses nothing.
  vxt::expect_applet({"ln -sf a a2", {"ln", "-sf", "a", "a2"}, "", "", ""});
  EXPECT_EQ(link_contents(d.file("a2")), "a");
}

}  // namespace
