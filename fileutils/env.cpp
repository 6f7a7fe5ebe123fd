// env: runs a command in a changed environment, or prints the environment.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/options.h"

extern char** environ;

namespace {

enum { ENV_IGNORE = 1 << 0, ENV_NULL = 1 << 1 };

constexpr char ENV_LONG_OPTIONS[] =
    "ignore-environment\0" "\0" "i"
    "null\0" "\0" "0"
    "unset\0" "\1" "u";

void clear_environment() {
  // clearenv is not everywhere; an empty environ is what it amounts to.
  static char* empty_environment[] = {nullptr};
  environ = empty_environment;
}

}  // namespace

int env_main(int, char** argv) {
  StrList* unset = nullptr;
  uint32_t opts = scan_options_long(argv, "+i0u:*", ENV_LONG_OPTIONS, &unset);
  char** arg = argv + optind;
  if (*arg && strcmp(*arg, "-") == 0) {
    opts |= ENV_IGNORE;
    ++arg;
  }
  if (opts & ENV_IGNORE) clear_environment();
  while (char* name = strlist_pop(&unset)) unsetenv(name);
  for (; *arg && strchr(*arg, '='); ++arg)
    if (putenv(*arg) != 0) die_errno("putenv");
  if (*arg) exec_or_die(arg);

  char separator = opts & ENV_NULL ? '\0' : '\n';
  for (char** e = environ; e && *e; ++e) {
    fputs(*e, stdout);
    putchar(separator);
  }
  flush_stdout_and_exit(0);
}
