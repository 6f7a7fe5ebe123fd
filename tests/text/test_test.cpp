// test, [ and [[: the argument-count rules, the general grammar, each
// operator family, errors with status 2, and the form chosen by argv[0] when
// the shell runs the entry inside its own process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Runs the test, [ and [[ applets and checks mainly the exit status: 0 for true, 1 for false, 2
// for an error. Tables of argument lists go through run_table; the file operators use a fixture
// that builds real files and calls its own expect helper. Permission tests need root, since they
// change owners and switch users. The last test calls the entries inside this process, where
// global state and descriptor 2 are shared between calls and must be put back afterwards.
const AppletCase kArgumentCounts[] = {
    {"no argument is false", {"test"}, "", "", "", 1},
    {"one empty argument is false", {"test", ""}, "", "", "", 1},
    {"one argument is true when not empty", {"test", "-n"}, "", "", "", 0},
    {"a lone ! is a string", {"test", "!"}, "", "", "", 0},
    {"! inverts a one-argument test", {"test", "!", "-n"}, "", "", "", 1},
    {"! ! cancels", {"test", "!", "!", "x"}, "", "", "", 0},
    {"three arguments with a binary middle", {"test", "!", "=", "!"}, "", "", "", 0},
    {"parenthesised single string", {"test", "(", "x", ")"}, "", "", "", 0},
    {"four arguments: parentheses dropped", {"test", "(", "!", "x", ")"}, "", "", "", 1},
    {"four arguments: unary inside parentheses", {"test", "(", "-z", "", ")"}, "", "", "", 0},
    {"! before a comparison", {"test", "!", "a", "=", "b"}, "", "", "", 0},
};

// Status 1 and status 2 must stay apart: a false expression exits 1 silently, a malformed one
// exits 2 with a message. For "( x -o y ) -a ''" the group is true but the right side is empty, so
// the result is 1; without the parentheses it would be 0.
const AppletCase kGrammar[] = {
    {"and", {"test", "a", "-a", ""}, "", "", "", 1},
    {"or", {"test", "", "-o", "b"}, "", "", "", 0},
    // x -o (y -a ""): true; left to right it would be false.
    {"-a binds tighter than -o", {"test", "x", "-o", "y", "-a", ""}, "", "", "", 0},
    {"parentheses regroup", {"test", "(", "x", "-o", "y", ")", "-a", ""}, "", "", "", 1},
    // With four arguments a leading ! inverts the three-argument rest.
    {"leading ! inverts the whole rest", {"test", "!", "x", "-a", ""}, "", "", "", 0},
    // Inside the grammar ! binds to its primary: x -a (! y).
    {"! inside the grammar", {"test", "x", "-a", "!", "y"}, "", "", "", 1},
    {"! inside a longer expression", {"test", "x", "-a", "!", "", "-a", "y"}, "", "", "", 0},
    {"comparison inside and", {"test", "a", "=", "a", "-a", "1", "-lt", "2"}, "", "", "", 0},
    {"unary operator in the grammar", {"test", "-n", "x", "-a", "-z", ""}, "", "", "", 0},
    {"nested parentheses", {"test", "(", "(", "x", ")", ")", "-a", "y"}, "", "", "", 0},
    // Bad rows: status 2 with a message.
    {"word left over", {"test", "a", "b"}, "", "", "test: b: unknown operand\n", 2},
    {"unclosed parenthesis", {"test", "(", "x"}, "", "", "test: closing paren expected\n", 2},
    {"unary operator without operand", {"test", "x", "-a", "-f"}, "", "", "test: argument expected\n", 2},
    {"and without right side", {"test", "x", "-a"}, "", "", "test: argument expected\n", 2},
};

// Order goes by byte value, not by dictionary: 'B' is 0x42 and 'a' is 0x61, so B comes first. In
// "-n -n" the first word is the operator and the second its non-empty operand.
const AppletCase kStrings[] = {
    {"equal", {"test", "abc", "=", "abc"}, "", "", "", 0},
    {"== is equal too", {"test", "abc", "==", "abd"}, "", "", "", 1},
    {"not equal", {"test", "abc", "!=", "abd"}, "", "", "", 0},
    {"[ compares patterns literally", {"[", "abc", "==", "a*", "]"}, "", "", "", 1},
    {"less, byte order", {"test", "B", "<", "a"}, "", "", "", 0},
    {"greater", {"test", "b", ">", "a"}, "", "", "", 0},
    // Bytes compare unsigned: 0xe9 sorts after 'z'.
    {"high bytes sort last", {"test", "\xe9", ">", "z"}, "", "", "", 0},
    {"-z", {"test", "-z", ""}, "", "", "", 0},
    {"-n of empty", {"test", "-n", ""}, "", "", "", 1},
    {"operator as a string operand", {"test", "-n", "-n"}, "", "", "", 0},
};

