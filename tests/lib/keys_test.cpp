// The terminal key reader over a pipe, with the bytes written by a child at
// chosen moments: sequences split across reads, a lone ESC, cursor reports,
// unknown sequences.
#include "vorbix/keys.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One step of the child's script. Delays add up, since each starts once the previous write is
// done: the split cursor report {0, ...}, {5, "4;8"}, {5, "0R"} is complete about 10 ms after the
// child starts.
struct Chunk {
  int delay_ms;  // before the bytes are written
  std::string bytes;
};

// What read_terminal_key makes of the chunks, up to end of input: key codes,
// with a cursor report shown as "R<row>;<column>".
std::vector<std::string> keys_of(const std::vector<Chunk>& chunks) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return {};
  }
  pid_t pid = fork();
  // The child leaves through _exit so that it neither runs the test program's exit handlers nor
  // flushes a copy of the parent's stdio buffers.
  if (pid == 0) {
    close(fds[0]);
    for (const Chunk& c : chunks) {
      // With no descriptors, poll is just a sleep in milliseconds; 0 returns at once.
      poll(nullptr, 0, c.delay_ms);
      if (write(fds[1], c.bytes.data(), c.bytes.size()) != ssize_t(c.bytes.size())) _exit(1);
    }
    _exit(0);
  }
  // End of input arrives only when every write end is closed. If the parent kept its copy, the
  // last read below, which has no time limit, would never return.
  close(fds[1]);
  std::vector<std::string> keys;
  KeyBuffer kb;
  // Cleared once, before the loop: bytes read ahead by one call wait here for the next, so
  // clearing it per key would lose them.
  memset(&kb, 0, sizeof kb);
  // The bound stops a reader that never reports KEY_NONE, and also cuts results at 100 keys, so
  // longer inputs need a higher one.
  for (int guard = 0; guard < 100; ++guard) {
    int64_t k = read_terminal_key(fds[0], &kb, -1);
    int code = key_code(k);
    if (code == KEY_NONE) break;
    // The row and column travel in the same 64-bit value as the code, which is why k is kept
    // whole.
    if (code == KEY_CURSOR_REPORT)
      keys.push_back("R" + std::to_string(key_report_row(k)) + ";" +
                     std::to_string(key_report_column(k)));
    else
      keys.push_back(std::to_string(code));
  }
  close(fds[0]);
  int status;
  // Reaps the child so that no zombie is left behind by each case.
  waitpid(pid, &status, 0);
  return keys;
}

std::string code(int c) {
  return std::to_string(c);
}

struct KeyCase {
  const char* name;
  std::vector<Chunk> chunks;
  std::vector<std::string> keys;
};

// The delays bracket the reader's patience after ESC: a 5 ms gap must still join a sequence, a 150
// ms gap must end it. So ESC, 5 ms, "[A" is one KEY_UP, while ESC, 150 ms, "x" is 27 and then 'x'.
// A pause after "ESC [" gives both bytes back as keys, but after "ESC [1" all three are dropped.
TEST(ReadTerminalKey, SplitAndTimedSequences) {
  const KeyCase cases[] = {
      {"plain bytes, high ones too", {{0, "a\xe9\x01"}}, {code('a'), code(0xe9), code(1)}},
      {"up, whole", {{0, "\x1b[A"}}, {code(KEY_UP)}},
      {"up split after ESC", {{0, "\x1b"}, {5, "[A"}}, {code(KEY_UP)}},
      {"ctrl-right split in the middle", {{0, "\x1b[1"}, {5, ";5C"}}, {code(KEY_CTRL_RIGHT)}},
      {"bytes read ahead stay buffered", {{0, "a\x1b[Bb\x1b[3~c"}},
       {code('a'), code(KEY_DOWN), code('b'), code(KEY_DELETE), code('c')}},
      {"lone ESC, then a key much later", {{0, "\x1b"}, {150, "x"}}, {code(27), code('x')}},
      {"ESC x at once is ESC then x (Alt-x)", {{0, "\x1bx"}}, {code(27), code('x')}},
      {"ESC ESC [A: ESC, then up", {{0, "\x1b\x1b[A"}}, {code(27), code(KEY_UP)}},
      {"ESC [ then a pause: ESC and [", {{0, "\x1b["}, {150, "q"}}, {code(27), code('['), code('q')}},
      {"cursor report", {{0, "\x1b[24;80R"}}, {"R24;80"}},
      {"cursor report split", {{0, "\x1b[2"}, {5, "4;8"}, {5, "0R"}, {0, "z"}},
       {"R24;80", code('z')}},
      {"largest cursor report", {{0, "\x1b[32767;32767R"}}, {"R32767;32767"}},
      // Bad input: each is thrown away and the next key still comes through.
      {"unknown sequence ESC [ Z", {{0, "\x1b[Z"}, {5, "q"}}, {code('q')}},
      {"unknown F1 (ESC O P)", {{0, "\x1bOPq"}}, {code('q')}},
      {"report with row 0", {{0, "\x1b[0;5R"}, {5, "q"}}, {code('q')}},
      {"report with a row too large", {{0, "\x1b[32768;1R"}, {5, "q"}}, {code('q')}},
      {"report without a column", {{0, "\x1b[5;R"}, {5, "q"}}, {code('q')}},
      {"ESC and two bytes, then nothing", {{0, "\x1b[1"}, {150, "q"}}, {code('q')}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys_of(c.chunks), c.keys);
  }
}

