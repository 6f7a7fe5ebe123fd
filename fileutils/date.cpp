// date: prints the time in a chosen format, or sets the system clock.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"
#include "vorbix/text.h"

namespace {

enum : uint32_t {
  DATE_RFC2822 = 1 << 0,
  DATE_SET = 1 << 1,
  DATE_UTC = 1 << 2,
  DATE_DATE = 1 << 3,
  DATE_REFERENCE = 1 << 4,
  DATE_ISO = 1 << 5,
  DATE_PARSE_FORMAT = 1 << 6,
};

constexpr char DATE_LONG_OPTIONS[] =
    "rfc-822\0" "\0" "R"
    "rfc-2822\0" "\0" "R"
    "set\0" "\1" "s"
    "utc\0" "\0" "u"
    "date\0" "\1" "d"
    "reference\0" "\1" "r";

constexpr char ISO_WORDS[] = "date\0hours\0minutes\0seconds\0ns\0";
enum { ISO_DATE, ISO_HOURS, ISO_MINUTES, ISO_SECONDS, ISO_NS };
// How much of the full ISO 8601 format each -I word keeps.
constexpr char ISO_FORMAT[] = "%Y-%m-%dT%H:%M:%S";
constexpr size_t ISO_LENGTHS[] = {8, 11, 14, 17, 17};

constexpr size_t DATE_BUFFER = 1024;

// "+0100" becomes "+01:00".
std::string offset_with_colon(const struct tm* tm) {
  char zone[16];
  if (!strftime(zone, sizeof zone, "%z", tm)) return "";
  if (strlen(zone) != 5) return zone;
  char text[8] = {zone[0], zone[1], zone[2], ':', zone[3], zone[4], '\0'};
  return text;
}

std::string iso_format(int word, const struct timespec& ts, const struct tm* tm) {
  std::string format(ISO_FORMAT, ISO_LENGTHS[word]);
  if (word == ISO_NS) {
    char ns[16];
    snprintf(ns, sizeof ns, ",%09ld", (long)ts.tv_nsec);
    format += ns;
  }
  // The offset text holds no '%', so it can go into the format as it is.
  if (word != ISO_DATE) format += offset_with_colon(tm);
  return format;
}

// The date text on top of today's date at midnight (or the reference's).
time_t parse_date_operand(const char* text, const char* strptime_format, time_t base) {
  struct tm tm;
  if (!localtime_r(&base, &tm)) die("invalid date '%s'", text);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  if (strptime_format) {
    const char* end = strptime(text, strptime_format, &tm);
    if (!end || *end) die("invalid date '%s'", text);
  } else {
    parse_date_text(text, &tm);
  }
  tm.tm_isdst = -1;  // daylight saving time as it was on that date
  errno = 0;
  time_t t = mktime(&tm);
  // mktime gives -1 both for failure and for 1969-12-31 23:59:59.
  if (t == (time_t)-1 && errno) die("invalid date '%s'", text);
  return t;
}

}  // namespace

int date_main(int, char** argv) {
  const char* date_text = nullptr;
  const char* reference = nullptr;
  const char* iso_word = nullptr;
  const char* strptime_format = nullptr;
  // -s and -d share one argument.
  uint32_t opts = scan_options_long(argv, "^Rs:ud:r:I::D:" "\0" "d--s:s--d:R--I:I--R",
                                    DATE_LONG_OPTIONS, &date_text, &date_text, &reference,
                                    &iso_word, &strptime_format);
  if (opts & DATE_UTC) setenv_or_die("TZ", "UTC0");
  int iso = ISO_DATE;
  if ((opts & DATE_ISO) && iso_word) {
    iso = find_keyword_prefix(ISO_WORDS, iso_word);
    if (iso < 0) show_usage();
  }

  char** operands = argv + optind;
  const char* format = nullptr;
  if (*operands && **operands == '+') format = *operands++ + 1;
  bool setting = opts & DATE_SET;
  if (!(opts & (DATE_SET | DATE_DATE)) && *operands) {
    date_text = *operands++;
    setting = true;
  }
  if (*operands) show_usage();

  struct timespec ts;
  if (opts & DATE_REFERENCE) {
    struct stat st;
    stat_or_die(reference, &st);
    ts = st.st_mtim;
  } else {
    clock_gettime(CLOCK_REALTIME, &ts);
  }

  int status = 0;
  if (date_text) {
    ts.tv_sec = parse_date_operand(date_text, (opts & DATE_PARSE_FORMAT) ? strptime_format : nullptr,
                                   ts.tv_sec);
    ts.tv_nsec = 0;
    if (setting && clock_settime(CLOCK_REALTIME, &ts) != 0) {
      // The date is still shown, but the caller must learn that the clock
      // kept its time.
      report_errno("can't set date");
      status = 1;
    }
  }

  struct tm tm_buffer;
  struct tm* tm = localtime_r(&ts.tv_sec, &tm_buffer);
  if (!tm) die("invalid date");
  std::string chosen;
  if (!format) {
    if (opts & DATE_RFC2822)
      format = "%a, %d %b %Y %H:%M:%S %z";
    else if (opts & DATE_ISO)
      format = (chosen = iso_format(iso, ts, tm)).c_str();
    else
      format = "%a %b %e %H:%M:%S %Z %Y";
  }
  char text[DATE_BUFFER];
  if (!*format || !strftime(text, sizeof text, format, tm)) text[0] = '\0';
  puts(text);
  flush_stdout_and_exit(status);
}
