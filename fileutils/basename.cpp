// basename: the last component of each path, optionally without a suffix.
// Runs inside the caller's process: the texts it cuts are its own copies.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"
#include "vorbix/text.h"

namespace {

enum { BASENAME_ALL = 1 << 0, BASENAME_SUFFIX = 1 << 1 };

// Returns false when the write failed.
bool print_base(const char* path, const char* suffix) {
  std::string copy(path);
  const char* base = last_path_component_strip(copy.data());
  std::string line(base);
  size_t suffix_length = suffix ? strlen(suffix) : 0;
  if (suffix_length && suffix_length < line.size() &&
      line.compare(line.size() - suffix_length, suffix_length, suffix) == 0)
    line.resize(line.size() - suffix_length);
  line += '\n';
  return full_write(1, line.data(), line.size()) == (ssize_t)line.size();
}

}  // namespace

int basename_main(int, char** argv) {
  const char* suffix = nullptr;
  uint32_t opts = scan_options(argv, "^+as:" "\0" "-1", &suffix);
  char** names = argv + optind;
  int status = 0;
  if (!(opts & (BASENAME_ALL | BASENAME_SUFFIX))) {
    // NAME [SUFFIX]
    if (names[1] && names[2]) show_usage();
    return print_base(names[0], names[1]) ? 0 : 1;
  }
  for (; *names; ++names)
    if (!print_base(*names, suffix)) status = 1;
  return status;
}
