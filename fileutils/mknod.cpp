// mknod: makes device files and named pipes.
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

mode_t special_file_mode(const char* mode_text);  // mkfifo.cpp

namespace {

// The widths of the major and minor fields this tool accepts.
constexpr uint32_t MAX_MAJOR = 4095;
constexpr uint32_t MAX_MINOR = 1048575;

}  // namespace

int mknod_main(int, char** argv) {
  const char* mode_text = nullptr;
  scan_options(argv, "m:", &mode_text);
  char** operands = argv + optind;
  int count = 0;
  while (operands[count]) ++count;
  if (count != 2 && count != 4) show_usage();
  const char* type = operands[1];
  if (strlen(type) != 1) show_usage();

  mode_t kind;
  switch (type[0]) {
    case 'p':
      kind = S_IFIFO;
      break;
    case 'c':
    case 'u':
      kind = S_IFCHR;
      break;
    case 'b':
      kind = S_IFBLK;
      break;
    default:
      show_usage();
  }
  // A FIFO takes no numbers; a device needs both.
  if ((kind == S_IFIFO) != (count == 2)) show_usage();
  dev_t device = 0;
  if (count == 4) {
    uint32_t major_number = parse_decimal_range_or_die(operands[2], 0, MAX_MAJOR);
    uint32_t minor_number = parse_decimal_range_or_die(operands[3], 0, MAX_MINOR);
    device = makedev(major_number, minor_number);
  }
  mode_t mode = special_file_mode(mode_text);
  if (mknod(operands[0], kind | mode, device) != 0) die_errno("%s", operands[0]);
  return 0;
}