// Numbers compare by value, so 1 equals 01. The 64-bit row uses the two largest signed values,
// which would be equal after conversion to double. Twenty nines do not fit in 64 bits and must be
// reported, not wrapped.
const AppletCase kIntegers[] = {
    {"leading zero", {"test", "1", "-eq", "01"}, "", "", "", 0},
    {"blanks around numbers", {"test", " 5 ", "-eq", "5"}, "", "", "", 0},
    {"negative", {"test", "-3", "-lt", "-2"}, "", "", "", 0},
    {"64-bit", {"test", "9223372036854775807", "-gt", "9223372036854775806"}, "", "", "", 0},
    {"-ne -ge -le", {"test", "1", "-ne", "2", "-a", "2", "-ge", "2", "-a", "2", "-le", "3"}, "", "", "", 0},
    {"-gt false", {"test", "2", "-gt", "2"}, "", "", "", 1},
    // Bad rows.
    {"not a number", {"test", "x", "-eq", "1"}, "", "", "test: x: bad number\n", 2},
    {"trailing garbage", {"test", "1", "-eq", "1x"}, "", "", "test: 1x: bad number\n", 2},
    {"empty is no number", {"test", "", "-eq", "0"}, "", "", "test: : bad number\n", 2},
    {"overflow", {"test", "99999999999999999999", "-eq", "1"}, "", "",
     "test: 99999999999999999999: out of range\n", 2},
    {"-t takes a number", {"test", "-t", "x"}, "", "", "test: x: bad number\n", 2},
    {"-t of a pipe", {"test", "-t", "0"}, "", "", "", 1},
};

// The name decides both the closing word and the operators. [ wants "]" and knows -a and -o; [[
// wants "]]", has && and || instead, and treats the right side of =, == and != as a pattern. So
// abc matches a* under [[ but differs from it under [. A regex may match anywhere: b+ is found
// inside xabcx.
const AppletCase kBrackets[] = {
    {"[ true", {"[", "a", "=", "a", "]"}, "", "", "", 0},
    {"[ without ]", {"[", "a", "=", "a"}, "", "", "[: missing ]\n", 2},
    {"[ alone", {"["}, "", "", "[: missing ]\n", 2},
    {"[ ] is false", {"[", "]"}, "", "", "", 1},
    {"[ -a and -o", {"[", "a", "-a", "b", "-o", "", "]"}, "", "", "", 0},
    {"[ has no =~", {"[", "a", "=~", "a", "]"}, "", "", "[: =~: unknown operand\n", 2},
    {"[[ pattern", {"[[", "abc", "==", "a*", "]]"}, "", "", "", 0},
    {"[[ = is a pattern too", {"[[", "abc", "=", "a?d", "]]"}, "", "", "", 1},
    {"[[ != pattern", {"[[", "abc", "!=", "a*", "]]"}, "", "", "", 1},
    {"[[ bracket pattern", {"[[", "b", "==", "[abc]", "]]"}, "", "", "", 0},
    {"[[ regex", {"[[", "abc", "=~", "^a.c$", "]]"}, "", "", "", 0},
    {"[[ regex unanchored", {"[[", "xabcx", "=~", "b+", "]]"}, "", "", "", 0},
    {"[[ regex no match", {"[[", "abc", "=~", "^b", "]]"}, "", "", "", 1},
    {"[[ invalid regex", {"[[", "a", "=~", "(", "]]"}, "", "", "bad regex", 2, ERR_SUBSTRING},
    {"[[ && and ||", {"[[", "a", "&&", "", "||", "b", "]]"}, "", "", "", 0},
    {"[[ has no -a", {"[[", "a", "-a", "b", "]]"}, "", "", "[[: -a: unknown operand\n", 2},
    {"[[ without ]]", {"[[", "a", "]"}, "", "", "[[: missing ]]\n", 2},
    {"--help is an operand of [", {"[", "--help", "]"}, "", "", "", 0},
    {"--help is an operand of test", {"test", "--help"}, "", "", "", 0},
};

