// rm: removes files and, with -r, whole trees; the work is remove_path's.
#include <stdlib.h>
#include <string.h>

#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/options.h"
#include "vorbix/text.h"

namespace {

// Turns the options into FILEOP flags and passes each operand to remove_path, after refusing those
// that end in "." or "..". A refused or failed operand sets the exit status to 1 and the loop goes
// on with the next.
enum : uint32_t {
  RM_FORCE = 1u << 0,
  RM_INTERACTIVE = 1u << 1,
  RM_RECURSIVE = 1u << 2,
  RM_RECURSIVE_TOO = 1u << 3,
};

// "." and ".." as the last component, trailing slashes aside.
bool names_dot_or_dotdot(const char* path) {
  // Works on a copy, so the operand reaches remove_path as it was typed.
  char* copy = strdup_or_die(path);
  const char* last = last_path_component_strip(copy);
  bool dots = strcmp(last, ".") == 0 || strcmp(last, "..") == 0;
  free(copy);
  return dots;
}

}  // namespace

int rm_main(int, char** argv) {
  uint32_t options = scan_options(argv,
                                  "^fiRrv"
                                  "\0"
                                  "f-i:i-f");
  unsigned flags = 0;
  if (options & RM_FORCE) flags |= FILEOP_FORCE;
  if (options & RM_INTERACTIVE) flags |= FILEOP_INTERACTIVE;
  // -R and -r set separate bits, and either one is enough.
  if (options & (RM_RECURSIVE | RM_RECURSIVE_TOO)) flags |= FILEOP_RECURSE;

  char** operands = argv + optind;
  if (!*operands) {
    // With -f an empty operand list is a success, not a usage error.
    if (options & RM_FORCE) return 0;
    show_usage();
  }
  int status = 0;
  for (; *operands; ++operands) {
    if (names_dot_or_dotdot(*operands)) {
      report_error("can't remove '.' or '..'");
      status = 1;
      continue;
    }
    if (remove_path(*operands, flags) != 0) status = 1;
  }
  return status;
}
