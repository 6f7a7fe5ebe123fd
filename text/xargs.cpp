// xargs: runs a command with as many arguments from standard input as fit
// into a command line of bounded size.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

// Bit positions match the letters of the option string in xargs_main and must change together with
// it.
enum : uint32_t {
  OPT_t = 1 << 0,
  OPT_r = 1 << 1,
  OPT_n = 1 << 2,
  OPT_s = 1 << 3,
  OPT_e = 1 << 4,
  OPT_E = 1 << 5,
  OPT_o = 1 << 6,
  OPT_p = 1 << 7,
  OPT_x = 1 << 8,
  OPT_0 = 1 << 9,
};

constexpr char XARGS_LONG_OPTIONS[] = "no-run-if-empty\0" "\0" "r";

// The limit covers the bytes of the words and their terminators; the environment and the pointer
// array are not counted.
constexpr uint32_t DEFAULT_SIZE_LIMIT = 30720;

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits standard input into words. Once at_end is set, next reads no more, although the call that
// sets it may still return a last word.
struct ArgReader {
  bool nul_separated = false;
  const char* end_string = nullptr;  // null: none
  bool at_end = false;

  // The next argument from standard input; false at the end of input.
  bool next(std::string* word) {
    if (at_end) return false;
    word->clear();
    if (nul_separated) {
      int c;
      bool any = false;
      while ((c = getc(stdin)) != EOF) {
        // Two NULs in a row give an empty argument. At the end of input, a last argument without
        // its NUL is returned only if it has at least one byte.
        if (c == '\0') return true;
        word->push_back((char)c);
        any = true;
      }
      at_end = true;
      return any;
    }
    int c;
    do {
      c = getc(stdin);
    } while (c != EOF && is_blank(c));
    if (c == EOF) {
      at_end = true;
      return false;
    }
    // Quotes and backslashes act inside a word without ending it, so a"b c"d is the single word ab
    // cd. A pair of quotes with nothing between them still yields an empty argument.
    for (; c != EOF && !is_blank(c); c = getc(stdin)) {
      if (c == '\'' || c == '"') {
        int quote = c;
        while ((c = getc(stdin)) != quote) {
          if (c == EOF) die("unmatched %s quote", quote == '\'' ? "single" : "double");
          word->push_back((char)c);
        }
      } else if (c == '\\') {
        c = getc(stdin);
        if (c == EOF) break;
        word->push_back((char)c);
      } else {
        word->push_back((char)c);
      }
    }
    if (c == EOF) at_end = true;
    // The end string discards the rest of the input.
    if (end_string && *word == end_string) {
      at_end = true;
      return false;
    }
    return true;
  }
};

bool confirm(FILE** tty) {
  // Standard input carries the arguments, so answers come from the terminal. It is opened at the
  // first question and the stream is kept in the caller's variable for later ones.
  if (!*tty) *tty = fopen_or_die("/dev/tty", "r");
  char* answer = read_line(*tty);
  if (!answer) return false;
  const char* c = answer;
  while (*c == ' ' || *c == '\t') ++c;
  bool yes = *c == 'y' || *c == 'Y';
  free(answer);
  return yes;
}

// Runs argv with its standard input from the given descriptor; the status
// as spawn_and_wait gives it, errno kept for -1.
int run_with_stdin(char** argv, int input) {
  // xargs goes on reading arguments from descriptor 0 after the command ends, so the original is
  // saved here and put back below.
  int saved = dup(0);
  if (saved < 0 || dup2(input, 0) < 0) die_errno("can't redirect standard input");
  int status = spawn_and_wait(argv);
  // dup2 and close may change errno, which the caller needs to tell a missing command from other
  // failures.
  int error = errno;
  dup2(saved, 0);
  close(saved);
  errno = error;
  return status;
}

}  // namespace