// Takes a half-open pointer range, so tables of different lengths share one loop. The trace adds
// the row's name to a failure.
void run_table(const AppletCase* begin, const AppletCase* end) {
  for (const AppletCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    vxt::expect_applet(*c);
  }
}

TEST(Test, ArgumentCounts) {
  run_table(std::begin(kArgumentCounts), std::end(kArgumentCounts));
}
TEST(Test, Grammar) {
  run_table(std::begin(kGrammar), std::end(kGrammar));
}
TEST(Test, Strings) {
  run_table(std::begin(kStrings), std::end(kStrings));
}
TEST(Test, Integers) {
  run_table(std::begin(kIntegers), std::end(kIntegers));
}
TEST(Test, Brackets) {
  run_table(std::begin(kBrackets), std::end(kBrackets));
}

// The nesting limit must lie between 100 and 20000 levels. Checking for status 2 and the exact
// message also rules out a crash from an exhausted stack, which would end the process by a signal.
TEST(Test, DeepNestingEndsWithAnError) {
  std::vector<std::string> args{"test"};
  for (int i = 0; i < 20000; ++i) args.push_back("(");
  args.push_back("x");
  for (int i = 0; i < 20000; ++i) args.push_back(")");
  vxt::RunResult r = vxt::run_applet(args);
  vxt::expect_result(r, "20000 nested parentheses", "", "test: expression nested too deeply\n", 2);
  // Deep, but within reason.
  std::vector<std::string> fine{"test"};
  for (int i = 0; i < 100; ++i) fine.push_back("(");
  fine.push_back("x");
  for (int i = 0; i < 100; ++i) fine.push_back(")");
  vxt::expect_result(vxt::run_applet(fine), "100 nested parentheses", "", "", 0);
}

// A fixture of every file type in a fresh folder.
class TestFiles : public ::testing::Test {
 protected:
  // The links and the second name depend on "full" being in the same folder: "link" points to it
  // by relative name and "hardlink" shares its inode. A failed assertion here keeps the test body
  // from running.
  void SetUp() override {
    vxt::TempDir& d = vxt::test_dir();
    d.write("empty", "");
    d.write("full", "data");
    d.mkdir("dir");
    d.symlink("full", "link");
    d.symlink("nowhere", "dangling");
    ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0644), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_path = d.file("sock");
    // sun_path is a small fixed array, and the strict comparison leaves room for the terminating
    // NUL copied below. A long temporary folder path fails here instead of overrunning the array.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Binding creates the socket file, which stays in the folder after the descriptor is closed.
    ASSERT_EQ(bind(s, (sockaddr*)&address, sizeof address), 0);
    close(s);
    ASSERT_EQ(link(d.file("full").c_str(), d.file("hardlink").c_str()), 0);
  }
  std::string path(const char* name) { return vxt::test_dir().file(name); }
  // The vector is taken by value, so putting "test" in front does not touch the caller's list.
  // Both output streams must be empty, so a false result that also printed a message fails.
  void expect(std::vector<std::string> args, int status) {
    args.insert(args.begin(), "test");
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::expect_result(vxt::run_applet(args), "test", "", "", status);
  }
};

TEST_F(TestFiles, Types) {
  // Most operators follow symbolic links: -f on "link" is true because its target is a plain file,
  // and -e on "dangling" is false because its target is missing. -h and -L look at the link
  // itself, so they accept even the dangling one.
  struct Row {
    const char* op;
    const char* file;
    int status;
  } rows[] = {
      {"-e", "full", 0},  {"-e", "missing", 1}, {"-e", "dangling", 1}, {"-f", "full", 0},
      {"-f", "dir", 1},   {"-f", "link", 0},    {"-d", "dir", 0},      {"-d", "full", 1},
      {"-h", "link", 0},  {"-L", "dangling", 0}, {"-h", "full", 1},    {"-p", "fifo", 0},
      {"-p", "full", 1},  {"-S", "sock", 0},    {"-S", "fifo", 1},     {"-s", "full", 0},
      {"-s", "empty", 1}, {"-s", "missing", 1}, {"-c", "full", 1},     {"-b", "full", 1},
      {"-O", "full", 0},  {"-G", "full", 0},
  };
  for (const Row& row : rows) expect({row.op, path(row.file)}, row.status);
  // The device is given by absolute path because the fixture makes no device nodes.
  expect({"-c", "/dev/null"}, 0);
  expect({"-b", "/dev/null"}, 1);
}

