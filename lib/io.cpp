// Descriptor and stream helpers shared by the applets: complete reads and
// writes, copying with sendfile, inputs, lines, whole files, the terminal
// size, pid files, the clock and the process environment.
#include "vorbix/io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "vorbix/diag.h"

// Set by write_pidfile once its file opens: true for a regular file, false for something like a
// device node. A path that is null or fails to open leaves the earlier value.
bool pidfile_written;

namespace {

constexpr size_t COPY_CHUNK = 4096;
// One sendfile call moves at most this much, so a huge copy still returns to
// the loop (and its limit check) now and then.
constexpr size_t SENDFILE_CHUNK = 16 * 1024 * 1024;
// Just under 2 GiB, page-aligned: stays clear of 32-bit size arithmetic.
constexpr size_t WHOLE_FD_LIMIT = 2147479552;
// Caps only the later growth steps of read_whole_fd; the first chunk follows the file's size and
// may be far larger.
constexpr size_t WHOLE_FD_MAX_STEP = 65536;
constexpr size_t LINE_FIRST_SIZE = 256;
constexpr size_t SYMLINK_STEP = 80;
constexpr size_t CWD_FIRST_SIZE = 192;
constexpr size_t CWD_STEP = 64;

// POSIX lets the two codes differ, so the second test is compiled in only where they do.
bool would_block(int error) {
#if EWOULDBLOCK != EAGAIN
  if (error == EWOULDBLOCK) return true;
#endif
  return error == EAGAIN;
}

// Shrinking never needs to succeed: the larger block is still valid.
char* shrink_to(char* block, size_t size) {
  char* smaller = static_cast<char*>(realloc(block, size));
  return smaller ? smaller : block;
}

// A decimal environment value, or 0 when it is not one (0 is out of every
// accepted range, so the caller's default applies).
unsigned env_dimension(const char* text) {
  // An empty value counts as no number, the same as an unset one.
  if (!text || !*text) return 0;
  unsigned value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return 0;
    value = value * 10 + unsigned(*text - '0');
    // Stopping here keeps the multiplication from overflowing, however many digits follow.
    if (value > 1000000) return 0;
  }
  return value;
}

// Accepts 2 to 29999 inclusive; 0, 1 and 30000 all give the fallback.
unsigned dimension_or(unsigned value, unsigned fallback) {
  return value >= 2 && value <= 29999 ? value : fallback;
}

uint64_t monotonic_ns() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) die("clock_gettime(MONOTONIC) failed");
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

}  // namespace

// The address is compared first, so STDIN_NAME itself matches whatever its text. Otherwise only a
// lone "-" does: "-x" is an ordinary file name.
bool is_stdin_name(const char* name) {
  return name == STDIN_NAME || (name[0] == '-' && name[1] == '\0');
}

ssize_t read_retry(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
    // Clears EINTR, so that a read that then succeeds does not leave it behind in errno.
    errno = 0;
  }
}

// Returns fewer bytes than asked only at end of input or on an error after some data arrived. -1
// means that nothing was read before the error.
ssize_t full_read(int fd, void* buffer, size_t size) {
  char* at = static_cast<char*>(buffer);
  size_t total = 0;
  while (total < size) {
    ssize_t n = read_retry(fd, at + total, size - total);
    if (n < 0) return total ? ssize_t(total) : -1;
    if (n == 0) break;
    total += size_t(n);
  }
  return ssize_t(total);
}

// The counterpart of full_read: a failure after some progress returns the count so far, so callers
// must compare the result with size rather than test for -1.
ssize_t full_write(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  size_t total = 0;
  while (total < size) {
    ssize_t n = write(fd, at + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return total ? ssize_t(total) : -1;
    }
    // A zero-byte write of a non-empty block would repeat forever.
    if (n == 0) {
      errno = ENOSPC;
      return total ? ssize_t(total) : -1;
    }
    total += size_t(n);
  }
  return ssize_t(total);
}

void read_exact_or_die(int fd, void* buffer, size_t size) {
  // With nothing to read, the descriptor is not touched, so even an invalid one passes.
  if (size == 0) return;
  if (full_read(fd, buffer, size) != ssize_t(size)) die("short read");
}

ssize_t read_file_to_buffer(const char* path, void* buffer, size_t size) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = full_read(fd, buffer, size);
  close(fd);
  return n;
}

