// seq: a sequence of numbers from FIRST to LAST in steps of INC.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/options.h"

namespace {

// Prints evenly spaced numbers, going from argument text to formatted output. The arguments are
// copied and patched so that a leading negative number survives option scanning; then the one to
// three operands give both the values and, from their spelling, the number of decimals. The loop
// writes the separator before each number but the first, and a single newline ends a non-empty
// sequence.
enum : uint32_t { OPT_w = 1 << 0, OPT_s = 1 << 1 };

double parse_value(const char* text) {
  char* end;
  double value = strtod(text, &end);
  if (end == text || *end) show_usage();
  return value;
}

// Digits after the decimal point as written.
int fraction_digits(const char* text) {
  const char* point = strchr(text, '.');
  if (!point) return 0;
  // Counting stops at the first non-digit, so "2.50" gives 2 and "1.5e3" gives 1.
  size_t n = strspn(point + 1, "0123456789");
  return (int)std::min<size_t>(n, 60);
}

}  // namespace

int seq_main(int argc, char** argv) {
  // A negative FIRST is a number, not an option: end the options before it.
  std::vector<char*> args(argv, argv + argc + 1);
  static char end_of_options[] = "--";
  for (size_t i = 1; i < args.size() - 1; ++i) {
    const char* a = args[i];
    if (a[0] != '-' || !strcmp(a, "--")) break;
    if (!strcmp(a, "-s")) {
      ++i;
      continue;
    }
    if ((a[1] >= '0' && a[1] <= '9') || a[1] == '.') {
      args.insert(args.begin() + (long)i, end_of_options);
      break;
    }
  }
  const char* separator = "\n";
  uint32_t bits = scan_options(args.data(), "+ws:", &separator);
  char** operands = args.data() + optind;
  int count = 0;
  while (operands[count]) ++count;
  if (count < 1 || count > 3) show_usage();

  double first = 1, increment = 1;
  int precision = 0;
  for (int i = 0; i < count; ++i) precision = std::max(precision, fraction_digits(operands[i]));
  double last = parse_value(operands[count - 1]);
  if (count > 1) first = parse_value(operands[0]);
  if (count > 2) increment = parse_value(operands[1]);

  int width = 0;
  if (bits & OPT_w) {
    char text[512];
    for (double v : {first, last}) {
      // With at most 60 decimals a finite double takes no more than 371 characters, so text holds
      // it whole. For -w 8 10 the lengths are 1 and 2, which prints 08, 09, 10.
      int n = snprintf(text, sizeof text, "%.*f", precision, v);
      if (n > width) width = std::min(n, 400);
    }
  }
  const char* before = "";
  bool printed = false;
  for (unsigned long long i = 0;; ++i) {
    // Computed from the index, so rounding errors do not pile up from step to step.
    double value = first + (double)i * increment;
    // The negated tests also end the loop when a value is NaN.
    if (increment >= 0 ? !(value <= last) : !(value >= last)) break;
    printf("%s%0*.*f", before, width, precision, value);
    before = separator;
    printed = true;
    if (increment == 0 && ferror(stdout)) break;
  }
  if (printed) putchar('\n');
  flush_stdout_and_exit(0);
}
