// The runner: fork, exec, feed standard input, collect standard output and
// error with poll, enforce the timeout on the whole process group.
#include "harness/run.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "harness/namespaces.h"
#include "harness/spawn.h"
#include "harness/tempdir.h"

// Runs a command as a child process and turns what it did into a result that tests can compare.
// run() opens the child's descriptors; spawn() prepares arguments and environment, forks, and sets
// the child up before exec. run() then serves the pipes with poll until they close, waits for the
// end without reaping, kills the group if needed, and only then reaps. Setup errors come back over
// a close-on-exec pipe, which a successful exec closes without text. The expect helpers compare
// results and report through GoogleTest.
extern char** environ;

namespace vxt {
namespace detail {

// Deadlines are sums on this clock, which is monotonic so that setting the system time cannot
// shorten or stretch a timeout. 2 s and 345678901 ns give 2345.
long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Closes every descriptor from "from" up except keep. With from 3 and keep 5 it closes 3 to 4,
// then 6 and above; a keep below from needs just one range.
void close_descriptors_from(int from, int keep) {
#ifdef SYS_close_range
  bool done = false;
  if (keep < from) {
    done = syscall(SYS_close_range, from, ~0U, 0) == 0;
  } else {
    done = (keep == from || syscall(SYS_close_range, from, keep - 1, 0) == 0) &&
           syscall(SYS_close_range, keep + 1, ~0U, 0) == 0;
  }
  if (done) return;
#endif
  // Reached when the system call is unknown at build time or fails at run time. The cap keeps a
  // huge or unlimited descriptor limit from turning this loop into millions of close calls.
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = from; fd < max; ++fd)
    if (fd != keep) close(fd);
}

namespace {

// Messages from the child before exec; it cannot use the test's stderr.
[[noreturn]] void child_fail(int errfd, const std::string& what, int code = 125) {
  std::string msg = what;
  ssize_t unused = write(errfd, msg.data(), msg.size());
  (void)unused;
  // _exit skips the exit handlers and the stdio buffers inherited from the test, which would
  // otherwise run or be flushed a second time in the child.
  _exit(code);
}

std::string errno_text(const char* what, const std::string& arg = {}) {
  std::string s = what;
  if (!arg.empty()) s += " '" + arg + "'";
  s += ": ";
  s += strerror(errno);
  return s;
}

// The '=' must follow the name directly, so "PATH" matches "PATH=/bin" but not "PATHS=/bin". The
// size test comes first to keep that index inside the entry.
bool env_name_matches(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

// "NAME=value" replaces the variable or adds it; a bare "NAME" has no '=' and only removes it.
// Removing the old entry first keeps a name from appearing twice.
void apply_env(std::vector<std::string>& env, const std::string& change) {
  size_t eq = change.find('=');
  std::string name = change.substr(0, eq);
  for (size_t i = 0; i < env.size(); ++i) {
    if (env_name_matches(env[i], name)) {
      env.erase(env.begin() + i);
      break;
    }
  }
  if (eq != std::string::npos) env.push_back(change);
}

// The environment is built from scratch, so apart from the sanitizer options nothing set in the
// developer's shell reaches the child. The order matters: o.env is applied last and so overrides
// both extra and the defaults.
std::vector<std::string> build_env(const RunOptions& o, const std::vector<std::string>& extra) {
  std::vector<std::string> env = {
      "LC_ALL=C",
      "TZ=UTC",
      o.system_program ? "PATH=/usr/sbin:/usr/bin:/sbin:/bin"
                       : "PATH=" VORBIX_BIN_DIR ":/usr/sbin:/usr/bin:/sbin:/bin",
      "HOME=" + test_dir().path(),
  };
  // A sanitized build reads its options from these; let CI tune them.
  static const char* const kPassed[] = {"UBSAN_OPTIONS", "LSAN_OPTIONS"};
  for (const char* name : kPassed)
    if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
  // Applets leave their memory to process exit by design, so a leak report
  // at exit is no fault; a test that wants one sets ASAN_OPTIONS itself.
  const char* asan = getenv("ASAN_OPTIONS");
  // The sanitizer lets the last setting of an option win, so the inherited text goes in front:
  // "a=1" becomes "a=1:detect_leaks=0".
  env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                "detect_leaks=0");
  for (const auto& e : extra) apply_env(env, e);
  for (const auto& e : o.env) apply_env(env, e);
  return env;
}

std::string resolve_exe(const RunOptions& o, std::string* error) {
  if (o.args.empty()) {
    *error = "no arguments: args[0] names the applet or program";
    return {};
  }
  // Applets share one binary, so the file to execute is fixed and args[0] reaches it only as
  // argv[0].
  if (!o.system_program) return VORBIX_BINARY;
  const std::string& name = o.args[0];
  // A name with a slash skips the search. If it is relative, it is resolved after the child's
  // chdir, so against the child's working directory.
  if (name.find('/') != std::string::npos) return name;
  std::string path = find_system_program(name);
  if (path.empty()) *error = "no program '" + name + "' in /usr/sbin:/usr/bin:/sbin:/bin";
  return path;
}

// Moves the given descriptors to 0, 1, 2 even when some already sit there.
bool install_stdio(const int want[3]) {
  int tmp[3];
  for (int i = 0; i < 3; ++i) {
    tmp[i] = -1;
    if (want[i] >= 0) {
      // Copying everything to 10 or above first keeps a later dup2 from overwriting a source still
      // needed. For want {1, 0, 2} the copies might be 10, 11 and 12, and descriptors 0 and 1 then
      // swap correctly. The copies themselves vanish at exec.
      tmp[i] = fcntl(want[i], F_DUPFD_CLOEXEC, 10);
      if (tmp[i] < 0) return false;
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (tmp[i] >= 0) {
      if (dup2(tmp[i], i) < 0) return false;  // dup2 leaves FD_CLOEXEC clear
    } else {
      // A negative entry means the child must start with this descriptor closed, not merely
      // inherit the test's own.
      close(i);
    }
  }
  return true;
}

}  // namespace

std::string command_text(const RunOptions& o) {
  std::string s = quote_args(o.args);
  if (o.sandbox) s += " (in a sandbox)";
  return s;
}

// Returns as soon as the fork is done, with the child's pid and the read end of the error pipe,
// which the caller must drain and close. A non-empty error means no child exists; failures after
// the fork arrive through the pipe instead.
Spawned spawn(const RunOptions& o, const ChildIo& io, const std::vector<std::string>& extra_env) {
  Spawned s;
  std::string exe = resolve_exe(o, &s.error);
  if (!s.error.empty()) return s;

  // Everything the child needs is prepared here; after fork it only makes
  // system calls (and the sandbox's few allocations: the test process has a
  // single thread, so the allocator is in a sane state).
  std::vector<std::string> env = build_env(o, extra_env);
  std::vector<char*> envp;
  // envp and argv point into the strings of env and args, so neither vector may change or go away
  // before execve.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = o.args;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string cwd = o.cwd.empty() ? test_dir().path() : o.cwd;
  // The namespaces to verify are those the caller asked for together with those the sandbox
  // provides.
  unsigned require = o.require_ns | (o.sandbox ? o.sandbox->kinds() : 0);
  // The host's namespaces must be known before any child could change them.
  (void)check_private_namespaces(0);

  // The test process must survive writing to a child that has gone.
  signal(SIGPIPE, SIG_IGN);

  // Close-on-exec makes the pipe report both outcomes: a successful execve closes the write end
  // and the parent reads end of file, while a failure leaves it open for the message.
  int errpipe[2];
  if (pipe2(errpipe, O_CLOEXEC) < 0) {
    s.error = errno_text("pipe");
    return s;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    s.error = errno_text("fork");
    close(errpipe[0]);
    close(errpipe[1]);
    return s;
  }
  if (pid == 0) {
    int errfd = errpipe[1];
    close(errpipe[0]);
    // Dies with the test rather than outliving it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died before prctl took effect, no death signal would come. A changed parent pid
    // reveals that case.
    if (getppid() != parent) _exit(125);
    if (io.ctty >= 0) {
      // A terminal can only become the controlling terminal of a session leader, hence setsid
      // first. It also makes the child a group leader, so the setpgid of the other branch is not
      // needed.
      if (setsid() < 0) child_fail(errfd, errno_text("setsid"));
      if (ioctl(io.ctty, TIOCSCTTY, 0) < 0) child_fail(errfd, errno_text("TIOCSCTTY"));
    } else {
      setpgid(0, 0);
    }
    sigset_t all;
    sigemptyset(&all);
    // The signal mask and ignored signals survive exec. Without this reset the program would start
    // with SIGPIPE ignored, as set above, and would not die when writing to a closed pipe.
    sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);

    if (o.sandbox) {
      std::string why = o.sandbox->enter_in_child();
      if (!why.empty()) child_fail(errfd, why);
    }
    // Checked after entering the sandbox and before exec, so a command that needs private
    // namespaces is not executed when the check gives a reason against it.
    if (require) {
      std::string why = check_private_namespaces(require);
      if (!why.empty()) child_fail(errfd, why);
    }
    int want[3] = {io.in, io.out, io.err};
    if (!install_stdio(want)) child_fail(errfd, errno_text("setting up descriptors 0-2"));
    // Comes after the sandbox is entered, so the path is looked up in the file system view the
    // child has by then.
    if (chdir(cwd.c_str()) < 0) child_fail(errfd, errno_text("chdir", cwd));
    if (o.umask >= 0) umask(static_cast<mode_t>(o.umask & 0777));
    // Runs after descriptors 0 to 2 are in place, since their sources may be 3 or higher. errfd is
    // spared so that a failing execve can still be reported.
    close_descriptors_from(3, errfd);
    execve(exe.c_str(), argv.data(), envp.data());
    child_fail(errfd, errno_text("can't execute", exe), 127);
  }
  close(errpipe[1]);
  fcntl(errpipe[0], F_SETFL, O_NONBLOCK);
  if (io.ctty < 0) setpgid(pid, pid);  // whichever of the two runs first
  s.pid = pid;
  s.errfd = errpipe[0];
  return s;
}

// Returns an empty string when the pipe closes without a message, and also when the deadline
// passes first. It closes errfd in either case, so the caller must not use it again.
std::string read_setup_error(int errfd, long long deadline_ms) {
  std::string msg;
  char buf[512];
  for (;;) {
    long long left = deadline_ms - now_ms();
    if (left <= 0) break;
    pollfd p = {errfd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t got = read(errfd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    msg.append(buf, static_cast<size_t>(got));
  }
  close(errfd);
  return msg;
}

// Returns true once the child has ended, or when there is nothing to wait for, and false at the
// deadline. WNOWAIT leaves the child a zombie, which keeps its pid and group id from being reused
// until reap().
bool wait_ended(pid_t pid, long long deadline_ms, Sandbox* sandbox) {
  int step = 1;
  for (;;) {
    siginfo_t si;
    // With WNOHANG, waitid also returns 0 when the child is still running; only si_pid tells the
    // two apart, so it must start as zero.
    memset(&si, 0, sizeof si);
    int rc = waitid(P_PID, pid, &si, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0 && si.si_pid == pid) return true;
    if (rc < 0 && errno != EINTR) return true;  // nothing to wait for
    long long left = deadline_ms - now_ms();
    if (left <= 0) return false;
    // Sleeps grow through 1, 2, 4, 8 and 16 ms and then stay at 16, cut to the time left. Short
    // commands are noticed quickly and long ones cost little polling.
    int wait = static_cast<int>(left < step ? left : step);
    if (sandbox && sandbox->syslog_fd() >= 0) {
      pollfd p = {sandbox->syslog_fd(), POLLIN, 0};
      if (poll(&p, 1, wait) > 0) sandbox->drain_syslog();
    } else {
      poll(nullptr, 0, wait);
    }
    if (step < 16) step *= 2;
  }
}

// The group is signalled before waitpid, because afterwards the pid could belong to someone else.
// Without kill_group this blocks until the child ends by itself, so callers wait first.
int reap(pid_t pid, bool kill_group) {
  if (kill_group) kill(-pid, SIGKILL);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return st;
}

namespace {

// The session id of a process, from the fields after "(comm)" in
// /proc/<pid>/stat: state ppid pgrp session ...; -1 if unknown.
long session_of(const char* pid) {
  std::string stat;
  if (!read_file_if_exists(std::string("/proc/") + pid + "/stat", &stat)) return -1;
  // A process name may itself contain parentheses and spaces, so parsing starts after the last
  // ')'. For "7 (a) b) S 1 50 40" the numbers read are 1, 50 and 40, and the session is 40.
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  long fields[4] = {0, 0, 0, -1};
  if (sscanf(stat.c_str() + paren + 1, " %*c %ld %ld %ld", &fields[0], &fields[1], &fields[2]) != 3)
    return -1;
  return fields[2];
}

}  // namespace

void kill_session(pid_t sid) {
  DIR* d = opendir("/proc");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    // A pidfd pins the process: if the pid is reused between the check and
    // the signal, the signal goes nowhere instead of to a stranger.
    int fd = -1;
#ifdef SYS_pidfd_open
    fd = static_cast<int>(syscall(SYS_pidfd_open, atoi(e->d_name), 0));
#endif
    if (session_of(e->d_name) == sid) {
#ifdef SYS_pidfd_send_signal
      if (fd >= 0) {
        syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
      } else
#endif
      {
        kill(atoi(e->d_name), SIGKILL);
      }
    }
    if (fd >= 0) close(fd);
  }
  closedir(d);
}

void fill_status(RunResult& r, int st) {
  if (WIFEXITED(st)) {
    r.status = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    r.signal = WTERMSIG(st);
  }
}

}  // namespace detail

using detail::now_ms;

namespace {

// Looks at the text as well as relying on no exit status, since the undefined behaviour sanitizer
// can report an error and let the program carry on to a normal exit.
bool has_sanitizer_report(const std::string& err) {
  return err.find("ERROR: AddressSanitizer") != std::string::npos ||
         err.find("ERROR: LeakSanitizer") != std::string::npos ||
         err.find("ERROR: UndefinedBehaviorSanitizer") != std::string::npos ||
         err.find(": runtime error: ") != std::string::npos;
}

int open_or_fail(const std::string& path, int flags, std::string* error) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) *error = "can't open '" + path + "': " + strerror(errno);
  return fd;
}

