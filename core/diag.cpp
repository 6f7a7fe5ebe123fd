// Diagnostics and the exit path shared by every applet, the *_or_die
// wrappers, the daemon routine and the signal conventions.
#include "vorbix/diag.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include "vorbix/io.h"

// Builds one-line diagnostics that start with the applet name, and ends the process through a
// single exit point. The report and die functions hand their arguments to compose_and_send, which
// assembles the whole line and lets send_line deliver it; the die functions then go on to
// exit_with_failure_code. These four globals are the shared state: they name the applet, set the
// exit status, choose the outputs and can divert the exit, so code that runs a nested applet has
// to save and restore them.
const char* running_applet_name = "vorbix";
uint8_t failure_exit_code = 1;
uint8_t diagnostic_mode = DIAG_STDERR;
// The hook need not return: the in-process runner installs one that throws, so the stack unwinds
// to the caller and exit() is not reached.
void (*die_hook)() = nullptr;

namespace {

// Short lines are composed on the stack; longer ones on the heap.
constexpr size_t SHORT_LINE = 80;

// prefix is the length of the leading "name: ", which stderr gets and syslog does not. With both
// mode bits set the line goes to both.
void send_line(const char* line, size_t length, size_t prefix) {
  if (diagnostic_mode & DIAG_STDERR) {
    fflush(nullptr);  // earlier output of the applet comes first
    full_write(2, line, length);
  }
  if (diagnostic_mode & DIAG_SYSLOG) syslog(LOG_ERR, "%s", line + prefix);
}

void put(char*& at, const char* text, size_t length) {
  memcpy(at, text, length);
  at += length;
}

void compose_and_send(const char* format, va_list args, const char* error_text) {
  // A mode of 0 silences the message only; the die functions still exit afterwards.
  if (!diagnostic_mode) return;
  if (!format) format = "";
  char message_space[SHORT_LINE];
  // Measuring uses up an argument list, so it gets a copy and args stays fresh for vasprintf
  // below.
  va_list copy;
  va_copy(copy, args);
  int message_length = vsnprintf(message_space, sizeof message_space, format, copy);
  va_end(copy);
  if (message_length < 0) return;

  size_t name_length = strlen(running_applet_name);
  size_t error_length = error_text ? strlen(error_text) : 0;
  size_t error_separator = error_text && *format ? 2 : 0;
  // With the name cat, a 14-character message and the error text "No such file or directory" this
  // is 3 + 2 + 14 + 2 + 25 + 1 = 47, the last 1 being the newline.
  size_t length = name_length + 2 + message_length + error_separator + error_length + 1;

  char line_space[SHORT_LINE];
  char* heap_message = nullptr;
  char* heap_line = nullptr;
  const char* message = message_space;
  char* line = line_space;
  // vsnprintf returns the untruncated length, so a message cut short above lands here too. A line
  // of at most 76 bytes fits its stack buffer together with the final NUL.
  if (length >= SHORT_LINE - 3) {
    if (vasprintf(&heap_message, format, args) < 0) return;
    message = heap_message;
    heap_line = (char*)malloc(length + 1);
    if (!heap_line) {
      // No room for the decorations: the bare message still gets out.
      size_t n = strlen(heap_message);
      heap_message[n] = '\n';
      send_line(heap_message, n + 1, 0);
      free(heap_message);
      return;
    }
    line = heap_line;
  }
  char* at = line;
  put(at, running_applet_name, name_length);
  put(at, ": ", 2);
  put(at, message, message_length);
  if (error_text) {
    put(at, ": ", error_separator);
    put(at, error_text, error_length);
  }
  put(at, "\n", 1);
  *at = '\0';
  send_line(line, length, name_length + 2);
  // Both pointers are still null for a short line, which free ignores.
  free(heap_line);
  free(heap_message);
}

// An errno of 0 yields no text, so the line then ends after the message.
const char* error_text_of(int saved_errno) {
  return saved_errno ? strerror(saved_errno) : nullptr;
}

}  // namespace

void report_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  compose_and_send(format, args, nullptr);
  va_end(args);
}

void report_errno(const char* format, ...) {
  // Taken before anything else runs, because formatting and flushing may change errno.
  int saved_errno = errno;
  va_list args;
  va_start(args, format);
  compose_and_send(format, args, error_text_of(saved_errno));
  va_end(args);
}

void die(const char* format, ...) {
  va_list args;
  va_start(args, format);
  compose_and_send(format, args, nullptr);
  va_end(args);
  exit_with_failure_code();
}

