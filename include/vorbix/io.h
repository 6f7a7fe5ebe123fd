// Reading and writing descriptors and streams: interrupt-safe and complete
// transfers, descriptor-to-descriptor copying, inputs where "-" means standard
// input, lines and whole files in memory, the terminal size, yes/no answers,
// pid files, the monotonic clock and a few process-environment routines.
// Texts returned as char* are new allocations owned by the caller.
#pragma once

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

// The name applets pass when they have no file operand. It is recognised by
// its address, not its contents, so a file really called "standard input"
// still opens as a file.
inline constexpr char STDIN_NAME[] = "standard input";

// True for "-" and for STDIN_NAME itself.
bool is_stdin_name(const char* name);

// Set by write_pidfile when it wrote a regular file; daemons remove their pid
// file at exit only when this is set.
extern bool pidfile_written;

// Counts, or -1 with errno. The full_* forms return the count transferred
// before an error, and -1 only when the error came first.
ssize_t read_retry(int fd, void* buffer, size_t size);
ssize_t full_read(int fd, void* buffer, size_t size);
ssize_t full_write(int fd, const void* data, size_t size);
// Dies with "short read" unless all size bytes arrive.
void read_exact_or_die(int fd, void* buffer, size_t size);

ssize_t read_file_to_buffer(const char* path, void* buffer, size_t size);
// At most SMALL_FILE_SIZE - 1 bytes, always terminated; the text is empty and
// the result -1 when the file cannot be opened or read.
inline constexpr size_t SMALL_FILE_SIZE = 1024;
ssize_t read_small_file(const char* path, char (&buffer)[SMALL_FILE_SIZE]);
// Everything up to end of file (at most 2147479552 bytes), NUL-terminated;
// null on a read error. length may be null.
char* read_whole_fd(int fd, size_t* length = nullptr);

// limit 0: no limit; limit > 0: at most limit bytes; limit < 0: at most -limit
// bytes, and write errors only stop the writing, not the counting. to < 0
// reads and counts only. Read and write errors are reported. Returns the
// count, or -1.
int64_t copy_fd_limited(int from, int to, int64_t limit);
int64_t copy_fd_all(int from, int to);
// names: null-terminated; null or empty means standard input. Returns 0, or 1
// when any open or copy failed (all are tried).
int print_files_to_stdout(char* const* names);

// On failure the line is "<applet>: <path>: <error>" and the result null.
FILE* fopen_or_warn(const char* path, const char* mode);
FILE* fopen_input(const char* name);
FILE* fopen_input_or_exit(const char* name);
int open_input(const char* name);
// Non-zero when the stream had its error flag set (errno is then EIO) or
// fclose failed. Standard input is checked but not closed.
int close_stream(FILE* stream);

// A line up to and including '\n', or up to and including a NUL byte, or up
// to end of file; null when nothing was read. length (may be null) counts the
// bytes before the added terminator.
char* read_line_keep_newline(FILE* stream, size_t* length = nullptr);
// The same without the trailing '\n'.
char* read_line(FILE* stream, size_t* length = nullptr);

// poll, repeated after EINTR and ENOMEM; other failures are reported ("poll").
int poll_retry(struct pollfd* fds, nfds_t count, int timeout_ms);
// read that waits for input instead of failing with EAGAIN.
ssize_t read_wait_if_nonblocking(int fd, void* buffer, size_t size);
// Both return the flags as they were before, or -1.
int set_nonblocking(int fd);
int clear_nonblocking(int fd);
int set_close_on_exec(int fd);

// fd -1 picks the first terminal among 1, 2, 0, else /dev/tty. LINES and
// COLUMNS override the terminal; values outside 2..29999 become 24 and 80.
// height may be null. Non-zero when neither the terminal nor the environment
// gave a size.
int get_terminal_size(int fd, unsigned* width, unsigned* height = nullptr);

// Flushes all output, reads a line from standard input: true when its first
// character other than space or tab is 'y' or 'Y'.
bool ask_yes();

// Writes "<pid>\n"; a null path or an open failure does nothing.
void write_pidfile(const char* path);

uint64_t monotonic_us();
uint64_t monotonic_ms();

// getcwd; failures other than a short buffer are reported, giving null.
char* current_directory();
char* read_symlink(const char* path);
// The same relative to an open directory (AT_FDCWD for the current one).
char* read_symlink_at(int dir_fd, const char* name);
// Reports "<path>: cannot read link: <why>" on failure.
char* read_symlink_or_warn(const char* path);
char* real_path(const char* path);
// The node name, or "?" when it is empty.
char* host_name();
void setenv_or_die(const char* name, const char* value);
// Unsets the variable named by the part of text before the first '='.
void unsetenv_assignment(const char* text);