TEST(ReadTerminalKey, EverySequenceOfTheTable) {
  // The table of sequences after ESC and their keys.
  const struct {
    const char* bytes;
    int key;
  } table[] = {
      {"\x7f", KEY_ALT_BACKSPACE}, {"\b", KEY_ALT_BACKSPACE}, {"d", KEY_ALT_D},
      {"f", KEY_ALT_RIGHT},        {"b", KEY_ALT_LEFT},       {"OA", KEY_UP},
      {"OB", KEY_DOWN},            {"OC", KEY_RIGHT},         {"OD", KEY_LEFT},
      {"OH", KEY_HOME},            {"OF", KEY_END},           {"[A", KEY_UP},
      {"[B", KEY_DOWN},            {"[C", KEY_RIGHT},         {"[D", KEY_LEFT},
      {"[H", KEY_HOME},            {"[F", KEY_END},           {"[1~", KEY_HOME},
      {"[2~", KEY_INSERT},         {"[3~", KEY_DELETE},       {"[4~", KEY_END},
      {"[5~", KEY_PAGE_UP},        {"[6~", KEY_PAGE_DOWN},    {"[7~", KEY_HOME},
      {"[8~", KEY_END},            {"[1;5C", KEY_CTRL_RIGHT}, {"[1;5D", KEY_CTRL_LEFT},
      {"[1;3C", KEY_ALT_RIGHT},    {"[1;3D", KEY_ALT_LEFT},
  };
  std::string all;
  std::vector<std::string> want;
  for (const auto& t : table) {
    // ESC is joined at run time because a hex escape takes every hex digit that follows: "\x1bd"
    // in one literal would not be ESC and d.
    all += std::string("\x1b") + t.bytes;
    want.push_back(code(t.key));
  }
  // All sequences go out in one write, so the reader must find each boundary without the help of a
  // pause; one byte too many or too few upsets the keys after it.
  EXPECT_EQ(keys_of({{0, all}}), want);
  // The codes follow the modifier rule: Alt clears 0x20, Ctrl 0x40.
  EXPECT_EQ(((KEY_RIGHT & 0xff) & ~0x20) - 256, KEY_ALT_RIGHT);
  // Key codes here are negative: the mask takes the low byte, the modifier bit is cleared, and
  // subtracting 256 makes the result negative again.
  EXPECT_EQ(((KEY_LEFT & 0xff) & ~0x40) - 256, KEY_CTRL_LEFT);
}

TEST(ReadTerminalKey, TimeoutsAndInterrupts) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  KeyBuffer kb;
  memset(&kb, 0, sizeof kb);

  // Zeroed first so that a stale EAGAIN cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(key_code(read_terminal_key(fds[0], &kb, 30)), KEY_NONE);
  EXPECT_EQ(errno, EAGAIN) << "a poll that finds nothing";

  // Below -1 there is no poll: the read itself supplies the byte.
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  EXPECT_EQ(key_code(read_terminal_key(fds[0], &kb, -2)), 'k');

  // A signal during the wait ends it at once.
  struct sigaction sa, old;
  memset(&sa, 0, sizeof sa);
  // The handler does nothing but has to exist: by default SIGALRM would kill the process, and an
  // ignored signal would not interrupt the wait. The zeroed sa_flags leave out SA_RESTART, so an
  // interrupted read fails with EINTR too.
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, &old);
  itimerval t;
  memset(&t, 0, sizeof t);
  // Fires once, after 20 ms, as the zeroed it_interval does not rearm the timer.
  t.it_value.tv_usec = 20000;
  setitimer(ITIMER_REAL, &t, nullptr);
  errno = 0;
  EXPECT_EQ(key_code(read_terminal_key(fds[0], &kb, -1)), KEY_NONE);
  EXPECT_EQ(errno, EINTR);
  // Handlers belong to the whole process, so the old one is put back for later tests.
  sigaction(SIGALRM, &old, nullptr);

  // End of input.
  close(fds[1]);
  EXPECT_EQ(key_code(read_terminal_key(fds[0], &kb, -1)), KEY_NONE);
  close(fds[0]);
}

