// pwd: the current directory.
#include <stdio.h>
#include <stdlib.h>

#include "vorbix/diag.h"
#include "vorbix/io.h"

int pwd_main(int, char**) {
  char* cwd = current_directory();
  if (!cwd) return 1;  // current_directory said why
  fputs(cwd, stdout);
  putchar('\n');
  free(cwd);
  flush_stdout_and_exit(0);
}
