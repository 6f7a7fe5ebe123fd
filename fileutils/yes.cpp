// yes: repeats one line until writing fails.
#include <string.h>

#include <string>

#include "vorbix/diag.h"
#include "vorbix/io.h"

int yes_main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  if (argc < 2) line = "y";
  line += '\n';
  // Write many copies per call: one system call per line would be slow.
  std::string block;
  while (block.size() < 8192) block += line;
  while (full_write(1, block.data(), block.size()) == (ssize_t)block.size()) {
  }
  die_errno(nullptr);
}
