// The line editor on a pseudo-terminal, typed at as a person would: the
// driver (lineedit_driver.h) prints every line edit_line returns.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "lineedit_driver.h"

namespace {

using vxt::Terminal;
using vxt::test_dir;

const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kUp = "\x1b[A", kDown = "\x1b[B";

// Sends keys and waits for the line they produce, the terminal back in its
// normal mode, and the next prompt.
bool expect_line(Terminal& t, const std::string& keys, const std::string& line,
                 const std::string& prompt = "$ ") {
  t.send(keys);
  return t.wait_for("ACCEPT[" + line + "] cooked\r\n" + prompt);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct KeyCase {
  const char* name;
  std::string keys;
  std::string line;
};

TEST(LineEdit, KeysEditTheLine) {
  const KeyCase cases[] = {
      {"plain typing", "echo hi\r", "echo hi"},
      {"Ctrl-M and Ctrl-J both accept", "a\n", "a"},
      {"Ctrl-A then insert", "world\x01hello \r", "hello world"},
      {"Ctrl-E after Ctrl-A", "bc\x01" "a\x05" "d\r", "abcd"},
      {"Home and End keys", "bc\x1b[Ha\x1b[Fd\r", "abcd"},
      {"Ctrl-B and Ctrl-F", "ac\x02\x02\x06" "b\r", "abc"},
      {"arrows", "ac" + kLeft + "b" + kLeft + kRight + kRight + "d\r", "abcd"},
      {"Ctrl-K cuts to the end", "hello world\x01\x06\x06\x06\x06\x06\x0b\r", "hello"},
      {"Ctrl-U cuts to the start", "abc def\x02\x02\x02\x15\r", "def"},
      {"Ctrl-W: blanks, then the word", "echo foo bar  \x17\r", "echo foo "},
      {"Ctrl-W in the middle", "one two three\x02\x02\x02\x02\x02\x17\r", "one three"},
      {"backspace (DEL) and Ctrl-H", "abxy\x7f\x08" "c\r", "abc"},
      {"Delete key under the cursor", "abxc" + kLeft + kLeft + "\x1b[3~\r", "abc"},
      {"Ctrl-D on a line deletes under the cursor", "abxc\x02\x02\x04\r", "abc"},
      {"Alt-b twice, then insert", "one two\x1b" "b\x1b" "bX\r", "Xone two"},
      {"Alt-f from the start", "one two\x01\x1b" "fX\r", "oneX two"},
      {"Ctrl-left and Ctrl-right", "ab cd\x1b[1;5DX\x1b[1;5CY\r", "ab XcdY"},
      {"word movement stops at punctuation", "a/b.c\x1b[1;5D\x1b[1;5DX\r", "a/Xb.c"},
      {"Alt-d deletes the next word", "one two three\x01\x1b" "d\r", " two three"},
      {"Alt-backspace deletes the word before", "one two\x1b\x7f\r", "one "},
      // Bad input: unknown sequences and control keys change nothing.
      {"unknown escape sequence ignored", "a\x1b[Zb\r", "ab"},
      {"F1 ignored", "a\x1bOPb\r", "ab"},
      {"Ctrl-Z, Ctrl-\\, NUL ignored", std::string("a\x1a\x1c", 3) + std::string(1, '\0') + "b\r",
       "ab"},
      {"bytes above 0x7f kept", "a\xe9\xff" "b\r", "a\xe9\xff" "b"},
      {"empty line", "\r", ""},
  };
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(t));
  ASSERT_TRUE(t.wait_for("$ "));
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(expect_line(t, c.keys, c.line));
  }
}