TEST_F(TestFiles, ModeBits) {
  std::string f = path("full");
  // chmod sets the bits exactly, whatever the umask. The leading octal digit is 4 for set-user-ID,
  // 2 for set-group-ID and 1 for sticky, so the later 02644 also clears the bit that -u found.
  ASSERT_EQ(chmod(f.c_str(), 04755), 0);
  expect({"-u", f}, 0);
  expect({"-g", f}, 1);
  ASSERT_EQ(chmod(f.c_str(), 02644), 0);
  expect({"-g", f}, 0);
  expect({"-u", f}, 1);
  ASSERT_EQ(chmod(path("dir").c_str(), 01777), 0);
  expect({"-k", path("dir")}, 0);
  expect({"-k", f}, 1);
}

TEST_F(TestFiles, TimesAndIdentity) {
  std::string older = path("empty"), newer = path("full");
  // Same second, different nanoseconds: the nanoseconds decide.
  timespec times[2] = {{1000, 100}, {1000, 100}};
  ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), times, 0), 0);
  times[1].tv_nsec = 200;
  ASSERT_EQ(utimensat(AT_FDCWD, newer.c_str(), times, 0), 0);
  expect({newer, "-nt", older}, 0);
  expect({older, "-nt", newer}, 1);
  expect({older, "-ot", newer}, 0);
  expect({newer, "-nt", newer}, 1);
  // A missing file makes both comparisons false, whichever side it is on.
  expect({newer, "-nt", path("missing")}, 1);
  expect({path("missing"), "-ot", newer}, 1);
  // -ef asks whether two names lead to the same device and inode, so a hard link counts as
  // identical.
  expect({newer, "-ef", path("hardlink")}, 0);
  expect({newer, "-ef", path("link")}, 0);  // followed
  expect({newer, "-ef", older}, 1);
}

// The access tests follow the mode bits for the effective user; the
// super-user may read and write anything but needs an execute bit.
TEST(TestAccess, SuperUser) {
  REQUIRE_ROOT();
  // Mode 0 grants nothing to anyone, yet reading and writing succeed for root. Execution needs at
  // least one x bit, which 0100 supplies.
  vxt::TempDir d;
  d.write("none", "", 0);
  d.write("userx", "", 0100);
  struct Row {
    const char* op;
    const char* file;
    int status;
  } rows[] = {{"-r", "none", 0}, {"-w", "none", 0}, {"-x", "none", 1}, {"-x", "userx", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.op) + " " + row.file);
    vxt::expect_result(vxt::run_applet({"test", row.op, d.file(row.file)}), "test", "", "", row.status);
  }
}

TEST(TestAccess, OrdinaryUserUsesOwnerGroupOtherBits) {
  REQUIRE_ROOT();
  REQUIRE_COMMAND("setpriv");
  vxt::TempDir d;
  // The other user must be able to search this folder; without that permission the lookups would
  // fail and the rows expecting 0 would give 1.
  ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
  // Owned by uid 65534 / gid 65534 unless noted; the tests run as that user.
  struct File {
    const char* name;
    mode_t mode;
    uid_t uid;
    gid_t gid;
  } files[] = {
      {"owner_r", 0400, 65534, 0},   // owner bits apply
      {"owner_none", 0077, 65534, 65534},  // owner bits apply even though others may
      {"group_w", 0020, 0, 65534},   // group bits for the user's group
      {"other_x", 0001, 0, 0},       // other bits
      {"other_none", 0770, 0, 0},
  };
  for (const File& f : files) {
    d.write(f.name, "", f.mode);
    ASSERT_EQ(chown(d.file(f.name).c_str(), f.uid, f.gid), 0);
    // The umask can strip bits when a file is created, for example 0077 to 0055 under 022, so the
    // exact mode is set again here.
    ASSERT_EQ(chmod(d.file(f.name).c_str(), f.mode), 0);
  }
  struct Row {
    const char* op;
    const char* file;
    int status;
  } rows[] = {
      {"-r", "owner_r", 0},    {"-w", "owner_r", 1},    {"-r", "owner_none", 1},
      {"-w", "group_w", 0},    {"-r", "group_w", 1},    {"-x", "other_x", 0},
      {"-r", "other_none", 1}, {"-x", "other_none", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.op) + " " + row.file);
    vxt::RunOptions o;
    o.system_program = true;
    // Clearing the supplementary groups matters: if group 0 were kept, "other_none" with mode 0770
    // would be readable through its group bits. setpriv is the program started, and it runs the
    // binary with "test" as its first argument.
    o.args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VORBIX_BINARY,
              "test", row.op, d.file(row.file)};
    vxt::expect_result(vxt::run(o), "test as uid 65534", "", "", row.status);
  }
}

