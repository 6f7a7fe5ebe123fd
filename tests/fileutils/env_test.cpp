// env: clearing, unsetting and setting variables, printing, and running a
// command in the changed environment.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(Env, Cases) {
  vxt::test_dir().write("plain", "not a program\n", 0644);
  const vxt::AppletCase cases[] = {
      {"-i and assignments", {"env", "-i", "A=1", "B=x=y"}, "", "A=1\nB=x=y\n"},
      {"- alone is -i", {"env", "-", "C=3"}, "", "C=3\n"},
      {"long option", {"env", "--ignore-environment", "D=4"}, "", "D=4\n"},
      {"-0 ends entries with NUL", {"env", "-0", "-i", "A=1", "B=2"}, "", std::string("A=1\0B=2\0", 8)},
      {"nothing left", {"env", "-i"}, "", ""},
      // The command sees the changed environment; options after the first
      // operand belong to it.
      {"command", {"env", "-i", "X=1", "env", "-u", "X", "Y=2"}, "", "Y=2\n"},
      {"-u removes", {"env", "-i", "A=1", "B=2", "env", "-u", "A", "-u", "C"}, "", "B=2\n"},
      {"missing command", {"env", "-i", "nosuchcommand"}, "", "",
       "env: can't execute 'nosuchcommand': No such file or directory\n", 127},
      {"not executable", {"env", "./plain"}, "", "",
       "env: can't execute './plain': Permission denied\n", 126},
  };
  for (const vxt::AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Env, ExitStatusOfTheCommand) {
  vxt::RunResult r = vxt::run_applet({"env", "/bin/sh", "-c", "exit 7"});
  EXPECT_TRUE(r.exited(7)) << vxt::describe(r);
}

}  // namespace
