// libFuzzer target for the shell's lexer and parser: arbitrary bytes are
// parsed command line by command line (nothing is evaluated) and every tree
// is printed back. Syntax errors are the expected outcome for most inputs;
// a crash, a hang or a sanitizer report is a finding.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "shell/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Syntax errors are reported on descriptor 2: run with -close_fd_mask=2
  // to keep the output readable.
  if (size > 65536) return 0;
  input_init();
  ScratchGuard mark;
  std::string text(reinterpret_cast<const char*>(data), size);
  InputGuard input;
  push_string_source(scratch_strdup(text.c_str()));
  try {
    for (int i = 0; i < 1000; ++i) {
      lexer_reset();
      ShellNode* n = parse_command_line(false);
      if (n == &end_of_file_node) break;
      if (!n) continue;
      ByteBuffer out{};
      print_tree(out, n);
      FunctionBody* copy = copy_function_body(n);
      release_function(copy);
      out.release();
    }
  } catch (const ShellUnwind&) {
  }
  return 0;
}
