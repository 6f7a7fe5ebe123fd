// Namespaces the tests make, so that applets which change mounts, links,
// addresses, account files or processes never touch the host:
//
//   NetNamespace  a new network namespace (loopback up), with Debian's ip
//                 run inside it; connect_veth() joins two of them.
//   Sandbox       what a run's child enters: a private mount namespace with
//                 fixture files over /etc, a captured /dev/log, folders of
//                 the test over system paths, optionally a joined network
//                 namespace and a new PID namespace.
//
// Every child that changes state checks, before exec, that the namespaces
// it is meant to be in differ from the host's (PID 1's, and the test
// process's own), and refuses to run otherwise.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/run.h"
#include "harness/tempdir.h"

namespace vxt {

// "" when every namespace named in `kinds` (NS_NET | NS_MNT | NS_PID)
// differs from the host's, else a message naming the first that does not.
// Meant for children; in the test process itself it always complains.
std::string check_private_namespaces(unsigned kinds);
// The inode of /proc/<pid>/ns/<kind> ("net", "mnt", "pid"), 0 if unreadable.
ino_t namespace_inode(pid_t pid, const char* kind);

class NetNamespace {
 public:
  NetNamespace();   // a test failure when it cannot be made
  ~NetNamespace();  // the namespace goes with its last user
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }           // open /proc/<holder>/ns/net
  pid_t holder() const { return holder_; } // a process that lives in it
  std::string ref() const;                 // what iproute2 takes after "netns"
  ino_t inode() const { return inode_; }

  // Debian's iproute2 `ip <args>` inside; a failure is a test failure.
  bool ip(const std::vector<std::string>& args) const;
  RunResult ip_result(const std::vector<std::string>& args) const;

 private:
  pid_t holder_ = -1;
  int fd_ = -1;
  ino_t inode_ = 0;
};

// A veth pair: a_if in a with a_addr, b_if in b with b_addr (both as
// "address/prefix"), both links up.
bool connect_veth(const NetNamespace& a, const std::string& a_if, const std::string& a_addr,
                  const NetNamespace& b, const std::string& b_if, const std::string& b_addr);

// One datagram received on the captured /dev/log.
struct SyslogMessage {
  int priority = -1;  // facility * 8 + severity, -1 when there was no "<N>"
  std::string text;   // after "<N>" and the timestamp: "ident[pid]: message"
  std::string raw;    // the datagram as sent
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // /etc. Once a file is given, /etc inside is a folder holding only the
  // fixture files (name may hold folders: "iproute2/rt_tables"), so that
  // writes and renames onto /etc/passwd work and can be read back here.
  // Without any, /etc inside is the host's, read-only.
  void etc_file(const std::string& name, std::string_view contents, mode_t mode = 0644);
  void etc_files(const std::vector<std::pair<std::string, std::string>>& files);
  std::string etc_path(const std::string& name) const;  // the fixture copy on the host
  std::string read_etc(const std::string& name) const;
  bool etc_exists(const std::string& name) const;

  // An empty folder of this sandbox bound over `target` (an existing folder
  // such as "/var/run"); returns its path on the host.
  std::string private_dir(const std::string& target);
  // Binds an existing host file or folder over an existing target.
  void bind(const std::string& host_path, const std::string& target);

  // /dev inside becomes a copy of the host's plus a /dev/log socket whose
  // datagrams this sandbox collects.
  void capture_syslog();
  const std::vector<SyslogMessage>& syslog();  // everything received so far
  bool syslog_contains(std::string_view text);
  // Waits until a message containing text arrives; a test failure if not.
  bool wait_for_syslog(std::string_view text, int timeout_ms = 5000);

  // Children join ns (with a /sys of their own that shows its links).
  void join(const NetNamespace& ns);
  // Children run in a new PID namespace, with their own /proc, under a small
  // init: the first process of the run is PID 2 and when it ends, all the
  // namespace ends.
  void new_pid_namespace();

  RunResult run(RunOptions o);  // o.sandbox = this
  RunResult run_applet(const std::vector<std::string>& args, const std::string& in = {});
  RunResult run_program(const std::vector<std::string>& args, const std::string& in = {});
  RunResult sh(const std::string& script, const std::string& in = {});  // system /bin/sh -c
  void expect_applet(const AppletCase& c);

  // Used by the runner.
  unsigned kinds() const;     // namespaces a child of this sandbox is in
  int syslog_fd() const { return log_fd_; }
  void drain_syslog();        // reads waiting datagrams without blocking
  // In the child: enters everything; returns "" or what failed. With a PID
  // namespace it returns only in the process that is to exec.
  std::string enter_in_child() const;
  const std::string& root() const { return dir_.path(); }

 private:
  TempDir dir_;  // etc/, olddev/, dirs/<n>, log socket
  bool has_etc_ = false;
  bool pid_ns_ = false;
  int net_fd_ = -1;  // borrowed from a NetNamespace
  int log_fd_ = -1;
  std::string log_path_;
  std::vector<std::pair<std::string, std::string>> binds_;  // host path, target
  std::vector<SyslogMessage> messages_;
};

}  // namespace vxt
