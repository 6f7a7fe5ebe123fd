// The catalog's invariants and the in-process / spawn paths of the dispatcher.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/options.h"

namespace {

// The returned pointers alias the buffers of the strings in texts, so texts must outlive the
// vector and must not be resized or reassigned while it is in use. The closing null ends the list
// as exec-style callees expect.
std::vector<char*> make_argv(std::vector<std::string>& texts) {
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  return argv;
}

TEST(Catalog, SortedWithFixedIndices) {
  for (int i = 1; i < APPLET_COUNT; ++i) {
    SCOPED_TRACE(applet_name(i));
    // A strict less-than rules out duplicates as well as wrong order.
    EXPECT_LT(strcmp(applet_name(i - 1), applet_name(i)), 0);
  }
  // These pin absolute positions, so adding or removing an applet shifts every later name and the
  // indices here must follow.
  EXPECT_STREQ(applet_name(0), "[");
  EXPECT_STREQ(applet_name(31), "fgrep");
  EXPECT_STREQ(applet_name(62), "mount");
  EXPECT_STREQ(applet_name(93), "sort");
  EXPECT_STREQ(applet_name(112), "umount");
  EXPECT_STREQ(applet_name(117), "vi");
  EXPECT_STREQ(applet_name(118), "viridi");
  EXPECT_STREQ(applet_name(123), "zcat");
}

TEST(Catalog, EveryNameResolvesToItself) {
  for (int i = 0; i < APPLET_COUNT; ++i) {
    SCOPED_TRACE(applet_name(i));
    EXPECT_EQ(find_applet_index(applet_name(i)), i);
  }
  // Between two names, before the first, after the last, and a prefix.
  for (const char* name : {"lsx", "", "Z", "zz", "mo", "sor", "-sh"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_applet_index(name), -1);
  }
}

TEST(Catalog, RunModes) {
  int in_process = 0, fork_only = 0;
  for (int i = 0; i < APPLET_COUNT; ++i) {
    uint8_t m = applet_run_mode(i);
    if (m & RUN_IN_PROCESS) {
      // Running in process implies the weaker right to fork without exec, so a mode with only the
      // first bit fails here. The else-if below keeps the two tallies disjoint.
      EXPECT_TRUE(m & FORK_WITHOUT_EXEC) << applet_name(i);
      ++in_process;
    } else if (m & FORK_WITHOUT_EXEC) {
      ++fork_only;
    }
  }
  EXPECT_EQ(in_process, 24);
  EXPECT_EQ(fork_only, 40);
  EXPECT_EQ(applet_run_mode(find_applet_index("echo")), RUN_IN_PROCESS | FORK_WITHOUT_EXEC);
  EXPECT_EQ(applet_run_mode(find_applet_index("ls")), FORK_WITHOUT_EXEC);
  EXPECT_EQ(applet_run_mode(find_applet_index("sh")), 0);
}

TEST(InProcess, StatusAndRestoredState) {
  // Each global gets a value unlike the ones put back at the end, so a run that leaves its own
  // state behind shows up in the checks.
  running_applet_name = "outer";
  last_option_bits = 77;
  diagnostic_mode = DIAG_STDERR | DIAG_SYSLOG;
  failure_exit_code = 5;
  std::vector<std::string> texts{"false", "x"};
  std::vector<char*> argv = make_argv(texts);
  EXPECT_EQ(run_applet_in_process(find_applet_index("false"), argv.data()), 1);
  EXPECT_STREQ(running_applet_name, "outer");
  EXPECT_EQ(last_option_bits, 77u);
  EXPECT_EQ(diagnostic_mode, DIAG_STDERR | DIAG_SYSLOG);
  EXPECT_EQ(failure_exit_code, 5);
  EXPECT_EQ(die_hook, nullptr);
  // Later tests share this process and these globals, so the values set above must not leak into
  // them.
  diagnostic_mode = DIAG_STDERR;
  failure_exit_code = 1;
  running_applet_name = "vorbix";
}

TEST(InProcess, ShortAndLongArgumentLists) {
  // Short lists are copied on the stack, long ones on the heap; both reach the
  // applet whole and leave the caller's array as it was.
  for (size_t count : {3u, 15u, 16u, 200000u}) {
    // The count includes argv[0] but not the closing null: 15 strings make 16 pointers, and 16
    // make 17.
    SCOPED_TRACE(count);
    std::vector<std::string> texts(count, "x");
    texts[0] = "false";
    std::vector<char*> argv = make_argv(texts);
    EXPECT_EQ(run_applet_in_process(find_applet_index("false"), argv.data()), 1);
    EXPECT_EQ(argv[count], nullptr);
    EXPECT_STREQ(argv[count - 1], "x");
  }
}

TEST(InProcess, HelpComesBackWithStatusZero) {
  std::vector<std::string> texts{"sync", "--help"};
  std::vector<char*> argv = make_argv(texts);
  testing::internal::CaptureStderr();
  int status = run_applet_in_process(find_applet_index("sync"), argv.data());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, std::string(BANNER) + " multi-call binary.\n\nUsage: sync" +
                     applet_table[find_applet_index("sync")].help + "\n");
  EXPECT_STREQ(argv[1], "--help");  // the caller's vector is untouched
}

