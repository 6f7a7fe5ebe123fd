// End-to-end cases of the shell: scripts run with "sh -c" in a fresh folder,
// checking standard output, standard error and the exit status. Expected
// values come from the shell's behaviour as specified; where POSIX defines it
// they agree with dash (see dash_compare_test.cpp for the direct comparison).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/run.h"
#include "harness/tempdir.h"

using vxt::AppletCase;
using vxt::ERR_ANY;
using vxt::ERR_SUBSTRING;
using vxt::expect_applet;

namespace {

// The system tools first, so that "cat", "tr", "sleep" ... do not depend on
// which applets are built.
vxt::RunOptions system_path() {
  // Each call builds a new value, so a caller may add fields of its own without affecting other
  // tests, as the large here-document test does with args.
  vxt::RunOptions o;
  o.env = {"PATH=/usr/bin:/bin"};
  return o;
}

// One row of a table. The rows fill it by position, so the order of the fields is part of every
// table: a new field belongs at the end, or the existing values shift. The texts are C strings,
// which end at the first zero byte, so a row can't hold one.
struct ScriptCase {
  const char* name;
  const char* script;
  const char* in;
  const char* out;
  const char* err;
  // The status of the whole shell, not of the command under test. A row whose script goes on after
  // a failure prints $? itself and expects 0 here: "missing file" prints 1 and still ends with 0.
  int status;
  // Two rows use ERR_ANY, closed standard output and runaway recursion, and leave err empty; the
  // others compare the message exactly.
  vxt::ErrMatch err_match;
};

// Hands each script to the shell as a single argument, so no outer shell touches it and the only
// extra escaping is that of C++. In a row, "\n" is a real newline in the script, while "\\n"
// reaches the shell as a backslash and an n, for printf or the shell to interpret. No operand
// follows the script, so $0 stays "sh", which is why the expected messages start with "sh:".
void run_cases(const std::vector<ScriptCase>& cases) {
  for (const ScriptCase& c : cases) {
    // Without the row's name in the trace, a failure would point only at the shared call below and
    // not tell which script broke.
    SCOPED_TRACE(c.name);
    AppletCase a{c.name, {"sh", "-c", c.script}, c.in, c.out, c.err, c.status, c.err_match};
    expect_applet(a, system_path());
  }
}

constexpr vxt::ErrMatch EXACT = vxt::ERR_EXACT;

// Most rows print from the branch that should run, so a wrong parse shows up as wrong text. In the
// and-or row, && and || bind equally and group from the left: "false && echo c" fails as a whole,
// so "echo d" runs.
TEST(Shell, Grammar) {
  // The row with levels, traced: for i=1 and i=2 the inner loop prints at j=a, then "continue 2"
  // at j=b moves on to the next i. For i=3, "break 2" leaves both loops at j=a before the echo, so
  // only 1a and 2a appear.
  run_cases({
      {"and-or lists", "true && echo a || echo b; false && echo c || echo d", "", "a\nd\n", "", 0, EXACT},
      {"if elif else", "for x in 1 2 3; do if [ $x = 1 ]; then echo one; elif [ $x = 2 ]; then echo two; else echo many; fi; done",
       "", "one\ntwo\nmany\n", "", 0, EXACT},
      {"while and until", "i=0; while [ $i -lt 3 ]; do i=$((i+1)); done; until [ $i = 0 ]; do i=$((i-1)); echo $i; done",
       "", "2\n1\n0\n", "", 0, EXACT},
      {"break and continue with levels",
       "for i in 1 2 3; do for j in a b; do [ $j = b ] && continue 2; [ $i = 3 ] && break 2; echo $i$j; done; done",
       "", "1a\n2a\n", "", 0, EXACT},
      {"case with leading paren and no final ;;", "case x in (x) echo yes; esac; case b in a|b) echo ab;; *) echo no;; esac",
       "", "yes\nab\n", "", 0, EXACT},
      {"case pattern from a quoted variable is literal", "p='*'; case abc in \"$p\") echo star;; *) echo other;; esac",
       "", "other\n", "", 0, EXACT},
      {"function forms", "f() echo simple; f; function g { echo g; }; g; function h() { echo h; }; h", "",
       "simple\ng\nh\n", "", 0, EXACT},
      {"for without in uses the parameters", "set -- a 'b c'; for i do echo \"[$i]\"; done", "",
       "[a]\n[b c]\n", "", 0, EXACT},
      {"((1)) is two subshells", "((echo nested))", "", "nested\n", "", 0, EXACT},
      {"negation", "! false; echo $?; ! true; echo $?", "", "0\n1\n", "", 0, EXACT},
      {"[[ passes && as a word", "[[ a = a && b = b ]] && echo both", "", "both\n", "", 0, EXACT},
      {"comments and line continuation", "echo a \\\nb # c\necho d", "", "a b\nd\n", "", 0, EXACT},
      {"reserved words only in command position", "echo if then fi", "", "if then fi\n", "", 0, EXACT},
  });
}

// A trace line is written before its command runs, so "set +x" still appears in the trace although
// it turns tracing off. PS4 is set in single quotes, so $LINENO is expanded afresh for each trace
// line and not once at the assignment.
TEST(Shell, TraceAndQuoting) {
  // In the ansi-c row, \x41 and \101 are both the letter A, and \e is kept as two characters. The
  // alias row needs its newlines, because aliases are replaced as a line is read: the first "a"
  // turns into "unalias a; echo x", and the second, on a later line, is looked up as a command and
  // gives 127.
  run_cases({
      {"xtrace quotes what needs it", "set -x; echo a 'b c' \"it's\" ''; x=1 y='a b' :; set +x", "",
       // An empty argument is written as it is: nothing after the blank.
       "a b c it's \n", "+ echo a 'b c' 'it'\"'\"'s' \n+ x=1 y='a b' :\n+ set +x\n", 0, EXACT},
      {"reserved words are quoted in traces", "set -x; echo if; set +x", "", "if\n", "+ echo 'if'\n+ set +x\n", 0, EXACT},
      {"PS4 is expanded", "PS4='[$LINENO] '; set -x; :; set +x", "", "", "[1] :\n[1] set +x\n", 0, EXACT},
      {"BASH_XTRACEFD", "exec 5>t; BASH_XTRACEFD=5; set -x; echo hi; set +x; cat t", "", "hi\n+ echo hi\n+ set +x\n", "", 0, EXACT},
      {"ansi-c quoting", "printf '%s|' $'a\\tb\\x41\\101\\e' $'q\\'s'; echo", "", "a\tbAA\\e|q's|\n", "", 0, EXACT},
      {"set -n parses only", "set -n; echo no", "", "", "", 0, EXACT},
      {"alias removed while in use", "alias a='unalias a; echo x'\na\na", "", "x\n", "sh: a: not found\n", 127, EXACT},
  });
}

// A script that can't be parsed ends the shell with status 2 and runs nothing from the broken
// command. The bad substitution differs: "${!x}" gets through the parser and fails only when the
// word is expanded, so the earlier "echo ok" has already printed.
TEST(Shell, SyntaxErrors) {
  run_cases({
      // Each script is malformed as its name says.
      {"unexpected token", "if then fi", "", "", "sh: syntax error: unexpected \"then\"\n", 2, EXACT},
      {"empty group", "{ }", "", "", "sh: syntax error: unexpected \"}\"\n", 2, EXACT},
      {"missing fi names it", "if true; then echo", "", "",
       "sh: syntax error: unexpected end of file (expecting \"fi\")\n", 2, EXACT},
      {"unterminated quote", "echo \"abc", "", "", "sh: syntax error: unterminated quoted string\n", 2, EXACT},
      {"unterminated arithmetic", "echo $((1+", "", "", "sh: syntax error: missing '))'\n", 2, EXACT},
      {"unterminated brace", "echo ${x", "", "", "sh: syntax error: missing '}'\n", 2, EXACT},
      {"unterminated backquote", "echo `echo", "", "", "sh: syntax error: EOF in backquote substitution\n", 2, EXACT},
      {"bad for variable", "for 1x in a; do :; done", "", "", "sh: syntax error: bad for loop variable\n", 2, EXACT},
      {"function named like a special builtin", "export() { :; }", "", "", "sh: syntax error: bad function name\n", 2, EXACT},
      {"function keyword without a body", "function f echo", "", "", "sh: syntax error: unexpected word\n", 2, EXACT},
      {"missing ) of a command substitution", "echo $(echo a", "", "",
       "sh: syntax error: unexpected end of file (expecting \")\")\n", 2, EXACT},
      {"bad substitution at expansion time", "echo ok; echo ${!x}", "", "ok\n", "sh: syntax error: bad substitution\n", 2, EXACT},
  });
  // The last row needs the $0 operand.
  AppletCase c{"line number", {"sh", "-c", "echo a\n\nfi", "name"}, "", "a\n",
               "name: line 3: syntax error: unexpected \"fi\"\n", 2};
  expect_applet(c);
}

// The trims on v=abcabc show shortest against longest match: "#*b" removes "ab" and leaves cabc,
// "##*b" removes "abcab" and leaves c, "%b*" removes the last "bc" and leaves abca, "%%b*" removes
// "bcabc" and leaves a. In "${v: -2}" the blank is needed, since ":-" would be read as the
// default-value operator.
TEST(Shell, Parameters) {
  // The clock row allows 2 seconds between the shell's reading and that of date, so a slow machine
  // doesn't fail it. The length 17 is 10 digits of seconds, a dot and 6 digits of microseconds. In
  // the arithmetic row, division truncates toward zero, so -7/2 is -3, and an empty expression
  // counts as 0.
  run_cases({
      {"$0 and operands of -c", "echo $0 $1 $#", "", "sh 0\n", "", 0, EXACT},
      {"defaults and assignment", "HOME=/h; echo ${x:-$HOME-} ${x=1} $x; y=; echo \"[${y-u}][${y:-e}][${y+s}][${y:+n}]\"",
       "", "/h- 1 1\n[][e][s][]\n", "", 0, EXACT},
      {"trim forms", "v=abcabc; echo ${v#*b} ${v##*b} ${v%b*} ${v%%b*}", "", "cabc c abca a\n", "", 0, EXACT},
      // Patterns that start or end with a plain byte, brackets and classes
      // (dash prints the same).
      {"trim patterns", "v=/usr/lib/file1.tar.gz; echo ${v##*/} ${v%%.*} ${v%.*} ${v#*/} ${v##*[/.]} "
       "${v%[.]*} ${v#/usr} ${v%gz} ${v%\\z} ${v#[!/]} ${v##*[[:digit:]]} \"${v%%[[:alpha:]]*}\"",
       "", "file1.tar.gz /usr/lib/file1 /usr/lib/file1.tar usr/lib/file1.tar.gz gz /usr/lib/file1.tar "
       "/lib/file1.tar.gz /usr/lib/file1.tar. /usr/lib/file1.tar.g /usr/lib/file1.tar.gz .tar.gz /\n",
       "", 0, EXACT},
      {"EPOCHSECONDS reads the clock until assigned",
       "a=$EPOCHSECONDS; b=$(date +%s); r=$EPOCHREALTIME; [ $((b - a)) -le 2 ] && [ ${r%.*} -ge $a ] && "
       "echo ok ${#r}; EPOCHSECONDS=5; echo $EPOCHSECONDS",
       "", "ok 17\n5\n", "", 0, EXACT},
      {"trim with a quoted pattern", "v=a*b*c; echo ${v#\"a*\"} ${v%'*'c}", "", "b*c a*b\n", "", 0, EXACT},
      {"substrings", "v=hello; echo ${v:1:3} ${v: -2} ${v:1:-1} \"[${v:10}]\"", "", "ell lo ell []\n", "", 0, EXACT},
      {"replacement", "v=aXbXc; echo ${v/X/-} ${v//X/-} ${v/} ${v//[ab]/_}", "", "a-bXc a-b-c aXbXc _X_Xc\n", "", 0, EXACT},
      {"length", "v=hello; echo ${#v} ${#nosuch} ${#}", "", "5 0 0\n", "", 0, EXACT},
      {"nested quotes in an operand", "set -- ${x:-\"a b\"}; echo $#; set -- ${x:-a b}; echo $#; set -- \"${x:-\"a b\"}\"; echo $#",
       "", "1\n2\n1\n", "", 0, EXACT},
      {"unset with ?", "echo ${x?}", "", "", "sh: x: parameter not set\n", 2, EXACT},
      {"empty with :?", "x=; echo ${x:?}", "", "", "sh: x: parameter not set or null\n", 2, EXACT},
      {"? with a message", "echo ${x?gone}", "", "", "sh: x: gone\n", 2, EXACT},
      {"nounset", "set -u; echo ${x-ok}; echo $x; echo no", "", "ok\n", "sh: x: parameter not set\n", 2, EXACT},
      {"special parameters", "set -- a b c; echo $# \"$*\" $?; false; echo $?", "", "3 a b c 0\n1\n", "", 0, EXACT},
      // c stays on for a -c shell; the order is the option table's, reversed.
      {"options in $-", "set -f -u; echo $-", "", "ucf\n", "", 0, EXACT},
      {"$* with IFS", "set -- a b; IFS=-; echo \"$*\"; IFS=; echo \"$*\"; unset IFS; echo \"$*\"", "", "a-b\nab\na b\n", "", 0, EXACT},
      {"arithmetic", "x=5; echo $((2**10)) $((-7/2)) $((x*2+1)) $(( ))", "", "1024 -3 11 0\n", "", 0, EXACT},
      {"arithmetic errors are shell errors", "echo $((1/0))", "", "", "sh: divide by zero\n", 2, EXACT},
      {"tilde forms", "HOME=/h; echo ~ ~/x \"~\" ~nosuchuser; PATH=~/bin:~/sbin; echo $PATH", "",
       "/h /h/x ~ ~nosuchuser\n/h/bin:/h/sbin\n", "", 0, EXACT},
      {"LINENO", "echo $LINENO\n\necho $LINENO", "", "1\n3\n", "", 0, EXACT},
  });
}

// Many rows print $# instead of the words, because echo joins its arguments with blanks and would
// hide where one field ends and the next starts.
TEST(Shell, FieldSplitting) {
  // In the mixed row, blanks next to a comma belong to that one separator, so "a , b" gives two
  // fields, while the two commas in a row enclose an empty one: a, b, empty, c. White space at the
  // ends adds no field, so '  a  b  ' counts 2, whereas a::b split at colons counts 3.
  run_cases({
      {"IFS non-white space gives empty fields", "IFS=:; x=a::b; set -- $x; echo $#", "", "3\n", "", 0, EXACT},
      {"IFS white space runs", "x='  a  b  '; set -- $x; echo $#", "", "2\n", "", 0, EXACT},
      {"mixed IFS", "IFS=' ,'; x='a , b,,c'; for w in $x; do echo \"<$w>\"; done", "",
       "<a>\n<b>\n<>\n<c>\n", "", 0, EXACT},
      {"\"$@\" with zero parameters gives no field", "set --; for i in \"$@\"; do echo no; done; set -- \"$@\"; echo $#",
       "", "0\n", "", 0, EXACT},
      {"\"$@\" keeps empty parameters", "set -- '' a ''; set -- \"$@\"; echo $#", "", "3\n", "", 0, EXACT},
      {"unquoted $@ splits at parameters even with empty IFS", "set -- 'a b' c; IFS=; set -- $@; echo $#", "", "2\n", "", 0, EXACT},
      {"quoted empty word stays a field", "set -- \"\" ''; echo $#", "", "2\n", "", 0, EXACT},
      {"escaped separator", "set -- ${x:-a\\ b}; echo $#", "", "1\n", "", 0, EXACT},
      {"command output splits", "set -- $(printf 'a b\\nc'); echo $#", "", "3\n", "", 0, EXACT},
  });
}

// The files have to exist before run_cases starts, and no row creates or removes one, so all rows
// see the same folder and their order doesn't matter. An extra file here could change what several
// patterns match.
TEST(Shell, Globbing) {
  vxt::TempDir& dir = vxt::test_dir();
  // Created before a.txt, so a shell that listed matches in creation order would print b.txt first
  // and fail the sorting row.
  dir.write("b.txt", "");
  dir.write("a.txt", "");
  // ".h*" names the dot itself and matches this file; "*hidden" doesn't, and with no match left it
  // is printed as it was written.
  dir.write(".hidden", "");
  dir.mkdir("sub");
  dir.write("sub/x.c", "");
  run_cases({
      {"sorted matches", "echo *.txt", "", "a.txt b.txt\n", "", 0, EXACT},
      {"no match keeps the pattern", "echo *.none", "", "*.none\n", "", 0, EXACT},
      {"dot files only with a leading dot", "echo .h* *hidden", "", ".hidden *hidden\n", "", 0, EXACT},
      {"directories in the pattern", "echo s*/*.c", "", "sub/x.c\n", "", 0, EXACT},
      {"quoted pattern characters are literal", "echo \"*\".txt '*'", "", "*.txt *\n", "", 0, EXACT},
      {"noglob", "set -f; echo *.txt", "", "*.txt\n", "", 0, EXACT},
      {"bracket expression", "echo [ab].txt [!a].txt", "", "a.txt b.txt b.txt\n", "", 0, EXACT},
  });
}

// An assignment with no command takes the status of its substitution, so the 7 of "exit 7"
// replaces the 1 left by "false". Command substitution drops all trailing newlines, not just one,
// which is why the three in the first row leave "[a]".
TEST(Shell, CommandSubstitution) {
  // The parser has to find the closing parenthesis by grammar and not by counting: the ")" after a
  // case pattern, one inside quotes and one after a comment's newline all occur in one row. In the
  // trap row, $(trap) lists the parent's traps, while the plain subshell "(trap)" prints nothing.
  run_cases({
      {"trailing newlines removed", "echo \"[$(printf 'a\\n\\n\\n')]\"", "", "[a]\n", "", 0, EXACT},
      {"status of an assignment-only command", "false; x=$(exit 7); echo $?", "", "7\n", "", 0, EXACT},
      {"nested with case and a comment", "echo $(case x in x) echo yes;; esac) $(echo 'a)b' # c\n)", "",
       "yes a)b\n", "", 0, EXACT},
      {"backquotes with escaped backquotes", "echo `echo \\`echo nested\\``", "", "nested\n", "", 0, EXACT},
      {"here-document inside $(...)", "x=$(cat <<EOF\nin sub $((1+1))\nEOF\n); echo \"$x\"", "",
       "in sub 2\n", "", 0, EXACT},
      {"process substitution", "cat <(echo hi); case $(echo <(true)) in /dev/fd/*) echo path;; esac", "",
       "hi\npath\n", "", 0, EXACT},
      {"$(trap) shows the parent's traps", "trap 'echo hi' INT; x=$(trap); echo \"$x\"; (trap)", "",
       "trap -- 'echo hi' INT\n", "", 0, EXACT},
  });
}

// Only a whole line equal to the delimiter ends a body, so "EN" and "ENDX" stay text. "<<-"
// removes tabs at the start of lines only: the tab between a and b survives, and a line holding
// just a tab becomes empty.
TEST(Shell, HereDocuments) {
  // In an expanded body the backslash escapes the dollar sign, so \$x prints as $x, but it stays
  // in front of a double quote, which has no special meaning there. When the input ends before the
  // delimiter, the text so far is the body, and no newline is added after "two".
  run_cases({
      {"expanded body", "x=v; cat <<EOF\n$x \\$x `echo b`\nEOF", "", "v $x b\n", "", 0, EXACT},
      {"quoted delimiters keep the body literal",
       "cat <<'A'; cat <<\"B\"; cat <<\\C\n$HOME\nA\n$HOME\nB\n$HOME\nC", "", "$HOME\n$HOME\n$HOME\n", "", 0, EXACT},
      {"several on one line", "cat <<A; cat <<B\none\nA\ntwo\nB", "", "one\ntwo\n", "", 0, EXACT},
      {"<<- strips tabs", "cat <<-X\n\tone\n\t\ttwo\n\tX\necho done", "", "one\ntwo\ndone\n", "", 0, EXACT},
      {"function body with a here-document", "f() { cat <<EOF\nbody $1\nEOF\n}; f a; f b", "",
       "body a\nbody b\n", "", 0, EXACT},
      {"partial delimiter lines are text", "cat <<END\nEN\nENDX\nEND", "", "EN\nENDX\n", "", 0, EXACT},
      {"body ended by the end of input", "cat <<END\none\ntwo", "", "one\ntwo", "", 0, EXACT},
      {"<<- keeps tabs inside lines", "cat <<-X\n\ta\tb\n\t\n\tX", "", "a\tb\n\n", "", 0, EXACT},
      {"double quotes are plain in a body", "cat <<E\n\"$((2))\" '\\\"'\nE", "", "\"2\" '\\\"'\n", "", 0, EXACT},
  });
  // A body longer than the pipe fast path is written by a child.
  std::string big(5000, 'x');
  // The count is the 5000 letters plus the newline before the delimiter, 5001 bytes.
  AppletCase c{"large here-document", {"sh", "-c", "cat <<E | wc -c\n" + big + "\nE"}, "", "5001\n", ""};
  expect_applet(c, system_path());
  // Bodies of 64 KB (past the size at which the body is kept in the buffer
  // it was read into) in the forms the lexer treats apart.
  std::string line(63, 'y');
  std::string body;
  // 63 letters and a newline make 64 bytes, and 1024 such lines make 65,536.
  for (int i = 0; i < 1024; ++i) body += line + "\n";
  // Each script is built so that the text reaching cksum is the plain body again. The marker row
  // puts bytes 0x81 and 0x8a in front and has tr delete the range, octal 201 to 212, which the
  // body of y's and newlines never contains. The expanded row drops the body's first y and lets
  // ${x} supply it.
  const struct {
    const char* name;
    std::string script;
    // Must be 1 or 6, since the check below knows only two reference sums; another count needs a
    // reference of its own. The 6 comes from three rounds of the loop, each writing the body once
    // through f and once directly.
    int copies;  // of the body in the output
  } large[] = {
      {"literal", "cat <<E | cksum\n" + body + "E", 1},
      {"quoted delimiter", "cat <<'E' | cksum\n" + body + "E", 1},
      {"tabs stripped", "cat <<-E | cksum\n\t" + body + "\tE", 1},
      {"in a loop and a function",
       "f() { cat <<E\n" + body + "E\n}; for i in 1 2 3; do f; cat <<E\n" + body + "E\ndone | cksum", 6},
      {"marker bytes", "cat <<E | tr -d '\\201-\\212' | cksum\n\x81\x8a" + body + "E", 1},
      {"expanded", "x=y; cat <<E | cksum\n${x}" + body.substr(1) + "E", 1},
  };
  vxt::RunOptions o = system_path();
  // The reference passes the body as $1 ("sh" fills $0) and prints it with printf, so no
  // here-document takes part in producing the value the rows are compared with.
  o.args = {"sh", "-c", "printf '%s' \"$1\" | cksum", "sh", body};
  std::string one = vxt::run(o).out;
  // cksum covers its whole input, so the sum for six copies can't be worked out from the sum for
  // one. The pipe follows "done", so a single cksum reads all 393,216 bytes.
  o.args = {"sh", "-c", "for i in 1 2 3 4 5 6; do printf '%s' \"$1\"; done | cksum", "sh", body};
  std::string six = vxt::run(o).out;
  vxt::TempDir dir;
  for (const auto& l : large) {
    SCOPED_TRACE(l.name);
    // A file and not "-c", because the script with the loop and the function holds the body twice,
    // over 131,072 bytes, and Linux with 4 KB pages refuses a single argument that long.
    dir.write("doc.sh", l.script);
    // Only the arguments are replaced; the PATH set through system_path stays in o, and the
    // scripts need it to find cat, tr and cksum.
    o.args = {"sh", dir.file("doc.sh")};
    vxt::RunResult r = vxt::run(o);
    // cksum prints the byte count next to the checksum, so text that was cut short or doubled
    // shows in the failure message as a wrong length.
    EXPECT_EQ(r.out, l.copies == 6 ? six : one) << vxt::describe(r);
    // The status of a pipeline is that of its last command, here cksum, so this check wouldn't
    // notice a failing cat; the comparison above does.
    EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
  }
}

// A redirection on a single command is undone once the command ends: after "echo gone >&-" the
// next echo can print again, and what it prints is the status 1. Those on "exec" last until they
// are changed, so descriptor 3 stays open until "3>&-".
TEST(Shell, Redirections) {
  // With noclobber, ">" refuses the existing file f but ">|" overrides that, and /dev/null is
  // still allowed because it isn't a regular file. In the digits row, ten digits before ">" are an
  // argument of echo and not a descriptor, so they land in f, where the final cat finds them.
  run_cases({
      {"write, append, read", "echo a >f; echo b >>f; cat <f", "", "a\nb\n", "", 0, EXACT},
      {"exec keeps descriptors; restore after a command", "exec 3>f; echo x >&3; exec 3>&-; cat f; echo y 2>/dev/null; echo z",
       "", "x\ny\nz\n", "", 0, EXACT},
      {"closing stdout", "echo gone >&-; echo $?", "", "1\n", "", 0, ERR_ANY},
      {"&> and >&file take both streams", "{ echo o; echo e >&2; } &>f; cat f; { echo p; echo q >&2; } >&g; cat g", "",
       "o\ne\np\nq\n", "", 0, EXACT},
      {"noclobber", "echo a >f; set -C; echo b >f; echo $?; echo c >|f; cat f; echo d >/dev/null; echo ok", "",
       "1\nc\nok\n", "sh: can't create f: File exists\n", 0, EXACT},
      {"missing file", "cat <nosuch; echo $?", "", "1\n", "sh: can't open nosuch: no such file\n", 0, EXACT},
      {"missing directory", "echo >nodir/f; echo $?", "", "1\n", "sh: can't create nodir/f: nonexistent directory\n", 0, EXACT},
      {"redirection of a compound command", "if true; then echo in; fi >f; while read l; do echo \"<$l>\"; done <f", "",
       "<in>\n", "", 0, EXACT},
      {"ten digits are a word", "echo 1234567890>f; cat 1234567890 2>/dev/null || cat f", "", "1234567890\n", "", 0, EXACT},
      {"exec redirection saves and restores around functions", "f() { echo in f; } ; f >f; cat f; echo out", "",
       "in f\nout\n", "", 0, EXACT},
  });
}

// "local x" starts out unset and doesn't inherit the caller's 1, and the later x=2 ends with the
// function. "local -" does the same for the options, so the "set -x" inside leaves only c in $-
// afterwards.
TEST(Shell, Functions) {
  // The recursion row prints after the inner call returns, so the deepest level comes first: f 3
  // calls down to f 0, then the output runs 0, 1, 2, 3.
  run_cases({
      {"local scopes", "f() { local x; echo ${x-unset}; x=2; }; x=1; f; echo $x", "", "unset\n1\n", "", 0, EXACT},
      {"local -", "f() { local -; set -x; }; f; echo $-", "", "c\n", "", 0, EXACT},
      {"return status", "f() { return 3; echo no; }; f; echo $?", "", "3\n", "", 0, EXACT},
      {"positional parameters restored", "set -- a; f() { set -- x y; echo $#; }; f 1 2 3; echo $1", "", "2\na\n", "", 0, EXACT},
      {"FUNCNAME", "f() { echo $FUNCNAME; }; f; echo \"[$FUNCNAME]\"", "", "f\n[]\n", "", 0, EXACT},
      {"recursion", "f() { [ $1 -gt 0 ] && f $(($1-1)); echo $1; }; f 3", "", "0\n1\n2\n3\n", "", 0, EXACT},
      {"runaway recursion is an error", "f() { f; }; f; echo no", "", "", "", 2, ERR_ANY},
      {"unset -f", "f() { echo f; }; unset -f f; f", "", "", "sh: f: not found\n", 127, EXACT},
  });
}

// Errexit ignores a failure that is being tested, by "||", "if" or "!", but the last command of an
// && list counts, so "true && false" ends the shell. In the -E row the first f gives one E, for
// the failed call itself; the second gives two, one inside the function and one for the call,
// three in all.
TEST(Shell, ErrexitAndTraps) {
  // A status above 128 means a signal: 137 is 128 + 9 for SIGKILL, and 138 is 128 + 10, the number
  // of SIGUSR1 on x86 and ARM Linux. The wait row sends its signal after 0.3 seconds, well inside
  // the 5-second sleep, so wait is still running when it arrives.
  run_cases({
      {"errexit spares tested contexts", "set -e; false || true; if false; then :; fi; ! true; echo ok", "", "ok\n", "", 0, EXACT},
      {"errexit inside a function", "set -e; f() { false; echo no; }; f; echo after", "", "", "", 1, EXACT},
      {"errexit after && in last position", "set -e; true && false; echo no", "", "", "", 1, EXACT},
      {"ERR trap", "trap 'echo E' ERR; false; true", "", "E\n", "", 0, EXACT},
      {"ERR trap in functions only with -E", "trap 'echo E' ERR; f() { false; }; f; set -E; f", "", "E\nE\nE\n", "", 1, EXACT},
      {"EXIT trap keeps the exit status", "trap 'echo bye; false' EXIT; exit 3", "", "bye\n", "", 3, EXACT},
      {"EXIT trap at the end of input", "trap 'echo bye' EXIT; echo x", "", "x\nbye\n", "", 0, EXACT},
      {"subshell resets traps", "trap 'echo parent' EXIT; (echo sub); (trap 'echo child' EXIT; :)", "",
       "sub\nchild\nparent\n", "", 0, EXACT},
      {"trap listing and reset", "trap 'echo hi' INT TERM; trap; trap - INT; trap 2; trap", "",
       "trap -- 'echo hi' INT\ntrap -- 'echo hi' TERM\ntrap -- 'echo hi' TERM\n", "", 0, EXACT},
      {"invalid trap condition", "trap 'x' FOO; echo $?", "", "1\n", "sh: trap: line 1: FOO: invalid signal specification\n", 0, EXACT},
      {"trap during wait gives 128+n", "trap 'echo usr1' USR1; sleep 5 & p=$!; (sleep 0.3; kill -USR1 $$) & wait $p; echo $?; kill $p",
       "", "usr1\n138\n", "", 0, EXACT},
      {"signal on the shell itself", "trap 'echo caught; exit 4' TERM; kill $$; echo no", "", "caught\n", "", 4, EXACT},
      {"killed child", "sh -c 'kill -9 $$'; echo $?", "", "137\n", "Killed\n", 0, EXACT},
      {"pipefail", "false | true; echo $?; set -o pipefail; false | true; echo $?", "", "0\n1\n", "", 0, EXACT},
  });
}

// An error in a special builtin such as "." ends the script, one in a regular builtin such as cd
// doesn't. The same split decides on assignments in front of a command: "x=2 :" leaves x set, "x=1
// true" doesn't, and "command" makes ":" behave like a regular one. Message texts are compared
// exactly, so rewording a diagnostic means changing its row.
TEST(Shell, SpecialAndRegularBuiltins) {
  // For getopts, "-ab" is argument 1, "-c" is 2, "val" is 3 and "--" is 4, so OPTIND ends at 5,
  // pointing at "rest". With IFS=:, the last variable loses a single trailing separator, "b:"
  // giving b, but keeps the rest whole when more fields remain, as in "b:c:". A shift beyond the
  // parameters fails with 1 and leaves them as they were.
  run_cases({
      {"regular builtin error does not end the script", "cd /nonexistent; echo still", "", "still\n",
       "sh: cd: line 1: can't cd to /nonexistent: No such file or directory\n", 0, EXACT},
      {"special builtin error ends the script", ". /nonexistent; echo still", "", "",
       "sh: .: line 1: can't open '/nonexistent': No such file or directory\n", 127, EXACT},
      {"temporary assignments", "x=1 true; echo \"[$x]\"; x=2 :; echo \"[$x]\"", "", "[]\n[2]\n", "", 0, EXACT},
      {"command removes special properties", "x=1 command :; echo \"[$x]\"", "", "[]\n", "", 0, EXACT},
      {"readonly", "readonly r=1; r=2; echo no", "", "", "sh: r: is read only\n", 1, EXACT},
      {"export shows after assignment", "export X; env | grep -c '^X='; export X=1; env | grep '^X='", "", "0\nX=1\n", "", 0, EXACT},
      {"temporary variables reach programs", "V=tmp env | grep '^V='", "", "V=tmp\n", "", 0, EXACT},
      {"shift", "set -- a b c; shift 2; echo $@; shift 5; echo $? $#", "", "c\n1 1\n", "", 0, EXACT},
      {"eval", "eval 'x=1; echo $x' 'y'", "", "1 y\n", "", 0, EXACT},
      {"set -o and +o", "set -o | grep -E '^(errexit|pipefail) '; set -e; set +o | grep -E 'errexit|noglob'", "",
       "errexit         off\npipefail        off\nset -o errexit\nset +o noglob\n", "", 0, EXACT},
      {"set --", "set -- a b; set --; echo $#", "", "0\n", "", 0, EXACT},
      {"illegal set option", "set -Z", "", "", "sh: set: line 1: illegal option -Z\n", 2, EXACT},
      {"type and command -v", "type cd :; type if; command -v cd; type nosuch; echo $?", "",
       "cd is a shell builtin\n: is a special shell builtin\nif is a shell keyword\ncd\nnosuch: not found\n127\n", "", 0, EXACT},
      {"alias with trailing blank", "alias e='echo ' w=world\ne w\nalias e", "", "world\ne='echo '\n", "", 0, EXACT},
      {"alias not expanded inside itself", "alias ls='ls -d'\nls /", "", "/\n", "", 0, EXACT},
      {"unalias", "alias a=b; unalias a; unalias a", "", "", "unalias: a not found\n", 1, EXACT},
      {"umask", "umask 022; umask; umask -S; umask u=rwx,g=,o=; umask", "", "0022\nu=rwx,g=rx,o=rx\n0077\n", "", 0, EXACT},
      {"ulimit", "ulimit -c 0; ulimit -c; ulimit -H -c; ulimit -a | wc -l", "", "0\n0\n15\n", "", 0, EXACT},
      {"ulimit bad number", "ulimit -c abc", "", "", "sh: ulimit: line 1: invalid number 'abc'\n", 1, EXACT},
      {"times", "times | wc -l", "", "2\n", "", 0, EXACT},
      {"let", "let 0; echo $?; let 1+1; echo $?", "", "1\n0\n", "", 0, EXACT},
      {"getopts clusters", "set -- -ab -c val -- rest; while getopts abc: o; do echo \"$o ${OPTARG-}\"; done; echo $OPTIND",
       "", "a \nb \nc val\n5\n", "", 0, EXACT},
      {"getopts silent missing argument", "getopts :ab: o -b; echo \"$o $OPTARG\"", "", ": b\n", "", 0, EXACT},
      {"getopts loud missing argument", "getopts ab: o -b; echo \"$o ${OPTARG-unset}\"", "", "? unset\n",
       "No arg for -b option\n", 0, EXACT},
      {"read splitting", "read x y; echo \"[$x][$y]\"", "a b c\n", "[a][b c]\n", "", 0, EXACT},
      {"read with IFS=:", "IFS=: read x y; echo \"[$x][$y]\"; IFS=: read x y; echo \"[$x][$y]\"", "a:b:\na:b:c:\n",
       "[a][b]\n[a][b:c:]\n", "", 0, EXACT},
      {"read -r and backslashes", "read a; read -r b; echo \"$a|$b\"", "x\\ty\\\nz\nq\\n\n", "xtyz|q\\n\n", "", 0, EXACT},
      {"read -d and -n", "read -d , a; read -n 2 b; echo \"$a|$b\"", "one,twothree", "one|tw\n", "", 0, EXACT},
      {"read at end of file", "read x; echo $? \"[$x]\"", "partial", "1 [partial]\n", "", 0, EXACT},
      {"read -t times out", "sleep 2 | { read -t 0.2 x; echo $?; }", "", "1\n", "", 0, EXACT},
      // Input from a pipe the harness fills may not be closed yet when read
      // polls: a descriptor that is ready, and one that is not.
      {"read -t 0 polls", "read -t 0 </dev/null; echo $?; sleep 1 | { read -t 0; echo $?; }", "", "0\n1\n", "", 0, EXACT},
      {"read bad name", "read 1x", "", "", "sh: read: '1x': bad variable name\n", 1, EXACT},
      {"exit status of a missing command", "nosuch; echo $?", "", "127\n", "sh: nosuch: not found\n", 0, EXACT},
      {"non-executable file", "echo x >f; ./f; echo $?", "", "126\n", "sh: ./f: Permission denied\n", 0, EXACT},
      {"wait for unknown pid", "wait 12345; echo $?; wait %9", "", "127\n", "sh: wait: line 1: %9: no such job\n", 2, EXACT},
      {"fg without jobs", "fg", "", "", "sh: fg: line 1: No current job\n", 2, EXACT},
      {"jobs listing", "sleep 1 & jobs; kill %1; wait", "", "[1]+  Running                   sleep 1\n", "", 0, EXACT},
      {"kill of a job", "sleep 5 & kill %1; wait $!; echo $?", "", "143\n", "Terminated\n", 0, EXACT},
      {"echo and printf through their applets", "echo -n a; printf '%s-%d\\n' b 3; [ a = a ] && test 1 -lt 2 && echo t", "",
       "ab-3\nt\n", "", 0, EXACT},
  });
}

// The folder's path differs between runs, so the scripts save it in t and strip it from what they
// print. In the "cd -" row, ../o is opened before cd moves, so the file lands in the starting
// folder, where sed then reads it.
TEST(Shell, CdAndPwd) {
  vxt::TempDir& dir = vxt::test_dir();
  dir.mkdir("a/b");
  // "target" exists only below cdp, so "cd target" can succeed only by searching CDPATH. In that
  // case cd prints the folder it chose, which is the line sed shortens.
  dir.mkdir("cdp/target");
  // The link and its target sit at different depths, which tells the two kinds of path apart:
  // after "cd link", "cd .." returns to the starting folder and prints an empty line, where
  // following the real folder would give /a.
  dir.symlink("a/b", "link");
  run_cases({
      {"logical path through a symlink", "t=$PWD; cd link; echo ${PWD#$t}; cd ..; echo ${PWD#$t}; cd link; pwd -P | sed \"s|$t||\"", "",
       "/link\n\n/a/b\n", "", 0, EXACT},
      {"cd - prints the directory", "t=$PWD; cd a; cd - >../o; sed \"s|$t|T|\" o; cd -P link; echo ${PWD#$t}", "", "T\n/a/b\n", "", 0, EXACT},
      {"CDPATH", "CDPATH=$PWD/cdp; cd target | sed 's|.*/cdp/|cdp/|'", "", "cdp/target\n", "", 0, EXACT},
      {"double slash kept", "cd //tmp; echo $PWD; cd ///tmp; echo $PWD", "", "//tmp\n/tmp\n", "", 0, EXACT},
  });
}

// Bytes 0x81-0x8A are the shell's internal markers; text containing them
// (UTF-8 in particular) must pass every context unchanged.
TEST(Shell, MarkerBytesPassThrough) {
  // Rows that print through od show exact bytes, so a lost or added marker is visible. Ordinary
  // text runs into the range as well: the euro sign is e2 82 ac. ${#x} counts bytes, so é, t, é
  // gives 2 + 1 + 2 = 5. When adding rows, remember that a C++ hex escape swallows any hex digits
  // after it; split the literal if one follows.
  run_cases({
      {"assignment, quoted and unquoted", "x='\xc3\xa9\xe2\x82\xac\x81\x88'; y=$x; echo \"$y\" $x", "",
       "\xc3\xa9\xe2\x82\xac\x81\x88 \xc3\xa9\xe2\x82\xac\x81\x88\n", "", 0, EXACT},
      {"command output", "x=$(printf '\\201\\202\\203\\204\\205\\206\\207\\210\\211\\212'); printf %s \"$x\" | od -An -tx1",
       "", " 81 82 83 84 85 86 87 88 89 8a\n", "", 0, EXACT},
      {"unquoted command output", "printf %s $(printf 'a\\210b\\201c') | od -An -tx1", "", " 61 88 62 81 63\n", "", 0, EXACT},
      {"here-documents", "x='\xe2\x82\xac'; cat <<E\n$x \xc2\x88\nE\ncat <<'L'\n\xc2\x81\nL", "",
       "\xe2\x82\xac \xc2\x88\n\xc2\x81\n", "", 0, EXACT},
      // No $, ` or \ in the body: taken as it is, without lexing it again.
      {"here-document with nothing to expand", "cat <<E | od -An -tx1\n\xc2\x81\x88\x8a\nE", "",
       " c2 81 88 8a 0a\n", "", 0, EXACT},
      {"case patterns and trims", "x='\xc3\xa9t\xc3\xa9'; case $x in \xc3\xa9*) echo m;; esac; echo ${x#\xc3\xa9} ${x%\xc3\xa9} ${#x}",
       "", "m\nt\xc3\xa9 \xc3\xa9t 5\n", "", 0, EXACT},
      {"read", "read r; printf %s \"$r\" | od -An -tx1", "\xc2\x81\xc2\x88\n", " c2 81 c2 88\n", "", 0, EXACT},
      {"file names in globs", "touch '\xc3\xa9\x81.f'; echo *.f | od -An -tx1", "", " c3 a9 81 2e 66 0a\n", "", 0, EXACT},
      {"environment", "export x='\xc2\x88'; env | grep '^x=' | od -An -tx1", "", " 78 3d c2 88 0a\n", "", 0, EXACT},
      {"eval and arithmetic context", "eval 'echo \xc2\x81'; x=$((1+1))\xc2\x88; echo $x", "", "\xc2\x81\n2\xc2\x88\n", "", 0, EXACT},
  });
}

// A script read from a pipe: reads retry after a child's SIGCHLD.
TEST(Shell, ScriptFromStandardInput) {
  // The two background sleeps end after 0.1 and 0.2 seconds, while the shell is still collecting
  // the output of the substitution, which takes 0.3. If the interrupted read were taken for the
  // end of the output, x would be empty and "done" missing.
  AppletCase c{"stdin script with background children", {"sh"},
               "sleep 0.1 & sleep 0.2 &\nx=$(sleep 0.3; echo done)\necho $x\nwait\necho end\n", "done\nend\n", ""};
  expect_applet(c, system_path());
  // With -s the operands become the parameters and the script still comes from standard input;
  // without it, "a" would be opened as a script file.
  AppletCase s{"sh -s with parameters", {"sh", "-s", "a", "b"}, "echo $# $1\n", "2 a\n", ""};
  expect_applet(s);
}

// These cases build their own argument lists, because run_cases fixes the start of the command
// line as "sh -c" and here that part is what varies.
TEST(Shell, Invocation) {
  expect_applet({"-c needs an argument", {"sh", "-c"}, "", "", "sh: -c requires an argument\n", 2});
  expect_applet({"illegal option", {"sh", "-Z"}, "", "", "sh: illegal option -Z\n", 2});
  expect_applet({"illegal -o name", {"sh", "-o", "nosuch"}, "", "", "sh: illegal option -o nosuch\n", 2});
  // A script that can't be opened gives 127, the status of a command not found, while the bad
  // options above give 2.
  expect_applet({"missing script", {"sh", "/nonexistent/x.sh"}, "", "",
                 "sh: can't open '/nonexistent/x.sh': No such file or directory\n", 127});
  // The first operand after the script is $0 and not a parameter, so $1 is "b".
  expect_applet({"$0 after -c", {"sh", "-c", "echo $0 $1", "a", "b"}, "", "a b\n", ""});
  expect_applet({"-e at invocation", {"sh", "-e", "-c", "false; echo no"}, "", "", "", 1});
  // The input line goes to standard error and the command's own output to standard output, so the
  // same run is checked on both streams.
  expect_applet({"verbose echoes input lines", {"sh", "-v"}, "echo a\n", "a\n", "echo a\n"});
  expect_applet({"not interactive without a terminal", {"sh", "-c", "case $- in *i*) echo i;; *) echo n;; esac"}, "",
                 "n\n", ""});
}

}  // namespace
