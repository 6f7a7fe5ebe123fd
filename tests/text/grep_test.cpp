// grep, egrep, fgrep: selection rules, output forms, context, counts and
// listings, recursion and the exit statuses.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "vorbix/regex_search.h"

// The sanitizers' regexec and memmem interceptors measure the whole text
// on every call, which makes any restarting search quadratic under them; the
// line is kept short there and the release run shows the search is linear.
constexpr size_t LONG_LINE = vxt::under_sanitizer ? 48 * 1024 : 3 * 1024 * 1024;

namespace {

using vxt::AppletCase;

// Expected values agree with GNU grep 3.8 unless a comment says otherwise.
TEST(Grep, Selection) {
  vxt::expect_applets({
      {"basic regex", {"grep", "a.c"}, "abc\nxyz\naxc\n", "abc\naxc\n"},
      {"no match is status 1", {"grep", "q"}, "abc\n", "", "", 1},
      {"invert", {"grep", "-v", "b"}, "abc\nxyz\n", "xyz\n"},
      {"ignore case", {"grep", "-i", "ABC"}, "aBc\nxyz\n", "aBc\n"},
      {"extended", {"grep", "-E", "a+b|^z"}, "aab\nzz\nb\n", "aab\nzz\n"},
      {"egrep is -E", {"egrep", "(ab){2}"}, "abab\nab\n", "abab\n"},
      {"fgrep is -F", {"fgrep", "a.c"}, "abc\na.c\n", "a.c\n"},
      {"-F with -i", {"grep", "-Fi", "A.C"}, "a.C\nabc\n", "a.C\n"},
      {"several -e", {"grep", "-e", "x", "-e", "b"}, "abc\nxyz\nq\n", "abc\nxyz\n"},
      {"pattern with newlines is several", {"grep", "x\nb"}, "abc\nxyz\nq\n", "abc\nxyz\n"},
      {"empty pattern matches all", {"grep", ""}, "a\n\n", "a\n\n"},
      {"whole word", {"grep", "-w", "ab"}, "abc\nx ab y\nab\n_ab\n", "x ab y\nab\n"},
      // The first match adjoins a letter; the retry after it finds one that does not.
      {"whole word retried", {"grep", "-w", "ab"}, "abab ab\n", "abab ab\n"},
      {"fixed whole word retried", {"grep", "-Fw", "ab"}, "xab ab\n", "xab ab\n"},
      {"whole line", {"grep", "-x", "ab"}, "ab\nabc\n", "ab\n"},
      {"whole line regex", {"grep", "-x", "a*"}, "aaa\naab\n", "aaa\n"},
      {"whole line fixed", {"grep", "-Fx", "a.b"}, "a.b\na.bc\naxb\n", "a.b\n"},
      {"plain-looking regex with escapes", {"grep", "a\\.b"}, "axb\na.b\n", "a.b\n"},
      {"anchors", {"grep", "^a$"}, "a\nba\nab\n", "a\n"},
      // NUL bytes inside a line are searched like other bytes.
      {"NUL inside a line", {"grep", "-c", "y"}, std::string("x\0y\nz\n", 6), "1\n"},
      {"last line without newline", {"grep", "b"}, "a\nb", "b\n"},
  });
}

TEST(Grep, OnlyMatching) {
  vxt::expect_applets({
      {"longest match", {"grep", "-o", "a*"}, "baab\n", "aa\n"},
      {"every match", {"grep", "-o", "[0-9]\\+"}, "a1b22c333\n", "1\n22\n333\n"},
      // The text as it stands in the line, not the pattern.
      {"-i keeps the line's case", {"grep", "-oi", "hello"}, "Hello HELLO\n", "Hello\nHELLO\n"},
      {"-F -i keeps the line's case", {"grep", "-oiF", "hello"}, "hELLo\n", "hELLo\n"},
      // Matches of all patterns, left to right.
      {"several patterns in order", {"grep", "-o", "-e", "b", "-e", "a"}, "abcab\n",
       "a\nb\na\nb\n"},
      {"overlapping patterns: leftmost, longest", {"grep", "-o", "-e", "ab", "-e", "abc"},
       "abcd ab\n", "abc\nab\n"},
      {"with line numbers and names", {"grep", "-onH", "o"}, "xo\nfoo\n",
       "(standard input):1:o\n(standard input):2:o\n(standard input):2:o\n"},
      {"whole words only", {"grep", "-ow", "ab"}, "ab abc ab\n", "ab\nab\n"},
      {"-o -v prints nothing", {"grep", "-ov", "x"}, "a\nx\n", ""},
  });
}

TEST(Grep, CountsListsAndLimits) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "x\nab\n");
  d.write("b", "ab\nab\ny\n");
  d.write("c", "none\n");
  vxt::expect_applets({
      {"count per file", {"grep", "-c", "ab", "a", "b"}, "", "a:1\nb:2\n"},
      {"count one file", {"grep", "-c", "ab", "b"}, "", "2\n"},
      {"count inverted", {"grep", "-vc", "ab", "b"}, "", "1\n"},
      {"list matching once", {"grep", "-l", "ab", "a", "b", "c"}, "", "a\nb\n"},
      {"list missing", {"grep", "-L", "ab", "a", "b", "c"}, "", "c\n"},
      {"names with -H", {"grep", "-H", "x", "a"}, "", "a:x\n"},
      {"no names with -h", {"grep", "-h", "ab", "a", "b"}, "", "ab\nab\nab\n"},
      {"-h then -H", {"grep", "-hH", "x", "a"}, "", "a:x\n"},
      {"line numbers", {"grep", "-n", "ab", "b"}, "", "1:ab\n2:ab\n"},
      {"max count", {"grep", "-m1", "ab", "b"}, "", "ab\n"},
      {"max count per file with -c", {"grep", "-m1", "-c", "ab", "a", "b"}, "", "a:1\nb:1\n"},
      {"max count 0", {"grep", "-m0", "ab", "b"}, "", "", "", 1},
      {"quiet", {"grep", "-q", "ab", "a"}, "", ""},
      {"-c turns off line numbers", {"grep", "-cn", "ab", "b"}, "", "2\n"},
      {"-f file", {"grep", "-f", "c", "a", "c"}, "", "c:none\n"},
      {"-f /dev/null selects nothing", {"grep", "-f", "/dev/null"}, "a\nb\n", "", "", 1},
      {"-v -f /dev/null selects all", {"grep", "-v", "-f", "/dev/null"}, "a\nb\n", "a\nb\n"},
      {"-f - reads patterns from stdin", {"grep", "-f", "-", "a", "b"}, "y\n", "b:y\n"},
      {"-e and -f together", {"grep", "-e", "x", "-f", "c", "a", "c"}, "", "a:x\nc:none\n"},
  });
}

