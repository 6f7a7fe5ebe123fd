// The option parser: a compact specification string drives getopt_long and
// the constraints between options (see scan_options in core/options.cpp).
#pragma once

#include <stdint.h>

// Singly linked list of texts; the texts are not copied.
struct StrList {
  StrList* next;
  char* text;
};
void strlist_append(StrList** list, char* text);
void strlist_push(StrList** list, char* text);
char* strlist_pop(StrList** list);

extern uint32_t last_option_bits;

// Destination pointers follow: one per short letter with ':' (in order), one per
// long-only option with an argument (table order), one per counter.
uint32_t scan_options(char** argv, const char* spec, ...);
uint32_t scan_options_long(char** argv, const char* spec, const char* long_options, ...);

// Full reset of getopt's position (optind = 0), so the next scan starts over.
void reset_option_parser();
