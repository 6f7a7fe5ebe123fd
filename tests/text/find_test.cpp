// find: the expression grammar, the tests and actions, depth limits, -xdev,
// awkward names through -print0 | xargs -0, and the errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

// Sets the time on the object itself, not on a symlink's target. ASSERT returns from this helper
// only, so after a failure the caller still runs on, with the failure recorded.
void set_mtime(const std::string& path, time_t when) {
  // The first entry is the access time and the second the modification time; both get the same
  // whole second.
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A small tree in the test folder; its objects are named after what tests
// pick them.
void make_tree() {
  // Sizes, modes and ages here are chosen to sit on the limits the rows test, so changing one
  // object can alter several expected lists.
  vxt::TempDir& d = vxt::test_dir();
  d.write("t/a.c", "");
  d.write("t/b.h", "");
  d.write("t/one", "x");
  // Exactly one 512-byte block, which -size 1 must match while the 1-byte file must not.
  d.write("t/block", std::string(512, 'z'));
  // One byte over 1024, the smallest size that -size +1k accepts.
  d.write("t/big", std::string(1025, 'z'));
  d.write("t/d1/x.c", "");
  d.write("t/d1/d2/y.txt", "");
  // The only regular file created with execute bits, which the -perm rows and the -exec test row
  // rely on.
  d.write("t/exec.sh", "", 0755);
  // The target is relative to the link's own folder, so it resolves to t/a.c.
  d.symlink("a.c", "t/link");
  time_t now = time(nullptr);
  // The extra minute keeps the age clear of the day boundary: 259260 seconds divided by 86400
  // gives 3 whole days, matching both -mtime 3 and -mtime +2.
  set_mtime(d.file("t/one"), now - 3 * 86400 - 60);  // 3 days old
  // Also makes a.c older than the files just written, so -newer a.c can pick d1/x.c.
  set_mtime(d.file("t/a.c"), now - 10 * 60);         // 10 minutes old
}

// One find run and its expected result. The defaults let a successful row stop after its output.
struct Row {
  const char* name;
  std::vector<std::string> args;
  std::string out;  // sorted: the walk follows directory order
  std::string err = "";
  int status = 0;
};

// Runs the rows in cwd, so relative paths in arguments and output stay short. Checks are EXPECT,
// so a failing row does not stop the later ones.
void run_rows(const std::vector<Row>& rows, const std::string& cwd) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vxt::RunOptions o;
    o.args = row.args;
    o.cwd = cwd;
    vxt::RunResult r = vxt::run(o);
    // Only the actual output is sorted; a row must already list its lines in that order. Sorting
    // also means the -depth row checks which folders are listed, not that d1/d2 comes before d1.
    EXPECT_EQ(vxt::sorted_lines(r.out), row.out) << vxt::quote_args(row.args);
    EXPECT_EQ(r.err, row.err);
    EXPECT_TRUE(r.exited(row.status)) << vxt::describe(r);
  }
}

