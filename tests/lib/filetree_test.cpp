// The tree routines: mode texts, making directories, the inode table, walking,
// removing and copying, including trees far deeper than PATH_MAX allows and
// than the descriptor limit would allow with one open directory per level.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"

namespace {

// Deep enough that "d/d/.../d" is longer than PATH_MAX (4096) and that one
// descriptor per level would pass the limit the deep tests set.
constexpr int DEEP_LEVELS = 3000;
constexpr rlim_t DEEP_FD_LIMIT = 128;

// Every case runs in its own folder, as its working directory, with umask 022
// and a clean inode table; messages read "cp: ...".
class FileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    saved_umask_ = umask(022);
    saved_name_ = running_applet_name;
    running_applet_name = "cp";
    inode_table_clear();
  }
  void TearDown() override {
    running_applet_name = saved_name_;
    umask(saved_umask_);
    if (fchdir(saved_cwd_) != 0) ADD_FAILURE() << "fchdir back";
    close(saved_cwd_);
    inode_table_clear();
  }

  vxt::TempDir dir_;
  int saved_cwd_ = -1;
  mode_t saved_umask_ = 0;
  const char* saved_name_ = nullptr;
};

struct stat status_of(const char* path) {
  struct stat st;
  memset(&st, 0, sizeof st);
  if (lstat(path, &st) != 0) ADD_FAILURE() << "lstat " << path << ": " << strerror(errno);
  return st;
}

mode_t perm(const char* path) {
  return status_of(path).st_mode & 07777;
}

bool exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Runs f with stderr captured; returns what it printed.
template <class F>
std::string stderr_of(F f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// A chain of `levels` directories named "d" under top, with a file "f" at
// the bottom: no path reaches down.
void make_deep_tree(const char* top, int levels) {
  int fd = vxt::make_deep_tree(top, levels, "d");
  ASSERT_GE(fd, 0);
  vxt::write_file_at(fd, "f", "bottom\n");
  close(fd);
}

int deep_tree_levels(const char* top, std::string* bottom) {
  return vxt::deep_tree_levels(top, "d", "f", bottom);
}

// Lowers the descriptor limit for one scope, so that a routine keeping a
// directory open per level fails on a deep tree.
class FdLimit {
 public:
  explicit FdLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit lower = saved_;
    lower.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &lower);
  }
  ~FdLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  struct rlimit saved_;
};

// ---- parse_mode ------------------------------------------------------------

struct ModeCase {
  const char* name;
  const char* text;
  mode_t current;
  long expected;  // -1: refused
};

// umask 022 (set by the fixture) applies to clauses without who letters.
const ModeCase kModes[] = {
    {"octal replaces the bits", "0755", 0100600, 0755},
    {"octal maximum", "7777", 0, 07777},
    // Bad rows:
    {"octal above 07777", "10000", 0, -1},
    {"octal followed by text", "0755x", 0, -1},
    {"digit 8 is no octal digit", "8", 0, -1},
    {"who letters without operator", "u", 0644, -1},
    {"who letters then junk", "ug*x", 0644, -1},
    {"copy letter followed by a permission letter", "g=ur", 0644, -1},
    {"unknown permission letter", "u+q", 0644, -1},

    {"empty text keeps the mode", "", 0100640, 0100640},
    {"empty clauses are skipped", ",u+x,,", 0100644, 0100744},
    {"two clauses", "u+x,go-w", 0100664, 0100744},
    {"= without who obeys the umask", "=r", 0100777, 0100444},
    {"+w without who obeys the umask", "+w", 0100400, 0100600},
    {"a= ignores the umask", "a=rw", 0100000, 0100666},
    {"copy of the user class", "g=u", 0100750, 0100770},
    {"copy then another action", "g=u-w", 0100750, 0100750},
    {"several actions in one clause", "u-w+x", 0100644, 0100544},
    {"X on a plain file without execute bits", "+X", 0100644, 0100644},
    {"X on a directory", "+X", 0040644, 0040755},
    {"X when someone may execute", "a+X", 0100744, 0100755},
    {"u+s sets only set-user-ID", "u+s", 0100755, 0104755},
    {"g+s sets only set-group-ID", "g+s", 0100755, 0102755},
    {"o+t is no sticky bit (o has none)", "o+t", 040755, 040755},
    {"+t is the sticky bit", "+t", 040755, 041755},
    {"= with nothing clears the who bits", "go=", 0100755, 0100700},
    {"file-type bits are kept", "a-rwx", 0120777, 0120000},
};

