// usleep: waits a number of microseconds.
#include <errno.h>
#include <time.h>

#include "vorbix/applets.h"
#include "vorbix/numbers.h"

int usleep_main(int argc, char** argv) {
  if (argc < 2) show_usage();
  uint32_t us = parse_number_or_die(argv[1], 10, 0, UINT32_MAX, nullptr);
  // nanosleep rather than usleep: usleep may refuse a second or more.
  struct timespec request = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
  return 0;
}