// One byte is held back for the terminator, so the buffer is a valid string on every return, and
// an empty one when opening or reading fails. A longer file is cut without notice.
ssize_t read_small_file(const char* path, char (&buffer)[SMALL_FILE_SIZE]) {
  buffer[0] = '\0';
  ssize_t n = read_file_to_buffer(path, buffer, SMALL_FILE_SIZE - 1);
  buffer[n > 0 ? n : 0] = '\0';
  return n;
}

// Returns a block the caller must free, with a NUL after the data that length does not count. The
// size from fstat is only a first guess: a pipe may report 0 and is then read in growing steps.
// Data beyond WHOLE_FD_LIMIT is left unread.
char* read_whole_fd(int fd, size_t* length) {
  struct stat st;
  size_t size = 0;
  if (fstat(fd, &st) == 0 && st.st_size > 0)
    size = uint64_t(st.st_size) < WHOLE_FD_LIMIT ? size_t(st.st_size) : WHOLE_FD_LIMIT;
  // Asking for one block more than the size means a file that did not change
  // is read in one call, and the short count ends the loop without another.
  size_t chunk = (size | 1023) + 1;
  size_t total = 0;
  char* buffer = nullptr;
  for (;;) {
    if (chunk > WHOLE_FD_LIMIT - total) chunk = WHOLE_FD_LIMIT - total;
    buffer = static_cast<char*>(realloc_or_die(buffer, total + chunk + 1));
    ssize_t n = full_read(fd, buffer + total, chunk);
    if (n < 0) {
      free(buffer);
      return nullptr;
    }
    total += size_t(n);
    if (size_t(n) < chunk || total >= WHOLE_FD_LIMIT) break;
    // Grows by an eighth of what has been read, rounded up to a multiple of 1024: after 80000
    // bytes the step is 10000, rounded to 10240.
    chunk = ((total / 8) | 1023) + 1;
    if (chunk > WHOLE_FD_MAX_STEP) chunk = WHOLE_FD_MAX_STEP;
  }
  buffer = shrink_to(buffer, total + 1);
  buffer[total] = '\0';
  if (length) *length = total;
  return buffer;
}

// A limit of 0 copies to the end of input, a positive one stops after that many bytes, and a
// negative one does the same with its magnitude but tolerates write errors. A negative "to" reads
// and counts without writing. The result counts bytes consumed, including any read after writing
// was given up.
int64_t copy_fd_limited(int from, int to, int64_t limit) {
  if (from < 0) return -1;
  const bool limited = limit != 0;
  bool writing = to >= 0;
  const bool ignore_write_errors = limit < 0;
  // Negated in unsigned arithmetic so that INT64_MIN is not undefined.
  uint64_t remaining = limit < 0 ? 0 - uint64_t(limit) : uint64_t(limit);
  // sendfile is tried until the first plain read: once it has failed on these
  // descriptors it would only fail again.
  bool use_sendfile = writing;
  int64_t total = 0;
  char buffer[COPY_CHUNK];

  while (!limited || remaining > 0) {
    if (use_sendfile) {
      size_t count = SENDFILE_CHUNK;
      if (limited && remaining < count) count = size_t(remaining);
      // The null offset makes sendfile advance the position of "from" itself, so the plain reads
      // below carry on exactly where it stopped.
      ssize_t n = sendfile(to, from, nullptr, count);
      if (n > 0) {
        total += n;
        remaining -= uint64_t(n);
        continue;
      }
      if (n == 0) break;
      // No error is reported yet: if the cause is real, the plain read or write meets it again and
      // reports it.
      use_sendfile = false;
    }
    size_t count = COPY_CHUNK;
    if (limited && remaining < count) count = size_t(remaining);
    ssize_t n = read_retry(from, buffer, count);
    if (n < 0) {
      report_errno("read error");
      return -1;
    }
    if (n == 0) break;
    // A short write counts as a failure too, since full_write stops early only on an error.
    if (writing && full_write(to, buffer, size_t(n)) != n) {
      if (!ignore_write_errors) {
        report_errno("write error");
        return -1;
      }
      // The loop keeps reading, so the input is still consumed up to the limit although nothing
      // more is written.
      writing = false;
    }
    total += n;
    // Without a limit this wraps below zero, which is harmless because remaining is then never
    // consulted.
    remaining -= uint64_t(n);
  }
  return total;
}

