// mknod: device files and FIFOs, and the operand rules.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

// Checks mknod twice: a table of FIFO and operand cases, then real device nodes, which need root.
// Both read the result back with lstat and compare type, permissions and device numbers. The table
// is order-dependent, since its first row makes the FIFO p that its last row finds in the way.
TEST(Mknod, FifoAndOperandRules) {
  // The refused rows with a bad type or number share the name x, so one look for x after the loop
  // covers them.
  const vxt::AppletCase cases[] = {
      {"fifo", {"mknod", "-m", "600", "p", "p"}, "", ""},
      // Wrong operand shapes are usage errors.
      {"fifo with numbers", {"mknod", "q", "p", "1", "2"}, "", "", "", 1, vxt::ERR_ANY},
      {"device without numbers", {"mknod", "c0", "c"}, "", "", "", 1, vxt::ERR_ANY},
      {"unknown type", {"mknod", "x", "z", "1", "2"}, "", "", "", 1, vxt::ERR_ANY},
      {"long type word", {"mknod", "x", "cc", "1", "2"}, "", "", "", 1, vxt::ERR_ANY},
      {"major out of range", {"mknod", "x", "c", "4096", "0"}, "", "",
       "mknod: number 4096 is not in 0..4095 range\n", 1},
      {"minor out of range", {"mknod", "x", "c", "1", "1048576"}, "", "",
       "mknod: number 1048576 is not in 0..1048575 range\n", 1},
      {"existing name", {"mknod", "p", "p"}, "", "", "mknod: p: File exists\n", 1},
  };
  for (const vxt::AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
  struct stat st;
  // ASSERT stops the test here, since st would be uninitialised after a failed lstat.
  ASSERT_EQ(lstat(vxt::test_dir().file("p").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFIFO | 0600);
  EXPECT_FALSE(vxt::test_dir().exists("x"));
}

// Device nodes need root; they are made in the test's own folder only.
TEST(Mknod, Devices) {
  REQUIRE_ROOT();
  vxt::expect_applet({"character", {"mknod", "-m", "640", "c", "c", "1", "3"}, "", ""});
  // These are the highest numbers accepted, 2^12-1 and 2^20-1; the table above refuses one more of
  // each.
  vxt::expect_applet({"u is character too", {"mknod", "u", "u", "4095", "1048575"}, "", ""});
  vxt::expect_applet({"block", {"mknod", "b", "b", "7", "0"}, "", ""});
  struct stat st;
  ASSERT_EQ(lstat(vxt::test_dir().file("c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFCHR | 0640);
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  ASSERT_EQ(lstat(vxt::test_dir().file("u").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // Reading the halves separately shows that neither maximum spilled into the other.
  EXPECT_EQ(major(st.st_rdev), 4095u);
  EXPECT_EQ(minor(st.st_rdev), 1048575u);
  ASSERT_EQ(lstat(vxt::test_dir().file("b").c_str(), &st), 0);
  EXPECT_TRUE(S_ISBLK(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(7, 0));
}

}  // namespace
