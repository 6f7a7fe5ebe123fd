// kill and killall: list signal names, or send a signal to processes given by
// number (kill) or by name (killall). The shell's kill builtin runs this entry
// in its own process after replacing job specifications by their process ids,
// so an argument may hold several ids separated by blanks.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <string>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/numbers.h"
#include "vorbix/signals.h"
#include "vorbix/text.h"

namespace {

// kill -l [SIGNAL...]: numbers are shown as names, names as numbers.
int list_signals(char** args) {
  if (!*args) {
    for (int number = 1; number < SIGNAL_NAME_COUNT; ++number)
      if (*signal_name(number)) printf("%2u) %s\n", (unsigned)number, signal_name(number));
    return 0;
  }
  for (; *args; ++args) {
    const char* arg = *args;
    if (*arg >= '0' && *arg <= '9') {
      errno = 0;
      unsigned long long number = strtoull_strict(arg, nullptr, 10);
      if (errno == 0) {
        const char* name = number < SIGNAL_NAME_COUNT ? signal_name((int)number) : "";
        if (*name)
          printf("%s\n", name);
        else
          printf("%llu\n", number);
        continue;
      }
    } else {
      int number = signal_number_from_name(arg);
      if (number >= 0) {
        printf("%d\n", number);
        continue;
      }
    }
    report_error("unknown signal '%s'", arg);
    return 1;
  }
  return 0;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// One argument: one or more signed decimal ids separated by blanks; negative
// ids name process groups. Returns the number of failures.
unsigned signal_processes(const char* arg, int signal_number) {
  unsigned failures = 0;
  bool any = false;
  std::string word;
  for (const char* p = arg;;) {
    while (is_blank(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !is_blank(*p)) ++p;
    word.assign(start, (size_t)(p - start));
    any = true;
    errno = 0;
    long long id = strtoll_strict(word.c_str(), nullptr, 10);
    if (errno != 0 || id < INT_MIN || id > INT_MAX) {
      report_error("invalid number '%s'", word.c_str());
      ++failures;
      continue;
    }
    if (kill((pid_t)id, signal_number) != 0) {
      report_errno("can't kill pid %d", (int)id);
      ++failures;
    }
  }
  // What a job that has no processes left hands over.
  if (!any) {
    report_error("no process id in '%s'", arg);
    ++failures;
  }
  return failures;
}

}  // namespace

int kill_main(int, char** argv) {
  bool killall = strcmp(last_path_component(argv[0]), "killall") == 0;
  char** args = argv + 1;
  if (*args && strcmp(*args, "-l") == 0) return list_signals(args + 1);

  if (killall && *args && strcmp(*args, "-q") == 0) ++args;

  int signal_number = SIGTERM;
  if (*args && **args == '-') {
    if (strcmp(*args, "--") == 0) {
      ++args;
    } else {
      const char* name;
      if (strcmp(*args, "-s") == 0 || strcmp(*args, "-n") == 0) {
        if (!args[1]) show_usage();
        name = args[1];
        args += 2;
      } else {
        name = *args + 1;
        ++args;
      }
      signal_number = signal_number_from_name(name);
      if (signal_number < 0) {
        report_error("bad signal name '%s'", name);
        return 1;
      }
      if (*args && strcmp(*args, "--") == 0) ++args;
    }
  }

  if (!*args) {
    report_error("you need to specify whom to kill");
    return 1;
  }
  // Selecting processes by name needs the process table scanner.
  if (killall) die("not built yet");

  unsigned failures = 0;
  for (; *args; ++args) failures += signal_processes(*args, signal_number);
  // The status counts the failures; 256 of them must not read as success.
  return failures > 255 ? 255 : (int)failures;
}
