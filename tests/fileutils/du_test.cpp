// du: sizes in the display units, depth and summary, hard links counted
// once, totals, link loops under -L, and trees deeper than PATH_MAX. Block
// counts are compared with coreutils' du on the same tree.
#include <fcntl.h>
#include <sys/stat.h>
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

// 300 levels of 20-character names: the bottom's path is over 6300 bytes,
// far past PATH_MAX (4096), and one open directory per level would pass the
// descriptor limit the runs below set.
constexpr int DEEP_LEVELS = 300;
constexpr char DEEP_NAME[] = "twenty-char-name-abc";
static_assert(sizeof DEEP_NAME == 21, "each level adds 21 bytes to the path");

// Makes top/DEEP_NAME/.../DEEP_NAME with the file "f" (7 bytes) at the
// bottom; *sizes gets each directory's st_size, top first.
void make_sized_deep_tree(const std::string& top, std::vector<long long>* sizes) {
  int fd = vxt::make_deep_tree(top, DEEP_LEVELS, DEEP_NAME, [&](int level_fd, int) {
    struct stat st;
    ASSERT_EQ(fstat(level_fd, &st), 0);
    sizes->push_back(st.st_size);
  });
  ASSERT_GE(fd, 0);
  vxt::write_file_at(fd, "f", "bottom\n");
  close(fd);
}

vxt::RunResult run_limited(const std::string& command) {
  return vxt::run_with_fd_limit(command, 64);
}

TEST(Du, TreeDeeperThanPathMax) {
  std::vector<long long> sizes;
  make_sized_deep_tree(vxt::test_dir().file("deep"), &sizes);
  if (HasFatalFailure()) return;
  // Deepest first, each directory with everything below it.
  std::vector<std::string> paths{"deep"};
  for (int i = 1; i <= DEEP_LEVELS; ++i) paths.push_back(paths.back() + "/" + DEEP_NAME);
  ASSERT_GT(paths.back().size(), 4096u);
  std::string expected;
  long long sum = 7;
  for (int i = DEEP_LEVELS; i >= 0; --i) {
    sum += sizes[i];
    expected += std::to_string(sum) + "\t" + paths[i] + "\n";
  }
  const std::string du = vxt::applet_path("du");
  vxt::RunResult r = run_limited(du + " -b deep");
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);

  r = run_limited(du + " -sb deep");
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r) << r.err;
  EXPECT_EQ(r.out, std::to_string(sum) + "\tdeep\n");

  // Blocks, and the bottom file under its full path with -a.
  r = run_limited(du + " -a deep");
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find('\t') + 1, paths.back().size() + 3), paths.back() + "/f\n");
  vxt::RunResult theirs = vxt::run_program({"du", "-a", "deep"});
  EXPECT_EQ(vxt::sorted_lines(r.out), vxt::sorted_lines(theirs.out));

  vxt::RunResult rm = run_limited(vxt::applet_path("rm") + " -r deep");
  EXPECT_TRUE(rm.exited(0)) << vxt::describe(rm) << rm.err;
  EXPECT_FALSE(vxt::test_dir().exists("deep"));
}

// More levels below a followed link than the walk keeps open (24): coming
// back out of the link, ".." of its target is not the link's folder, and the
// folder must still be reached for the entries after it.
TEST(Du, FollowedLinkDeeperThanOpenDirectories) {
  vxt::TempDir& d = vxt::test_dir();
  std::string chain = "target";
  for (int i = 0; i < 40; ++i) chain += "/d";
  d.write(chain + "/f", std::string(3000, 'x'));
  d.write("top/zz/g", "g\n");
  d.write("top/aa/h", "h\n");
  d.symlink("../target", "top/link");
  for (const char* option : {"-Lb", "-L"}) {
    SCOPED_TRACE(option);
    vxt::RunResult ours = vxt::run_applet({"du", option, "top"});
    EXPECT_TRUE(ours.exited(0)) << vxt::describe(ours);
    EXPECT_EQ(ours.err, "");
    EXPECT_NE(ours.out.find("\ttop/link/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/"
                            "d/d/d/d/d/d/d/d/d/d/d/d\n"),
              std::string::npos)
        << ours.out;
    vxt::RunResult theirs = vxt::run_program({"du", option, "top"});
    EXPECT_EQ(vxt::sorted_lines(ours.out), vxt::sorted_lines(theirs.out));
  }
}

}  // namespace
