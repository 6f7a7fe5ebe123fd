// chroot: runs a command, or a shell, with another root directory.
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"

int chroot_main(int argc, char** argv) {
  if (argc < 2) show_usage();
  chroot_or_die(argv[1]);
  if (argv[2]) exec_or_die(argv + 2);

  // The login shell is looked up in the new root: that is where it must run.
  const char* shell = getenv("SHELL");
  if (!shell || !*shell) {
    struct passwd* pw = getpwuid(getuid());
    shell = pw && pw->pw_shell && *pw->pw_shell ? pw->pw_shell : "/bin/sh";
  }
  static char interactive[] = "-i";
  char* shell_argv[] = {const_cast<char*>(shell), interactive, nullptr};
  exec_or_die(shell_argv);
}