// Outputs agree with GNU find 4.9 unless a comment says otherwise.
TEST(Find, Expressions) {
  make_tree();
  std::string t = vxt::test_dir().file("t");
  // An action binds like a test: in A -o B -print the print belongs to B alone, so the .c files
  // vanish from that row. Depth options and -follow affect the whole walk wherever they stand. The
  // -size -1c row lists the empty files, as 0 is the only size below 1 byte.
  run_rows({
      {"everything", {"find", "d1"}, "d1\nd1/d2\nd1/d2/y.txt\nd1/x.c\n"},
      {"no path means .", {"find", "-name", "*.txt"}, "./d1/d2/y.txt\n"},
      // The default -print applies to the whole expression.
      {"alternatives", {"find", ".", "-name", "*.c", "-o", "-name", "*.h"},
       "./a.c\n./b.h\n./d1/x.c\n"},
      {"explicit -print binds to its alternative",
       {"find", ".", "-name", "*.c", "-o", "-name", "*.h", "-print"}, "./b.h\n"},
      {"group", {"find", ".", "(", "-name", "*.c", "-o", "-name", "*.txt", ")", "-type", "f"},
       "./a.c\n./d1/d2/y.txt\n./d1/x.c\n"},
      {"not", {"find", "d1", "!", "-type", "d"}, "d1/d2/y.txt\nd1/x.c\n"},
      {"-a is implicit", {"find", ".", "-type", "f", "-a", "-name", "x*"}, "./d1/x.c\n"},
      {"prune", {"find", ".", "-name", "d1", "-prune", "-o", "-name", "*.c", "-print"},
       "./a.c\n"},
      {"-path", {"find", ".", "-path", "./d1/*"}, "./d1/d2\n./d1/d2/y.txt\n./d1/x.c\n"},
      {"-ipath", {"find", ".", "-ipath", "./D1/X.C"}, "./d1/x.c\n"},
      {"-iname", {"find", ".", "-iname", "A.C"}, "./a.c\n"},
      {"-name ignores trailing slashes", {"find", "d1/", "-name", "d1"}, "d1/\n"},
      {"-regex matches the whole path", {"find", ".", "-regex", ".*/[ab]\\.[ch]"},
       "./a.c\n./b.h\n"},
      {"-regex anchored", {"find", ".", "-regex", "a.c"}, ""},
      {"-type l", {"find", ".", "-type", "l"}, "./link\n"},
      {"-L sees the target", {"find", "-L", ".", "-name", "link", "-type", "f"}, "./link\n"},
      {"-follow anywhere", {"find", ".", "-name", "link", "-type", "f", "-follow"}, "./link\n"},
      {"-H follows the named path only", {"find", "-H", "link", "-type", "f"}, "link\n"},
      {"maxdepth 0", {"find", ".", "d1", "-maxdepth", "0"}, ".\nd1\n"},
      {"mindepth 1 maxdepth 1", {"find", "d1", "-mindepth", "1", "-maxdepth", "1"},
       "d1/d2\nd1/x.c\n"},
      {"mindepth after the test", {"find", "d1", "-type", "f", "-mindepth", "2"},
       "d1/d2/y.txt\n"},
      {"-depth", {"find", "d1", "-depth", "-type", "d"}, "d1\nd1/d2\n"},
      // Sizes are compared in bytes with N x 512 (GNU rounds up to blocks,
      // so its -size 1 also lists every file of 1 to 512 bytes).
      {"-size in blocks", {"find", ".", "-size", "1"}, "./block\n"},
      {"-size in bytes", {"find", ".", "-size", "1c"}, "./one\n"},
      {"-size greater", {"find", ".", "-type", "f", "-size", "+1k"}, "./big\n"},
      {"-size smaller", {"find", ".", "-type", "f", "-size", "-1c"},
       "./a.c\n./b.h\n./d1/d2/y.txt\n./d1/x.c\n./exec.sh\n"},
      {"-perm exact", {"find", ".", "-type", "f", "-perm", "755"}, "./exec.sh\n"},
      {"-perm all bits", {"find", ".", "-type", "f", "-perm", "-u+x"}, "./exec.sh\n"},
      {"-perm any bit", {"find", ".", "-type", "f", "-perm", "/o+x"}, "./exec.sh\n"},
      {"-mtime +2", {"find", ".", "-type", "f", "-mtime", "+2"}, "./one\n"},
      {"-mtime 3", {"find", ".", "-type", "f", "-mtime", "3"}, "./one\n"},
      {"-mmin -20", {"find", ".", "-name", "a.c", "-mmin", "-20"}, "./a.c\n"},
      {"-mmin +20", {"find", ".", "-name", "a.c", "-mmin", "+20"}, ""},
      {"-newer", {"find", ".", "-type", "f", "-newer", "a.c", "-name", "*.c"}, "./d1/x.c\n"},
      {"-user and -group by id and name", {"find", "a.c", "-user", std::to_string(getuid()),
                                           "-group", std::to_string(getgid())},
       "a.c\n"},
  }, t);
  // The files belong to whoever runs the tests, so a.c is owned by root only when that is uid 0.
  if (getuid() == 0) run_rows({{"-user root", {"find", "a.c", "-user", "root"}, "a.c\n"}}, t);
}

TEST(Find, ExecAndPrint0) {
  make_tree();
  std::string t = vxt::test_dir().file("t");
  // The row with test -x shows that a command's exit status decides whether -print is reached. Any
  // -exec, even of true, suppresses the default print.
  run_rows({
      {"{} inside a word", {"find", "d1", "-name", "*.c", "-exec", "echo", "x{}y", "{}", ";"},
       "xd1/x.cy d1/x.c\n"},
      {"+ runs once per object", {"find", "d1", "-type", "f", "-exec", "echo", "{}", "+"},
       "d1/d2/y.txt\nd1/x.c\n"},
      {"-exec is a test", {"find", ".", "-type", "f", "-exec", "test", "-x", "{}", ";", "-print"},
       "./exec.sh\n"},
      {"-exec turns off the default print", {"find", "d1", "-name", "*.c", "-exec", "true", ";"},
       ""},
      {"missing terminator", {"find", ".", "-exec", "echo"}, "",
       "find: -exec requires an argument\n", 1},
      {"no words", {"find", ".", "-exec", ";"}, "", "find: -exec requires an argument\n", 1},
  }, t);
  // This output holds NUL bytes and no newlines, so it cannot go through the line sorting of
  // run_rows.
  vxt::RunOptions o;
  o.args = {"find", "d1", "-type", "f", "-print0"};
  o.cwd = t;
  vxt::RunResult r = vxt::run(o);
  EXPECT_TRUE(r.exited(0));
  // The array ends with the written NUL plus the one the literal adds: 20 bytes for 19 of output.
  // Hence sizeof less 1 below, with an explicit length so the string does not stop at the first
  // NUL.
  const char one[] = "d1/d2/y.txt\0d1/x.c\0";
  // Directory order is not fixed, so either order is accepted.
  const char other[] = "d1/x.c\0d1/d2/y.txt\0";
  EXPECT_TRUE(r.out == std::string(one, sizeof one - 1) ||
              r.out == std::string(other, sizeof other - 1))
      << vxt::escape(r.out);
}

