// mkfifo: makes named pipes.
#include <sys/stat.h>
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/options.h"

// Shared with mknod: the mode of -m, or 0666 under the umask. An explicit
// mode applies exactly, so the umask is cleared for it.
mode_t special_file_mode(const char* mode_text) {
  if (!mode_text) return 0666;
  long mode = parse_mode(mode_text, 0666);
  if (mode < 0) die("invalid mode '%s'", mode_text);
  umask(0);
  return (mode_t)mode & 07777;
}

int mkfifo_main(int, char** argv) {
  const char* mode_text = nullptr;
  scan_options(argv, "m:", &mode_text);
  char** names = argv + optind;
  if (!*names) show_usage();
  mode_t mode = special_file_mode(mode_text);
  int status = 0;
  for (; *names; ++names) {
    if (mkfifo(*names, mode) != 0) {
      report_errno("%s", *names);
      status = 1;
    }
  }
  return status;
}
