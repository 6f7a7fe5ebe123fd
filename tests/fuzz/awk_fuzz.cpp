// libFuzzer target for the awk front end: the input is one program text,
// compiled as a whole (lexer, expression builder, statement builder, regex
// literals). A syntax error ends the compiler through the die path, which
// the hook here turns into an exception so the next input starts clean;
// everything the compiler built is released between inputs. The tree of a
// program that compiles is also dumped, which walks every node.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "text/awk/awk.h"
#include "vorbix/diag.h"

namespace {

struct CompileFailed {};

void throw_compile_failed() { throw CompileFailed{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  diagnostic_mode = 0;
  die_hook = throw_compile_failed;
  awk_reset_state();
  awk_init_state();
  awk.stack_base = static_cast<char*>(__builtin_frame_address(0));
  try {
    awk_compile_program(&text[0], "fuzz");
    std::string tree = awk_dump_program();
    if (tree.size() > 100 * size + 4096) abort();  // a node per byte at most, give or take
  } catch (const CompileFailed&) {
  }
  awk_reset_state();
  die_hook = nullptr;
  return 0;
}