// Names with spaces, quotes and newlines survive -print0 | xargs -0.
TEST(Find, AwkwardNamesThroughXargs) {
  vxt::TempDir& d = vxt::test_dir();
  // Each name would be split or altered if xargs read its input as ordinary words with quotes and
  // backslashes.
  const std::vector<std::string> names = {"sp ace", "it's", "dq\"uote", "new\nline", "back\\slash",
                                          " lead"};
  for (const std::string& n : names) d.write("w/" + n, "");
  const std::string bin = VORBIX_BIN_DIR;
  vxt::RunOptions o;
  // The program to start is /bin/sh, which then calls our find and xargs by full path.
  o.system_program = true;
  o.cwd = d.file("w");
  // With -n1 a separate shell runs for each name, and the word after the -c script becomes its $0.
  // The name is therefore passed as data and not parsed as shell code.
  o.args = {"/bin/sh", "-c",
            bin + "/find . -type f -print0 | " + bin +
                "/xargs -0 -n1 /bin/sh -c 'printf \"<%s>\\n\" \"$0\"'"};
  vxt::RunResult r = vxt::run(o);
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r) << r.err;
  std::vector<std::string> got;
  size_t start = 0;
  // One name contains a newline, so the output is cut at the angle brackets, which none of the
  // names contain, and not at line ends.
  while ((start = r.out.find('<', start)) != std::string::npos) {
    size_t end = r.out.find(">\n", start);
    // Without this stop, npos + 2 would wrap around to 1 and the search would start over.
    ASSERT_NE(end, std::string::npos);
    got.push_back(r.out.substr(start + 1, end - start - 1));
    start = end + 2;
  }
  std::vector<std::string> want;
  for (const std::string& n : names) want.push_back("./" + n);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

// Mount points are listed, their contents are not; compared with GNU find.
TEST(Find, XdevAgreesWithGnuFind) {
  REQUIRE_COMMAND("find");
  // The path tests limit the output to /proc and its direct entries, so a walk that wrongly
  // entered the mount would show up as extra lines.
  const std::vector<std::string> args = {"find", "/", "-maxdepth", "2", "-xdev", "(",
                                         "-path", "/proc", "-o", "-path", "/proc/*", ")"};
  vxt::RunResult ours = vxt::run_applet(args);
  vxt::RunResult gnu = vxt::run_program(args);
  EXPECT_EQ(vxt::sorted_lines(ours.out), vxt::sorted_lines(gnu.out));
  EXPECT_EQ(ours.out, "/proc\n");
  // With -depth the directory's own test comes after its entries, too late
  // to keep the walk out.
  std::vector<std::string> depth_first = args;
  // Position 2 is just after the starting path, giving find / -depth -maxdepth 2 and so on.
  depth_first.insert(depth_first.begin() + 2, "-depth");
  ours = vxt::run_applet(depth_first);
  gnu = vxt::run_program(depth_first);
  EXPECT_EQ(vxt::sorted_lines(ours.out), vxt::sorted_lines(gnu.out));
  EXPECT_EQ(ours.out, "/proc\n");
}

// The number of stat calls find makes on a tree of 300 files.
size_t stat_calls(const std::vector<std::string>& find_args) {
  vxt::TempDir& d = vxt::test_dir();
  std::string log = d.file("strace.log");
  vxt::RunOptions o;
  o.system_program = true;
  o.cwd = d.path();
  // The trace goes to its own file, apart from find's error output. The log lies beside the tree
  // s, which is what the callers search, so it does not join the walk.
  o.args = {"strace", "-f", "-o", log, "-e", "trace=stat,lstat,newfstatat,statx,fstatat64",
            std::string(VORBIX_BIN_DIR) + "/find"};
  o.args.insert(o.args.end(), find_args.begin(), find_args.end());
  vxt::RunResult r = vxt::run(o);
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r) << r.err;
  std::string trace = d.read("strace.log");
  size_t calls = 0;
  // Jumping to the end of the line after each hit counts a line once, however often stat occurs in
  // it.
  for (size_t at = 0; (at = trace.find("stat", at)) != std::string::npos; at = trace.find('\n', at))
    ++calls;
  return calls;
}

