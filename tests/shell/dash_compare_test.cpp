// The same scripts through our shell and through dash, for behaviour that
// POSIX defines and where dash agrees with ours: standard output and exit
// status must match (error wording differs on purpose and is checked in
// sh_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "harness/prereq.h"
#include "harness/run.h"
#include "harness/tempdir.h"

namespace {

// Each entry is unescaped twice, first by C++ and then by the shell. "\n" is a real line break in
// the script, as here-document bodies need, while "\\n" reaches the shell as backslash-n. So
// printf 'a\\n\\n' inside $( ) prints a and two newlines, the substitution strips both, and the
// script shows [a]. Scripts also share one folder, so an entry that reads f or g must first create
// it with >, or it would see what an earlier run left there.
const char* const scripts[] = {
    // Quoting and expansion.
    "a='x y'; for w in $a \"$a\" ${a}z '$a' \"\\$a\"; do echo \"<$w>\"; done",
    "IFS=,; set -- $(echo 'a,b,,c'); echo $#; IFS=' ,'; set -- $(echo 'a , b,,c'); for x; do echo \"<$x>\"; done",
    "set -- '' ''; echo $#; set -- $@; echo $#; set -- '' a; set -- \"$@\"; echo $#",
    "set -- a b; echo \"$*\"; IFS=-; echo \"$*\"; IFS=; echo \"$*\"; echo $*",
    "v=/usr/lib/file.tar.gz; echo ${v##*/} ${v%%.*} ${v%.*} ${v#*/} ${#v}",
    "x=; echo ${x-a} ${x:-b} ${x+c} ${x:+d} ${y-e} ${y:-f} ${y+g} ${y:+h}",
    "echo ${x=assigned} $x; unset x; echo ${x:=again} $x",
    "echo \"$(echo \"nested \"quotes\"\")\" $(echo $(echo deep))",
    "echo `echo a` \"`echo b c`\" `echo \\`echo d\\``",
    "x=$(printf 'a\\n\\n'); echo \"[$x]\"; y=`printf 'b\\n'`; echo \"[$y]\"",
    "echo $((1+2*3)) $((10%3)) $((1<<4)) $((7&3|8)) $((x=4)) $((x*2))",
    "HOME=/home/u; echo ~ ~/a x~ \"~\" ~/", 
    "echo a\\\nb; echo 'a\\\nb'; echo \"a\\\nb\"",
    // printf: dash's echo expands backslashes, ours (like the echo applet) does not.
    "printf '%s|' \"a\\tb\" 'c\\td' \"\\$x\" \"\\`\" \"\\\\\" \"\\q\"; echo",
    // Here-documents.
    "x=1; cat <<EOF\n$x ${x} $(echo c) \\$x \\\\\nEOF\ncat <<'EOF'\n$x \\$x\nEOF",
    "cat <<A; cat <<B\none\nA\ntwo\nB\necho three",
    "cat <<-EOF\n\t\tindented\n\tEOF\necho end",
    "f() { cat; }; f <<EOF\nvia function\nEOF",
    "while read l; do echo \"[$l]\"; done <<EOF\na\n b \nEOF",
    // Control flow.
    "for i in 1 2 3; do for j in a b c; do [ $j = b ] && continue; [ $i = 2 ] && break 2; echo $i$j; done; done; echo end",
    "i=0; while :; do i=$((i+1)); [ $i -gt 3 ] && break; done; echo $i; until [ $i = 0 ]; do i=$((i-1)); done; echo $i",
    "case foo in f*o) echo 1;; *) echo 2;; esac; case '*' in \\*) echo star;; esac; case x in [!a]) echo notA;; esac",
    "f() { return 3; }; f; echo $?; g() { false; }; g || echo failed; h() { echo $#; }; h a b c",
    "f() { echo $1; shift; [ $# -gt 0 ] && f \"$@\"; }; f a b c",
    "false; echo $?; true; echo $?; ! false; echo $?; (exit 5); echo $?",
    "x=1; (x=2); echo $x; { x=3; }; echo $x; echo $(x=4; echo $x) $x",
    "set -e; false || echo caught; if false; then :; else echo else; fi; echo end",
    "set -e; (false); echo not reached",
    "false | true; echo $?; true | false; echo $?",
    // Redirections and descriptors.
    "echo a >f; echo b >>f; cat f; cat <f; exec 3<f; read x <&3; read y <&3; echo $x$y; exec 3<&-",
    "{ echo out; echo err >&2; } 2>&1 | cat",
    "echo x 2>/dev/null >f; cat f; ( echo sub ) >g; cat g",
    "exec 4>f; echo one >&4; echo two >&4; exec 4>&-; cat f",
    "cat <<EOF >f\nto file\nEOF\ncat f",
    // Builtins.
    "set -- a b c; shift; echo $# $1; set -- x; echo $#",
    "x=5; readonly x; echo $x; export y=2; sh -c 'echo $y'",
    "getopts ab: o -a; echo $o $OPTIND; getopts ab: o -b val; echo $o $OPTARG",
    "printf '%s,%d\\n' a 1 b 2; echo -n no-newline; echo",
    "read a b <<EOF\n1 2 3\nEOF\necho \"$a|$b\"",
    "eval 'echo $#' a; eval \"x=1\" ; echo $x",
    "trap 'echo trapped' EXIT; echo body",
    "unset x; echo ${x-unset}; x=1; unset x; echo ${x-unset}",
    "umask 027; umask",
    "command echo hi; command -v echo",
    "alias say=echo\nsay aliased",
    "cd /; pwd; cd /tmp; echo $PWD; cd -",
    "f() { local x=in; echo $x; }; x=out; f; echo $x",
    "echo $#",
};

// Dash acts as the oracle: no expected text is stored, so a script belongs in the list only if its
// output is the same on every run and in both shells.
TEST(ShellVersusDash, SameOutputAndStatus) {
  REQUIRE_COMMAND("dash");
  vxt::TempDir& dir = vxt::test_dir();
  for (const char* script : scripts) {
    // The checks below don't stop the loop, so one run can report several scripts; the trace tells
    // which one a failure belongs to.
    SCOPED_TRACE(script);
    vxt::RunOptions theirs;
    // The script is a single argument, so its quotes and line breaks arrive untouched. No operands
    // follow it, so $# starts at 0, which is what the last script prints.
    theirs.args = {"dash", "-c", script};
    theirs.system_program = true;
    theirs.env = {"PATH=/usr/bin:/bin"};
    theirs.cwd = dir.path();
    vxt::RunResult expected = vxt::run(theirs);
    // Copied only after the environment and folder are set, so that both shells run under the same
    // conditions; what must differ is replaced below.
    vxt::RunOptions ours = theirs;
    ours.args = {"sh", "-c", script};
    // The copy brought over true from the dash run, so this has to be reset for our own sh.
    ours.system_program = false;
    vxt::RunResult got = vxt::run(ours);
    EXPECT_EQ(got.out, expected.out);
    // Output alone can't tell a failure from a silent success: "set -e; (false); echo not reached"
    // prints nothing in either shell, and only the status 1 shows that it stopped.
    EXPECT_EQ(got.status, expected.status) << got.err;
    // Compares only whether each shell wrote to standard error, so a diagnostic that just one of
    // them gives still fails the test.
    EXPECT_EQ(got.err.empty(), expected.err.empty()) << "ours: " << got.err << "dash: " << expected.err;
  }
}

}  // namespace
