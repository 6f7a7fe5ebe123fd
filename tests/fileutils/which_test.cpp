// which: the first (or with -a every) executable regular file along PATH.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

TEST(Which, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  // The same name in both folders lets the output show which folder was searched first, and
  // whether -a goes on to the second.
  d.write("one/tool", "#!/bin/sh\n", 0755);
  d.write("two/tool", "#!/bin/sh\n", 0755);
  d.write("two/data", "x\n", 0644);  // not executable
  d.mkdir("two/dir");                // executable, but no regular file
  d.write("here", "#!/bin/sh\n", 0755);
  const std::string one = d.file("one"), two = d.file("two");
  const std::string path = "PATH=" + one + ":" + two;
  // Pairs a case with its whole environment entry, "PATH=" included, since the search path changes
  // between rows.
  struct Row {
    vxt::AppletCase c;
    std::string path;
  };
  // One name not found makes the exit status 1, though names that were found are still printed.
  // "here" lies in neither one nor two, so only the working folder can supply it. A name with a
  // slash is tested as a path itself: two/data exists but is not executable, so it prints nothing.
  const Row rows[] = {
      {{"first match", {"which", "tool"}, "", one + "/tool\n"}, path},
      {{"-a every match", {"which", "-a", "tool"}, "", one + "/tool\n" + two + "/tool\n"}, path},
      {{"several names, one missing", {"which", "tool", "none"}, "", one + "/tool\n", "", 1}, path},
      {{"not executable", {"which", "data"}, "", "", "", 1}, path},
      {{"a directory", {"which", "dir"}, "", "", "", 1}, path},
      // An empty element means the working folder.
      {{"empty element", {"which", "here"}, "", "./here\n"}, "PATH=" + one + "::" + two},
      {{"empty PATH", {"which", "here"}, "", "./here\n"}, "PATH="},
      {{"name with a slash", {"which", "./here", "two/data"}, "", "./here\n", "", 1}, path},
      {{"no operand", {"which"}, "", "", "", 1, vxt::ERR_ANY}, path},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c.name);
    vxt::RunOptions o;
    o.env = {r.path};
    vxt::expect_applet(r.c, o);
  }
}

TEST(Which, DefaultPathWhenUnset) {
  vxt::RunOptions o;
  // No equals sign here, unlike the "PATH=" row above, where an empty value means the working
  // folder.
  o.env = {"PATH"};
  vxt::expect_applet({"sh from the default path", {"which", "sh"}, "", "/bin/sh\n"}, o);
}

}  // namespace
