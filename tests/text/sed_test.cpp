// sed: addresses and ranges, the commands, s and its empty-match rules,
// script assembly, passes over the operands, terminators, -i and the errors.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

// The sanitizers' regexec and memmem interceptors measure the whole text
// on every call, which makes any restarting search quadratic under them; the
// line is kept short there and the release run shows the search is linear.
constexpr size_t LONG_LINE = vxt::under_sanitizer ? 48 * 1024 : 3 * 1024 * 1024;

namespace {

using vxt::AppletCase;

// Expected values agree with GNU sed 4.9 unless a comment says otherwise.
TEST(Sed, AddressesAndRanges) {
  const std::string five = "1\n2\n3\n4\n5\n";
  vxt::expect_applets({
      {"line number", {"sed", "-n", "2p"}, five, "2\n"},
      {"last line", {"sed", "-n", "$p"}, five, "5\n"},
      {"numeric range", {"sed", "2,4d"}, five, "1\n5\n"},
      {"range to the end", {"sed", "-n", "4,$p"}, five, "4\n5\n"},
      // An end not after the start closes the range on its first line.
      {"backwards range", {"sed", "-n", "2,1p"}, five, "2\n"},
      {"addr,+N", {"sed", "1,+2d"}, five, "4\n5\n"},
      {"addr,+N restarts at each match", {"sed", "-n", "/[24]/,+1p"}, five, "2\n3\n4\n5\n"},
      {"regex range", {"sed", "-n", "/2/,/4/p"}, five, "2\n3\n4\n"},
      // The end expression is not tried on the line that opened the range.
      {"regex range not closed on its first line", {"sed", "-n", "/a/,/a/p"}, "a\nb\na\nc\n",
       "a\nb\na\n"},
      {"range reopens", {"sed", "-n", "/a/,/b/p"}, "a\nb\nc\na\nx\n", "a\nb\na\nx\n"},
      // Line 0 is no address here (GNU's 0,/re/ extension is not provided):
      // the range can never start.
      {"0,/re/ starts nothing", {"sed", "0,/x/d"}, "x\ny\n", "x\ny\n"},
      {"inverted", {"sed", "2!d"}, five, "2\n"},
      {"inverted range", {"sed", "2,4!d"}, five, "2\n3\n4\n"},
      {"custom delimiter", {"sed", "-n", "\\,3,p"}, five, "3\n"},
      {"empty regex is the last one", {"sed", "-n", "/3/{//p}"}, five, "3\n"},
      {"nested blocks", {"sed", "-n", "2,4{/3/!{p}}"}, five, "2\n4\n"},
  });
}

TEST(Sed, Substitution) {
  vxt::expect_applets({
      {"first match", {"sed", "s/a/b/"}, "aaa\n", "baa\n"},
      {"global", {"sed", "s/a/b/g"}, "aaa\n", "bbb\n"},
      {"second occurrence", {"sed", "s/a/b/2"}, "aaa\n", "aba\n"},
      {"only the second", {"sed", "s/x/y/2"}, "xxxx\n", "xyxx\n"},
      // GNU keeps the line: its 2 means a second match of ^a, which cannot
      // exist. Here the occurrence of an anchored pattern is ignored.
      {"anchored pattern ignores occurrence", {"sed", "s/^a/b/2"}, "aaa\n", "baa\n"},
      {"anchor only at the line start", {"sed", "s/^a/b/g"}, "aaa\n", "baa\n"},
      {"empty matches after a non-empty one", {"sed", "s/c*/R/g"}, "cccd\n", "RdR\n"},
      {"empty matches everywhere", {"sed", "s/x*/-/g"}, "abc\n", "-a-b-c-\n"},
      {"second empty match", {"sed", "s/x*/-/2"}, "abc\n", "a-bc\n"},
      {"empty line, second empty match", {"sed", "s/x*/-/2"}, "\n", "\n"},
      {"groups and &", {"sed", "s/\\(he\\)\\(llo\\)/\\2[&]\\1/"}, "hello\n", "llo[hello]he\n"},
      {"extended groups", {"sed", "-E", "s/(a+)(b+)/\\2\\1/"}, "aabbb\n", "bbbaa\n"},
      {"-r is -E", {"sed", "-r", "s/a{2}/X/"}, "aaa\n", "Xa\n"},
      {"escaped & and delimiter", {"sed", "s/a/\\&\\//"}, "a\n", "&/\n"},
      {"other delimiter", {"sed", "s|/|\\||g"}, "a/b/c\n", "a|b|c\n"},
      {"delimiter inside brackets", {"sed", "s/[/]/x/"}, "a/b\n", "axb\n"},
      {"newline in replacement", {"sed", "s/ /\\n/"}, "a b\n", "a\nb\n"},
      {"tab escape in pattern", {"sed", "s/\\t/T/"}, "a\tb\n", "aTb\n"},
      {"case-insensitive flag", {"sed", "s/X/-/Ig"}, "xaXb\n", "-a-b\n"},
      {"print flag with -n", {"sed", "-n", "s/a/b/p"}, "a\nc\n", "b\n"},
      {"flags then comment", {"sed", "s/a/b/g # all of them"}, "aa\n", "bb\n"},
      {"plain-string pattern", {"sed", "s/a.b/X/"}, "a.b axb\n", "X axb\n"},
      {"escaped dot is plain", {"sed", "s/a\\.b/X/"}, "axb a.b\n", "axb X\n"},
      {"unset group inserts nothing", {"sed", "-E", "s/(x)?a/[\\1]/"}, "a\n", "[]\n"},
  });
}

TEST(Sed, Commands) {
  vxt::expect_applets({
      {"p doubles", {"sed", "p"}, "a\nb\n", "a\na\nb\nb\n"},
      {"d", {"sed", "/b/d"}, "a\nb\nc\n", "a\nc\n"},
      {"a one-liner", {"sed", "1a foo"}, "a\nb\n", "a\nfoo\nb\n"},
      {"a with continued line", {"sed", "1a\\\nfoo"}, "a\nb\n", "a\nfoo\nb\n"},
      {"a keeps blanks after the backslash", {"sed", "1a\\  foo"}, "a\n", "a\n  foo\n"},
      {"a with escapes", {"sed", "1a x\\ty\\\\z"}, "a\n", "a\nx\ty\\z\n"},
      {"i", {"sed", "2i\\\nnew"}, "a\nb\n", "a\nnew\nb\n"},
      {"c on a range prints once", {"sed", "1,2c\\\nX"}, "a\nb\nc\n", "X\nc\n"},
      {"c on single lines", {"sed", "/[ab]/c X"}, "a\nb\nc\n", "X\nX\nc\n"},
      {"y", {"sed", "y/abc/xyz/"}, "aabbcc\n", "xxyyzz\n"},
      // GNU refuses lists of unequal length; here the extra source goes.
      {"y up to the shorter list", {"sed", "y/abc/xy/"}, "abc\n", "xyc\n"},
      {"y with brackets", {"sed", "y/[]/()/"}, "[a]\n", "(a)\n"},
      {"= numbers", {"sed", "-n", "$="}, "a\nb\nc\n", "3\n"},
      {"n prints and moves on", {"sed", "n;d"}, "1\n2\n3\n4\n", "1\n3\n"},
      {"N joins", {"sed", "N;s/\\n/-/"}, "1\n2\n3\n", "1-2\n3\n"},
      {"N;P;D window", {"sed", "$!N;P;D"}, "a\nb\nc\n", "a\nb\nc\n"},
      {"hold: reverse lines", {"sed", "1!G;h;$!d"}, "a\nb\nc\n", "c\nb\na\n"},
      {"H and x", {"sed", "-n", "H;${x;s/\\n/,/g;p}"}, "a\nb\n", ",a,b\n"},
      {"g with empty hold", {"sed", "g"}, "a\n", "\n"},
      {"q keeps the line", {"sed", "2q"}, "a\nb\nc\n", "a\nb\n"},
      {"q runs the append queue", {"sed", "1{a x\nq}"}, "a\nb\n", "a\nx\n"},
      {"join all lines with a loop", {"sed", ":a;N;$!ba;s/\\n/,/g"}, "a\nb\nc\n", "a,b,c\n"},
      {"t branches after a substitution", {"sed", "s/o/0/;t;s/t/T/"}, "one\ntwx\n", "0ne\nTwx\n"},
      {"T branches without one", {"sed", "s/o/0/;T;s/t/T/"}, "one\nxy\n", "0ne\nxy\n"},
      {"t loop", {"sed", ":a;s/aa/a/;ta"}, "aaaaa\n", "a\n"},
      // l is accepted and does nothing (GNU prints the line escaped).
      {"l does nothing", {"sed", "-n", "l"}, "a\tb\n", ""},
      {"braces and separators", {"sed", "-n", "/b/{p;p}"}, "a\nb\n", "b\nb\n"},
      {"comment", {"sed", "p # print\n"}, "a\n", "a\na\n"},
  });
}

TEST(Sed, QuietModeAndScriptAssembly) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("script", "#n\n/b/p\n");
  d.write("cont", "1a\\\n");
  vxt::expect_applets({
      {"-n", {"sed", "-n", "p"}, "a\n", "a\n"},
      {"--quiet", {"sed", "--quiet", "p"}, "a\n", "a\n"},
      {"#n first in the script", {"sed", "#n\np"}, "a\n", "a\n"},
      {"#n first in a script file", {"sed", "-f", "script"}, "a\nb\n", "b\n"},
      {"#n as the first -e", {"sed", "-e", "#n", "-e", "p"}, "a\n", "a\n"},
      // A comment starting with n later in the script is only a comment; if
      // it silenced the run, sed -i would empty the file.
      {"#n later is a comment", {"sed", "-e", "p", "-e", "#normalize"}, "a\n", "a\na\n"},
      {"#n after a command", {"sed", "p;#no"}, "a\n", "a\na\n"},
      {"#n not at column 0", {"sed", " #n\np"}, "a\n", "a\na\n"},
      {"-e pieces in order", {"sed", "-e", "s/a/b/", "-e", "s/b/c/"}, "a\n", "c\n"},
      {"-e continued by the next -e", {"sed", "-e", "1a\\", "-e", "added"}, "a\n", "a\nadded\n"},
      // The script ends inside the continuation: an empty line completes it.
      {"continuation completed at the end", {"sed", "-f", "cont"}, "a\n", "a\n\n"},
      {"-e with several lines", {"sed", "-e", "1{\np\n}"}, "a\nb\n", "a\na\nb\n"},
      {"--expression", {"sed", "--expression=s/a/b/"}, "a\n", "b\n"},
      {"script from stdin with -f -", {"sed", "-f", "-", "script"}, "s/n/N/\n", "#N\n/b/p\n"},
      {"--version", {"sed", "--version"}, "", "This is not GNU sed version 4.0\n"},
      {"no script", {"sed"}, "", "", "", 1, vxt::ERR_ANY},
  });
}

