// touch: creating, -c, and the time sources -d, -r, with -a and -m.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Uses lstat so that a symbolic link reports its own times, not its target's. If it fails, the
// test is marked failed and a zeroed struct comes back, so later comparisons still run.
struct stat status_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) ADD_FAILURE() << path;
  return st;
}

// Takes whole seconds, access time first as utimensat expects. ASSERT_EQ returns from this helper
// only; the calling test carries on after a failure.
void set_times(const std::string& path, time_t atime, time_t mtime) {
  struct timespec times[2] = {{atime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(Touch, Cases) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("ref", "");
  // The two times differ so that the check on "copied" would notice them being swapped or one
  // being used for both.
  set_times(d.file("ref"), 1000000000, 1100000000);
  d.write("only-a", "");
  // Neither 5 nor 6 appears in a row's -d, so a time that must stay untouched can be told from one
  // just set: after -a -d @700 the file must hold 700 and 6.
  set_times(d.file("only-a"), 5, 6);
  d.write("only-m", "");
  set_times(d.file("only-m"), 5, 6);
  d.symlink("ref", "link");
  const AppletCase cases[] = {
      {"creates", {"touch", "new"}, "", "", ""},
      {"-c creates nothing", {"touch", "-c", "not-made"}, "", "", ""},
      // TZ=UTC for every run.
      {"-d on a missing file creates it at that time", {"touch", "-d", "2001-02-03 04:05:06", "dated"},
       "", "", ""},
      {"-r copies both times", {"touch", "-r", "ref", "copied"}, "", "", ""},
      {"-a -d sets only the access time", {"touch", "-a", "-d", "@700", "only-a"}, "", "", ""},
      {"-m -d sets only the modification time", {"touch", "-m", "-d", "@800", "only-m"}, "", "", ""},
      {"-h changes the link itself", {"touch", "-h", "-d", "@900", "link"}, "", "", ""},
      // Bad rows:
      {"missing folder", {"touch", "no/such"}, "", "", "touch: no/such: No such file or directory\n", 1},
      {"-r and -t exclude each other", {"touch", "-r", "ref", "-t", "200101010000", "x"}, "", "", "", 1,
       vxt::ERR_ANY},
      {"no operands", {"touch"}, "", "", "", 1, vxt::ERR_ANY},
  };
  // The rows give only the expected output and exit status. What happened to the files is checked
  // after the loop, once every row has run in order on the same folder.
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  EXPECT_TRUE(d.exists("new"));
  EXPECT_FALSE(d.exists("not-made"));
  // 981173106 is 2001-02-03 04:05:06 in UTC; under another time zone the seconds would differ.
  EXPECT_EQ(status_of(d.file("dated")).st_mtime, 981173106);
  EXPECT_EQ(status_of(d.file("dated")).st_atime, 981173106);
  EXPECT_EQ(status_of(d.file("copied")).st_atime, 1000000000);
  EXPECT_EQ(status_of(d.file("copied")).st_mtime, 1100000000);
  EXPECT_EQ(status_of(d.file("only-a")).st_atime, 700);
  EXPECT_EQ(status_of(d.file("only-a")).st_mtime, 6);
  EXPECT_EQ(status_of(d.file("only-m")).st_atime, 5);
  EXPECT_EQ(status_of(d.file("only-m")).st_mtime, 800);
  EXPECT_EQ(status_of(d.file("link")).st_mtime, 900);
  // The other half of the -h row: had touch followed the link, ref would now hold 900.
  EXPECT_EQ(status_of(d.file("ref")).st_mtime, 1100000000);
}

}  // namespace
