// xargs: argument splitting and quoting, batching by count and size, the end
// string, -r, -t, -p and -o on a terminal, and the exit statuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

const std::string SH = "/bin/sh";

TEST(Xargs, SplittingAndQuoting) {
  vxt::expect_applets({
      {"default command is echo", {"xargs"}, "a b\nc\n", "a b c\n"},
      {"quotes group, -n 1", {"xargs", "-n", "1"}, "a 'b c' d\n", "a\nb c\nd\n"},
      {"double quotes and backslash", {"xargs", "-n1"}, "\"x y\" z\\ w 'q\"q'\n",
       "x y\nz w\nq\"q\n"},
      {"every blank separates", {"xargs", "-n1"}, "a\tb\vc\fd\re\n", "a\nb\nc\nd\ne\n"},
      {"empty quoted argument", {"xargs", "-n1", SH, "-c", "echo \"[$1]\"", "sh"}, "'' x\n",
       "[]\n[x]\n"},
      {"-0 keeps blanks and quotes", {"xargs", "-0", "-n1"}, std::string("a b\0'c'\0", 8),
       "a b\n'c'\n"},
      {"-0 last argument without NUL", {"xargs", "-0"}, std::string("a\0b", 3), "a b\n"},
      {"end string", {"xargs", "-E", "END"}, "a b END c d\n", "a b\n"},
      {"-e with attached string", {"xargs", "-eEND"}, "a END c\n", "a\n"},
      {"empty end string is none", {"xargs", "-E", ""}, "a  b\n", "a b\n"},
      {"unmatched single quote", {"xargs"}, "a 'b\n", "", "xargs: unmatched single quote\n", 1},
      {"unmatched double quote", {"xargs"}, "a \"b\n", "", "xargs: unmatched double quote\n", 1},
  });
}

TEST(Xargs, Batching) {
  vxt::expect_applets({
      {"-n 2", {"xargs", "-n", "2"}, "a b c d e\n", "a b\nc d\ne\n"},
      // Room is 15 - len("echo ") = 10: "aaaa bbbb" fills it; "cccc" is
      // carried to the next command.
      {"-s carries the argument over", {"xargs", "-s", "15"}, "aaaa bbbb cccc\n",
       "aaaa bbbb\ncccc\n"},
      {"argument longer than the room", {"xargs", "-s", "10"}, "aaaaaaaaaaaaaaaa\n", "",
       "xargs: argument line too long\n", 1},
      {"fixed words do not fit", {"xargs", "-s", "3"}, "a\n", "",
       "xargs: can't fit single argument within argument list size limit\n", 1},
      {"-n 0 is out of range", {"xargs", "-n", "0"}, "a\n", "", "", 1, vxt::ERR_ANY},
      {"no input runs once", {"xargs", "echo", "x"}, "", "x\n"},
      {"-r and no input", {"xargs", "-r", "echo", "x"}, "", ""},
      {"--no-run-if-empty", {"xargs", "--no-run-if-empty", "echo", "x"}, "  \n", ""},
      {"-t shows the command", {"xargs", "-t", "-n2", "echo"}, "a b c\n", "a b\nc\n",
       "echo a b\necho c\n"},
      // The command's standard input is /dev/null, so it cannot eat the
      // arguments still to come.
      {"command input is /dev/null", {"xargs", "-n1", SH, "-c", "cat; echo \"$0\""}, "a\nb\n",
       "a\nb\n"},
  });
}

TEST(Xargs, ExitStatuses) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("noexec", "#!/bin/sh\n", 0644);
  vxt::expect_applets({
      {"success", {"xargs", "true"}, "a\n", ""},
      // Any other failure: 123, and later commands still run.
      {"failure goes on", {"xargs", "-n1", SH, "-c", "echo $0; test $0 != a"}, "a b\n", "a\nb\n",
       "", 123},
      {"255 aborts", {"xargs", "-n1", SH, "-c", "echo $0; exit 255"}, "a b\n", "a\n",
       "xargs: /bin/sh: exited with status 255; aborting\n", 124},
      {"killed by a signal", {"xargs", SH, "-c", "kill -9 $$"}, "a\n", "",
       "xargs: '/bin/sh' terminated by signal 9\n", 125},
      {"not executable", {"xargs", "./noexec"}, "a\n", "",
       "xargs: can't execute './noexec': Permission denied\n", 126},
      {"not found", {"xargs", "no-such-command-here"}, "a\n", "",
       "xargs: can't execute 'no-such-command-here': No such file or directory\n", 127},
  });
}

// -p asks on the terminal for each command; -o gives the command the
// terminal as its standard input.
TEST(Xargs, PromptAndTerminalInput) {
  REQUIRE_PTY();
  const std::string xargs = std::string(VORBIX_BIN_DIR) + "/xargs";
  {
    vxt::Terminal t;
    ASSERT_TRUE(t.start_program({SH, "-c", "printf 'a b\\nc\\n' | " + xargs + " -p -n2 echo"}));
    ASSERT_TRUE(t.wait_for("echo a b ?..."));
    t.send("y\n");
    ASSERT_TRUE(t.wait_for("echo c ?..."));
    t.mark();
    t.send("n\n");
    vxt::RunResult r = t.finish();
    EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
    EXPECT_NE(r.out.find("a b\r\n"), std::string::npos) << vxt::escape(r.out);
    // The declined command did not run: nothing but the echoed answer.
    EXPECT_EQ(t.since_mark(), "n\r\n");
  }
  {
    vxt::Terminal t;
    ASSERT_TRUE(t.start_program(
        {SH, "-c", "echo x | " + xargs + " -o " + SH + " -c 'read line; echo \"got $line\"'"}));
    t.send("typed\n");
    ASSERT_TRUE(t.wait_for("got typed"));
    vxt::RunResult r = t.finish();
    EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
  }
}

}  // namespace