// Opens the child's end of an output descriptor; *parent_end gets the read
// end of a pipe for OUT_PIPE.
int output_target(OutputMode mode, const std::string& file, int* parent_end, std::string* error) {
  switch (mode) {
    case OUT_PIPE:
    case OUT_STDOUT: {
      int p[2];
      if (pipe2(p, O_CLOEXEC) < 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return -1;
      }
      fcntl(p[0], F_SETFL, O_NONBLOCK);
      *parent_end = p[0];
      return p[1];
    }
    case OUT_DEV_NULL:
      return open_or_fail("/dev/null", O_WRONLY, error);
    case OUT_DEV_FULL:
      return open_or_fail("/dev/full", O_WRONLY, error);
    case OUT_FILE:
      return open_or_fail(file, O_WRONLY | O_CREAT | O_TRUNC, error);
    case OUT_CLOSED:
      // Returns -1 without setting error, which the caller takes as a request for a closed
      // descriptor.
      return -1;
  }
  return -1;
}

// Resetting the variable to -1 makes a second call harmless and is what lets the poll loop in
// run() see that this end is finished.
void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is there; false at end of file or error.
bool drain(int fd, std::string& into) {
  // Relies on the descriptor being non-blocking: EAGAIN is how it learns that the pipe is empty
  // but still open. On a blocking one, the loop would hang once the data ran out.
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

}  // namespace