// The result is the number of bytes used, and the code is -1 for an invalid byte. For e6 97 a5 the
// payload bits 6, 0x17 and 0x25 give 0x6000 + 0x5c0 + 0x25 = 0x65e5. Bad input uses one byte, so a
// caller moves on and retries at the next: ed a0 80 would be the surrogate 0xd800, and f4 90 80 80
// would be 0x110000.
TEST(ScreenCharacters, DecodingUtf8) {
  const struct {
    const char* name;
    std::string bytes;
    unsigned length;
    int32_t code;
  } cases[] = {
      {"ASCII", "a", 1, 'a'},
      {"two bytes", "\xc3\xa9", 2, 0xe9},
      {"three bytes", "\xe6\x97\xa5", 3, 0x65e5},
      {"four bytes", "\xf0\x9f\x98\x80", 4, 0x1f600},
      {"highest code point", "\xf4\x8f\xbf\xbf", 4, 0x10ffff},
      // Each of these is one invalid byte: the rest is read on its own.
      {"lone continuation byte", "\x80z", 1, -1},
      {"overlong two bytes", "\xc0\xaf", 1, -1},
      {"overlong three bytes", "\xe0\x80\xaf", 1, -1},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", 1, -1},
      {"surrogate", "\xed\xa0\x80", 1, -1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", 1, -1},
      {"0xf8 and above", "\xf8\x88\x80\x80\x80", 1, -1},
      {"0xff", "\xff", 1, -1},
      {"cut short by the end", "\xe6\x97", 1, -1},
      {"cut short by an ASCII byte", "\xe6\x97z", 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t code = 0;
    EXPECT_EQ(decode_utf8(c.bytes.data(), c.bytes.size(), &code), c.length);
    EXPECT_EQ(code, c.code);
  }
  // The size given is the limit, not the terminating NUL.
  int32_t code;
  // The second byte is there in memory, but a size of 1 puts it out of bounds, so the lead byte
  // counts as cut short.
  EXPECT_EQ(decode_utf8("\xc3\xa9", 1, &code), 1u);
  EXPECT_EQ(code, -1);
}

// Widths are in screen columns. Several codes sit on either side of a range's edge: 0x036f is 0
// and 0x0370 is 1; 0xd7a3 is 2 and 0xd7a4 is 1.
TEST(ScreenCharacters, WidthsAndWhatIsShown) {
  const struct {
    uint32_t code;
    unsigned width;
  } cases[] = {
      {'a', 1},     {0xe9, 1},     {0x0301, 0},   {0x036f, 0},   {0x0370, 1},  {0x200b, 0},
      {0xfe0f, 0},  {0x1100, 2},   {0x3000, 2},   {0x3099, 0},   {0x65e5, 2},  {0xac00, 2},
      {0xd7a3, 2},  {0xd7a4, 1},   {0xff01, 2},   {0xff61, 1},   {0x1f600, 2}, {0x20000, 2},
      {0xe0100, 0}, {0x10ffff, 1}, {0x2603, 1},   {0x2614, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(code_point_width(c.code), c.width) << std::hex << c.code;
  EXPECT_TRUE(shown_as_is('a'));
  // The first code after the C1 controls, 0x80 to 0x9f.
  EXPECT_TRUE(shown_as_is(0xa0));
  EXPECT_FALSE(shown_as_is(-1)) << "an invalid byte";
  EXPECT_FALSE(shown_as_is(0x9b)) << "a C1 control (CSI)";
  EXPECT_FALSE(shown_as_is(0x1b));
  EXPECT_FALSE(shown_as_is(0x7f));
}

}  // namespace
