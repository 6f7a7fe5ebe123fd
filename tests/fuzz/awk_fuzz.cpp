// libFuzzer target for the awk interpreter. The input is a program text,
// optionally followed by a NUL byte and the data the program reads as its
// input (without one, a small fixed input). The program is compiled as a
// whole (lexer, expression builder, statement builder, regex literals), its
// tree dumped (which walks every node), and then run in the interpreter's
// sandbox: no commands, no files but the given input, output kept in memory,
// budgets of evaluation steps and allocated bytes. Every way the run ends --
// a syntax or run-time error, exit, the end of the program, a budget running
// out -- goes through the die path, which the hook here turns into an
// exception so the next input starts clean. The first line is also taken as
// a regular expression: where the simple-expression matcher takes it, its
// answers must be regexec's.
#include <stddef.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "text/awk/awk.h"
#include "vorbix/diag.h"
#include "vorbix/regex_search.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_WITH_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_WITH_LSAN 1
#endif
#ifdef FUZZ_WITH_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct RunEnded {};

void throw_run_ended() { throw RunEnded{}; }

constexpr const char* DEFAULT_INPUT =
    "alpha 1 x\nbeta 2 y,z\n\ngamma 3.5 z w  \n-4 1e3 0x1A \"q\"\nlast";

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

// The input goes through a pipe, as a real standard input would; it is
// small enough to fit the pipe's buffer before the run starts.
int input_pipe(const char* data, size_t size) {
  int fds[2];
  if (pipe(fds) != 0) abort();
  while (size > 0) {
    ssize_t n = write(fds[1], data, size);
    if (n <= 0) abort();
    data += n;
    size -= (size_t)n;
  }
  close(fds[1]);
  return fds[0];
}

void run_sandboxed(const std::string& input) {
  AwkLimits limits{};
  limits.steps = 50000;
  limits.bytes = 1u << 20;
  limits.output_limit = 1u << 16;
  limits.input_fd = input_pipe(input.data(), input.size());
  awk.limits = &limits;
  AwkTable* args = awk_make_array(awk.argv);
  awk_set_text(&awk_table_find_or_add(args, "0")->value, "awk");
  awk_set_number(awk.argc, 1);
#ifdef FUZZ_WITH_LSAN
  // An error or exit ends the run from deep inside the evaluator, where a
  // real run would end the process: what the unwinding skips is not a leak.
  // AWK_FUZZ_TRACK_LEAKS keeps the tracking, for a program that ends by
  // running off its end (nothing is unwound then).
  bool tracking = getenv("AWK_FUZZ_TRACK_LEAKS") != nullptr;
  if (!tracking) __lsan_disable();
#endif
  try {
    awk_run_program();
  } catch (const RunEnded&) {
  }
#ifdef FUZZ_WITH_LSAN
  if (!tracking) __lsan_enable();
#endif
  // The run closes the input when it moves past it; otherwise it is still ours.
  if (!awk.input_ever_opened || awk.main_input.fd == limits.input_fd) close(limits.input_fd);
  awk.main_input.fd = -1;
  if (limits.output.size() > limits.output_limit) abort();
  // To see what a reproduced input printed.
  if (getenv("AWK_FUZZ_SHOW")) {
    (void)!write(2, limits.output.data(), limits.output.size());
    dprintf(2, "[steps left %llu, bytes left %zu]\n", (unsigned long long)limits.steps,
            limits.bytes);
  }
  awk.limits = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string input = DEFAULT_INPUT;
  size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    input = text.substr(nul + 1);
    text.resize(nul);
  }
  std::string first_line = text.substr(0, text.find('\n'));
  if (first_line.size() <= 64 && awk_regex_fits(first_line.c_str())) check_matcher(first_line);
  diagnostic_mode = getenv("AWK_FUZZ_SHOW") ? DIAG_STDERR : 0;
  die_hook = throw_run_ended;
  awk_reset_state();
  awk_init_state();
  awk.stack_base = static_cast<char*>(__builtin_frame_address(0));
  bool compiled = false;
  try {
    awk_compile_program(&text[0], "fuzz");
    std::string tree = awk_dump_program();
    if (tree.size() > 100 * size + 4096) abort();  // a node per byte at most, give or take
    compiled = true;
  } catch (const RunEnded&) {
  }
  if (compiled) run_sandboxed(input);
  awk_reset_state();
  die_hook = nullptr;
  return 0;
}
