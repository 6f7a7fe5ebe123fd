// ls: operands and headings, the long format and its dates, sorting,
// columns, indicators, quoting and colours, -R on trees deeper than
// PATH_MAX; name lists compared with coreutils' ls.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

// The parameters take mtime first, while utimensat wants atime first, hence the swap.
// AT_SYMLINK_NOFOLLOW stamps a link itself: without it, setting the time of "link" in LongFormat
// would change "old" and leave the link with today's date.
void set_times(const std::string& path, time_t mtime, time_t atime) {
  struct timespec times[2] = {{atime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void set_mtime(const std::string& path, time_t t) {
  set_times(path, t, t);
}

// Expected dates are built in UTC, in line with the +0000 that the --full-time row expects.
std::string utc(const char* format, time_t t) {
  char buffer[64];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

// The cases run in order in the same test directory. The trace adds the row's name to a failure,
// which would otherwise point only at this loop.
void expect_cases(const std::vector<AppletCase>& cases) {
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Ls, OperandsAndHeadings) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("d1/x", "");
  d.write("d1/.hidden", "");
  d.write("d2/y", "");
  d.mkdir("d3");
  d.write("f", "");
  // Several rows name their operands out of order ("d2" before "d1", "d3" before "f") so that the
  // output also proves the sorting, and that files come before directories whatever their
  // position.
  expect_cases({
      {"no operand: . without heading", {"ls"}, "", "d1\nd2\nd3\nf\n"},
      {"one directory: no heading", {"ls", "d1"}, "", "x\n"},
      {"two directories: headings, blank line between", {"ls", "d2", "d1"}, "",
       "d1:\nx\n\nd2:\ny\n"},
      {"files first, then directories", {"ls", "d3", "f", "d1"}, "", "f\n\nd1:\nx\n\nd3:\n"},
      {"-d lists the directories themselves", {"ls", "-d", "d2", "d1", "f"}, "", "d1\nd2\nf\n"},
      {"-a", {"ls", "-a", "d1"}, "", ".\n..\n.hidden\nx\n"},
      {"-A", {"ls", "-A", "d1"}, "", ".hidden\nx\n"},
      {"-R", {"ls", "-R", "d1", "d3"}, "", "d1:\nx\n\nd3:\n"},
      // The failing operand is reported, the others are listed.
      {"missing operand", {"ls", "nope", "f"}, "", "f\n", "ls: nope: No such file or directory\n",
       1},
  });
}

TEST(Ls, RecursionAndLinkLoops) {
  vxt::TempDir& d = vxt::test_dir();
  // From t/a, ".." is t itself. Plain -R prints "up" as a name and does not enter it. With -L it
  // leads back to t, which is already listed, so the walk reports it and ends with status 1.
  d.write("t/a/deep/f", "");
  d.write("t/b", "");
  d.symlink("..", "t/a/up");  // a loop, followed only with -L
  expect_cases({
      {"-R", {"ls", "-R", "t"}, "", "t:\na\nb\n\nt/a:\ndeep\nup\n\nt/a/deep:\nf\n"},
      {"-RL stops at the loop", {"ls", "-RL", "t"}, "",
       "t:\na\nb\n\nt/a:\ndeep\nup\n\nt/a/deep:\nf\n",
       "ls: 't/a/up': not listing already-listed directory\n", 1},
  });
}

TEST(Ls, LongFormat) {
  vxt::TempDir& d = vxt::test_dir();
  // Read once, so that the file times and the expected dates below come from the same instant. The
  // offsets lie on both sides of the switch between time and year: -3600 and +600 seconds show the
  // time, +7200 seconds and -200 days show the year.
  const time_t now = time(nullptr);
  const time_t old = 1577934245;  // 2020-01-02 03:04:05 UTC
  d.write("old", "12345");
  set_mtime(d.file("old"), old);
  d.write("recent", "");
  set_mtime(d.file("recent"), now - 3600);
  d.write("future", "");
  set_mtime(d.file("future"), now + 600);
  d.write("far_future", "");
  set_mtime(d.file("far_future"), now + 7200);
  d.write("halfyear", "");
  set_mtime(d.file("halfyear"), now - 200 * 86400);
  // The mode is 07644: all three special bits are set but no execute bit, which gives S, S and T.
  // The 07755 of "setid" has the execute bits and gives s, s and t. chmod leaves mtime alone, so
  // the date set before it stays.
  ASSERT_EQ(chmod(d.file("old").c_str(), 07644), 0);
  d.write("setid", "");
  set_mtime(d.file("setid"), old);
  ASSERT_EQ(chmod(d.file("setid").c_str(), 07755), 0);
  // The target text "old" has three characters, which is the size 3 that the link's row expects.
  d.symlink("old", "link");
  set_mtime(d.file("link"), old);
  d.mkdir("dir");
  set_mtime(d.file("dir"), old);

  // Owner and group are each left-aligned in 8 columns and followed by a space, so 1000 becomes
  // "1000" and five spaces. The padding works for ids of up to 8 digits. The numbers come from the
  // running user, so the rows need -n.
  const std::string ids = std::to_string(geteuid()) + std::string(8 - std::to_string(geteuid()).size(), ' ') +
                          " " + std::to_string(getegid()) +
                          std::string(8 - std::to_string(getegid()).size(), ' ') + " ";
  const std::string gid_only =
      std::to_string(getegid()) + std::string(8 - std::to_string(getegid()).size(), ' ') + " ";
  // Builds one expected line with a link count of 1 and a 9-column size. The directory row has 2
  // links and the -h row a narrower size column, so both are written out by hand.
  auto line = [&](const char* mode, const std::string& who, const char* size, const std::string& when,
                  const std::string& name) {
    char buffer[256];
    snprintf(buffer, sizeof buffer, "%-10s %4d %s%9s %s %s\n", mode, 1, who.c_str(), size,
             when.c_str(), name.c_str());
    return std::string(buffer);
  };
  // Two spaces stand before the year so that this form is as wide as the one with a time: "Jan  2
  // 2020" and "Jan  2 03:04" both take 12 columns.
  const std::string old_date = "Jan  2  2020";
  expect_cases({
      // Upper case where the execute bit under the letter is clear.
      {"set-id and sticky letters, old date shows the year", {"ls", "-ln", "old"}, "",
       line("-rwSr-Sr-T", ids, "5", old_date, "old")},
      {"set-id and sticky over execute bits", {"ls", "-ln", "setid"}, "",
       line("-rwsr-sr-t", ids, "0", old_date, "setid")},
      {"-g drops the owner", {"ls", "-g", "-n", "old"}, "", line("-rwSr-Sr-T", gid_only, "5", old_date, "old")},
      {"an hour ago: the time", {"ls", "-ln", "recent"}, "",
       line("-rw-r--r--", ids, "0", utc("%b %e %H:%M", now - 3600), "recent")},
      {"ten minutes ahead: the time", {"ls", "-ln", "future"}, "",
       line("-rw-r--r--", ids, "0", utc("%b %e %H:%M", now + 600), "future")},
      {"two hours ahead: the year", {"ls", "-ln", "far_future"}, "",
       line("-rw-r--r--", ids, "0", utc("%b %e  %Y", now + 7200), "far_future")},
      {"200 days ago: the year", {"ls", "-ln", "halfyear"}, "",
       line("-rw-r--r--", ids, "0", utc("%b %e  %Y", now - 200 * 86400), "halfyear")},
      {"link with target and indicator", {"ls", "-lnF", "link"}, "",
       line("lrwxrwxrwx", ids, "3", old_date, "link -> old")},
      {"-ld shows the directory", {"ls", "-ldn", "dir"}, "",
       "drwxr-xr-x    2 " + ids + "     4096 " + old_date + " dir\n"},
      {"--full-time", {"ls", "-n", "--full-time", "old"}, "",
       line("-rwSr-Sr-T", ids, "5", "2020-01-02 03:04:05 +0000", "old")},
      {"-h sizes", {"ls", "-lnh", "old"}, "",
       "-rwSr-Sr-T    1 " + ids + "      5 " + old_date + " old\n"},
  });
  // A device shows its major and minor numbers where a file shows its size; /dev/null is 1, 3.
  vxt::RunResult dev = vxt::run_applet({"ls", "-ln", "/dev/null"});
  EXPECT_NE(dev.out.find("   1,   3 "), std::string::npos) << vxt::escape(dev.out);
  // No "total" line in a listing.
  vxt::RunResult listing = vxt::run_applet({"ls", "-ln"});
  // This searches the whole output, so no file made in this test may have "total" in its name.
  EXPECT_EQ(listing.out.find("total"), std::string::npos) << vxt::escape(listing.out);
}

TEST(Ls, Sorting) {
  vxt::TempDir& d = vxt::test_dir();
  const time_t base = 1600000000;
  // name, size, mtime, atime
  struct File {
    const char* name;
    size_t size;
    int mtime, atime;
  };
  // The mtimes all differ, so -t has no ties. The sizes tie in two pairs, a with b and x10 with
  // x9, to show that names decide between equals and that -r turns the ties round too. x10 and x9
  // also separate plain order, where '1' comes before '9', from -v, where 9 comes before 10.
  const File files[] = {
      {"b", 10, 3, 1}, {"a", 10, 1, 3}, {"c.z", 5, 2, 2}, {"a.b.c", 20, 4, 0}, {"x10", 1, 5, 5},
      {"x9", 1, 6, 6},
  };
  for (const File& f : files) {
    d.write(f.name, std::string(f.size, 'x'));
    set_times(d.file(f.name), base + f.mtime, base + f.atime);
  }
  expect_cases({
      {"names", {"ls"}, "", "a\na.b.c\nb\nc.z\nx10\nx9\n"},
      {"-r", {"ls", "-r"}, "", "x9\nx10\nc.z\nb\na.b.c\na\n"},
      {"-S, equal sizes by name", {"ls", "-S"}, "", "a.b.c\na\nb\nc.z\nx10\nx9\n"},
      {"-rS reverses everything", {"ls", "-rS"}, "", "x9\nx10\nc.z\nb\na\na.b.c\n"},
      {"-t newest first", {"ls", "-t"}, "", "x9\nx10\na.b.c\nb\nc.z\na\n"},
      // -u alone sorts by access time; with -l it only shows it.
      {"-u sorts by access time", {"ls", "-u"}, "", "x9\nx10\na\nc.z\nb\na.b.c\n"},
      // The extension is the text from the first dot: a.b.c has ".b.c".
      {"-X", {"ls", "-X"}, "", "a\nb\nx10\nx9\na.b.c\nc.z\n"},
      {"-v", {"ls", "-v"}, "", "a\na.b.c\nb\nc.z\nx9\nx10\n"},
  });
  vxt::RunResult lu = vxt::run_applet({"ls", "-lu"});
  EXPECT_LT(lu.out.find(" a\n"), lu.out.find(" b\n"));

  // Made only now, because the earlier rows list the whole directory and would show these two as
  // well. "zdir" sorts last by name, so its place before "a" can come only from the grouping.
  d.mkdir("zdir");
  d.mkdir("adir");
  expect_cases({
      {"directories first", {"ls", "--group-directories-first"}, "",
       "adir\nzdir\na\na.b.c\nb\nc.z\nx10\nx9\n"},
  });
}

TEST(Ls, SortedNamesSameAsCoreutils) {
  vxt::TempDir& d = vxt::test_dir();
  // No name has more than one dot, so the applet's rule for -X (extension from the first dot) and
  // coreutils' rule (from the last) give the same order. Names such as "a.b.c" belong in Sorting.
  const char* names[] = {"B", "a", "_x", "a-b", "a.b", "Z9", "z10", ".dot", "d/e", "d/.f", "d/g/h"};
  int i = 0;
  for (const char* n : names) {
    d.write(n, std::string(i * 3 % 7, 'y'));
    // The offsets i * 13 % 11 are different for all eleven names and do not follow their order: i
    // = 5 gives 10 and i = 6 gives 1. The time is set after the write, which would otherwise
    // replace it.
    set_mtime(d.file(n), 1600000000 + i * 13 % 11);
    ++i;
  }
  const std::vector<std::vector<std::string>> rows = {
      {"-1"}, {"-a"}, {"-A"}, {"-r"}, {"-S"}, {"-rS"}, {"-t"}, {"-rt"}, {"-X"}, {"-R"}, {"-1", "d", "."},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args{"ls"};
    args.insert(args.end(), row.begin(), row.end());
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::RunResult ours = vxt::run_applet(args);
    vxt::RunResult theirs = vxt::run_program(args);
    EXPECT_TRUE(ours.exited(0)) << vxt::describe(ours) << ours.err;
    // Compared without sorting the lines, since the order is what is being tested.
    EXPECT_EQ(ours.out, theirs.out);
  }
}

TEST(Ls, ColumnsIndicatorsQuoting) {
  vxt::TempDir& d = vxt::test_dir();
  for (const char* n : {"a", "bb", "ccc", "dddd", "e"}) d.write(std::string("c/") + n, "");
  d.write("i/exe", "", 0755);
  d.write("i/plain", "");
  d.mkdir("i/dir");
  d.symlink("plain", "i/link");
  // Opening a fifo for reading waits for a writer, so a listing that opened its entries would hang
  // on this one.
  ASSERT_EQ(mkfifo(d.file("i/fifo").c_str(), 0644), 0);
  d.write(std::string("q/new\nline"), "");
  d.write("q/say \"hi\"\\", "");
  // A line of 20 holds 20 / 6 = 3 columns, so five names need two rows: -C fills them downwards
  // (a, bb, then ccc, dddd, then e) and -x across. A width of 5 is less than one column of 6 and
  // falls back to one name per line.
  expect_cases({
      // Widest name 4, plus 2: columns of 6 on a 20-wide line.
      {"-C down the columns", {"ls", "-C", "-w", "20", "c"}, "", "a     ccc   e\nbb    dddd\n"},
      {"-x across the rows", {"ls", "-x", "-w", "20", "c"}, "", "a     bb    ccc\ndddd  e\n"},
      {"narrow: one column", {"ls", "-C", "-w", "5", "c"}, "", "a\nbb\nccc\ndddd\ne\n"},
      {"-1 after -C wins", {"ls", "-C", "-1", "c"}, "", "a\nbb\nccc\ndddd\ne\n"},
      {"-F", {"ls", "-F", "i"}, "", "dir/\nexe*\nfifo|\nlink@\nplain\n"},
      {"-p only marks directories", {"ls", "-p", "i"}, "", "dir/\nexe\nfifo\nlink\nplain\n"},
      {"control characters become ?", {"ls", "q"}, "", "new?line\nsay \"hi\"\\\n"},
      {"-Q quotes and escapes", {"ls", "-Q", "q"}, "", "\"new?line\"\n\"say \\\"hi\\\"\\\\\"\n"},
  });
}

TEST(Ls, Colours) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("k/exe", "", 0755);
  d.write("k/plain", "");
  d.mkdir("k/dir");
  d.symlink("dir", "k/link");
  const std::string esc = "\033[";
  expect_cases({
      {"always", {"ls", "--color=always", "k"}, "",
       esc + "1;34mdir" + esc + "m\n" + esc + "1;32mexe" + esc + "m\n" + esc + "1;36mlink" + esc +
           "m\n" + esc + "0;0mplain" + esc + "m\n"},
      {"without a value means always", {"ls", "--color", "-d", "k"}, "", esc + "1;34mk" + esc + "m\n"},
      {"abbreviated word", {"ls", "--color=alw", "-d", "k"}, "", esc + "1;34mk" + esc + "m\n"},
      {"auto into a pipe: none", {"ls", "--color=auto", "-d", "k"}, "", "k\n"},
      {"never", {"ls", "--color=never", "-d", "k"}, "", "k\n"},
  });
  // The target "dir" exists only inside k, so it gets the directory colour only if it is looked up
  // from the link's folder and not from the current one.
  vxt::RunResult r = vxt::run_applet({"ls", "-l", "--color=always", "k/link"});
  EXPECT_NE(r.out.find(esc + "1;36mk/link" + esc + "m -> " + esc + "1;34mdir" + esc + "m\n"),
            std::string::npos)
      << vxt::escape(r.out);
}

TEST(Ls, BlocksAndInodes) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("f", std::string(5000, 'x'));
  struct stat st;
  ASSERT_EQ(stat(d.file("f").c_str(), &st), 0);
  char expected[64];
  // st_blocks counts 512-byte units and the listing shows units of 1024, rounded up: 16 gives 8,
  // and 9 gives 5.
  snprintf(expected, sizeof expected, "%7llu %6llu f\n", (unsigned long long)st.st_ino,
           (unsigned long long)(st.st_blocks + 1) / 2);
  vxt::expect_applet({"-is", {"ls", "-is", "f"}, "", expected});
}

// 300 levels of 20-character names: the bottom's path is over 6300 bytes,
// far past PATH_MAX (4096), and one open directory per level would pass the
// descriptor limit the runs below set.
constexpr int DEEP_LEVELS = 300;
constexpr char DEEP_NAME[] = "twenty-char-name-abc";
// sizeof counts the closing NUL, which stands in for the slash before each name: 20 + 1 = 21 bytes
// a level, 300 * 21 = 6300 in all.
static_assert(sizeof DEEP_NAME == 21, "each level adds 21 bytes to the path");

// top/DEEP_NAME/.../DEEP_NAME with a file "f" and a link "l" to it at the
// bottom.
void make_linked_deep_tree(const std::string& top) {
  // The bottom's path is too long to pass to a system call, so the file and the link are made
  // relative to this descriptor.
  int fd = vxt::make_deep_tree(top, DEEP_LEVELS, DEEP_NAME);
  ASSERT_GE(fd, 0);
  vxt::write_file_at(fd, "f", "");
  // The result is kept and checked after close, because a failing ASSERT returns at once and would
  // leave the descriptor open.
  bool linked = symlinkat("f", fd, "l") == 0;
  close(fd);
  ASSERT_TRUE(linked);
}

vxt::RunResult run_limited(const std::string& command) {
  return vxt::run_with_fd_limit(command, 64);
}

TEST(Ls, RecursionDeeperThanPathMax) {
  make_linked_deep_tree(vxt::test_dir().file("deep"));
  // An ASSERT that fails in the helper returns only from the helper, so the test has to stop
  // itself here.
  if (HasFatalFailure()) return;
  std::string path = "deep";
  std::string expected;
  // Each level above the bottom gives a heading, its single entry and a blank line. The bottom is
  // added after the loop because it lists "f" and "l" and no blank line follows it.
  for (int i = 0; i < DEEP_LEVELS; ++i) {
    expected += path + ":\n" + DEEP_NAME + "\n\n";
    path += std::string("/") + DEEP_NAME;
  }
  ASSERT_GT(path.size(), 4096u);
  expected += path + ":\nf\nl\n";
  const std::string ls = vxt::applet_path("ls");
  vxt::RunResult r = run_limited(ls + " -R deep");
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  // The long format reads the bottom link where it is.
  r = run_limited(ls + " -lR deep");
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
  EXPECT_EQ(r.err, "");
  // The tail " l -> f\n" is 8 bytes long. With less output the unsigned subtraction below would
  // wrap round, so the size is checked first.
  ASSERT_GE(r.out.size(), 8u);
  EXPECT_EQ(r.out.substr(r.out.size() - 8), " l -> f\n");
  // The newline in front makes this match a whole heading line, not the end of a longer path.
  EXPECT_NE(r.out.find("\n" + path + ":\n"), std::string::npos);

  // rm has to take the tree down under the same descriptor limit, so this tests its walk on deep
  // paths too.
  vxt::RunResult rm = run_limited(vxt::applet_path("rm") + " -r deep");
  EXPECT_TRUE(rm.exited(0)) << vxt::describe(rm) << rm.err;
  EXPECT_FALSE(vxt::test_dir().exists("deep"));
}

// More levels below a followed link than are kept open (24): coming back out
// of the link, ".." of its target is not the link's folder, and the folder's
// next subdirectory must still be listed.
TEST(Ls, FollowedLinkDeeperThanOpenDirectories) {
  vxt::TempDir& d = vxt::test_dir();
  std::string chain = "target";
  // 40 levels are more than the 24 kept open, so the folder "top" has to be reached again on the
  // way back. "zz" sorts after "link" and is therefore listed after that return.
  for (int i = 0; i < 40; ++i) chain += "/d";
  d.write(chain + "/f", "");
  d.write("top/zz/g", "");
  d.symlink("../target", "top/link");
  vxt::RunResult ours = vxt::run_applet({"ls", "-RL", "top"});
  EXPECT_TRUE(ours.exited(0)) << vxt::describe(ours);
  EXPECT_EQ(ours.err, "");
  // The last level of the chain followed directly by top/zz: this shows both that the walk reached
  // the bottom and that it went on in the right folder.
  const std::string tail = "/d/d:\nf\n\ntop/zz:\ng\n";
  ASSERT_GE(ours.out.size(), tail.size());
  EXPECT_EQ(ours.out.substr(ours.out.size() - tail.size()), tail);
  vxt::RunResult theirs = vxt::run_program({"ls", "-RL", "top"});
  EXPECT_EQ(ours.out, theirs.out);
}

}  // namespace
