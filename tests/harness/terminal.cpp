// The pseudo-terminal driver and the tmux driver.
#include "harness/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/spawn.h"

namespace vxt {

using detail::now_ms;

// ---- Terminal --------------------------------------------------------------

Terminal::Terminal(int cols, int rows) : cols_(cols), rows_(rows) {}

// The session is killed while its leader is still unreaped, because until then the pid can't be
// reused for something else. A program already collected by finish() has pid_ -1 and is skipped.
Terminal::~Terminal() {
  if (pid_ > 0) {
    detail::kill_session(pid_);  // its session id is its pid
    detail::reap(pid_, true);
    pid_ = -1;
  }
  if (master_ >= 0) close(master_);
}

bool Terminal::start(RunOptions o) {
  if (pid_ > 0) {
    ADD_FAILURE() << "Terminal::start: already running " << command_;
    return false;
  }
  command_ = detail::command_text(o);
  // finish() leaves the master open, so the one from an earlier run is closed here. Output and
  // mark start afresh with it.
  if (master_ >= 0) close(master_);
  output_.clear();
  mark_ = 0;
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal; the
  // child takes that role through io.ctty.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master_ < 0 || grantpt(master_) < 0 || unlockpt(master_) < 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    ADD_FAILURE() << "can't get a pseudo-terminal: " << strerror(errno);
    return false;
  }
  slave_name_ = name;
  winsize ws;
  memset(&ws, 0, sizeof ws);
  ws.ws_col = static_cast<unsigned short>(cols_);
  ws.ws_row = static_cast<unsigned short>(rows_);
  // The size is set before the child exists, so the program finds it right at its first query.
  ioctl(master_, TIOCSWINSZ, &ws);
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ADD_FAILURE() << "can't open " << name << ": " << strerror(errno);
    return false;
  }
  // Non-blocking mode lets read_available() drain until EAGAIN, and lets send() turn to reading
  // when the input queue is full.
  fcntl(master_, F_SETFL, O_NONBLOCK);
  detail::ChildIo io;
  io.in = io.out = io.err = io.ctty = slave;
  // TERM is only a default here: an entry in o.env overrides it.
  detail::Spawned s = detail::spawn(o, io, {"TERM=xterm"});
  // The parent must not keep the slave open, or the master would never report the hang-up by which
  // read_available() tells that the program's side is closed.
  close(slave);
  if (s.pid < 0) {
    ADD_FAILURE() << "could not start " << command_ << ": " << s.error;
    return false;
  }
  pid_ = s.pid;
  // The pipe reaches its end once the child execs, so an empty text means the program started.
  // Otherwise the child is reaped here and pid_ reset, which allows another start().
  std::string why = detail::read_setup_error(s.errfd, now_ms() + 10000);
  if (!why.empty()) {
    ADD_FAILURE() << "could not start " << command_ << ": " << why;
    detail::reap(pid_, true);
    pid_ = -1;
    return false;
  }
  return true;
}

bool Terminal::start_applet(const std::vector<std::string>& args) {
  RunOptions o;
  o.args = args;
  return start(o);
}

bool Terminal::start_program(const std::vector<std::string>& args) {
  RunOptions o;
  o.args = args;
  o.system_program = true;
  return start(o);
}

// Waits up to wait_ms for the first bytes, then takes all that is ready without waiting again.
// Returns false once the terminal has hung up or was never opened; a timeout with nothing to read
// still gives true.
bool Terminal::read_available(int wait_ms) {
  if (master_ < 0) return false;
  pollfd p = {master_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return true;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO (or 0) once every slave descriptor is closed and the rest is read.
    return n < 0 && errno == EAGAIN;
  }
}

void Terminal::send(std::string_view keys) {
  if (master_ < 0) return;
  // The five seconds cover the whole of keys, not each write.
  long long deadline = now_ms() + 5000;
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    // The input queue is full: keep reading so the program can go on.
    if (now_ms() > deadline) {
      ADD_FAILURE() << "terminal input not taken by " << command_;
      return;
    }
    read_available(10);
  }
}

