// Builtins that talk to the system: cd and pwd with the logical current
// directory, read, getopts, umask and ulimit.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell.h"
#include "vorbix/filetree.h"
#include "vorbix/io.h"

namespace {

// Most of the work here is turning operands into system calls and recording the outcome in shell
// variables. logical_dir is the shared record of the current directory: pwd_init fills it,
// builtin_cd replaces it after a successful chdir together with PWD and OLDPWD, and builtin_pwd
// prints it. builtin_read first gathers bytes, noting which were quoted, and only then splits them
// by IFS. builtin_getopts handles one option per call and keeps its place in positional.optind and
// positional.optoff, which getopts_reset rewinds.
char* logical_dir;  // heap; null when unknown

// The copy is made before the old string is freed, so dir may point into logical_dir itself.
void set_logical_dir(const char* dir) {
  InterruptHold hold;
  char* copy = dir ? strdup_or_die(dir) : nullptr;
  free(logical_dir);
  logical_dir = copy;
}

// Returns scratch memory, or null when getcwd fails. The buffer doubles on ERANGE from 256 bytes;
// the size is checked before doubling, so 2 MiB is the last one tried.
char* physical_dir() {
  std::vector<char> buf(256);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return scratch_strdup(buf.data());
    if (errno != ERANGE || buf.size() > (1u << 20)) return nullptr;
    buf.resize(buf.size() * 2);
  }
}

// Makes a logical path: empty and "." components dropped, ".." removes the
// previous one (never above the root), a leading "//" kept.
std::string normalise(const std::string& path) {
  std::string out;
  size_t i = 0;
  bool double_slash = path.size() >= 2 && path[0] == '/' && path[1] == '/' &&
                      (path.size() == 2 || path[2] != '/');
  // While the loop runs, out ends in a slash, and at the end that slash is dropped unless only the
  // root is left. The result is rooted whatever the input, so callers must pass an absolute path.
  out = double_slash ? "//" : "/";
  size_t root = out.size();
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    std::string comp = path.substr(i, j - i);
    i = j;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (out.size() > root) {
        // The search starts before the closing slash: in /a/b/ it begins at the b, finds the slash
        // at index 2 and cuts back to /a/.
        size_t slash = out.rfind('/', out.size() - 2);
        out.resize(slash + 1 < root ? root : slash + 1);
      }
      continue;
    }
    out += comp;
    out += '/';
  }
  if (out.size() > root) out.pop_back();
  return out;
}

