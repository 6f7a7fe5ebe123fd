// kill: signal listings and lookups, the forms of the signal option, and
// delivery to processes and process groups. Signals only ever go to
// children this test started itself.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"

namespace {

using vxt::AppletCase;

// A `sleep 100` child, optionally leading a process group of its own; killed
// and reaped at the end whatever the test did to it.
class SleepChild {
 public:
  explicit SleepChild(bool own_group = false) {
    pid_ = fork();
    if (pid_ == 0) {
      if (own_group) setpgid(0, 0);
      execl("/bin/sleep", "sleep", "100", (char*)nullptr);
      _exit(127);
    }
    if (own_group) setpgid(pid_, pid_);  // no race with the child's own call
  }
  ~SleepChild() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  SleepChild(const SleepChild&) = delete;
  SleepChild& operator=(const SleepChild&) = delete;

  pid_t pid() const { return pid_; }
  std::string text() const { return std::to_string(pid_); }
  // The signal that ended it; 0 when it ended otherwise.
  int wait_for_signal() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  bool alive() const { return kill(pid_, 0) == 0; }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// A pid that cannot exist: above the kernel's limit.
std::string impossible_pid() {
  std::string text;
  long max = 4194304;
  if (vxt::read_file_if_exists("/proc/sys/kernel/pid_max", &text)) max = strtol(text.c_str(), nullptr, 10);
  return std::to_string(max + 1);
}

std::string listing_line(int number, const char* name) {
  char line[32];
  snprintf(line, sizeof line, "%2d) %s\n", number, name);
  return line;
}

TEST(Kill, ListAll) {
  vxt::RunResult r = vxt::run_applet({"kill", "-l"});
  ASSERT_TRUE(r.exited(0)) << vxt::describe(r);
  // The platform's numbers, one line per named signal 1..31 in order.
  EXPECT_EQ(r.out.find(listing_line(SIGHUP, "HUP")), 0u) << r.out;
  EXPECT_NE(r.out.find(listing_line(SIGKILL, "KILL")), std::string::npos);
  EXPECT_NE(r.out.find(listing_line(SIGUSR1, "USR1")), std::string::npos);
  EXPECT_NE(r.out.find(listing_line(SIGCHLD, "CHLD")), std::string::npos);
  EXPECT_EQ(r.out.find("EXIT"), std::string::npos);  // 0 is not listed
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 30u);  // 31 numbers; x86 and ARM have no name for STKFLT, MIPS none for EMT
}

const AppletCase kListing[] = {
    {"number to name", {"kill", "-l", "9"}, "", "KILL\n"},
    {"name to number", {"kill", "-l", "KILL"}, "", "9\n"},
    {"number without a name", {"kill", "-l", "40"}, "", "40\n"},
    {"prefix and case ignored", {"kill", "-l", "sigterm", "Hup"}, "", "15\n1\n"},
    {"zero is EXIT", {"kill", "-l", "0"}, "", "EXIT\n"},
    {"unknown name", {"kill", "-l", "HUP", "nosuch", "INT"}, "", "1\n", "kill: unknown signal 'nosuch'\n", 1},
    {"number with trailing text", {"kill", "-l", "9x"}, "", "", "kill: unknown signal '9x'\n", 1},
};

TEST(Kill, Listing) {
  for (const AppletCase& c : kListing) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Kill, BadUse) {
  std::string none = impossible_pid();
  const AppletCase cases[] = {
      {"nobody to kill", {"kill"}, "", "", "kill: you need to specify whom to kill\n", 1},
      {"signal but nobody", {"kill", "-9"}, "", "", "kill: you need to specify whom to kill\n", 1},
      {"bad signal name", {"kill", "-FOO", "1"}, "", "", "kill: bad signal name 'FOO'\n", 1},
      {"bad -s name", {"kill", "-s", "FOO", "1"}, "", "", "kill: bad signal name 'FOO'\n", 1},
      {"signal number too large", {"kill", "-128", "1"}, "", "", "kill: bad signal name '128'\n", 1},
      {"not a number", {"kill", "abc"}, "", "", "kill: invalid number 'abc'\n", 1},
      {"an empty job hands over nothing", {"kill", ""}, "", "", "kill: no process id in ''\n", 1},
      {"blanks only", {"kill", "  "}, "", "", "kill: no process id in '  '\n", 1},
      {"no such process", {"kill", none}, "", "", "kill: can't kill pid " + std::string(none) +
       ": No such process\n", 1},
      // The status counts the failures.
      {"two failures", {"kill", "x", none}, "", "", "kill: invalid number 'x'\nkill: can't kill pid " +
       none + ": No such process\n", 2},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Kill, SignalForms) {
  struct Row {
    std::vector<std::string> option;
    int signal;
  } rows[] = {
      {{}, SIGTERM},
      {{"-9"}, SIGKILL},
      {{"-KILL"}, SIGKILL},
      {{"-SIGKILL"}, SIGKILL},
      {{"-int"}, SIGINT},
      {{"-s", "USR1"}, SIGUSR1},
      {{"-s", "9"}, SIGKILL},
      {{"-n", "2"}, SIGINT},
      {{"-HUP", "--"}, SIGHUP},
      {{"--"}, SIGTERM},
  };
  for (const Row& row : rows) {
    SleepChild child;
    std::vector<std::string> args{"kill"};
    args.insert(args.end(), row.option.begin(), row.option.end());
    args.push_back(child.text());
    SCOPED_TRACE(vxt::quote_args(args));
    vxt::expect_result(vxt::run_applet(args), "kill", "", "", 0);
    EXPECT_EQ(child.wait_for_signal(), row.signal);
  }
}

TEST(Kill, SignalZeroOnlyChecks) {
  SleepChild child;
  vxt::expect_result(vxt::run_applet({"kill", "-0", child.text()}), "kill -0", "", "", 0);
  EXPECT_TRUE(child.alive());
}

TEST(Kill, SeveralIdsInOneArgument) {
  // The shell's kill builtin hands a job over as " pid pid ...".
  SleepChild a, b, c;
  vxt::expect_result(vxt::run_applet({"kill", " " + a.text() + " " + b.text(), c.text()}), "kill", "", "", 0);
  EXPECT_EQ(a.wait_for_signal(), SIGTERM);
  EXPECT_EQ(b.wait_for_signal(), SIGTERM);
  EXPECT_EQ(c.wait_for_signal(), SIGTERM);
}

TEST(Kill, ProcessGroup) {
  SleepChild leader(true);
  // Under job control the builtin hands a job over as " -pgid".
  vxt::expect_result(vxt::run_applet({"kill", "-s", "KILL", " -" + leader.text()}), "kill", "", "", 0);
  EXPECT_EQ(leader.wait_for_signal(), SIGKILL);
  SleepChild second(true);
  vxt::expect_result(vxt::run_applet({"kill", "-9", "--", "-" + second.text()}), "kill", "", "", 0);
  EXPECT_EQ(second.wait_for_signal(), SIGKILL);
}

TEST(Kill, InProcessAsTheShellBuiltin) {
  SleepChild child;
  std::string target = " " + child.text();
  char name[] = "kill", option[] = "-USR2";
  char* argv[] = {name, option, target.data(), nullptr};
  const char* saved = running_applet_name;
  running_applet_name = "sh";
  EXPECT_EQ(run_applet_in_process(find_applet_index("kill"), argv), 0);
  EXPECT_EQ(child.wait_for_signal(), SIGUSR2);

  // A failure returns its status instead of ending the caller.
  int saved_err = dup(2);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 2);
  char bad[] = "-NOSUCH";
  char* bad_argv[] = {name, bad, target.data(), nullptr};
  int status = run_applet_in_process(find_applet_index("kill"), bad_argv);
  dup2(saved_err, 2);
  close(saved_err);
  close(null_fd);
  EXPECT_EQ(status, 1);
  EXPECT_STREQ(running_applet_name, "sh");
  running_applet_name = saved;
}

}  // namespace
