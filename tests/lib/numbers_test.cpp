// Number parsing and formatting: suffix tables, ranges, the strict
// conversions, human-readable sizes and the date forms.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "vorbix/numbers.h"

namespace {

// Every dying path ends through die(): status 1 and one line on stderr.
#define EXPECT_DIES_WITH(statement, line) \
  EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), ::testing::Eq(std::string(line)))

// Picks the function under test, and with it which columns of a row count. The two suffixed forms
// take only the text and the suffix table, DecimalRange takes the text and both bounds, and
// NonNegative takes the text alone. Values such as base 10 in those rows are filler and changing
// them changes nothing.
enum class Parser { Number32, Number64, DecimalRange, DecimalSuffixed, Decimal64Suffixed, NonNegative };

// One call and its outcome. A null death means the row is accepted and expected is compared;
// otherwise the parser must exit and expected is ignored, which is why refused rows carry 0 there.
struct ParseCase {
  const char* name;
  Parser parser;
  const char* text;
  int base;
  // Kept at 64 bits so one table serves both widths. run_parser narrows them for Number32 and
  // DecimalRange, so a bound above 4294967295 in such a row would lose its high bits without
  // notice.
  uint64_t min, max;
  // Null means no suffix is accepted at all, so "5x" is then an invalid number.
  const SuffixMultiplier* suffixes;
  uint64_t expected;      // when accepted
  const char* death;      // the diagnostic line when refused, else null
};

// Widens each result to 64 bits so that one comparison with expected covers all the parsers. For a
// refused row the call is not meant to return, because the parser ends the process first.
uint64_t run_parser(const ParseCase& c) {
  switch (c.parser) {
    case Parser::Number32:
      return parse_number_or_die(c.text, c.base, (uint32_t)c.min, (uint32_t)c.max, c.suffixes);
    case Parser::Number64:
      return parse_number64_or_die(c.text, c.base, c.min, c.max, c.suffixes);
    case Parser::DecimalRange:
      return parse_decimal_range_or_die(c.text, (uint32_t)c.min, (uint32_t)c.max);
    case Parser::DecimalSuffixed:
      return parse_decimal_suffixed_or_die(c.text, c.suffixes);
    case Parser::Decimal64Suffixed:
      return parse_decimal64_suffixed_or_die(c.text, c.suffixes);
    case Parser::NonNegative:
      return (uint64_t)parse_nonnegative_int_or_die(c.text);
  }
  // Reached only with a value outside the enumerators, since each listed case returns. Without it
  // control could run off the end of a function that must return a value.
  return 0;
}

// Top values of the two widths, used both as the upper bound of "no limit" rows and as expected
// results.
constexpr uint64_t U32 = 4294967295u;
constexpr uint64_t U64 = ~0ull;

