// cp: target selection, the option letters that become copy flags, prompts,
// attributes kept by -a, and trees deeper than PATH_MAX under a low
// descriptor limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

struct stat status_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "lstat " << path;
  return st;
}

TEST(Cp, TargetSelection) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "A\n");
  d.write("c", "C\n");
  d.mkdir("dir");
  d.write("tree/x", "X\n");
  d.mkdir("existing");
  const AppletCase cases[] = {
      {"file to new name", {"cp", "a", "b"}, "", "", ""},
      {"file into a directory", {"cp", "a", "dir"}, "", "", ""},
      {"-R into a missing name makes the copy there", {"cp", "-R", "tree", "newtree"}, "", "", ""},
      {"-R into an existing directory goes below it", {"cp", "-R", "tree", "existing"}, "", "", ""},
      {"several sources into a directory", {"cp", "a", "b", "existing"}, "", "", ""},
      {"-t names the directory", {"cp", "-t", "dir", "b"}, "", "", ""},
      // Bad rows:
      {"-T with a directory target", {"cp", "-T", "a", "dir"}, "", "", "cp: 'dir' is a directory\n", 1},
      // The directory is refused; the file after it is still copied.
      {"omitting directory", {"cp", "tree", "c", "dir"}, "", "", "cp: omitting directory 'tree'\n", 1},
      {"missing source", {"cp", "nothing", "z"}, "", "",
       "cp: can't stat 'nothing': No such file or directory\n", 1},
      {"one operand is a usage error", {"cp", "a"}, "", "", "", 1, vxt::ERR_ANY},
      {"-T with three operands", {"cp", "-T", "a", "b", "dir"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  EXPECT_EQ(d.read("b"), "A\n");
  EXPECT_EQ(d.read("dir/a"), "A\n");
  EXPECT_EQ(d.read("dir/b"), "A\n");
  EXPECT_EQ(d.read("newtree/x"), "X\n");
  EXPECT_EQ(d.read("existing/tree/x"), "X\n");
  EXPECT_EQ(d.read("existing/b"), "A\n");
  EXPECT_EQ(d.read("dir/c"), "C\n");
  EXPECT_FALSE(d.exists("dir/tree"));
}

TEST(Cp, LinksAndDereferencing) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("f", "F\n");
  d.symlink("f", "l");
  d.write("t/in", "in\n");
  d.symlink("in", "t/l");
  // Default: a named link is followed; -d and -R keep links as links.
  vxt::expect_applet({"follow", {"cp", "l", "plain"}, "", "", ""});
  EXPECT_TRUE(S_ISREG(status_of(d.file("plain")).st_mode));
  vxt::expect_applet({"-d", {"cp", "-d", "l", "kept"}, "", "", ""});
  EXPECT_TRUE(S_ISLNK(status_of(d.file("kept")).st_mode));
  vxt::expect_applet({"-R", {"cp", "-R", "t", "t2"}, "", "", ""});
  EXPECT_TRUE(S_ISLNK(status_of(d.file("t2/l")).st_mode));
  vxt::expect_applet({"-RL", {"cp", "-RL", "t", "t3"}, "", "", ""});
  EXPECT_TRUE(S_ISREG(status_of(d.file("t3/l")).st_mode));
  vxt::expect_applet({"-s", {"cp", "-s", "f", "soft"}, "", "", ""});
  EXPECT_TRUE(S_ISLNK(status_of(d.file("soft")).st_mode));
  vxt::expect_applet({"-l", {"cp", "-l", "f", "hard"}, "", "", ""});
  EXPECT_EQ(status_of(d.file("hard")).st_ino, status_of(d.file("f")).st_ino);
  vxt::expect_applet({"-l and -s exclude each other", {"cp", "-l", "-s", "f", "x"}, "", "", "", 1,
                      vxt::ERR_ANY});
}

TEST(Cp, OverwritePrompts) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("src", "new\n");
  d.write("dst", "old\n");
  vxt::expect_applet({"-i answered no", {"cp", "-i", "src", "dst"}, "n\n", "", "cp: overwrite 'dst'? "});
  EXPECT_EQ(d.read("dst"), "old\n");
  vxt::expect_applet({"-n", {"cp", "-n", "src", "dst"}, "", "", ""});
  EXPECT_EQ(d.read("dst"), "old\n");
  vxt::expect_applet({"-i answered yes", {"cp", "-i", "src", "dst"}, "y\n", "", "cp: overwrite 'dst'? "});
  EXPECT_EQ(d.read("dst"), "new\n");
}