// Rows where coreutils' test follows the same rules (it has no < or >).
TEST(Test, SameAsCoreutils) {
  // The empty first row runs test with no arguments at all, which is false. The last row is an
  // error in both programs.
  const std::vector<std::vector<std::string>> rows = {
      {},
      {""},
      {"-n"},
      {"!", "-n"},
      {"(", "x", ")"},
      {"(", "!", "x", ")"},
      {"x", "-o", "y", "-a", ""},
      {"1", "-eq", "01"},
      {"abc", "=", "abc"},
      {"abc", "!=", "abc"},
      {"-3", "-lt", "-2"},
      {"!", "a", "=", "b"},
      {"-z", ""},
      {"x", "-eq", "1"},
  };
  for (const auto& row : rows) {
    // Only the statuses are compared, so the wording of messages may differ.
    std::vector<std::string> ours{"test"}, theirs{"/usr/bin/test"};
    ours.insert(ours.end(), row.begin(), row.end());
    theirs.insert(theirs.end(), row.begin(), row.end());
    SCOPED_TRACE(vxt::quote_args(ours));
    EXPECT_EQ(vxt::run_applet(ours).status, vxt::run_program(theirs).status);
  }
}

// Inside another applet's process (the shell's builtins): the form comes from
// argv[0] whatever the running applet is, and one call leaves nothing behind
// for the next.
TEST(TestInProcess, FormFromArgv0) {
  // The applet name is a global of this process; it is saved here and restored at the end for
  // later tests.
  const char* saved = running_applet_name;
  running_applet_name = "sh";
  int bracket = find_applet_index("[");
  int double_bracket = find_applet_index("[[");
  int test = find_applet_index("test");
  ASSERT_GE(bracket, 0);
  ASSERT_GE(double_bracket, 0);
  ASSERT_GE(test, 0);

  // stderr goes to /dev/null for the error calls.
  int saved_err = dup(2);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 2);

  // The argument vectors hold pointers to non-const char, so the words are writable arrays, and
  // each vector ends with a null pointer.
  char a[] = "a", eq[] = "=", eqeq[] = "==", star[] = "a*", close1[] = "]", close2[] = "]]";
  char name_bracket[] = "[", name_double[] = "[[", name_test[] = "test", x[] = "x", num[] = "-eq";
  char* ok_bracket[] = {name_bracket, a, eq, a, close1, nullptr};
  char* missing[] = {name_bracket, a, eq, a, nullptr};
  char* pattern[] = {name_double, a, eqeq, star, close2, nullptr};
  char* literal[] = {name_bracket, a, eqeq, star, close1, nullptr};
  char* bad_number[] = {name_test, x, num, a, nullptr};
  // The shell's [ builtin runs the [ entry under the builtin's own name.
  int r1 = run_applet_in_process(bracket, ok_bracket);
  int r2 = run_applet_in_process(bracket, missing);
  int r3 = run_applet_in_process(bracket, ok_bracket);
  int r4 = run_applet_in_process(double_bracket, pattern);
  int r5 = run_applet_in_process(bracket, literal);
  int r6 = run_applet_in_process(test, bad_number);
  int r7 = run_applet_in_process(bracket, ok_bracket);
  // The same entry reached through another catalog row still reads argv[0].
  int r8 = run_applet_in_process(test, ok_bracket);

  dup2(saved_err, 2);
  close(saved_err);
  close(null_fd);
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(r2, 2);
  EXPECT_EQ(r3, 0);  // the earlier error left nothing behind
  EXPECT_EQ(r4, 0);
  EXPECT_EQ(r5, 1);
  EXPECT_EQ(r6, 2);
  EXPECT_EQ(r7, 0);
  EXPECT_EQ(r8, 0);
  EXPECT_STREQ(running_applet_name, "sh");
  // Calls that failed with status 2 must leave the process-wide failure code at 1, and the name
  // still "sh".
  EXPECT_EQ(failure_exit_code, 1);
  running_applet_name = saved;
}

}  // namespace
