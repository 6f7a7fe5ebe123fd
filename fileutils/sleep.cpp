// sleep: waits for the sum of its operands, in seconds with optional units.
#include <errno.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/numbers.h"

namespace {

void sleep_seconds(uint64_t seconds) {
  // time_t may be 32 bits: sleep in slices that fit in any of them.
  while (seconds) {
    uint64_t slice = seconds < 0x7fffffff ? seconds : 0x7fffffff;
    struct timespec request = {(time_t)slice, 0};
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
    seconds -= slice;
  }
}

}  // namespace

int sleep_main(int argc, char** argv) {
  if (argc < 2) show_usage();
  if (strncasecmp(argv[1], "inf", 3) == 0) {
    for (;;) pause();
  }
  uint64_t total = 0;
  for (char** arg = argv + 1; *arg; ++arg)
    total += parse_number_or_die(*arg, 10, 0, UINT32_MAX, time_suffixes);
  sleep_seconds(total);
  return 0;
}
