// mktemp: files, directories and names only, in the chosen folder.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

// The printed name without its newline; a test failure unless it is one line.
std::string one_name(const vxt::RunResult& r) {
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r) << ": " << r.err;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << vxt::escape(r.out);
  return r.out.substr(0, r.out.size() - 1);
}

vxt::RunResult run_mktemp(std::vector<std::string> args, std::vector<std::string> env = {}) {
  vxt::RunOptions o;
  o.args = std::move(args);
  o.env = std::move(env);
  return vxt::run(o);
}

TEST(Mktemp, KindsAndPlaces) {
  vxt::TempDir& d = vxt::test_dir();
  const std::string tmpdir = "TMPDIR=" + d.path();
  struct stat st;

  std::string file = one_name(run_mktemp({"mktemp"}, {tmpdir}));
  EXPECT_EQ(file.rfind(d.path() + "/tmp.", 0), 0u) << file;
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  std::string dir = one_name(run_mktemp({"mktemp", "-d"}, {tmpdir}));
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // -u only makes up a name.
  std::string name = one_name(run_mktemp({"mktemp", "-u"}, {tmpdir}));
  EXPECT_EQ(name.rfind(d.path() + "/tmp.", 0), 0u) << name;
  EXPECT_NE(lstat(name.c_str(), &st), 0);

  // A template alone is relative to the working folder; -t, -p and --tmpdir
  // put it into the base folder.
  d.mkdir("sub");
  EXPECT_EQ(one_name(run_mktemp({"mktemp", "-u", "xXXXXXX"}, {tmpdir})).size(), 7u);
  std::string in_sub = one_name(run_mktemp({"mktemp", "-p", d.file("sub"), "aXXXXXX"}));
  EXPECT_EQ(in_sub.rfind(d.file("sub") + "/a", 0), 0u) << in_sub;
  std::string with_t = one_name(run_mktemp({"mktemp", "-t", "bXXXXXX"}, {tmpdir}));
  EXPECT_EQ(with_t.rfind(d.path() + "/b", 0), 0u) << with_t;
  std::string long_form = one_name(run_mktemp({"mktemp", "-u", "--tmpdir=" + d.file("sub")}));
  EXPECT_EQ(long_form.rfind(d.file("sub") + "/tmp.", 0), 0u) << long_form;
  // An empty TMPDIR means /tmp.
  std::string default_base = one_name(run_mktemp({"mktemp", "-u"}, {"TMPDIR="}));
  EXPECT_EQ(default_base.rfind("/tmp/tmp.", 0), 0u) << default_base;
}

TEST(Mktemp, Failures) {
  const vxt::AppletCase cases[] = {
      // Too few X's to replace.
      {"bad template", {"mktemp", "abcXX"}, "", "", "mktemp: Invalid argument\n", 1},
      {"bad template, quiet", {"mktemp", "-q", "abcXX"}, "", "", "", 1},
      {"missing folder", {"mktemp", "-p", "/nonexistent", "aXXXXXX"}, "", "",
       "mktemp: No such file or directory\n", 1},
      {"two templates", {"mktemp", "aXXXXXX", "bXXXXXX"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const vxt::AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

}  // namespace
