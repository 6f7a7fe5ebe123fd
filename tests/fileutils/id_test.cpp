// id: the identity forms, on fixture account files in a private mount
// namespace, compared with coreutils' id on the same files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

void add_accounts(vxt::Sandbox& s) {
  s.etc_file("passwd",
             "root:x:0:0:root:/root:/bin/sh\n"
             "alice:x:1000:1000::/home/alice:/bin/sh\n"
             "bob:x:1001:4242::/home/bob:/bin/sh\n");  // no group 4242
  s.etc_file("group",
             "root:x:0:\n"
             "alice:x:1000:\n"
             "staff:x:2000:alice,bob\n"
             "wheel:x:10:alice\n");
}

TEST(Id, AccountForms) {
  REQUIRE_NAMESPACES();
  vxt::Sandbox s;
  add_accounts(s);
  const std::vector<AppletCase> cases = {
      // Groups in the order of the group file.
      {"everything", {"id", "alice"}, "", "uid=1000(alice) gid=1000(alice) groups=1000(alice),2000(staff),10(wheel)\n"},
      {"-u", {"id", "-u", "alice"}, "", "1000\n"},
      {"-un", {"id", "-un", "alice"}, "", "alice\n"},
      {"-g", {"id", "-g", "alice"}, "", "1000\n"},
      {"-G", {"id", "-G", "alice"}, "", "1000 2000 10\n"},
      {"-Gn", {"id", "-Gn", "alice"}, "", "alice staff wheel\n"},
      // bob's login group has no name: the number, and status 1 with -n.
      {"group without a name", {"id", "bob"}, "", "uid=1001(bob) gid=4242 groups=4242,2000(staff)\n"},
      {"-gn without a name", {"id", "-gn", "bob"}, "", "4242\n", "", 1},
      {"unknown user", {"id", "carol"}, "", "", "id: unknown user carol\n", 1},
      // -n and -r need one of -u, -g, -G; those three exclude each other.
      {"-n alone", {"id", "-n"}, "", "", "", 1, vxt::ERR_ANY},
      {"-r alone", {"id", "-r"}, "", "", "", 1, vxt::ERR_ANY},
      {"-u -g", {"id", "-u", "-g"}, "", "", "", 1, vxt::ERR_ANY},
      {"two users", {"id", "alice", "bob"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    s.expect_applet(c);
  }
  // Where the forms agree with coreutils.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"id", "alice"}, {"id", "-G", "alice"}, {"id", "-Gn", "alice"},
                                             {"id", "-un", "alice"}, {"id", "-g", "bob"}, {"id", "root"}}) {
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = s.run_applet(args);
    vxt::RunResult theirs = s.run_program(args);
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.status, theirs.status);
  }
}

TEST(Id, TheProcess) {
  REQUIRE_NAMESPACES();
  vxt::Sandbox s;
  add_accounts(s);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"id", "-u"}, {"id", "-un"}, {"id", "-g"}, {"id", "-gn"}, {"id", "-ur"}, {"id", "-G"}}) {
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = s.run_applet(args);
    vxt::RunResult theirs = s.run_program(args);
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.status, 0);
  }
}

}  // namespace