// Searches only after mark_ and moves it past the match, so waiting twice for the same text needs
// it to appear twice. With output "$ ls\n$ ", waiting for "$ " first matches at 0 and sets the
// mark to 2, then matches at 5 and sets it to 7.
bool Terminal::wait_for(std::string_view text, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  for (;;) {
    size_t at = output_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    long long left = deadline - now_ms();
    if (left <= 0) break;
    size_t before = output_.size();
    // Short slices of at most 50 ms let the loop notice a program that has ended, instead of
    // sitting out the whole timeout.
    read_available(static_cast<int>(left < 50 ? left : 50));
    if (output_.size() == before && pid_ > 0) {
      siginfo_t si;
      memset(&si, 0, sizeof si);
      // WNOWAIT leaves the child unreaped for finish(), which still needs its status. With
      // WNOHANG, waitid also returns 0 when nothing has ended, so si_pid, zeroed beforehand, tells
      // the two apart.
      if (waitid(P_PID, pid_, &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == pid_) {
        // The program may have written the text just before it ended, so the output is read once
        // more. If the text is there, the loop's top finds it again and moves the mark.
        read_available(0);
        if (output_.find(text, mark_) != std::string::npos) continue;
        break;
      }
    }
  }
  ADD_FAILURE() << "terminal: " << escape(text) << " did not appear within " << timeout_ms
                << " ms from " << command_ << "\n  output after the mark: "
                << escape(since_mark());
  return false;
}

// Before start() this only records the size for later. On an open terminal the kernel sends
// SIGWINCH to the foreground process group when the size changes.
void Terminal::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  if (master_ < 0) return;
  winsize ws;
  memset(&ws, 0, sizeof ws);
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);
}

