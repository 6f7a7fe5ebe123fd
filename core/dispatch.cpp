// Process entry, applet lookup and the three ways one applet starts another:
// in the same process, in a forked child without exec, or by exec.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "catalog.h"
#include "vorbix/diag.h"
#include "vorbix/options.h"

namespace {

const char* after_last_slash(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int count_args(char** argv) {
  int argc = 0;
  while (argv[argc]) ++argc;
  return argc;
}

// --help as the first argument shows the help, except for the applets whose
// operands may legitimately be "--help" (test, [, true, false, echo).
void handle_help_request(int index, char** argv) {
  if (index == APPLET_TEST || index == APPLET_TRUE || index == APPLET_ECHO || index == APPLET_FALSE)
    return;
  if (argv[0][0] == '[' || !argv[1] || strcmp(argv[1], "--help") != 0) return;
  failure_exit_code = 0;
  show_usage();
}

void set_process_name(const char* name) {
  prctl(PR_SET_NAME, (unsigned long)name, 0, 0, 0);
}

// Thrown by the die_hook of an in-process run; only run_applet_in_process catches it.
struct InProcessExit {
  int value;
};

[[noreturn]] void leave_in_process_applet() {
  throw InProcessExit{failure_exit_code + 256};
}

// Puts back the caller's globals however the nested applet ends.
class SavedAppletState {
 public:
  SavedAppletState()
      : hook_(die_hook),
        name_(running_applet_name),
        option_bits_(last_option_bits),
        mode_(diagnostic_mode),
        code_(failure_exit_code) {}
  ~SavedAppletState() {
    die_hook = hook_;
    running_applet_name = name_;
    last_option_bits = option_bits_;
    diagnostic_mode = mode_;
    failure_exit_code = code_;
    reset_option_parser();
  }
  SavedAppletState(const SavedAppletState&) = delete;
  SavedAppletState& operator=(const SavedAppletState&) = delete;

 private:
  void (*hook_)();
  const char* name_;
  uint32_t option_bits_;
  uint8_t mode_;
  uint8_t code_;
};

}  // namespace

const char* applet_name(int index) {
  return applet_table[index].name;
}

uint8_t applet_run_mode(int index) {
  return applet_table[index].run_mode;
}

int find_applet_index(const char* name) {
  int i = 0;
  if (strcmp(name, "sort") >= 0)
    i = APPLET_SORT;
  else if (strcmp(name, "mount") >= 0)
    i = APPLET_MOUNT;
  else if (strcmp(name, "fgrep") >= 0)
    i = APPLET_FGREP;
  for (; i < APPLET_COUNT; ++i) {
    const unsigned char* a = (const unsigned char*)name;
    const unsigned char* b = (const unsigned char*)applet_table[i].name;
    while (*a == *b && *a) ++a, ++b;
    if (*a == *b) return i;
    if (*a < *b) return -1;  // sorted: the name cannot come later
  }
  return -1;
}

void show_usage() {
  int index = find_applet_index(running_applet_name);
  if (index >= 0) {
    const char* help = applet_table[index].help;
    write_string_to_stderr(BANNER);
    write_string_to_stderr(" multi-call binary.\n");
    if (help[0] == '\x08' && help[1] == '\0') {
      write_string_to_stderr("\nNo help available\n");
    } else {
      write_string_to_stderr("\nUsage: ");
      write_string_to_stderr(running_applet_name);
      if (*help) {
        if (*help != '\n') write_string_to_stderr(" ");
        write_string_to_stderr(help);
      }
      write_string_to_stderr("\n");
    }
  }
  exit_with_failure_code();
}

void run_applet(int index, const char* name, char** argv) {
  running_applet_name = name;
  handle_help_request(index, argv);
  failure_exit_code = applet_table[index].entry(count_args(argv), argv);
  exit_with_failure_code();
}

void vorbix_entry(int argc, char** argv) {
  running_applet_name = "vorbix";
  if (argc > 1 && strncmp(after_last_slash(argv[0]), "vorbix", 6) == 0) ++argv;
  const char* name = argv[0];
  if (*name == '-') ++name;  // login shells are started as "-sh"
  name = after_last_slash(name);
  running_applet_name = name;

  // Started through /proc/self/exe the kernel calls us "exe": give ps the applet name.
  char kernel_name[16] = {0};
  if (prctl(PR_GET_NAME, (unsigned long)kernel_name, 0, 0, 0) == 0 && strcmp(kernel_name, "exe") == 0)
    set_process_name(name);

  int index = find_applet_index(name);
  if (index >= 0) run_applet(index, name, argv);
  write_string_to_stderr(name);
  write_string_to_stderr(": applet not found\n");
  exit(127);
}

void exec_applet_or_program(const char* name, char** argv) {
  if (find_applet_index(name) >= 0) execvp("/proc/self/exe", argv);
  execvp(name, argv);
}

void exec_or_die(char** argv) {
  exec_applet_or_program(argv[0], argv);
  failure_exit_code = errno == ENOENT ? 127 : 126;
  die_errno("can't execute '%s'", argv[0]);
}

int spawn_command(char** argv) {
  fflush(nullptr);
  // The vfork child shares our memory until exec: it leaves its errno here.
  volatile int child_errno = 0;
  pid_t pid = vfork();
  if (pid < 0) return -1;
  if (pid == 0) {
    exec_applet_or_program(argv[0], argv);
    child_errno = errno;
    _exit(111);
  }
  if (child_errno) {
    int saved = child_errno;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = saved;
    return -1;
  }
  return pid;
}

int wait_for_exit_status(int pid) {
  if (pid < 1) return -1;
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 0x180 + WTERMSIG(status);
  return 0;
}

int spawn_and_wait(char** argv) {
  int index = find_applet_index(argv[0]);
  if (index >= 0) {
    uint8_t mode = applet_table[index].run_mode;
    if (mode & RUN_IN_PROCESS) return run_applet_in_process(index, argv);
    if (mode & FORK_WITHOUT_EXEC) {
      fflush(nullptr);
      pid_t pid = fork();
      if (pid != 0) return wait_for_exit_status(pid);
      diagnostic_mode = DIAG_STDERR;
      failure_exit_code = 1;
      die_hook = nullptr;
      reset_option_parser();
      set_process_name(argv[0]);
      run_applet(index, argv[0], argv);
    }
  }
  return wait_for_exit_status(spawn_command(argv));
}

int run_applet_in_process(int index, char** argv) {
  // Without this, output the caller buffered would follow the nested applet's.
  fflush(nullptr);
  SavedAppletState saved;
  failure_exit_code = 1;
  diagnostic_mode = DIAG_STDERR;
  reset_option_parser();
  int argc = count_args(argv);
  die_hook = leave_in_process_applet;
  int result;
  try {
    // The applet may reorder its arguments; the caller's array stays as it was.
    // A short list is copied on the stack (the shell's builtins run here for
    // every echo or test); a long one on the heap, not to overflow the stack.
    char* short_args[16];
    std::vector<char*> long_args;
    char** args = short_args;
    if (argc < 16) {
      memcpy(short_args, argv, (argc + 1) * sizeof(char*));
    } else {
      long_args.assign(argv, argv + argc + 1);
      args = long_args.data();
    }
    running_applet_name = args[0];
    handle_help_request(index, args);
    result = applet_table[index].entry(argc, args);
    fflush(nullptr);
  } catch (const InProcessExit& e) {
    result = e.value;
  }
  return result & 0xff;
}
