// echo: option words, escapes, the single write, and running inside the
// caller's process (it is the shell's builtin).
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"

namespace {

using vxt::AppletCase;

const AppletCase kEcho[] = {
    {"words joined by one space", {"echo", "a", "b  c"}, "", "a b  c\n"},
    {"no operands: a newline", {"echo"}, "", "\n"},
    {"-n drops the newline", {"echo", "-n", "x"}, "", "x"},
    {"escapes only with -e", {"echo", "a\\tb"}, "", "a\\tb\n"},
    {"-n -e, tab and \\c", {"echo", "-n", "-e", "a\\tb\\c"}, "", "a\tb"},
    {"\\c ends everything, later words too", {"echo", "-e", "a\\cb", "c"}, "", "a"},
    {"combined option word", {"echo", "-ne", "x\\ny"}, "", "x\ny"},
    {"\\0 then up to three octal digits", {"echo", "-e", "\\0101\\0"}, "", std::string("A\0\n", 3)},
    {"plain octal and hex", {"echo", "-e", "\\101\\x41\\q"}, "", "AA\\q\n"},
    {"-E changes nothing", {"echo", "-e", "-E", "a\\tb"}, "", "a\tb\n"},
    // Not option words: they are printed.
    {"unknown letter", {"echo", "-x"}, "", "-x\n"},
    {"mixed letters", {"echo", "-nx", "y"}, "", "-nx y\n"},
    {"dash alone", {"echo", "-", "-n"}, "", "- -n\n"},
    {"--help is text", {"echo", "--help"}, "", "--help\n"},
    {"options after text are text", {"echo", "a", "-n"}, "", "a -n\n"},
};

TEST(Echo, Cases) {
  for (const AppletCase& c : kEcho) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// Where coreutils' echo agrees (it differs on -E after -e).
TEST(Echo, SameAsCoreutils) {
  const std::vector<std::vector<std::string>> rows = {
      {"-n", "-e", "a\\tb\\c"}, {"-x"}, {"-e", "\\0101"}, {"a", "-n"}, {"-", "b"}, {"-e", "a\\cb"}};
  vxt::expect_same_as_program("echo", "/bin/echo", rows);
}

TEST(Echo, WriteErrorIsReported) {
  vxt::RunOptions o;
  o.args = {"echo", "hello"};
  o.stdout_mode = vxt::OUT_DEV_FULL;
  vxt::RunResult r = vxt::run(o);
  vxt::expect_result(r, "echo >/dev/full", "", "echo: write error: No space left on device\n", 1);
}

// Runs echo in this process with descriptor 1 sent to a file; returns what
// it wrote.
std::string echo_in_process(std::vector<std::string> texts, int* status) {
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  std::string path = vxt::test_dir().file("out");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  fflush(stdout);
  int saved = dup(1);
  dup2(fd, 1);
  *status = run_applet_in_process(find_applet_index("echo"), argv.data());
  dup2(saved, 1);
  close(saved);
  close(fd);
  return vxt::read_file(path);
}

TEST(Echo, InProcessKeepsNoState) {
  int status = -1;
  // A -n or -e of one call must not leak into the next.
  EXPECT_EQ(echo_in_process({"echo", "-n", "-e", "a\\tb"}, &status), "a\tb");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(echo_in_process({"echo", "a\\tb"}, &status), "a\\tb\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(echo_in_process({"echo", "-e", "x\\cy"}, &status), "x");
  EXPECT_EQ(echo_in_process({"echo", "x"}, &status), "x\n");
  EXPECT_STREQ(running_applet_name, "vorbix");
}

TEST(Echo, InProcessWriteErrorReturns) {
  std::string out = vxt::test_dir().file("out");
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  fflush(stdout);
  int saved = dup(1);
  dup2(full, 1);
  char name[] = "echo", word[] = "x";
  char* argv[] = {name, word, nullptr};
  testing::internal::CaptureStderr();
  int status = run_applet_in_process(find_applet_index("echo"), argv);
  std::string err = testing::internal::GetCapturedStderr();
  dup2(saved, 1);
  close(saved);
  close(full);
  // Still here: the failure came back as a status.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "echo: write error: No space left on device\n");
}

}  // namespace