RunResult Terminal::finish(int timeout_ms) {
  RunResult r;
  r.command = command_;
  if (pid_ <= 0) {
    r.setup_error = "nothing was started";
    return r;
  }
  long long deadline = now_ms() + timeout_ms;
  bool ended = false;
  while (!ended) {
    long long left = deadline - now_ms();
    if (left <= 0) break;
    // Output is read while waiting, since a program blocked on a full terminal would never end.
    read_available(static_cast<int>(left < 20 ? left : 20));
    siginfo_t si;
    memset(&si, 0, sizeof si);
    ended = waitid(P_PID, pid_, &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == pid_;
  }
  if (!ended) r.timed_out = true;
  // What is left of the session goes; then the terminal hands on what the
  // program wrote last, up to the hang-up (bounded, in case a process that
  // left the session still holds the terminal open).
  detail::kill_session(pid_);
  // The last reading gets one second at most and never passes the caller's deadline: a program
  // that ends 300 ms before it leaves 300 ms. After a timeout the loop is skipped.
  long long tail = now_ms() + 1000;
  if (tail > deadline) tail = deadline;
  while (ended && now_ms() < tail && read_available(20)) {
  }
  int st = detail::reap(pid_, true);
  // With pid_ reset, the destructor won't signal an id that may now belong to another process, and
  // start() can be used again.
  pid_ = -1;
  read_available(0);
  detail::fill_status(r, st);
  // Everything since start(), whatever the mark. Standard output and standard error share the
  // terminal, so both end up in out.
  r.out = output_;
  if (r.timed_out)
    ADD_FAILURE() << command_ << " did not end within " << timeout_ms
                  << " ms and was killed\n  output: " << escape(output_);
  return r;
}

// ---- TmuxScreen ------------------------------------------------------------

TmuxScreen::TmuxScreen(int cols, int rows)
    : socket_(dir_.file("sock")), cols_(cols), rows_(rows) {
  // Our own configuration only: no status line, keep the pane when the
  // program ends so its last screen and exit status can be read.
  dir_.write("tmux.conf",
             "set -g status off\n"
             "set -g remain-on-exit on\n"
             "set -g history-limit 0\n");
}

// Runs before the members are destroyed, so the server is told to stop while the folder with its
// socket still exists. Standard error is dropped, as the server may already be gone.
TmuxScreen::~TmuxScreen() {
  if (!started_) return;
  RunOptions o;
  o.args = {"tmux", "-S", socket_, "kill-server"};
  o.system_program = true;
  o.stderr_mode = OUT_DEV_NULL;
  run(o);
}

// Each call is a separate client process. The private socket keeps it away from any other tmux
// server of the user.
RunResult TmuxScreen::tmux(const std::vector<std::string>& args) {
  RunOptions o;
  o.args = {"tmux", "-S", socket_};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.system_program = true;
  return run(o);
}

bool TmuxScreen::start(RunOptions o) {
  if (o.args.empty()) {
    ADD_FAILURE() << "TmuxScreen::start: no command";
    return false;
  }
  std::vector<std::string> cmd = o.args;
  if (o.system_program) {
    if (cmd[0].find('/') == std::string::npos) cmd[0] = find_system_program(cmd[0]);
  } else if (cmd[0].find('/') == std::string::npos) {
    // Through the applet's link, so argv[0] is the name.
    cmd[0] = applet_path(cmd[0]);
  }
  // The server is started by this client and keeps its environment.
  RunOptions t;
  t.args = {"tmux", "-S", socket_, "-f", dir_.file("tmux.conf"), "new-session", "-d", "-s", "vxt",
            "-x", std::to_string(cols_), "-y", std::to_string(rows_)};
  if (!o.cwd.empty()) {
    t.args.push_back("-c");
    t.args.push_back(o.cwd);
  }
  // The pane's shell records the status itself: tmux does not always reap
  // a pane's process promptly, so its own record of the status can lag.
  t.args.push_back(quote_args(cmd) + "; echo $? > " + quote_args({dir_.file("status")}));
  t.system_program = true;
  t.env = {"SHELL=/bin/sh", "TERM=xterm"};
  // tmux itself runs as a system program, whose base PATH leaves out the applets, so the pane of
  // an applet gets them back here. o.env is added afterwards and can override this.
  if (!o.system_program) t.env.push_back("PATH=" VORBIX_BIN_DIR ":/usr/sbin:/usr/bin:/sbin:/bin");
  t.env.insert(t.env.end(), o.env.begin(), o.env.end());
  t.cwd = o.cwd;
  RunResult r = run(t);
  // Set even before the result is checked: a server may be running although the client failed, and
  // the destructor then still stops it.
  started_ = true;
  if (!r.exited(0)) {
    ADD_FAILURE() << r.command << ": " << describe(r) << "\n  stderr: " << escape(r.err);
    return false;
  }
  return true;
}

bool TmuxScreen::start_applet(const std::vector<std::string>& args) {
  RunOptions o;
  o.args = args;
  return start(o);
}

// With -l the text is typed letter by letter, so "Enter" is five characters and not the key; "--"
// lets it begin with a dash. keys() leaves out -l, so there tmux looks up names such as Enter or
// C-c.
void TmuxScreen::type(std::string_view text) {
  tmux({"send-keys", "-t", "vxt", "-l", "--", std::string(text)});
}

void TmuxScreen::keys(const std::vector<std::string>& names) {
  std::vector<std::string> args = {"send-keys", "-t", "vxt"};
  args.insert(args.end(), names.begin(), names.end());
  tmux(args);
}

std::string TmuxScreen::screen() { return tmux({"capture-pane", "-p", "-t", "vxt"}).out; }

// Looks at the screen as it is now and keeps no mark, so text still showing from earlier matches
// at once, unlike in Terminal::wait_for(). The screen is checked at least once, even with a
// timeout of 0.
bool TmuxScreen::wait_for(std::string_view text, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  std::string s;
  for (;;) {
    s = screen();
    if (s.find(text) != std::string::npos) return true;
    if (now_ms() >= deadline) break;
    poll(nullptr, 0, 20);
  }
  ADD_FAILURE() << "tmux: " << escape(text) << " did not appear within " << timeout_ms
                << " ms; the screen:\n" << s;
  return false;
}

// The shell creates the status file before echo writes to it, so this can be true a moment before
// wait_exit() has a number to read.
bool TmuxScreen::exited() { return dir_.exists("status"); }

int TmuxScreen::wait_exit(int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  std::string st;
  // The final newline shows that the number is complete; an empty or partly written file means
  // waiting on. The value is the shell's $?, so a program killed by signal 11 gives 128 + 11 =
  // 139.
  while (!read_file_if_exists(dir_.file("status"), &st) || st.empty() || st.back() != '\n') {
    if (now_ms() >= deadline) {
      ADD_FAILURE() << "tmux: the program did not end within " << timeout_ms
                    << " ms; the screen:\n" << screen();
      return -1;
    }
    poll(nullptr, 0, 20);
  }
  return atoi(st.c_str());
}

}  // namespace vxt
