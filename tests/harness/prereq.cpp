// Checks behind REQUIRE_ROOT(), REQUIRE_COMMAND() and the others.
#include "harness/prereq.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/run.h"

namespace vxt {

// Answers whether the machine can support a test: a check yields an empty string when its
// prerequisite holds and otherwise a readable reason, built from errno where a system call failed.
// The namespace check asks for root first and then remembers the result of one trial for the rest
// of the process. Strict mode needs the value to be exactly "1".
bool strict_mode() {
  const char* v = getenv("VORBIX_TEST_STRICT");
  return v && strcmp(v, "1") == 0;
}

std::string missing_root() {
  return geteuid() == 0 ? std::string() : std::string("needs root");
}

std::string missing_command(std::string_view name) {
  if (!find_system_program(name).empty()) return {};
  return "needs the program '" + std::string(name) + "' (see tests/deps.txt)";
}

std::string missing_namespaces() {
  std::string root = missing_root();
  if (!root.empty()) return root;
  // Probed once per process in a child that exits at once; the namespaces
  // it makes go with it.
  static int probe = -1;  // -1 unknown, else the child's errno (0: works)
  if (probe < 0) {
    pid_t pid = fork();
    // The child hands errno back as its exit status, so 0 means all three namespaces could be made
    // together. Calling unshare in the test process would change the test's own namespaces.
    if (pid == 0) _exit(unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID) == 0 ? 0 : errno);
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) < 0 || !WIFEXITED(st))
      probe = EINVAL;
    else
      probe = WEXITSTATUS(st);
  }
  if (probe == 0) return {};
  return std::string("can't make mount, network and PID namespaces: ") + strerror(probe);
}

std::string missing_pty() {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return std::string("no pseudo-terminals: ") + strerror(errno);
  std::string why;
  char name[128];
  if (grantpt(m) < 0 || unlockpt(m) < 0 || ptsname_r(m, name, sizeof name) != 0) {
    why = std::string("can't unlock a pseudo-terminal: ") + strerror(errno);
  } else {
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0)
      why = std::string("can't open '") + name + "': " + strerror(errno);
    else
      close(s);
  }
  close(m);
  return why;
}

}  // namespace vxt