// A refusal has two wordings, and the rows keep them apart. Digits that do not fit the width are
// an "invalid number", while a value that parsed but lies outside the bounds is "not in range". So
// 4294967296 is invalid in the 32-bit form, but 5000000k, where 5000000 fits and 5000000 * 1024 =
// 5120000000 does not, is a range failure. The 64-bit form accepts the same text. The range line
// repeats the text as typed, suffix included: 2m is 120 seconds, above 100, and is reported as 2m.
const ParseCase kParse[] = {
    // Suffix tables.
    {"block k", Parser::DecimalSuffixed, "10k", 10, 0, 0, block_suffixes, 10240, nullptr},
    {"block b", Parser::DecimalSuffixed, "3b", 10, 0, 0, block_suffixes, 1536, nullptr},
    {"no suffix keeps the value", Parser::DecimalSuffixed, "7", 10, 0, 0, block_suffixes, 7, nullptr},
    {"find: bare number is 512-byte blocks", Parser::DecimalSuffixed, "5", 10, 0, 0,
     find_size_suffixes, 2560, nullptr},
    {"find: c is bytes", Parser::DecimalSuffixed, "5c", 10, 0, 0, find_size_suffixes, 5, nullptr},
    {"find: k", Parser::DecimalSuffixed, "5k", 10, 0, 0, find_size_suffixes, 5120, nullptr},
    {"dd kB is decimal", Parser::DecimalSuffixed, "2kB", 10, 0, 0, dd_suffixes, 2000, nullptr},
    {"dd K is binary", Parser::DecimalSuffixed, "2K", 10, 0, 0, dd_suffixes, 2048, nullptr},
    {"dd G", Parser::DecimalSuffixed, "3G", 10, 0, 0, dd_suffixes, 3221225472u, nullptr},
    {"time h", Parser::Number32, "2h", 10, 0, U32, time_suffixes, 7200, nullptr},
    {"time d", Parser::Number32, "1d", 10, 0, U32, time_suffixes, 86400, nullptr},
    {"32-bit top with no suffix", Parser::DecimalSuffixed, "4294967295", 10, 0, 0, block_suffixes,
     U32, nullptr},
    {"64-bit product beyond 32 bits", Parser::Decimal64Suffixed, "5000000k", 10, 0, 0,
     block_suffixes, 5120000000ull, nullptr},
    {"64-bit top", Parser::Decimal64Suffixed, "18446744073709551615", 10, 0, 0, nullptr, U64, nullptr},
    // Bases.
    {"base 0 hexadecimal", Parser::Number32, "0x1F", 0, 0, U32, nullptr, 31, nullptr},
    {"base 0 octal", Parser::Number32, "017", 0, 0, U32, nullptr, 15, nullptr},
    {"base 16 without prefix", Parser::Number32, "ff", 16, 0, U32, nullptr, 255, nullptr},
    {"range bounds are inclusive", Parser::DecimalRange, "10", 10, 1, 10, nullptr, 10, nullptr},
    {"range 0..0 takes 0", Parser::DecimalRange, "0", 10, 0, 0, nullptr, 0, nullptr},
    {"int top", Parser::NonNegative, "2147483647", 10, 0, 0, nullptr, 2147483647, nullptr},

    // Refused. Suffixes are case-sensitive and compared whole.
    {"upper-case K not in block table", Parser::DecimalSuffixed, "10K", 10, 0, 0, block_suffixes, 0,
     "vorbix: invalid number '10K'\n"},
    {"suffix without digits", Parser::DecimalSuffixed, "k", 10, 0, 0, block_suffixes, 0,
     "vorbix: invalid number 'k'\n"},
    {"doubled suffix", Parser::DecimalSuffixed, "10kk", 10, 0, 0, block_suffixes, 0,
     "vorbix: invalid number '10kk'\n"},
    {"suffix without a table", Parser::Number32, "5x", 10, 0, U32, nullptr, 0,
     "vorbix: invalid number '5x'\n"},
    // strtoul would skip whitespace and take a sign.
    {"leading space", Parser::DecimalRange, " 5", 10, 0, 10, nullptr, 0,
     "vorbix: invalid number ' 5'\n"},
    {"leading tab", Parser::DecimalRange, "\t5", 10, 0, 10, nullptr, 0,
     "vorbix: invalid number '\t5'\n"},
    {"leading plus", Parser::DecimalRange, "+5", 10, 0, 10, nullptr, 0,
     "vorbix: invalid number '+5'\n"},
    {"leading minus", Parser::Number64, "-5", 10, 0, U64, nullptr, 0,
     "vorbix: invalid number '-5'\n"},
    {"empty text", Parser::DecimalRange, "", 10, 0, 10, nullptr, 0, "vorbix: invalid number ''\n"},
    {"8 is no octal digit", Parser::Number32, "08", 0, 0, U32, nullptr, 0,
     "vorbix: invalid number '08'\n"},
    // Overflow of the width is an invalid number, on any host.
    {"32-bit overflow", Parser::DecimalSuffixed, "4294967296", 10, 0, 0, block_suffixes, 0,
     "vorbix: invalid number '4294967296'\n"},
    {"32-bit hexadecimal overflow", Parser::Number32, "0x100000000", 0, 0, U32, nullptr, 0,
     "vorbix: invalid number '0x100000000'\n"},
    {"64-bit overflow", Parser::Decimal64Suffixed, "18446744073709551616", 10, 0, 0, nullptr, 0,
     "vorbix: invalid number '18446744073709551616'\n"},
    // A suffix product that leaves the width is a range failure.
    {"32-bit suffix product", Parser::DecimalSuffixed, "5000000k", 10, 0, 0, block_suffixes, 0,
     "vorbix: number 5000000k is not in 0..4294967295 range\n"},
    {"64-bit suffix product", Parser::Decimal64Suffixed, "20000000000000000k", 10, 0, 0,
     block_suffixes, 0, "vorbix: number 20000000000000000k is not in 0..18446744073709551615 range\n"},
    {"above max", Parser::DecimalRange, "11", 10, 1, 10, nullptr, 0,
     "vorbix: number 11 is not in 1..10 range\n"},
    {"below min", Parser::DecimalRange, "0", 10, 1, 10, nullptr, 0,
     "vorbix: number 0 is not in 1..10 range\n"},
    {"range 0..0 refuses 1", Parser::DecimalRange, "1", 10, 0, 0, nullptr, 0,
     "vorbix: number 1 is not in 0..0 range\n"},
    {"suffixed value checked against max", Parser::Number32, "2m", 10, 0, 100, time_suffixes, 0,
     "vorbix: number 2m is not in 0..100 range\n"},
    {"int overflow", Parser::NonNegative, "2147483648", 10, 0, 0, nullptr, 0,
     "vorbix: number 2147483648 is not in 0..2147483647 range\n"},
};