// Failures to start, timeouts and sanitizer reports are recorded as test failures here; an
// unexpected status or output is left for the caller to judge.
RunResult run(const RunOptions& o) {
  RunResult r;
  r.command = detail::command_text(o);
  detail::ChildIo io;
  int in_w = -1, out_r = -1, err_r = -1;
  std::string error;

  switch (o.stdin_mode) {
    case IN_PIPE: {
      int p[2];
      if (pipe2(p, O_CLOEXEC) < 0) {
        error = std::string("pipe: ") + strerror(errno);
        break;
      }
      io.in = p[0];
      in_w = p[1];
      // Non-blocking, so that a child which fills its output pipe before reading its input cannot
      // deadlock with the runner.
      fcntl(in_w, F_SETFL, O_NONBLOCK);
      break;
    }
    case IN_DEV_NULL:
      io.in = open_or_fail("/dev/null", O_RDONLY, &error);
      break;
    case IN_FILE:
      io.in = open_or_fail(o.stdin_file, O_RDONLY, &error);
      break;
    case IN_CLOSED:
      break;
  }
  // For standard output itself, OUT_STDOUT has nothing to refer to and is treated as an ordinary
  // pipe.
  OutputMode out_mode = o.stdout_mode == OUT_STDOUT ? OUT_PIPE : o.stdout_mode;
  if (error.empty()) io.out = output_target(out_mode, o.stdout_file, &out_r, &error);
  if (error.empty()) {
    if (o.stderr_mode == OUT_STDOUT) {
      // Both streams share one pipe, so r.out holds them in the order written and r.err stays
      // empty. If standard output is closed, standard error is too.
      if (io.out >= 0) io.err = fcntl(io.out, F_DUPFD_CLOEXEC, 0);
    } else {
      io.err = output_target(o.stderr_mode, o.stderr_file, &err_r, &error);
    }
  }

  detail::Spawned s;
  if (error.empty()) {
    s = detail::spawn(o, io);
    error = s.error;
  }
  // The parent must drop its copies of the child's ends, or the output pipes would never reach end
  // of file.
  close_if_open(io.in);
  close_if_open(io.out);
  close_if_open(io.err);
  if (!error.empty()) {
    close_if_open(in_w);
    close_if_open(out_r);
    close_if_open(err_r);
    r.setup_error = error;
    ADD_FAILURE() << "could not start " << r.command << ": " << error;
    return r;
  }

  long long deadline = now_ms() + o.timeout_ms;
  int errfd = s.errfd;
  size_t written = 0;
  // With no input to send, the child must see end of file at once instead of waiting for data.
  if (in_w >= 0 && o.in.empty()) close_if_open(in_w);
  int log_fd = o.sandbox ? o.sandbox->syslog_fd() : -1;

  // The syslog descriptor is polled but does not keep the loop alive. A descendant that holds an
  // output pipe open does, up to the deadline, even after the child itself has ended.
  while (out_r >= 0 || err_r >= 0 || errfd >= 0 || in_w >= 0) {
    long long left = deadline - now_ms();
    if (left <= 0) {
      r.timed_out = true;
      break;
    }
    pollfd p[5];
    int n = 0;
    int i_out = -1, i_err = -1, i_setup = -1, i_in = -1, i_log = -1;
    if (out_r >= 0) { i_out = n; p[n++] = {out_r, POLLIN, 0}; }
    if (err_r >= 0) { i_err = n; p[n++] = {err_r, POLLIN, 0}; }
    if (errfd >= 0) { i_setup = n; p[n++] = {errfd, POLLIN, 0}; }
    if (in_w >= 0) { i_in = n; p[n++] = {in_w, POLLOUT, 0}; }
    if (log_fd >= 0) { i_log = n; p[n++] = {log_fd, POLLIN, 0}; }
    int ready = poll(p, n, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = std::string("poll: ") + strerror(errno);
      break;
    }
    if (i_out >= 0 && p[i_out].revents && !drain(out_r, r.out)) close_if_open(out_r);
    if (i_err >= 0 && p[i_err].revents && !drain(err_r, r.err)) close_if_open(err_r);
    if (i_setup >= 0 && p[i_setup].revents && !drain(errfd, r.setup_error)) close_if_open(errfd);
    if (i_log >= 0 && p[i_log].revents) o.sandbox->drain_syslog();
    if (i_in >= 0 && p[i_in].revents) {
      // A pipe may take only part of the data, so written remembers where to resume. Closing the
      // end after the last byte is what gives the child its end of file.
      ssize_t w = write(in_w, o.in.data() + written, o.in.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      // EPIPE: the child stopped reading, which is its right.
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == o.in.size())
        close_if_open(in_w);
    }
  }
  close_if_open(in_w);

  // A child can close its outputs and go on running, so its end is awaited separately, against
  // what is left of the same deadline.
  if (!r.timed_out && !detail::wait_ended(s.pid, deadline, o.sandbox)) r.timed_out = true;
  // The leader is not reaped yet, so its group id is still ours to signal.
  int st = detail::reap(s.pid, r.timed_out || o.kill_leftovers);
  detail::fill_status(r, st);
  // Whatever the killed group had written is still worth showing.
  if (out_r >= 0) drain(out_r, r.out);
  if (err_r >= 0) drain(err_r, r.err);
  if (errfd >= 0) drain(errfd, r.setup_error);
  close_if_open(out_r);
  close_if_open(err_r);
  close_if_open(errfd);
  if (o.sandbox) o.sandbox->drain_syslog();

  if (!error.empty() && r.setup_error.empty()) r.setup_error = error;
  // At most one failure is recorded, the most basic first: a command that never started has no
  // meaningful timeout or report.
  if (!r.setup_error.empty()) {
    ADD_FAILURE() << "could not run " << r.command << ": " << r.setup_error;
  } else if (r.timed_out) {
    ADD_FAILURE() << r.command << " timed out after " << o.timeout_ms
                  << " ms and was killed\n  stdout so far: " << escape(r.out)
                  << "\n  stderr so far: " << escape(r.err);
  } else if (!o.system_program && has_sanitizer_report(r.err)) {
    ADD_FAILURE() << "sanitizer report from " << r.command << ":\n" << r.err;
  }
  return r;
}

