// Fuzz target: the tar reader (headers, long names, pax records, the
// filter) over arbitrary bytes, run as "tar tv" and "tar xO" inside this
// process so that its fatal errors come back here instead of exiting.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"

namespace {

int prepare_input(const uint8_t* data, size_t size) {
  static char path[] = "/tmp/vorbix-tar-fuzz-XXXXXX";
  static int fd = -1;
  if (fd < 0) {
    fd = mkstemp(path);
    if (fd < 0) abort();
    unlink(path);
  }
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size) abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = prepare_input(data, size);
  char file[32];
  snprintf(file, sizeof file, "/proc/self/fd/%d", fd);
  diagnostic_mode = 0;
  char tar[] = "tar", list[] = "-tvvf", out[] = "-xOf", name[] = "dir";
  char* list_args[] = {tar, list, file, nullptr};
  char* out_args[] = {tar, out, file, name, nullptr};
  // Listings and extracted data are of no interest: standard output goes
  // to /dev/null while tar runs.
  fflush(stdout);
  int saved_stdout = dup(1);
  int null_fd = open("/dev/null", O_WRONLY);
  if (saved_stdout < 0 || null_fd < 0) abort();
  dup2(null_fd, 1);
  close(null_fd);
  int index = find_applet_index("tar");
  run_applet_in_process(index, list_args);
  run_applet_in_process(index, out_args);
  fflush(stdout);
  dup2(saved_stdout, 1);
  close(saved_stdout);
  return 0;
}