TEST(Sed, OperandsPassesAndTerminators) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("f1", "1\n2\n");
  d.write("f2", "3\n4");
  vxt::expect_applets({
      {"files form one stream", {"sed", "-n", "$p", "f1", "f2"}, "", "4"},
      {"numbering runs across files", {"sed", "-n", "3p", "f1", "f2"}, "", "3\n"},
      // "-" ends a pass: its last line is $. A line-number address is used
      // up once it matched, so 1p does not match again in f2's pass.
      {"- closes the pass", {"sed", "-n", "$p;1p", "f1", "-", "f2"}, "x\ny\n", "1\ny\n4"},
      {"line numbers restart after -", {"sed", "=", "f1", "-", "f2"}, "x\n",
       "1\n1\n2\n2\n3\nx\n1\n3\n2\n4"},
      // The last line had no newline; one is inserted only because more
      // output follows it.
      {"missing final newline kept", {"sed", "p"}, "a\nb", "a\na\nb\nb"},
      {"s keeps the missing newline", {"sed", "s/b/c/"}, "a\nb", "a\nc"},
      {"a after an unterminated line", {"sed", "$a end"}, "a", "a\nend"},
      // GNU only splits at newlines; here a NUL ends a line too and is
      // written back as it was.
      {"NUL terminators kept", {"sed", "s/./X/"}, std::string("ab\0cd\0", 6),
       std::string("Xb\0Xd\0", 6)},
      {"missing file is skipped", {"sed", "p", "f1", "nope", "f2"}, "",
       "1\n1\n2\n2\n3\n3\n4\n4", "sed: can't open 'nope': No such file or directory\n", 1},
  });
}

