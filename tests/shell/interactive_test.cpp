// The interactive shell on a pseudo-terminal: job control with the
// terminal (Ctrl-Z, fg, bg, jobs), Ctrl-C giving status 130, end of input
// with and without ignoreeof, the ENV start-up file, and - through the line
// editor - history kept across sessions.
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::Terminal;
using vxt::test_dir;

constexpr const char* kPrompt = "PROMPT> ";

bool start_shell(Terminal& t, std::vector<std::string> env = {}) {
  vxt::RunOptions o;
  o.args = {"sh", "-i"};
  env.push_back(std::string("PS1=") + kPrompt);
  o.env = env;
  if (!t.start(o)) return false;
  return t.wait_for(kPrompt);
}

// Runs a command line and waits for its output (if any) and the next prompt.
bool run_line(Terminal& t, const std::string& line, const std::string& output = "") {
  t.send(line + "\r");
  return (output.empty() || t.wait_for(output)) && t.wait_for(kPrompt);
}

TEST(InteractiveShell, CtrlCGivesStatus130) {
  Terminal t(80, 24);
  ASSERT_TRUE(start_shell(t));
  t.send("sleep 30\r");
  ASSERT_TRUE(t.wait_for("sleep 30\r\n"));
  poll(nullptr, 0, 200);  // let sleep start
  t.send("\x03");
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_TRUE(run_line(t, "echo status=$?", "status=130"));
  // At the prompt itself the line is dropped and the status is 130 too.
  EXPECT_TRUE(run_line(t, "true"));
  size_t from = t.output().size();
  t.send("echo never\x03");
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_TRUE(run_line(t, "echo status=$?", "status=130"));
  EXPECT_EQ(t.output().find("\r\nnever", from), std::string::npos);
  t.send("exit\r");
  t.finish();
}

TEST(InteractiveShell, StopContinueAndListJobs) {
  Terminal t(80, 24);
  ASSERT_TRUE(start_shell(t));
  t.send("sleep 30\r");
  ASSERT_TRUE(t.wait_for("sleep 30\r\n"));
  poll(nullptr, 0, 200);
  t.send("\x1a");  // Ctrl-Z
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_TRUE(run_line(t, "echo status=$?", "status=148")) << "128 + SIGTSTP";
  EXPECT_TRUE(run_line(t, "jobs", "[1]+  Stopped"));
  EXPECT_TRUE(run_line(t, "bg", "[1] sleep 30"));
  t.send("jobs\r");
  EXPECT_TRUE(t.wait_for("[1]+  Running  ") && t.wait_for("sleep 30\r\n"));
  ASSERT_TRUE(t.wait_for(kPrompt));
  t.send("fg\r");
  ASSERT_TRUE(t.wait_for("sleep 30\r\n"));
  poll(nullptr, 0, 100);
  t.send("\x03");
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_TRUE(run_line(t, "echo status=$?", "status=130"));
  t.mark();
  EXPECT_TRUE(run_line(t, "jobs; echo listed", "listed"));
  EXPECT_EQ(t.output().find("[1]", t.output().rfind("jobs; echo listed")), std::string::npos)
      << "no job left";
  t.send("exit\r");
  t.finish();
}

TEST(InteractiveShell, EndOfInputAndIgnoreeof) {
  Terminal t(80, 24);
  ASSERT_TRUE(start_shell(t));
  EXPECT_TRUE(run_line(t, "set -o ignoreeof"));
  t.send("\x04");
  EXPECT_TRUE(t.wait_for("Use \"exit\" to leave shell.\r\n"));
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_TRUE(run_line(t, "set +o ignoreeof"));
  t.send("\x04");
  vxt::RunResult r = t.finish();
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
}

TEST(InteractiveShell, EnvFileIsSourced) {
  test_dir().write("envfile", "greeting=from-env\n");
  Terminal t(80, 24);
  ASSERT_TRUE(start_shell(t, {"ENV=" + test_dir().file("envfile")}));
  EXPECT_TRUE(run_line(t, "echo $greeting", "from-env"));
  t.send("exit\r");
  t.finish();
}

