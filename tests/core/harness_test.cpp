// Tests of the test harness itself, against system programs (and the
// applets true and false), so that later tests can rely on it.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "harness/harness.h"

using namespace vxt;

namespace {

// A process without a stat file is gone. Otherwise the state letter follows the command name, as
// in "42 (a) b) Z 1". The name may contain parentheses itself, so the search is for the last one,
// and the letter stands two characters on. Text too short to hold a state counts as alive.
bool process_dead(pid_t pid) {
  std::string stat;
  if (!read_file_if_exists("/proc/" + std::to_string(pid) + "/stat", &stat)) return true;
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// A process we killed is gone, or a zombie waiting for whoever inherited
// it. SIGKILL takes effect when the process is next scheduled, so allow it
// a moment.
bool process_gone(pid_t pid) {
  // 500 rounds of 10 ms allow about 5 seconds. The check comes before the sleep, so a process
  // already dead costs no wait.
  for (int i = 0; i < 500; ++i) {
    if (process_dead(pid)) return true;
    usleep(10000);
  }
  return false;
}

// Inode and modification time are kept beside the contents, so that replacing a file by an
// identical copy still shows as a change.
struct FileId {
  std::string data;
  ino_t ino = 0;
  time_t mtime = 0;
};

FileId file_id(const std::string& path) {
  FileId id;
  read_file_if_exists(path, &id.data);
  struct stat st;
  // When stat fails the fields stay empty and zero, so two snapshots of an absent file compare
  // equal.
  if (stat(path.c_str(), &st) == 0) {
    id.ino = st.st_ino;
    id.mtime = st.st_mtime;
  }
  return id;
}

void expect_same(const FileId& a, const FileId& b, const char* what) {
  EXPECT_EQ(a.data, b.data) << what;
  EXPECT_EQ(a.ino, b.ino) << what;
  EXPECT_EQ(a.mtime, b.mtime) << what;
}

// Far more than a pipe holds by default (64 KiB on Linux). A runner that wrote all the input
// before reading any output would deadlock with cat.
const std::string kMegabyte(1 << 20, 'x');

}  // namespace

// ---- the runner ------------------------------------------------------------

TEST(HarnessRun, SystemProgramCases) {
  // A negative status stands for death by that signal, as in the -SIGSEGV row. In the row where
  // true ignores a megabyte, the runner's own write hits a closed pipe, and that must not count as
  // a failure.
  const AppletCase cases[] = {
      {"arguments reach the program", {"echo", "a", "b c"}, "", "a b c\n"},
      {"stdin reaches the program", {"cat"}, "x\ny", "x\ny"},
      {"a megabyte through the pipes", {"cat"}, kMegabyte, kMegabyte},
      {"input the program never reads", {"true"}, kMegabyte, ""},
      {"exit status", {"sh", "-c", "exit 3"}, "", "", "", 3},
      {"stderr exact", {"sh", "-c", "echo oops >&2; exit 1"}, "", "", "oops\n", 1},
      {"stderr by substring", {"sh", "-c", "echo 'sh: a bad thing' >&2; exit 2"}, "", "", "bad thing",
       2, ERR_SUBSTRING},
      {"stderr not checked", {"sh", "-c", "echo noise >&2"}, "", "", "", 0, ERR_ANY},
      {"killed by a signal", {"sh", "-c", "kill -SEGV $$"}, "", "", "", -SIGSEGV},
      // Ignored signals are inherited across exec: the child must start
      // with SIGPIPE at its default even though the harness ignores it.
      {"SIGPIPE at its default", {"sh", "-c", "yes | head -n1"}, "", "y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_program(c);
  }
}

TEST(HarnessRun, MismatchesAreReported) {
  // The rows are wrong on purpose; each must produce one failure that says why.
  const AppletCase wrong_out = {"wrong stdout", {"echo", "a"}, "", "b\n"};
  // EXPECT_NONFATAL_FAILURE accepts exactly one failure, so each row is wrong in a single respect.
  // Here stderr is given correctly and only the status differs.
  const AppletCase wrong_status = {"wrong status", {"sh", "-c", "echo why >&2; exit 4"}, "", "",
                                   "why\n", 0};
  const AppletCase wrong_err = {"wrong stderr", {"sh", "-c", "echo e >&2"}, "", "", "f\n"};
  const AppletCase missing_text = {"missing text", {"sh", "-c", "echo e >&2"}, "", "", "zz", 0,
                                   ERR_SUBSTRING};
  const AppletCase not_killed = {"not killed", {"true"}, "", "", "", -SIGTERM};
  EXPECT_NONFATAL_FAILURE(expect_program(wrong_out), "stdout differs at byte 0 (line 1, column 1)");
  EXPECT_NONFATAL_FAILURE(expect_program(wrong_status),
                          "status: expected exited with status 0, but exited with status 4");
  EXPECT_NONFATAL_FAILURE(expect_program(wrong_err), "stderr differs");
  EXPECT_NONFATAL_FAILURE(expect_program(missing_text), "stderr lacks the expected text");
  EXPECT_NONFATAL_FAILURE(expect_program(not_killed), "expected killed by signal 15 (SIGTERM)");
}

TEST(HarnessRun, BaseEnvironmentAndFolder) {
  // The variables are expanded by the child shell, so this shows what the program really receives.
  // HOME and the working folder are both the test's own folder.
  RunResult r = run_program({"sh", "-c", "echo \"$LC_ALL|$TZ|$HOME|$PATH\"; pwd"});
  std::string home = test_dir().path();
  EXPECT_EQ(r.out, "C|UTC|" + home + "|/usr/sbin:/usr/bin:/sbin:/bin\n" + home + "\n");
  // Applets find each other first.
  RunOptions applet;
  applet.args = {"true"};
  // Only computes the environment, without starting anything. system_program is left unset, which
  // is what puts the applets' folder at the front of PATH.
  std::vector<std::string> env = child_environment(applet);
  EXPECT_NE(std::find(env.begin(), env.end(),
                      "PATH=" VORBIX_BIN_DIR ":/usr/sbin:/usr/bin:/sbin:/bin"),
            env.end());

  RunOptions o;
  o.args = {"sh", "-c", "echo \"${LC_ALL-unset}|$TZ|$EXTRA\"; pwd"};
  o.system_program = true;
  // An entry without "=" removes the variable, one with "=" sets it. ${LC_ALL-unset} prints
  // "unset" only for a variable that does not exist, not for an empty one.
  o.env = {"LC_ALL", "TZ=Europe/Paris", "EXTRA=1"};
  test_dir().mkdir("sub");
  o.cwd = test_dir().file("sub");
  r = run(o);
  EXPECT_EQ(r.out, "unset|Europe/Paris|1\n" + o.cwd + "\n");

  o.args = {"sh", "-c", "umask"};
  // The leading zero makes this octal, and the shell prints it with four digits.
  o.umask = 027;
  EXPECT_EQ(run(o).out, "0027\n");
}

TEST(HarnessRun, StandardDescriptorModes) {
  // One options object serves all the steps below, so a mode set for one step stays in force until
  // a later step changes it back.
  RunOptions o;
  o.system_program = true;

  // Coreutils' echo reports the failed write itself.
  o.args = {"/bin/echo", "hi"};
  o.stdout_mode = OUT_DEV_FULL;
  RunResult r = run(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;

  // The shell looks up its own descriptor 1 in /proc. It answers on standard error, since standard
  // output is the one expected to be closed.
  o.args = {"sh", "-c", "[ -e /proc/$$/fd/1 ] && echo open >&2 || echo closed >&2"};
  o.stdout_mode = OUT_CLOSED;
  EXPECT_EQ(run(o).err, "closed\n");

  // The order a, b, c can only be relied on if both streams share one pipe. With two pipes the
  // runner could not tell when b was written.
  o.args = {"sh", "-c", "echo a; echo b >&2; echo c"};
  o.stdout_mode = OUT_PIPE;
  o.stderr_mode = OUT_STDOUT;
  r = run(o);
  EXPECT_EQ(r.out, "a\nb\nc\n");
  EXPECT_EQ(r.err, "");

  o.args = {"cat"};
  // Back to a pipe of its own, so that error text can't land in the output file.
  o.stderr_mode = OUT_PIPE;
  o.stdout_mode = OUT_FILE;
  o.stdout_file = test_dir().file("out");
  o.stdin_mode = IN_FILE;
  test_dir().write("in", "from a file\n");
  o.stdin_file = test_dir().file("in");
  r = run(o);
  EXPECT_TRUE(r.exited(0)) << describe(r);
  EXPECT_EQ(test_dir().read("out"), "from a file\n");

  // cat now reads from a descriptor that is not open, which gives EBADF and status 1.
  o.stdout_mode = OUT_PIPE;
  o.stdin_mode = IN_CLOSED;
  r = run(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Bad file descriptor"), std::string::npos) << r.err;
}

TEST(HarnessRun, TimeoutKillsTheWholeGroup) {
  RunOptions o;
  // The background sleep stays in the group and holds the output pipe open, while exec turns the
  // shell into the second sleep. Killing only the direct child would leave the first one running.
  o.args = {"sh", "-c", "sleep 30 & echo $!; exec sleep 30"};
  o.system_program = true;
  o.timeout_ms = 300;
  RunResult r;
  // The macro for nonfatal failures can use the test's locals, so r still holds the result for the
  // checks after it.
  EXPECT_NONFATAL_FAILURE(r = run(o), "timed out after 300 ms");
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  pid_t background = atoi(r.out.c_str());
  // atoi gives 0 for text without a number. There is no /proc/0, so process_gone(0) would be true
  // and the test would pass without checking anything.
  ASSERT_GT(background, 0) << r.out;
  EXPECT_TRUE(process_gone(background));
}

TEST(HarnessRun, LeftoversOfTheGroupAreKilled) {
  // The sleep's output goes to /dev/null so that it doesn't hold the runner's pipes open. The
  // shell itself ends at once with status 0, and only the cleanup afterwards can end the sleep.
  RunResult r = run_program({"sh", "-c", "sleep 30 >/dev/null 2>&1 & echo $!"});
  EXPECT_TRUE(r.exited(0)) << describe(r);
  pid_t background = atoi(r.out.c_str());
  ASSERT_GT(background, 0) << r.out;
  EXPECT_TRUE(process_gone(background));
}

TEST(HarnessRun, StartFailuresAreTestFailures) {
  RunResult r;
  EXPECT_NONFATAL_FAILURE(r = run_program({"vxt-no-such-program"}), "no program 'vxt-no-such-program'");
  EXPECT_FALSE(r.setup_error.empty());
  RunOptions o;
  o.args = {"true"};
  o.system_program = true;
  // The program exists this time, but the folder was never created, so the start fails at chdir
  // instead.
  o.cwd = test_dir().file("missing");
  EXPECT_NONFATAL_FAILURE(run(o), "chdir");
}

// Passes once the core's dispatch and the two minimal applets exist.
TEST(HarnessRun, AppletsTrueAndFalse) {
  const AppletCase cases[] = {
      {"true succeeds", {"true"}, "", "", "", 0},
      {"false fails", {"false"}, "", "", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_applet(c);
  }
}

TEST(HarnessRun, QuotingAndEscapes) {
  // Plain words stay bare and an empty argument becomes ''. A single quote can't stand inside
  // single quotes, so it's is closed, given an escaped quote and reopened: 'it'\''s'.
  EXPECT_EQ(quote_args({"cut", "-d:", "a b", "it's", ""}), "cut -d: 'a b' 'it'\\''s' ''");
  EXPECT_EQ(escape("a\n\t\x01\"\\"), "\"a\\n\\t\\x01\\\"\\\\\"");
  // The limit counts input bytes: of 6 bytes 3 are shown, and the rest is given as a number
  // outside the quotes.
  EXPECT_EQ(escape("abcdef", 3), "\"abc\"... (3 more bytes)");
}

// ---- temporary folders -----------------------------------------------------

TEST(HarnessTempDir, PerTestFolderAndFiles) {
  TempDir& d = test_dir();
  EXPECT_EQ(&d, &test_dir());
  // The folders a and a/b don't exist yet; write creates them.
  d.write("a/b/c.txt", "data", 0600);
  EXPECT_EQ(d.read("a/b/c.txt"), "data");
  struct stat st;
  ASSERT_EQ(stat(d.file("a/b/c.txt").c_str(), &st), 0);
  // st_mode also holds the file type, which the mask removes before the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A relative link target is resolved from the folder holding the link, here the top of the
  // temporary folder.
  d.symlink("a/b/c.txt", "link");
  EXPECT_EQ(d.read("link"), "data");
  EXPECT_FALSE(d.exists("nothing"));
  EXPECT_NONFATAL_FAILURE(d.read("nothing"), "can't read");
}

TEST(HarnessTempDir, RemovedWithUnwritableFoldersInside) {
  std::string path;
  {
    // The inner block ends the object's life before the final check, since the destructor does the
    // removal.
    TempDir t;
    path = t.path();
    t.write("locked/inner/file", "x");
    // For an ordinary user, mode 0 prevents listing the inner folder and 0500 prevents deleting
    // entries from the outer one. The removal has to restore permissions on its way down.
    chmod(t.file("locked/inner").c_str(), 0);
    chmod(t.file("locked").c_str(), 0500);
    EXPECT_TRUE(path_exists(path));
  }
  EXPECT_FALSE(path_exists(path));
}

TEST(HarnessTempDir, RemovesTreesDeeperThanPathMax) {
  std::string path;
  {
    TempDir t;
    path = t.path();
    // 3000 levels: far past PATH_MAX, and past a descriptor per level.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each step names a single component relative to the open parent, so no long path is ever
    // passed to the kernel. The parent is closed once its child is open, keeping at most two of
    // these descriptors. The finished path gains 3000 times "/d", 6000 bytes, against a PATH_MAX
    // of 4096.
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
      int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
      ASSERT_GE(next, 0);
      close(fd);
      fd = next;
    }
    // Created before the folder loses its permissions, as adding an entry needs write and search
    // access.
    int file = openat(fd, "f", O_WRONLY | O_CREAT, 0644);
    EXPECT_GE(file, 0);
    close(file);
    fchmod(fd, 0);  // an unreadable folder at the bottom
    close(fd);
  }
  EXPECT_FALSE(path_exists(path));
}

// ---- prerequisites ---------------------------------------------------------

namespace {
// EXPECT_FATAL_FAILURE runs its statement in a static function that can't reach the test's locals,
// so the check sits in a function without arguments.
void require_a_missing_program() { REQUIRE_COMMAND("vxt-no-such-command"); }
}  // namespace

TEST(HarnessPrereq, MissingPrerequisiteFailsUnderStrict) {
  const char* old = getenv("VORBIX_TEST_STRICT");
  // Copied because setenv may invalidate the text getenv pointed to. Afterwards old only tells a
  // variable that was unset from one that was empty, so that the right state is restored.
  std::string saved = old ? old : "";
  setenv("VORBIX_TEST_STRICT", "1", 1);
  EXPECT_TRUE(strict_mode());
  EXPECT_FATAL_FAILURE(require_a_missing_program(), "vxt-no-such-command");
  setenv("VORBIX_TEST_STRICT", "0", 1);
  EXPECT_FALSE(strict_mode());
  if (old)
    setenv("VORBIX_TEST_STRICT", saved.c_str(), 1);
  else
    unsetenv("VORBIX_TEST_STRICT");
  // An empty string means the command was found; otherwise the string gives the reason.
  EXPECT_EQ(missing_command("sh"), "");
  EXPECT_NE(missing_command("vxt-no-such-command"), "");
}

// ---- namespaces and the host-safety check ----------------------------------

TEST(HarnessNamespaces, RefusesToRunInTheHostNamespaces) {
  // The test process itself is still in the host's namespaces, so the check has to refuse each
  // kind.
  for (unsigned kind : {NS_NET, NS_MNT, NS_PID})
    EXPECT_NE(check_private_namespaces(kind).find("refusing to run"), std::string::npos);
  RunOptions o;
  // The file would be left behind as evidence if the program had been started in spite of the
  // refusal.
  o.args = {"touch", test_dir().file("ran")};
  o.system_program = true;
  o.require_ns = NS_NET;
  EXPECT_NONFATAL_FAILURE(run(o), "still in the host's net namespace");
  EXPECT_FALSE(test_dir().exists("ran"));
}

TEST(HarnessSandbox, EtcFixtureReplacesEtcAndTheHostKeepsItsOwn) {
  REQUIRE_NAMESPACES();
  // Taken before the sandbox exists, for comparison once the program inside has replaced its own
  // passwd file.
  FileId host_before = file_id("/etc/passwd");
  Sandbox sb;
  sb.etc_file("passwd", "root:x:0:0:root:/root:/bin/sh\n");
  sb.etc_file("iproute2/rt_tables", "7 seven\n");
  // The test for shadow shows that the whole folder is replaced, not overlaid on the host's.
  // Writing passwd+ and renaming it needs /etc writable as a folder: with a mount on the single
  // file, the rename would fail.
  RunResult r = sb.sh(
      "cat /etc/passwd /etc/iproute2/rt_tables; [ -e /etc/shadow ] || echo no shadow;"
      "echo 'new:x:1:1::/:/bin/sh' > /etc/passwd+ && mv /etc/passwd+ /etc/passwd");
  EXPECT_EQ(r.out, "root:x:0:0:root:/root:/bin/sh\n7 seven\nno shadow\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.exited(0)) << describe(r);
  // The rename onto /etc/passwd landed in the fixture copy ...
  EXPECT_EQ(sb.read_etc("passwd"), "new:x:1:1::/:/bin/sh\n");
  EXPECT_FALSE(sb.etc_exists("passwd+"));
  // ... and nowhere near the host's.
  expect_same(host_before, file_id("/etc/passwd"), "host /etc/passwd");
  EXPECT_FALSE(path_exists("/etc/passwd+"));
}

TEST(HarnessSandbox, HostEtcIsReadOnlyWithoutFixture) {
  REQUIRE_NAMESPACES();
  Sandbox sb;
  RunResult r = sb.sh("touch /etc/vxt-probe");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
  EXPECT_FALSE(path_exists("/etc/vxt-probe"));
}

TEST(HarnessSandbox, PrivateDirOverASystemFolder) {
  REQUIRE_NAMESPACES();
  Sandbox sb;
  // The returned path is the folder as seen from outside the sandbox. The listing inside shows
  // just the new file, so the folder starts out empty.
  std::string dir = sb.private_dir("/var/tmp");
  RunResult r = sb.sh("echo 42 > /var/tmp/vxt-pidfile && ls /var/tmp");
  EXPECT_EQ(r.out, "vxt-pidfile\n");
  EXPECT_EQ(read_file(dir + "/vxt-pidfile"), "42\n");
  EXPECT_FALSE(path_exists("/var/tmp/vxt-pidfile"));
}

TEST(HarnessSandbox, SyslogCapture) {
  REQUIRE_NAMESPACES();
  REQUIRE_COMMAND("logger");
  // A host may or may not have a log socket, so its state is recorded and later compared rather
  // than assumed.
  bool host_had_log = path_exists("/dev/log");
  Sandbox sb;
  sb.capture_syslog();
  RunResult r = sb.run_program({"logger", "-t", "vxt-test", "-p", "daemon.warning", "hello there"});
  EXPECT_TRUE(r.exited(0)) << describe(r) << " " << r.err;
  const auto& msgs = sb.syslog();
  ASSERT_EQ(msgs.size(), 1u);
  // A syslog priority is facility times 8 plus severity: daemon is 3 and warning is 4, giving 28.
  EXPECT_EQ(msgs[0].priority, 3 * 8 + 4);  // daemon.warning
  EXPECT_EQ(msgs[0].text.compare(0, 9, "vxt-test:"), 0) << msgs[0].raw;
  EXPECT_NE(msgs[0].text.find("hello there"), std::string::npos) << msgs[0].raw;

  // The rest of /dev still works inside.
  r = sb.sh("echo x > /dev/null && [ -c /dev/zero ] && [ -d /dev/pts ] && echo ok");
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_EQ(path_exists("/dev/log"), host_had_log);

  // A background writer: wait_for_syslog keeps reading after the run.
  PeerProcess late;
  // The delay puts the message after the start has returned, so it can't already be in the list.
  // The peer is declared after the sandbox it runs in, and is therefore destroyed first.
  ASSERT_TRUE(late.start_program({"sh", "-c", "sleep 0.2; logger -t late 'second one'"}, &sb));
  EXPECT_TRUE(sb.wait_for_syslog("second one"));
  EXPECT_NONFATAL_FAILURE(sb.wait_for_syslog("never sent", 50), "no syslog message containing");
}

TEST(HarnessSandbox, PidNamespace) {
  REQUIRE_NAMESPACES();
  Sandbox sb;
  sb.new_pid_namespace();
  RunResult r = sb.sh("echo $$; cat /proc/1/comm");
  // Process 1 is the sandbox's init, so the shell becomes 2. The name of process 1 is left open;
  // reading it shows that /proc belongs to the new namespace, as a failing cat would spoil the
  // exit status.
  EXPECT_EQ(r.out.substr(0, 2), "2\n") << r.out;
  EXPECT_TRUE(r.exited(0)) << describe(r) << " " << r.err;
  // How the program ended reaches the runner through the init and relay.
  EXPECT_EQ(sb.sh("exit 5").status, 5);
  EXPECT_EQ(sb.sh("kill -TERM $$").signal, SIGTERM);
}

TEST(HarnessNetns, VethPairBetweenTwoNamespaces) {
  REQUIRE_NAMESPACES();
  REQUIRE_COMMAND("ip");
  NetNamespace a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  // The inode number identifies a namespace, so different numbers mean separate networks.
  EXPECT_NE(a.inode(), namespace_inode(0, "net"));
  EXPECT_NE(a.inode(), b.inode());
  ASSERT_TRUE(connect_veth(a, "vxa", "10.213.0.1/24", b, "vxb", "10.213.0.2/24"));

  Sandbox in_a;
  in_a.join(a);
  RunResult r = in_a.run_program({"ip", "-o", "addr", "show", "dev", "vxa"});
  EXPECT_NE(r.out.find("inet 10.213.0.1/24"), std::string::npos) << r.out;
  // /sys inside shows the namespace's own links.
  EXPECT_EQ(in_a.sh("ls /sys/class/net").out, "lo\nvxa\n");
  // The host has neither the link nor the address.
  EXPECT_EQ(run_program({"ip", "-o", "addr"}).out.find("10.213.0."), std::string::npos);
  RunOptions o;
  o.args = {"ip", "link", "show", "vxa"};
  o.system_program = true;
  EXPECT_NE(run(o).status, 0);
}

TEST(HarnessNetns, PingAcrossTheVethPair) {
  REQUIRE_NAMESPACES();
  REQUIRE_COMMAND("ip");
  REQUIRE_COMMAND("ping");
  NetNamespace a, b;
  ASSERT_TRUE(connect_veth(a, "vxa", "10.213.1.1/24", b, "vxb", "10.213.1.2/24"));
  Sandbox in_a;
  in_a.join(a);
  RunResult r = in_a.run_program({"ping", "-c", "1", "-W", "5", "10.213.1.2"});
  EXPECT_TRUE(r.exited(0)) << describe(r) << "\n" << r.out << r.err;
}

TEST(HarnessNetns, HolderEndsWithTheObject) {
  REQUIRE_NAMESPACES();
  pid_t holder;
  {
    NetNamespace ns;
    ASSERT_TRUE(ns.ok());
    holder = ns.holder();
    // Without seeing the holder alive first, finding it gone later would prove nothing.
    EXPECT_FALSE(process_dead(holder));
  }
  EXPECT_TRUE(process_gone(holder));
}

// ---- peers -----------------------------------------------------------------

TEST(HarnessPeer, ServerInANamespace) {
  REQUIRE_NAMESPACES();
  REQUIRE_COMMAND("socat");
  NetNamespace ns;
  Sandbox sb;
  sb.join(ns);
  PeerProcess tcp, udp;
  // The fork option keeps the server listening after a connection, and each connection gets a cat
  // that echoes its input. The ports are private to the namespace, so fixed numbers can't clash
  // with the host's.
  ASSERT_TRUE(tcp.start_program({"socat", "TCP-LISTEN:7777,reuseaddr,fork", "EXEC:/bin/cat"}, &sb));
  ASSERT_TRUE(udp.start_program({"socat", "UDP-RECVFROM:7778,fork", "EXEC:/bin/cat"}, &sb));
  // Starting a process doesn't mean it listens yet; a client running too early would be refused.
  ASSERT_TRUE(tcp.wait_for_port(IPPROTO_TCP, 7777));
  ASSERT_TRUE(udp.wait_for_port(IPPROTO_UDP, 7778));
  // The port is bound for TCP, so asking for the same number under UDP must say no.
  EXPECT_FALSE(port_is_bound(tcp.pid(), IPPROTO_UDP, 7777));

  RunResult r = sb.run_program({"socat", "-", "TCP:127.0.0.1:7777"}, "ping\n");
  EXPECT_EQ(r.out, "ping\n");

  pid_t pid = tcp.pid();
  EXPECT_TRUE(tcp.running());
  tcp.stop();
  EXPECT_FALSE(tcp.running());
  EXPECT_TRUE(process_gone(pid));
}

TEST(HarnessPeer, PeerThatEndsEarlyIsReported) {
  PeerProcess p;
  ASSERT_TRUE(p.start_program({"sh", "-c", "echo giving up; exit 0"}));
  // The failure has to quote the peer's output, so that a reader learns why it ended. stop still
  // returns the result of a peer that has already finished.
  EXPECT_NONFATAL_FAILURE(p.wait_for_port(IPPROTO_TCP, 1, 5000), "giving up");
  RunResult r = p.stop();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "giving up\n");
}

// ---- terminals -------------------------------------------------------------

TEST(HarnessTerminal, ShellOnAPseudoTerminal) {
  REQUIRE_PTY();
  // Columns come first here, while stty size prints rows first, hence "10 40".
  Terminal t(40, 10);
  RunOptions o;
  o.args = {"sh"};
  o.system_program = true;
  // A fixed prompt gives the test something to wait for. ENV is removed because an interactive sh
  // would read the startup file it names.
  o.env = {"PS1=$ ", "ENV"};
  ASSERT_TRUE(t.start(o));
  ASSERT_TRUE(t.wait_for("$ "));
  // Enter sends a carriage return, which the terminal turns into a newline for the shell. On
  // output a newline becomes "\r\n", as the waits below expect.
  t.send("stty size; tty\r");
  EXPECT_TRUE(t.wait_for("stty size; tty"));  // the terminal echoes what is typed
  EXPECT_TRUE(t.wait_for("10 40\r\n"));
  EXPECT_TRUE(t.wait_for(t.slave_name()));
  t.resize(50, 12);
  t.send("stty size\r");
  EXPECT_TRUE(t.wait_for("12 50\r\n"));
  t.send("exit 7\r");
  RunResult r = t.finish();
  EXPECT_EQ(r.status, 7);
}

TEST(HarnessTerminal, JobsOfAnInteractiveShellEndWithIt) {
  REQUIRE_PTY();
  Terminal t;
  RunOptions o;
  o.args = {"sh", "-i"};
  o.system_program = true;
  o.env = {"PS1=$ ", "ENV"};
  ASSERT_TRUE(t.start(o));
  ASSERT_TRUE(t.wait_for("$ "));
  // Job control puts the job in a process group of its own.
  // The quotes keep the echo of the typed line from matching.
  t.send("sleep 30 & echo jo''b=$!\r");
  ASSERT_TRUE(t.wait_for("job="));
  ASSERT_TRUE(t.wait_for("\r\n"));
  // The 4 skips "job=", and atoi stops at the first character that is not a digit: "job=123\r\n"
  // gives 123.
  std::string line = t.output().substr(t.output().rfind("job=") + 4);
  pid_t job = atoi(line.c_str());
  ASSERT_GT(job, 0) << line;
  t.send("exit 0\r");
  EXPECT_EQ(t.finish().status, 0);
  // Killing only the shell's own process group would not reach this job.
  EXPECT_TRUE(process_gone(job));
}

TEST(HarnessTmux, ScreenOfAShell) {
  REQUIRE_COMMAND("tmux");
  TmuxScreen s(30, 5);
  RunOptions o;
  o.args = {"sh"};
  o.system_program = true;
  o.env = {"PS1=$ ", "ENV"};
  ASSERT_TRUE(s.start(o));
  ASSERT_TRUE(s.wait_for("$"));
  s.type("echo $((6*7))");
  s.keys({"Enter"});
  // 42 does not occur in the typed command, so it can only come from the shell's answer. The
  // newlines around it require a line of its own.
  EXPECT_TRUE(s.wait_for("\n42\n"));
  std::string screen = s.screen();
  // Each of the 5 rows ends in a newline, even a blank one.
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 5) << screen;
  s.type("exit 3");
  s.keys({"Enter"});
  EXPECT_EQ(s.wait_exit(), 3);
}
