// dirname: the directory part of one path.
#include <libgen.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "vorbix/applets.h"
#include "vorbix/diag.h"

int dirname_main(int argc, char** argv) {
  char** arg = argv + 1;
  if (*arg && strcmp(*arg, "--") == 0) ++arg, --argc;
  if (argc != 2) show_usage();
  // dirname may write into its argument, and the argument belongs to our
  // caller when we run inside its process.
  std::string copy(*arg);
  fputs(dirname(copy.data()), stdout);
  putchar('\n');
  flush_stdout_and_exit(0);
}
