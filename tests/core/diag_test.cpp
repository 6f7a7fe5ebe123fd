// The diagnostic line format and the exit path.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "vorbix/diag.h"

namespace {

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
  errno = EIO;
  report_errno("%s", long_text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorbix: " + long_text + ": Input/output error\n");
}

TEST(Diag, DieUsesFailureCodeEvenWhenSilent) {
  EXPECT_EXIT(
      {
        diagnostic_mode = 0;
        failure_exit_code = 3;
        die("not shown");
      },
      ::testing::ExitedWithCode(3), "^$");
}

TEST(Diag, DieHookRunsFirst) {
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

}  // namespace
