// Peer servers started for a test, and the /proc/net check for their ports.
#include "harness/peer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/spawn.h"
#include "harness/tempdir.h"

namespace vxt {
namespace {

using detail::now_ms;

// The hex port of "0100007F:0035" and the state column of one
// /proc/net/{tcp,udp}[6] line.
bool line_binds(const std::string& line, int port, const char* state) {
  // sl local_address rem_address st ...
  size_t pos = 0;
  // For "0: 0100007F:0035 00000000:0000 0A" the fields are "0:", the local address, the remote
  // address and the state; missing ones stay empty.
  std::string field[4];
  for (int i = 0; i < 4; ++i) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    field[i] = line.substr(pos, end - pos);
    pos = end;
  }
  // The port is what follows the colon, in hex: 0035 is 53. The *end test below refuses anything
  // but digits up to the end of the field.
  size_t colon = field[1].rfind(':');
  if (colon == std::string::npos) return false;
  char* end = nullptr;
  long p = strtol(field[1].c_str() + colon + 1, &end, 16);
  return end && *end == '\0' && p == port && field[3] == state;
}

}  // namespace

// Reads the tables through the peer's own pid, so a peer in another network namespace is looked up
// there. A match shows that some socket in that namespace has the port, not that this process owns
// it.
bool port_is_bound(pid_t pid, int protocol, int port) {
  const char* names[2];
  const char* state;
  if (protocol == IPPROTO_TCP) {
    // Both tables are needed, as a socket that takes IPv4 through IPv6 is listed only in the
    // second.
    names[0] = "tcp";
    names[1] = "tcp6";
    state = "0A";  // LISTEN
  } else {
    names[0] = "udp";
    names[1] = "udp6";
    state = "07";  // a bound, unconnected datagram socket
  }
  for (const char* name : names) {
    std::string table;
    if (!read_file_if_exists("/proc/" + std::to_string(pid) + "/net/" + name, &table)) continue;
    size_t pos = table.find('\n');  // the heading
    // pos stands on the newline before the next line. It becomes npos after a last line without
    // one, which ends the loop.
    while (pos != std::string::npos && pos + 1 < table.size()) {
      size_t eol = table.find('\n', pos + 1);
      std::string line = table.substr(pos + 1, eol == std::string::npos ? std::string::npos
                                                                        : eol - pos - 1);
      if (line_binds(line, port, state)) return true;
      pos = eol;
    }
  }
  return false;
}

PeerProcess::~PeerProcess() { stop(); }

bool PeerProcess::start(RunOptions o) {
  if (pid_ > 0) {
    ADD_FAILURE() << "PeerProcess::start: already running " << command_;
    return false;
  }
  command_ = detail::command_text(o);
  // One log per peer of the test, in the test's folder.
  for (int n = 0;; ++n) {
    log_path_ = test_dir().file("peer-" + std::to_string(n) + ".log");
    if (!path_exists(log_path_)) break;
  }
  // Standard output and error share this descriptor, so their lines stay in the order written.
  int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || null < 0) {
    ADD_FAILURE() << "can't open the peer log " << log_path_ << ": " << strerror(errno);
    if (log >= 0) close(log);
    if (null >= 0) close(null);
    return false;
  }
  detail::ChildIo io;
  io.in = null;
  io.out = io.err = log;
  detail::Spawned s = detail::spawn(o, io);
  // The child has its own copies by now; these are closed whether or not the spawn worked.
  close(log);
  close(null);
  if (s.pid < 0) {
    ADD_FAILURE() << "could not start " << command_ << ": " << s.error;
    return false;
  }
  pid_ = s.pid;
  reaped_ = false;
  std::string why = detail::read_setup_error(s.errfd, now_ms() + 10000);
  if (!why.empty()) {
    ADD_FAILURE() << "could not start " << command_ << ": " << why;
    // pid_ stays set after a failed setup, so stop() can still return the status, and it has to be
    // called before another start().
    wait_status_ = detail::reap(pid_, true);
    reaped_ = true;
    return false;
  }
  return true;
}

bool PeerProcess::start_program(const std::vector<std::string>& args, Sandbox* sandbox) {
  RunOptions o;
  o.args = args;
  o.system_program = true;
  o.sandbox = sandbox;
  return start(o);
}

bool PeerProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  siginfo_t si;
  memset(&si, 0, sizeof si);
  // WNOWAIT leaves an ended child to be reaped in stop(). With nothing to report waitid() also
  // returns 0, but si_pid is still the 0 set above.
  return !(waitid(P_PID, pid_, &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == pid_);
}

bool PeerProcess::wait_for_port(int protocol, int port, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  for (;;) {
    // A peer that died early fails at once with its log instead of using up the timeout.
    if (!running()) {
      ADD_FAILURE() << command_ << " ended before binding port " << port << "\n  its log: "
                    << escape(log());
      return false;
    }
    if (port_is_bound(pid_, protocol, port)) return true;
    if (now_ms() >= deadline) break;
    poll(nullptr, 0, 10);
  }
  ADD_FAILURE() << command_ << " did not bind " << (protocol == IPPROTO_TCP ? "TCP" : "UDP")
                << " port " << port << " within " << timeout_ms << " ms\n  its log: "
                << escape(log());
  return false;
}

// Asks first, then forces: SIGTERM goes to the peer alone, and after grace_ms SIGKILL goes to its
// whole process group. Without a peer, or on a second call, the result holds only the command.
RunResult PeerProcess::stop(int grace_ms) {
  RunResult r;
  r.command = command_;
  if (pid_ <= 0) return r;
  if (!reaped_) {
    kill(pid_, SIGTERM);
    if (!detail::wait_ended(pid_, now_ms() + grace_ms)) {
      kill(-pid_, SIGKILL);
      detail::wait_ended(pid_, now_ms() + 10000);
    }
    wait_status_ = detail::reap(pid_, true);
    reaped_ = true;
  }
  detail::fill_status(r, wait_status_);
  // Read after the peer has ended, so its last output is included. log_path_ is kept, and log()
  // still works after stop().
  r.out = log();
  // Allows start() to be used again.
  pid_ = -1;
  return r;
}

std::string PeerProcess::log() const {
  std::string s;
  if (!log_path_.empty()) read_file_if_exists(log_path_, &s);
  return s;
}

}  // namespace vxt
