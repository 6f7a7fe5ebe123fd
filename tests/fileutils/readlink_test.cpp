// readlink: link contents, and the canonical forms of -f.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Checks readlink against fixed expectations in a table, then compares its -f answers with those
// of the system's readlink. Both tests build small trees of chained, relative and dangling links.
// Plain readlink shows one link's text, while -f resolves the whole path.
TEST(Readlink, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("dir/file", "x");
  d.symlink("dir/file", "link");
  d.symlink("link", "chain");
  d.symlink("gone", "dir/dangling");  // relative to dir/
  d.symlink("/nonexistent/x", "abs_dangling");
  // Expected -f answers start from the resolved folder, so a link in the test folder's own path
  // does not upset them.
  std::string top;
  {
    char* r = realpath(d.path().c_str(), nullptr);
    top = r;
    free(r);
  }
  // -f accepts a missing last component if its folder exists: ./dir/new works, no/such does not. A
  // bare missing name fails here, though coreutils prints a path for it, so that case cannot join
  // the comparison below.
  const AppletCase cases[] = {
      {"contents", {"readlink", "link"}, "", "dir/file\n"},
      {"contents of a chain: one step", {"readlink", "chain"}, "", "link\n"},
      {"-n", {"readlink", "-n", "link"}, "", "dir/file"},
      // Not a link: status 1, and silent unless -v.
      {"plain file", {"readlink", "dir/file"}, "", "", "", 1},
      {"plain file -v", {"readlink", "-v", "dir/file"}, "", "",
       "readlink: dir/file: cannot read link: not a symlink\n", 1},
      {"-f follows the chain", {"readlink", "-f", "chain"}, "", top + "/dir/file\n"},
      {"-f of a directory with dots", {"readlink", "-f", "dir/../dir/"}, "", top + "/dir\n"},
      {"-f dangling link: its target beside it", {"readlink", "-f", "dir/dangling"}, "",
       top + "/dir/gone\n"},
      {"-f missing last component", {"readlink", "-f", "./dir/new"}, "", top + "/dir/new\n"},
      {"-f missing name under root", {"readlink", "-f", "//nothere/"}, "", "/nothere\n"},
      {"-f missing directory", {"readlink", "-f", "no/such"}, "", "", "", 1},
      {"-f link into a missing directory", {"readlink", "-f", "abs_dangling"}, "", "", "", 1},
      {"-f a bare missing name", {"readlink", "-f", "missing"}, "", "", "", 1},
      {"two operands", {"readlink", "a", "b"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// Where coreutils' readlink -f gives the same answer.
TEST(Readlink, CanonicalSameAsCoreutils) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a/b/f", "x");
  d.symlink("../b", "a/b/up");
  d.symlink("a/b/up/f", "l");
  d.symlink("nothing", "a/dang");
  // up points to ../b, which from a/b is a/b itself, so both l and a/b/up/up/f end at a/b/f.
  for (const char* name : {"l", "a/b/up/up/f", "a/dang", "./a/b/none", "a//b///"}) {
    SCOPED_TRACE(name);
    vxt::RunResult ours = vxt::run_applet({"readlink", "-f", name});
    vxt::RunResult theirs = vxt::run_program({"readlink", "-f", name});
    // Output and status are compared, but not the error text.
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.status, theirs.status);
  }
}

}  // namespace