TEST(Grep, Context) {
  const std::string nine = "1\n2\n3\n4\n5\n6\n7\n8\n9\n";
  vxt::expect_applets({
      {"after", {"grep", "-A1", "3"}, nine, "3\n4\n"},
      {"before", {"grep", "-B2", "3"}, nine, "1\n2\n3\n"},
      {"groups apart get --", {"grep", "-A1", "-B1", "-e", "3", "-e", "7"}, nine,
       "2\n3\n4\n--\n6\n7\n8\n"},
      {"adjacent groups join", {"grep", "-A1", "-e", "3", "-e", "5"}, nine, "3\n4\n5\n6\n"},
      {"context separators with -n", {"grep", "-n", "-C1", "5"}, nine, "4-4\n5:5\n6-6\n"},
      {"-C applies where -A is not given", {"grep", "-A0", "-C1", "5"}, nine, "4\n5\n6\n"},
      {"-A after -C wins", {"grep", "-C1", "-A0", "5"}, nine, "4\n5\n"},
      {"context off with -c", {"grep", "-c", "-C3", "5"}, nine, "1\n"},
      // A huge leading context is only a limit; nothing is allocated for it.
      {"huge -B", {"grep", "-B", "268435455", "3"}, nine, "1\n2\n3\n"},
      {"before context at the start", {"grep", "-B5", "1"}, nine, "1\n"},
  });
}

TEST(Grep, ErrorsAndStatus) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "hit\n");
  vxt::expect_applets({
      // A missing file makes the status 2 even though a line matched.
      {"missing file", {"grep", "hit", "a", "nope"}, "", "a:hit\n",
       "grep: can't open 'nope': No such file or directory\n", 2},
      {"missing file quietly", {"grep", "-s", "hit", "a", "nope"}, "", "a:hit\n", "", 2},
      // -q ends at the first match, before the missing file is tried.
      {"-q exits at once", {"grep", "-q", "hit", "a", "nope"}, "", ""},
      {"bad regex", {"grep", "a\\("}, "", "", "grep: bad regex 'a\\(': ", 2, vxt::ERR_SUBSTRING},
      {"no pattern", {"grep"}, "", "", "", 2, vxt::ERR_ANY},
      {"unknown option", {"grep", "-Z", "x"}, "", "", "", 2, vxt::ERR_ANY},
      {"directory without -r", {"grep", "x", "."}, "", "", "grep: .: Is a directory\n", 2},
      {"--color is accepted", {"grep", "--color=never", "hit", "a"}, "", "hit\n"},
  });
}