TEST_F(FileTree, ParseModeCases) {
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_mode(c.text, c.current), c.expected) << "text '" << c.text << "'";
  }
  // Reading the umask must leave it as it was.
  EXPECT_EQ(umask(022), mode_t(022));
}

// ---- make_directory --------------------------------------------------------

TEST_F(FileTree, MakeDirectoryWithParents) {
  // Doubled and trailing slashes: a, then b.
  ASSERT_EQ(make_directory("a//b/", -1, true), 0);
  EXPECT_EQ(perm("a"), mode_t(0755));
  EXPECT_EQ(perm("a/b"), mode_t(0755));
  // An existing final directory keeps its mode, even when one is given.
  ASSERT_EQ(chmod("a/b", 0700), 0);
  EXPECT_EQ(make_directory("a/b", 0777, true), 0);
  EXPECT_EQ(perm("a/b"), mode_t(0700));
  // A new one gets the mode exactly, whatever the umask.
  EXPECT_EQ(make_directory("a/b/c", 0777, true), 0);
  EXPECT_EQ(perm("a/b/c"), mode_t(0777));
  EXPECT_EQ(make_directory(".", -1, false), 0);
  EXPECT_EQ(make_directory("/", -1, true), 0);
}

TEST_F(FileTree, MakeDirectoryKeepsParentsUsable) {
  // A umask that denies the owner write and search: the parents must still
  // be writable and searchable, the last one gets what the umask says.
  umask(0277);
  ASSERT_EQ(make_directory("p/q/r", -1, true), 0);
  EXPECT_EQ(umask(022), mode_t(0277));
  EXPECT_EQ(perm("p"), mode_t(0700));
  EXPECT_EQ(perm("p/q"), mode_t(0700));
  EXPECT_EQ(perm("p/q/r"), mode_t(0500));
}

TEST_F(FileTree, MakeDirectoryFailures) {
  dir_.write("a/b", "file");
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(make_directory("a/b/c", -1, true), -1); }),
            "cp: can't create directory 'a/b/': File exists\n");
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(make_directory("a", -1, false), -1); }),
            "cp: can't create directory 'a': File exists\n");
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(make_directory("x/y", -1, false), -1); }),
            "cp: can't create directory 'x/y': No such file or directory\n");
}

// ---- inode table -----------------------------------------------------------

TEST_F(FileTree, InodeTable) {
  struct stat file;
  memset(&file, 0, sizeof file);
  file.st_dev = 7;
  file.st_ino = 42;
  file.st_mode = S_IFREG | 0644;
  struct stat directory = file;
  directory.st_mode = S_IFDIR | 0755;

  EXPECT_EQ(inode_table_find(&file), nullptr);
  inode_table_add(&file, "first");
  EXPECT_EQ(inode_table_find(&directory), nullptr) << "the directory flag is part of the key";
  inode_table_add(&file, "second");
  ASSERT_NE(inode_table_find(&file), nullptr);
  EXPECT_STREQ(inode_table_find(&file), "second") << "the latest record wins";
  inode_table_add(&directory, nullptr);
  ASSERT_NE(inode_table_find(&directory), nullptr);
  EXPECT_STREQ(inode_table_find(&directory), "");
  struct stat other_device = file;
  other_device.st_dev = 8;
  EXPECT_EQ(inode_table_find(&other_device), nullptr);

  // Many records, as a copy of a large tree makes: all still found.
  for (unsigned i = 0; i < 100000; ++i) {
    file.st_ino = 1000 + i;
    inode_table_add(&file, std::to_string(i).c_str());
  }
  for (unsigned i = 0; i < 100000; i += 997) {
    file.st_ino = 1000 + i;
    ASSERT_NE(inode_table_find(&file), nullptr);
    EXPECT_EQ(inode_table_find(&file), std::to_string(i));
  }
}

// ---- walk_tree -------------------------------------------------------------

struct WalkLog {
  std::vector<std::string> events;
  std::string skip;  // a directory whose action answers WALK_SKIP
  bool checked_fd = true;
};

int log_file(WalkState* state, const char* path, const struct stat* status) {
  WalkLog* log = static_cast<WalkLog*>(state->user_data);
  // dir_fd/name must reach the same entry as the path.
  struct stat again;
  if (fstatat(state->dir_fd, state->name, &again, AT_SYMLINK_NOFOLLOW) != 0 ||
      again.st_ino != status->st_ino)
    log->checked_fd = false;
  log->events.push_back("f " + std::to_string(state->depth) + " " + path);
  return 1;
}