TEST(Sed, WriteAndReadFiles) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("in", "a\nb\nc\n");
  d.write("r", "r1\nr2\n");
  vxt::expect_applets({
      {"w and s///w share one stream", {"sed", "-n", "/a/w out\ns/c/C/w out", "in"}, "", ""},
  });
  EXPECT_EQ(d.read("out"), "a\nC\n");
  vxt::expect_applets({
      {"r queues the file", {"sed", "2r r", "in"}, "", "a\nb\nr1\nr2\nc\n"},
      {"r of a missing file is silent", {"sed", "1r nope", "in"}, "", "a\nb\nc\n"},
      {"w to /dev/stdout keeps order", {"sed", "w /dev/stdout", "in"}, "", "a\na\nb\nb\nc\nc\n"},
  });
}

// Each row is bad input; the messages are sed's own, status 1.
TEST(Sed, ParseAndRunErrors) {
  vxt::expect_applets({
      {"unterminated s", {"sed", "s/a/b"}, "a\n", "", "sed: unmatched '/'\n", 1},
      {"unterminated address", {"sed", "/a"}, "a\n", "", "sed: unmatched '/'\n", 1},
      {"s without delimiter", {"sed", "s"}, "a\n", "",
       "sed: bad format in substitution expression\n", 1},
      {"unknown s flag", {"sed", "s/a/b/z"}, "a\n", "",
       "sed: bad option in substitution expression\n", 1},
      {"unknown command", {"sed", "k"}, "a\n", "", "sed: unsupported command k\n", 1},
      {"step addresses are not supported", {"sed", "1~2p"}, "a\n", "",
       "sed: unsupported command ~\n", 1},
      {"comma without address", {"sed", "1,p"}, "a\n", "", "sed: no address after comma\n", 1},
      {"address without command", {"sed", "1"}, "a\n", "", "sed: missing command\n", 1},
      {"a takes one address", {"sed", "1,2a x"}, "a\n", "",
       "sed: command 'a' uses only one address\n", 1},
      {"no previous regexp", {"sed", "//p"}, "a\n", "", "sed: no previous regexp\n", 1},
      {"s with empty pattern and none before", {"sed", "s//x/"}, "a\n", "",
       "sed: no previous regexp\n", 1},
      {"empty file name", {"sed", "w"}, "a\n", "", "sed: empty filename\n", 1},
      {"bad regex", {"sed", "s/\\(/x/"}, "a\n", "", "sed: bad regex '\\(': ", 1,
       vxt::ERR_SUBSTRING},
      {"missing label", {"sed", "bnowhere"}, "a\n", "",
       "sed: can't find label for jump to 'nowhere'\n", 1},
      // An open { is only noticed when a line makes sed skip the block.
      {"open brace never skipped", {"sed", "{p"}, "a\n", "a\na\n"},
      {"open brace skipped", {"sed", "2{p"}, "a\nb\n", "", "sed: unterminated {\n", 1},
      {"script file missing", {"sed", "-f", "nope"}, "", "",
       "sed: can't open 'nope': No such file or directory\n", 1},
      {"-i without files", {"sed", "-i", "p"}, "", "", "sed: -i requires an argument\n", 1},
  });
}

