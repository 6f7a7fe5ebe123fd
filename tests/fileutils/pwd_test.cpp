// pwd: the working folder, and a failed flush.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

// Compares pwd's output with the path realpath gives for a subfolder, then sends the output to
// /dev/full, where writing fails, and expects an error message and status 1 instead of silent
// success.
TEST(Pwd, PrintsTheWorkingFolder) {
  vxt::test_dir().mkdir("sub");
  // realpath allocates the result, so it is copied and then freed.
  char* real = realpath(vxt::test_dir().file("sub").c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string expected = std::string(real) + "\n";
  free(real);
  vxt::RunOptions o;
  o.args = {"pwd"};
  o.cwd = vxt::test_dir().file("sub");
  vxt::expect_result(vxt::run(o), "pwd", expected, "", 0);
}

TEST(Pwd, FullOutputFails) {
  vxt::RunOptions o;
  o.args = {"pwd"};
  o.stdout_mode = vxt::OUT_DEV_FULL;
  vxt::expect_result(vxt::run(o), "pwd >/dev/full", "",
                     "pwd: standard output: No space left on device\n", 1);
}

}  // namespace
