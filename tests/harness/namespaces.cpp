// Network namespaces, the sandbox a child enters, and the check that keeps
// every state-changing child off the host.
#include "harness/namespaces.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/spawn.h"

namespace vxt {
namespace {

// Builds the isolation a test's child processes run in. A forked holder process and an open
// descriptor keep a network namespace alive, while a sandbox collects fixture files, binds and a
// log socket in the test process and applies them in the child through enter_in_child(). Setup
// helpers return an empty string on success and otherwise a message, which the child can hand back
// to its parent. The host's namespace inodes are recorded once before forking, and changes to
// links or mounts come only after a comparison with them. With a PID namespace, two more processes
// stay behind to pass on signals and the program's wait status.
constexpr const char* kKindNames[3] = {"net", "mnt", "pid"};

struct HostNamespaces {
  ino_t self[3];  // the test process's own, taken before any child runs
  ino_t init[3];  // PID 1's; 0 where the host does not let us read them
};

// The static is filled on the first call and inherited over fork, so that call has to happen in
// the test process. A child that called it first after unshare() would record its own new
// namespace as the host's.
const HostNamespaces& host_namespaces() {
  static const HostNamespaces h = [] {
    HostNamespaces n{};
    for (int k = 0; k < 3; ++k) {
      n.self[k] = namespace_inode(0, kKindNames[k]);
      n.init[k] = namespace_inode(1, kKindNames[k]);
    }
    return n;
  }();
  return h;
}

// With "bind" and "/etc" this gives "bind '/etc': " followed by the text for errno, so it must be
// called before anything else can change errno.
std::string errno_text(const std::string& what, const std::string& arg = {}) {
  std::string s = what;
  if (!arg.empty()) s += " '" + arg + "'";
  return s + ": " + strerror(errno);
}

// Keeps fixture names inside the etc folder: "iproute2/rt_tables" passes, while "", "/passwd",
// "a//b" and "a/../b" are refused.
bool valid_relative_name(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  // The <= lets the loop see an empty last part: for "a/" start becomes 2, equal to the size, the
  // part is empty and the name is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The mounts below prefix, from our own mount table.
std::vector<std::string> mounts_below(const std::string& prefix) {
  std::vector<std::string> out;
  std::string table;
  if (!read_file_if_exists("/proc/self/mountinfo", &table)) return out;
  size_t pos = 0;
  while (pos < table.size()) {
    size_t eol = table.find('\n', pos);
    if (eol == std::string::npos) eol = table.size();
    std::string line = table.substr(pos, eol - pos);
    pos = eol + 1;
    // id parent major:minor root mount-point ...
    size_t f = 0;
    // Stops at the fourth space, the one before the mount point. In "36 25 0:32 / /etc rw" that is
    // the space between "/" and "/etc"; a line with fewer fields ends as npos and is skipped.
    for (int i = 0; i < 4 && f != std::string::npos; ++i) f = line.find(' ', f + 1);
    if (f == std::string::npos) continue;
    size_t e = line.find(' ', f + 1);
    std::string point = line.substr(f + 1, e == std::string::npos ? std::string::npos : e - f - 1);
    // The added slash keeps "/etcetera" from matching the prefix "/etc". The prefix itself does
    // not match either, so callers have to add it.
    if (point.compare(0, prefix.size() + 1, prefix + "/") == 0) out.push_back(point);
  }
  return out;
}

// Only a mount point can be remounted, so the path is first bound onto itself. A bind remount
// changes a single mount and not those below it, hence the walk over the mount table, which is
// read after the bind so that the new copies are in it.
std::string remount_readonly(const std::string& path) {
  if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) < 0)
    return errno_text("bind", path);
  std::vector<std::string> points = mounts_below(path);
  points.insert(points.begin(), path);
  for (const auto& p : points) {
    if (mount(nullptr, p.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) < 0)
      return errno_text("remount read-only", p);
  }
  return {};
}

// /dev becomes a tmpfs holding the host's entries, each bound from the
// original, so that /dev/log can be a file of our own.
std::string replicate_dev(const std::string& old, const std::string& log_socket) {
  // The original has to be reachable elsewhere before the tmpfs covers it, as every entry below is
  // taken from this second view.
  if (mount("/dev", old.c_str(), nullptr, MS_BIND | MS_REC, nullptr) < 0)
    return errno_text("bind /dev to", old);
  if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") < 0)
    return errno_text("mount tmpfs on /dev");
  DIR* d = opendir(old.c_str());
  if (!d) return errno_text("opendir", old);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // "log" is left out because it is created at the end, bound to the test's socket.
    if (name == "." || name == ".." || name == "log") continue;
    std::string from = old + "/" + name, to = "/dev/" + name;
    struct stat st;
    // An entry that can't be read or recreated is skipped without an error; only the steps around
    // this loop can make the whole setup fail.
    if (lstat(from.c_str(), &st) < 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
      if (n < 0) continue;
      // readlink() does not terminate its result; the size passed to it left room for this byte.
      target[n] = '\0';
      if (symlink(target, to.c_str()) < 0) continue;
    } else if (S_ISDIR(st.st_mode)) {
      if (mkdir(to.c_str(), st.st_mode & 07777) < 0) continue;
      mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
    } else {
      // A bind needs an existing target of the same sort, so an empty file stands in for device
      // nodes, sockets and plain files until the mount covers it.
      int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      close(fd);
      mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr);
    }
  }
  closedir(d);
  int fd = open("/dev/log", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno_text("create /dev/log");
  close(fd);
  if (mount(log_socket.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) < 0)
    return errno_text("bind the log socket over /dev/log");
  // Each bind made above is a mount of its own and outlives this one, so the second view of the
  // host's /dev can go.
  umount2(old.c_str(), MNT_DETACH);
  return {};
}