TEST(Sed, WriteErrorIsStatus4) {
  vxt::RunOptions o;
  o.args = {"sed", "p"};
  o.in = "a\n";
  o.stdout_mode = vxt::OUT_DEV_FULL;
  vxt::expect_result(vxt::run(o), "sed p >/dev/full", "", "sed: write error\n", 4);
}

// A line of several megabytes with a match every other byte: the global
// substitution must restart inside the line without rescanning it (the
// harness timeout catches a quadratic search).
TEST(Sed, LongLineGlobalSubstitution) {
  std::string line;
  for (size_t i = 0; i < LONG_LINE; ++i) line += (i % 2) ? 'x' : '-';
  std::string expected = line;
  for (char& c : expected)
    if (c == 'x') c = 'y';
  vxt::RunResult plain = vxt::run_applet({"sed", "s/x/y/g"}, line + "\n");
  EXPECT_TRUE(plain.exited(0)) << vxt::describe(plain);
  EXPECT_TRUE(plain.out == expected + "\n");
  // A regex that is not a plain string goes through regexec.
  vxt::RunResult regex = vxt::run_applet({"sed", "s/[x]/y/g"}, line + "\n");
  EXPECT_TRUE(regex.exited(0)) << vxt::describe(regex);
  EXPECT_TRUE(regex.out == expected + "\n");
}