int log_dir(WalkState* state, const char* path, const struct stat* status) {
  WalkLog* log = static_cast<WalkLog*>(state->user_data);
  struct stat again;
  if (fstatat(state->dir_fd, state->name, &again, AT_SYMLINK_NOFOLLOW) != 0 ||
      again.st_ino != status->st_ino)
    log->checked_fd = false;
  log->events.push_back("d " + std::to_string(state->depth) + " " + path);
  return log->skip == path ? WALK_SKIP : 1;
}

WalkLog walk(const char* path, unsigned flags, const std::string& skip = "") {
  WalkLog log;
  log.skip = skip;
  WalkState state{};
  state.flags = flags;
  state.file_action = log_file;
  state.dir_action = log_dir;
  state.user_data = &log;
  int result = walk_tree(&state, path);
  log.events.push_back("result " + std::to_string(result));
  return log;
}

using Events = std::vector<std::string>;

TEST_F(FileTree, WalkOrders) {
  dir_.mkdir("t/sub");
  dir_.write("t/sub/x", "");

  EXPECT_EQ(walk("t", WALK_RECURSE).events,
            (Events{"d 0 t", "d 1 t/sub", "f 2 t/sub/x", "result 1"}));
  EXPECT_EQ(walk("t", WALK_RECURSE | WALK_DEPTH_FIRST).events,
            (Events{"f 2 t/sub/x", "d 1 t/sub", "d 0 t", "result 1"}));
  EXPECT_EQ(walk("t", WALK_RECURSE, "t/sub").events,
            (Events{"d 0 t", "d 1 t/sub", "result 1"}));
  EXPECT_EQ(walk("t", 0).events, (Events{"d 0 t", "result 1"}));
  // A trailing slash is kept as given and not doubled.
  EXPECT_EQ(walk("t/", WALK_RECURSE, "t/sub").events,
            (Events{"d 0 t/", "d 1 t/sub", "result 1"}));
  WalkLog log = walk("t", WALK_RECURSE);
  EXPECT_TRUE(log.checked_fd);
}

TEST_F(FileTree, WalkLinksAndFailures) {
  dir_.mkdir("t");
  dir_.symlink("t", "link");
  dir_.symlink("missing", "dangling");

  EXPECT_EQ(walk("link", WALK_RECURSE).events, (Events{"f 0 link", "result 1"}));
  EXPECT_EQ(walk("link", WALK_RECURSE | WALK_FOLLOW_TOPLEVEL).events,
            (Events{"d 0 link", "result 1"}));
  EXPECT_EQ(walk("dangling", WALK_FOLLOW_LINKS | WALK_DANGLING_OK).events,
            (Events{"f 0 dangling", "result 1"}));

  running_applet_name = "find";
  std::string err;
  err = stderr_of([] { EXPECT_EQ(walk("dangling", WALK_FOLLOW_LINKS).events.back(), "result 0"); });
  EXPECT_EQ(err, "find: dangling: No such file or directory\n");
  err = stderr_of([] { walk("dangling", WALK_FOLLOW_LINKS | WALK_QUIET); });
  EXPECT_EQ(err, "");

  // A link back to an ancestor: followed, it would never end.
  dir_.symlink(".", "t/self");
  err = stderr_of([] {
    EXPECT_EQ(walk("t", WALK_RECURSE | WALK_FOLLOW_LINKS).events,
              (Events{"d 0 t", "result 0"}));
  });
  EXPECT_EQ(err, "find: t/self: Too many levels of symbolic links\n");
}

TEST_F(FileTree, WalkDeepTree) {
  make_deep_tree("deep", DEEP_LEVELS);
  WalkLog log;
  {
    FdLimit limit(DEEP_FD_LIMIT);
    log = walk("deep", WALK_RECURSE | WALK_DEPTH_FIRST);
  }
  ASSERT_EQ(log.events.size(), size_t(DEEP_LEVELS + 3));
  EXPECT_EQ(log.events.front().substr(0, 7), "f " + std::to_string(DEEP_LEVELS + 1) + " ");
  EXPECT_EQ(log.events[log.events.size() - 2], "d 0 deep");
  EXPECT_EQ(log.events.back(), "result 1");
  EXPECT_TRUE(log.checked_fd);
  {
    FdLimit limit(DEEP_FD_LIMIT);
    ASSERT_EQ(remove_path("deep", FILEOP_RECURSE), 0);
  }
}