// The processes between the runner and the program in a PID namespace pass
// on the signals a test sends and end as the program ended.
volatile sig_atomic_t g_forward_to = 0;

void forward_signal(int sig) {
  // The test for a positive number matters: kill() with 0 would signal the caller's whole group,
  // and with -1 every process it may reach.
  if (g_forward_to > 0) kill(g_forward_to, sig);
}

void prepare_relay(pid_t child) {
  // Set before the handlers are installed, so that a signal arriving in between already has a
  // target.
  g_forward_to = child;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = forward_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  // The kernel drops signals for which a namespace's init has no handler, apart from SIGKILL and
  // SIGSTOP sent from outside. These handlers are thus what lets a SIGTERM from the relay get
  // through init to the program.
  for (int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaction(sig, &sa, nullptr);
  // The terminal sends these to the whole group, the program included.
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_IGN);
}

// Turns a wait status back into the caller's own end, so that whoever waits for this process sees
// what it would have seen of the program. A program that exited with 3 gives exit 3, and one
// killed by SIGTERM gives death by SIGTERM.
[[noreturn]] void end_like(int st) {
  if (WIFSIGNALED(st)) {
    int sig = WTERMSIG(st);
    // The program may already have dumped core; the process imitating it should not write another.
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // prepare_relay() may have caught or ignored this very signal, and it may be blocked, so both
    // are undone before raise().
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Reached only if the signal did not kill, for example with a default action of ignore;
    // SIGTERM would give 128 + 15 = 143, as a shell reports it.
    _exit(128 + sig);
  }
  _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 125);
}

// PID 1 of the new namespace: reaps everything, reports the program's wait
// status through status_fd (a namespace's init cannot kill itself with a
// signal), and its end takes the namespace down.
[[noreturn]] void be_init(pid_t program, int status_fd) {
  prepare_relay(program);
  // Init outlives the setup and must not hold inherited pipes open, or their readers would not see
  // end of file. Only status_fd is still needed.
  detail::close_descriptors_from(0, status_fd);
  for (;;) {
    int st = 0;
    pid_t p = waitpid(-1, &st, 0);
    if (p < 0) {
      if (errno == EINTR) continue;
      _exit(125);
    }
    // Orphans of the namespace are handed to init as children. They are reaped here and their
    // status is dropped.
    if (p != program) continue;
    // Written before the exit, because the kernel kills whatever is left in the namespace once
    // init ends.
    ssize_t unused = write(status_fd, &st, sizeof st);
    (void)unused;
    _exit(0);
  }
}