// The same scripts through GNU sed in POSIX mode, where both follow POSIX.
TEST(Sed, AgreesWithGnuSed) {
  REQUIRE_COMMAND("sed");
  const std::string input = "alpha beta\ngamma\n\ndelta alpha\nepsilon\nbeta beta beta\n";
  const std::vector<std::vector<std::string>> scripts = {
      {"s/a/A/g"},
      {"-n", "/alpha/,/delta/p"},
      {"s/\\(b\\)\\(e\\)/\\2\\1/2"},
      {"-n", "$!{h;d};x;G;p"},
      {"/^$/d;s/[aeiou]*/<&>/g"},
      {"-E", "s/(a|e)+/_/g"},
      {"2,4{s/a/X/;s/e/Y/}"},
      {"-n", "/beta/{=;p}"},
      {"y/abg/ABG/"},
  };
  for (const auto& args : scripts) {
    std::vector<std::string> ours = {"sed"};
    ours.insert(ours.end(), args.begin(), args.end());
    std::vector<std::string> gnu = {"sed", "--posix"};
    gnu.insert(gnu.end(), args.begin(), args.end());
    SCOPED_TRACE(vxt::quote_args(ours));
    vxt::RunResult a = vxt::run_applet(ours, input);
    vxt::RunResult b = vxt::run_program(gnu, input);
    EXPECT_TRUE(a.exited(0)) << vxt::describe(a);
    EXPECT_EQ(a.out, b.out);
  }
}

std::vector<std::string> folder_entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SedInPlace, ContentsSuffixAndTerminators) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "one\ntwo\n");
  d.write("b", "x\ny");  // no final newline
  vxt::RunResult r = vxt::run_applet({"sed", "-i.orig", "s/o/0/g;$s/$/!/", "a", "b"});
  vxt::expect_result(r, "sed -i.orig", "", "", 0);
  // Each file is its own pass: $ is the last line of each.
  EXPECT_EQ(d.read("a"), "0ne\ntw0!\n");
  EXPECT_EQ(d.read("b"), "x\ny!");
  EXPECT_EQ(d.read("a.orig"), "one\ntwo\n");
  EXPECT_EQ(d.read("b.orig"), "x\ny");
  EXPECT_EQ(folder_entries(d.path()), (std::vector<std::string>{"a", "a.orig", "b", "b.orig"}));
  // Numeric ranges start again in every file.
  d.write("c", "1\n2\n");
  d.write("e", "1\n2\n");
  vxt::expect_result(vxt::run_applet({"sed", "-i", "1d", "c", "e"}), "sed -i 1d", "", "", 0);
  EXPECT_EQ(d.read("c"), "2\n");
  EXPECT_EQ(d.read("e"), "2\n");
  // The output goes to the file, not to standard output; i and = too.
  d.write("f", "a\n");
  vxt::expect_result(vxt::run_applet({"sed", "-i", "=;i\\\ntop", "f"}), "sed -i =", "", "", 0);
  EXPECT_EQ(d.read("f"), "1\ntop\na\n");
}

