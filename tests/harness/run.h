// Running the built vorbix under an applet name, or a system program, with
// given arguments, input, environment and folder; and table-driven checks of
// what comes out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vxt {

class Sandbox;

// Where a child's standard input comes from.
enum InputMode {
  IN_PIPE,      // a pipe carrying RunOptions::in, then end of file
  IN_DEV_NULL,  // /dev/null
  IN_FILE,      // RunOptions::stdin_file, opened read-only
  IN_CLOSED,    // descriptor 0 not open at all
};

// Where a child's standard output or standard error goes.
enum OutputMode {
  OUT_PIPE,      // captured into RunResult::out / RunResult::err
  OUT_DEV_NULL,  // /dev/null
  OUT_DEV_FULL,  // /dev/full: every write fails with ENOSPC
  OUT_FILE,      // RunOptions::stdout_file / stderr_file, created or truncated
  OUT_CLOSED,    // descriptor not open at all
  OUT_STDOUT,    // stderr only: the same pipe as stdout (2>&1), in order
};

// Namespace kinds for the safety check (see namespaces.h).
enum NamespaceKind : unsigned {
  NS_NET = 1,
  NS_MNT = 2,
  NS_PID = 4,
};

struct RunOptions {
  std::vector<std::string> args;  // args[0]: applet name, or the program
  std::string in;                 // standard input bytes for IN_PIPE
  // Changes to the base environment: "NAME=value" adds or replaces, a bare
  // "NAME" removes. The base is LC_ALL=C, TZ=UTC, HOME=<test folder>, the
  // sanitizer option variables of the test process when set, and
  //   PATH=<vorbix bin dir>:/usr/sbin:/usr/bin:/sbin:/bin  for an applet,
  //   PATH=/usr/sbin:/usr/bin:/sbin:/bin                  for a system program,
  // so that a reference run (dash, a setup script in a namespace) uses the
  // system's tools, not the applets under test.
  std::vector<std::string> env;
  std::string cwd;             // empty: the test's temporary folder
  int umask = -1;              // -1: the test process's own
  int timeout_ms = 10000;      // then the whole process group is killed
  bool system_program = false; // args[0] is a program, not an applet
  InputMode stdin_mode = IN_PIPE;
  std::string stdin_file;
  OutputMode stdout_mode = OUT_PIPE;
  OutputMode stderr_mode = OUT_PIPE;
  std::string stdout_file;
  std::string stderr_file;
  Sandbox* sandbox = nullptr;  // namespaces and fixture mounts for the child
  // The child refuses to exec unless these namespaces differ from the
  // host's; a sandbox adds the kinds it creates or joins.
  unsigned require_ns = 0;
  // Kill what is left of the child's process group once the child is done.
  bool kill_leftovers = true;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, or 0
  bool timed_out = false;
  std::string setup_error;  // the harness could not start it (a test failure)
  std::string command;      // the command line, for messages

  bool exited(int code) const { return status == code && !timed_out; }
};

// Runs to completion. A timeout, a failed start or a sanitizer report in a
// vorbix run's stderr is recorded as a test failure (ADD_FAILURE) as well as
// in the result.
RunResult run(const RunOptions& o);
RunResult run_applet(const std::vector<std::string>& args, const std::string& in = {});
RunResult run_program(const std::vector<std::string>& args, const std::string& in = {});
// A command line through the system's /bin/sh with at most `fds` open
// descriptors (ulimit -n), for walks that must not hold one per level; a
// timeout generous enough for the sanitizers on a loaded machine.
RunResult run_with_fd_limit(const std::string& command, int fds);

// VORBIX_SOURCE_DIR + "/" + rel: fixture files kept beside the tests.
std::string source_path(std::string_view rel);
// The link through which an applet is reached: VORBIX_BIN_DIR + "/" + name.
std::string applet_path(std::string_view name);

// The environment a child of o gets.
std::vector<std::string> child_environment(const RunOptions& o);

// Full path of a system program (searched in /usr/sbin:/usr/bin:/sbin:/bin,
// never the vorbix bin dir), or "" when there is none.
std::string find_system_program(std::string_view name);

// "exited with status 1", "killed by signal 11 (SIGSEGV)", "timed out ...".
std::string describe(const RunResult& r);
// "11 (SIGSEGV)".
std::string signal_name(int sig);
// The lines of text sorted bytewise, each ended by '\n' (for output whose
// order follows the directory reading order).
std::string sorted_lines(const std::string& text);

// True in a build with AddressSanitizer or ThreadSanitizer, whose interceptors
// make some inputs (very long lines through regexec) far slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool under_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool under_sanitizer = true;
#else
inline constexpr bool under_sanitizer = false;
#endif
#else
inline constexpr bool under_sanitizer = false;
#endif
// Printable form with C escapes, cut after `limit` bytes.
std::string escape(std::string_view s, size_t limit = 2000);
// Shell-quoted command line.
std::string quote_args(const std::vector<std::string>& args);

// How a case's expected stderr is compared.
enum ErrMatch {
  ERR_EXACT,      // byte for byte
  ERR_SUBSTRING,  // the expected text occurs in stderr
  ERR_ANY,        // not checked
};

// One row of a table of end-to-end cases. args[0] is the applet name.
// A negative status means "killed by signal -status".
struct AppletCase {
  const char* name = "";
  std::vector<std::string> args = {};
  std::string in = {};
  std::string out = {};
  std::string err = {};
  int status = 0;
  ErrMatch err_match = ERR_EXACT;
};

// Runs the case and records one failure that lists every mismatch.
void expect_applet(const AppletCase& c);
// The same with base's environment, folder, sandbox ...; args and in come
// from the case. With base.system_program the case runs a system program.
void expect_applet(const AppletCase& c, const RunOptions& base);
// Every row of a table, each under its own SCOPED_TRACE.
void expect_applets(const std::vector<AppletCase>& cases);
// For each row of arguments: the applet and the system program give the same
// standard output and status.
void expect_same_as_program(const std::string& applet, const std::string& program,
                            const std::vector<std::vector<std::string>>& rows);
// A row run against a system program (dash, coreutils ...) instead.
void expect_program(const AppletCase& c);
// Checks an existing result against expectations; `what` heads the message.
void expect_result(const RunResult& r, std::string_view what, std::string_view out,
                   std::string_view err, int status, ErrMatch err_match = ERR_EXACT);

}  // namespace vxt