void die_errno(const char* format, ...) {
  int saved_errno = errno;
  va_list args;
  va_start(args, format);
  compose_and_send(format, args, error_text_of(saved_errno));
  va_end(args);
  exit_with_failure_code();
}

// The text travels as an argument, not as the format, so percent signs in it are printed
// literally.
void report_error_text(const char* text) {
  report_error("%s", text);
}

void report_errno_text(const char* text) {
  report_errno("%s", text);
}

void die_text(const char* text) {
  die("%s", text);
}

void die_errno_text(const char* text) {
  die_errno("%s", text);
}

// A hook that throws skips exit(), so callers may rely on not coming back here but not on the
// process ending.
void exit_with_failure_code() {
  if (die_hook) die_hook();
  exit(failure_exit_code);
}

void flush_stdout_and_exit(int status) {
  // ferror also catches a write that failed earlier, which a successful last flush would not
  // reveal. On failure the exit status is the failure_exit_code set before, not the requested one.
  if (fflush(stdout) != 0 || ferror(stdout)) die_errno("standard output");
  // The status is narrowed to 8 bits, so 256 would become 0.
  failure_exit_code = status;
  exit_with_failure_code();
}

void flush_stdout_and_exit() {
  flush_stdout_and_exit(0);
}

void die_if_stream_error(FILE* stream, const char* name) {
  if (ferror(stream)) die("%s: I/O error", name);
}

void write_string_to_stderr(const char* text) {
  full_write(2, text, strlen(text));
}

// ---- allocation ----

void* alloc_or_die(size_t size) {
  void* p = malloc(size);
  // malloc(0) may return null legitimately, so callers can receive null for size 0.
  if (!p && size) die("out of memory");
  return p;
}

void* zalloc_or_die(size_t size) {
  void* p = alloc_or_die(size);
  if (p) memset(p, 0, size);
  return p;
}

void* realloc_or_die(void* block, size_t size) {
  void* p = realloc(block, size);
  if (!p && size) die("out of memory");
  return p;
}

char* strdup_or_die(const char* text) {
  // Null passes through as null, so optional strings need no check by the caller.
  if (!text) return nullptr;
  char* p = strdup(text);
  if (!p) die("out of memory");
  return p;
}

char* strndup_or_die(const char* text, size_t n) {
  char* p = strndup(text, n);
  if (!p) die("out of memory");
  return p;
}

void* memdup_or_die(const void* block, size_t n) {
  void* p = alloc_or_die(n);
  if (n) memcpy(p, block, n);
  return p;
}

// The result is allocated by vasprintf and belongs to the caller, who frees it.
char* format_or_die(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text;
  int n = vasprintf(&text, format, args);
  va_end(args);
  if (n < 0) die("out of memory");
  return text;
}

// ---- files and descriptors ----

int open_or_die(const char* path, int flags, mode_t mode) {
  int fd = open(path, flags, mode);
  if (fd < 0) die_errno("can't open '%s'", path);
  return fd;
}

int open_or_die(const char* path, int flags) {
  // The umask still removes bits from 0666 when a file is created.
  return open_or_die(path, flags, 0666);
}

int open_or_warn(const char* path, int flags, mode_t mode) {
  int fd = open(path, flags, mode);
  if (fd < 0) report_errno("can't open '%s'", path);
  return fd;
}

FILE* fopen_or_die(const char* path, const char* mode) {
  FILE* f = fopen(path, mode);
  if (!f) die_errno("can't open '%s'", path);
  return f;
}

DIR* opendir_or_die(const char* path) {
  DIR* d = opendir(path);
  if (!d) die_errno("can't open '%s'", path);
  return d;
}

int chdir_or_warn(const char* path) {
  int r = chdir(path);
  if (r) report_errno("can't change directory to '%s'", path);
  return r;
}

void chdir_or_die(const char* path) {
  // chdir_or_warn has already printed the reason, so only the exit is left.
  if (chdir_or_warn(path)) exit_with_failure_code();
}

void chroot_or_die(const char* path) {
  if (chroot(path)) die_errno("can't change root directory to '%s'", path);
  // chroot leaves the working directory where it was, possibly outside the new root; this step
  // moves it inside.
  chdir_or_die("/");
}

void rename_or_die(const char* old_path, const char* new_path) {
  if (rename(old_path, new_path)) die_errno("can't move '%s' to '%s'", old_path, new_path);
}

off_t lseek_or_die(int fd, off_t offset, int whence) {
  off_t r = lseek(fd, offset, whence);
  if (r == (off_t)-1) die_errno("lseek(%llu, %d)", (unsigned long long)offset, whence);
  return r;
}

