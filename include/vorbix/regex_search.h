// Searching with POSIX regular expressions from an offset inside a line, for
// the loops that look for one match after another (sed's s///g, grep -o and
// -w, awk's gsub): each call must cost what the search itself costs, not a
// rescan of the whole line, or long lines turn quadratic. Also the test for
// patterns that are plain strings, which the callers search with memmem.
#pragma once

#include <regex.h>
#include <stddef.h>

#include <string>

// True when re matches inside text[start, length). text[length] must be a
// NUL byte. The text before start is context: '^' matches at offset 0 only
// (REG_NOTBOL in eflags denies that too). Offsets in match, for every group,
// count from text. nmatch may be 0 and match then null. With REG_STARTEND
// (glibc, the BSDs) NUL bytes inside the text are searched like any other
// byte; other C libraries stop at the first NUL (regex_search_sees_nul).
bool regex_search(const regex_t* re, const char* text, size_t length, size_t start,
                  regmatch_t* match, size_t nmatch, int eflags = 0);
bool regex_search_sees_nul();

// When pattern, read as a basic (extended: an extended) expression, matches
// exactly one fixed string, stores that string (escapes removed) and returns
// true. Anchors, brackets, repetitions, groups, back references and GNU
// escapes such as \< and \w make it false. The empty pattern is false.
bool regex_literal_text(const char* pattern, bool extended, std::string* literal);

// A string that every match of pattern holds (the longest run of plain
// characters outside groups that no repetition makes optional), for
// skipping text that cannot match before running the matcher. False when
// there is none worth having: alternation, or no plain character at all.
bool regex_required_text(const char* pattern, bool extended, std::string* required);

// The first occurrence of needle in text[start, length), or length when
// there is none; an empty needle is found at start. Like memmem, but it
// tests 16 positions at a time for the needle's first and last byte, which
// keeps it fast where memmem crawls through text full of near misses.
size_t find_bytes(const char* text, size_t length, size_t start, const char* needle,
                  size_t needle_length);

// The first occurrence of needle in text[start, length), ASCII case folded;
// length when there is none. An empty needle is found at start.
size_t find_ignoring_case(const char* text, size_t length, size_t start, const char* needle,
                          size_t needle_length);
