// echo: writes its arguments joined by spaces. Also the shell's builtin, so it
// runs inside the caller's process: everything it holds lives in this call and
// every way out is a return.
#include <errno.h>
#include <string.h>

#include <string>

#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/text.h"

namespace {

// "-n", "-e", "-nE" ... are options; "-" alone and "-x" are text.
bool is_echo_option(const char* arg) {
  if (arg[0] != '-' || arg[1] == '\0') return false;
  return strspn(arg + 1, "neE") == strlen(arg + 1);
}

bool is_octal_digit(char c) {
  return c >= '0' && c <= '7';
}

// Appends text with its backslash escapes decoded; false once "\c" asked for
// the output to end there.
bool append_escaped(std::string& out, const char* text) {
  for (const char* p = text; *p;) {
    if (*p != '\\') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == 'c') return false;
    // "\0NNN": the 0 only introduces up to three octal digits.
    if (*p == '0' && is_octal_digit(p[1])) ++p;
    out += decode_escape(&p);
  }
  return true;
}

}  // namespace

int echo_main(int, char** argv) {
  bool newline = true;
  bool escapes = false;
  char** arg = argv + 1;
  for (; *arg && is_echo_option(*arg); ++arg) {
    for (const char* p = *arg + 1; *p; ++p) {
      if (*p == 'n') newline = false;
      if (*p == 'e') escapes = true;
    }
  }

  std::string out;
  bool ended = false;
  for (char** first = arg; *arg; ++arg) {
    if (arg != first) out += ' ';
    if (!escapes) {
      out += *arg;
    } else if (!append_escaped(out, *arg)) {
      ended = true;
      break;
    }
  }
  if (newline && !ended) out += '\n';

  errno = 0;
  if (full_write(1, out.data(), out.size()) != (ssize_t)out.size()) {
    report_errno("write error");
    return 1;
  }
  return 0;
}