int64_t copy_fd_all(int from, int to) {
  return copy_fd_limited(from, to, 0);
}

int print_files_to_stdout(char* const* names) {
  static char dash[] = "-";
  static char* const only_stdin[] = {dash, nullptr};
  if (!names || !*names) names = only_stdin;
  // Whatever the applet printed through stdio comes before the copied data.
  fflush(stdout);
  int status = 0;
  for (; *names; ++names) {
    int fd = open_input(*names);
    if (fd < 0) {
      // One bad file does not stop the others; it only makes the final status 1.
      status = 1;
      continue;
    }
    if (copy_fd_all(fd, 1) < 0) status = 1;
    // open_input gives descriptor 0 for standard input, which must stay open for later use.
    if (fd != 0) close(fd);
  }
  return status;
}

FILE* fopen_or_warn(const char* path, const char* mode) {
  FILE* stream = fopen(path, mode);
  if (!stream) report_errno_text(path);
  return stream;
}

FILE* fopen_input(const char* name) {
  if (is_stdin_name(name)) return stdin;
  return fopen_or_warn(name, "r");
}

FILE* fopen_input_or_exit(const char* name) {
  FILE* stream = fopen_input(name);
  if (!stream) exit_with_failure_code();
  return stream;
}

int open_input(const char* name) {
  if (is_stdin_name(name)) return 0;
  return open_or_warn(name, O_RDONLY, 0666);
}

// Returns nonzero if the stream had an earlier error or closing failed. stdin is checked but left
// open. fclose sets errno for its own failure; an earlier error has lost its code by now, so EIO
// stands in.
int close_stream(FILE* stream) {
  bool had_error = ferror(stream) != 0;
  bool close_failed = stream != stdin && fclose(stream) != 0;
  if (had_error && !close_failed) errno = EIO;
  return had_error || close_failed;
}

// A NUL ends a line as a newline does, and either is included in length. A last line without a
// terminator is still returned; null means end of input or an error before any byte, and then
// length is not set.
char* read_line_keep_newline(FILE* stream, size_t* length) {
  // Doubling keeps a long line linear in its length; the block is trimmed to
  // fit once the line is complete.
  char* line = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  for (;;) {
    // Takes no stream lock, so no other thread may use the stream meanwhile.
    int c = getc_unlocked(stream);
    if (c == EOF) break;
    // Keeps one byte spare for the terminator: with 256 bytes the block doubles once 255 are used.
    if (used + 1 >= capacity) {
      size_t grown = capacity ? capacity * 2 : LINE_FIRST_SIZE;
      if (grown < capacity) die("out of memory");
      line = static_cast<char*>(realloc_or_die(line, grown));
      capacity = grown;
    }
    line[used++] = char(c);
    if (c == '\n' || c == '\0') break;
  }
  if (!line) return nullptr;
  line = shrink_to(line, used + 1);
  line[used] = '\0';
  if (length) *length = used;
  return line;
}

char* read_line(FILE* stream, size_t* length) {
  size_t used = 0;
  char* line = read_line_keep_newline(stream, &used);
  // Only a newline is removed; a terminating NUL stays counted in the length.
  if (line && used > 0 && line[used - 1] == '\n') line[--used] = '\0';
  if (length) *length = used;
  return line;
}

int poll_retry(struct pollfd* fds, nfds_t count, int timeout_ms) {
  for (;;) {
    int n = poll(fds, count, timeout_ms);
    if (n >= 0) return n;
    if (errno != EINTR && errno != ENOMEM) {
      report_errno("poll");
      return n;
    }
    // Each interruption costs a millisecond, so steady signals cannot extend a finite wait for
    // ever. 0 and negative timeouts stay as they are.
    if (timeout_ms > 0) --timeout_ms;
  }
}

// Makes a non-blocking descriptor behave like a blocking one: when no data is ready it sleeps in
// poll and reads again. The descriptor's flags are not changed.
ssize_t read_wait_if_nonblocking(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = read_retry(fd, buffer, size);
    if (n >= 0 || !would_block(errno)) return n;
    struct pollfd wait = {fd, POLLIN, 0};
    if (poll_retry(&wait, 1, -1) < 0) return -1;
  }
}

// Returns the flags from before the change, or -1 if they could not be read, so a caller can
// restore them later.
int set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

int clear_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return flags;
}

