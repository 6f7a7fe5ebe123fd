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

// UTF-8: a character is a code point and the accents after it; invalid
// bytes are characters of their own.
TEST(LineEdit, MultiByteCharactersEditAsOne) {
  const std::string e_acute = "\xc3\xa9", nichi = "\xe6\x97\xa5", hon = "\xe6\x9c\xac";
  const std::string combining_acute = "\xcc\x81", e_combined = "e" + combining_acute;
  const std::string word_left = "\x1b" "b", del = "\x1b[3~";
  const KeyCase cases[] = {
      {"left over a two-byte character", "a" + e_acute + kLeft + "X\r", "aX" + e_acute},
      {"left over two wide characters", nichi + hon + kLeft + kLeft + "<\r", "<" + nichi + hon},
      {"right over a wide character", nichi + hon + "\x01" + kRight + "|\r", nichi + "|" + hon},
      {"backspace takes the whole character", "a" + nichi + "\x7f\r", "a"},
      {"Delete takes the whole character", e_acute + "x\x01" + del + "\r", "x"},
      {"Ctrl-D takes the whole character", "x" + nichi + "y\x01\x06\x04\r", "xy"},
      {"the accent goes with its letter", e_combined + "x" + kLeft + kLeft + "Y\r",
       "Y" + e_combined + "x"},
      {"backspace takes letter and accent", "a" + e_combined + "\x7f\r", "a"},
      {"an accent typed after a letter joins it", "ab" + kLeft + combining_acute + kLeft + "<\r",
       "<a" + combining_acute + "b"},
      {"Ctrl-W over multi-byte words", "echo " + nichi + hon + " caf" + e_acute + "\x17\r",
       "echo " + nichi + hon + " "},
      {"Alt-b over multi-byte words", "un caf" + e_acute + word_left + "X\r",
       "un Xcaf" + e_acute},
      {"Ctrl-U keeps what follows", nichi + "a" + hon + kLeft + "\x15\r", hon},
      // Invalid bytes: one character each.
      {"lone continuation and 0xff", "a\xff\x80" + kLeft + "X\r", "a\xffX\x80"},
      {"a sequence cut short", "\xe6\x97z" + kLeft + "X\r", "\xe6\x97Xz"},
      {"the missing byte typed later completes it", "\xe6\x97z" + kLeft + "\xa5\r",
       nichi + "z"},
      {"0xf8 and above", "\xf8\xfe" + kLeft + "X\r", "\xf8X\xfe"},
  };
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(t));
  ASSERT_TRUE(t.wait_for("$ "));
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(expect_line(t, c.keys, c.line));
  }
  // A line from the history is whole characters too.
  EXPECT_TRUE(expect_line(t, kUp + kUp + kLeft + kLeft + "X\r", "X" + nichi + "z"));
  // What is written for invalid bytes and C1 controls is '?', never the byte.
  t.mark();
  t.send("[\xff\xc2\x9b" + e_acute + "]");
  EXPECT_TRUE(t.wait_for("[??" + e_acute + "]"));
  EXPECT_EQ(t.since_mark().find('\xff'), std::string::npos);
  EXPECT_EQ(t.since_mark().find("\xc2\x9b"), std::string::npos);
  EXPECT_TRUE(expect_line(t, "\r", "[\xff\xc2\x9b" + e_acute + "]"));
  // So is an accent with nothing before it in the line: on the screen it
  // would join the prompt's last character.
  t.mark();
  t.send(combining_acute + "x");
  EXPECT_TRUE(t.wait_for("?x"));
  EXPECT_TRUE(expect_line(t, "\r", combining_acute + "x"));
}