// ---- remove_path -----------------------------------------------------------

TEST_F(FileTree, RemoveCases) {
  running_applet_name = "rm";
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(remove_path("missing", FILEOP_FORCE), 0); }), "");
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(remove_path("missing", 0), -1); }),
            "rm: can't remove 'missing': No such file or directory\n");
  dir_.write("t/a/b", "x");
  dir_.write("outside/keep", "keep\n");
  dir_.symlink("../outside", "t/link");
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(remove_path("t", 0), -1); }), "rm: 't' is a directory\n");
  EXPECT_EQ(remove_path("t", FILEOP_RECURSE), 0);
  EXPECT_FALSE(exists("t"));
  EXPECT_EQ(dir_.read("outside/keep"), "keep\n") << "a link inside the tree is removed, not followed";
}

TEST_F(FileTree, RemoveDeepTree) {
  make_deep_tree("deep", DEEP_LEVELS);
  FdLimit limit(DEEP_FD_LIMIT);
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(remove_path("deep", FILEOP_RECURSE | FILEOP_FORCE), 0); }),
            "");
  EXPECT_FALSE(exists("deep"));
}

// ---- copy_path -------------------------------------------------------------

TEST_F(FileTree, CopyFileAndOverwrite) {
  dir_.write("src", "new contents\n", 0640);
  dir_.write("dst", "old and longer contents\n");
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(copy_path("src", "dst", 0), 0); }), "");
  EXPECT_EQ(dir_.read("dst"), "new contents\n");

  dir_.write("keep", "keep\n");
  EXPECT_EQ(copy_path("src", "keep", FILEOP_NO_CLOBBER), 0);
  EXPECT_EQ(dir_.read("keep"), "keep\n");

  EXPECT_EQ(stderr_of([] { EXPECT_EQ(copy_path("src", "src", 0), -1); }),
            "cp: 'src' and 'src' are the same file\n");
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(copy_path("nothing", "x", 0), -1); }),
            "cp: can't stat 'nothing': No such file or directory\n");
}

TEST_F(FileTree, CopyUpdateSkipsNewerDestination) {
  dir_.write("src", "source\n");
  dir_.write("dst", "newer\n");
  struct timespec older[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "src", older, 0), 0);
  EXPECT_EQ(copy_path("src", "dst", FILEOP_UPDATE), 0);
  EXPECT_EQ(dir_.read("dst"), "newer\n");
  struct timespec oldest[2] = {{900000000, 0}, {900000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "dst", oldest, 0), 0);
  EXPECT_EQ(copy_path("src", "dst", FILEOP_UPDATE), 0);
  EXPECT_EQ(dir_.read("dst"), "source\n");
}

TEST_F(FileTree, CopyPreserveSetsBothTimesToModification) {
  dir_.write("src", "x", 0604);
  struct timespec times[2] = {{1200000000, 500}, {1300000000, 999}};
  ASSERT_EQ(utimensat(AT_FDCWD, "src", times, 0), 0);
  ASSERT_EQ(copy_path("src", "dst", FILEOP_PRESERVE), 0);
  struct stat st = status_of("dst");
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1300000000);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0604));
}

TEST_F(FileTree, CopyTree) {
  dir_.write("a/x", "shared\n");
  ASSERT_EQ(link("a/x", "a/y"), 0);
  dir_.symlink("x", "a/link");
  ASSERT_EQ(mkfifo("a/fifo", 0600), 0);
  dir_.mkdir("a/locked", 0500);
  dir_.write("a/wide/f", "f\n");
  ASSERT_EQ(chmod("a/wide", 0777), 0);

  EXPECT_EQ(stderr_of([] { EXPECT_EQ(copy_path("a", "b", FILEOP_RECURSE), 0); }), "");
  // Two names of one file stay two names of one copy.
  EXPECT_EQ(status_of("b/x").st_ino, status_of("b/y").st_ino);
  EXPECT_NE(status_of("b/x").st_ino, status_of("a/x").st_ino);
  EXPECT_TRUE(S_ISLNK(status_of("b/link").st_mode));
  EXPECT_TRUE(S_ISFIFO(status_of("b/fifo").st_mode));
  // The source's mode minus the umask, although filled with more rights.
  EXPECT_EQ(perm("b/locked"), mode_t(0500));
  EXPECT_EQ(perm("b/wide"), mode_t(0755));
  EXPECT_EQ(dir_.read("b/wide/f"), "f\n");

  // Without recursion directories are refused; onto a file too.
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(copy_path("a", "c", 0), -1); }),
            "cp: omitting directory 'a'\n");
  dir_.write("file", "");
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(copy_path("a", "file", FILEOP_RECURSE), -1); }),
            "cp: target 'file' is not a directory\n");
}

