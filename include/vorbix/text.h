// Small text routines shared by the applets: backslash escapes, packed word
// lists, path-name pieces, whitespace, regular-expression compilation and a
// growing array.
#pragma once

#include <regex.h>
#include <stddef.h>

#include <type_traits>

// Decodes one escape; *position points just after the backslash and is moved
// past what was used. Octal (up to three digits, value below 256), \x with one
// or two hexadecimal digits, and a b e f n r t v and backslash. Anything else,
// the end of the text included, gives a backslash and leaves *position alone.
char decode_escape(const char** position);
inline char decode_escape(char** position) {
  return decode_escape(const_cast<const char**>(position));
}

// The position in text after prefix, or null when text does not begin with it.
const char* starts_with(const char* text, const char* prefix);
inline char* starts_with(char* text, const char* prefix) {
  return const_cast<char*>(starts_with(const_cast<const char*>(text), prefix));
}

// Packed word lists: words separated by single NUL bytes, ended by an empty
// word, e.g. "add\0delete\0set\0" (the literal's own NUL ends the list).
// Exact lookup: the index of word, or -1.
int find_keyword(const char* list, const char* word);
// The index of word, or of the one entry that word abbreviates; -1 for an empty,
// unknown or ambiguous word. A second abbreviated entry makes the word
// ambiguous at once, even when an exact entry would come later.
int find_keyword_prefix(const char* list, const char* word);
// The n-th word, counted from 0; past the end, the final empty word.
const char* nth_name(const char* list, int n);

// The text after the last '/', or the whole path.
const char* last_path_component(const char* path);
inline char* last_path_component(char* path) {
  return const_cast<char*>(last_path_component(const_cast<const char*>(path)));
}
// The same, but "/" stays "/".
const char* last_path_component_keep_root(const char* path);
inline char* last_path_component_keep_root(char* path) {
  return const_cast<char*>(last_path_component_keep_root(const_cast<const char*>(path)));
}
// Cuts trailing '/' characters in place (never the first character), then
// last_path_component_keep_root: "a/b//" gives "b", "///" gives "/".
char* last_path_component_strip(char* path);

// New text directory + "/" + name: no doubled '/' after the directory, the
// leading '/' of name dropped; a null directory counts as empty ("/name").
char* concat_path(const char* directory, const char* name);
// Null for "." and ".."; otherwise concat_path.
char* concat_subpath(const char* directory, const char* name);

// Copies at most size - 1 bytes and always terminates; size 0 does nothing.
// Returns destination.
char* copy_bounded(char* destination, const char* source, size_t size);

// Whitespace here is space, \t, \n, \v, \f and \r.
const char* skip_whitespace(const char* text);
inline char* skip_whitespace(char* text) {
  return const_cast<char*>(skip_whitespace(const_cast<const char*>(text)));
}
const char* skip_non_whitespace(const char* text);
inline char* skip_non_whitespace(char* text) {
  return const_cast<char*>(skip_non_whitespace(const_cast<const char*>(text)));
}
// Removes trailing and leading whitespace in place, moving the text to the
// front; returns the position of the terminating NUL.
char* trim_whitespace(char* text);

// The position of the last character when it is c; null otherwise and for "".
const char* last_char_is(const char* text, int c);
inline char* last_char_is(char* text, int c) {
  return const_cast<char*>(last_char_is(const_cast<const char*>(text), c));
}

// regcomp, dying with "bad regex '%s': %s" (pattern, library message).
void regcomp_or_die(regex_t* compiled, const char* pattern, int flags);

// After the longest run of ASCII letters, digits and '_' when text begins with
// a letter or '_'; otherwise text itself.
const char* end_of_identifier(const char* text);
inline char* end_of_identifier(char* text) {
  return const_cast<char*>(end_of_identifier(const_cast<const char*>(text)));
}

// Call before storing element number count. When count is a multiple of chunk
// (a power of two) the array is enlarged to count + chunk + 1 elements and
// elements count .. count + chunk are zeroed, so a zeroed element always
// follows the last one stored; otherwise the array is returned as it is.
// Dies with "out of memory".
void* grow_array(void* array, size_t element_size, size_t chunk, size_t count);
template <class T>
T* grow_array(T* array, size_t chunk, size_t count) {
  static_assert(std::is_trivially_copyable_v<T>, "grow_array moves elements with realloc");
  return static_cast<T*>(grow_array(static_cast<void*>(array), sizeof(T), chunk, count));
}
