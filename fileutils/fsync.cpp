// fsync: flushes the named files to their devices.
#include <fcntl.h>
#include <unistd.h>

#include "vorbix/diag.h"
#include "vorbix/options.h"

namespace {
// Flushes the operands one by one; one that fails is reported and turns the result to 1, but the
// rest are still handled.
enum { FSYNC_DATA_ONLY = 1 << 0 };
}

int fsync_main(int, char** argv) {
  uint32_t opts = scan_options(argv, "^d" "\0" "-1");
  int status = 0;
  for (char** name = argv + optind; *name; ++name) {
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open.
    int fd = open_or_warn(*name, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
      status = 1;
      continue;
    }
    if ((opts & FSYNC_DATA_ONLY ? fdatasync(fd) : fsync(fd)) != 0) {
      report_errno("%s", *name);
      status = 1;
    }
    close(fd);
  }
  return status;
}