TEST(Grep, UnreadableFileAsUnprivilegedUser) {
  REQUIRE_ROOT();
  REQUIRE_COMMAND("setpriv");
  vxt::TempDir& d = vxt::test_dir();
  ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
  d.write("open", "hit\n", 0644);
  d.write("closed", "hit\n", 0600);
  vxt::RunOptions o;
  o.system_program = true;
  o.args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            std::string(VORBIX_BIN_DIR) + "/grep", "hit", "closed", "open"};
  vxt::expect_result(vxt::run(o), "grep as nobody", "open:hit\n",
                     "grep: can't open 'closed': Permission denied\n", 2);
}

TEST(Grep, Recursion) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("tree/a", "hit\n");
  d.write("tree/sub/b", "no\nhit\n");
  d.write("outside", "hit\n");
  d.symlink("../a", "tree/sub/to-file");
  d.write("other/f", "hit\n");
  d.symlink("../../other", "tree/sub/to-dir");
  d.write("broken/f", "hit\n");
  d.symlink("missing", "broken/dangling");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // sorted: the walk takes entries in directory order
    std::string err;
    int status;
  };
  const Row rows[] = {
      // Links inside the walk lead to files only: the link to a folder is
      // skipped.
      {"-r", {"grep", "-r", "hit", "tree"}, "tree/a:hit\ntree/sub/b:hit\ntree/sub/to-file:hit\n", "",
       0},
      {"-R follows the link to the folder", {"grep", "-Rc", "hit", "tree/sub"},
       "tree/sub/b:1\ntree/sub/to-dir/f:1\ntree/sub/to-file:1\n",
       "", 0},
      {"-rl", {"grep", "-rl", "no", "tree"}, "tree/sub/b\n", "", 0},
      {"-rh", {"grep", "-rh", "hit", "tree/sub"}, "hit\nhit\n", "", 0},
      {"-r with a plain file", {"grep", "-r", "hit", "outside"}, "hit\n", "", 0},
      // A dangling link is reported and makes the status 2; -s silences it.
      {"dangling link", {"grep", "-r", "hit", "broken"}, "broken/f:hit\n",
       "grep: broken/dangling: No such file or directory\n", 2},
      {"dangling link with -s", {"grep", "-rs", "hit", "broken"}, "broken/f:hit\n", "", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vxt::RunResult r = vxt::run_applet(row.args);
    EXPECT_EQ(vxt::sorted_lines(r.out), row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_TRUE(r.exited(row.status)) << vxt::describe(r);
  }
}

// Whole-line, inverted and fixed-string runs against GNU grep on the same
// generated input, where both follow POSIX.
TEST(Grep, AgreesWithGnuGrep) {
  REQUIRE_COMMAND("grep");
  std::string input;
  for (int i = 0; i < 400; ++i)
    input += "line " + std::to_string(i) + (i % 7 ? " user" : " ERROR") + std::to_string(i * 37 % 101) +
             (i % 5 ? " GET /x" : " POST /y") + "\n";
  const std::vector<std::vector<std::string>> runs = {
      {"-c", "ERROR"},        {"-n", "user4[0-9] "},       {"-E", "user(1|2)[0-9]+ "},
      {"-vc", "GET"},         {"-w", "-F", "GET"},         {"-o", "-E", "user[0-9]+"},
      {"-i", "error"},        {"-x", "line 1 user37 GET /x"}, {"-n", "-A2", "-B1", "POST"},
      {"-m3", "-n", "ERROR"},
  };
  for (const auto& args : runs) {
    std::vector<std::string> ours = {"grep"};
    ours.insert(ours.end(), args.begin(), args.end());
    SCOPED_TRACE(vxt::quote_args(ours));
    vxt::RunResult a = vxt::run_applet(ours, input);
    vxt::RunResult b = vxt::run_program(ours, input);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.out, b.out);
  }
}

// Restarting searches inside one long line stay linear: -o over a line of
// millions of matches finishes within the harness timeout.
TEST(Grep, LongLineOnlyMatching) {
  std::string line(LONG_LINE, 'x');
  for (size_t i = 0; i < line.size(); i += 3) line[i] = '-';
  size_t xs = 0;
  for (char c : line) xs += c == 'x';
  for (const char* pattern : {"x", "[x]"}) {
    SCOPED_TRACE(pattern);
    vxt::RunResult r = vxt::run_applet({"grep", "-o", pattern}, line + "\n");
    EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
    EXPECT_EQ(r.out.size(), xs * 2);
  }
  vxt::RunResult w = vxt::run_applet({"grep", "-cw", "[x]"}, line + " x\n");
  EXPECT_TRUE(w.exited(0)) << vxt::describe(w);
  EXPECT_EQ(w.out, "1\n");
}

}  // namespace

