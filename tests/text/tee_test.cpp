// tee: copies to standard output and files, appending, "-" as standard
// output again, unopenable files skipped with status 1.
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

namespace {

// Runs tee on small and large input and compares standard output, the files written, the messages
// and the status. The 300000 bytes exceed a default Linux pipe buffer, so they cannot pass in one
// piece.
TEST(Tee, CopiesEverywhere) {
  vxt::TempDir& d = vxt::test_dir();
  std::string big(300000, 'q');
  vxt::expect_applet({"two files", {"tee", "a", "b"}, big, big});
  EXPECT_EQ(d.read("a"), big);
  EXPECT_EQ(d.read("b"), big);
  d.write("c", "old\n");
  vxt::expect_applet({"-a appends", {"tee", "-a", "c"}, "new\n", "new\n"});
  EXPECT_EQ(d.read("c"), "old\nnew\n");
  vxt::expect_applet({"- is standard output once more", {"tee", "-"}, "x\n", "x\nx\n"});
}

TEST(Tee, UnopenableFileIsSkipped) {
  // Opening a folder for writing fails even for the super-user.
  vxt::test_dir().mkdir("dir");
  vxt::expect_applet({"a folder cannot be written", {"tee", "dir", "ok"}, "data\n", "data\n",
                      "tee: can't open 'dir': Is a directory\n", 1});
  EXPECT_EQ(vxt::test_dir().read("ok"), "data\n");
}

TEST(Tee, WriteErrorReportedAtTheEnd) {
  vxt::RunOptions o;
  o.args = {"tee", "f"};
  o.in = "abc\n";
  // Writes to standard output fail here, yet the copy to the file must go on and the status
  // becomes 1.
  o.stdout_mode = vxt::OUT_DEV_FULL;
  vxt::RunResult r = vxt::run(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tee: standard output: No space left on device\n");
  // The file still got everything.
  EXPECT_EQ(vxt::test_dir().read("f"), "abc\n");
}

}  // namespace