int set_close_on_exec(int fd) {
  return fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// LINES and COLUMNS take precedence over the terminal's answer. One that is set but unusable, such
// as "abc", gives 24 or 80 rather than the terminal's size. height may be null, width may not.
// Returns nonzero only when the terminal gave no row count and neither variable is set.
int get_terminal_size(int fd, unsigned* width, unsigned* height) {
  int opened = -1;
  if (fd == -1) {
    if (isatty(1))
      fd = 1;
    else if (isatty(2))
      fd = 2;
    else if (isatty(0))
      fd = 0;
    else
      fd = opened = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  }
  struct winsize size = {};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0) size = {};
  if (opened >= 0) close(opened);
  bool failed = size.ws_row == 0;

  const char* lines = getenv("LINES");
  const char* columns = getenv("COLUMNS");
  if (height) *height = dimension_or(lines ? env_dimension(lines) : size.ws_row, 24);
  *width = dimension_or(columns ? env_dimension(columns) : size.ws_col, 80);
  return failed && !lines && !columns;
}

bool ask_yes() {
  // Flushes every output stream, so a prompt without a newline is visible before the wait.
  fflush(nullptr);
  char* answer = read_line(stdin);
  // End of input counts as a refusal.
  if (!answer) return false;
  const char* c = answer;
  while (*c == ' ' || *c == '\t') ++c;
  bool yes = *c == 'y' || *c == 'Y';
  free(answer);
  return yes;
}

void write_pidfile(const char* path) {
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat st;
  pidfile_written = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (pidfile_written) {
    char text[24];
    int n = snprintf(text, sizeof text, "%ld\n", long(getpid()));
    full_write(fd, text, size_t(n));
  }
  close(fd);
}

uint64_t monotonic_us() {
  return monotonic_ns() / 1000;
}

uint64_t monotonic_ms() {
  return monotonic_ns() / 1000000;
}

char* current_directory() {
  size_t size = CWD_FIRST_SIZE;
  char* path = nullptr;
  for (;; size += CWD_STEP) {
    path = static_cast<char*>(realloc_or_die(path, size));
    // The size grows 192, 256, 320 and so on until getcwd stops failing with ERANGE.
    if (getcwd(path, size)) return shrink_to(path, strlen(path) + 1);
    if (errno != ERANGE) break;
  }
  report_errno("getcwd");
  free(path);
  return nullptr;
}

char* read_symlink_at(int dir_fd, const char* name) {
  size_t size = 0;
  char* contents = nullptr;
  for (;;) {
    size += SYMLINK_STEP;
    contents = static_cast<char*>(realloc_or_die(contents, size));
    // readlinkat adds no terminator and cuts silently. A target of exactly 80 bytes fills the
    // first buffer, so it is read again with 160.
    ssize_t n = readlinkat(dir_fd, name, contents, size);
    if (n < 0) {
      // Kept across free, because read_symlink_or_warn picks its message by errno.
      int error = errno;
      free(contents);
      errno = error;
      return nullptr;
    }
    // A full buffer may mean the contents were cut: try again with more room.
    if (size_t(n) < size) {
      contents[n] = '\0';
      return contents;
    }
  }
}

char* read_symlink(const char* path) {
  return read_symlink_at(AT_FDCWD, path);
}

char* read_symlink_or_warn(const char* path) {
  char* contents = read_symlink(path);
  if (!contents)
    report_error("%s: cannot read link: %s", path,
                 errno == EINVAL ? "not a symlink" : strerror(errno));
  return contents;
}

// The C library allocates the result, which the caller frees; null with errno set means the path
// could not be resolved.
char* real_path(const char* path) {
  return realpath(path, nullptr);
}

char* host_name() {
  struct utsname names;
  if (uname(&names) != 0 || names.nodename[0] == '\0') return strdup_or_die("?");
  // The bound keeps the copy inside the array even if the name fills it without a terminator.
  return strndup_or_die(names.nodename, sizeof names.nodename);
}

void setenv_or_die(const char* name, const char* value) {
  if (setenv(name, value, 1) != 0) die("out of memory");
}

// Accepts "NAME=value" as well as a bare "NAME"; the text is not modified, so the name is copied
// out first.
void unsetenv_assignment(const char* text) {
  const char* equals = strchr(text, '=');
  if (!equals) {
    unsetenv(text);
    return;
  }
  char* name = strndup_or_die(text, size_t(equals - text));
  unsetenv(name);
  free(name);
}