void stat_or_die(const char* path, struct stat* buffer) {
  if (stat(path, buffer)) die_errno("can't stat '%s'", path);
}

int socket_or_die(int family, int type, int protocol) {
  int fd = socket(family, type, protocol);
  if (fd < 0) {
    // Only the text of the message depends on this; a family not listed is shown as INET.
    const char* name = family == AF_INET6     ? "INET6"
                       : family == AF_NETLINK ? "NETLINK"
                       : family == AF_PACKET  ? "PACKET"
                                              : "INET";
    die_errno("socket(AF_%s,%d,%d)", name, type, protocol);
  }
  return fd;
}

void bind_or_die(int socket, const struct sockaddr* address, unsigned length) {
  if (bind(socket, address, length)) die_errno("bind");
}

ssize_t sendto_or_die(int socket, const void* data, size_t length, const struct sockaddr* address,
                      unsigned address_length) {
  ssize_t n = sendto(socket, data, length, 0, address, address_length);
  if (n < 0) die_errno("sendto");
  return n;
}

void pipe_or_die(int fds[2]) {
  if (pipe(fds)) die_errno("can't create pipe");
}

void dup2_or_die(int from, int to) {
  if (dup2(from, to) != to) die_errno("can't duplicate file descriptor");
}

void move_fd_or_die(int from, int to) {
  // Without this check the close below would shut the very descriptor the caller wants to keep.
  if (from == to) return;
  dup2_or_die(from, to);
  close(from);
}

void write_all_or_die(int fd, const void* data, size_t length) {
  if (!length) return;
  ssize_t n = full_write(fd, data, length);
  if (n < 0) die_errno("write error");
  if ((size_t)n < length) die_errno("short write");
}

void close_or_die(int fd) {
  // Some file systems report a delayed write error only at close.
  if (close(fd)) die_errno("close failed");
}

void setgid_or_die(gid_t gid) {
  if (setgid(gid)) die_errno("setgid");
}

void setuid_or_die(uid_t uid) {
  if (setuid(uid)) die_errno("setuid");
}

void settimeofday_or_die(const struct timeval* time) {
  if (settimeofday(time, nullptr)) die_errno("settimeofday");
}

int ioctl_or_die(int fd, unsigned long request, void* argument, const char* format, ...) {
  int r = ioctl(fd, request, argument);
  if (r < 0) {
    // The format arguments are evaluated by the caller even on success, but formatted only on
    // failure.
    int saved_errno = errno;
    va_list args;
    va_start(args, format);
    compose_and_send(format, args, strerror(saved_errno));
    va_end(args);
    exit_with_failure_code();
  }
  return r;
}

// ---- daemons and signals ----

void daemonize(int flags) {
  int fd = open("/dev/null", O_RDWR);
  // Any valid descriptor will do as a filler when /dev/null is unavailable; a directory can be
  // opened read-only.
  if (fd < 0) fd = open_or_die("/", O_RDONLY);
  if (flags & DAEMON_DEVNULL_STDIO) {
    dup2_or_die(fd, 0);
    dup2_or_die(fd, 1);
    dup2_or_die(fd, 2);
  } else {
    while ((unsigned)fd < 2) fd = dup(fd);
  }
  if (!(flags & DAEMON_ONLY_SANITIZE)) {
    // Unflushed stdio buffers would be duplicated by fork and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) die_errno("fork");
    // _exit skips the atexit handlers and stdio cleanup, which are left to the child.
    if (pid > 0) _exit(0);
    // The child is not a process group leader, which setsid requires, so it gets a new session
    // without a controlling terminal.
    setsid();
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
  }
  if (fd > 2) {
    close(fd);
    // Counts down from the filler descriptor and stops above stderr; with fd 6 it closes 5, 4 and
    // 3. Descriptors numbered above the filler stay open.
    if (flags & DAEMON_CLOSE_EXTRA_FDS)
      while (--fd > 2) close(fd);
  }
}

// Bit n stands for signal n, so a mask of (1 << 1) | (1 << 15) covers SIGHUP and SIGTERM.
void set_signal_handlers(uint32_t mask, void (*handler)(int)) {
  for (int n = 0; mask; ++n, mask >>= 1)
    if (mask & 1) signal(n, handler);
}

// Dying from the signal itself lets the parent see a signal death in the wait status. The default
// action must be back and the signal unblocked first, or raise would run the handler or leave the
// signal pending.
void die_by_signal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached when the default action does not terminate; SIGINT, number 2, would map to 130.
  _exit(128 + sig);
}
