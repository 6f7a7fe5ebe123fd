// Small text routines: backslash escapes, packed word lists, path-name pieces,
// whitespace, regular-expression compilation and the growing array.
#include "vorbix/text.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vorbix/diag.h"

namespace {

// Scans, splits and joins NUL-terminated strings, with character classes written as ASCII ranges
// so that the locale cannot change them. The searching and skipping routines return pointers into
// the text they were given, so a result lives only as long as that text. Packed lists store their
// words back to back, each with its own NUL, and an empty word ends the list. Failures in pattern
// compilation or array growth go to die instead of being returned.
bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct EscapeLetter {
  char letter;
  char value;
};

constexpr EscapeLetter escape_letters[] = {
    {'a', '\a'}, {'b', '\b'}, {'e', 27},   {'f', '\f'},  {'n', '\n'},
    {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'\\', '\\'},
};

}  // namespace

// On entry *position is just past the backslash. It moves only when an escape is recognised;
// otherwise the backslash itself is returned and the next character is left to be read normally.
char decode_escape(const char** position) {
  const char* p = *position;

  if (*p == 'x') {
    int high = hex_value(p[1]);
    // A lone 'x' is read again as an ordinary character.
    if (high < 0) return '\\';
    // p[2] is read only once p[1] is known to be a hex digit, so the scan cannot pass the
    // terminator.
    int low = hex_value(p[2]);
    if (low < 0) {
      *position = p + 2;
      return (char)high;
    }
    *position = p + 3;
    return (char)(high * 16 + low);
  }

  if (*p >= '0' && *p <= '7') {
    unsigned value = 0;
    // Three digits at most: "\1012" gives 65 and leaves the '2'.
    for (int used = 0; used < 3 && *p >= '0' && *p <= '7'; ++used, ++p) {
      unsigned next = value * 8 + (unsigned)(*p - '0');
      // "\777" is octal 77 and a '7': a byte holds no more.
      if (next > 255) break;
      value = next;
    }
    *position = p;
    return (char)value;
  }

  for (const EscapeLetter& e : escape_letters) {
    if (e.letter == *p) {
      *position = p + 1;
      return e.value;
    }
  }
  return '\\';
}

const char* starts_with(const char* text, const char* prefix) {
  while (*prefix) {
    if (*text++ != *prefix++) return nullptr;
  }
  return text;
}

int find_keyword(const char* list, const char* word) {
  for (int index = 0; *list; ++index) {
    if (strcmp(list, word) == 0) return index;
    list += strlen(list) + 1;
  }
  return -1;
}

int find_keyword_prefix(const char* list, const char* word) {
  // An empty word would count as an abbreviation of whatever the list holds.
  if (!*word) return -1;
  size_t length = strlen(word);
  int abbreviated = -1;
  for (int index = 0; *list; ++index) {
    if (strcmp(list, word) == 0) return index;
    if (strncmp(list, word, length) == 0) {
      // A second candidate makes the abbreviation ambiguous: with "start" and "stop", "sta" gives
      // 0 but "st" gives -1.
      if (abbreviated >= 0) return -1;
      abbreviated = index;
    }
    list += strlen(list) + 1;
  }
  return abbreviated;
}

// An n beyond the list yields the closing empty word, not null.
const char* nth_name(const char* list, int n) {
  for (; n > 0 && *list; --n) list += strlen(list) + 1;
  return list;
}

const char* last_path_component(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char* last_path_component_keep_root(const char* path) {
  if (path[0] == '/' && path[1] == '\0') return path;
  return last_path_component(path);
}

// Cuts trailing slashes in the caller's buffer but keeps the first character, so "usr/lib//" gives
// "lib" and "//" gives "/".
char* last_path_component_strip(char* path) {
  size_t length = strlen(path);
  while (length > 1 && path[length - 1] == '/') path[--length] = '\0';
  return last_path_component_keep_root(path);
}

// Joins with one slash: "a/" and "/b" give "a/b". An empty or null directory still gets the
// separator, so "etc" becomes "/etc".
char* concat_path(const char* directory, const char* name) {
  if (!directory) directory = "";
  while (*name == '/') ++name;
  size_t length = strlen(directory);
  const char* separator = (length && directory[length - 1] == '/') ? "" : "/";
  return format_or_die("%s%s%s", directory, separator, name);
}

char* concat_subpath(const char* directory, const char* name) {
  if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return nullptr;
  return concat_path(directory, name);
}

char* copy_bounded(char* destination, const char* source, size_t size) {
  // There is no room even for the terminator, and size - 1 would wrap around.
  if (size == 0) return destination;
  size_t length = strnlen(source, size - 1);
  memcpy(destination, source, length);
  destination[length] = '\0';
  return destination;
}

const char* skip_whitespace(const char* text) {
  while (is_space(*text)) ++text;
  return text;
}

const char* skip_non_whitespace(const char* text) {
  while (*text && !is_space(*text)) ++text;
  return text;
}

// Returns the new end of the text, not its start.
char* trim_whitespace(char* text) {
  const char* start = skip_whitespace(text);
  size_t length = strlen(start);
  while (length && is_space(start[length - 1])) --length;
  // The ranges may overlap, which memcpy does not allow.
  if (start != text) memmove(text, start, length);
  text[length] = '\0';
  return text + length;
}

const char* last_char_is(const char* text, int c) {
  if (!text || !*text) return nullptr;
  const char* last = text + strlen(text) - 1;
  return *last == (char)c ? last : nullptr;
}

void regcomp_or_die(regex_t* compiled, const char* pattern, int flags) {
  int code = regcomp(compiled, pattern, flags);
  if (code == 0) return;
  // This first call only measures the message, including its NUL.
  size_t size = regerror(code, compiled, nullptr, 0);
  char* message = static_cast<char*>(alloc_or_die(size ? size : 1));
  message[0] = '\0';
  regerror(code, compiled, message, size);
  die("bad regex '%s': %s", pattern, message);
}

const char* end_of_identifier(const char* text) {
  if (!is_ascii_letter(*text) && *text != '_') return text;
  do {
    ++text;
  } while (is_ascii_letter(*text) || is_ascii_digit(*text) || *text == '_');
  return text;
}

// Call before storing element number count, and keep the returned pointer. Growth happens only
// when count is a multiple of chunk, which the mask tests correctly only for powers of two. With
// chunk 8 and count 8, 17 elements are allocated and 8 to 16 are zeroed; the extra one leaves a
// zero element after a full chunk.
void* grow_array(void* array, size_t element_size, size_t chunk, size_t count) {
  if (count & (chunk - 1)) return array;
  size_t elements = count + chunk + 1;
  size_t bytes;
  if (elements < count || __builtin_mul_overflow(elements, element_size, &bytes))
    die("out of memory");
  char* grown = static_cast<char*>(realloc_or_die(array, bytes));
  memset(grown + count * element_size, 0, (chunk + 1) * element_size);
  return grown;
}
