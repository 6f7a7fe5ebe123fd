// The configuration file reader with the flag sets of its three callers:
// crontab files, the routing name tables and sysctl.conf.
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorbix/config.h"

namespace {

using Tokens = std::vector<std::string>;

// One row of the table. Cases writes input to the file, then passes flags and chars unchanged to
// config_read_line until it returns 0, and compares both the tokens and the messages.
struct ConfigCase {
  const char* name;
  // The bits under CFG_MAX_MASK also size the token array in Cases, so a row must carry a maximum
  // as large as the number of tokens it expects.
  uint32_t flags;
  const char* chars;
  std::string input;
  // A rejected line leaves no entry here, because the same call goes on to the next line. An empty
  // token does count: "a  b" without greedy gives three.
  std::vector<Tokens> lines;  // each call's tokens, until end of file
  // Compared for equality, so a row with "" also proves that nothing was printed.
  std::string diagnostics;    // standard error, all of it
};

// In the crontab and rt rows the last allowed token takes the rest of the line. With at most two
// tokens, "1 a b  " gives "1" and "a b": inner blanks stay, trailing ones go.
const ConfigCase kCases[] = {
    // crontab
    {"crontab: comment cut from the command", CFG_CRONTAB_FLAGS, CFG_CRONTAB_CHARS,
     "0 1 * * * echo a # note\n", {{"0", "1", "*", "*", "*", "echo a"}}, ""},
    {"crontab: the command keeps its inner blanks", CFG_CRONTAB_FLAGS, CFG_CRONTAB_CHARS,
     "\t*/5  *\t* * *   ls  -l \t\n", {{"*/5", "*", "*", "*", "*", "ls  -l"}}, ""},
    {"crontab: comments, blank and indented lines skipped", CFG_CRONTAB_FLAGS, CFG_CRONTAB_CHARS,
     "# header\n\n \t \n   # indented\nA=1\n", {{"A=1"}}, ""},
    {"crontab: fewer fields are still tokens", CFG_CRONTAB_FLAGS, CFG_CRONTAB_CHARS,
     "@reboot  cmd \n", {{"@reboot", "cmd"}}, ""},
    {"crontab: a comment right after a field ends the line", CFG_CRONTAB_FLAGS, CFG_CRONTAB_CHARS,
     "1 2#x y\n", {{"1", "2"}}, ""},
    {"crontab: no token starts at a comment", CFG_CRONTAB_FLAGS, CFG_CRONTAB_CHARS,
     "1 2 3 4 5 # only a comment\n", {{"1", "2", "3", "4", "5"}}, ""},
    {"crontab: no newline at the end", CFG_CRONTAB_FLAGS, CFG_CRONTAB_CHARS, "1 2 3 4 5 x",
     {{"1", "2", "3", "4", "5", "x"}}, ""},

    // rt tables
    {"rt: id and name", CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS, "255\tlocal\n254  main # x\n",
     {{"255", "local"}, {"254", "main"}}, ""},
    // One token where two are needed: reported, and the next line is read.
    {"rt: a lone id is a bad line", CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS, "# t\n100\n200 x\n",
     {{"200", "x"}}, "vorbix: bad line 2: 1 tokens found, 2 needed\n"},
    {"rt: the name takes the rest of the line", CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS,
     "1 a b  \n", {{"1", "a b"}}, ""},
    // The joined line counts both physical lines, so the bad line after it
    // is line 3.
    {"rt: continuation lines are joined and counted", CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS,
     "1 a\\\nb\n100\n", {{"1", "ab"}}, "vorbix: bad line 3: 1 tokens found, 2 needed\n"},
    {"rt: several continuations", CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS, "1\\\n \\\nx\n9\n",
     {{"1", "x"}}, "vorbix: bad line 4: 1 tokens found, 2 needed\n"},
    {"rt: a backslash on the last line is dropped", CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS,
     "1 a\\", {{"1", "a"}}, ""},
    // The id is cut at the comment: one token only.
    {"rt: a comment in the first field", CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS, "7#x y\n", {},
     "vorbix: bad line 1: 1 tokens found, 2 needed\n"},

    // sysctl.conf
    {"sysctl: split at the first '='", CFG_SYSCTL_FLAGS, CFG_SYSCTL_CHARS, "a.b=1=2\n",
     {{"a.b", "1=2"}}, ""},
    {"sysctl: blanks stay in both tokens", CFG_SYSCTL_FLAGS, CFG_SYSCTL_CHARS, " k = v \n",
     {{" k ", " v "}}, ""},
    {"sysctl: comments of both kinds after blanks", CFG_SYSCTL_FLAGS, CFG_SYSCTL_CHARS,
     "  #x\n;y\n\t; z\n#\n \t\nn=1\n", {{"n", "1"}}, ""},
    {"sysctl: '#' later in the line is data", CFG_SYSCTL_FLAGS, CFG_SYSCTL_CHARS, "n=1 # x\n",
     {{"n", "1 # x"}}, ""},
    // No '=' at all.
    {"sysctl: a key alone is a bad line", CFG_SYSCTL_FLAGS, CFG_SYSCTL_CHARS, "x\nn=2\n",
     {{"n", "2"}}, "vorbix: bad line 1: 1 tokens found, 2 needed\n"},

    // Other flag combinations.
    {"without greedy each separator ends a token", config_flags(1, 3, 0), "# ", "a  b\n",
     {{"a", "", "b"}}, ""},
    {"without trim leading separators start an empty token", config_flags(1, 2, 0), "# ",
     " a\n", {{"", "a"}}, ""},
    {"without blank comments an indented comment is data", config_flags(1, 1, 0), "#=",
     "  # x\n", {{"  # x"}}, ""},
    // ';' is then the comment character and '#' a separator.
    {"without its flag no alternative comment", config_flags(1, 2, 0), ";#=", "a#b\n;c\n",
     {{"a", "b"}}, ""},
};

// Gives each test an empty temporary file of its own. The tests fill it through write_input and
// open it by name.
class ConfigReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkstemp replaces the X characters in place, so path_ holds
    // the real name afterwards.
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-config-XXXXXX";
    int fd = mkstemp(path_.data());
    ASSERT_GE(fd, 0);
    // Just the name is needed from here on; write_input and the reader open the file themselves.
    close(fd);
  }
  void TearDown() override { unlink(path_.c_str()); }

  // Mode "w" truncates, so a short input leaves no tail of a longer one before it. A failed
  // assertion returns from this helper alone, not from the calling test.
  void write_input(const std::string& data) {
    FILE* f = fopen(path_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }

  std::string path_;
};

