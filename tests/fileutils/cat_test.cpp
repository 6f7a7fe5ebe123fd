// cat: files and standard input in order, failures reported and skipped.
#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

TEST(Cat, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("a", "one\n");
  d.write("b", "two");
  const AppletCase cases[] = {
      {"standard input without operands", {"cat"}, "in\n", "in\n"},
      {"files and - in order", {"cat", "a", "-", "b"}, "mid\n", "one\nmid\ntwo"},
      {"-u is accepted", {"cat", "-u", "b"}, "", "two"},
      // The missing file is reported, the others are still copied.
      {"missing file", {"cat", "a", "nope", "b"}, "", "one\ntwo",
       "cat: can't open 'nope': No such file or directory\n", 1},
      {"directory", {"cat", "."}, "", "", "cat: read error: Is a directory\n", 1},
      {"unknown option", {"cat", "-z"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// Large enough for several sendfile and read/write rounds, with every byte
// value, from a file and from a pipe.
TEST(Cat, LargeDataIsCopiedExactly) {
  std::string data;
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) data += (char)(i * 7 + i / 251);
  vxt::test_dir().write("big", data);
  vxt::RunResult from_file = vxt::run_applet({"cat", "big"});
  EXPECT_TRUE(from_file.exited(0));
  EXPECT_TRUE(from_file.out == data) << "file copy differs, " << from_file.out.size() << " bytes";
  vxt::RunResult from_pipe = vxt::run_applet({"cat"}, data);
  EXPECT_TRUE(from_pipe.exited(0));
  EXPECT_TRUE(from_pipe.out == data) << "pipe copy differs, " << from_pipe.out.size() << " bytes";
}

TEST(Cat, FullOutputFails) {
  vxt::test_dir().write("a", "data\n");
  vxt::RunOptions o;
  o.args = {"cat", "a"};
  o.stdout_mode = vxt::OUT_DEV_FULL;
  vxt::RunResult r = vxt::run(o);
  vxt::expect_result(r, "cat a >/dev/full", "", "cat: write error: No space left on device\n", 1);
}

}  // namespace