TEST(ParseNumberOrDie, Cases) {
  for (const ParseCase& c : kParse) {
    SCOPED_TRACE(c.name);
    // EXPECT_EXIT runs the call in a child process, so the exit on a refused row leaves this loop
    // running and the following rows are still tried.
    if (c.death) {
      EXPECT_DIES_WITH(run_parser(c), c.death);
    } else {
      // Runs in the test process itself. A parser that wrongly refuses an accepted row therefore
      // exits the whole test program instead of failing one comparison.
      EXPECT_EQ(run_parser(c), c.expected);
    }
  }
}

TEST(ParseNumberOrDie, KeepsCallersErrno) {
  // The start value must not be 0: a parser that clears errno before converting and forgets to
  // restore it would then pass unnoticed.
  errno = EAGAIN;
  EXPECT_EQ(parse_number_or_die("12", 10, 0, 100, nullptr), 12u);
  EXPECT_EQ(errno, EAGAIN);
}

// Names the conversion by the signedness and width of its result. The enumerators are scoped, so
// U32 and U64 here do not clash with the constants above.
enum class Strict { U32, U64, I32, I64 };

// One strict conversion with the three things it reports: the value, errno and the end pointer.
struct StrictCase {
  const char* name;
  Strict kind;
  const char* text;
  int base;
  // Text lets one column hold signed and unsigned results of both widths, from
  // -9223372036854775808 to 18446744073709551615, which no single integer type can.
  const char* value;  // decimal rendering of the result
  // 0 means the whole text was the number. EINVAL means a good number followed by something else,
  // and the value is still usable: "12,5" gives 12. ERANGE means there is no usable value.
  int error;          // errno after the call
  int end;            // offset of *end, or -1 when not checked
};

