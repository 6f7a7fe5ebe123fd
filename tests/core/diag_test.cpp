// The diagnostic line format and the exit path.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"
#include "vorbix/diag.h"

namespace {

// CaptureStderr redirects descriptor 2 and not just the stdio stream, so text sent with a bare
// write is caught too. The callback is a plain function pointer, so only lambdas without captures
// fit.
std::string captured(void (*emit)()) {
  testing::internal::CaptureStderr();
  emit();
  return testing::internal::GetCapturedStderr();
}

TEST(Diag, LineFormats) {
  struct Case {
    const char* name;
    void (*emit)();
    const char* expected;
  };
  // The errno rows set errno inside the lambda, right before the call, because setting up the
  // capture may change it. The last row has to put diagnostic_mode back, as it is a global that
  // later tests in this process share.
  const Case cases[] = {
      {"plain", [] { report_error("bad %s", "thing"); }, "vorbix: bad thing\n"},
      {"errno", [] { errno = ENOENT; report_errno("can't open '%s'", "x"); },
       "vorbix: can't open 'x': No such file or directory\n"},
      {"errno 0 adds nothing", [] { errno = 0; report_errno("quiet"); }, "vorbix: quiet\n"},
      {"no format with errno", [] { errno = EACCES; report_errno(nullptr); },
       "vorbix: Permission denied\n"},
      {"percent in plain text", [] { report_error_text("100% sure"); }, "vorbix: 100% sure\n"},
      {"mode 0 prints nothing", [] { diagnostic_mode = 0; report_error("x"); diagnostic_mode = DIAG_STDERR; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(captured(c.emit), c.expected);
  }
}

TEST(Diag, LongMessageTakesTheHeapPath) {
  std::string long_text(200, 'x');
  testing::internal::CaptureStderr();
  // Set after the capture has started, for the same reason. The whole line comes to 8 + 200 + 21 =
  // 229 bytes.
  errno = EIO;
  report_errno("%s", long_text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorbix: " + long_text + ": Input/output error\n");
}

TEST(Diag, DieUsesFailureCodeEvenWhenSilent) {
  // The statement runs in a child process, so the globals changed here keep their values in the
  // parent. The pattern "^$" demands empty standard error.
  EXPECT_EXIT(
      {
        diagnostic_mode = 0;
        failure_exit_code = 3;
        die("not shown");
      },
      ::testing::ExitedWithCode(3), "^$");
}

TEST(Diag, DieHookRunsFirst) {
  // The expected text has the message before the hook's output: the hook runs once the line is
  // out, but before the process ends.
  EXPECT_EXIT(
      {
        die_hook = [] { write_string_to_stderr("hook\n"); };
        die("gone");
      },
      ::testing::ExitedWithCode(1), "vorbix: gone\nhook\n");
}

TEST(Diag, Wrappers) {
  free(alloc_or_die(0));  // size 0 may give null, but never dies
  write_all_or_die(-1, "", 0);                          // length 0: no write at all
  EXPECT_EXIT(socket_or_die(AF_UNIX, 12345, 0), ::testing::ExitedWithCode(1),
              "vorbix: socket\\(AF_INET,12345,0\\): ");
  EXPECT_EXIT(write_all_or_die(-1, "x", 1), ::testing::ExitedWithCode(1),
              "vorbix: write error: Bad file descriptor");
  EXPECT_EXIT(open_or_die("/nonexistent/x", 0), ::testing::ExitedWithCode(1),
              "vorbix: can't open '/nonexistent/x': No such file or directory");
}

TEST(Diag, FlushFailureIsReported) {
  EXPECT_EXIT(
      {
        FILE* f = freopen("/dev/full", "w", stdout);
        (void)f;
        printf("data");
        flush_stdout_and_exit(0);
      },
      ::testing::ExitedWithCode(1), "vorbix: standard output: No space left on device");
}

// The daemons' form: the log gets the line without the applet prefix, and
// standard error gets nothing. /dev/log is our own socket, on a tmpfs over
// /dev in a private mount namespace of a child process.
TEST(Diag, SyslogOnlyHasNoPrefix) {
  REQUIRE_NAMESPACES();
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(result[0]);
    // Ends the child, so callers need no return after it. _exit skips the exit handlers and stdio
    // buffers inherited from the test process.
    auto answer = [&](const std::string& text) {
      (void)!write(result[1], text.data(), text.size());
      _exit(0);
    };
    // The mounts are made private before the tmpfs goes on, or it could propagate to the host's
    // /dev.
    if (unshare(CLONE_NEWNS) || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "/dev", "tmpfs", 0, "size=64k"))
      answer("setup failed");
    int log = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "/dev/log");
    if (log < 0 || bind(log, (sockaddr*)&address, sizeof address)) answer("no /dev/log");
    int err[2];
    if (pipe(err) || dup2(err[1], 2) < 0) answer("no stderr pipe");
    running_applet_name = "crond";
    diagnostic_mode = DIAG_SYSLOG;
    openlog(running_applet_name, 0, LOG_CRON);
    report_error("job %d failed", 7);
    // Both write ends must be closed, or the read below would block instead of returning 0 for no
    // output.
    close(2);
    close(err[1]);
    char buf[512];
    // Without MSG_DONTWAIT a message that was never sent would hang the child. The -1 returned
    // then becomes an empty string.
    ssize_t n = recv(log, buf, sizeof buf - 1, MSG_DONTWAIT);
    std::string logged(buf, n > 0 ? n : 0);
    n = read(err[0], buf, sizeof buf);
    answer(logged + "|stderr:" + std::to_string(n));
  }
  // The parent's copy of the write end must go, or the read loop would never see end of file.
  close(result[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(result[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  close(result[0]);
  waitpid(pid, nullptr, 0);
  // "<75>Dec 20 21:00:00 crond: job 7 failed\n": LOG_CRON | LOG_ERR is 75.
  EXPECT_EQ(got.rfind("<75>", 0), 0u) << got;
  EXPECT_NE(got.find(" crond: job 7 failed\n|"), std::string::npos) << got;
  EXPECT_EQ(got.find("crond: crond:"), std::string::npos) << got;
  EXPECT_NE(got.find("|stderr:0"), std::string::npos) << got;
}

}  // namespace