TEST(LineEdit, InterruptEndOfInputAndTheTerminalMode) {
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(t));
  ASSERT_TRUE(t.wait_for("$ "));
  t.send("half a line\x03");
  EXPECT_TRUE(t.wait_for("half a line^C\r\nINTERRUPT cooked\r\n$ "));
  EXPECT_TRUE(expect_line(t, "next\r", "next")) << "the discarded line is gone";
  // A signal the shell records ends the read with a lone newline.
  t.send("abc");
  ASSERT_TRUE(t.wait_for("abc"));
  kill(t.pid(), SIGUSR2);
  EXPECT_TRUE(t.wait_for("\r\nSIGNALLED[] cooked\r\n$ "));
  t.send("\x04");
  EXPECT_TRUE(t.wait_for("EOF cooked"));
  vxt::RunResult r = t.finish();
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
}

TEST(LineEdit, FatalSignalRestoresTheTerminal) {
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(t));
  ASSERT_TRUE(t.wait_for("$ "));
  t.send("abc");
  ASSERT_TRUE(t.wait_for("abc"));
  int slave = open(t.slave_name().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios mode;
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw while editing";
  kill(t.pid(), SIGTERM);
  vxt::RunResult r = t.finish();
  EXPECT_EQ(r.signal, SIGTERM) << vxt::describe(r);
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
  close(slave);
}

TEST(LineEdit, OverlongLineIsRefusedNotCut) {
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(t));
  ASSERT_TRUE(t.wait_for("$ "));
  t.send(std::string(509, 'a'));
  t.mark();
  // The 511th and later keys ring the bell and are not taken.
  t.send("bcdef");
  EXPECT_TRUE(t.wait_for("b\a\a\a\a"));
  t.send("\r");
  EXPECT_TRUE(t.wait_for("ACCEPT[" + std::string(509, 'a') + "b] cooked"));
}

TEST(LineEdit, WrappedLineEditedInA40ColumnTerminal) {
  Terminal t(40, 24);
  ASSERT_TRUE(vxt::start_line_editor(t));
  ASSERT_TRUE(t.wait_for("$ "));
  // 2 cells of prompt + 38 characters fill the first row.
  std::string first = "echo 012345678901234567890123456789012";
  std::string second = "abcdefghij";
  ASSERT_EQ(first.size(), 38u);
  t.send(first);
  ASSERT_TRUE(t.wait_for(first + "\r\n"));
  t.send(second);
  ASSERT_TRUE(t.wait_for(second));
  t.mark();
  // To the start: one row up, then right past the prompt.
  t.send("\x01");
  EXPECT_TRUE(t.wait_for("\r\x1b[1A\x1b[2C"));
  // Inserting at the start pushes the last character of the first row over
  // the wrap, and the editor returns to just after the insertion.
  t.send("X");
  EXPECT_TRUE(t.wait_for("X" + first.substr(0, 37) + "\r\n" + first.substr(37) + second +
                         "\r\x1b[1A\x1b[3C"));
  // Left across the wrap from the start of the second row.
  t.send("\x05" + repeat(kLeft, 12) + "Y\r");
  EXPECT_TRUE(t.wait_for("ACCEPT[X" + first.substr(0, 36) + "Y" + first.substr(36) + second +
                         "] cooked"));
}

TEST(LineEdit, WrappedLineOnTheScreen) {
  vxt::TmuxScreen s(40, 8);
  ASSERT_TRUE(vxt::start_line_editor(s));
  ASSERT_TRUE(s.wait_for("$"));
  std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  s.type(text);
  ASSERT_TRUE(s.wait_for("XYZ"));
  s.keys({"C-a"});
  s.type("<<");
  s.keys({"End", "Left", "Left", "Left"});
  s.type(">");
  s.keys({"C-a", "Right", "Right", "Right", "Right", "Right", "BSpace"});
  // What a person sees: the line split at 40 columns, nothing left over.
  std::string full = "$ <<013456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW>XYZ";
  std::string want = full.substr(0, 40) + "\n" + full.substr(40) + "\n";
  ASSERT_TRUE(s.wait_for(want));
  s.keys({"Enter"});
  EXPECT_TRUE(s.wait_for("W>XYZ] cooked"));
}