TEST_F(ConfigReaderTest, Cases) {
  for (const ConfigCase& c : kCases) {
    SCOPED_TRACE(c.name);
    write_input(c.input);
    ConfigReader* reader = config_open(path_.c_str());
    ASSERT_NE(reader, nullptr);
    const int most = int(c.flags & CFG_MAX_MASK);
    // One slot for each token the flags allow, since config_read_line gets no array size apart
    // from the flags.
    std::vector<char*> tokens(size_t(most), nullptr);
    std::vector<Tokens> got;
    // Starts after the check of reader, so that a failed open does not leave the test with a
    // capture still running.
    testing::internal::CaptureStderr();
    int count;
    while ((count = config_read_line(reader, tokens.data(), c.flags, c.chars)) > 0) {
      Tokens line;
      // Goes over all slots, not just the filled ones. With a maximum of six, "@reboot  cmd" fills
      // slots 0 and 1, and slots 2 to 5 must be null.
      for (int i = 0; i < most; ++i) {
        if (i < count) {
          EXPECT_NE(tokens[size_t(i)], nullptr);
          // Copies the text now, because the slot is overwritten below and the next call may reuse
          // the reader's storage.
          if (tokens[size_t(i)]) line.push_back(tokens[size_t(i)]);
        } else {
          EXPECT_EQ(tokens[size_t(i)], nullptr) << "slot " << i << " not cleared";
        }
      }
      got.push_back(line);
      // Poison the slots so that stale pointers from this line would show.
      for (char*& t : tokens) t = const_cast<char*>("stale");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostics);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(config_read_line(reader, tokens.data(), c.flags, c.chars), 0);  // stays at the end
    config_close(reader);
  }
}

