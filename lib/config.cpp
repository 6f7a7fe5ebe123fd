// Tokenizing reader for crontabs, the routing name tables and sysctl.conf.
#include "vorbix/config.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "vorbix/diag.h"

namespace {

// One physical line without its '\n'; -1 at end of file. The length stops at
// an embedded NUL, since everything after it is invisible to the tokens.
ssize_t read_physical_line(ConfigReader* reader, char** buffer, size_t* capacity) {
  // getline returns -1 both at end of file and on failure, so errno is cleared first to make the
  // ENOMEM test reliable.
  errno = 0;
  ssize_t n = getline(buffer, capacity, reader->stream);
  if (n < 0) {
    if (errno == ENOMEM) die("out of memory");
    return -1;
  }
  // Counts physical lines, so a message about a continued line gives the number of its last piece.
  reader->line_number++;
  if (n > 0 && (*buffer)[n - 1] == '\n') (*buffer)[--n] = '\0';
  return ssize_t(strnlen(*buffer, size_t(n)));
}

// The logical line: every physical line that ends in a backslash has the next
// one put in its place.
bool read_logical_line(ConfigReader* reader) {
  ssize_t length = read_physical_line(reader, &reader->line, &reader->line_capacity);
  if (length < 0) return false;
  size_t used = size_t(length);
  // The test runs again on the joined text, so "a\", "b\", "c" become "abc".
  while (used > 0 && reader->line[used - 1] == '\\') {
    reader->line[--used] = '\0';
    ssize_t more = read_physical_line(reader, &reader->next, &reader->next_capacity);
    // A backslash on the file's last line is dropped and the text before it still counts as a
    // line.
    if (more < 0) break;
    size_t needed = used + size_t(more) + 1;
    if (needed > reader->line_capacity) {
      size_t grown = reader->line_capacity * 2;
      if (grown < needed) grown = needed;
      reader->line = static_cast<char*>(realloc_or_die(reader->line, grown));
      reader->line_capacity = grown;
    }
    memcpy(reader->line + used, reader->next, size_t(more) + 1);
    used += size_t(more);
  }
  return true;
}

// separators points into the caller's string, so a Syntax must not outlive it.
struct Syntax {
  char alternative_comment;  // 0 when none
  char comment;              // 0 when the set is empty
  const char* separators;
};

// With CFG_ALT_COMMENT, ";#= " gives ';' as alternative comment, '#' as comment and "= " as
// separators; without the flag, ';' is the comment and "#= " the separators.
Syntax syntax_of(const char* chars, uint32_t flags) {
  Syntax syntax = {0, 0, ""};
  if ((flags & CFG_ALT_COMMENT) && *chars) syntax.alternative_comment = *chars++;
  if (*chars) syntax.comment = *chars++;
  syntax.separators = chars;
  return syntax;
}

// strchr also finds the terminating NUL, so without the first test the skipping loops would run
// past the end of the line.
bool is_separator(const Syntax& syntax, char c) {
  return c != '\0' && strchr(syntax.separators, c) != nullptr;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

FILE* config_fopen_silent(const char* path) {
  return fopen(path, "r");
}

// The zeroed record gives getline null buffers to allocate and starts line_number at 0.
ConfigReader* config_open(const char* path, ConfigOpener opener) {
  FILE* stream = (opener ? opener : fopen_input)(path);
  if (!stream) return nullptr;
  auto* reader = static_cast<ConfigReader*>(zalloc_or_die(sizeof(ConfigReader)));
  reader->stream = stream;
  return reader;
}

// The tokens point into reader->line, which is cut up in place, so they last only until the next
// call or config_close.
int config_read_line(ConfigReader* reader, char** tokens, uint32_t flags, const char* chars) {
  if (!reader) return 0;
  const int most = int(flags & CFG_MAX_MASK);
  const int fewest = int((flags >> CFG_MIN_SHIFT) & 0xff);
  const Syntax syntax = syntax_of(chars, flags);
  const bool comments_end_lines = (flags & CFG_EOL_COMMENTS) && syntax.comment;
  auto ends_line = [&](char c) { return comments_end_lines && c == syntax.comment; };

  for (;;) {
    for (int i = 0; i < most; ++i) tokens[i] = nullptr;
    if (!read_logical_line(reader)) return 0;

    char* at = reader->line;
    if (flags & CFG_TRIM)
      while (is_separator(syntax, *at)) ++at;

    const char* first = at;
    if (flags & CFG_WS_COMMENTS)
      while (is_blank(*first)) ++first;
    if (*first == '\0' || *first == syntax.comment ||
        (syntax.alternative_comment && *first == syntax.alternative_comment))
      continue;

    int count = 0;
    while (*at && !ends_line(*at) && count < most) {
      tokens[count++] = at;
      // The last permitted token takes the rest of the line, separators included: with most 2 and
      // a space as separator, "a b c" gives "a" and "b c".
      if (count == most) {
        char* end = at;
        while (*end && !ends_line(*end)) ++end;
        if (flags & CFG_TRIM)
          while (end > at && is_separator(syntax, end[-1])) --end;
        *end = '\0';
        break;
      }
      while (*at && !is_separator(syntax, *at) && !ends_line(*at)) ++at;
      if (*at == '\0') break;
      // Must be read before the NUL overwrites the character.
      bool comment_follows = ends_line(*at);
      *at++ = '\0';
      if (comment_follows) break;
      // Without CFG_GREEDY, adjacent separators yield empty tokens: "a::b" split at ':' gives "a",
      // "" and "b".
      if (flags & CFG_GREEDY)
        while (is_separator(syntax, *at)) ++at;
    }

    // A short line is reported and passed over; the next round clears its tokens.
    if (count < fewest) {
      report_error("bad line %u: %d tokens found, %d needed", reader->line_number, count, fewest);
      continue;
    }
    return count;
  }
}

void config_close(ConfigReader* reader) {
  if (!reader) return;
  fclose(reader->stream);
  free(reader->line);
  free(reader->next);
  free(reader);
}
