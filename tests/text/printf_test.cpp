// printf: conversions, escapes, format reuse, bad numbers and formats, and
// the in-process entry the shell's builtin uses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_ANY;

// Each row gives a test name, the argument vector, the standard input and the expected output; the
// bad rows add the error text and the status. When the format is reused, missing arguments count
// as empty: for "%d %d\n" with 1, 2 and 3, the second pass takes 3, finds nothing left and prints
// 0. Expected text that contains a NUL needs std::string with an explicit length, here 7, because
// a plain literal would end at the NUL.
const AppletCase kPrintf[] = {
    {"format reused for the rest", {"printf", "%d %d\n", "1", "2", "3"}, "", "1 2\n3 0\n"},
    {"unsigned hex of -1", {"printf", "%x", "-1"}, "", "ffffffffffffffff"},
    {"character code", {"printf", "%d", "'A"}, "", "65"},
    {"double-quote character code", {"printf", "%d", "\"a"}, "", "97"},
    {"\\c ends output", {"printf", "a\\cb"}, "", "a"},
    {"\\c ends the reuse too", {"printf", "%s\\c", "a", "b"}, "", "a"},
    {"string widths", {"printf", "%s|%5s|%-5s|%.2s\n", "a", "b", "c", "def"}, "", "a|    b|c    |de\n"},
    {"star width and precision", {"printf", "%*d|%-*d|%.*f\n", "4", "7", "3", "8", "2", "3.14159"}, "",
     "   7|8  |3.14\n"},
    {"negative star width left-justifies", {"printf", "%*d|", "-3", "5"}, "", "5  |"},
    {"flags", {"printf", "%#x %+d % d %05d %-4d|", "255", "5", "5", "42", "7"}, "", "0xff +5  5 00042 7   |"},
    {"octal unsigned upper hex", {"printf", "%o %u %X", "8", "-1", "255"}, "", "10 18446744073709551615 FF"},
    {"bases of numbers", {"printf", "%i %d", "0x10", "010"}, "", "16 8"},
    {"64-bit signed", {"printf", "%d", "-9223372036854775808"}, "", "-9223372036854775808"},
    {"length modifiers removed", {"printf", "%ld %hhd %zu %lld", "1", "2", "3", "4"}, "", "1 2 3 4"},
    {"floating", {"printf", "%5.2f|%e|%G", "3.14159", "12345", "0.0001"}, "", " 3.14|1.234500e+04|0.0001"},
    {"character", {"printf", "%c%c", "abc", "d"}, "", "ad"},
    {"percent", {"printf", "100%%\n"}, "", "100%\n"},
    {"format escapes", {"printf", "\\101\\x42\\t\\\\\\n"}, "", "AB\t\\\n"},
    {"unknown escape kept", {"printf", "\\q"}, "", "\\q"},
    {"%b decodes escapes", {"printf", "%b|", "a\\tb\\0101\\n"}, "", "a\tbA\n|"},
    {"%b \\c ends all output", {"printf", "%b%s", "x\\cy", "z"}, "", "x"},
    // %c of the empty text prints its terminating NUL, as coreutils and dash do.
    {"missing arguments are empty and 0", {"printf", "[%s|%d|%c|%b]"}, "", std::string("[|0|\0|]", 7)},
    {"no conversion: printed once", {"printf", "x", "a", "b"}, "", "x"},
    {"empty argument is 0 without complaint", {"printf", "%d|%x|%.1f", "", "", ""}, "", "0|0|0.0"},
    {"-- skipped", {"printf", "--", "%s\n", "x"}, "", "x\n"},
    // Bad rows: reported, counted as 0, status 1.
    {"invalid number", {"printf", "%d|%d\n", "abc", "2"}, "", "0|2\n", "printf: invalid number 'abc'\n", 1},
    {"number with trailing text", {"printf", "%d", "12abc"}, "", "0", "printf: invalid number '12abc'\n", 1},
    {"invalid float", {"printf", "%f", "x"}, "", "0.000000", "printf: invalid number 'x'\n", 1},
    {"invalid star width", {"printf", "%*d", "w", "1"}, "", "1", "printf: invalid number 'w'\n", 1},
    // An unknown conversion stops the output where it stands.
    {"invalid format", {"printf", "ab%y cd", "1"}, "", "ab", "printf: %y cd: invalid format\n", 1},
    {"format ends in %", {"printf", "x%"}, "", "x", "printf: %: invalid format\n", 1},
    {"no format: usage", {"printf"}, "", "", "", 1, ERR_ANY},
};

