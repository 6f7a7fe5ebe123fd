// libFuzzer target for the awk front end: the input is one program text,
// compiled as a whole (lexer, expression builder, statement builder, regex
// literals). A syntax error ends the compiler through the die path, which
// the hook here turns into an exception so the next input starts clean;
// everything the compiler built is released between inputs. The tree of a
// program that compiles is also dumped, which walks every node. The first
// line is also taken as a regular expression: where the simple-expression
// matcher takes it, its answers must be regexec's.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "text/awk/awk.h"
#include "vorbix/diag.h"
#include "vorbix/regex_search.h"

namespace {

struct CompileFailed {};

void throw_compile_failed() { throw CompileFailed{}; }

void check_matcher(const std::string& pattern) {
  const char* const texts[] = {"", "a", "abc", "aAbB 1.-x]\\\tz", "xxxyyy", "0123456789", "a\nb"};
  for (bool folded : {false, true}) {
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | (folded ? REG_ICASE : 0)) != 0) continue;
    AwkMatcher* m = awk_matcher_new(pattern.c_str(), folded);
    for (const char* text : texts) {
      size_t length = strlen(text);
      for (size_t start = 0; m && start <= length; ++start) {
        for (int eflags : {0, REG_NOTBOL}) {
          regmatch_t want[1];
          bool expected = regex_search(&re, text, length, start, want, 1, eflags);
          size_t so = 0, eo = 0;
          bool got = awk_matcher_search(m, text, length, start, eflags, &so, &eo);
          if (got != expected) abort();
          if (got && (so != (size_t)want[0].rm_so || eo != (size_t)want[0].rm_eo)) abort();
        }
      }
    }
    awk_matcher_free(m);
    regfree(&re);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string first_line = text.substr(0, text.find('\n'));
  if (first_line.size() <= 64 && first_line.find('\0') == std::string::npos) check_matcher(first_line);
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
