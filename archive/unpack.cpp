// The per-file driver of gzip, gunzip and zcat: picks input and output for
// each operand, runs the (de)compressor, and either keeps the result (times,
// removal of the input) or removes the partial output.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/gzip.h"
#include "vorbix/io.h"

namespace {

// The output file being written, for the interrupt handler: a partial file
// must not survive an interrupted run. Plain data; the handler only unlinks
// it (async-signal-safe) and ends the process by the same signal.
const char* volatile output_in_progress;

void remove_partial_output(int sig) {
  const char* name = output_in_progress;
  if (name) unlink(name);
  signal(sig, SIG_DFL);
  raise(sig);
}

void guard_output(const char* name) {
  output_in_progress = name;
  static bool installed;
  if (installed || !name) return;
  installed = true;
  static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int sig : signals) {
    struct sigaction old;
    // A signal the caller ignores (nohup, background job) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    signal(sig, remove_partial_output);
  }
}

struct Operand {
  const char* name;  // null: standard input
  unsigned flags;
  Decompressor run;
  NameRule rule;
};

// One operand; 0 or 1.
int unpack_one(const Operand& op) {
  bool from_stdin = !op.name || is_stdin_name(op.name);
  int in_fd = 0;
  struct stat in_status {};
  if (!from_stdin) {
    in_fd = open(op.name, O_RDONLY);
    if (in_fd < 0 || fstat(in_fd, &in_status) != 0) {
      report_errno("can't open '%s'", op.name);
      if (in_fd >= 0) close(in_fd);
      return 1;
    }
  }

  if (!(op.flags & UNPACK_FORCE) && isatty(in_fd))
    die("compressed data not read from terminal, use -f to force it");

  if (op.flags & UNPACK_SEAMLESS) {
    UnpackJob job = open_gzip_or_die(in_fd);
    pid_t child = start_decompressor_child(in_fd, job.magic_consumed, op.run);
    int status = 0;
    if (copy_fd_all(in_fd, 1) < 0) {
      kill(child, SIGTERM);
      wait_for_exit_status(child);
      exit_with_failure_code();
    }
    // The data is sound only if the decompressor says so.
    if (wait_for_exit_status(child) != 0) status = 1;
    if (in_fd != 0) close(in_fd);
    return status;
  }

  int out_fd = 1;
  char* out_name = nullptr;
  if (op.flags & UNPACK_TEST) {
    out_fd = open("/dev/null", O_WRONLY);
    if (out_fd < 0) die_errno("can't open '%s'", "/dev/null");
  } else if (!from_stdin && !(op.flags & UNPACK_TO_STDOUT)) {
    out_name = op.rule(op.name);
    if (!out_name) {
      report_error("%s: unknown suffix - ignored", op.name);
      close(in_fd);
      return 1;
    }
    if (op.flags & UNPACK_FORCE) unlink(out_name);
    out_fd = open(out_name, O_WRONLY | O_CREAT | O_EXCL, in_status.st_mode & 07777);
    if (out_fd < 0) {
      report_errno("can't open '%s'", out_name);
      free(out_name);
      close(in_fd);
      return 1;
    }
    guard_output(out_name);
    // The umask must not narrow the input's permissions.
    fchmod(out_fd, in_status.st_mode & 07777);
  }

  UnpackJob job{};
  job.source_fd = in_fd;
  job.destination_fd = out_fd;
  int status = op.run(&job) < 0 ? 1 : 0;

  if (out_name) {
    if (status == 0 && job.mtime) {
      struct timespec times[2];
      times[0].tv_sec = times[1].tv_sec = (time_t)job.mtime;
      times[0].tv_nsec = times[1].tv_nsec = 0;
      futimens(out_fd, times);
    }
    if (close(out_fd) != 0) {
      unlink(out_name);
      die_errno("close failed");
    }
    guard_output(nullptr);
    if (status != 0) {
      unlink(out_name);
    } else if (!(op.flags & UNPACK_KEEP) && unlink(op.name) != 0) {
      die_errno("can't remove file '%s'", op.name);
    }
    free(out_name);
  } else if (op.flags & UNPACK_TEST) {
    close(out_fd);
  }
  if (in_fd != 0) close(in_fd);
  return status;
}

char* replace_suffix(const char* name, size_t keep, const char* suffix) {
  size_t extra = strlen(suffix);
  char* out = (char*)alloc_or_die(keep + extra + 1);
  memcpy(out, name, keep);
  memcpy(out + keep, suffix, extra + 1);
  return out;
}

}  // namespace

char* gunzip_output_name(const char* input_name) {
  size_t n = strlen(input_name);
  if (n >= 3 && strcmp(input_name + n - 3, ".gz") == 0) return replace_suffix(input_name, n - 3, "");
  if (n >= 4 && strcmp(input_name + n - 4, ".tgz") == 0)
    return replace_suffix(input_name, n - 4, ".tar");
  return nullptr;
}

char* gzip_output_name(const char* input_name) {
  return format_or_die("%s.%s", input_name, "gz");
}

int unpack_files(char** operands, Decompressor decompressor, NameRule rule, unsigned flags) {
  Operand op{nullptr, flags, decompressor, rule};
  int status = 0;
  bool wrote_stdout = false;
  if (!*operands) {
    status = unpack_one(op);
    wrote_stdout = !(flags & UNPACK_TEST);
  }
  for (; *operands; ++operands) {
    op.name = *operands;
    status |= unpack_one(op);
    if (is_stdin_name(op.name) || (flags & (UNPACK_TO_STDOUT | UNPACK_SEAMLESS)))
      wrote_stdout = !(flags & UNPACK_TEST);
  }
  if (wrote_stdout && close(1) != 0 && errno != EBADF) die_errno("close failed");
  return status;
}