TEST(Printf, Cases) {
  for (const AppletCase& c : kPrintf) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// The failed write has to show in the status, 1, while both captured streams stay empty.
TEST(Printf, ClosedStandardOutput) {
  vxt::RunOptions o;
  o.args = {"printf", "x"};
  o.stdout_mode = vxt::OUT_CLOSED;
  vxt::RunResult r = vxt::run(o);
  vxt::expect_result(r, "stdout closed", "", "", 1);
}

// Rows where coreutils' printf gives the same output and status.
TEST(Printf, SameAsCoreutils) {
  // Rows hold the arguments only, since the program's name and path are passed separately below.
  const std::vector<std::vector<std::string>> rows = {
      {"%d %d\n", "1", "2", "3"},
      {"%x", "-1"},
      {"%d", "'A"},
      {"a\\cb"},
      {"%s|%5s|%-5s|%.2s\n", "a", "b", "c", "def"},
      {"%*d|%-*d|%.*f\n", "4", "7", "3", "8", "2", "3.14159"},
      {"%#x %+d % d %05d", "255", "5", "5", "42"},
      {"%o %u %X", "8", "-1", "255"},
      {"%i %d", "0x10", "010"},
      {"%b|", "a\\tb\\0101\\n"},
      {"%5.2f|%e|%G", "3.14159", "12345", "0.0001"},
      {"%c%c", "abc", "d"},
      {"\\101\\x42\\t"},
  };
  vxt::expect_same_as_program("printf", "/usr/bin/printf", rows);
}

// Runs printf as the shell's builtin does, with standard output and standard
// error sent to files, and returns the status.
struct InProcessRun {
  // The value returned by the call itself; no child process exists whose exit code could be read.
  int status;
  std::string out, err;
};

// Taking args by value gives this function its own strings, so the writable pointers in argv stay
// valid until the applet returns.
InProcessRun run_in_process(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The loop variable must be a reference: pointers into a per-iteration copy would dangle.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string out_path = vxt::test_dir().file("out"), err_path = vxt::test_dir().file("err");
  // Text the test runner still has buffered must leave before descriptors 1 and 2 are redirected,
  // or it would land in the captured files.
  fflush(nullptr);
  int saved_out = dup(1), saved_err = dup(2);
  // O_TRUNC matters because several runs in one test reuse the same two files; without it, a short
  // output would keep the tail of a longer earlier one.
  int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // Nothing is flushed between this call and the restore below, so the applet has to flush its own
  // output before returning; text left in a buffer would miss the file.
  int status = run_applet_in_process(find_applet_index("printf"), argv.data());
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(out_fd);
  close(err_fd);
  return {status, vxt::read_file(out_path), vxt::read_file(err_path)};
}

TEST(PrintfInProcess, UsageAndErrorsReturnAStatus) {
  // The name is a global shared by the whole test process, so it is saved here and put back at the
  // end.
  const char* saved = running_applet_name;
  running_applet_name = "sh";
  InProcessRun usage = run_in_process({"printf"});
  // In process, a missing format gives status 2, whereas the table's "no format" row expects 1.
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "printf: usage: printf FORMAT [ARGUMENT...]\n");

  // The "a" before the bad conversion is still written, and the message quotes the format from the
  // % to its end.
  InProcessRun bad = run_in_process({"printf", "a%qb"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "a");
  EXPECT_EQ(bad.err, "printf: %qb: invalid format\n");

  InProcessRun number = run_in_process({"printf", "%d\n", "x"});
  EXPECT_EQ(number.status, 1);
  EXPECT_EQ(number.out, "0\n");

  // Nothing of the failed runs is left over for the next one.
  InProcessRun good = run_in_process({"printf", "%s-%d\n", "a", "1", "b", "2"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "a-1\nb-2\n");
  EXPECT_EQ(good.err, "");
  EXPECT_STREQ(running_applet_name, "sh");
  // The checks above are EXPECT, not ASSERT, so a failed one does not return early and this
  // restore still runs.
  running_applet_name = saved;
}

}  // namespace
