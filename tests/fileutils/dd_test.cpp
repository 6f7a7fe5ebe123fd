// dd: record statistics, block sizes, conversions, skips and seeks, write
// failures, the order of the last write and the fsync, and SIGUSR1. The
// record lines are compared with coreutils' dd (status=noxfer).
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;

std::string bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (char)('a' + i % 26);
  return s;
}

std::string records(int in_full, int in_partial, int out_full, int out_partial) {
  return std::to_string(in_full) + "+" + std::to_string(in_partial) + " records in\n" +
         std::to_string(out_full) + "+" + std::to_string(out_partial) + " records out\n";
}

TEST(Dd, RecordsAndConversions) {
  // At most one page: a pipe then hands it over in one piece, so no read
  // comes back short by chance.
  const std::string in = bytes(4000);
  const std::vector<AppletCase> cases = {
      {"bs=1k count=3", {"dd", "bs=1k", "count=3"}, in, in.substr(0, 3072), records(3, 0, 3, 0)},
      {"ibs=1 obs=4 on 10 bytes", {"dd", "ibs=1", "obs=4"}, in.substr(0, 10), in.substr(0, 10),
       records(10, 0, 2, 1)},
      {"default 512, short last block", {"dd"}, in, in, records(7, 1, 7, 1)},
      {"conv=sync pads with zeros", {"dd", "bs=3000", "conv=sync"}, in,
       in + std::string(2000, '\0'), records(1, 1, 2, 0)},
      {"swab", {"dd", "conv=swab"}, "abcde", "badce", records(0, 1, 0, 1)},
      {"count_bytes and skip_bytes", {"dd", "bs=4", "skip=3", "count=6", "iflag=skip_bytes,count_bytes"},
       in, in.substr(3, 6), records(1, 1, 1, 1)},
      {"skip on a pipe reads and drops", {"dd", "bs=1000", "skip=3"}, in, in.substr(3000),
       records(1, 0, 1, 0)},
      {"count=0", {"dd", "count=0"}, in, "", records(0, 0, 0, 0)},
      {"suffix w", {"dd", "bs=2w", "count=1"}, in, in.substr(0, 4), records(1, 0, 1, 0)},
      // Bad operands.
      {"odd block before more data", {"dd", "bs=1", "conv=swab"}, "ab", "a",
       "dd: can't swab 1 byte buffer\n", 1},
      {"unknown conversion", {"dd", "conv=sync,bogus"}, "", "",
       "dd: invalid argument 'bogus' to 'conv'\n", 1},
      {"unknown flag", {"dd", "oflag=fullblock"}, "", "",
       "dd: invalid argument 'fullblock' to 'oflag'\n", 1},
      {"zero block size", {"dd", "bs=0"}, "", "", "dd: number 0 is not in 1..2147483647 range\n", 1},
      {"bad number", {"dd", "count=1x"}, "", "", "dd: invalid number '1x'\n", 1},
      {"unknown key", {"dd", "size=1"}, "", "", "", 1, vxt::ERR_ANY},
      {"no =", {"dd", "if"}, "", "", "", 1, vxt::ERR_ANY},
      {"missing input", {"dd", "if=nope"}, "", "", "dd: can't open 'nope': No such file or directory\n",
       1},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Dd, RecordLinesSameAsCoreutils) {
  vxt::test_dir().write("in", bytes(10000));
  // Blocks larger than a pipe holds: a block sent to the output pipe in
  // several pieces is still one record.
  vxt::test_dir().write("big", bytes(300000));
  const std::vector<std::vector<std::string>> rows = {
      {"if=in", "bs=1k", "count=3"}, {"if=in", "ibs=100", "obs=333"}, {"if=in", "ibs=7", "obs=3"},
      {"if=in", "bs=3000", "conv=sync"}, {"if=in", "skip=2", "bs=1000"},
      {"if=in", "bs=4096", "iflag=fullblock"}, {"if=in", "ibs=1", "obs=4", "count=10"},
      {"if=in", "bs=3000"}, {"if=big", "bs=100000"}, {"if=big", "bs=70000", "skip=1", "count=3"},
      {"if=big", "bs=1M"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> ours{"dd"}, theirs{"dd", "status=noxfer"};
    ours.insert(ours.end(), row.begin(), row.end());
    theirs.insert(theirs.end(), row.begin(), row.end());
    SCOPED_TRACE(vxt::quote_args(ours));
    vxt::RunResult a = vxt::run_applet(ours);
    vxt::RunResult b = vxt::run_program(theirs);
    EXPECT_TRUE(a.exited(0)) << vxt::describe(a);
    EXPECT_TRUE(a.out == b.out) << "output differs";
    EXPECT_EQ(a.err, b.err);
  }
}

TEST(Dd, OutputFileSeekAndTruncation) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("in", "0123456789");
  d.write("out", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // seek keeps what is before it and cuts what is after the new data's start.
  vxt::expect_applet({"seek", {"dd", "if=in", "of=out", "bs=5", "seek=1", "count=1"}, "", "",
                      records(1, 0, 1, 0)});
  EXPECT_EQ(d.read("out"), "ABCDE01234");
  d.write("out", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  vxt::expect_applet({"notrunc", {"dd", "if=in", "of=out", "conv=notrunc", "bs=3", "count=1",
                                  "seek=2", "oflag=seek_bytes"}, "", "", records(1, 0, 1, 0)});
  EXPECT_EQ(d.read("out"), "AB012FGHIJKLMNOPQRSTUVWXYZ");
  vxt::expect_applet({"plain of= truncates", {"dd", "if=in", "of=out", "bs=4", "count=1"}, "", "",
                      records(1, 0, 1, 0)});
  EXPECT_EQ(d.read("out"), "0123");
  vxt::expect_applet({"append", {"dd", "if=in", "of=out", "oflag=append", "conv=notrunc"}, "", "",
                      records(0, 1, 0, 1)});
  EXPECT_EQ(d.read("out"), "01230123456789");
}

TEST(Dd, WriteFailureStopsWithStatistics) {
  vxt::test_dir().write("in", bytes(3000));
  vxt::expect_applet({"full device", {"dd", "if=in", "of=/dev/full", "bs=1k"}, "", "",
                      "dd: error writing '/dev/full': No space left on device\n" + records(1, 0, 0, 0),
                      1});
}

// The disk fills up in the middle of the second block: the first record
// counts, the second was read but not written, and what fitted stays.
TEST(Dd, DiskFullInsideABlock) {
  REQUIRE_NAMESPACES();
  vxt::TempDir& d = vxt::test_dir();
  d.write("in", bytes(300000));
  vxt::Sandbox sandbox;
  vxt::RunResult r = sandbox.sh(
      "/usr/bin/mkdir -p small && /usr/bin/mount -t tmpfs -o size=100k tmpfs small || exit 99\n" +
      vxt::applet_path("dd") + " if=in of=small/out bs=64k; echo status=$?\n"
      "/usr/bin/cmp -n 102400 in small/out && /usr/bin/stat -c %s small/out\n");
  EXPECT_EQ(r.out, "status=1\n102400\n");
  EXPECT_EQ(r.err, "dd: error writing 'small/out': No space left on device\n" + records(2, 0, 1, 0));
}

// With conv=fsync the last partial block must be written before the fsync.
TEST(Dd, FsyncComesAfterTheLastWrite) {
  REQUIRE_COMMAND("strace");
  vxt::TempDir& d = vxt::test_dir();
  d.write("in", bytes(1500));
  vxt::RunOptions o;
  o.args = {"strace", "-f", "-o", d.file("trace"), "-e", "trace=write,fsync",
            std::string(VORBIX_BIN_DIR) + "/dd", "if=in", "of=out", "ibs=1000", "obs=1024",
            "conv=fsync"};
  o.system_program = true;
  // The leak checker of a sanitized build cannot work under ptrace.
  const char* asan = getenv("ASAN_OPTIONS");
  o.env = {std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0"};
  vxt::RunResult r = vxt::run(o);
  ASSERT_TRUE(r.exited(0)) << vxt::describe(r) << r.err;
  EXPECT_EQ(d.read("out"), bytes(1500));
  std::string trace = d.read("trace");
  size_t last_write = trace.rfind("write(1,");
  size_t sync = trace.find("fsync(1)");
  ASSERT_NE(last_write, std::string::npos) << trace;
  ASSERT_NE(sync, std::string::npos) << trace;
  EXPECT_LT(last_write, sync) << trace;
  EXPECT_NE(trace.find("write(1, \"", last_write), std::string::npos);
  EXPECT_NE(trace.find(", 476) = 476", last_write), std::string::npos) << trace;
}

// SIGUSR1 prints the statistics so far and the copy goes on.
TEST(Dd, StatisticsOnSigusr1) {
  const std::string script =
      "set -e\n"
      "mkfifo fifo\n"
      "\"$0\" if=fifo of=out bs=512 2>err & pid=$!\n"
      "exec 3>fifo\n"
      "head -c 512 /dev/zero >&3\n"
      "while [ \"$(wc -c <out)\" -lt 512 ]; do sleep 0.01; done\n"
      // Asleep in the next read: the signal cannot come between blocks.
      "while [ \"$(cut -d' ' -f3 /proc/$pid/stat)\" != S ]; do sleep 0.01; done\n"
      "kill -USR1 $pid\n"
      "head -c 100 /dev/zero >&3\n"
      "exec 3>&-\n"
      "wait $pid\n"
      "wc -c <out\n"
      "cat err\n";
  vxt::RunOptions o;
  o.args = {"/bin/sh", "-c", script, std::string(VORBIX_BIN_DIR) + "/dd"};
  o.system_program = true;
  o.env = {"PATH=/usr/bin:/bin"};  // the script's helpers are the system's
  vxt::RunResult r = vxt::run(o);
  // The report comes once the interrupted read has its data: after the
  // second block, and then the final one.
  vxt::expect_result(r, "dd with SIGUSR1", "612\n" + records(1, 1, 1, 1) + records(1, 1, 1, 1), "",
                     0);
}

}  // namespace
