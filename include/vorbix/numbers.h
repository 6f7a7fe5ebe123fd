// Numbers to and from text: ranged and suffixed parsers that die with one
// fixed pair of messages, strict conversions that report through errno,
// decimal and human-readable output, and the date forms of date and touch.
// The small text routines of the same family live in vorbix/text.h, which is
// included here so that one include gives the whole family.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "vorbix/text.h"

// One unit suffix of up to 3 characters and the factor it stands for. A table
// ends with an entry whose multiplier is 0; an entry with an empty suffix gives
// the factor for a number written without one.
struct SuffixMultiplier {
  char suffix[4];
  uint32_t multiplier;
};

// sleep and other interval options.
inline constexpr SuffixMultiplier time_suffixes[] = {
    {"s", 1}, {"m", 60}, {"h", 60 * 60}, {"d", 24 * 60 * 60}, {"", 0},
};

// head, tail, hexdump.
inline constexpr SuffixMultiplier block_suffixes[] = {
    {"b", 512}, {"k", 1024}, {"m", 1024 * 1024}, {"", 0},
};

// dd: the decimal (kB, MB ...) and binary (k, M ...) units of its operands.
inline constexpr SuffixMultiplier dd_suffixes[] = {
    {"c", 1},
    {"w", 2},
    {"b", 512},
    {"kB", 1000},
    {"kD", 1000},
    {"k", 1024},
    {"KB", 1000},
    {"KD", 1000},
    {"K", 1024},
    {"MB", 1000000},
    {"MD", 1000000},
    {"M", 1024 * 1024},
    {"GB", 1000000000},
    {"GD", 1000000000},
    {"G", 1024 * 1024 * 1024},
    {"", 0},
};

// find -size: a bare number counts 512-byte blocks.
inline constexpr SuffixMultiplier find_size_suffixes[] = {
    {"c", 1}, {"w", 2}, {"", 512}, {"b", 512}, {"k", 1024}, {"", 0},
};

// Dying parsers. Leading whitespace, '+' and '-' are refused outright; the
// failures are "invalid number '%s'" and "number %s is not in %llu..%llu range".
// The 32-bit forms behave the same on every target: a value above 4294967295
// is an invalid number, a suffix product above it is out of range. base 0
// chooses by prefix (0x hexadecimal, 0 octal, else decimal). suffixes may be
// null.
uint32_t parse_number_or_die(const char* text, int base, uint32_t min, uint32_t max,
                             const SuffixMultiplier* suffixes);
uint64_t parse_number64_or_die(const char* text, int base, uint64_t min, uint64_t max,
                               const SuffixMultiplier* suffixes);
uint32_t parse_decimal_range_or_die(const char* text, uint32_t min, uint32_t max);
uint32_t parse_decimal_suffixed_or_die(const char* text, const SuffixMultiplier* suffixes);
uint64_t parse_decimal64_suffixed_or_die(const char* text, const SuffixMultiplier* suffixes);
int parse_nonnegative_int_or_die(const char* text);

// Strict conversions, for lists of numbers separated by commas and the like.
// errno 0: the whole text was the number. EINVAL: the number is followed by a
// character that is neither letter nor digit, *end points at it. ERANGE with
// all bits set: no digit or letter first (after one '-' for the signed forms),
// overflow, or a letter or digit that the base does not allow after the
// number. end may be null.
uint32_t strtou_strict(const char* text, char** end, int base);
unsigned long long strtoull_strict(const char* text, char** end, int base);
int32_t strtoi_strict(const char* text, char** end, int base);
long long strtoll_strict(const char* text, char** end, int base);
inline long long strtoll_strict(const char* text, int base) {
  return strtoll_strict(text, nullptr, base);
}

// Decimal text in one shared static buffer: each call overwrites the last.
const char* unsigned_to_text(uint32_t value);
const char* int_to_text(int32_t value);

// Takes ownership of an allocated text and keeps it alive until four more
// texts have been stored; returns it.
char* keep_result_text(char* text);

// size × block_size for display: with display_unit the rounded count of those
// units; otherwise a 1024-based count with one decimal and a unit letter
// ("1.5K"), or without the decimal when block_size is 0 ("2K"). The text lives
// in the keep_result_text ring.
const char* human_readable_size(unsigned long long size, unsigned long long block_size,
                                unsigned long long display_unit);

// Writes 2 × count lower-case hexadecimal digits, no terminator; returns the
// position after them.
char* hex_encode(char* destination, const void* bytes, size_t count);

// Applies the date forms of date and touch to a broken-down time that the
// caller filled with the current local time; fields the text does not give
// keep their values. Returns 1; an unusable text dies with "invalid date '%s'".
int parse_date_text(const char* text, struct tm* broken_down);

// strftime of *time (the current time when null) through localtime; returns
// the position after the text. A result that does not fit leaves "".
char* format_local_time(char* buffer, size_t size, const time_t* time, const char* format);
