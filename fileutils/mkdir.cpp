// mkdir: makes directories, with -p their parents too. Runs inside the
// caller's process: make_directory puts the umask back however it ends.
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/options.h"

namespace {

enum : uint32_t { MKDIR_MODE = 1u << 0, MKDIR_PARENTS = 1u << 1 };

constexpr char mkdir_long_options[] =
    "mode\0\1m"
    "parents\0\0p";

}  // namespace

int mkdir_main(int, char** argv) {
  const char* mode_text = nullptr;
  uint32_t options = scan_options_long(argv, "m:pv", mkdir_long_options, &mode_text);
  long mode = -1;
  if (options & MKDIR_MODE) {
    mode = parse_mode(mode_text, 0777);
    if (mode < 0) die("invalid mode '%s'", mode_text);
  }
  char** operands = argv + optind;
  if (!*operands) show_usage();
  int status = 0;
  for (; *operands; ++operands)
    if (make_directory(*operands, mode, options & MKDIR_PARENTS) != 0) status = 1;
  return status;
}
