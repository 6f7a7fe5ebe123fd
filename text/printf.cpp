// printf: format and print arguments under control of a format. The shell
// runs this entry in its own process for its printf builtin: it keeps no
// state between calls and reports usage problems with a status.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/text.h"

namespace {

struct PrintfRun {
  char** args;     // the next unused argument
  bool consumed;   // the current pass used an argument
  bool stopped;    // \c ended all output
  int status;
};

const char* next_argument(PrintfRun& run) {
  if (!*run.args) return nullptr;
  run.consumed = true;
  return *run.args++;
}

void report_invalid_number(PrintfRun& run, const char* text) {
  report_error("invalid number '%s'", text);
  run.status = 1;
}

// 'x or "x stands for the code of the byte after the quote.
bool quoted_character(const char* text, long long* value) {
  if (*text != '\'' && *text != '"') return false;
  *value = (unsigned char)text[1];
  return true;
}

long long signed_argument(PrintfRun& run) {
  const char* text = next_argument(run);
  if (!text || !*text) return 0;  // missing or empty: 0, as the shells do
  long long value;
  if (quoted_character(text, &value)) return value;
  errno = 0;
  char* end;
  value = strtoll(text, &end, 0);
  if (end == text || *end || errno) {
    report_invalid_number(run, text);
    return 0;
  }
  return value;
}

unsigned long long unsigned_argument(PrintfRun& run) {
  const char* text = next_argument(run);
  if (!text || !*text) return 0;
  long long code;
  if (quoted_character(text, &code)) return (unsigned long long)code;
  errno = 0;
  char* end;
  unsigned long long value = strtoull(text, &end, 0);
  if (end != text && !*end && !errno) return value;
  errno = 0;
  long long as_signed = strtoll(text, &end, 0);
  if (end != text && !*end && !errno) return (unsigned long long)as_signed;
  report_invalid_number(run, text);
  return 0;
}

double double_argument(PrintfRun& run) {
  const char* text = next_argument(run);
  if (!text || !*text) return 0;
  long long code;
  if (quoted_character(text, &code)) return (double)code;
  errno = 0;
  char* end;
  double value = strtod(text, &end);
  if (end == text || *end || errno == ERANGE) {
    report_invalid_number(run, text);
    return 0;
  }
  return value;
}

// A width or precision taken from the arguments by '*'.
int star_argument(PrintfRun& run) {
  const char* text = *run.args;
  long long value = signed_argument(run);
  if (value < -INT_MAX || value > INT_MAX) {
    report_invalid_number(run, text);
    return 0;
  }
  return (int)value;
}

// %b: backslash sequences of the argument decoded; \0 takes up to three more
// octal digits; \c ends all output.
void print_escaped_argument(PrintfRun& run, const char* text) {
  std::string out;
  for (const char* p = text; *p;) {
    if (*p != '\\') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == 'c') {
      run.stopped = true;
      break;
    }
    if (*p == '0') {
      unsigned value = 0;
      ++p;
      for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i, ++p) value = value * 8 + (unsigned)(*p - '0');
      out += (char)value;
      continue;
    }
    out += decode_escape(&p);
  }
  fwrite(out.data(), 1, out.size(), stdout);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Digits of a width or precision in the format; more than fit in an int make
// the conversion invalid.
bool read_format_number(const char** p, std::string* spec) {
  long long value = 0;
  for (; is_digit(**p); ++*p) {
    value = value * 10 + (**p - '0');
    if (value > INT_MAX) return false;
  }
  *spec += std::to_string(value);
  return true;
}

// One conversion; *p is just after the '%'. False when it is invalid.
bool convert(PrintfRun& run, const char** p) {
  std::string spec = "%";
  const char* f = *p;
  while (*f && strchr("-+ #0", *f)) spec += *f++;
  if (*f == '*') {
    ++f;
    spec += std::to_string(star_argument(run));
  } else if (is_digit(*f) && !read_format_number(&f, &spec)) {
    return false;
  }
  if (*f == '.') {
    ++f;
    if (*f == '*') {
      ++f;
      int precision = star_argument(run);
      // A negative precision counts as none.
      if (precision >= 0) spec += "." + std::to_string(precision);
    } else {
      spec += '.';
      if (is_digit(*f) && !read_format_number(&f, &spec)) return false;
    }
  }
  while (*f && strchr("lLhz", *f)) ++f;
  char conversion = *f;
  if (!conversion || !strchr("diouxXfeEgGcs", conversion)) return false;
  *p = f + 1;

  switch (conversion) {
    case 'd':
    case 'i':
      spec += "ll";
      spec += conversion;
      printf(spec.c_str(), signed_argument(run));
      break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      spec += "ll";
      spec += conversion;
      printf(spec.c_str(), unsigned_argument(run));
      break;
    case 'c': {
      const char* text = next_argument(run);
      spec += 'c';
      printf(spec.c_str(), text ? (unsigned char)text[0] : 0);
      break;
    }
    case 's': {
      const char* text = next_argument(run);
      spec += 's';
      printf(spec.c_str(), text ? text : "");
      break;
    }
    default:
      spec += conversion;
      printf(spec.c_str(), double_argument(run));
      break;
  }
  return true;
}

// One pass over the format. False after an invalid conversion.
bool format_once(PrintfRun& run, const char* format) {
  const char* p = format;
  while (*p && !run.stopped) {
    const char* plain = p;
    while (*p && *p != '\\' && *p != '%') ++p;
    fwrite(plain, 1, (size_t)(p - plain), stdout);
    if (!*p) break;
    if (*p == '\\') {
      ++p;
      if (*p == 'c') {
        run.stopped = true;
        break;
      }
      putchar(decode_escape(&p));
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      putchar('%');
      ++p;
    } else if (*p == 'b') {
      ++p;
      const char* text = next_argument(run);
      print_escaped_argument(run, text ? text : "");
    } else if (!convert(run, &p)) {
      report_error("%s: invalid format", start);
      return false;
    }
  }
  return true;
}

}  // namespace

int printf_main(int, char** argv) {
  if (fcntl(STDOUT_FILENO, F_GETFL) < 0) return 1;
  char** args = argv + 1;
  if (*args && strcmp(*args, "--") == 0) ++args;
  if (!*args) {
    // Only a run inside another applet (the shell's builtin) has a die hook.
    if (!die_hook) show_usage();
    report_error("usage: printf FORMAT [ARGUMENT...]");
    return 2;
  }
  const char* format = *args++;
  PrintfRun run{args, false, false, 0};
  do {
    run.consumed = false;
    if (!format_once(run, format)) {
      run.status = 1;
      break;
    }
  } while (!run.stopped && *run.args && run.consumed);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    clearerr(stdout);
    return 1;
  }
  return run.status;
}
