// rmdir: removes empty directories, with -p their parents too.
#include <errno.h>
#include <libgen.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "vorbix/diag.h"
#include "vorbix/options.h"

namespace {

// Removes each operand with rmdir and, under -p, climbs through its parents until one fails or the
// path runs out. With -p, "a/b" removes a/b, then a, and stops at ".".
enum : uint32_t { RMDIR_PARENTS = 1u << 0, RMDIR_IGNORE_NON_EMPTY = 1u << 2 };

constexpr char rmdir_long_options[] =
    "parents\0\0p"
    "ignore-fail-on-non-empty\0\0\xff";

int remove_directory(const char* operand, uint32_t options) {
  std::string name = operand;
  for (;;) {
    if (rmdir(name.c_str()) != 0) {
      // Under -p this also covers a parent that still holds other entries: the climb ends there as
      // a success.
      if ((options & RMDIR_IGNORE_NON_EMPTY) && errno == ENOTEMPTY) return 0;
      report_errno("'%s'", name.c_str());
      return 1;
    }
    if (!(options & RMDIR_PARENTS)) return 0;
    // dirname may cut the string in place, so it gets name's own writable buffer.
    name = dirname(name.data());
    // "/" can never go; trying would only print a confusing error.
    if (name == "." || name == "/") return 0;
  }
}

}  // namespace

int rmdir_main(int, char** argv) {
  uint32_t options = scan_options_long(argv, "pv", rmdir_long_options);
  int status = 0;
  for (char** operand = argv + optind; *operand; ++operand)
    status |= remove_directory(*operand, options);
  return status;
}