TEST(LineEdit, WidthOfZeroOrNonsenseCountsAs80) {
  for (int cols : {0, 1, 65535}) {
    SCOPED_TRACE("columns " + std::to_string(cols));
    Terminal t(cols, 24);
    ASSERT_TRUE(vxt::start_line_editor(t));
    ASSERT_TRUE(t.wait_for("$ "));
    std::string text;
    for (int i = 0; i < 100; ++i) text += char('a' + i % 26);
    t.send(text);
    // 78 characters after the 2-cell prompt fill a row of 80.
    EXPECT_TRUE(t.wait_for(text.substr(0, 78) + "\r\n" + text.substr(78)));
    t.send("\x01<\r");
    EXPECT_TRUE(t.wait_for("ACCEPT[<" + text + "] cooked"));
  }
}

TEST(LineEdit, HistoryAcrossTwoSessions) {
  std::string histfile = test_dir().file("hist");
  {
    Terminal t(80, 24);
    ASSERT_TRUE(vxt::start_line_editor(t, {"HISTFILE=" + histfile}));
    ASSERT_TRUE(t.wait_for("$ "));
    EXPECT_TRUE(expect_line(t, "first\r", "first"));
    EXPECT_TRUE(expect_line(t, "second\r", "second"));
    EXPECT_TRUE(expect_line(t, "second\r", "second")) << "a repeat is not stored twice";
    t.send("\x04");
    EXPECT_TRUE(t.wait_for("EOF"));
    t.finish();
  }
  EXPECT_EQ(vxt::read_file(histfile), "first\nsecond\n");
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(t, {"HISTFILE=" + histfile}));
  ASSERT_TRUE(t.wait_for("$ "));
  t.send(kUp);
  EXPECT_TRUE(t.wait_for("second"));
  t.send(kUp);
  EXPECT_TRUE(t.wait_for("first"));
  t.mark();
  t.send(kUp);
  EXPECT_TRUE(t.wait_for("\a")) << "bell at the oldest";
  EXPECT_TRUE(expect_line(t, kDown + "\r", "second"));
  // The line being typed survives a trip through the history.
  t.send("new" + kUp + kUp + kDown + kDown);
  EXPECT_TRUE(t.wait_for("new"));
  t.mark();
  t.send(kDown);
  EXPECT_TRUE(t.wait_for("\a")) << "bell at the newest";
  EXPECT_TRUE(expect_line(t, "\r", "new"));
  // A recalled line edited and run again.
  EXPECT_TRUE(expect_line(t, "\x10\x10\x01" "x\r", "xsecond"));
  t.send("\x04");
  EXPECT_TRUE(t.wait_for("EOF"));
  t.finish();
  EXPECT_EQ(vxt::read_file(histfile), "first\nsecond\nnew\nxsecond\n");
}

TEST(LineEdit, ReverseSearch) {
  std::string histfile = test_dir().file("hist");
  vxt::write_file(histfile, "make all\nls -l\ngit commit\ngit push\n");
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(t, {"HISTFILE=" + histfile}));
  ASSERT_TRUE(t.wait_for("$ "));
  t.send("\x12" "ma");
  EXPECT_TRUE(t.wait_for("(reverse-i-search)'ma': make all"));
  EXPECT_TRUE(expect_line(t, "\r", "make all"));
  // Ctrl-R again goes to the older match.
  EXPECT_TRUE(expect_line(t, "\x12git\x12\r", "git commit"));
  // The key that ends the search is then used: here Ctrl-A and typing.
  EXPECT_TRUE(expect_line(t, "\x12ls\x01sudo \r", "sudo ls -l"));
  // Backspace shortens the text; nothing found leaves the line as it was.
  t.send("keep\x12zq");
  EXPECT_TRUE(t.wait_for("\a"));
  EXPECT_TRUE(expect_line(t, "\x7f\x7f\r", "keep"));
}