// In the parent namespace: waits for the init and ends as the program did.
[[noreturn]] void be_relay(pid_t init, int status_fd) {
  prepare_relay(init);
  detail::close_descriptors_from(0, status_fd);
  int st = 0;
  // Waiting before reading can't deadlock: the status is one int, which fits in the pipe without a
  // reader.
  while (waitpid(init, &st, 0) < 0) {
    if (errno != EINTR) _exit(125);
  }
  int program_st = 0;
  ssize_t n;
  do {
    n = read(status_fd, &program_st, sizeof program_st);
  } while (n < 0 && errno == EINTR);
  // A short read means that init ended without reporting, for instance because it was killed; its
  // own status is then the best answer.
  end_like(n == static_cast<ssize_t>(sizeof program_st) ? program_st : st);
}

}  // namespace

// Two processes share a namespace when these inodes are equal. A pid of 0 means the caller, and a
// result of 0 means unreadable.
ino_t namespace_inode(pid_t pid, const char* kind) {
  char path[64];
  if (pid == 0)
    snprintf(path, sizeof path, "/proc/self/ns/%s", kind);
  else
    snprintf(path, sizeof path, "/proc/%d/ns/%s", static_cast<int>(pid), kind);
  struct stat st;
  if (stat(path, &st) < 0) return 0;
  return st.st_ino;
}

std::string check_private_namespaces(unsigned kinds) {
  const HostNamespaces& h = host_namespaces();
  for (int k = 0; k < 3; ++k) {
    // Bit k of kinds belongs to entry k of kKindNames: bit 0 is net, bit 1 mnt and bit 2 pid. With
    // kinds 0 the loop checks nothing, and the call only records the host's inodes.
    if (!(kinds & (1u << k))) continue;
    const char* kind = kKindNames[k];
    ino_t now = namespace_inode(0, kind);
    if (now == 0)
      return std::string("refusing to run: can't read /proc/self/ns/") + kind;
    if (h.self[k] == 0)
      return std::string("refusing to run: the host's ") + kind + " namespace is unknown";
    // An unreadable PID 1 leaves init[k] at 0, which can't equal now, as that case has returned
    // above. The comparison with the test process's own namespace still holds then.
    if (now == h.self[k] || now == h.init[k])
      return std::string("refusing to run: still in the host's ") + kind +
             " namespace (only a namespace the test made may be changed)";
  }
  return {};
}

// ---- NetNamespace ----------------------------------------------------------

NetNamespace::NetNamespace() {
  (void)check_private_namespaces(0);  // remember the host's before forking
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) < 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    close(ready[0]);
    close(ready[1]);
    return;
  }
  if (pid == 0) {
    // The holder: it keeps the namespace alive and dies with the test.
    close(ready[0]);
    // The death signal is sent only if the parent dies after this call. The getppid() test covers
    // a parent that was gone before it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    // In a group of its own the holder does not get the signals a terminal sends to the test's
    // group.
    setpgid(0, 0);
    std::string why;
    if (unshare(CLONE_NEWNET) < 0) why = errno_text("unshare(CLONE_NEWNET)");
    // Checked before lo is touched, so that the ioctls below can't reach the host's interface.
    if (why.empty()) why = check_private_namespaces(NS_NET);
    if (why.empty()) {
      int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ifreq ifr;
      memset(&ifr, 0, sizeof ifr);
      snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
      if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) < 0) {
        why = errno_text("SIOCGIFFLAGS lo");
      } else {
        ifr.ifr_flags |= IFF_UP;
        if (ioctl(s, SIOCSIFFLAGS, &ifr) < 0) why = errno_text("bringing lo up");
      }
      if (s >= 0) close(s);
    }
    if (!why.empty()) {
      ssize_t unused = write(ready[1], why.data(), why.size());
      (void)unused;
      _exit(1);
    }
    // Closing the write end with nothing written is the holder's report of success; the parent
    // reads an empty message.
    detail::close_descriptors_from(0);
    for (;;) pause();
  }
  // The parent's copy has to go, or the read below would not see end of file when the holder
  // closes its own.
  close(ready[1]);
  holder_ = pid;
  std::string why = detail::read_setup_error(ready[0], detail::now_ms() + 10000);
  if (why.empty()) {
    std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    // This descriptor is what setns() takes later, and it refers to the namespace itself, not to
    // the holder's pid.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) why = errno_text("open", path);
  }
  if (why.empty()) {
    struct stat st;
    if (fstat(fd_, &st) == 0) inode_ = st.st_ino;
    return;
  }
  ADD_FAILURE() << "can't make a network namespace: " << why;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // From here the object is left as if nothing had been made: ok() is false and the destructor has
  // nothing to do.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  holder_ = -1;
}

