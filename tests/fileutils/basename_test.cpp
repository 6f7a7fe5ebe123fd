// basename: the last component, with and without a suffix; compared with
// coreutils where the two agree.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Runs one table of command lines through the applet and then through the system's basename, so a
// single expected text serves both. A row holds a name, the arguments, standard input and the
// expected output, and for failures also the error text and status. A separate test checks that a
// failed write reaches the exit status.
const AppletCase kBasename[] = {
    {"plain", {"basename", "/a/b/c.txt"}, "", "c.txt\n"},
    {"suffix removed", {"basename", "/a/b/c.txt", ".txt"}, "", "c\n"},
    {"suffix equal to the name stays", {"basename", ".txt", ".txt"}, "", ".txt\n"},
    {"suffix that does not end the name", {"basename", "a.c", ".h"}, "", "a.c\n"},
    {"trailing slashes", {"basename", "a/b//"}, "", "b\n"},
    {"root", {"basename", "///"}, "", "/\n"},
    {"-a: every operand", {"basename", "-a", "x/y", "z/"}, "", "y\nz\n"},
    {"-s implies -a", {"basename", "-s", ".c", "a.c", "d/b.c", ".c"}, "", "a\nb\n.c\n"},
    // Without -a a third operand is a usage error.
    {"three operands", {"basename", "a", "b", "c"}, "", "", "", 1, vxt::ERR_ANY},
    {"no operand", {"basename"}, "", "", "", 1, vxt::ERR_ANY},
};

TEST(Basename, Cases) {
  for (const AppletCase& c : kBasename) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Basename, SameAsCoreutils) {
  for (const AppletCase& c : kBasename) {
    // The two usage-error rows expect status 1 and are skipped, which leaves eight successful rows
    // to compare.
    if (c.status != 0) continue;
    SCOPED_TRACE(c.name);
    AppletCase peer = c;
    peer.args[0] = "basename";
    vxt::expect_program(peer);
  }
}

TEST(Basename, WriteErrorGivesStatus1) {
  vxt::RunOptions o;
  o.args = {"basename", "a/b"};
  o.stdout_mode = vxt::OUT_DEV_FULL;
  EXPECT_TRUE(vxt::run(o).exited(1));
}

}  // namespace