TEST_F(ConfigReaderTest, LineNumberCountsPhysicalLines) {
  write_input("a 1\\\n2\\\n3\n\n# c\nb 4\n");
  ConfigReader* reader = config_open(path_.c_str(), config_fopen_silent);
  ASSERT_NE(reader, nullptr);
  char* tokens[2];
  ASSERT_EQ(config_read_line(reader, tokens, CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS), 2);
  // The pieces are joined with nothing between them: "1", "2" and "3" become "123".
  EXPECT_STREQ(tokens[1], "123");
  EXPECT_EQ(reader->line_number, 3u);
  ASSERT_EQ(config_read_line(reader, tokens, CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS), 2);
  EXPECT_EQ(reader->line_number, 6u);
  config_close(reader);
}

TEST_F(ConfigReaderTest, LongJoinedLine) {
  // Far beyond any first buffer size, and joined from many pieces.
  std::string piece(5000, 'v');
  std::string input = "key ";
  for (int i = 0; i < 40; ++i) input += piece + "\\\n";
  input += "end\n";
  write_input(input);
  ConfigReader* reader = config_open(path_.c_str());
  ASSERT_NE(reader, nullptr);
  char* tokens[2];
  ASSERT_EQ(config_read_line(reader, tokens, CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS), 2);
  EXPECT_STREQ(tokens[0], "key");
  // 40 pieces of 5000 bytes plus "end" are 200003 bytes. The backslashes and newlines must not be
  // counted.
  EXPECT_EQ(strlen(tokens[1]), 40 * piece.size() + 3);
  EXPECT_EQ(reader->line_number, 41u);
  config_close(reader);
}

// Both opens fail, but the expected text holds one message: config_fopen_silent suppresses the
// second.
TEST_F(ConfigReaderTest, OpenFailures) {
  std::string missing = path_ + ".missing";
  testing::internal::CaptureStderr();
  EXPECT_EQ(config_open(missing.c_str()), nullptr);
  EXPECT_EQ(config_open(missing.c_str(), config_fopen_silent), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorbix: " + missing + ": No such file or directory\n");

  char* tokens[2] = {};
  // A null reader behaves like a file at its end, so a caller may read and close without checking
  // the result of config_open.
  EXPECT_EQ(config_read_line(nullptr, tokens, CFG_RT_TABLE_FLAGS, CFG_RT_TABLE_CHARS), 0);
  config_close(nullptr);
}

// Closing the reader closes standard input too, which the test program must
// not lose: the check runs in a child of its own.
int read_sysctl_from_stdin(const char* path) {
  // Each step that can fail has its own exit code, so the status reported by the death test names
  // the step.
  if (!freopen(path, "r", stdin)) return 2;
  ConfigReader* reader = config_open("-");
  if (!reader || reader->stream != stdin) return 3;
  char* tokens[2];
  if (config_read_line(reader, tokens, CFG_SYSCTL_FLAGS, CFG_SYSCTL_CHARS) != 2) return 4;
  // The sysctl flags do not trim, so "net.x = 1" splits into "net.x " and " 1", with the blanks
  // around '=' kept.
  if (strcmp(tokens[0], "net.x ") != 0 || strcmp(tokens[1], " 1") != 0) return 5;
  config_close(reader);
  if (fcntl(0, F_GETFD) != -1) return 6;  // descriptor 0 must be closed now
  return 0;
}

TEST_F(ConfigReaderTest, DashReadsStandardInput) {
  write_input("net.x = 1\n");
  // EXPECT_EXIT runs the statement in a child process. _exit turns the returned code into its
  // status without running the exit handlers inherited from the test program.
  EXPECT_EXIT(_exit(read_sysctl_from_stdin(path_.c_str())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
