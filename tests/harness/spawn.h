// Internal to the harness: starting a child the same way for run(),
// Terminal and PeerProcess.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "harness/run.h"

namespace vxt::detail {

// Descriptors in the parent that become 0, 1, 2 in the child (-1: closed).
struct ChildIo {
  int in = -1;
  int out = -1;
  int err = -1;
  int ctty = -1;  // >= 0: new session with this terminal as its controlling one
};

struct Spawned {
  pid_t pid = -1;
  int errfd = -1;     // read end of the setup-error pipe; EOF once the child execs
  std::string error;  // set when nothing was started
};

// Forks the child: its own process group (or session), the sandbox, the
// namespace check, the descriptors, the folder, exec. extra_env are
// defaults between the base environment and o.env.
Spawned spawn(const RunOptions& o, const ChildIo& io,
              const std::vector<std::string>& extra_env = {});

// Reads the setup-error pipe to its end or the deadline; closes it.
std::string read_setup_error(int errfd, long long deadline_ms);

// The command line as shown in messages.
std::string command_text(const RunOptions& o);

long long now_ms();  // CLOCK_MONOTONIC

// Waits without reaping until pid has ended or the deadline passes; while
// waiting, waiting syslog datagrams of sandbox (if any) are collected.
bool wait_ended(pid_t pid, long long deadline_ms, Sandbox* sandbox = nullptr);
// After wait_ended: kills what is left of the group pid leads (safe: the
// unreaped leader keeps the id from being reused), then reaps pid.
int reap(pid_t pid, bool kill_group);
void fill_status(RunResult& r, int wait_status);

// Kills every process of the session that sid (our unreaped child, its
// leader) heads, the leader included; job control may have put them in
// process groups of their own.
void kill_session(pid_t sid);

// Closes every descriptor from `from` up, except `keep`.
void close_descriptors_from(int from, int keep = -1);

}  // namespace vxt::detail
