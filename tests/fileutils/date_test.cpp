// date: output formats on fixed dates, the date texts, and setting the
// clock, which is only tried in a user namespace (where it must fail).
#include <sys/stat.h>
#include <fcntl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// Checks date's output for fixed moments, first against written-out texts and then against the
// system's date, and finally its behaviour when the clock may not be set. Inputs are given dates
// or a file's timestamp, not the current time, so the expected texts stay valid on any day.
TEST(Date, Formats) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("ref", "");
  // utimensat takes the access time first and the modification time second; -r reports the second,
  // 2023-11-14 22:13:20 UTC.
  struct timespec times[2] = {{0, 0}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, d.file("ref").c_str(), times, 0), 0);
  // Rows without a zone of their own expect UTC. Some inputs are chosen to expose a wrong reading:
  // 05/06/2023 with %d/%m/%Y must give 2023-06-05, and @90 cut to minutes must give 00:01.
  const std::vector<AppletCase> cases = {
      {"date only: midnight", {"date", "-d", "2024-01-02"}, "", "Tue Jan  2 00:00:00 UTC 2024\n"},
      {"-u -R", {"date", "-u", "-R", "-d", "2024-01-02 13"}, "", "Tue, 02 Jan 2024 13:00:00 +0000\n"},
      {"-I", {"date", "-I", "-d", "2024-01-02"}, "", "2024-01-02\n"},
      {"-Iseconds", {"date", "-Iseconds", "-d", "@86400"}, "", "1970-01-02T00:00:00+00:00\n"},
      {"-Ih abbreviated", {"date", "-Ih", "-d", "@86400"}, "", "1970-01-02T00+00:00\n"},
      {"-Iminutes", {"date", "-Iminutes", "-d", "@90"}, "", "1970-01-01T00:01+00:00\n"},
      {"-Ins of -d has zero nanoseconds", {"date", "-Ins", "-d", "@1"}, "",
       "1970-01-01T00:00:01,000000000+00:00\n"},
      {"-Ins of a reference file", {"date", "-Ins", "-r", "ref"}, "",
       "2023-11-14T22:13:20,123456789+00:00\n"},
      {"format operand", {"date", "-d", "@0", "+%s %Y-%m-%d"}, "", "0 1970-01-01\n"},
      {"empty format: empty line", {"date", "-d", "@0", "+"}, "", "\n"},
      {"clock time keeps the day", {"date", "-r", "ref", "-d", "13:30:15", "+%F %T"}, "",
       "2023-11-14 13:30:15\n"},
      {"-D strptime format", {"date", "-D", "%d/%m/%Y", "-d", "05/06/2023", "+%F"}, "", "2023-06-05\n"},
      {"other time zone", {"date", "-Iseconds", "-d", "@1700000000"}, "", "2023-11-14T23:13:20+01:00\n"},
      // Bad input.
      {"unusable date", {"date", "-d", "soon"}, "", "", "date: invalid date 'soon'\n", 1},
      {"-D mismatch", {"date", "-D", "%Y", "-d", "x"}, "", "", "date: invalid date 'x'\n", 1},
      {"unknown -I word", {"date", "-Ixyz"}, "", "", "", 1, vxt::ERR_ANY},
      {"format not first", {"date", "-d", "@0", "x"}, "", "", "", 1, vxt::ERR_ANY},
      {"-d and -s together", {"date", "-d", "@0", "-s", "@0"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::RunOptions o;
    // The row is picked by its name, so renaming it in the table also drops its zone. Berlin is
    // one hour ahead in November, which turns 22:13:20 into 23:13:20+01:00.
    if (std::string(c.name) == "other time zone") o.env = {"TZ=Europe/Berlin"};
    vxt::expect_applet(c, o);
  }
}

TEST(Date, SameAsCoreutils) {
  // Both programs run one after the other, so a row that read the current time could differ
  // between them. The leap day tests day and week numbers, and @-86400 a moment before 1970.
  const std::vector<std::vector<std::string>> rows = {
      {"-d", "@1700000000"}, {"-u", "-R", "-d", "@1700000000"}, {"-Iseconds", "-d", "@1700000000"},
      {"-Ihours", "-d", "@1700000000"}, {"-d", "2024-02-29", "+%A %j %U %e"},
      {"-d", "@-86400", "+%F %T"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args{"date"};
    args.insert(args.end(), row.begin(), row.end());
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args);
    vxt::RunResult theirs = vxt::run_program(args);
    EXPECT_TRUE(ours.exited(0)) << vxt::describe(ours) << ours.err;
    EXPECT_EQ(ours.out, theirs.out);
  }
}

// A user namespace has no right to the clock: setting fails with EPERM, the
// date is printed anyway and the status says it failed. unshare runs
// nothing when it cannot make the namespace, so the host clock is never at
// risk.
TEST(Date, SettingFailsWithoutTheRight) {
  REQUIRE_COMMAND("unshare");
  vxt::RunResult probe = vxt::run_program({"unshare", "-U", "true"});
  // Some systems forbid user namespaces; without this probe the rows would fail on unshare's own
  // error and not on date's.
  REQUIRE_THAT(probe.exited(0), "unshare -U is not allowed here");
  // The full path is needed because unshare would look up a bare name in PATH and could start the
  // system's date.
  const std::string date = std::string(VORBIX_BIN_DIR) + "/date";
  // The operand form reads 202401021020 as year, month, day, hour and minute. Both rows print the
  // requested time, not the unchanged clock.
  const std::vector<AppletCase> cases = {
      {"-s", {"unshare", "-U", date, "-s", "2024-01-02 10:20", "+%F %R"}, "", "2024-01-02 10:20\n",
       "date: can't set date: Operation not permitted\n", 1},
      {"operand", {"unshare", "-U", date, "+%F %R", "202401021020"}, "", "2024-01-02 10:20\n",
       "date: can't set date: Operation not permitted\n", 1},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_program(c);
  }
}

}  // namespace