// Tests on names and types take the type from the directory listing; a
// test on the status stats what it reaches.
TEST(Find, StatsOnlyWhenATestNeedsIt) {
  REQUIRE_COMMAND("strace");
  vxt::TempDir& d = vxt::test_dir();
  // The remainder by 3 spreads the files over three folders, so f7 lands in d1.
  for (int i = 0; i < 300; ++i) d.write("s/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "");
  size_t by_name = stat_calls({"s", "-name", "x", "-o", "-type", "l", "-o", "-path", "*/q"});
  size_t by_size = stat_calls({"s", "-size", "+1"});
  // The name test comes first and fails for the other files, so the size test, which needs a stat,
  // is reached for f7 only.
  size_t named_then_size = stat_calls({"s", "-name", "f7", "-size", "-1"});
  // The limit of 40 leaves room for calls at startup and on folders, yet is far below one per
  // file.
  EXPECT_LT(by_name, 40u);
  EXPECT_GE(by_size, 300u);
  EXPECT_LT(named_then_size, 40u);
  vxt::RunOptions o;
  o.args = {"find", "s", "-name", "f7", "-size", "-1", "-type", "f"};
  o.cwd = d.path();
  EXPECT_EQ(vxt::run(o).out, "s/d1/f7\n");
}

TEST(Find, UnreadableFolderAsUnprivilegedUser) {
  REQUIRE_ROOT();
  REQUIRE_COMMAND("setpriv");
  vxt::TempDir& d = vxt::test_dir();
  // The other user must be able to pass through the test folder to reach u.
  ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
  d.write("u/open/f", "");
  d.write("u/closed/g", "");
  // Only the owner may list this folder. The parent stays readable, so find still sees its name
  // and fails on opening it.
  ASSERT_EQ(chmod(d.file("u/closed").c_str(), 0700), 0);
  vxt::RunOptions o;
  o.system_program = true;
  o.cwd = d.path();
  // Dropping the supplementary groups as well leaves no group access inherited from root.
  o.args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            std::string(VORBIX_BIN_DIR) + "/find", "u", "-type", "f"};
  vxt::RunResult r = vxt::run(o);
  // The walk reports the folder it cannot read and goes on.
  EXPECT_EQ(r.out, "u/open/f\n");
  EXPECT_EQ(r.err, "find: u/closed: Permission denied\n");
  EXPECT_TRUE(r.exited(1)) << vxt::describe(r);
}

// Each row is bad input.
TEST(Find, Errors) {
  make_tree();
  std::string t = vxt::test_dir().file("t");
  // Only the missing start still prints something, as the walk goes on to a.c. The other rows
  // expect empty output, so the error must come before anything is listed.
  run_rows({
      {"missing start", {"find", "nope", "a.c"}, "a.c\n",
       "find: nope: No such file or directory\n", 1},
      {"bad -type letter", {"find", ".", "-type", "q"}, "",
       "find: invalid argument 'q' to '-type'\n", 1},
      {"bad mode", {"find", ".", "-perm", "u+q"}, "", "find: invalid mode 'u+q'\n", 1},
      {"missing argument", {"find", ".", "-name"}, "", "find: -name requires an argument\n", 1},
      {"unpaired (", {"find", ".", "(", "-name", "x"}, "", "find: unpaired '('\n", 1},
      {"-newer of a missing file", {"find", ".", "-newer", "nope"}, "",
       "find: can't stat 'nope': No such file or directory\n", 1},
      {"unknown user", {"find", ".", "-user", "no-such-user-here"}, "",
       "find: unknown user no-such-user-here\n", 1},
      {"bad number", {"find", ".", "-mtime", "x"}, "", "find: invalid number 'x'\n", 1},
  }, t);
  // An unknown word prints the message and the usage.
  vxt::RunResult r = vxt::run_applet({"find", ".", "-bogus"});
  EXPECT_TRUE(r.exited(1)) << vxt::describe(r);
  // Searching backwards from position 0 makes this a prefix test; the usage text that follows is
  // not compared.
  EXPECT_EQ(r.err.rfind("find: unrecognized: -bogus\n", 0), 0u) << r.err;
}

}  // namespace
