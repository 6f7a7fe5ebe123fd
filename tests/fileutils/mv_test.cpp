// mv: renames and target selection, prompts, and moves to another file
// system (a small tmpfs in a private mount namespace), where the source may
// go only after a copy that fully succeeded.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Checks mv within one file system first, by table and by prompt, then across file systems through
// the MvAcross fixture. There rename cannot work, so mv has to copy and then remove. The fixture's
// scripts print statuses and listings from inside a mount namespace, while the tests look at the
// source from outside it. In the failure cases the source must still be there afterwards, and
// after the full disk no partial copy may remain either.
TEST(Mv, RenamesAndTargets) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "A\n");
  d.write("b", "B\n");
  d.write("c", "C\n");
  d.mkdir("dir");
  d.mkdir("other");
  // Rows build on each other: a becomes a2, then dir/a2, which is the existing destination that -n
  // must keep when c is moved onto it.
  const AppletCase cases[] = {
      {"rename", {"mv", "a", "a2"}, "", "", ""},
      {"into a directory", {"mv", "a2", "dir"}, "", "", ""},
      {"-t", {"mv", "-t", "dir", "b"}, "", "", ""},
      {"directory into a directory", {"mv", "other", "dir"}, "", "", ""},
      {"-n keeps an existing destination", {"mv", "-n", "c", "dir/a2"}, "", "", ""},
      // Bad rows:
      {"-T onto a directory", {"mv", "-T", "c", "dir"}, "", "", "mv: 'dir' is a directory\n", 1},
      {"missing source", {"mv", "nothing", "x"}, "", "",
       "mv: can't rename 'nothing': No such file or directory\n", 1},
      {"one operand", {"mv", "c"}, "", "", "", 1, vxt::ERR_ANY},
      {"-T with three operands", {"mv", "-T", "c", "a", "dir"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  EXPECT_EQ(d.read("dir/a2"), "A\n");
  EXPECT_EQ(d.read("dir/b"), "B\n");
  EXPECT_TRUE(d.exists("dir/other"));
  // c is an operand of the -n row and of several refused rows, so its survival checks them
  // together.
  EXPECT_EQ(d.read("c"), "C\n");
}

TEST(Mv, InteractiveOverwrite) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("src", "new\n");
  d.write("dst", "old\n");
  // The question is expected on standard error, and the answer comes from standard input.
  vxt::expect_applet({"no", {"mv", "-i", "src", "dst"}, "n\n", "", "mv: overwrite 'dst'? "});
  EXPECT_EQ(d.read("dst"), "old\n");
  EXPECT_TRUE(d.exists("src"));
  // -f after -i wins: no question.
  vxt::expect_applet({"-i then -f", {"mv", "-i", "-f", "src", "dst"}, "", "", ""});
  EXPECT_EQ(d.read("dst"), "new\n");
  EXPECT_FALSE(d.exists("src"));
}

// Each script runs in its own mount namespace: "small" gets a tmpfs there,
// another file system than the test folder's.
class MvAcross : public ::testing::Test {
 protected:
  // Mounts the tmpfs before running body. If that fails the script exits with 99, so body never
  // runs against a plain folder on the same file system, where mv could simply rename.
  // tmpfs_options goes to mount -o and sets the size or the root's mode.
  vxt::RunResult script(const std::string& body, const std::string& tmpfs_options = "size=1m") {
    // System programs are named by full path: a bare "mv" is the applet.
    return sandbox_.sh("PATH=" VORBIX_BIN_DIR ":$PATH\n/usr/bin/mkdir -p small && /usr/bin/mount -t tmpfs -o " +
                       tmpfs_options + " tmpfs small || exit 99\n" + body);
  }
  vxt::Sandbox sandbox_;
};

TEST_F(MvAcross, CopiesThenRemoves) {
  REQUIRE_NAMESPACES();
  vxt::TempDir& d = vxt::test_dir();
  d.write("tree/f", "contents\n", 0750);
  d.write("tree/sub/g", "g\n");
  d.symlink("f", "tree/link");
  d.write("plain", "p\n");
  // The second name for tree/f lets the test see whether hard links survive the copy as links
  // instead of becoming two files.
  ASSERT_EQ(link(d.file("tree/f").c_str(), d.file("tree/f2").c_str()), 0);
  // The stat line prints name, mode, modification time and link count, so 'tree/f 750 1234567890
  // 2' covers three kept attributes at once. -ef then confirms that both names are the same inode.
  // A failing mv would add 'failed' to the output.
  vxt::RunResult r = script(
      "/usr/bin/touch -d @1234567890 tree/f\n"
      "mv tree plain small/ || echo failed\n"
      "cd small && /usr/bin/stat -c '%n %a %Y %h' tree/f && /usr/bin/cat tree/sub/g plain\n"
      "/usr/bin/readlink tree/link; [ tree/f -ef tree/f2 ] && echo linked\n");
  EXPECT_EQ(r.out, "tree/f 750 1234567890 2\ng\np\nf\nlinked\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(d.exists("tree"));
  EXPECT_FALSE(d.exists("plain"));
}

TEST_F(MvAcross, FullDiskLeavesTheSource) {
  REQUIRE_NAMESPACES();
  vxt::TempDir& d = vxt::test_dir();
  d.write("tree/small-file", "s\n");
  // 256 KiB cannot fit in the 64k tmpfs, while small-file can, so the copy may fail with part of
  // the tree already written.
  d.write("tree/big", std::string(256 * 1024, 'x'));
  vxt::RunResult r = script(
      "mv tree small/tree; echo status=$?\n"
      "/usr/bin/ls -A small\n",
      "size=64k");
  // ls prints nothing for an empty folder, so the status line is the whole output.
  EXPECT_EQ(r.out, "status=1\n") << "the partial copy is removed again";
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(d.read("tree/big").size(), size_t(256 * 1024));
  EXPECT_EQ(d.read("tree/small-file"), "s\n");
}

TEST_F(MvAcross, UnreadableFileLeavesTheSource) {
  REQUIRE_NAMESPACES();
  vxt::TempDir& d = vxt::test_dir();
  // User 65534 must be able to pass through the test folder to reach own.
  ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
  // own is handed to that user as well, so removing the tree would be permitted; it stays only
  // because mv holds back after the failed copy.
  d.mkdir("own", 0755);
  d.write("own/tree/secret", "s\n", 0200);
  d.write("own/tree/readable", "r\n");
  // nobody owns the tree but cannot read the 0200 file in it.
  for (const char* name : {"own", "own/tree", "own/tree/secret", "own/tree/readable"})
    ASSERT_EQ(chown(d.file(name).c_str(), 65534, 65534), 0) << name;
  // Mode 1777 lets the unprivileged user create entries in the tmpfs, leaving the unreadable file
  // as the obstacle. The error names 'tree/secret' because mv runs from inside own.
  vxt::RunResult r = script(
      "cd own && /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
      "mv tree ../small/tree; echo status=$?\n"
      "/usr/bin/ls -A ../small\n",
      "size=1m,mode=1777");
  EXPECT_EQ(r.out, "status=1\n");
  EXPECT_EQ(r.err, "mv: can't open 'tree/secret': Permission denied\n");
  EXPECT_TRUE(d.exists("own/tree/secret"));
  EXPECT_EQ(d.read("own/tree/readable"), "r\n");
}

// A bind mount shows one file in two places: rename says EXDEV, and the
// destination "to replace" is the source itself.
TEST_F(MvAcross, SameFileThroughBindMountIsKept) {
  REQUIRE_NAMESPACES();
  vxt::TempDir& d = vxt::test_dir();
  d.write("a/f", "keep me\n");
  d.mkdir("b");
  // No tmpfs is needed here, so the script goes straight to the sandbox. Removing b/f to make room
  // would delete a/f too, the one copy of the data.
  vxt::RunResult r = sandbox_.sh(
      "/usr/bin/mount --bind a b || exit 99\n"
      "mv a/f b/f; echo status=$?\n"
      "/usr/bin/cat a/f\n");
  EXPECT_EQ(r.out, "status=1\nkeep me\n");
  EXPECT_EQ(r.err, "mv: 'a/f' and 'b/f' are the same file\n");
  EXPECT_EQ(d.read("a/f"), "keep me\n");
}

TEST_F(MvAcross, DirectoryOntoFileRefused) {
  REQUIRE_NAMESPACES();
  vxt::TempDir& d = vxt::test_dir();
  d.write("dir/f", "f\n");
  d.write("file", "x\n");
  // small/dir is a file and small/file a directory, so each move meets the opposite type. Status
  // 98 marks a failed setup, apart from the 99 of a failed mount.
  vxt::RunResult r = script(
      "/usr/bin/touch small/dir && /usr/bin/mkdir small/file || exit 98\n"
      "mv dir small/dir; echo status=$?\n"
      "mv -t small file; echo status=$?\n");
  EXPECT_EQ(r.out, "status=1\nstatus=1\n");
  EXPECT_EQ(r.err,
            "mv: can't overwrite non-directory with directory\n"
            "mv: can't overwrite directory with non-directory\n");
  EXPECT_EQ(d.read("file"), "x\n");
  EXPECT_TRUE(d.exists("dir/f"));
}

}  // namespace