TEST(LineEdit, TabCompletion) {
  vxt::TempDir& d = test_dir();
  d.write("alpha.txt", "");
  d.write("my file.txt", "");
  d.write("beta1", "");
  d.write("beta2", "");
  d.write("subdir/inner", "");
  d.write("bin/zzprog", "", 0755);
  d.write("bin/zznotexec", "", 0644);
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(t, {"PATH=" + d.file("bin")}));
  ASSERT_TRUE(t.wait_for("$ "));
  EXPECT_TRUE(expect_line(t, "cat al\t\r", "cat alpha.txt "));
  EXPECT_TRUE(expect_line(t, "cat my\t\r", "cat my\\ file.txt ")) << "the blank is quoted";
  EXPECT_TRUE(expect_line(t, "cat \"my f\t\r", "cat my\\ file.txt "));
  EXPECT_TRUE(expect_line(t, "cd su\t\r", "cd subdir/")) << "a directory gets / and no blank";
  EXPECT_TRUE(expect_line(t, "cat subdir/i\t\r", "cat subdir/inner "));
  EXPECT_TRUE(expect_line(t, "zz\t\r", "zzprog ")) << "only programs along PATH";
  EXPECT_TRUE(expect_line(t, "expo\t\r", "export ")) << "a builtin";
  // Ambiguous: a bell and the common prefix; a second Tab lists them.
  t.send("cat be\t");
  EXPECT_TRUE(t.wait_for("\a"));
  t.mark();
  t.send("\t");
  EXPECT_TRUE(t.wait_for("\r\nbeta1  beta2\r\n$ cat beta"));
  EXPECT_TRUE(expect_line(t, "2\r", "cat beta2"));
  t.send("ex\t");
  EXPECT_TRUE(t.wait_for("\a"));
  t.send("\t");
  EXPECT_TRUE(t.wait_for("exit    export\r\n$ ex"));
  EXPECT_TRUE(expect_line(t, "it\r", "exit"));
}

TEST(LineEdit, CompletionListingFillsColumnsIn40Columns) {
  vxt::TempDir& d = test_dir();
  for (int i = 0; i < 7; ++i) d.write("file_number_" + std::to_string(i), "");
  Terminal t(40, 24);
  ASSERT_TRUE(vxt::start_line_editor(t));
  ASSERT_TRUE(t.wait_for("$ "));
  t.send("ls fi\t\t");
  // 13 characters + 2 make a column of 15: two fit in 40, filled downwards.
  EXPECT_TRUE(t.wait_for("file_number_0  file_number_4\r\n"
                         "file_number_1  file_number_5\r\n"
                         "file_number_2  file_number_6\r\n"
                         "file_number_3\r\n"
                         "$ ls file_number_"));
  EXPECT_TRUE(expect_line(t, "3\r", "ls file_number_3"));
}

TEST(LineEdit, PromptEscapesOnTheTerminal) {
  vxt::TempDir& d = test_dir();
  d.mkdir("sub");
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(
      t, {"LE_PROMPT=\\u@\\h:\\w\\$ ", "HOME=" + d.path(), "PWD=" + d.file("sub")}));
  std::string user = getpwuid(geteuid())->pw_name;
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  std::string short_host(host, strcspn(host, "."));
  std::string prompt = user + "@" + short_host + ":~/sub" + (geteuid() == 0 ? "# " : "$ ");
  ASSERT_TRUE(t.wait_for(prompt));
  EXPECT_TRUE(expect_line(t, "ok\r", "ok", prompt));
}

TEST(LineEdit, NotATerminalReadsPlainly) {
  vxt::RunOptions o;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  o.args = {std::string(self, size_t(n))};
  o.system_program = true;
  o.env = {"VXT_LINEEDIT_DRIVER=1"};
  o.in = "echo one\n";
  vxt::RunResult r = vxt::run(o);
  EXPECT_EQ(r.out, "$ ACCEPT[echo one] none\n$ EOF none\n");
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
}

}  // namespace
