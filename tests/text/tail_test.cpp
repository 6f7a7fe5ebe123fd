// tail: last lines and bytes, +N starts, long lines beyond any seek window,
// headers; -f and -F following appends, truncation and replacement.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Checks which part of its input the tail applet prints, then how it follows a file that changes.
// Tables and single cases give exact output for pipes and files, and one test compares with the
// installed tail. The follow tests start tail as a peer process, change the file, and wait for the
// matching output before the next change. That order matters: text truncated away before it was
// read would never appear.
std::string numbered_lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + "\n";
  return s;
}

// Must stay above kTail, whose rows copy it during static initialisation in declaration order.
const std::string k20 = numbered_lines(1, 20);

const AppletCase kTail[] = {
    {"ten lines by default", {"tail"}, k20, numbered_lines(11, 20)},
    {"-n 2", {"tail", "-n", "2"}, k20, "19\n20\n"},
    {"obsolete -N", {"tail", "-3"}, k20, "18\n19\n20\n"},
    {"obsolete +N", {"tail", "+19"}, k20, "19\n20\n"},
    {"-n +2 starts at the second line", {"tail", "-n", "+2"}, "a\nb\nc\n", "b\nc\n"},
    {"-c 5", {"tail", "-c", "5"}, "abcdefgh", "defgh"},
    {"-c +3", {"tail", "-c", "+3"}, "abcdefgh", "cdefgh"},
    {"unterminated last line counts", {"tail", "-n", "1"}, "a\nb", "b"},
    {"-n 0", {"tail", "-n", "0"}, k20, ""},
    {"fewer lines than asked", {"tail", "-n", "5"}, "a\n", "a\n"},
    // Bad rows.
    {"bad count", {"tail", "-n", "x"}, "", "", "tail: invalid number 'x'\n", 1},
};

TEST(Tail, Cases) {
  for (const AppletCase& c : kTail) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Tail, SeekableFilesAndHeaders) {
  vxt::test_dir().write("a", k20);
  vxt::test_dir().write("b", "x\ny");
  vxt::expect_applet({"seek for lines", {"tail", "-n", "3", "a"}, "", "18\n19\n20\n"});
  // The last four bytes of "19\n20\n" are "\n20\n", so a byte count may start in the middle of a
  // line.
  vxt::expect_applet({"seek for bytes", {"tail", "-c", "4", "a"}, "", "\n20\n"});
  vxt::expect_applet({"headers", {"tail", "-n", "1", "a", "b"}, "", "==> a <==\n20\n\n==> b <==\ny"});
  vxt::expect_applet({"missing file among others", {"tail", "-q", "-n", "1", "nope", "a"}, "", "20\n",
                      "tail: can't open 'nope': No such file or directory\n", 1});
}

// Lines far longer than any read-back window still come out whole, from a
// file (read backwards) and from a pipe.
TEST(Tail, LinesLongerThanTheWindow) {
  std::string a(300000, 'a'), b(700000, 'b'), c(2100000, 'c');
  std::string data = a + "\n" + b + "\n" + c + "\n";
  vxt::test_dir().write("long", data);
  vxt::expect_applet({"file, two lines", {"tail", "-n", "2", "long"}, "", b + "\n" + c + "\n"});
  // Five lines are asked of a file with three, so the backward search has to stop at the start of
  // the file.
  vxt::expect_applet({"file, all", {"tail", "-n", "5", "long"}, "", data});
  vxt::expect_applet({"pipe, two lines", {"tail", "-n", "2"}, data, b + "\n" + c + "\n"});
}

TEST(Tail, SameAsCoreutils) {
  REQUIRE_COMMAND("tail");
  // The file has 13913 bytes and 3001 lines, counting the unterminated last one. So -c +14000
  // starts past the end and prints nothing, and 1k asks for 1024 lines.
  vxt::test_dir().write("in", numbered_lines(1, 3000) + "tail without newline");
  const std::vector<std::vector<std::string>> commands = {
      {"tail", "in"}, {"tail", "-n", "2500", "in"}, {"tail", "-n", "+2990", "in"},
      {"tail", "-c", "100", "in"}, {"tail", "-c", "+14000", "in"}, {"tail", "-n", "1k", "in"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(vxt::quote_args(args));
    EXPECT_EQ(vxt::escape(vxt::run_applet(args).out), vxt::escape(vxt::run_program(args).out));
  }
}

// Mode "a" adds at the end without truncating, and fclose flushes the data so the follower can see
// it.
void append(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  fputs(data.c_str(), f);
  fclose(f);
}

// Waits until the follower's output contains `what`.
bool wait_for_output(vxt::PeerProcess& p, const std::string& what) {
  // Polls up to 100 times, 50 ms apart, so a missing text fails after about five seconds. Callers
  // pass text that joins old and new output, such as "two\nthree\n", which also checks that
  // nothing came between.
  for (int i = 0; i < 100; ++i) {
    if (p.log().find(what) != std::string::npos) return true;
    usleep(50 * 1000);
  }
  return false;
}

TEST(Tail, FollowAppendAndTruncate) {
  std::string path = vxt::test_dir().file("log");
  vxt::write_file(path, "one\ntwo\n");
  vxt::PeerProcess p;
  vxt::RunOptions o;
  // With -n 1 only "two" is printed at first; -s 0 keeps the follower from pausing between checks.
  o.args = {"tail", "-f", "-s", "0", "-n", "1", path};
  ASSERT_TRUE(p.start(o));
  ASSERT_TRUE(wait_for_output(p, "two\n")) << p.log();
  append(path, "three\n");
  ASSERT_TRUE(wait_for_output(p, "two\nthree\n")) << p.log();
  // Shorter than what was read: read again from the start.
  vxt::write_file(path, "new\n");
  ASSERT_TRUE(wait_for_output(p, "three\nnew\n")) << p.log();
  p.stop();
}

TEST(Tail, FollowNameAcrossRename) {
  std::string path = vxt::test_dir().file("log");
  vxt::write_file(path, "first\n");
  vxt::PeerProcess p;
  vxt::RunOptions o;
  o.args = {"tail", "-F", "-s", "0", path};
  ASSERT_TRUE(p.start(o));
  ASSERT_TRUE(wait_for_output(p, "first\n")) << p.log();
  ASSERT_EQ(rename(path.c_str(), (path + ".1").c_str()), 0);
  ASSERT_TRUE(wait_for_output(p, "has been renamed or deleted")) << p.log();
  vxt::write_file(path, "second\n");
  ASSERT_TRUE(wait_for_output(p, "has been replaced; following end of new file")) << p.log();
  ASSERT_TRUE(wait_for_output(p, "second\n")) << p.log();
  // A new file under the name while the old one is still open.
  vxt::write_file(path + ".tmp", "third\n");
  // The rename replaces the file in one step, so the name is never missing and tail has to notice
  // a different file behind it.
  ASSERT_EQ(rename((path + ".tmp").c_str(), path.c_str()), 0);
  ASSERT_TRUE(wait_for_output(p, "third\n")) << p.log();
  p.stop();
}

TEST(Tail, FollowWithoutAnyFile) {
  // Following must end when no file could be opened; otherwise this call would never return.
  vxt::expect_applet({"no files", {"tail", "-f", "nope"}, "", "",
                      "tail: can't open 'nope': No such file or directory\ntail: no files\n", 1});
}

}  // namespace
