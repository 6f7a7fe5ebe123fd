// touch: sets file times, making missing files. Runs inside the caller's
// process: every descriptor it opens is closed before it returns.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "vorbix/diag.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

// Works out one pair of times from the options, then applies it to each file in turn. A file that
// doesn't exist is created unless -c is given. Failures on a file are reported and set the status
// to 1, while a bad reference or date ends the run before any file is touched.
enum : uint32_t {
  TOUCH_NO_CREATE = 1u << 0,
  TOUCH_NO_DEREFERENCE = 1u << 1,
  TOUCH_REFERENCE = 1u << 2,
  TOUCH_DATE = 1u << 3,
  TOUCH_STAMP = 1u << 4,
  TOUCH_ACCESS = 1u << 5,
  TOUCH_MODIFICATION = 1u << 6,
};

constexpr char touch_long_options[] =
    "no-create\0\0c"
    "no-dereference\0\0h"
    "reference\0\1r"
    "date\0\1d";

}  // namespace

int touch_main(int, char** argv) {
  const char* reference = nullptr;
  const char* date = nullptr;
  // -d and -t both store their text in date, so one parsing path serves them.
  uint32_t options = scan_options_long(argv,
                                       "^chr:d:t:amf"
                                       "\0"
                                       "-1:r--t:t--r",
                                       touch_long_options, &reference, &date, &date);
  // times[0] is the access time and times[1] the modification time. With UTIME_NOW in tv_nsec the
  // kernel ignores tv_sec.
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = 0;
  times[0].tv_nsec = times[1].tv_nsec = UTIME_NOW;
  if (options & TOUCH_REFERENCE) {
    struct stat status;
    stat_or_die(reference, &status);
    times[0] = status.st_atim;
    times[1] = status.st_mtim;
  }
  if (options & (TOUCH_DATE | TOUCH_STAMP)) {
    time_t now = time(nullptr);
    struct tm broken_down;
    localtime_r(&now, &broken_down);
    parse_date_text(date, &broken_down);
    // Makes mktime work out whether summer time applies on the given date, instead of keeping
    // today's setting.
    broken_down.tm_isdst = -1;
    time_t when = mktime(&broken_down);
    if (when == time_t(-1)) die("invalid date '%s'", date);
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = 0;
  }
  const uint32_t which = options & (TOUCH_ACCESS | TOUCH_MODIFICATION);
  // -a alone leaves the modification time as it is, and -m alone the access time. With both or
  // neither, both times are set.
  if (which == TOUCH_ACCESS) times[1].tv_nsec = UTIME_OMIT;
  if (which == TOUCH_MODIFICATION) times[0].tv_nsec = UTIME_OMIT;
  const bool explicit_time = options & (TOUCH_REFERENCE | TOUCH_DATE | TOUCH_STAMP);
  const int at_flags = (options & TOUCH_NO_DEREFERENCE) ? AT_SYMLINK_NOFOLLOW : 0;

  int status = 0;
  for (char** file = argv + optind; *file; ++file) {
    if (utimensat(AT_FDCWD, *file, times, at_flags) == 0) continue;
    if (errno != ENOENT) {
      report_errno_text(*file);
      status = 1;
      continue;
    }
    // A missing file under -c is no error, so the status is unchanged.
    if (options & TOUCH_NO_CREATE) continue;
    int fd = open(*file, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      report_errno_text(*file);
      status = 1;
      continue;
    }
    // A new file already carries the current time, so only times from -r, -d or -t need setting.
    if (explicit_time && futimens(fd, times) != 0) {
      report_errno_text(*file);
      status = 1;
    }
    close_or_die(fd);
  }
  return status;
}
