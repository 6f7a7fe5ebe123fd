// tee: copies standard input to standard output and to every named file.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "filter_io.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"

namespace {

enum : uint32_t { OPT_a = 1 << 0, OPT_i = 1 << 1 };

constexpr size_t BLOCK = 64 * 1024;

struct Sink {
  const char* name;
  int fd;
  int error;  // errno of the first failed write, or 0
};

}  // namespace

int tee_main(int, char** argv) {
  uint32_t bits = scan_options(argv, "ai");
  if (bits & OPT_i) signal(SIGINT, SIG_IGN);
  int flags = O_WRONLY | O_CREAT | ((bits & OPT_a) ? O_APPEND : O_TRUNC);

  int status = 0;
  std::vector<Sink> sinks;
  sinks.push_back({"standard output", 1, 0});
  for (char** name = argv + optind; *name; ++name) {
    if (is_stdin_name(*name)) {
      // "-" is standard output once more.
      sinks.push_back({"standard output", 1, 0});
      continue;
    }
    int fd = open_or_warn(*name, flags, 0666);
    if (fd < 0) {
      status = 1;
      continue;
    }
    sinks.push_back({*name, fd, 0});
  }

  // A reader that goes away must not end the copy to the others.
  signal(SIGPIPE, SIG_IGN);
  char* block = (char*)alloc_or_die(BLOCK);
  for (;;) {
    long n = filter::read_block(0, block, BLOCK);
    if (n < 0) {
      report_errno("read error");
      status = 1;
      break;
    }
    if (n == 0) break;
    for (Sink& s : sinks) {
      if (s.error) continue;
      if (full_write(s.fd, block, (size_t)n) != n) s.error = errno ? errno : EIO;
    }
  }
  for (Sink& s : sinks) {
    if (s.fd != 1 && close(s.fd) != 0 && !s.error) s.error = errno;
    if (s.error) {
      errno = s.error;
      report_errno_text(s.name);
      status = 1;
    }
  }
  free(block);
  return status;
}
