// chown and chgrp: owner texts against fixture account files, and -R, which
// must change links below the top and never what they point to.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Changes owners inside a sandbox whose passwd and group files are fixtures, then reads the
// numeric ids back with lstat and compares them as user and group pairs. The fixture class sets up
// the account files before each test. One test covers the forms an owner text can take, the other
// what happens to links below and at the top of a tree.
struct Owner {
  uid_t uid;
  gid_t gid;
  bool operator==(const Owner&) const = default;
};

// GoogleTest uses this to print a failed comparison as 1000:1500 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Owner& o) {
  return os << o.uid << ":" << o.gid;
}

// A failed lstat leaves the zeroed struct, which would read as 0:0 and could pass for root's file;
// the added failure prevents that.
Owner owner_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) ADD_FAILURE() << path;
  return Owner{st.st_uid, st.st_gid};
}

class Chown : public ::testing::Test {
 protected:
  void SetUp() override {
    // Alice's user id 1000 and login group 1500 differ, so a mixed-up user and group shows in the
    // results.
    sandbox_.etc_file("passwd",
                      "root:x:0:0:root:/root:/bin/sh\n"
                      "alice:x:1000:1500:Alice:/home/alice:/bin/sh\n");
    sandbox_.etc_file("group", "root:x:0:\nwheel:x:10:\nstaff:x:1500:\n");
  }
  vxt::Sandbox sandbox_;
};

TEST_F(Chown, OwnerTexts) {
  REQUIRE_NAMESPACES();
  vxt::TempDir& d = vxt::test_dir();
  // One file per successful row, because the owners are read only after the loop. The failing rows
  // reuse f, which must still be 1000:1500 from the first row.
  for (const char* name : {"f", "g", "h", "i", "j", "k"}) d.write(name, "");
  const AppletCase cases[] = {
      {"user: takes the login group", {"chown", "alice:", "f"}, "", "", ""},
      {":group leaves the owner", {"chown", ":wheel", "g"}, "", "", ""},
      {"numeric user without entry: its own number as group", {"chown", "1234:", "h"}, "", "", ""},
      {"dot separates", {"chown", "alice.wheel", "i"}, "", "", ""},
      {"chgrp", {"chgrp", "staff", "j"}, "", "", ""},
      {"user alone", {"chown", "alice", "k"}, "", "", ""},
      // Bad rows:
      {"unknown user", {"chown", "bob", "f"}, "", "", "chown: unknown user bob\n", 1},
      {"unknown group", {"chown", "alice:nogroup", "f"}, "", "", "chown: unknown user/group alice:nogroup\n",
       1},
      {"chgrp unknown group", {"chgrp", "nogroup", "f"}, "", "", "chgrp: unknown group nogroup\n", 1},
      {"missing file", {"chown", "0", "nothing"}, "", "", "chown: nothing: No such file or directory\n", 1},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox_.expect_applet(c);
  }
  EXPECT_EQ(owner_of(d.file("f")), (Owner{1000, 1500}));
  EXPECT_EQ(owner_of(d.file("g")), (Owner{0, 10}));
  EXPECT_EQ(owner_of(d.file("h")), (Owner{1234, 1234}));
  EXPECT_EQ(owner_of(d.file("i")), (Owner{1000, 10}));
  EXPECT_EQ(owner_of(d.file("j")), (Owner{0, 1500}));
  EXPECT_EQ(owner_of(d.file("k")), (Owner{1000, 0}));
}

// A user who can write in the tree plants a link to a file of root's; root's
// chown -R must change the link, not the file behind it.
TEST_F(Chown, RecursiveDoesNotFollowLinks) {
  REQUIRE_NAMESPACES();
  vxt::TempDir& d = vxt::test_dir();
  d.write("victim", "");
  d.write("t/file", "");
  d.symlink("../victim", "t/planted");
  d.symlink("victim", "toplink");
  // This sets the user alone; the group 1500 expected below comes from the chgrp run that follows.
  sandbox_.expect_applet({"chown -R", {"chown", "-R", "alice", "t"}, "", "", ""});
  sandbox_.expect_applet({"chgrp -R", {"chgrp", "-R", "staff", "t"}, "", "", ""});
  EXPECT_EQ(owner_of(d.file("victim")), (Owner{0, 0}));
  EXPECT_EQ(owner_of(d.file("t/planted")), (Owner{1000, 1500}));
  EXPECT_EQ(owner_of(d.file("t/file")), (Owner{1000, 1500}));
  EXPECT_EQ(owner_of(d.file("t")), (Owner{1000, 1500}));
  // At the top a link is followed, unless -h.
  sandbox_.expect_applet({"-h", {"chown", "-h", "1000", "toplink"}, "", "", ""});
  // The victim must still belong to root here, or the last run, which does go through the link,
  // would prove nothing.
  EXPECT_EQ(owner_of(d.file("victim")), (Owner{0, 0}));
  EXPECT_EQ(owner_of(d.file("toplink")).uid, uid_t(1000));
  sandbox_.expect_applet({"follow", {"chown", "1000", "toplink"}, "", "", ""});
  EXPECT_EQ(owner_of(d.file("victim")).uid, uid_t(1000));
}

}  // namespace
