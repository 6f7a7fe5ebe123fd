// uname: names of the system and its kernel.
#include <stdio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/options.h"

namespace {

enum { UNAME_ALL = 1 << 8 };

constexpr char UNAME_LONG_OPTIONS[] = "all\0" "\0" "a";

}  // namespace

int uname_main(int, char** argv) {
  uint32_t opts = scan_options_long(argv, "snrvmpioa", UNAME_LONG_OPTIONS);
  if (argv[optind]) show_usage();
  struct utsname names;
  if (uname(&names) != 0) die_errno("uname");
  bool all = opts & UNAME_ALL;
  if (all) opts = 0xff;
  if (!opts) opts = 1;  // the kernel name alone
  // In output order, one per option bit -s -n -r -v -m -p -i -o. Under -a
  // the two fields we cannot know are left out instead of printed "unknown".
  const char* fields[] = {names.sysname, names.nodename, names.release, names.version,
                          names.machine, all ? "" : "unknown", all ? "" : "unknown",
                          "GNU/Linux"};
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    if (!(opts & (1u << i)) || !*fields[i]) continue;
    if (!first) putchar(' ');
    fputs(fields[i], stdout);
    first = false;
  }
  putchar('\n');
  flush_stdout_and_exit(0);
}