// The value alone cannot show failure: 4294967295 is both the result of the valid "32-bit top" row
// and the failure value, so callers have to look at errno. A letter or digit right after the
// number spoils it, where a comma or colon does not. In base 8, "19" therefore fails instead of
// giving 1. The signed bottom is accepted although its magnitude, 2147483648, is refused without
// the minus.
const StrictCase kStrict[] = {
    {"whole text", Strict::U32, "42", 10, "42", 0, 2},
    {"comma after the number", Strict::U32, "12,5", 10, "12", EINVAL, 2},
    {"32-bit top", Strict::U32, "4294967295", 10, "4294967295", 0, 10},
    {"hexadecimal", Strict::U32, "ff", 16, "255", 0, 2},
    {"base 0 prefix", Strict::U32, "0x10", 0, "16", 0, 4},
    {"64-bit top", Strict::U64, "18446744073709551615", 10, "18446744073709551615", 0, -1},
    {"negative", Strict::I32, "-5", 10, "-5", 0, 2},
    {"negative then colon", Strict::I32, "-7:", 10, "-7", EINVAL, 2},
    {"32-bit signed bottom", Strict::I32, "-2147483648", 10, "-2147483648", 0, -1},
    {"32-bit signed top", Strict::I32, "2147483647", 10, "2147483647", 0, -1},
    {"64-bit signed bottom", Strict::I64, "-9223372036854775808", 10, "-9223372036854775808", 0, -1},
    {"minus zero", Strict::I64, "-0", 10, "0", 0, 2},

    // All bits set with ERANGE.
    {"letter after the number", Strict::U32, "12x", 10, "4294967295", ERANGE, -1},
    {"empty text", Strict::U32, "", 10, "4294967295", ERANGE, -1},
    {"leading space", Strict::U32, " 1", 10, "4294967295", ERANGE, -1},
    {"leading plus", Strict::U32, "+1", 10, "4294967295", ERANGE, -1},
    {"minus on an unsigned form", Strict::U32, "-1", 10, "4294967295", ERANGE, -1},
    {"32-bit overflow on any host", Strict::U32, "4294967296", 10, "4294967295", ERANGE, -1},
    {"digit the base does not allow", Strict::U32, "19", 8, "4294967295", ERANGE, -1},
    {"hexadecimal letter out of range", Strict::U32, "fg", 16, "4294967295", ERANGE, -1},
    {"prefix without digits", Strict::U32, "0x", 16, "4294967295", ERANGE, -1},
    {"first character a letter in base 10", Strict::U32, "a1", 10, "4294967295", ERANGE, -1},
    {"64-bit overflow", Strict::U64, "18446744073709551616", 10, "18446744073709551615", ERANGE, -1},
    {"signed overflow", Strict::I32, "2147483648", 10, "-1", ERANGE, -1},
    {"signed underflow", Strict::I32, "-2147483649", 10, "-1", ERANGE, -1},
    {"minus alone", Strict::I32, "-", 10, "-1", ERANGE, -1},
    {"two minus signs", Strict::I32, "--1", 10, "-1", ERANGE, -1},
    {"64-bit signed overflow", Strict::I64, "9223372036854775808", 10, "-1", ERANGE, -1},
};

TEST(StrictConversion, Cases) {
  for (const StrictCase& c : kStrict) {
    SCOPED_TRACE(c.name);
    char* end = nullptr;
    // The longest texts, such as 18446744073709551615 or the signed 64-bit bottom, take 20
    // characters and a terminator, so nothing is cut off.
    char rendered[32];
    errno = EBADF;  // the conversions must set errno in every outcome
    switch (c.kind) {
      case Strict::U32:
        snprintf(rendered, sizeof rendered, "%u", (unsigned)strtou_strict(c.text, &end, c.base));
        break;
      case Strict::U64:
        snprintf(rendered, sizeof rendered, "%llu", strtoull_strict(c.text, &end, c.base));
        break;
      case Strict::I32:
        snprintf(rendered, sizeof rendered, "%d", (int)strtoi_strict(c.text, &end, c.base));
        break;
      case Strict::I64:
        snprintf(rendered, sizeof rendered, "%lld", strtoll_strict(c.text, &end, c.base));
        break;
    }
    // Copied before the assertions, whose own library calls may change errno.
    int error = errno;
    EXPECT_STREQ(rendered, c.value);
    EXPECT_EQ(error, c.error);
    // The offset tells a caller where to go on reading: for "-7:" it is 2, the place of the colon.
    if (c.end >= 0) {
      EXPECT_EQ(end - c.text, c.end);
    }
  }
}

// A caller that does not need the end can pass null or use the form without that argument.
// Trailing text is still reported, through errno alone.
TEST(StrictConversion, EndPointerMayBeNull) {
  EXPECT_EQ(strtou_strict("9,", nullptr, 10), 9u);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(strtoll_strict("-9", 10), -9);
  // The first conversion left EINVAL behind, so 0 here shows that a success clears errno and does
  // not merely leave it untouched.
  EXPECT_EQ(errno, 0);
}

