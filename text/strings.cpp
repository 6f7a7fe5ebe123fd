// strings: runs of printable characters in files.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "filter_io.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

// Prints each run of printable ASCII characters and tabs that reaches a minimum length, one run to
// a line. strings_main turns the options into a StringsOptions, opens the operands in turn and
// hands each descriptor to scan. One block buffer and one Output serve all the operands. An
// operand that cannot be opened or read does not stop the loop, and scan's result is merged into
// the exit status.
enum : uint32_t { OPT_a = 1 << 0, OPT_f = 1 << 1, OPT_o = 1 << 2, OPT_n = 1 << 3, OPT_t = 1 << 4 };

constexpr size_t BLOCK = 64 * 1024;

inline bool printable(unsigned char c) {
  return (c >= ' ' && c <= '~') || c == '\t';
}

struct StringsOptions {
  size_t min_length = 4;
  const char* offset_format = nullptr;  // "%7llo " and the like, or null
  bool with_name = false;
};

// The run is printed once it reaches the minimum length; what follows goes
// straight out, so a run of any length needs no more than that much memory.
int scan(int fd, const char* name, const StringsOptions& opt, filter::Output& out, char* block) {
  // Holds the current run only while it is shorter than min_length. This, printing and the offsets
  // live outside the read loop, so a run that crosses a block boundary carries on unbroken.
  std::string pending;
  bool printing = false;
  uint64_t offset = 0;
  uint64_t run_start = 0;
  for (;;) {
    long n = filter::read_block(fd, block, BLOCK);
    if (n < 0) {
      out.flush();
      report_errno("%s", name);
      return 1;
    }
    if (n == 0) break;
    for (long i = 0; i < n; ++i, ++offset) {
      unsigned char c = (unsigned char)block[i];
      if (!printable(c)) {
        if (printing) out.put('\n');
        printing = false;
        pending.clear();
        continue;
      }
      if (printing) {
        out.put((char)c);
        continue;
      }
      // With min_length 4 and the input "ab\ncdef", "ab" is dropped at the line end, 'c' sets
      // run_start to 3, and 'f' at offset 6 completes the run, which is reported at 3.
      if (pending.empty()) run_start = offset;
      pending += (char)c;
      if (pending.size() >= opt.min_length) {
        if (opt.with_name) {
          if (is_stdin_name(name))
            out.put("{standard input}: ");
          else
            out.format("%s: ", name);
        }
        if (opt.offset_format) out.format(opt.offset_format, (unsigned long long)run_start);
        out.put(pending);
        pending.clear();
        printing = true;
      }
    }
  }
  if (printing) out.put('\n');
  return 0;
}

}  // namespace

int strings_main(int, char** argv) {
  char* length_text = nullptr;
  char* radix = nullptr;
  uint32_t bits = scan_options(argv, "afon:t:", &length_text, &radix);
  StringsOptions opt;
  if (length_text) opt.min_length = parse_number_or_die(length_text, 10, 1, 0x7fffffff, nullptr);
  opt.with_name = bits & OPT_f;
  if (bits & OPT_o) opt.offset_format = "%7llo ";
  // Handled after -o, so a radix given with -t replaces the octal format.
  if (radix) {
    if (!strcmp(radix, "o"))
      opt.offset_format = "%7llo ";
    else if (!strcmp(radix, "d"))
      opt.offset_format = "%7lld ";
    else if (!strcmp(radix, "x"))
      opt.offset_format = "%7llx ";
    else
      show_usage();
  }

  char* const* names = filter::input_names(argv + optind);
  char* block = (char*)alloc_or_die(BLOCK);
  filter::Output out;
  int status = 0;
  for (; *names; ++names) {
    int fd = filter::open_operand(*names, out, &status);
    if (fd < 0) continue;
    status |= scan(fd, *names, opt, out, block);
    // Descriptor 0 is left open, as it is standard input.
    if (fd != 0) close(fd);
  }
  out.flush();
  free(block);
  flush_stdout_and_exit(status);
}
