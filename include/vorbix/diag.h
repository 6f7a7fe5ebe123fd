// Diagnostics, the exit path, the *_or_die wrappers and the daemon routine.
#pragma once

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

// Declared only by name: the prototypes below take pointers to these, so the socket and time
// headers need not be included here.
struct sockaddr;
struct timeval;

extern const char* running_applet_name;
// Eight bits cover the exit statuses 0..255 a parent can see.
extern uint8_t failure_exit_code;
extern uint8_t diagnostic_mode;
extern void (*die_hook)();

enum : uint8_t { DIAG_STDERR = 1, DIAG_SYSLOG = 2 };

// f is the position of the format, counted from 1, and a that of the first argument it consumes;
// the compiler then checks the arguments against the format.
#define VORBIX_PRINTF(f, a) __attribute__((format(printf, f, a)))

void report_error(const char* format, ...) VORBIX_PRINTF(1, 2);
void report_errno(const char* format, ...) VORBIX_PRINTF(1, 2);
[[noreturn]] void die(const char* format, ...) VORBIX_PRINTF(1, 2);
// errno must still hold the failure at the call, so nothing that may change it can come in
// between. yes_main passes a null format.
[[noreturn]] void die_errno(const char* format, ...) VORBIX_PRINTF(1, 2);
// Plain-text forms: the text is printed as it stands, '%' included.
void report_error_text(const char* text);
void report_errno_text(const char* text);
[[noreturn]] void die_text(const char* text);
[[noreturn]] void die_errno_text(const char* text);

[[noreturn]] void exit_with_failure_code();
[[noreturn]] void flush_stdout_and_exit(int status);
[[noreturn]] void flush_stdout_and_exit();
void die_if_stream_error(FILE* stream, const char* name);

// Writes the whole text to descriptor 2; no formatting, no stdio flush.
void write_string_to_stderr(const char* text);

void* alloc_or_die(size_t size);
void* zalloc_or_die(size_t size);
void* realloc_or_die(void* block, size_t size);
char* strdup_or_die(const char* text);
char* strndup_or_die(const char* text, size_t n);
void* memdup_or_die(const void* block, size_t n);
char* format_or_die(const char* format, ...) VORBIX_PRINTF(1, 2);
// The mode matters only when flags may create a file (O_CREAT); the form without it suits existing
// files.
int open_or_die(const char* path, int flags, mode_t mode);
int open_or_die(const char* path, int flags);
int open_or_warn(const char* path, int flags, mode_t mode);
FILE* fopen_or_die(const char* path, const char* mode);
DIR* opendir_or_die(const char* path);
int chdir_or_warn(const char* path);
void chdir_or_die(const char* path);
void chroot_or_die(const char* path);
void rename_or_die(const char* old_path, const char* new_path);
off_t lseek_or_die(int fd, off_t offset, int whence);
void stat_or_die(const char* path, struct stat* buffer);
int socket_or_die(int family, int type, int protocol);
void bind_or_die(int socket, const struct sockaddr* address, unsigned length);
ssize_t sendto_or_die(int socket, const void* data, size_t length, const struct sockaddr* address,
                      unsigned address_length);
void pipe_or_die(int fds[2]);
void dup2_or_die(int from, int to);
void move_fd_or_die(int from, int to);
void write_all_or_die(int fd, const void* data, size_t length);
void close_or_die(int fd);
// When giving up root, call this before setuid_or_die: once the user id is dropped, the process
// may no longer change its group.
void setgid_or_die(gid_t gid);
void setuid_or_die(uid_t uid);
void settimeofday_or_die(const struct timeval* time);
int ioctl_or_die(int fd, unsigned long request, void* argument, const char* format, ...)
    VORBIX_PRINTF(4, 5);

enum { DAEMON_DEVNULL_STDIO = 2, DAEMON_CLOSE_EXTRA_FDS = 4, DAEMON_ONLY_SANITIZE = 8 };
void daemonize(int flags);
void set_signal_handlers(uint32_t mask, void (*handler)(int));
// wait_for_exit_status gives a parent 0x180 + signal for a child killed by a signal, so SIGTERM
// (15) shows as 0x18f, distinct from every ordinary exit status.
[[noreturn]] void die_by_signal(int signal);
