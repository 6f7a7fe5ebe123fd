// Driving programs that need a terminal.
//
//   Terminal    a pseudo-terminal of fixed size; the child's controlling
//               terminal is its slave. Raw bytes in both directions.
//   TmuxScreen  a private tmux server (its own socket in a temporary
//               folder) with one pane; for tests that look at the screen
//               as a person would (vi, less, top).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "harness/run.h"
#include "harness/tempdir.h"

namespace vxt {

class Terminal {
 public:
  explicit Terminal(int cols = 80, int rows = 24);
  ~Terminal();  // kills the child's process group if it still runs
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Starts o.args on the terminal (stdin, stdout and stderr are its slave;
  // stdin_mode/stdout_mode are ignored). TERM=xterm unless o.env sets it.
  bool start(RunOptions o);
  bool start_applet(const std::vector<std::string>& args);
  bool start_program(const std::vector<std::string>& args);

  void send(std::string_view keys);  // bytes as typed
  // Reads until text appears in the output after the mark; a test failure
  // (showing the output) when it does not within the timeout.
  bool wait_for(std::string_view text, int timeout_ms = 5000);
  // Moves the mark to the end of the output read so far.
  void mark() { mark_ = output_.size(); }
  const std::string& output() const { return output_; }  // all of it, as sent
  std::string since_mark() const { return output_.substr(mark_); }
  // Reads what has arrived, waiting up to wait_ms for the first bytes;
  // false once the slave side is closed by everyone.
  bool read_available(int wait_ms = 0);

  void resize(int cols, int rows);  // the kernel sends SIGWINCH
  // Waits for the child to end, reading the rest of its output; out holds
  // everything the terminal received. A timeout kills it.
  RunResult finish(int timeout_ms = 10000);
  pid_t pid() const { return pid_; }
  const std::string& slave_name() const { return slave_name_; }

 private:
  int master_ = -1;
  std::string slave_name_;
  pid_t pid_ = -1;
  int cols_, rows_;
  std::string output_;
  size_t mark_ = 0;
  std::string command_;
};

class TmuxScreen {
 public:
  explicit TmuxScreen(int cols = 80, int rows = 24);
  ~TmuxScreen();  // kill-server on our own socket only
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  // Runs o.args (an applet unless o.system_program) in the pane, with the
  // harness environment plus o.env and o.cwd. The pane stays after the
  // program ends so that its last screen and status can be read.
  bool start(RunOptions o);
  bool start_applet(const std::vector<std::string>& args);

  void type(std::string_view text);                // literal characters
  void keys(const std::vector<std::string>& names);  // tmux key names: "Enter", "C-c", "Escape", "Up"
  std::string screen();                            // the visible rows, one "\n" after each
  // Polls the screen until text is on it; a test failure (showing the
  // screen) when it does not appear.
  bool wait_for(std::string_view text, int timeout_ms = 5000);
  bool exited();  // the program in the pane has ended
  // Its exit status as a shell reports it (128 + n after signal n); a test
  // failure and -1 when it does not end in time.
  int wait_exit(int timeout_ms = 10000);

 private:
  RunResult tmux(const std::vector<std::string>& args);
  TempDir dir_;
  std::string socket_;
  int cols_, rows_;
  bool started_ = false;
};

}  // namespace vxt