TEST(DecimalText, Extremes) {
  EXPECT_STREQ(unsigned_to_text(4294967295u), "4294967295");
  EXPECT_STREQ(unsigned_to_text(0), "0");
  // Written as a subtraction because 2147483648 does not fit an int, so the literal with a minus
  // would have a wider type. The value is also the one int whose negation overflows, which a
  // simple "negate, then print digits" would get wrong.
  EXPECT_STREQ(int_to_text(-2147483647 - 1), "-2147483648");
  EXPECT_STREQ(int_to_text(2147483647), "2147483647");
}

// The byte count is size * block, and unit chooses the form of the text. With unit 0 a letter is
// picked to suit the size; with any other unit the result is a plain count of such units.
struct SizeCase {
  const char* name;
  // Block 0 counts as single bytes but also drops the decimal: 1536 bytes give 1.5K with block 1
  // and 2K with block 0.
  unsigned long long size, block, unit;
  const char* expected;
};

// Rounding is done to tenths first. 2047 / 1024 is 1.999, whose tenth rounds up to 10 and carries,
// giving 2.0K. With block 0 the rounded tenth is rounded again: 1535 / 1024 is 1.499, then 1.5,
// then 2K, while 1126 becomes 1.1 and then 1K. With a unit, 2560 / 1024 = 2.5 gives 3. For the
// saturated size, 2^64 - 1 over 1024 rounds up to 2^54; adding half a unit before dividing would
// overflow and print a tiny number.
const SizeCase kSizes[] = {
    {"zero", 0, 1, 0, "0"},
    {"zero with a unit", 0, 1, 1024, "0"},
    {"one decimal", 1536, 1, 0, "1.5K"},
    {"block size 0 rounds away the decimal", 1536, 0, 0, "2K"},
    {"block size 0 rounds down", 1126, 0, 0, "1K"},
    {"block size 0 rounds the rounded tenth", 1535, 0, 0, "2K"},
    {"below 1024 has no unit letter", 1023, 1, 0, "1023"},
    {"below 1024, block size 0: digits only", 2, 0, 0, "2"},
    {"tenth of 10 carries", 2047, 1, 0, "2.0K"},
    {"blocks of 512", 3, 512, 0, "1.5K"},
    {"mega", 5 * 1048576ull + 104858, 1, 0, "5.1M"},
    {"display unit rounds half up", 2048 + 512, 1, 1024, "3"},
    {"display unit rounds down below half", 2048 + 511, 1, 1024, "2"},
    {"display unit", 2048, 1, 1024, "2"},
    {"display unit 1 is bytes", 12345, 1, 1, "12345"},
    // 2^55 blocks of 1 KiB is 2^65 bytes: saturates to 16 EiB - 1 instead of
    // wrapping to 0.
    {"product beyond 64 bits saturates", 1ull << 55, 1024, 0, "16.0E"},
    {"saturated size with a unit does not wrap", 1ull << 55, 1024, 1024, "18014398509481984"},
    {"64-bit top", ~0ull, 1, 0, "16.0E"},
};

TEST(HumanReadableSize, Cases) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(human_readable_size(c.size, c.block, c.unit), c.expected);
  }
}

TEST(HumanReadableSize, FourResultsStayValid) {
  // Callers format several sizes into one printf; the four latest must live.
  const char* a = human_readable_size(1024, 1, 0);
  const char* b = human_readable_size(2048, 1, 0);
  const char* c = human_readable_size(3072, 1, 0);
  const char* d = human_readable_size(4096, 1, 0);
  // The checks wait until all four calls are done. Checked one by one after each call, a single
  // shared buffer would pass too.
  EXPECT_STREQ(a, "1.0K");
  EXPECT_STREQ(b, "2.0K");
  EXPECT_STREQ(c, "3.0K");
  EXPECT_STREQ(d, "4.0K");
}

TEST(HexEncode, WritesNoTerminator) {
  const unsigned char bytes[] = {0x00, 0xab, 0x7f, 0xff};
  char out[10];
  // The filler makes a stray terminator or an extra digit visible in the last two bytes.
  memset(out, '#', sizeof out);
  char* end = hex_encode(out, bytes, sizeof bytes);
  // Two digits for each of the 4 bytes, so the returned pointer is where a caller would append or
  // put its own terminator.
  EXPECT_EQ(end, out + 8);
  // The length is given because the output has no terminator to stop at. The first byte, 0x00,
  // must still show as two digits.
  EXPECT_EQ(std::string(out, 10), "00ab7fff##");
}