// These need the shell to read its interactive lines through edit_line.
TEST(InteractiveShell, HistoryAcrossSessionsThroughTheEditor) {
  std::string histfile = test_dir().file(".ash_history");
  {
    Terminal t(80, 24);
    ASSERT_TRUE(start_shell(t));
    EXPECT_TRUE(run_line(t, "echo first-session", "first-session"));
    t.send("exit\r");
    t.finish();
  }
  EXPECT_EQ(vxt::read_file(histfile), "echo first-session\nexit\n");
  Terminal t(80, 24);
  ASSERT_TRUE(start_shell(t));
  t.send("\x1b[A\x1b[A\r");  // up twice: the echo
  EXPECT_TRUE(t.wait_for("first-session\r\n"));
  t.send("exit\r");
  t.finish();
}

TEST(InteractiveShell, EditingKeysAndTabInTheShell) {
  test_dir().write("some file.txt", "contents\n");
  Terminal t(40, 24);
  ASSERT_TRUE(start_shell(t));
  // Tab completes the name and quotes its blank.
  t.send("cat some\t\r");
  EXPECT_TRUE(t.wait_for("some\\ file.txt "));
  EXPECT_TRUE(t.wait_for("\r\ncontents\r\n"));
  ASSERT_TRUE(t.wait_for(kPrompt));
  // Ctrl-A and typing put the command first.
  EXPECT_TRUE(run_line(t, "ho edited\x01" "ec", "\r\nedited\r\n"));
  t.send("echo abc\x03");
  EXPECT_TRUE(t.wait_for("^C"));
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_TRUE(run_line(t, "echo status=$?", "status=130"));
  t.send("exit\r");
  t.finish();
}

