// hexdump's format compiler and display loop, apart from the applet so that
// the format parser can be driven by a fuzz target.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "filter_io.h"

namespace hexdump {

enum ItemKind : uint8_t {
  ITEM_ADDRESS,      // %_a: address of the data at this point
  ITEM_END_ADDRESS,  // %_A: address after the last input byte, printed at the end
  ITEM_CHAR,         // %c
  ITEM_ESCAPED,      // %_c
  ITEM_SIGNED,       // %d %i
  ITEM_UNSIGNED,     // %o %u %x %X
  ITEM_FLOAT,        // %e %E %f %g %G
  ITEM_PRINTABLE,    // %_p
  ITEM_STRING,       // %s
  ITEM_NAMED,        // %_u
  ITEM_TEXT,         // no conversion
};

// One printf conversion, parsed once so that the display loop formats
// without going through printf (except for floating point).
struct Conversion {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  int width = 0;
  int precision = -1;
  char letter = 0;           // d o x for addresses; the printf letter otherwise
  std::string float_format;  // rebuilt from the fields above, for snprintf
};

struct Item {
  ItemKind kind;
  int bytes = 0;
  Conversion conversion;
  std::string text;  // plain text after the conversion (or the whole text)
  // Set on the last item of a repeated unit: its trailing blanks are left
  // out on the last repetition.
  size_t trimmed_length = std::string::npos;
};

struct Unit {
  int iterations = 1;
  int bytes = 0;
  bool bytes_given = false;
  bool has_end_address = false;
  std::vector<Item> items;
};

struct Format {
  std::vector<Unit> units;
};

// Compiles one format string ("iterations/bytes "text"" units) onto
// *formats. A bad one leaves *formats as it was and gives false, with the
// diagnostic in *error.
bool add_format(std::vector<Format>* formats, const char* text, std::string* error);

// Pads the iteration counts of the formats to the longest one and marks the
// trailing blanks; the block size goes to *block. False with *error when the
// block would exceed 2 GiB.
bool finish_formats(std::vector<Format>* formats, int* block, std::string* error);

struct DumpOptions {
  int64_t skip = 0;
  int64_t length_limit = -1;
  bool show_all = false;
};

// Displays the named inputs (standard input when there are none) through
// compiled formats and returns the exit status.
int dump(std::vector<Format> formats, int block, const DumpOptions& options, char** names,
         filter::Output& out);

}  // namespace hexdump
