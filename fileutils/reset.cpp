// reset: puts a confused terminal back into a sane state.
#include <stdio.h>
#include <unistd.h>

int reset_main(int, char**) {
  if (!isatty(1)) return 0;
  // Full reset, ASCII character set, plain attributes, clear to the end of the
  // screen, cursor visible.
  fputs("\33c\33(B\33[m\33[J\33[?25h", stdout);
  fflush(stdout);
  static char stty[] = "stty";
  static char sane[] = "sane";
  char* stty_argv[] = {stty, sane, nullptr};
  execvp(stty_argv[0], stty_argv);
  return 0;
}