TEST(InProcess, OutputOrderIsKept) {
  // The caller's buffered output must come out before the nested applet's.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Empties text left from earlier, which would otherwise land in the pipe and spoil the
  // comparison.
  fflush(stdout);
  int saved = dup(1);
  dup2(fds[1], 1);
  // With no newline this stays in the stdio buffer, so it comes first only if it is flushed before
  // the applet's output.
  printf("before ");
  std::vector<std::string> texts{"clear"};
  std::vector<char*> argv = make_argv(texts);
  run_applet_in_process(find_applet_index("clear"), argv.data());
  printf("after");
  // Must happen while descriptor 1 is still the pipe; after the dup2 below, "after" would go to
  // the original output.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  char buf[64] = {0};
  // The few bytes written fit in the pipe without a reader, and all of them are there by now, so
  // one read gets them. The spare byte keeps buf terminated.
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "before \033[H\033[Jafter");
}

TEST(Spawn, StatusesOfPrograms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A normal exit gives its code, such as 3. Death by a signal gives 0x180 plus the signal
    // number, so SIGTERM (15) gives 399, beyond any exit code. A failed start gives -1.
    int status;
  };
  const Case cases[] = {
      {"exit status", {"/bin/sh", "-c", "exit 3"}, 3},
      {"killed by SIGTERM", {"/bin/sh", "-c", "kill -TERM $$"}, 0x180 + 15},
      {"no such program", {"/nonexistent/program"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts = c.args;
    std::vector<char*> argv = make_argv(texts);
    // Cleared so that ENOENT below can only come from this iteration.
    errno = 0;
    EXPECT_EQ(spawn_and_wait(argv.data()), c.status);
    if (c.status == -1) {
      EXPECT_EQ(errno, ENOENT);
    }
  }
  EXPECT_EQ(wait_for_exit_status(0), -1);
}

TEST(Spawn, InProcessApplet) {
  std::vector<std::string> texts{"false"};
  std::vector<char*> argv = make_argv(texts);
  EXPECT_EQ(spawn_and_wait(argv.data()), 1);
}

TEST(Exec, FailureStatuses) {
  std::vector<std::string> missing{"/nonexistent/program"};
  std::vector<char*> a = make_argv(missing);
  // The statement runs in a child process, since exec_or_die ends its caller; the child's exit
  // code and stderr are then matched. A missing program gives 127, while one that exists but
  // cannot be executed, like the directory below, gives 126.
  EXPECT_EXIT(exec_or_die(a.data()), ::testing::ExitedWithCode(127),
              "can't execute '/nonexistent/program': No such file or directory");
  std::vector<std::string> not_exec{"/etc"};
  std::vector<char*> b = make_argv(not_exec);
  EXPECT_EXIT(exec_or_die(b.data()), ::testing::ExitedWithCode(126),
              "can't execute '/etc': Permission denied");
}

}  // namespace