NetNamespace::~NetNamespace() {
  if (fd_ >= 0) close(fd_);
  if (holder_ > 0) {
    kill(holder_, SIGKILL);  // our own unreaped child
    while (waitpid(holder_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string NetNamespace::ref() const { return std::to_string(holder_); }

// Runs in a temporary sandbox that only joins this namespace. It has no PID namespace, so the
// holder pids given by ref() keep their meaning for ip.
RunResult NetNamespace::ip_result(const std::vector<std::string>& args) const {
  Sandbox sb;
  sb.join(*this);
  RunOptions o;
  o.args = {"ip"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.system_program = true;
  return sb.run(o);
}

bool NetNamespace::ip(const std::vector<std::string>& args) const {
  RunResult r = ip_result(args);
  if (r.exited(0)) return true;
  // A setup error or a timeout gives false without a failure being added here.
  if (r.setup_error.empty() && !r.timed_out)
    ADD_FAILURE() << r.command << ": " << describe(r) << "\n  stderr: " << escape(r.err);
  return false;
}

bool connect_veth(const NetNamespace& a, const std::string& a_if, const std::string& a_addr,
                  const NetNamespace& b, const std::string& b_if, const std::string& b_addr) {
  // The b end is created directly in b's namespace, named by its holder's pid. The chain stops at
  // the first command that fails, and addresses come before the links go up.
  return a.ip({"link", "add", a_if, "type", "veth", "peer", "name", b_if, "netns", b.ref()}) &&
         a.ip({"addr", "add", a_addr, "dev", a_if}) && a.ip({"link", "set", a_if, "up"}) &&
         b.ip({"addr", "add", b_addr, "dev", b_if}) && b.ip({"link", "set", b_if, "up"});
}

// ---- Sandbox ---------------------------------------------------------------

Sandbox::Sandbox() = default;

Sandbox::~Sandbox() {
  // net_fd_ belongs to the NetNamespace and is not closed here.
  if (log_fd_ >= 0) close(log_fd_);
}

void Sandbox::etc_file(const std::string& name, std::string_view contents, mode_t mode) {
  if (!valid_relative_name(name)) {
    ADD_FAILURE() << "bad /etc fixture name '" << name << "'";
    return;
  }
  make_dirs(dir_.file("etc"));
  write_file(etc_path(name), contents, mode);
  // From now on enter_in_child() binds the fixture folder over /etc instead of making the host's
  // read-only.
  has_etc_ = true;
}

void Sandbox::etc_files(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& f : files) etc_file(f.first, f.second);
  // An empty list is a request too: the child then sees an empty /etc.
  if (files.empty()) {
    make_dirs(dir_.file("etc"));
    has_etc_ = true;
  }
}

std::string Sandbox::etc_path(const std::string& name) const { return dir_.file("etc/" + name); }

std::string Sandbox::read_etc(const std::string& name) const { return read_file(etc_path(name)); }

bool Sandbox::etc_exists(const std::string& name) const { return path_exists(etc_path(name)); }

std::string Sandbox::private_dir(const std::string& target) {
  // Numbered by the binds so far, those of bind() included. Numbers may be skipped, but none comes
  // twice, as binds_ only grows.
  std::string host = dir_.file("dirs/" + std::to_string(binds_.size()));
  make_dirs(host);
  binds_.emplace_back(host, target);
  return host;
}

void Sandbox::bind(const std::string& host_path, const std::string& target) {
  binds_.emplace_back(host_path, target);
}

void Sandbox::capture_syslog() {
  if (log_fd_ >= 0) return;
  log_path_ = dir_.file("log");
  sockaddr_un sa;
  memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  // The terminating zero has to fit as well, so a path as long as sun_path is already too long.
  if (log_path_.size() >= sizeof sa.sun_path) {
    ADD_FAILURE() << "socket path too long: " << log_path_;
    return;
  }
  memcpy(sa.sun_path, log_path_.c_str(), log_path_.size() + 1);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    ADD_FAILURE() << "can't bind the syslog socket " << log_path_ << ": " << strerror(errno);
    if (fd >= 0) close(fd);
    return;
  }
  // Datagrams wait in the socket until a drain, so the test asks for 1 MiB of room.
  int size = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // Programs that have given up root must be able to send here too.
  chmod(log_path_.c_str(), 0666);
  // replicate_dev() needs this folder as the place to bind the old /dev. log_fd_ is set last, so a
  // failure above leaves capturing off.
  make_dirs(dir_.file("olddev"));
  log_fd_ = fd;
}

void Sandbox::drain_syslog() {
  if (log_fd_ < 0) return;
  char buf[65536];
  for (;;) {
    ssize_t n = recv(log_fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    SyslogMessage m;
    m.raw.assign(buf, static_cast<size_t>(n));
    // A view into m.raw, trimmed from both ends while raw keeps the datagram as it came.
    std::string_view rest = m.raw;
    if (rest.size() > 2 && rest[0] == '<') {
      size_t close_at = rest.find('>');
      // Takes one to three digits: in "<134>" the bracket is at 4 and pri runs 1, 13, 134. "<>"
      // and "<1234>" are left in the text with priority -1.
      if (close_at != std::string_view::npos && close_at > 1 && close_at <= 4) {
        int pri = 0;
        bool digits = true;
        for (size_t i = 1; i < close_at; ++i) {
          if (rest[i] < '0' || rest[i] > '9') digits = false;
          pri = pri * 10 + (rest[i] - '0');
        }
        if (digits) {
          m.priority = pri;
          rest.remove_prefix(close_at + 1);
        }
      }
    }
    // "Mmm dd hh:mm:ss " as the C library's syslog writes it.
    if (rest.size() >= 16 && rest[3] == ' ' && rest[6] == ' ' && rest[9] == ':' &&
        rest[12] == ':' && rest[15] == ' ')
      rest.remove_prefix(16);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\0')) rest.remove_suffix(1);
    // Copied out before m is moved, since rest points into m.raw.
    m.text = std::string(rest);
    messages_.push_back(std::move(m));
  }
}

// Each call drains first, so the vector may grow and references to single messages from an earlier
// call may become invalid.
const std::vector<SyslogMessage>& Sandbox::syslog() {
  drain_syslog();
  return messages_;
}

bool Sandbox::syslog_contains(std::string_view text) {
  for (const auto& m : syslog())
    if (m.raw.find(text) != std::string::npos) return true;
  return false;
}

bool Sandbox::wait_for_syslog(std::string_view text, int timeout_ms) {
  long long deadline = detail::now_ms() + timeout_ms;
  for (;;) {
    // Looked at before the deadline, so messages already waiting are found even with a timeout of
    // 0.
    if (syslog_contains(text)) return true;
    long long left = deadline - detail::now_ms();
    if (left <= 0 || log_fd_ < 0) break;
    pollfd p = {log_fd_, POLLIN, 0};
    // Wakes for any datagram; if it does not match, the loop waits only for the rest. With 5000 ms
    // and a wrong message after 1200, 3800 are left.
    poll(&p, 1, static_cast<int>(left));
  }
  std::string got;
  for (const auto& m : messages_) got += "\n    " + escape(m.raw, 300);
  ADD_FAILURE() << "no syslog message containing " << escape(text) << " within " << timeout_ms
                << " ms; received:" << (got.empty() ? " nothing" : got);
  return false;
}

// Only the descriptor number is kept, so ns has to outlive the runs of this sandbox.
void Sandbox::join(const NetNamespace& ns) { net_fd_ = ns.fd(); }

void Sandbox::new_pid_namespace() { pid_ns_ = true; }

unsigned Sandbox::kinds() const {
  return NS_MNT | (net_fd_ >= 0 ? NS_NET : 0u) | (pid_ns_ ? NS_PID : 0u);
}

// The order matters: the network namespace is joined before sysfs is mounted, mounts are private
// before the first change, and the PID namespace comes last because it splits the process. Any
// message returned means that the program must not be started.
std::string Sandbox::enter_in_child() const {
  if (net_fd_ >= 0) {
    if (setns(net_fd_, CLONE_NEWNET) < 0) return errno_text("setns(CLONE_NEWNET)");
    std::string why = check_private_namespaces(NS_NET);
    if (!why.empty()) return why;
  }
  if (unshare(CLONE_NEWNS) < 0) return errno_text("unshare(CLONE_NEWNS)");
  std::string why = check_private_namespaces(NS_MNT);
  if (!why.empty()) return why;
  // Before any mount: nothing done below may propagate to the host.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0)
    return errno_text("making mounts private");
  if (net_fd_ >= 0) {
    // A sysfs mounted from inside the namespace shows its own links.
    umount2("/sys", MNT_DETACH);
    if (mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) < 0)
      return errno_text("mount sysfs");
  }
  if (has_etc_) {
    std::string etc = dir_.file("etc");
    if (mount(etc.c_str(), "/etc", nullptr, MS_BIND | MS_REC, nullptr) < 0)
      return errno_text("bind the fixture folder over /etc");
  } else {
    why = remount_readonly("/etc");
    if (!why.empty()) return why;
  }
  // Applied in the order they were added, so a later bind over the same target covers the earlier
  // one.
  for (const auto& b : binds_) {
    if (mount(b.first.c_str(), b.second.c_str(), nullptr, MS_BIND | MS_REC, nullptr) < 0)
      return errno_text("bind '" + b.first + "' over", b.second);
  }
  if (log_fd_ >= 0) {
    why = replicate_dev(dir_.file("olddev"), log_path_);
    if (!why.empty()) return why;
  }
  if (pid_ns_) {
    // Unsharing affects only children forked later, and the first of them becomes PID 1; the
    // caller stays outside and turns into the relay.
    if (unshare(CLONE_NEWPID) < 0) return errno_text("unshare(CLONE_NEWPID)");
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) < 0) return errno_text("pipe");
    pid_t init = fork();
    if (init < 0) return errno_text("fork");
    if (init > 0) {
      // With this copy open, the relay's read would not end if init died without reporting.
      close(status_pipe[1]);
      be_relay(init, status_pipe[0]);
    }
    close(status_pipe[0]);
    // If the relay is killed, init goes too, and the namespace with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A proc mount shows the PID namespace of the process that mounts it, so this has to wait
    // until after the fork. The steps before it still used the old /proc.
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) < 0)
      return errno_text("mount /proc");
    pid_t program = fork();
    if (program < 0) return errno_text("fork");
    if (program > 0) be_init(program, status_pipe[1]);
    close(status_pipe[1]);
    // A fork clears the parent-death signal, so the program needs its own.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
  }
  return {};
}

RunResult Sandbox::run(RunOptions o) {
  // Replaces any sandbox already set in o.
  o.sandbox = this;
  return vxt::run(o);
}

RunResult Sandbox::run_applet(const std::vector<std::string>& args, const std::string& in) {
  RunOptions o;
  o.args = args;
  o.in = in;
  return run(o);
}

RunResult Sandbox::run_program(const std::vector<std::string>& args, const std::string& in) {
  RunOptions o;
  o.args = args;
  o.in = in;
  o.system_program = true;
  return run(o);
}

RunResult Sandbox::sh(const std::string& script, const std::string& in) {
  return run_program({"/bin/sh", "-c", script}, in);
}

void Sandbox::expect_applet(const AppletCase& c) {
  RunOptions o;
  o.sandbox = this;
  vxt::expect_applet(c, o);
}

}  // namespace vxt