// The shared search helpers behind grep and sed.
namespace {

TEST(RegexSearch, FromAnOffset) {
  regex_t re;
  ASSERT_EQ(regcomp(&re, "^a\\(b*\\)", 0), 0);
  const char text[] = "abbab";
  regmatch_t m[2];
  ASSERT_TRUE(regex_search(&re, text, 5, 0, m, 2));
  EXPECT_EQ(m[0].rm_so, 0);
  EXPECT_EQ(m[1].rm_eo, 3);
  // '^' holds only at the start of the text, not at the offset.
  EXPECT_FALSE(regex_search(&re, text, 5, 3, m, 2));
  regfree(&re);
  ASSERT_EQ(regcomp(&re, "b\\(b*\\)", 0), 0);
  ASSERT_TRUE(regex_search(&re, text, 5, 3, m, 2));
  EXPECT_EQ(m[0].rm_so, 4);  // offsets count from the text, not the offset
  EXPECT_EQ(m[1].rm_so, 5);
  EXPECT_TRUE(regex_search(&re, text, 5, 0, nullptr, 0));
  EXPECT_FALSE(regex_search(&re, text, 5, 6, m, 1));
  regfree(&re);
  if (regex_search_sees_nul()) {
    ASSERT_EQ(regcomp(&re, "y", REG_NOSUB), 0);
    const char with_nul[] = "x\0y";
    EXPECT_TRUE(regex_search(&re, with_nul, 3, 0, nullptr, 0));
    regfree(&re);
  }
}

TEST(RegexSearch, LiteralAndRequiredText) {
  struct Row {
    const char* pattern;
    bool extended;
    const char* literal;   // null: not a plain string
    const char* required;  // null: nothing required
  };
  const Row rows[] = {
      {"ERROR", false, "ERROR", "ERROR"},
      {"a\\.b", false, "a.b", "a.b"},
      {"a.b", false, nullptr, "a"},
      {"a+b", false, "a+b", "a+b"},  // + is plain in a BRE
      {"a+b", true, nullptr, "a"},
      {"user4[0-9]{3} ", true, nullptr, "user4"},
      {"colou?r", true, nullptr, "colo"},
      {"ab*cde", false, nullptr, "cde"},
      {"x\\{2\\}yz", false, nullptr, "yz"},
      {"\\(foo\\)*barx", false, nullptr, "barx"},
      {"(ab)+cd", true, nullptr, "cd"},
      {"[]x]yz", false, nullptr, "yz"},
      {"[[:digit:]]+ab", true, nullptr, "ab"},
      {"a|bc", true, nullptr, nullptr},    // alternation: no required text
      {"a\\|bc", false, nullptr, nullptr},
      {"\\bword\\b", false, nullptr, "word"},
      {".*", false, nullptr, nullptr},
      {"", false, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    std::string got;
    bool plain = regex_literal_text(row.pattern, row.extended, &got);
    EXPECT_EQ(plain, row.literal != nullptr);
    if (plain && row.literal) {
      EXPECT_EQ(got, row.literal);
    }
    bool required = regex_required_text(row.pattern, row.extended, &got);
    EXPECT_EQ(required, row.required != nullptr);
    if (required && row.required) {
      EXPECT_EQ(got, row.required);
    }
  }
}

// Every start and needle length around the 16-byte steps, against a
// plain search.
TEST(RegexSearch, FindBytes) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "abcab"[i % 5] + (i % 37 == 0 ? 1 : 0);
  for (size_t n = 0; n <= 20; ++n) {
    for (size_t start = 0; start < 60; start += 7) {
      std::string needle = text.substr(100 + n % 9, n);
      size_t want = text.find(needle, start);
      if (want == std::string::npos) want = text.size();
      EXPECT_EQ(find_bytes(text.data(), text.size(), start, needle.data(), needle.size()), want)
          << "needle " << needle << " from " << start;
    }
  }
  EXPECT_EQ(find_bytes("abc", 3, 4, "a", 1), 3u);
  EXPECT_EQ(find_bytes("ab", 2, 0, "abc", 3), 2u);
}

TEST(RegexSearch, FindIgnoringCase) {
  const std::string text = "xxERrOr error";
  EXPECT_EQ(find_ignoring_case(text.data(), text.size(), 0, "error", 5), 2u);
  EXPECT_EQ(find_ignoring_case(text.data(), text.size(), 3, "error", 5), 8u);
  EXPECT_EQ(find_ignoring_case(text.data(), text.size(), 9, "error", 5), text.size());
  EXPECT_EQ(find_ignoring_case(text.data(), text.size(), 4, "", 0), 4u);
  EXPECT_EQ(find_ignoring_case("a-1", 3, 0, "-1", 2), 1u);
}

}  // namespace