// Broken-down time fields the date forms can touch.
struct Fields {
  // Counted as in struct tm: years from 1900 and months from 0, so 124 and 5 stand for June 2024.
  // Day, hour, minute and second are as written.
  int year, mon, mday, hour, min, sec;
};

// Saturday 2024-06-15 10:20:30, as the caller's "now".
constexpr Fields kNow = {124, 5, 15, 10, 20, 30};

// Clears the whole structure first, so that members outside Fields, such as tm_isdst and tm_wday,
// have a known value when the parser receives it.
struct tm make_tm(const Fields& f) {
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = f.year;
  t.tm_mon = f.mon;
  t.tm_mday = f.mday;
  t.tm_hour = f.hour;
  t.tm_min = f.min;
  t.tm_sec = f.sec;
  return t;
}

// Fixes the time zone before each date test, because the "@" forms and format_local_time go
// through local time and would otherwise depend on the host.
class DateText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument replaces a TZ that is already set. The setting stays in the process after
    // the test ends.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ now; the reentrant local time functions are not
    // required to reread it themselves.
    tzset();
  }
};

struct DateCase {
  const char* name;
  const char* text;
  Fields expected;
};

// Fields the text does not give keep the value of kNow, except the seconds of the digit-only
// forms, which become 0: "13:30" keeps second 30 and "0930" does not. In those forms the number of
// digits selects the layout, so eight digits are MMDDhhmm and never a full date. For two-digit
// years counted from 2024, 99 would be 2099 and goes back to 1999, while 30 stays 2030, stored as
// 130.
const DateCase kDates[] = {
    {"hh:mm sets only hour and minute", "13:30", {124, 5, 15, 13, 30, 30}},
    {"hh:mm:ss", "13:30:15", {124, 5, 15, 13, 30, 15}},
    {"MM.DD-hh:mm", "01.02-03:04", {124, 0, 2, 3, 4, 30}},
    {"YYYY.MM.DD-hh:mm:ss", "2023.12.31-23:59:58", {123, 11, 31, 23, 59, 58}},
    {"YYYY-MM-DD hh:mm", "2023-12-31 23:59", {123, 11, 31, 23, 59, 30}},
    {"YYYY-MM-DD sets only the day", "2024-02-29", {124, 1, 29, 10, 20, 30}},
    {"YYYY-MM-DD hh", "2024-02-29 07", {124, 1, 29, 7, 20, 30}},
    {"epoch 0 in local time", "@0", {70, 0, 1, 0, 0, 0}},
    // Has a '-' but is no day form.
    {"negative epoch", "@-1", {69, 11, 31, 23, 59, 59}},
    {"mm", "45", {124, 5, 15, 10, 45, 0}},
    {"hhmm", "0930", {124, 5, 15, 9, 30, 0}},
    {"DDhhmm", "010930", {124, 5, 1, 9, 30, 0}},
    {"MMDDhhmm", "12251830", {124, 11, 25, 18, 30, 0}},
    {"two-digit year beyond the window goes back a century", "9912251830", {99, 11, 25, 18, 30, 0}},
    {"two-digit year within the window", "3012251830", {130, 11, 25, 18, 30, 0}},
    {"YYYYMMDDhhmm.ss", "202401021230.45", {124, 0, 2, 12, 30, 45}},
    {"leap second allowed", "1230.60", {124, 5, 15, 12, 30, 60}},
    // Signed check: month 00 is -1 and passes.
    {"month 00", "00151230", {124, -1, 15, 12, 30, 0}},
};

