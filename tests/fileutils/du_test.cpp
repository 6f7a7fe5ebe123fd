// du: sizes in the display units, depth and summary, hard links counted
// once, totals, and link loops under -L. Block counts are compared with
// coreutils' du on the same tree.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

void make_tree() {
  vxt::TempDir& d = vxt::test_dir();
  d.write("t/a/f1", std::string(5000, 'x'));
  d.write("t/a/b/f2", std::string(70000, 'y'));
  d.write("t/c/small", "z\n");
  // Both names in one folder, so which one is met first does not matter
  // to the folder sums.
  ASSERT_EQ(link(d.file("t/a/f1").c_str(), d.file("t/a/hard").c_str()), 0);
  d.symlink("../a", "t/c/la");
}

void expect_sorted(const AppletCase& c, const vxt::RunOptions& base = {}) {
  SCOPED_TRACE(c.name);
  vxt::RunOptions o = base;
  o.args = c.args;
  vxt::RunResult r = vxt::run(o);
  EXPECT_EQ(vxt::sorted_lines(r.out), vxt::sorted_lines(c.out)) << vxt::quote_args(c.args);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

// Apparent sizes (-b) do not depend on the file system. A directory's own
// size is its st_size, so the expected sums read it from the tree.
TEST(Du, ApparentSizes) {
  make_tree();
  vxt::TempDir& d = vxt::test_dir();
  auto dir_size = [&](const char* rel) {
    struct stat st;
    EXPECT_EQ(lstat(d.file(rel).c_str(), &st), 0);
    return (long long)st.st_size;
  };
  const long long link_size = 4;  // "../a"
  const long long b = dir_size("t/a/b") + 70000;
  const long long a = dir_size("t/a") + 5000 + b;  // f1 and hard count once
  const long long c = dir_size("t/c") + 2 + link_size;
  const long long t = dir_size("t") + a + c;
  auto n = [](long long v) { return std::to_string(v); };
  expect_sorted({"-b", {"du", "-b", "t"}, "",
                 n(b) + "\tt/a/b\n" + n(a) + "\tt/a\n" + n(c) + "\tt/c\n" + n(t) + "\tt\n"});
  expect_sorted({"-sb", {"du", "-sb", "t"}, "", n(t) + "\tt\n"});
  expect_sorted({"-d 1", {"du", "-b", "-d", "1", "t"}, "", n(a) + "\tt/a\n" + n(c) + "\tt/c\n" + n(t) + "\tt\n"});
  expect_sorted({"-a lists files", {"du", "-ab", "t/c"}, "",
                 "2\tt/c/small\n" + n(link_size) + "\tt/c/la\n" + n(c) + "\tt/c\n"});
  // With -l the second name of f1 counts again.
  expect_sorted({"-l", {"du", "-slb", "t"}, "", n(t + 5000) + "\tt\n"});
  expect_sorted({"-c total", {"du", "-sbc", "t/a", "t/c"}, "",
                 n(a) + "\tt/a\n" + n(c) + "\tt/c\n" + n(a + c) + "\ttotal\n"});
  // A file operand is printed even without -a.
  expect_sorted({"file operand", {"du", "-b", "t/a/f1"}, "", "5000\tt/a/f1\n"});
  // -H follows the named link only.
  expect_sorted({"-H", {"du", "-sbH", "t/c/la"}, "", n(a) + "\tt/c/la\n"});
  expect_sorted({"missing operand", {"du", "-sb", "nope", "t/a/b"}, "", n(b) + "\tt/a/b\n",
                 "du: nope: No such file or directory\n", 1});
}

TEST(Du, BlocksSameAsCoreutils) {
  make_tree();
  const std::vector<std::vector<std::string>> rows = {
      {"t"}, {"-s", "t"}, {"-a", "t"}, {"-k", "t"}, {"-c", "t/a", "t/c"}, {"-l", "t"},
      {"-d", "1", "t"}, {"-L", "t"}, {"-x", "t"}, {"-sh", "t/c/small"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args{"du"};
    args.insert(args.end(), row.begin(), row.end());
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args);
    vxt::RunResult theirs = vxt::run_program(args);
    EXPECT_TRUE(ours.exited(0)) << vxt::describe(ours) << ours.err;
    EXPECT_EQ(vxt::sorted_lines(ours.out), vxt::sorted_lines(theirs.out));
  }
  // 512-byte units under POSIXLY_CORRECT, in both.
  vxt::RunOptions o;
  o.env = {"POSIXLY_CORRECT=1"};
  o.args = {"du", "-s", "t"};
  vxt::RunResult ours = vxt::run(o);
  o.system_program = true;
  vxt::RunResult theirs = vxt::run(o);
  EXPECT_EQ(ours.out, theirs.out);
}

TEST(Du, LinkLoopIsNotFollowedAgain) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("loop/a/f", std::string(3000, 'x'));
  d.symlink("..", "loop/a/up");
  d.symlink(".", "loop/self");
  vxt::RunResult r = vxt::run_applet({"du", "-Lb", "loop"});
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r) << r.err;
  // Every directory is counted and printed once, however many ways lead to it.
  std::string lines = vxt::sorted_lines(r.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  EXPECT_NE(lines.find("\tloop\n"), std::string::npos) << lines;
  vxt::RunResult theirs = vxt::run_program({"du", "-L", "loop"});
  vxt::RunResult ours_blocks = vxt::run_applet({"du", "-L", "loop"});
  EXPECT_EQ(vxt::sorted_lines(ours_blocks.out), vxt::sorted_lines(theirs.out));
}

TEST(Du, FullOutputFails) {
  vxt::test_dir().write("f", "x");
  vxt::RunOptions o;
  o.args = {"du", "f"};
  o.stdout_mode = vxt::OUT_DEV_FULL;
  vxt::expect_result(vxt::run(o), "du >/dev/full", "", "du: standard output: No space left on device\n", 1);
}

}  // namespace