TEST_F(FileTree, CopyIntoItselfStopsAtFirstLevel) {
  dir_.write("a/f", "f\n");
  std::string err = stderr_of([] { EXPECT_EQ(copy_path("a", "a/sub", FILEOP_RECURSE), -1); });
  EXPECT_EQ(err, "cp: recursion detected, omitting directory 'a/sub'\n");
  EXPECT_EQ(dir_.read("a/sub/f"), "f\n");
  EXPECT_FALSE(exists("a/sub/sub"));
}

TEST_F(FileTree, CopyFollowingLinkLoopEnds) {
  dir_.write("a/f", "f\n");
  dir_.symlink("..", "a/up");
  // With -L a link to an ancestor would be copied without end.
  std::string err = stderr_of(
      [] { EXPECT_EQ(copy_path("a", "b", FILEOP_RECURSE | FILEOP_DEREFERENCE), -1); });
  EXPECT_NE(err.find("recursion detected"), std::string::npos) << err;
  EXPECT_EQ(dir_.read("b/f"), "f\n");
}

TEST_F(FileTree, CopyLinksInsteadOfContents) {
  dir_.write("src", "s\n");
  ASSERT_EQ(copy_path("src", "hard", FILEOP_MAKE_HARDLINK), 0);
  EXPECT_EQ(status_of("hard").st_ino, status_of("src").st_ino);
  // A missing source is fine for a symbolic link.
  ASSERT_EQ(copy_path("nowhere", "soft", FILEOP_MAKE_SYMLINK), 0);
  EXPECT_TRUE(S_ISLNK(status_of("soft").st_mode));
  // Without -R and with dereferencing, a link's target is copied as data.
  ASSERT_EQ(copy_path("hard", "plain", FILEOP_DEREFERENCE), 0);
  dir_.symlink("src", "l");
  ASSERT_EQ(copy_path("l", "l-copy", FILEOP_DEREFERENCE), 0);
  EXPECT_TRUE(S_ISREG(status_of("l-copy").st_mode));
  ASSERT_EQ(copy_path("l", "l-link", 0), 0);
  EXPECT_TRUE(S_ISLNK(status_of("l-link").st_mode));
}

TEST_F(FileTree, CopyDeepTree) {
  make_deep_tree("deep", DEEP_LEVELS);
  {
    FdLimit limit(DEEP_FD_LIMIT);
    EXPECT_EQ(stderr_of([] { EXPECT_EQ(copy_path("deep", "copy", FILEOP_RECURSE), 0); }), "");
  }
  std::string bottom;
  EXPECT_EQ(deep_tree_levels("copy", &bottom), DEEP_LEVELS);
  EXPECT_EQ(bottom, "bottom\n");
  FdLimit limit(DEEP_FD_LIMIT);
  EXPECT_EQ(remove_path("deep", FILEOP_RECURSE), 0);
  EXPECT_EQ(remove_path("copy", FILEOP_RECURSE), 0);
}

// A link whose contents cannot be read is a failed copy, not a skipped one:
// mv removes the source after a copy that reported success. As another
// user, a root process's /proc/<pid>/exe can be examined but not read.
TEST_F(FileTree, CopyUnreadableLinkFails) {
  REQUIRE_ROOT();
  ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  dir_.mkdir("out", 0777);
  ASSERT_EQ(chmod("out", 0777), 0);
  std::string exe = "/proc/" + std::to_string(getpid()) + "/exe";
  std::string dest = dir_.file("out/exe");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    struct stat st;
    if (lstat(exe.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) _exit(4);
    _exit(copy_path(exe.c_str(), dest.c_str(), FILEOP_RECURSE | FILEOP_PRESERVE) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3/4: could not set up; 1: copy_path reported success";
  EXPECT_FALSE(exists(dest.c_str()));
}

}  // namespace
