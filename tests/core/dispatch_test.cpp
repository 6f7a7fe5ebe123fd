// The process entry as a user meets it: applet selection from the name,
// --help, unknown names and the minimal applets' statuses.
#include <gtest/gtest.h>

#include <string>

#include "catalog.h"
#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_EXACT;
using vxt::RunOptions;

// The text joins the name without a space, so a synopsis must bring its own, and an applet without
// one starts with line breaks.
std::string help_of(const char* applet, const char* text) {
  return std::string(BANNER) + " multi-call binary.\n\nUsage: " + applet + text + "\n";
}

const std::string kBannerLine = std::string(BANNER) + " multi-call binary.\n";

TEST(Dispatch, HelpAndUnknownNames) {
  // After the arguments come stdin, stdout, stderr and status: help goes to standard error, yet
  // with status 0.
  const AppletCase cases[] = {
      {"help text without synopsis", {"pwd", "--help"}, "", "",
       help_of("pwd", "\n\nPrint the full filename of the current working directory"), 0},
      {"applet without help", {"lock", "--help"}, "", "", kBannerLine + "\nNo help available\n", 0},
      {"--help is an operand of true", {"true", "--help"}, "", "", "", 0},
      {"--help is an operand of false", {"false", "--help"}, "", "", "", 1},
      {"only the first argument is looked at", {"sync", "-x", "--help"}, "", "", "", 0},
      {"not built yet", {"viridi"}, "", "", "viridi: not built yet\n", 1},
      {"unknown option shows usage", {"rm", "-Z"}, "", "", "invalid option", 1, vxt::ERR_SUBSTRING},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// Runs the executable with an argv[0] of our choosing (bash's exec -a).
vxt::RunResult run_as(const std::string& argv0, const std::string& args) {
  RunOptions o;
  o.system_program = true;
  // argv0 sits in single quotes and so can't contain one. args is left unquoted, so bash splits it
  // into words and an empty string adds no argument.
  o.args = {"/bin/bash", "-c", "exec -a '" + argv0 + "' " VORBIX_BINARY " " + args};
  return vxt::run(o);
}

TEST(Dispatch, NameSelection) {
  struct Case {
    const char* name;
    std::string argv0;
    std::string args;
    std::string err;
    int status;
  };
  // A leading dash is dropped from whichever name is looked up. With "vorbix --help" the name is
  // taken from argv[1], which is why the message says "-help".
  const Case cases[] = {
      {"own name runs argv[1]", "vorbix", "false", "", 1},
      {"own name with a suffix", "/x/vorbix.static", "false", "", 1},
      {"own name alone", "vorbix", "", "vorbix: applet not found\n", 127},
      {"own name and --help loses one dash", "vorbix", "--help", "-help: applet not found\n", 127},
      {"login shell dash is dropped", "-false", "", "", 1},
      {"path before the name", "/usr/bin/false", "", "", 1},
      {"name between catalog names", "lsx", "", "lsx: applet not found\n", 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::RunResult r = run_as(c.argv0, c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Minimal, OutputFailures) {
  // yes has no end of its own; here it stops only because its write fails.
  RunOptions full;
  full.args = {"yes", "a", "b"};
  full.stdout_mode = vxt::OUT_DEV_FULL;
  vxt::RunResult r = vxt::run(full);
  EXPECT_EQ(r.err, "yes: No space left on device\n");
  EXPECT_EQ(r.status, 1);

  RunOptions closed;
  closed.args = {"clear"};
  closed.stdout_mode = vxt::OUT_CLOSED;
  EXPECT_EQ(vxt::run(closed).status, 1);

  // ESC [ H moves the cursor to the top left, and ESC [ J clears from there to the end of the
  // screen.
  vxt::expect_applet({"clear writes the reset sequence", {"clear"}, "", "\033[H\033[J", "", 0});
}

TEST(Minimal, YesRepeatsItsOperands) {
  // The program started is the system's shell, so the applet is named by its full path. head ends
  // the otherwise endless output by closing the pipe.
  RunOptions o;
  o.system_program = true;
  o.args = {"/bin/sh", "-c", std::string(VORBIX_BIN_DIR) + "/yes a b | /usr/bin/head -n 3"};
  EXPECT_EQ(vxt::run(o).out, "a b\na b\na b\n");
  // Six bytes are three lines of "y" and a newline, the default when there are no operands.
  o.args = {"/bin/sh", "-c", std::string(VORBIX_BIN_DIR) + "/yes | /usr/bin/head -c 6"};
  EXPECT_EQ(vxt::run(o).out, "y\ny\ny\n");
}

}  // namespace
