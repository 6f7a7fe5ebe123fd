// yes: repeats one line until writing fails.
#include <string.h>

#include <vector>

#include "vorbix/diag.h"
#include "vorbix/io.h"

int yes_main(int argc, char** argv) {
  std::vector<char> line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line.push_back(' ');
    line.insert(line.end(), argv[i], argv[i] + strlen(argv[i]));
  }
  if (argc < 2) line.push_back('y');
  line.push_back('\n');
  // Many copies per write: one system call per line would be slow.
  std::vector<char> block;
  while (block.size() < 8192) block.insert(block.end(), line.begin(), line.end());
  while (full_write(1, block.data(), block.size()) == (ssize_t)block.size()) {
  }
  die_errno(nullptr);
}