RunResult run_applet(const std::vector<std::string>& args, const std::string& in) {
  RunOptions o;
  o.args = args;
  o.in = in;
  return run(o);
}

RunResult run_program(const std::vector<std::string>& args, const std::string& in) {
  RunOptions o;
  o.args = args;
  o.in = in;
  o.system_program = true;
  return run(o);
}

RunResult run_with_fd_limit(const std::string& command, int fds) {
  RunOptions o;
  o.system_program = true;
  // The limit is set in the shell, so it binds the command and not the test process; && keeps the
  // command from running if the limit can't be set.
  o.args = {"/bin/sh", "-c", "ulimit -n " + std::to_string(fds) + " && " + command};
  o.timeout_ms = 120000;
  return run(o);
}

std::string source_path(std::string_view rel) {
  return std::string(VORBIX_SOURCE_DIR) + "/" + std::string(rel);
}

std::string applet_path(std::string_view name) {
  return std::string(VORBIX_BIN_DIR) + "/" + std::string(name);
}

std::vector<std::string> child_environment(const RunOptions& o) {
  return detail::build_env(o, {});
}

std::string find_system_program(std::string_view name) {
  static const char* const kDirs[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  // Names with a slash are refused, so the result lies directly in one of the four directories;
  // the first match wins.
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  for (const char* dir : kDirs) {
    std::string path = std::string(dir) + "/" + std::string(name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
      return path;
  }
  return {};
}

std::string signal_name(int sig) {
  static const struct {
    int sig;
    const char* name;
  } kNames[] = {
      {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGCHLD, "SIGCHLD"},
      {SIGCONT, "SIGCONT"}, {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGWINCH, "SIGWINCH"},
  };
  for (const auto& n : kNames)
    if (n.sig == sig) return std::to_string(sig) + " (" + n.name + ")";
  return std::to_string(sig);
}

std::string describe(const RunResult& r) {
  if (!r.setup_error.empty()) return "not started: " + r.setup_error;
  if (r.timed_out) return "timed out and was killed";
  if (r.signal) return "killed by signal " + signal_name(r.signal);
  return "exited with status " + std::to_string(r.status);
}

// limit counts input bytes, not the longer escaped text. With a limit of 200, a string of 250
// bytes ends in "... (50 more bytes)".
std::string escape(std::string_view s, size_t limit) {
  std::string o = "\"";
  size_t n = s.size() < limit ? s.size() : limit;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\n': o += "\\n"; break;
      case '\t': o += "\\t"; break;
      case '\r': o += "\\r"; break;
      case '\\': o += "\\\\"; break;
      case '"': o += "\\\""; break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char hex[5];
          snprintf(hex, sizeof hex, "\\x%02x", c);
          o += hex;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  o += '"';
  if (n < s.size()) o += "... (" + std::to_string(s.size() - n) + " more bytes)";
  return o;
}

std::string quote_args(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) {
    if (!s.empty()) s += ' ';
    // An empty argument needs quotes to stay visible, so it starts out as not plain and prints as
    // ''.
    bool plain = !a.empty();
    for (char c : a)
      if (!(isalnum(static_cast<unsigned char>(c)) || strchr("-_./=:,+@%", c))) plain = false;
    if (plain) {
      s += a;
      continue;
    }
    s += '\'';
    for (char c : a) {
      if (c == '\'')
        s += "'\\''";
      else
        s += c;
    }
    s += '\'';
  }
  return s;
}

namespace {

// "byte 5 (line 2, column 1)" of the first difference.
std::string first_difference(std::string_view want, std::string_view got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  size_t line = 1, col = 1;
  for (size_t k = 0; k < i; ++k) {
    if (want[k] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "byte " + std::to_string(i) + " (line " + std::to_string(line) + ", column " +
         std::to_string(col) + ")";
}

std::string expected_status_text(int status) {
  if (status < 0) return "killed by signal " + signal_name(-status);
  return "exited with status " + std::to_string(status);
}

}  // namespace

void expect_result(const RunResult& r, std::string_view what, std::string_view out,
                   std::string_view err, int status, ErrMatch err_match) {
  if (!r.setup_error.empty() || r.timed_out) return;  // run() has reported it
  std::string msg;
  if (r.out != out) {
    msg += "\n  stdout differs at " + first_difference(out, r.out) + "\n    expected: " +
           escape(out) + "\n      actual: " + escape(r.out);
  }
  bool err_ok = true;
  switch (err_match) {
    case ERR_EXACT: err_ok = r.err == err; break;
    case ERR_SUBSTRING: err_ok = r.err.find(err) != std::string::npos; break;
    case ERR_ANY: break;
  }
  if (!err_ok) {
    msg += std::string("\n  stderr ") +
           (err_match == ERR_SUBSTRING ? "lacks the expected text" : "differs") +
           "\n    expected: " + escape(err) + "\n      actual: " + escape(r.err);
  }
  // A negative expected status stands for a signal: -9 wants death by signal 9. Otherwise the
  // child must have exited by itself, so a signal can't pass as status 0.
  bool status_ok = status < 0 ? r.signal == -status : (r.signal == 0 && r.status == status);
  if (!status_ok)
    msg += "\n  status: expected " + expected_status_text(status) + ", but " + describe(r);
  if (msg.empty()) return;
  // A diagnostic often explains the rest.
  if (err_ok && !r.err.empty()) msg += "\n  stderr: " + escape(r.err);
  ADD_FAILURE() << what << msg;
}

void expect_applets(const std::vector<AppletCase>& cases) {
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_applet(c);
  }
}

void expect_same_as_program(const std::string& applet, const std::string& program,
                            const std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : rows) {
    std::vector<std::string> ours{applet}, theirs{program};
    ours.insert(ours.end(), row.begin(), row.end());
    theirs.insert(theirs.end(), row.begin(), row.end());
    SCOPED_TRACE(quote_args(ours));
    RunResult a = run_applet(ours);
    RunResult b = run_program(theirs);
    // Standard error is not compared, so the wording of messages may differ between the two.
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.status, b.status);
  }
}

// For output whose order is not fixed. Each line gets a newline back, so "b\na" becomes "a\nb\n"
// and a missing final newline is hidden.
std::string sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

void expect_applet(const AppletCase& c, const RunOptions& base) {
  // Everything in base except args and in is kept, which is how expect_program() selects a system
  // program.
  RunOptions o = base;
  o.args = c.args;
  o.in = c.in;
  RunResult r = run(o);
  std::string what = std::string("case \"") + (c.name ? c.name : "") + "\": " + r.command;
  if (!c.in.empty()) what += "\n  stdin: " + escape(c.in, 200);
  expect_result(r, what, c.out, c.err, c.status, c.err_match);
}

void expect_applet(const AppletCase& c) { expect_applet(c, RunOptions()); }

void expect_program(const AppletCase& c) {
  RunOptions o;
  o.system_program = true;
  expect_applet(c, o);
}

}  // namespace vxt