TEST(Cp, ArchiveKeepsModeOwnerAndTimes) {
  REQUIRE_ROOT();
  vxt::TempDir& d = vxt::test_dir();
  d.write("t/f", "data\n", 0640);
  d.mkdir("t/sub", 0711);
  ASSERT_EQ(chown(d.file("t/f").c_str(), 65534, 65534), 0);
  struct timespec times[2] = {{1111111111, 0}, {1222222222, 123}};
  ASSERT_EQ(utimensat(AT_FDCWD, d.file("t/f").c_str(), times, 0), 0);
  vxt::expect_applet({"-a", {"cp", "-a", "t", "copy"}, "", "", ""});
  struct stat st = status_of(d.file("copy/f"));
  EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
  EXPECT_EQ(st.st_uid, uid_t(65534));
  EXPECT_EQ(st.st_gid, gid_t(65534));
  // Both times become the source's modification time, in whole seconds.
  EXPECT_EQ(st.st_mtim.tv_sec, 1222222222);
  EXPECT_EQ(st.st_atim.tv_sec, 1222222222);
  EXPECT_EQ(status_of(d.file("copy/sub")).st_mode & 07777, mode_t(0711));
}

// The same tree as coreutils' cp -R makes, names and contents.
TEST(Cp, RecursiveCopyMatchesCoreutils) {
  REQUIRE_COMMAND("cp");
  vxt::TempDir& d = vxt::test_dir();
  d.write("t/a", "a\n");
  d.write("t/sub/b", "b\n");
  d.write("t/sub/deeper/c", "c\n");
  d.symlink("../a", "t/sub/l");
  vxt::expect_applet({"ours", {"cp", "-R", "t", "ours"}, "", "", ""});
  vxt::expect_program({"theirs", {"cp", "-R", "t", "theirs"}, "", "", ""});
  // The system's tools describe both copies.
  const std::string show =
      " && /usr/bin/find . | /usr/bin/sort && /usr/bin/cat a sub/b sub/deeper/c"
      " && /usr/bin/readlink sub/l";
  vxt::RunResult ours = vxt::run_program({"sh", "-c", "cd ours" + show});
  vxt::RunResult theirs = vxt::run_program({"sh", "-c", "cd theirs" + show});
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_FALSE(ours.out.empty());
}

// A chain of `levels` directories "d" below top with a file "f" at the
// bottom: no path reaches that far.
void make_deep_tree(const std::string& top, int levels) {
  int fd = vxt::make_deep_tree(top, levels, "d");
  ASSERT_GE(fd, 0);
  vxt::write_file_at(fd, "f", "bottom\n");
  close(fd);
}

// One open directory per level would need 3000 descriptors, and the path of
// the bottom file is far longer than PATH_MAX.
TEST(Cp, DeepTreeUnderLowDescriptorLimit) {
  vxt::TempDir& d = vxt::test_dir();
  make_deep_tree(d.file("deep"), 3000);
  // 3000 levels take about a second; the sanitizers on a loaded machine, far longer.
  auto limited = [](const std::string& command) { return vxt::run_with_fd_limit(command, 64); };
  vxt::RunResult r = limited(vxt::applet_path("cp") + " -r deep copy");
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r) << r.err;
  EXPECT_EQ(r.err, "");
  std::string bottom;
  EXPECT_EQ(vxt::deep_tree_levels(d.file("copy"), "d", "f", &bottom), 3000);
  EXPECT_EQ(bottom, "bottom\n");
  vxt::RunResult rm = limited(vxt::applet_path("rm") + " -r deep copy");
  EXPECT_TRUE(rm.exited(0)) << rm.err;
  EXPECT_FALSE(d.exists("deep"));
  EXPECT_FALSE(d.exists("copy"));
}

}  // namespace