bool is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// An inherited PWD is kept, symlinks included, only if it is absolute and reaches the same device
// and inode as the current directory. Otherwise the physical path is used; if that fails too,
// logical_dir becomes null and PWD is left as it was.
void pwd_init() {
  const char* pwd = lookup_variable("PWD");
  struct stat a, b;
  if (pwd && pwd[0] == '/' && stat(pwd, &a) == 0 && stat(".", &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    set_logical_dir(pwd);
    return;
  }
  char* cwd = physical_dir();
  set_logical_dir(cwd);
  if (cwd) set_variable("PWD", cwd, 0);
}

// The string still belongs to logical_dir and is freed by the next cd, so callers must not hold on
// to it.
const char* logical_cwd() {
  return logical_dir;
}

// The recorded names are updated only after chdir has succeeded, so a failed cd leaves
// logical_dir, PWD and OLDPWD as they were.
int builtin_cd(int argc, char** argv) {
  (void)argc;
  builtin_options_reset(argv);
  bool physical = false;
  int c;
  while ((c = builtin_option("LP")) != 0) physical = c == 'P';
  const char* dest = *builtin_argptr;
  bool print = false;
  if (!dest) dest = lookup_variable("HOME");
  if (!dest || !*dest) dest = ".";
  if (strcmp(dest, "-") == 0) {
    dest = lookup_variable("OLDPWD");
    if (!dest || !*dest) dest = ".";
    print = true;
  }
  const char* operand = dest;
  std::string target = dest;
  // Paths starting with a . or .. component bypass CDPATH; a name like .config does not count as
  // dotted and is searched for.
  bool dotted = dest[0] == '.' && (dest[1] == '/' || dest[1] == '\0' ||
                                   (dest[1] == '.' && (dest[2] == '/' || dest[2] == '\0')));
  const char* cdpath = lookup_variable("CDPATH");
  if (dest[0] != '/' && !dotted && cdpath && *cdpath) {
    for (const char* p = cdpath; p;) {
      const char* end = strchr(p, ':');
      std::string elem = end ? std::string(p, size_t(end - p)) : std::string(p);
      p = end ? end + 1 : nullptr;
      // An empty element stands for the current directory, and a match there is not printed. With
      // CDPATH=/src: the command cd lib tries /src/lib, then lib. Without a match target stays the
      // operand.
      std::string candidate = elem.empty() ? std::string(dest) : elem + "/" + dest;
      if (is_directory(candidate.c_str())) {
        target = candidate;
        if (!elem.empty()) print = true;
        break;
      }
    }
  }
  // Copied, because set_logical_dir frees the string before OLDPWD is set from it.
  std::string old = logical_dir ? logical_dir : "";
  std::string next;
  if (physical) {
    if (chdir(target.c_str()) < 0) raise_shell_error("can't cd to %s: %s", operand, strerror(errno));
    char* cwd = physical_dir();
    next = cwd ? cwd : target;
  } else {
    std::string abs = target;
    if (target[0] != '/') {
      const char* cwd = old.empty() ? physical_dir() : nullptr;
      abs = old.empty() ? std::string(cwd ? cwd : "/") : old;
      // No slash added after the root: "/" and ".." must not make "//".
      if (abs.back() != '/') abs += '/';
      abs += target;
    }
    next = normalise(abs);
    if (chdir(next.c_str()) < 0) {
      // Saved because the second chdir overwrites errno, and the message is to give the reason the
      // logical path failed.
      int e = errno;
      // A path the logical form cannot reach (a symlinked parent) may still work as given.
      if (chdir(target.c_str()) < 0) raise_shell_error("can't cd to %s: %s", operand, strerror(e));
      char* cwd = physical_dir();
      next = cwd ? cwd : target;
    }
  }
  set_logical_dir(next.c_str());
  set_variable("OLDPWD", old.c_str(), VAR_EXPORT);
  set_variable("PWD", next.c_str(), VAR_EXPORT);
  mark_path_commands_for_recheck();
  if (print) printf("%s\n", next.c_str());
  return 0;
}

int builtin_pwd(int argc, char** argv) {
  (void)argc;
  builtin_options_reset(argv);
  bool physical = false;
  int c;
  while ((c = builtin_option("LP")) != 0) physical = c == 'P';
  if (!physical && logical_dir) {
    printf("%s\n", logical_dir);
    return 0;
  }
  char* cwd = physical_dir();
  if (!cwd) raise_shell_error("getcwd: %s", strerror(errno));
  printf("%s\n", cwd);
  return 0;
}

// ---------------------------------------------------------------------------
// read

namespace {

// fd also tells whether there is anything to put back, so restore can run twice: builtin_read
// calls it once the input is in, and the destructor covers exits by exception.
struct TerminalGuard {
  int fd = -1;
  struct termios saved;
  void restore() {
    if (fd >= 0) tcsetattr(fd, TCSANOW, &saved);
    fd = -1;
  }
  ~TerminalGuard() { restore(); }
};

bool is_ifs_white(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

// Options and names are checked before input is touched, so a bad name costs no data. End of input
// gives status 1 but what was read is still split and assigned; after a timeout no variable is
// set.
int builtin_read(int argc, char** argv) {
  (void)argc;
  builtin_options_reset(argv);
  bool raw = false, silent = false;
  const char* prompt = nullptr;
  // Here and for timeout, -1 means not given, since 0 has its own meaning: -n 0 takes no bytes and
  // -t 0 only polls.
  long count = -1;
  double timeout = -1;
  int fd = 0;
  char delimiter = '\n';
  int c;
  while ((c = builtin_option("p:u:rt:n:sd:")) != 0) {
    switch (c) {
      case 'p':
        prompt = builtin_optarg;
        break;
      case 'u': {
        char* end;
        long v = strtol(builtin_optarg, &end, 10);
        if (!*builtin_optarg || *end || v < 0 || v > 0x7fffffff) raise_shell_error("invalid file descriptor");
        fd = int(v);
        break;
      }
      case 'r':
        raw = true;
        break;
      case 't': {
        char* end;
        const char* t = builtin_optarg;
        if (!*t || !((*t >= '0' && *t <= '9') || *t == '.')) raise_shell_error("invalid timeout");
        double v = strtod(t, &end);
        if (*end || v < 0) raise_shell_error("invalid timeout");
        // The cap keeps the wait within the int that poll takes: 2097151 seconds are 2097151000
        // ms, below 2147483647.
        timeout = v > 2097151 ? 2097151 : v;
        break;
      }
      case 'n': {
        char* end;
        long v = strtol(builtin_optarg, &end, 10);
        if (!*builtin_optarg || *end || v < 0) raise_shell_error("invalid count");
        count = v;
        break;
      }
      case 's':
        silent = true;
        break;
      case 'd':
        delimiter = builtin_optarg[0];
        break;
    }
  }
  char** names = builtin_argptr;
  for (char** p = names; *p; ++p) {
    if (!is_valid_name(*p)) {
      fflush(stdout);
      report_error("read: '%s': bad variable name", *p);
      return 1;
    }
  }
  // Only asks whether a read would return at once: no byte is taken and no variable is set.
  if (timeout == 0) {
    struct pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0 ? 0 : 1;
  }
  if (prompt && isatty(fd)) {
    fflush(stdout);
    write_string_to_stderr(prompt);
  }
  TerminalGuard terminal;
  if ((count > 0 || silent) && isatty(fd)) {
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
      terminal.fd = fd;
      terminal.saved = t;
      if (count > 0) {
        // In line mode read -n 1 would wait for Enter. Without ICANON, VMIN 1 and VTIME 0 make
        // each read return as soon as one byte is there.
        t.c_lflag &= ~ICANON;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
      }
      if (silent) t.c_lflag &= ~(ECHO | ECHOK | ECHONL);
      tcsetattr(fd, TCSANOW, &t);
    }
  }
  std::string line;
  std::vector<bool> literal;  // the byte was quoted by a backslash
  int status = 0;
  bool timed_out = false;
  bool escaped = false;
  // One deadline for the whole input, so slow typing cannot stretch the timeout; each poll waits
  // only for what is left of it.
  uint64_t deadline = timeout > 0 ? monotonic_ms() + uint64_t(timeout * 1000) : 0;
  long got = 0;
  for (;;) {
    if (count >= 0 && got >= count) break;
    if (timeout > 0) {
      uint64_t now = monotonic_ms();
      if (now >= deadline) {
        timed_out = true;
        break;
      }
      struct pollfd pfd = {fd, POLLIN, 0};
      int r = poll(&pfd, 1, int(deadline - now));
      if (r == 0) {
        timed_out = true;
        break;
      }
      if (r < 0) {
        // A signal only restarts the wait, unless a trap or an interrupt is pending; then reading
        // stops with status 1 so that it can be dealt with.
        if (errno == EINTR && !pending_trap_signal() && !interrupt_pending) continue;
        status = 1;
        break;
      }
    }
    char ch;
    // Reads byte by byte so that nothing past the delimiter is taken from the descriptor; the next
    // reader finds it there.
    ssize_t n = read(fd, &ch, 1);
    if (n < 0) {
      if (errno == EINTR && !pending_trap_signal() && !interrupt_pending) continue;
      status = 1;
      break;
    }
    if (n == 0) {
      status = 1;
      break;
    }
    if (ch == '\0') {
      // -d '' ends each input at a NUL (find -print0); otherwise NULs are dropped.
      if (delimiter == '\0' && !escaped) break;
      continue;
    }
    ++got;
    // Tested before the delimiter, so a quoted delimiter is data. A backslash before a newline
    // joins the two lines, and both bytes are dropped.
    if (escaped) {
      escaped = false;
      if (ch == '\n') continue;
      line.push_back(ch);
      literal.push_back(true);
      continue;
    }
    if (!raw && ch == '\\') {
      escaped = true;
      continue;
    }
    if (ch == delimiter) break;
    line.push_back(ch);
    literal.push_back(false);
  }
  terminal.restore();
  if (timed_out) return 1;
  // REPLY gets the line without IFS splitting, so blanks at either end survive.
  if (!*names) {
    set_variable("REPLY", line.c_str(), 0);
    check_interrupt();
    return status;
  }
  const char* ifs_var = lookup_variable("IFS");
  std::string ifs = ifs_var ? ifs_var : " \t\n";
  auto is_sep = [&](size_t i) { return !literal[i] && ifs.find(line[i]) != std::string::npos && line[i]; };
  auto is_white_sep = [&](size_t i) { return is_sep(i) && is_ifs_white(line[i]); };
  size_t pos = 0, n = line.size();
  while (pos < n && is_white_sep(pos)) ++pos;
  for (; *names; ++names) {
    if (!names[1]) {
      // The last name takes the rest, without trailing IFS white space.
      size_t end = n;
      while (end > pos && is_white_sep(end - 1)) --end;
      // One closing delimiter is dropped if no other separator is left in the text. With IFS=: and
      // a single name, a: gives a, while a:b: is kept whole.
      if (end > pos && is_sep(end - 1) && !is_white_sep(end - 1)) {
        // White space just before that last delimiter belongs to it.
        size_t body = end - 1;
        while (body > pos && is_white_sep(body - 1)) --body;
        bool other = false;
        for (size_t i = pos; i < body; ++i)
          if (is_sep(i)) other = true;
        if (!other) end = body;
      }
      set_variable(*names, line.substr(pos, end - pos).c_str(), 0);
      break;
    }
    size_t start = pos;
    while (pos < n && !is_sep(pos)) ++pos;
    set_variable(*names, line.substr(start, pos - start).c_str(), 0);
    if (pos < n) {
      // White space around one other separator counts as a single delimiter with it. With blank
      // and colon in IFS, a : b gives a and b, while a::b has an empty field in between.
      bool white = is_white_sep(pos);
      ++pos;
      while (pos < n && is_white_sep(pos)) ++pos;
      if (white && pos < n && is_sep(pos) && !is_white_sep(pos)) {
        ++pos;
        while (pos < n && is_white_sep(pos)) ++pos;
      }
    }
  }
  check_interrupt();
  return status;
}

// ---------------------------------------------------------------------------
// getopts

void getopts_reset(const char* value) {
  // Empty, non-numeric and non-positive values all mean 1. Clearing the offset makes the scan
  // start at the beginning of an argument.
  char* end;
  long n = strtol(value, &end, 10);
  positional.optind = (*value && !*end && n > 0) ? int(n) : 1;
  positional.optoff = 0;
}

// Puts one option into var per call and returns 0, or 1 at the end of the options. idx counts
// arguments from 1; off is the place within a cluster, 0 between arguments. For -ab -c the first
// call gives a and leaves idx 1, off 2; the second gives b and moves on to idx 2, off 0.
int builtin_getopts(int argc, char** argv) {
  if (argc < 3) raise_shell_error("usage: getopts optstring var [arg]");
  const char* optstring = argv[1];
  const char* var = argv[2];
  char** args = argc > 3 ? argv + 3 : positional.values;
  int nargs = argc > 3 ? argc - 3 : positional.count;
  int idx = positional.optind;
  int off = positional.optoff;
  // nargs + 1 is valid, being the place after the last argument. An index beyond that, as after a
  // change to fewer parameters, starts the scan over.
  if (idx < 1 || idx > nargs + 1) {
    idx = 1;
    off = 0;
  }
  const char* opterr = lookup_variable("OPTERR");
  bool silent = optstring[0] == ':' || (opterr && strcmp(opterr, "0") == 0);
  auto store_index = [&]() {
    // Inside a cluster OPTIND already names the argument after it, as
    // other shells show it; the offset keeps our place in the cluster.
    char text[32];
    // After the a of -ab, OPTIND reads 2 while positional.optind stays 1 with offset 2. The two
    // fields are written after the store, so they end up with the real place.
    snprintf(text, sizeof text, "OPTIND=%d", off ? idx + 1 : idx);
    store_variable(text, VAR_NO_CALLBACK);
    positional.optind = idx;
    positional.optoff = off;
  };
  auto finish = [&]() {
    unset_variable("OPTARG");
    set_variable(var, "?", 0);
    off = 0;
    store_index();
    return 1;
  };
  const char* arg = idx <= nargs ? args[idx - 1] : nullptr;
  if (off == 0 || !arg || !arg[off]) {
    if (off && arg && !arg[off]) {
      ++idx;
      off = 0;
      arg = idx <= nargs ? args[idx - 1] : nullptr;
    }
    // Stops at an operand or a lone - without moving past it, whereas -- is stepped over so that
    // OPTIND names the first operand.
    if (!arg || arg[0] != '-' || !arg[1]) return finish();
    if (strcmp(arg, "--") == 0) {
      ++idx;
      return finish();
    }
    off = 1;
  }
  char letter = arg[off++];
  const char* q = letter == ':' ? nullptr : strchr(optstring + (optstring[0] == ':'), letter);
  char name[2] = {letter, 0};
  const char* result = name;
  if (!q) {
    if (silent) {
      set_variable("OPTARG", name, 0);
    } else {
      fflush(stdout);
      fprintf(stderr, "Illegal option -%c\n", letter);
      unset_variable("OPTARG");
    }
    result = "?";
  } else if (q[1] == ':') {
    if (arg[off]) {
      set_variable("OPTARG", arg + off, 0);
      ++idx;
      off = 0;
    } else if (idx < nargs) {
      // args is indexed from 0 and idx from 1, so args[idx] is the argument after the current one,
      // and adding 2 steps over both.
      set_variable("OPTARG", args[idx], 0);
      idx += 2;
      off = 0;
    } else {
      if (silent) {
        set_variable("OPTARG", name, 0);
        result = ":";
      } else {
        fflush(stdout);
        fprintf(stderr, "No arg for -%c option\n", letter);
        unset_variable("OPTARG");
        result = "?";
      }
      ++idx;
      off = 0;
    }
  } else {
    set_variable("OPTARG", "", 0);
  }
  if (off && !arg[off]) {
    ++idx;
    off = 0;
  }
  set_variable(var, result, 0);
  store_index();
  return 0;
}

// ---------------------------------------------------------------------------
// umask and ulimit

int builtin_umask(int argc, char** argv) {
  (void)argc;
  builtin_options_reset(argv);
  bool symbolic = false;
  int c;
  while ((c = builtin_option("S")) != 0) symbolic = true;
  const char* mode = *builtin_argptr;
  // The mask can only be read by setting it, so the second call puts it back at once.
  mode_t mask = umask(0);
  umask(mask);
  if (!mode) {
    if (symbolic) {
      mode_t allowed = ~mask & 0777;
      char out[32];
      int n = 0;
      const char* who = "ugo";
      for (int i = 0; i < 3; ++i) {
        // Gives 6, 3 and 0 for u, g and o. Mask 022 allows 0755 and prints u=rwx,g=rx,o=rx; the
        // longest output is 17 characters, well within out.
        int shift = 6 - 3 * i;
        if (i) out[n++] = ',';
        out[n++] = who[i];
        out[n++] = '=';
        if (allowed & (4 << shift)) out[n++] = 'r';
        if (allowed & (2 << shift)) out[n++] = 'w';
        if (allowed & (1 << shift)) out[n++] = 'x';
      }
      out[n] = '\0';
      printf("%s\n", out);
    } else {
      printf("%04o\n", unsigned(mask));
    }
    return 0;
  }
  long value;
  if (mode[0] >= '0' && mode[0] <= '9') {
    char* end;
    value = strtol(mode, &end, 8);
    // One above the highest mask, 0777, so it serves as the mark for an unusable mode such as 08
    // until the check below.
    if (*end) value = 512;
  } else {
    // Symbolic modes speak of allowed bits, hence the complement on the way in and out. From mask
    // 022, g+w turns 0755 into 0775, which is mask 002.
    long allowed = parse_mode(mode, ~mask & 0777);
    // Set-id and sticky bits cannot be masked: u+s or +t is an illegal mode.
    value = allowed < 0 || allowed >= 512 ? 512 : (~allowed & 0777);
  }
  if (value < 0 || value >= 512) raise_shell_error("illegal mode: %s", mode);
  umask(mode_t(value));
  return 0;
}

namespace {

// shift converts between the printed unit and the kernel's: 9 for 512-byte blocks, 10 for
// kilobytes, 0 for values used as they are.
struct Limit {
  char letter;
  int resource;
  uint8_t shift;
  const char* description;
};

constexpr Limit limits[] = {
    {'c', RLIMIT_CORE, 9, "core file size (blocks)"},
    {'d', RLIMIT_DATA, 10, "data seg size (kb)"},
    {'e', RLIMIT_NICE, 0, "scheduling priority"},
    {'f', RLIMIT_FSIZE, 9, "file size (blocks)"},
    {'i', RLIMIT_SIGPENDING, 0, "pending signals"},
    {'l', RLIMIT_MEMLOCK, 10, "max locked memory (kb)"},
    {'m', RLIMIT_RSS, 10, "max memory size (kb)"},
    {'n', RLIMIT_NOFILE, 0, "open files"},
    {'q', RLIMIT_MSGQUEUE, 0, "POSIX message queues (bytes)"},
    {'r', RLIMIT_RTPRIO, 0, "real-time priority"},
    {'s', RLIMIT_STACK, 10, "stack size (kb)"},
    {'t', RLIMIT_CPU, 0, "cpu time (seconds)"},
    {'u', RLIMIT_NPROC, 0, "max user processes"},
    {'v', RLIMIT_AS, 10, "virtual memory (kb)"},
    {'x', RLIMIT_LOCKS, 0, "file locks"},
};

const Limit* find_limit(char letter) {
  for (const Limit& l : limits)
    if (l.letter == letter) return &l;
  return nullptr;
}

void print_limit(const Limit& l, bool hard, bool with_description) {
  struct rlimit r;
  getrlimit(l.resource, &r);
  rlim_t v = hard ? r.rlim_max : r.rlim_cur;
  if (with_description) printf("%-32s(-%c) ", l.description, l.letter);
  // Infinity is tested before shifting, which would turn it into an ordinary large number. The
  // shift rounds down: 1536 bytes print as 1 kb.
  if (v == RLIM_INFINITY) printf("unlimited\n");
  else printf("%llu\n", (unsigned long long)(v >> l.shift));
}

}  // namespace

// All arguments are parsed before a limit is touched, so -H and -S apply to each request wherever
// they stand. builtin_option does not fit here because a limit's value is optional: -n prints it,
// -n 64 and -n64 set it. A bare operand is a file size: ulimit 4 sets 4 << 9, or 2048 bytes.
int builtin_ulimit(int argc, char** argv) {
  bool hard = false, soft = false, all = false;
  struct Request {
    const Limit* limit;
    const char* value;
  };
  std::vector<Request> requests;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-' || !a[1]) {
      requests.push_back({find_limit('f'), a});
      continue;
    }
    for (const char* p = a + 1; *p; ++p) {
      if (*p == 'H') {
        hard = true;
      } else if (*p == 'S') {
        soft = true;
      } else if (*p == 'a') {
        all = true;
      } else if (const Limit* l = find_limit(*p)) {
        const char* value = nullptr;
        if (p[1]) {
          value = p + 1;
        } else if (i + 1 < argc && argv[i + 1][0] != '-') {
          value = argv[++i];
        }
        requests.push_back({l, value});
        break;
      } else {
        shell_warning("illegal option -%c", *p);
        return 1;
      }
      if (p[1] == '\0') break;
    }
  }
  bool show_hard = hard && !soft;
  if (all) {
    for (const Limit& l : limits) print_limit(l, show_hard, true);
    return 0;
  }
  if (requests.empty()) requests.push_back({find_limit('f'), nullptr});
  bool several = requests.size() > 1;
  int status = 0;
  for (const Request& r : requests) {
    if (!r.value) {
      print_limit(*r.limit, show_hard, several);
      continue;
    }
    rlim_t v;
    if (strcmp(r.value, "unlimited") == 0) {
      v = RLIM_INFINITY;
    } else {
      char* end;
      errno = 0;
      unsigned long long n = strtoull(r.value, &end, 10);
      // strtoull accepts a minus sign and wraps around, so -1 would become an enormous limit
      // without the last test.
      if (!*r.value || *end || errno || r.value[0] == '-') {
        shell_warning("invalid number '%s'", r.value);
        status = 1;
        continue;
      }
      v = rlim_t(n) << r.limit->shift;
    }
    struct rlimit lim;
    // The current pair is read first so that the half not being set keeps its value: -H alone
    // changes rlim_max, -S alone rlim_cur, and neither or both flags change the two together.
    getrlimit(r.limit->resource, &lim);
    if (hard || !soft) lim.rlim_max = v;
    if (soft || !hard) lim.rlim_cur = v;
    if (setrlimit(r.limit->resource, &lim) < 0) {
      shell_warning("error setting limit: %s", strerror(errno));
      status = 1;
    }
  }
  return status;
}
