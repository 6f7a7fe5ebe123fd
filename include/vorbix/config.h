// Reader for small line-oriented configuration files (crontabs, the routing
// name tables, sysctl.conf): one logical line at a time, continuation lines
// joined, comments and blank lines skipped, split into a bounded number of
// tokens.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "vorbix/io.h"

struct ConfigReader {
  FILE* stream;
  char* line;
  size_t line_capacity;
  // Holds each continuation line before it is appended to line.
  char* next;
  size_t next_capacity;
  // Physical lines read so far, continuations included.
  unsigned line_number;
};

// Bits 0..7: most tokens (at least 1; the last one takes the rest of the
// line). Bits 8..15: fewest tokens; a line with fewer is reported and skipped.
inline constexpr uint32_t CFG_MAX_MASK = 0xff;
inline constexpr uint32_t CFG_MIN_SHIFT = 8;
// Runs of separators after a token count as one.
inline constexpr uint32_t CFG_GREEDY = 0x10000;
// Separators are skipped at the start of the line and cut from the end of the
// last token.
inline constexpr uint32_t CFG_TRIM = 0x20000;
// Passed by the callers below; changes nothing in this reader.
inline constexpr uint32_t CFG_NO_EFFECT = 0x40000;
// The comment character ends the line wherever it appears.
inline constexpr uint32_t CFG_EOL_COMMENTS = 0x400000;
// The character set starts with a second character that comments out whole
// lines.
inline constexpr uint32_t CFG_ALT_COMMENT = 0x800000;
// Blanks may come before a comment or make up a line that is skipped.
inline constexpr uint32_t CFG_WS_COMMENTS = 0x1000000;

constexpr uint32_t config_flags(unsigned min_tokens, unsigned max_tokens, uint32_t bits) {
  return ((min_tokens & 0xff) << CFG_MIN_SHIFT) | (max_tokens & CFG_MAX_MASK) | bits;
}

// Five schedule fields and the command; '#' starts a comment anywhere.
inline constexpr uint32_t CFG_CRONTAB_FLAGS =
    config_flags(1, 6, CFG_GREEDY | CFG_TRIM | CFG_NO_EFFECT | CFG_EOL_COMMENTS);
inline constexpr char CFG_CRONTAB_CHARS[] = "# \t";
// /etc/iproute2/rt_*: an id and a name.
inline constexpr uint32_t CFG_RT_TABLE_FLAGS =
    config_flags(2, 2, CFG_GREEDY | CFG_TRIM | CFG_NO_EFFECT | CFG_EOL_COMMENTS);
inline constexpr char CFG_RT_TABLE_CHARS[] = "# \t";
// sysctl.conf: key and value split at the first '='; both keep their blanks.
inline constexpr uint32_t CFG_SYSCTL_FLAGS =
    config_flags(2, 2, CFG_NO_EFFECT | CFG_ALT_COMMENT | CFG_WS_COMMENTS);
inline constexpr char CFG_SYSCTL_CHARS[] = ";#=";

// Null when the opener fails; the opener decides whether that is reported.
// fopen_input (the default) takes "-" as standard input and reports a failure
// naming the path; the rt tables use the silent form.
using ConfigOpener = FILE* (*)(const char* path);
FILE* config_fopen_silent(const char* path);
ConfigReader* config_open(const char* path, ConfigOpener opener = fopen_input);

// Fills tokens (as many slots as the maximum; all cleared first) with pointers
// into the reader's buffer, valid until the next call. Returns the count, or 0
// at end of file and for a null reader.
int config_read_line(ConfigReader* reader, char** tokens, uint32_t flags, const char* chars);

// Closes the stream, standard input included. Null is allowed.
void config_close(ConfigReader* reader);
