// The shell running script files, sourced files, start-up files and programs
// found along PATH, and the interactive shell with job control on a
// terminal.
#include <gtest/gtest.h>

#include <string>

#include "harness/prereq.h"
#include "harness/run.h"
#include "harness/tempdir.h"
#include "harness/terminal.h"

using vxt::AppletCase;
using vxt::expect_applet;

namespace {

vxt::RunOptions system_path() {
  vxt::RunOptions o;
  o.env = {"PATH=/usr/bin:/bin"};
  return o;
}

TEST(ShellScript, ErrorsNameTheScriptAndLine) {
  vxt::TempDir& dir = vxt::test_dir();
  dir.write("t.sh", "echo one\nnosuchcmd\necho $LINENO\ncd /nonexistent\nif\n");
  expect_applet({"runtime and syntax errors", {"sh", "t.sh"}, "", "one\n3\n",
                 "t.sh: line 2: nosuchcmd: not found\n"
                 "t.sh: cd: line 4: can't cd to /nonexistent: No such file or directory\n"
                 "t.sh: line 6: syntax error: unexpected end of file (expecting \"then\")\n",
                 2});
  // x is unset, so the expansion fails and ends the non-interactive shell before echo b.
  dir.write("u.sh", "echo a\n${x?missing here}\necho b\n");
  expect_applet({"expansion error ends the script", {"sh", "u.sh"}, "", "a\n", "u.sh: line 2: x: missing here\n", 2});
  dir.write("p.sh", "echo $0 $# $2\n");
  expect_applet({"script parameters", {"sh", "p.sh", "x", "y"}, "", "p.sh 2 y\n", ""});
}

TEST(ShellScript, DotFiles) {
  vxt::TempDir& dir = vxt::test_dir();
  // The sourced file runs in the calling shell: v outlives it, return 3 becomes the status of the
  // dot command, and $1 is outer again afterwards.
  dir.write("lib.sh", "echo sourced $# $1\nv=set\nreturn 3\necho not reached\n");
  dir.write("err.sh", "echo before\nfi\n");
  expect_applet({"return ends the file; arguments are temporary",
                 {"sh", "-c", "set -- outer; . ./lib.sh a b; echo $? $v $1"}, "", "sourced 2 a\n3 set outer\n", ""});
  expect_applet({"found along PATH", {"sh", "-c", "PATH=$PWD; . lib.sh; echo $?"}, "", "sourced 0\n3\n", ""});
  // A file that can't be found ends the shell, so "no" isn't printed. A dot without an operand,
  // tested last, only sets $? to 2 and the shell goes on.
  expect_applet({"not found along PATH", {"sh", "-c", "PATH=/nonexistent; . nosuch.sh; echo no"}, "", "",
                 "sh: .: line 1: nosuch.sh: not found\n", 2});
  expect_applet({"errors name the sourced file", {"sh", "-c", ". ./err.sh"}, "", "before\n",
                 "sh: ./err.sh: line 2: syntax error: unexpected \"fi\"\n", 2});
  expect_applet({"dot without a file", {"sh", "-c", ".; echo $?"}, "", "2\n", ""});
}

TEST(ShellScript, ProgramsAlongPath) {
  vxt::TempDir& dir = vxt::test_dir();
  // Without a #! line the kernel refuses to execute this file, so the shell runs it as a script
  // itself, with $0 set to the path where it was found.
  dir.write("bin/noshebang", "echo \"run by $0 with $1\"\n", 0755);
  dir.write("bin/shebang", "#!/bin/sh\necho shebang $1\n", 0755);
  dir.write("fn/greet", "greet() { echo \"hello $1\"; }\n");
  dir.write("fn/broken", "echo no function here\n");
  dir.write("bin/plain", "data\n", 0644);
  vxt::RunOptions o = system_path();
  o.args = {"sh", "-c", "PATH=$PWD/bin:/usr/bin:/bin; noshebang arg; shebang x; command -v noshebang | sed 's|.*/bin/|bin/|'"};
  vxt::RunResult r = vxt::run(o);
  vxt::expect_result(r, "scripts found along PATH", "run by " + dir.path() + "/bin/noshebang with arg\nshebang x\nbin/noshebang\n", "", 0);
  // A PATH element ending in %func holds files named after functions: the file is read first, then
  // the function it defined is called.
  expect_applet({"%func directories", {"sh", "-c", "PATH=$PWD/fn%func:/usr/bin; greet you; greet again"}, "",
                 "hello you\nhello again\n", ""});
  // The file is read and its echo runs, but no function called broken results, so the shell ends
  // with status 2 before echo $?.
  expect_applet({"%func file without the function", {"sh", "-c", "PATH=$PWD/fn%func; broken; echo $?"}, "",
                 "no function here\n", "sh: broken not defined in " + dir.path() + "/fn/broken\n", 2});
  expect_applet({"command -p uses the default path", {"sh", "-c", "PATH=/nonexistent; command -p ls / >/dev/null; echo $?"},
                 "", "0\n", ""});
  expect_applet({"hash lists remembered programs", {"sh", "-c", "PATH=/usr/bin:/bin; ls >/dev/null; hash"}, "",
                 "/usr/bin/ls\n", ""});
}

// After cd only the relative PATH elements before where a command was found
// are searched again; absolute ones cannot have changed meaning (dash agrees).
TEST(ShellScript, RememberedCommandsAfterCd) {
  vxt::TempDir& dir = vxt::test_dir();
  dir.write("abs/prog", "#!/bin/sh\necho abs\n", 0755);
  dir.write("abs/prog2", "#!/bin/sh\necho abs2\n", 0755);
  dir.write("sub/bin/prog", "#!/bin/sh\necho rel\n", 0755);
  dir.mkdir("first");
  vxt::RunOptions o = system_path();
  // $PWD is expanded when PATH is set, so first and abs stay fixed while bin moves with cd. Both
  // programs are initially found in abs; after cd sub, hash marks both entries with *, counted as
  // 2. prog then turns up in sub/bin (rel). prog2 isn't there, and first, being absolute, isn't
  // searched again (abs2). After hash -r the full search finds first/prog2.
  o.args = {"sh", "-c",
            "PATH=bin:$PWD/first:$PWD/abs:/usr/bin:/bin; prog; prog2\n"
            "printf '#!/bin/sh\\necho first\\n' >first/prog2; chmod +x first/prog2\n"
            "cd sub; hash | grep -c '/abs/prog2\\{0,1\\}[*]$'\n"
            "prog; prog2; hash -r; prog2"};
  vxt::RunResult r = vxt::run(o);
  EXPECT_EQ(r.out, "abs\nabs2\n2\nrel\nabs2\nfirst\n") << r.err;
}

TEST(ShellScript, StartupFiles) {
  vxt::TempDir& dir = vxt::test_dir();
  dir.write(".profile", "echo from profile\n");
  vxt::RunOptions o = system_path();
  o.args = {"sh", "-l", "-c", "echo main"};
  vxt::RunResult r = vxt::run(o);
  // /etc/profile of the host may print nothing or something; ours comes last.
  EXPECT_NE(r.out.find("from profile\nmain\n"), std::string::npos) << r.out;
  // The .profile is still in the directory; the exact output shows it wasn't read.
  expect_applet({"no start-up files without -l", {"sh", "-c", "echo main"}, "", "main\n", ""});
}

// The interactive shell on a terminal: prompts, interrupts and job control.
TEST(ShellScript, InteractiveJobControl) {
  REQUIRE_PTY();
  vxt::Terminal t;
  vxt::RunOptions o;
  o.args = {"sh", "-i"};
  o.env = {"PATH=/usr/bin:/bin", "PS1=$ ", "ENV="};
  ASSERT_TRUE(t.start(o));
  ASSERT_TRUE(t.wait_for("$ "));
  t.mark();
  // The terminal echoes typed input, so the wait is for 42, which the typed line doesn't contain
  // and only the evaluation can produce.
  t.send("echo $((6*7))\n");
  ASSERT_TRUE(t.wait_for("42"));
  t.mark();
  // Ctrl-C ends the foreground job; the shell reports 130 and stays.
  t.send("sleep 30\n");
  // sleep must be in the foreground before the key arrives; an earlier Ctrl-C would reach the
  // shell instead, and $? wouldn't be 130.
  usleep(300 * 1000);
  t.send("\x03");
  ASSERT_TRUE(t.wait_for("$ "));
  t.mark();
  t.send("echo status=$?\n");
  ASSERT_TRUE(t.wait_for("status=130"));
  t.mark();
  // Ctrl-Z stops it; jobs lists it; bg and fg resume it.
  t.send("sleep 1\n");
  usleep(300 * 1000);
  t.send("\x1a");
  ASSERT_TRUE(t.wait_for("Stopped"));
  t.mark();
  t.send("echo stopped=$?; jobs\n");
  // 148 is 128 plus SIGTSTP (20), just as 130 above is 128 plus SIGINT (2).
  ASSERT_TRUE(t.wait_for("stopped=148"));
  ASSERT_TRUE(t.wait_for("[1]+  Stopped"));
  t.mark();
  t.send("bg\n");
  ASSERT_TRUE(t.wait_for("[1] sleep 1"));
  t.mark();
  t.send("fg; echo resumed=$?\n");
  ASSERT_TRUE(t.wait_for("resumed=0"));
  t.mark();
  t.send("sleep 0.2 &\n");
  ASSERT_TRUE(t.wait_for("$ "));
  t.send("wait; echo waited\n");
  ASSERT_TRUE(t.wait_for("waited"));
  t.mark();
  // An error in a subshell ends the subshell, not the interactive loop of the child.
  t.send("(echo ${x?gone}; echo no); echo after=$?\n");
  ASSERT_TRUE(t.wait_for("after=2"));
  // Had the subshell gone on after the failed expansion, its "no" would stand right before
  // after=2; the terminal turns the newline into \r\n.
  EXPECT_EQ(t.output().find("no\r\nafter"), std::string::npos) << vxt::escape(t.output());
  t.mark();
  t.send("exit 5\n");
  vxt::RunResult r = t.finish();
  EXPECT_EQ(r.status, 5) << vxt::describe(r);
}

}  // namespace