TEST_F(DateText, Forms) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, since the parser overwrites only some fields and the rest would
    // carry over from the row before.
    struct tm t = make_tm(kNow);
    EXPECT_EQ(parse_date_text(c.text, &t), 1);
    Fields got = {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    EXPECT_EQ(got.year, c.expected.year);
    EXPECT_EQ(got.mon, c.expected.mon);
    EXPECT_EQ(got.mday, c.expected.mday);
    EXPECT_EQ(got.hour, c.expected.hour);
    EXPECT_EQ(got.min, c.expected.min);
    EXPECT_EQ(got.sec, c.expected.sec);
  }
}

TEST_F(DateText, TwoDigitYearBefore1950IsKeptAsWritten) {
  // Here "now" is January 1940, and no century is added or taken away: 99 stays 1999 and 05 stays
  // 1905.
  struct tm t = make_tm({40, 0, 1, 0, 0, 0});
  parse_date_text("9912251830", &t);
  EXPECT_EQ(t.tm_year, 99);
  // The first parse changed the year, which the parser reads as "now", so it has to be set back.
  t = make_tm({40, 0, 1, 0, 0, 0});
  parse_date_text("0512251830", &t);
  EXPECT_EQ(t.tm_year, 5);
}

TEST_F(DateText, TwoDigitYearAcrossTheCentury) {
  // In 1999, "05" is nearer as 2005 than as 1905.
  struct tm t = make_tm({99, 0, 1, 0, 0, 0});
  parse_date_text("0512251830", &t);
  // tm_year is not limited to two digits: 105 is 2005, and 5 would be 1905.
  EXPECT_EQ(t.tm_year, 105);
}

// Several rows sit one step past an accepted limit, such as second 61 after the accepted 60.
// Others are a valid form with one character too many, which shows that a form must use up the
// whole text.
const char* const kBadDates[] = {
    "13:30x",          // junk after the minutes
    "13:30:15x",       // junk after the seconds
    "13:30:",          // colon with no seconds
    "1.2:3",           // none of the colon forms
    "2024-02-29x",     // junk after the day
    "2024-02-29 07x",  // junk after the hour
    "@",               // no count
    "@12x",            // junk in the count
    "@1.5",            // not a whole count
    "",                // no digits
    "noon",            // no digits
    "12345",           // five digits is no form
    "1230x",           // junk after the digits
    "1230.5x",         // junk after the seconds
    "1230.",           // dot with no seconds
    "1230.61",         // seconds above 60
    "2460",            // minute 60
    "2400",            // hour 24
    "320000",          // day 32
    "13010000",        // month 13
};

TEST_F(DateText, Invalid) {
  for (const char* text : kBadDates) {
    SCOPED_TRACE(text);
    struct tm t = make_tm(kNow);
    // The message quotes the complete text, not just the part that failed. The empty row therefore
    // gives two quotes with nothing between them.
    EXPECT_DIES_WITH(parse_date_text(text, &t), std::string("vorbix: invalid date '") + text + "'\n");
  }
}

TEST_F(DateText, FormatLocalTime) {
  char buffer[32];
  // 90061 seconds: one day, one hour, one minute and one second after the epoch, so each printed
  // field differs from its value at 0 and a mix-up with the zone would show.
  time_t epoch = 86400 + 3661;
  char* end = format_local_time(buffer, sizeof buffer, &epoch, "%Y-%m-%d %H:%M:%S");
  EXPECT_STREQ(buffer, "1970-01-02 01:01:01");
  // The result points at the terminator, so a caller can append there without measuring the text.
  EXPECT_EQ(end, buffer + strlen(buffer));

  // Too small: an empty text, not a half-written one.
  char small[4];
  // The date needs 10 characters and a terminator. strftime leaves the buffer contents unspecified
  // when the text does not fit, so the function must store the empty text itself.
  end = format_local_time(small, sizeof small, &epoch, "%Y-%m-%d");
  EXPECT_STREQ(small, "");
  EXPECT_EQ(end, small);

  // No time given: now.
  time_t before = time(nullptr);
  // %s prints seconds since the epoch. Clock readings before and after bracket it, so a second
  // that ticks over during the test does no harm.
  format_local_time(buffer, sizeof buffer, nullptr, "%s");
  long long shown = atoll(buffer);
  EXPECT_GE(shown, (long long)before);
  EXPECT_LE(shown, (long long)time(nullptr));
}

}  // namespace