TEST(SedInPlace, ModeAndOwnerKept) {
  vxt::TempDir& d = vxt::test_dir();
  struct Row {
    const char* name;
    mode_t mode;
    bool chown_away;  // give the file to uid/gid 65534 first (needs root)
  };
  const Row rows[] = {
      {"plain", 0644, false},     {"private", 0600, false}, {"read-only", 0444, false},
      {"setuid", 04755, true},    {"setgid", 02750, true},  {"sticky-exec", 01777, false},
      {"other owner", 0640, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.chown_away && geteuid() != 0) continue;
    std::string path = d.file(row.name);
    d.write(row.name, "keep\n");
    if (row.chown_away) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
    vxt::expect_result(vxt::run_applet({"sed", "-i", "s/keep/kept/", row.name}), row.name, "", "",
                       0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    if (row.chown_away) {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(d.read(row.name), "kept\n");
  }
}

// Hard links and symbolic links end as with GNU sed -i: the edited name
// becomes a new file, the other link and the link target keep the old text.
TEST(SedInPlace, LinkedTargets) {
  REQUIRE_COMMAND("sed");
  for (bool gnu : {false, true}) {
    SCOPED_TRACE(gnu ? "GNU sed" : "vorbix sed");
    vxt::TempDir d;
    d.write("file", "old\n");
    ASSERT_EQ(link(d.file("file").c_str(), d.file("hard").c_str()), 0);
    d.write("target", "old\n");
    d.symlink("target", "soft");
    vxt::RunOptions o;
    o.cwd = d.path();
    o.system_program = gnu;
    o.args = {"sed", "-i", "s/old/new/", "hard", "soft"};
    vxt::expect_result(vxt::run(o), "sed -i hard soft", "", "", 0);
    EXPECT_EQ(d.read("hard"), "new\n");
    EXPECT_EQ(d.read("file"), "old\n");
    struct stat st;
    ASSERT_EQ(lstat(d.file("soft").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(d.read("soft"), "new\n");
    EXPECT_EQ(d.read("target"), "old\n");
  }
}

// A fatal error in the middle of a file leaves the original as it was and
// no temporary file behind.
TEST(SedInPlace, FatalErrorLeavesOriginal) {
  vxt::TempDir& d = vxt::test_dir();
  const std::string original = "line 1\nline 2\nline 3\n";
  const std::vector<std::vector<std::string>> failing = {
      {"sed", "-i", "s/line/LINE/;2bnowhere", "f"},  // a label missing at run time
      {"sed", "-i", "s/line/LINE/;3{p", "f"},        // a block skipped on line 1
  };
  for (const auto& args : failing) {
    SCOPED_TRACE(vxt::quote_args(args));
    d.write("f", original);
    vxt::RunResult r = vxt::run_applet(args);
    EXPECT_TRUE(r.exited(1)) << vxt::describe(r);
    EXPECT_EQ(d.read("f"), original);
    EXPECT_EQ(folder_entries(d.path()), std::vector<std::string>{"f"});
  }
  // An unreadable operand is skipped, not replaced by an empty file; the
  // next one is still edited.
  d.write("g", "g\n");
  vxt::RunResult r = vxt::run_applet({"sed", "-i", "s/g/G/", "nope", "g"});
  vxt::expect_result(r, "sed -i nope g", "", "sed: can't stat 'nope': No such file or directory\n",
                     1);
  EXPECT_EQ(d.read("g"), "G\n");
  d.mkdir("dir");
  r = vxt::run_applet({"sed", "-i", "p", "dir"});
  vxt::expect_result(r, "sed -i dir", "", "sed: can't edit 'dir': not a regular file\n", 1);
}

}  // namespace

namespace {

// As an unprivileged user: a file that cannot be read is skipped, and a
// folder that cannot take the temporary file stops the edit; both leave
// the file as it was.
TEST(SedInPlace, PermissionsAsUnprivilegedUser) {
  REQUIRE_ROOT();
  REQUIRE_COMMAND("setpriv");
  vxt::TempDir& d = vxt::test_dir();
  ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
  d.write("closed", "a\n", 0600);
  d.write("readable", "a\n", 0644);
  const std::string sed = std::string(VORBIX_BIN_DIR) + "/sed";
  vxt::RunOptions o;
  o.system_program = true;
  o.cwd = d.path();
  o.args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sed, "-i", "s/a/b/",
            "closed"};
  vxt::expect_result(vxt::run(o), "unreadable", "", "sed: can't open 'closed': Permission denied\n",
                     1);
  o.args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sed, "-i", "s/a/b/",
            "readable"};
  vxt::expect_result(vxt::run(o), "folder not writable", "", "sed: can't create temp file '", 1,
                     vxt::ERR_SUBSTRING);
  EXPECT_EQ(d.read("closed"), "a\n");
  EXPECT_EQ(d.read("readable"), "a\n");
  EXPECT_EQ(folder_entries(d.path()), (std::vector<std::string>{"closed", "readable"}));
}

}  // namespace