TEST(InteractiveShell, MultiByteLineEditedAndRunAt40Columns) {
  vxt::TmuxScreen s(40, 10);
  vxt::RunOptions o;
  o.args = {"sh", "-i"};
  o.env = {std::string("PS1=") + kPrompt};
  ASSERT_TRUE(s.start(o));
  ASSERT_TRUE(s.wait_for("PROMPT>"));  // the screen has no trailing blanks
  const std::string text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae"     // 日本語の
                           "\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88";  // テキスト
  const std::string accented = "e\xcc\x81t\xc3\xa9";                            // été
  s.type("echo " + text + " " + accented + " 0123456789");
  ASSERT_TRUE(s.wait_for("789"));
  // To the end of the wide word: Ctrl-A and two words forward; then X, and
  // the character two to the left (ス) rubbed out.
  s.keys({"C-a", "M-f", "M-f"});
  s.type("X");
  s.keys({"Left", "Left", "BSpace", "Enter"});
  const std::string edited = text.substr(0, 18) + text.substr(21) + "X";  // 日本語のテキトX
  // The command as it was run, over two rows, then what echo printed.
  EXPECT_TRUE(s.wait_for(std::string(kPrompt) + "echo " + edited + " " + accented + " 0123456\n" +
                         "789\n" + edited + " " + accented + " 0123456789\nPROMPT>"));
  s.type("exit");
  s.keys({"Enter"});
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(InteractiveShell, PromptEscapesAndHistoryBuiltin) {
  test_dir().mkdir("sub");
  Terminal t(80, 24);
  vxt::RunOptions o;
  o.args = {"sh", "-i"};
  // \$ must survive the shell's own expansion of PS1 to reach the editor;
  // \w shows the home folder (HOME is the test folder) as ~; $x is expanded
  // by the shell each time the prompt is shown.
  o.env = {"PS1=[\\$]\\w $x> "};
  ASSERT_TRUE(t.start(o));
  const std::string sign = geteuid() == 0 ? "#" : "$";
  ASSERT_TRUE(t.wait_for("[" + sign + "]~ > "));
  t.send("x=set; cd sub\r");
  ASSERT_TRUE(t.wait_for("[" + sign + "]~/sub set> "));
  t.send("history\r");
  EXPECT_TRUE(t.wait_for("   0 x=set; cd sub\r\n   1 history\r\n"));
  ASSERT_TRUE(t.wait_for("> "));
  t.send("exit\r");
  t.finish();
}

TEST(InteractiveShell, InterruptKeyRunsTheIntTrap) {
  Terminal t(80, 24);
  ASSERT_TRUE(start_shell(t));
  EXPECT_TRUE(run_line(t, "trap 'echo trapped-$?' INT"));
  size_t from = t.output().size();
  t.send("echo never\x03");
  // The trap runs at once, before another line is typed, on the row after ^C.
  EXPECT_TRUE(t.wait_for("^C\r\ntrapped-0\r\n"));
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_EQ(t.output().find("\r\nnever", from), std::string::npos);
  // Without a trap there is exactly one row break after ^C, then the prompt.
  EXPECT_TRUE(run_line(t, "trap - INT"));
  from = t.output().size();
  t.send("echo again\x03");
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_EQ(t.output().substr(from), std::string("echo again^C\r\n") + kPrompt);
  t.send("exit\r");
  t.finish();
}

// A pipeline job is one process group: kill %1 and kill -STOP %1 reach
// every member, jobs -l lists each member's pid, and the job's state is
// that of all its members.
TEST(InteractiveShell, SignalsReachEveryMemberOfAPipelineJob) {
  Terminal t(80, 24);
  ASSERT_TRUE(start_shell(t, {"PATH=/usr/bin:/bin"}));
  // state PID...: each process's state letter from /proc, or "gone".
  EXPECT_TRUE(run_line(t, "state() { for p; do s=$(cut -d' ' -f3 /proc/$p/stat 2>/dev/null); "
                          "printf '%s ' \"${s:-gone}\"; done; echo; }"));
  t.send("sleep 30 | sleep 31 &\r");
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_TRUE(run_line(t, "jobs -p %1 >pgid; read first <pgid; last=$!; echo \"pids=$first,$last\"", "pids="));
  EXPECT_TRUE(run_line(t, "kill -STOP %1; sleep 0.3; jobs", "[1]+  Stopped (signal)"));
  EXPECT_TRUE(run_line(t, "state $first $last", "T T \r\n"));
  // -l: the first pid after the number; the second member on a row of its
  // own with its pid; both commands at column 33.
  EXPECT_TRUE(run_line(t,
                       "jobs -l >listing; awk '{ c = index($0, \"sleep\") - 2 * ($2 == \"|\"); "
                       "p = $1 == L ? \"L\" : $2 == F ? \"F\" : \"?\"; print NR, p, (NR == 1 ? $3 : $2), c }' "
                       "F=$first L=$last listing",
                       "1 F Stopped 33\r\n2 L | 33\r\n"));
  // bg resumes the whole group.
  EXPECT_TRUE(run_line(t, "bg %1", "[1] sleep 30 | sleep 31"));
  size_t from = t.output().size();
  EXPECT_TRUE(run_line(t, "sleep 0.3; jobs; state $first $last", "S S \r\n"));
  EXPECT_NE(t.output().find("[1]+  Running", from), std::string::npos) << vxt::escape(t.output().substr(from));
  EXPECT_TRUE(run_line(t, "kill %1; wait %1; echo \"wait=$?\"", "wait=143"));
  EXPECT_TRUE(run_line(t, "state $first $last", "gone gone \r\n"));
  t.send("exit\r");
  vxt::RunResult r = t.finish();
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
}

// With two stopped jobs, fg and bg take the one named: fg %2 waits for the
// second while the first stays stopped, bg %1 resumes the first, wait %1
// returns its status.
TEST(InteractiveShell, FgBgAndWaitNameTheirJob) {
  Terminal t(80, 24);
  ASSERT_TRUE(start_shell(t, {"PATH=/usr/bin:/bin"}));
  t.send("sleep 30\r");
  ASSERT_TRUE(t.wait_for("sleep 30\r\n"));
  poll(nullptr, 0, 200);
  t.send("\x1a");
  ASSERT_TRUE(t.wait_for(kPrompt));
  t.send("sh -c 'sleep 1; exit 7' | cat\r");
  ASSERT_TRUE(t.wait_for("cat\r\n"));
  poll(nullptr, 0, 200);
  t.send("\x1a");
  ASSERT_TRUE(t.wait_for(kPrompt));
  size_t from = t.output().size();
  EXPECT_TRUE(run_line(t, "jobs; echo listed", "listed\r\n"));
  std::string listing = t.output().substr(from);
  EXPECT_NE(listing.find("[1]-  Stopped"), std::string::npos) << vxt::escape(listing);
  EXPECT_NE(listing.find("[2]+  Stopped"), std::string::npos) << vxt::escape(listing);
  // fg %2 brings the pipeline back; its status is cat's, the last member's.
  t.send("fg %2; echo \"fg=$?\"\r");
  EXPECT_TRUE(t.wait_for("\r\nsh -c \"sleep 1; exit 7\" | cat\r\n"));
  EXPECT_TRUE(t.wait_for("fg=0\r\n"));
  ASSERT_TRUE(t.wait_for(kPrompt));
  EXPECT_TRUE(run_line(t, "jobs", "[1]+  Stopped"));
  EXPECT_TRUE(run_line(t, "bg %1", "[1] sleep 30"));
  EXPECT_TRUE(run_line(t, "jobs", "[1]+  Running"));
  EXPECT_TRUE(run_line(t, "kill %1; wait %1; echo \"wait=$?\"", "wait=143"));
  from = t.output().size();
  EXPECT_TRUE(run_line(t, "jobs; echo listed", "listed"));
  EXPECT_EQ(t.output().find("[1]", from), std::string::npos) << vxt::escape(t.output().substr(from));
  t.send("exit\r");
  vxt::RunResult r = t.finish();
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
}

// exit with a stopped job warns once; a second exit right after it leaves.
TEST(InteractiveShell, ExitWarnsAboutStoppedJobs) {
  Terminal t(80, 24);
  ASSERT_TRUE(start_shell(t));
  t.send("sleep 30\r");
  ASSERT_TRUE(t.wait_for("sleep 30\r\n"));
  poll(nullptr, 0, 200);
  t.send("\x1a");
  ASSERT_TRUE(t.wait_for(kPrompt));
  t.send("exit\r");
  EXPECT_TRUE(t.wait_for("You have stopped jobs.\r\n"));
  ASSERT_TRUE(t.wait_for(kPrompt));
  // Another command in between lets the warning decay: warned again.
  EXPECT_TRUE(run_line(t, "true"));
  EXPECT_TRUE(run_line(t, "true"));
  t.mark();
  t.send("exit\r");
  EXPECT_TRUE(t.wait_for("You have stopped jobs.\r\n"));
  ASSERT_TRUE(t.wait_for(kPrompt));
  t.send("exit\r");
  vxt::RunResult r = t.finish();
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
}

// read on a terminal: -p prompts, -n returns after that many keys without
// Enter, -s does not echo them; the settings come back afterwards.
TEST(InteractiveShell, ReadCountSilentAndPromptOnATerminal) {
  Terminal t(80, 24);
  vxt::RunOptions o;
  o.args = {"sh", "-c", "read -n 2 -s -p 'key? ' x; echo \"[$x]\"; read y; echo \"<$y>\""};
  o.env = {"PATH=/usr/bin:/bin"};
  ASSERT_TRUE(t.start(o));
  ASSERT_TRUE(t.wait_for("key? "));
  poll(nullptr, 0, 200);  // the prompt comes just before the terminal is switched
  size_t from = t.output().size();
  t.send("ab");
  ASSERT_TRUE(t.wait_for("[ab]\r\n"));
  EXPECT_EQ(t.output().substr(from), "[ab]\r\n") << "keys echoed under -s";
  t.send("cd\r");
  EXPECT_TRUE(t.wait_for("cd\r\n<cd>\r\n")) << "echo and line mode restored";
  vxt::RunResult r = t.finish();
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
}

// "set -m" in a script on a terminal gives its jobs process groups of
// their own, and fg works; without it they share the shell's group.
TEST(InteractiveShell, SetMonitorInAScript) {
  const char* script =
      "own() { [ \"$(cut -d' ' -f5 /proc/$1/stat)\" = \"$1\" ] && echo own || echo shared; }\n"
      "sleep 2 & own $!; kill $!\n"
      "set -m; echo \"flags=$-\"\n"
      "sleep 0.5 & own $!\n"
      "fg; echo \"fg=$?\"\n";
  Terminal t(80, 24);
  vxt::RunOptions o;
  o.args = {"sh", "-c", script};
  o.env = {"PATH=/usr/bin:/bin"};
  ASSERT_TRUE(t.start(o));
  EXPECT_TRUE(t.wait_for("shared\r\nflags=cm\r\nown\r\nsleep 0.5\r\nfg=0\r\n"));
  vxt::RunResult r = t.finish();
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
}

}  // namespace
