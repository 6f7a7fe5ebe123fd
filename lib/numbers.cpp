// Numbers to and from text: the dying parsers, the strict conversions, decimal
// and human-readable output, and the date forms of date and touch.
#include "vorbix/numbers.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorbix/diag.h"

namespace {

[[noreturn]] void die_invalid_number(const char* text) {
  die("invalid number '%s'", text);
}

[[noreturn]] void die_out_of_range(const char* text, uint64_t min, uint64_t max) {
  die("number %s is not in %llu..%llu range", text, (unsigned long long)min,
      (unsigned long long)max);
}

bool is_number_lead_refused(char c) {
  // strtoull would skip whitespace and accept a sign; the parsers do not.
  return c == ' ' || (c >= '\t' && c <= '\r') || c == '+' || c == '-';
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The common body of the dying parsers. limit is the largest value the width
// holds (2^32-1 or 2^64-1): the conversion is done in 64 bits everywhere, so
// the 32-bit forms give the same verdict on 32- and 64-bit targets.
uint64_t parse_ranged(const char* text, int base, uint64_t min, uint64_t max, uint64_t limit,
                      const SuffixMultiplier* suffixes) {
  if (is_number_lead_refused(text[0])) die_invalid_number(text);

  int saved_errno = errno;
  errno = 0;
  char* rest;
  unsigned long long value = strtoull(text, &rest, base);
  if (errno != 0 || rest == text || value > limit) die_invalid_number(text);
  errno = saved_errno;

  if (suffixes) {
    const SuffixMultiplier* entry = suffixes;
    for (; entry->multiplier != 0; ++entry) {
      if (strcmp(entry->suffix, rest) == 0) break;
    }
    if (entry->multiplier != 0) {
      unsigned long long product;
      if (__builtin_mul_overflow(value, (unsigned long long)entry->multiplier, &product) ||
          product > limit)
        die_out_of_range(text, min, max);
      value = product;
    } else if (*rest) {
      die_invalid_number(text);
    }
  } else if (*rest) {
    die_invalid_number(text);
  }

  if (value < min || value > max) die_out_of_range(text, min, max);
  return value;
}

// The common body of the strict conversions: converts an unsigned magnitude
// no larger than limit. Sets errno and returns the value, or ULLONG_MAX with
// ERANGE (the callers turn that into all bits set of their width).
unsigned long long strict_magnitude(const char* text, char** end, int base,
                                    unsigned long long limit) {
  if (end) *end = const_cast<char*>(text);
  // Only a digit or letter may start the number: strtoull itself would skip
  // whitespace and take a sign.
  if (!is_ascii_alnum(text[0])) {
    errno = ERANGE;
    return ULLONG_MAX;
  }
  errno = 0;
  char* stop;
  unsigned long long value = strtoull(text, &stop, base);
  if (end) *end = stop;
  if (errno != 0 || value > limit || is_ascii_alnum(*stop)) {
    errno = ERANGE;
    return ULLONG_MAX;
  }
  if (*stop) errno = EINVAL;
  return value;
}

// Signed forms: one '-' before the magnitude; the magnitude may reach one more
// than max for the negative side.
long long strict_signed(const char* text, char** end, int base, long long max) {
  bool negative = text[0] == '-';
  unsigned long long limit = (unsigned long long)max + (negative ? 1 : 0);
  unsigned long long magnitude = strict_magnitude(text + negative, end, base, limit);
  if (errno == ERANGE) return -1;
  if (!negative) return (long long)magnitude;
  // -(max + 1) is the most negative value; written without overflowing.
  return magnitude == 0 ? 0 : -(long long)(magnitude - 1) - 1;
}

char number_text[12];  // "-2147483648" and its NUL

char* result_ring[4];
unsigned result_ring_next;

constexpr char size_unit_letters[] = {0, 'K', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y'};

[[noreturn]] void die_invalid_date(const char* text) {
  die("invalid date '%s'", text);
}

// Two-digit years name the century nearest to the current one (within 50
// years), as long as the current year is not before 1950.
int widen_two_digit_year(unsigned digits, int current) {
  if (current <= 49) return (int)digits;
  int century = (current + 1900) / 100 * 100 - 1900;
  int year = century + (int)digits;
  if (year < current - 50)
    year += 100;
  else if (year > current + 50)
    year -= 100;
  return year;
}

// The compact forms: 2, 4, 6, 8, 10 or 12 digits, optionally followed by '.'
// and the seconds.
void parse_compact_date(const char* text, struct tm* tm) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
  char after = 0;
  int wanted;
  int got;
  size_t digits = strspn(text, "0123456789");
  switch (digits) {
    case 2:
      wanted = 1;
      got = sscanf(text, "%2u%c", &minute, &after);
      break;
    case 4:
      wanted = 2;
      got = sscanf(text, "%2u%2u%c", &hour, &minute, &after);
      break;
    case 6:
      wanted = 3;
      got = sscanf(text, "%2u%2u%2u%c", &day, &hour, &minute, &after);
      break;
    case 8:
      wanted = 4;
      got = sscanf(text, "%2u%2u%2u%2u%c", &month, &day, &hour, &minute, &after);
      break;
    case 10:
      wanted = 5;
      got = sscanf(text, "%2u%2u%2u%2u%2u%c", &year, &month, &day, &hour, &minute, &after);
      break;
    case 12:
      wanted = 5;
      got = sscanf(text, "%4u%2u%2u%2u%2u%c", &year, &month, &day, &hour, &minute, &after);
      break;
    default:
      die_invalid_date(text);
  }
  if (got < wanted) die_invalid_date(text);

  // Each form gives its fields from the minute upwards.
  tm->tm_min = (int)minute;
  if (wanted >= 2) tm->tm_hour = (int)hour;
  if (wanted >= 3) tm->tm_mday = (int)day;
  if (wanted >= 4) tm->tm_mon = (int)month - 1;
  if (wanted == 5) {
    tm->tm_year = digits == 12 ? (int)year - 1900 : widen_two_digit_year(year, tm->tm_year);
  }

  tm->tm_sec = 0;
  if (got > wanted) {
    // The character after the digits: only '.' and the seconds may follow.
    if (after != '.') die_invalid_date(text);
    const char* dot = strchr(text, '.');
    unsigned seconds;
    char extra;
    if (sscanf(dot + 1, "%u%c", &seconds, &extra) != 1 || seconds > 60)
      die_invalid_date(text);
    tm->tm_sec = (int)seconds;
  }

  // Signed: a month written "00" is -1 here and passes, as it always has.
  if (tm->tm_min >= 60 || tm->tm_hour >= 24 || tm->tm_mday >= 32 || tm->tm_mon >= 12)
    die_invalid_date(text);
}

// The forms with a colon: [[[YYYY.]MM.DD-]hh:mm or YYYY-MM-DD hh:mm, each with
// an optional ":ss".
void parse_clock_date(const char* text, struct tm* tm) {
  unsigned year, month, day, hour, minute;
  char after;
  int got;
  int wanted;
  if ((got = sscanf(text, "%u:%u%c", &hour, &minute, &after)) >= 2) {
    wanted = 2;
  } else if ((got = sscanf(text, "%u.%u-%u:%u%c", &month, &day, &hour, &minute, &after)) >= 4) {
    wanted = 4;
    tm->tm_mon = (int)month - 1;
    tm->tm_mday = (int)day;
  } else if ((got = sscanf(text, "%u.%u.%u-%u:%u%c", &year, &month, &day, &hour, &minute,
                           &after)) >= 5 ||
             (got = sscanf(text, "%u-%u-%u %u:%u%c", &year, &month, &day, &hour, &minute,
                           &after)) >= 5) {
    wanted = 5;
    tm->tm_year = (int)year - 1900;
    tm->tm_mon = (int)month - 1;
    tm->tm_mday = (int)day;
  } else {
    die_invalid_date(text);
  }
  tm->tm_hour = (int)hour;
  tm->tm_min = (int)minute;

  if (got > wanted) {
    if (after != ':') die_invalid_date(text);
    unsigned seconds;
    char extra;
    if (sscanf(strrchr(text, ':') + 1, "%u%c", &seconds, &extra) != 1) die_invalid_date(text);
    tm->tm_sec = (int)seconds;
  }
}

// YYYY-MM-DD with an optional hour; true when the text has that form.
bool parse_day_date(const char* text, struct tm* tm) {
  unsigned year, month, day, hour;
  char after;
  int got = sscanf(text, "%u-%u-%u %u%c", &year, &month, &day, &hour, &after);
  if (got >= 4) {
    if (got > 4) die_invalid_date(text);
    tm->tm_hour = (int)hour;
  } else {
    got = sscanf(text, "%u-%u-%u%c", &year, &month, &day, &after);
    if (got < 3) return false;
    if (got > 3) die_invalid_date(text);
  }
  tm->tm_year = (int)year - 1900;
  tm->tm_mon = (int)month - 1;
  tm->tm_mday = (int)day;
  return true;
}

}  // namespace

uint32_t parse_number_or_die(const char* text, int base, uint32_t min, uint32_t max,
                             const SuffixMultiplier* suffixes) {
  return (uint32_t)parse_ranged(text, base, min, max, UINT32_MAX, suffixes);
}

uint64_t parse_number64_or_die(const char* text, int base, uint64_t min, uint64_t max,
                               const SuffixMultiplier* suffixes) {
  return parse_ranged(text, base, min, max, UINT64_MAX, suffixes);
}

uint32_t parse_decimal_range_or_die(const char* text, uint32_t min, uint32_t max) {
  return parse_number_or_die(text, 10, min, max, nullptr);
}

uint32_t parse_decimal_suffixed_or_die(const char* text, const SuffixMultiplier* suffixes) {
  return parse_number_or_die(text, 10, 0, UINT32_MAX, suffixes);
}

uint64_t parse_decimal64_suffixed_or_die(const char* text, const SuffixMultiplier* suffixes) {
  return parse_number64_or_die(text, 10, 0, UINT64_MAX, suffixes);
}

int parse_nonnegative_int_or_die(const char* text) {
  return (int)parse_number_or_die(text, 10, 0, INT32_MAX, nullptr);
}

uint32_t strtou_strict(const char* text, char** end, int base) {
  unsigned long long value = strict_magnitude(text, end, base, UINT32_MAX);
  return errno == ERANGE ? UINT32_MAX : (uint32_t)value;
}

unsigned long long strtoull_strict(const char* text, char** end, int base) {
  return strict_magnitude(text, end, base, ULLONG_MAX);
}

int32_t strtoi_strict(const char* text, char** end, int base) {
  return (int32_t)strict_signed(text, end, base, INT32_MAX);
}

long long strtoll_strict(const char* text, char** end, int base) {
  return strict_signed(text, end, base, LLONG_MAX);
}

const char* unsigned_to_text(uint32_t value) {
  snprintf(number_text, sizeof number_text, "%lu", (unsigned long)value);
  return number_text;
}

const char* int_to_text(int32_t value) {
  snprintf(number_text, sizeof number_text, "%ld", (long)value);
  return number_text;
}

char* keep_result_text(char* text) {
  free(result_ring[result_ring_next]);
  result_ring[result_ring_next] = text;
  result_ring_next = (result_ring_next + 1) % 4;
  return text;
}

const char* human_readable_size(unsigned long long size, unsigned long long block_size,
                                unsigned long long display_unit) {
  if (size == 0) return "0";
  // A size beyond 64 bits saturates rather than wrapping to a small number.
  if (block_size > 1 && __builtin_mul_overflow(size, block_size, &size)) size = ULLONG_MAX;

  if (display_unit) {
    // (size + unit / 2) / unit, without the sum overflowing.
    unsigned long long count = size / display_unit;
    if (size % display_unit >= display_unit - display_unit / 2) ++count;
    return keep_result_text(format_or_die("%llu", count));
  }

  unsigned unit = 0;
  unsigned tenth = 0;
  while (size >= 1024) {
    tenth = (unsigned)(((size % 1024) * 10 + 512) / 1024);
    size /= 1024;
    ++unit;
  }
  if (tenth >= 10) {
    ++size;
    tenth = 0;
  }
  if (unit == 0) return keep_result_text(format_or_die("%llu", size));
  if (block_size == 0) {
    if (tenth >= 5) ++size;
    return keep_result_text(format_or_die("%llu%c", size, size_unit_letters[unit]));
  }
  return keep_result_text(format_or_die("%llu.%u%c", size, tenth, size_unit_letters[unit]));
}

char* hex_encode(char* destination, const void* bytes, size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    *destination++ = digits[in[i] >> 4];
    *destination++ = digits[in[i] & 0x0f];
  }
  return destination;
}

int parse_date_text(const char* text, struct tm* broken_down) {
  if (strchr(text, ':')) {
    parse_clock_date(text, broken_down);
  } else if (strchr(text, '-') && parse_day_date(text, broken_down)) {
    // stored
  } else if (text[0] == '@') {
    long long seconds = strtoll_strict(text + 1, 10);
    time_t when = (time_t)seconds;
    struct tm converted;
    if (errno != 0 || (long long)when != seconds || !localtime_r(&when, &converted))
      die_invalid_date(text);
    *broken_down = converted;
  } else {
    parse_compact_date(text, broken_down);
  }
  return 1;
}

char* format_local_time(char* buffer, size_t size, const time_t* time, const char* format) {
  if (size == 0) return buffer;
  time_t now;
  if (!time) {
    now = ::time(nullptr);
    time = &now;
  }
  struct tm local;
  size_t length = 0;
  if (localtime_r(time, &local)) length = strftime(buffer, size, format, &local);
  buffer[length] = '\0';
  return buffer + length;
}