int xargs_main(int argc, char** argv) {
  (void)argc;
  char* max_args_text = nullptr;
  char* size_text = nullptr;
  char* eof_e = nullptr;
  char* eof_E = nullptr;
  uint32_t opts = scan_options_long(argv, "+trn:s:e::E:opx0", XARGS_LONG_OPTIONS, &max_args_text,
                                    &size_text, &eof_e, &eof_E);
  size_t max_args = (opts & OPT_n) ? parse_decimal_range_or_die(max_args_text, 1, INT_MAX) : 0;
  size_t size_limit =
      (opts & OPT_s) ? parse_decimal_range_or_die(size_text, 1, INT_MAX) : DEFAULT_SIZE_LIMIT;

  ArgReader reader;
  reader.nul_separated = opts & OPT_0;
  const char* end_string = (opts & OPT_E) ? eof_E : (opts & OPT_e) ? eof_e : nullptr;
  // An empty end string counts as none, and -0 turns the feature off altogether.
  if (end_string && *end_string && !reader.nul_separated) reader.end_string = end_string;

  std::vector<std::string> fixed;
  for (char** a = argv + optind; *a; ++a) fixed.push_back(*a);
  if (fixed.empty()) fixed.push_back("echo");
  // Each word costs its length plus a terminating NUL: with the default limit and "echo", 30720 -
  // 5 leaves 30715. The type is signed so that fixed words beyond the limit show up as a negative
  // room.
  long room = (long)size_limit;
  for (const std::string& w : fixed) room -= (long)w.size() + 1;
  if (room < 1) die("can't fit single argument within argument list size limit");

  // The command's standard input: the terminal with -o, else /dev/null so
  // that it cannot eat the arguments still to be read.
  int command_input = open_or_die((opts & OPT_o) ? "/dev/tty" : "/dev/null", O_RDONLY);
  FILE* tty = nullptr;
  std::vector<std::string> args;
  // Holds a word already read that did not fit; have_carried tells whether it is still waiting,
  // since an empty word is valid too.
  std::string carried;
  bool have_carried = false;
  int status = 0;
  for (bool first = true;; first = false) {
    args.clear();
    long used = 0;
    for (;;) {
      if (!have_carried) {
        if (!reader.next(&carried)) break;
        have_carried = true;
      }
      long need = (long)carried.size() + 1;
      if (used + need > room) break;  // carried over to the next batch
      args.push_back(std::move(carried));
      have_carried = false;
      used += need;
      if (max_args && args.size() >= max_args) break;
    }
    if (args.empty()) {
      // A word waiting while the batch is empty exceeds the room by itself, so no later batch
      // could take it either.
      if (have_carried) die("argument line too long");
      // Empty input still runs the command once unless -r is given. In later rounds an empty batch
      // means that only blanks were left after the last word.
      if (!first || (opts & OPT_r)) break;
    }

    // The pointers refer to the strings in fixed and args, so they are collected only once the
    // batch is complete; growing args could move the text.
    std::vector<char*> command;
    for (std::string& w : fixed) command.push_back(w.data());
    for (std::string& w : args) command.push_back(w.data());
    command.push_back(nullptr);

    if (opts & (OPT_t | OPT_p)) {
      std::string line;
      for (size_t i = 0; command[i]; ++i) {
        if (i) line.push_back(' ');
        line += command[i];
      }
      line += (opts & OPT_p) ? " ?..." : "\n";
      fflush(stdout);
      write_string_to_stderr(line.c_str());
      if ((opts & OPT_p) && !confirm(&tty)) {
        if (reader.at_end && !have_carried) break;
        continue;
      }
    }

    int result = run_with_stdin(command.data(), command_input);
    if (result < 0) {
      // errno is read before the reporting call, which could change it.
      failure_exit_code = errno == ENOENT ? 127 : 126;
      report_errno("can't execute '%s'", command[0]);
      status = failure_exit_code;
      break;
    }
    // Values from 0x180 up carry a signal number: 0x189 is reported as signal 9.
    if (result >= 0x180) {
      report_error("'%s' terminated by signal %u", command[0], (unsigned)(result - 0x180));
      status = 125;
      break;
    }
    if (result == 255) {
      report_error("%s: exited with status 255; aborting", command[0]);
      status = 124;
      break;
    }
    // An ordinary failure is remembered but does not stop later batches, unlike the cases above.
    if (result != 0) status = 123;
    // A carried word needs another round even when the input has ended.
    if (reader.at_end && !have_carried) break;
  }
  fflush(stdout);
  return status & 0xff;
}
