// A peer server for a test (dnsmasq, chronyd, socat ...) run as our own
// child, optionally inside a Sandbox (and so a network namespace). It must
// stay in the foreground (dnsmasq -k, chronyd -d): only the process we
// started and its process group are ever signalled.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "harness/run.h"

namespace vxt {

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();  // stop()
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts o.args in the background: an applet, or a system program with
  // o.system_program. Standard input is /dev/null; standard output and
  // error go to a log file in the test folder; o.timeout_ms does not apply.
  bool start(RunOptions o);
  bool start_program(const std::vector<std::string>& args, Sandbox* sandbox = nullptr);

  // Waits until a socket of the peer's network namespace is bound to port
  // (TCP: listening; UDP: bound), over IPv4 or IPv6. A test failure, with
  // the peer's log, when it is not within the timeout or the peer ends.
  bool wait_for_port(int protocol /* IPPROTO_TCP, IPPROTO_UDP */, int port,
                     int timeout_ms = 5000);

  bool running();
  // SIGTERM, then SIGKILL to its process group after the grace period.
  // Returns how it ended (status or signal).
  RunResult stop(int grace_ms = 3000);
  pid_t pid() const { return pid_; }
  std::string log() const;

 private:
  pid_t pid_ = -1;
  std::string log_path_;
  std::string command_;
  bool reaped_ = false;
  int wait_status_ = 0;
};

// True when a socket in the network namespace of pid is bound to port as
// above. Reads /proc/<pid>/net/{tcp,tcp6,udp,udp6}.
bool port_is_bound(pid_t pid, int protocol, int port);

}  // namespace vxt