TEST(LineEdit, WidePromptCharacterPushedToTheNextRow) {
  // At 5 columns the third wide character of the prompt does not fit in the
  // last column: the prompt takes 5 + 4 cells and the line starts at column 4
  // of the second row.
  Terminal t(5, 24);
  ASSERT_TRUE(vxt::start_line_editor(t, {"LE_PROMPT=\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e> "}));
  ASSERT_TRUE(t.wait_for("> "));
  t.send("abc");
  ASSERT_TRUE(t.wait_for("a\r\nbc"));
  t.mark();
  t.send("\x01");
  EXPECT_TRUE(t.wait_for("\r\x1b[1A\x1b[4C"));
  EXPECT_TRUE(expect_line(t, "<\r", "<abc", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e> "));
}

TEST(LineEdit, MultiByteCompletionAndSearch) {
  vxt::TempDir& d = test_dir();
  const std::string name = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";  // 3 wide + ".txt"
  d.write(name, "");
  d.write("\xe6\x97\xa5\xe8\xa8\x98", "");
  std::string histfile = d.file("hist");
  vxt::write_file(histfile, "echo caf\xc3\xa9 au lait\nls\n");
  Terminal t(80, 24);
  ASSERT_TRUE(vxt::start_line_editor(t, {"HISTFILE=" + histfile}));
  ASSERT_TRUE(t.wait_for("$ "));
  // One name: completed with its blank; two backspaces take " " and "t".
  EXPECT_TRUE(expect_line(t, "cat \xe6\x97\xa5\xe6\x9c\xac\t\x7f\x7f\r",
                          "cat " + name.substr(0, name.size() - 1)));
  // Both names listed; the column width counts cells: 2 * 3 + 4 + 2.
  t.send("cat \xe6\x97\xa5\t\t");
  EXPECT_TRUE(t.wait_for(name + "  \xe6\x97\xa5\xe8\xa8\x98\r\n$ cat \xe6\x97\xa5"));
  EXPECT_TRUE(expect_line(t, "\x15\r", ""));
  // A search text with a two-byte character; backspace takes all of it.
  t.send("\x12" "caf\xc3\xa9");
  EXPECT_TRUE(t.wait_for("(reverse-i-search)'caf\xc3\xa9': echo caf\xc3\xa9 au lait"));
  t.send("\x7f");
  EXPECT_TRUE(t.wait_for("(reverse-i-search)'caf': "));
  EXPECT_TRUE(expect_line(t, "\x05!\r", "echo caf\xc3\xa9 au lait!"));
}

TEST(LineEdit, WideCharactersWrapAt40ColumnsOnTheScreen) {
  vxt::TmuxScreen s(40, 8);
  ASSERT_TRUE(vxt::start_line_editor(s));
  ASSERT_TRUE(s.wait_for("$"));
  const std::string digits = "0123456789012345678901234567890";  // 31
  const std::string e_acute = "\xc3\xa9", nichi = "\xe6\x97\xa5", hon = "\xe6\x9c\xac";
  const std::string e_combined = "e\xcc\x81";
  // "$ echo " and the digits and é take 39 cells: 日 does not fit in the
  // last one and starts the next row, as the terminal puts it.
  s.type("echo " + digits + e_acute + nichi + hon + "x" + e_combined);
  std::string row0 = "$ echo " + digits + e_acute;
  ASSERT_TRUE(s.wait_for(row0 + "\n" + nichi + hon + "x" + e_combined + "\n"));
  // One more cell in front: é fills the row, and 日 stays at the start of
  // the next.
  s.keys({"C-a", "Right", "Right", "Right", "Right", "Right"});
  s.type("<");
  ASSERT_TRUE(s.wait_for("$ echo <" + digits + e_acute + "\n" + nichi + hon + "x" + e_combined +
                         "\n"));
  // Two more: é moves down too.
  s.type(">");
  ASSERT_TRUE(s.wait_for("$ echo <>" + digits + "\n" + e_acute + nichi + hon + "x" + e_combined +
                         "\n"));
  // And back: the cell left at the end of the first row is blank again.
  s.keys({"BSpace", "BSpace"});
  ASSERT_TRUE(s.wait_for(row0 + "\n" + nichi + hon + "x" + e_combined + "\n"));
  // From the end, left over é, x, 本 and 日; then a narrow character takes
  // the last cell of the first row.
  s.keys({"End", "Left", "Left", "Left", "Left"});
  s.type("Z");
  ASSERT_TRUE(s.wait_for(row0 + "Z\n" + nichi + hon + "x" + e_combined + "\n"));
  s.keys({"Enter"});
  // The driver's report wraps too: its end is enough.
  EXPECT_TRUE(s.wait_for(digits.substr(28) + e_acute + "Z" + nichi + hon + "x" + e_combined +
                         "] cooked"));
}

TEST(LineEdit, ResizeRedrawsAtOnce) {
  Terminal t(40, 24);
  ASSERT_TRUE(vxt::start_line_editor(t));
  ASSERT_TRUE(t.wait_for("$ "));
  std::string text;
  for (int i = 0; i < 50; ++i) text += char('a' + i % 26);
  t.send(text);
  ASSERT_TRUE(t.wait_for(text.substr(0, 38) + "\r\n" + text.substr(38)));
  // Wider: up the one row the cursor is below the prompt, and all of it
  // again on one row, without a key being typed.
  t.mark();
  t.resize(80, 24);
  EXPECT_TRUE(t.wait_for("\x1b[1A\r\x1b[J$ " + text));
  // The new width is the one used: to the start is 50 columns left.
  t.mark();
  t.send("\x01");
  EXPECT_TRUE(t.wait_for("\x1b[50D"));
  // Narrower, with the cursor at the start: the line over three rows.
  t.mark();
  t.resize(20, 24);
  EXPECT_TRUE(t.wait_for("\r\x1b[J$ " + text.substr(0, 18) + "\r\n" + text.substr(18, 20) +
                         "\r\n" + text.substr(38) + "\r\x1b[2A\x1b[2C"));
  // A width of 0 counts as 80.
  t.mark();
  t.resize(0, 24);
  EXPECT_TRUE(t.wait_for("\r\x1b[J$ " + text + "\x1b[50D"));
  EXPECT_TRUE(expect_line(t, "<\r", "<" + text));
  // In a search, the search prompt is what is drawn again.
  t.send("\x12" "bc");
  ASSERT_TRUE(t.wait_for("(reverse-i-search)'bc': <"));
  t.mark();
  t.resize(30, 24);
  EXPECT_TRUE(t.wait_for("\x1b[J(reverse-i-search)'bc': <abc"));
  EXPECT_TRUE(expect_line(t, "\r", "<" + text));
  // A nonsense width counts as 80 too: from 30, that is a change.
  t.mark();
  t.resize(65535, 24);
  EXPECT_TRUE(t.wait_for("\r\x1b[J$ "));
  EXPECT_TRUE(expect_line(t, text.substr(0, 40) + "\x01\x06\x06" ">\r",
                          text.substr(0, 2) + ">" + text.substr(2, 38)));
}

TEST(LineEdit, JunkHistoryFileOnA40ColumnTerminal) {
  std::string histfile = test_dir().file("hist");
  std::string nichi = "\xe6\x97\xa5", wide_line;
  for (int i = 0; i < 170; ++i) wide_line += nichi;  // 510 bytes, 340 cells
  std::string junk = "first\n";
  const char controls[] = "\x1b[2J\0\x07\x1b]0;title\x07\n";
  junk += std::string(controls, sizeof controls - 1);  // control bytes: skipped
  junk += "\xff\xfe bad \xc0\xaf\n";
  junk += std::string(4 << 20, 'y') + "\n";  // far too long: skipped
  junk += wide_line + "\n";
  vxt::write_file(histfile, junk);
  Terminal t(40, 24);
  ASSERT_TRUE(vxt::start_line_editor(t, {"HISTFILE=" + histfile, "LE_PROMPT=$$ "}));
  ASSERT_TRUE(t.wait_for("$$ "));
  // 18 wide characters after the 3-cell prompt, a blank in the last cell,
  // then 20 to a row.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += nichi;
  t.send(kUp);
  std::string rows = twenty.substr(0, 54) + " \r\n";
  for (int i = 0; i < 7; ++i) rows += twenty + "\r\n";
  rows += twenty.substr(0, 36);
  EXPECT_TRUE(t.wait_for("$$ " + rows + "\x1b[J"));
  t.mark();
  t.send("\x01");
  EXPECT_TRUE(t.wait_for("\r\x1b[8A\x1b[3C"));
  t.mark();
  t.send("x");
  EXPECT_TRUE(t.wait_for("\a")) << "the line is full";
  // One character fewer makes room for one more byte.
  EXPECT_TRUE(expect_line(t, "\x05\x7fx\r", wide_line.substr(3) + "x", "$$ "));
  // Past the line just run and the wide one: the entry with invalid bytes,
  // shown with '?', runs as it was.
  t.send(kUp + kUp + kUp);
  EXPECT_TRUE(t.wait_for("$$ ?? bad ??"));
  EXPECT_TRUE(expect_line(t, "\r", "\xff\xfe bad \xc0\xaf", "$$ "));
  t.send("\x04");
  EXPECT_TRUE(t.wait_for("EOF cooked"));
  EXPECT_TRUE(t.finish().exited(0));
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
