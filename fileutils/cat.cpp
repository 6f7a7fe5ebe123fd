// cat: copies files, or standard input, to standard output.
#include <unistd.h>

#include "vorbix/io.h"
#include "vorbix/options.h"

int cat_main(int, char** argv) {
  // -u (unbuffered) is what we do anyway: data goes straight between descriptors.
  scan_options(argv, "u");
  static char dash[] = "-";
  char* standard_input[] = {dash, nullptr};
  char** names = argv + optind;
  if (!*names) names = standard_input;
  return print_files_to_stdout(names);
}
