// The shell applet's entry: invocation options and the option table, the
// start-up files, the top-level read-parse-evaluate loop and its recovery
// from errors.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "shell.h"

// Starts the shell and runs it until it exits. sh_main settles the options, picks the command
// source (a -c string, a script or standard input), reads the start-up files and enters
// command_loop, which parses and evaluates one command per turn. Errors travel as ShellUnwind
// exceptions: an interactive top-level loop resets the shared evaluation state and prompts again,
// while otherwise they end the shell. During start-up an option holds 2 until it is set
// explicitly, which lets defaults depend on what the user left open.
extern char** environ;

uint8_t shell_options[OPTION_COUNT];
bool shell_interactive;
// command_loop halves this after each evaluated command, so a value of 2 lasts for two commands.
int stopped_jobs_warning;

// Fixed order: also the order of "set -o" and, reversed, of $-.
const OptionInfo option_table[OPTION_COUNT] = {
    {'e', "errexit"}, {'f', "noglob"},   {'I', "ignoreeof"}, {'i', nullptr},
    {'m', "monitor"}, {'n', "noexec"},   {'s', nullptr},     {'c', nullptr},
    {'x', "xtrace"},  {'v', "verbose"},  {'C', "noclobber"}, {'a', "allexport"},
    {'b', "notify"},  {'u', "nounset"},  {'E', "errtrace"},  {0, "vi"},
    {0, "pipefail"},
};

namespace {

bool login_shell;

// Options without a name (i, s, c) are accepted only at invocation. Those with letter 0 can never
// match, because the scan stops at the terminating null.
int option_by_letter(char c, bool invocation) {
  for (int i = 0; i < OPTION_COUNT; ++i) {
    if (option_table[i].letter != c) continue;
    if (!invocation && !option_table[i].name) return -1;
    return i;
  }
  return -1;
}

int option_by_name(const char* name) {
  for (int i = 0; i < OPTION_COUNT; ++i)
    if (option_table[i].name && strcmp(option_table[i].name, name) == 0) return i;
  return -1;
}

// Runs a start-up file; a file that cannot be opened is skipped.
void source_startup_file(const char* name) {
  char* path = expand_prompt_text(name);
  // Taken before the push, so leaving this scope by return or by exception drops the file from the
  // input.
  InputGuard guard;
  if (push_file(path, PUSH_FILE_NEW_SOURCE | PUSH_FILE_QUIET) < 0) return;
  try {
    command_loop(false);
  } catch (const ShellUnwind& u) {
    // An error in a start-up file must not cost an interactive user the shell; an explicit exit
    // still does.
    if (!option_on(OPT_INTERACTIVE) || u.kind == UNWIND_EXIT) throw;
  }
  // A break or similar at the top of the file must not carry over into the next commands.
  skip_state = SKIP_NONE;
}

// An exception skips the code that would have counted these depths back down, so they are reset by
// hand. Leftover redirection records are undone as well, which gives the prompt its original
// descriptors.
void reset_after_error() {
  skip_state = SKIP_NONE;
  skip_count = 0;
  loop_depth = 0;
  eval_nesting = 0;
  function_depth = 0;
  function_name = nullptr;
  in_err_trap = false;
  interrupt_hold_count = 0;
  unwind_redirections(0);
  discard_input_buffer();
  pop_input_to(nullptr);
  close_all_local_scopes();
}

}  // namespace

// With reinput the output can be run again as commands, such as "set -o errexit" or "set +o vi";
// otherwise it is a table for reading.
void list_options(bool reinput) {
  for (int i = 0; i < OPTION_COUNT; ++i) {
    if (!option_table[i].name) continue;
    bool on = shell_options[i] == 1;
    if (reinput) printf("set %co %s\n", on ? '-' : '+', option_table[i].name);
    else printf("%-16s%s\n", option_table[i].name, on ? "on" : "off");
  }
}

// argv[0] is skipped. For "sh -e script" the result is 2, the index of "script". Changes apply as
// they are scanned, so those before a bad option remain.
int parse_shell_options(char** argv, bool invocation, int* status) {
  int i = 1;
  bool end_marker = false;
  for (; argv[i]; ++i) {
    char* a = argv[i];
    if ((a[0] != '-' && a[0] != '+') || !a[1]) {
      if (a[0] == '-' && !a[1]) {
        // A lone "-": the end of the options (set: xtrace and verbose off);
        // unlike "--" it keeps the parameters when nothing follows.
        if (!invocation) shell_options[OPT_XTRACE] = shell_options[OPT_VERBOSE] = 0;
        ++i;
      }
      break;
    }
    if (a[0] == '-' && a[1] == '-') {
      if (!a[2]) {
        ++i;
        end_marker = true;
        break;
      }
      if (invocation && strcmp(a, "--login") == 0) login_shell = true;
      continue;
    }
    uint8_t on = a[0] == '-';
    for (const char* p = a + 1; *p; ++p) {
      char c = *p;
      if (c == 'o') {
        const char* name = argv[i + 1];
        if (!name) {
          // "set -o" prints the table and "set +o" the commands.
          list_options(!on);
          continue;
        }
        // The name is the next argument, but the scan goes on in the current one: "-oe pipefail"
        // sets pipefail, then errexit.
        ++i;
        int k = option_by_name(name);
        if (k < 0) {
          if (invocation) raise_shell_error("illegal option %co %s", a[0], name);
          shell_warning("illegal option %co %s", a[0], name);
          *status = 1;
          continue;
        }
        shell_options[k] = on;
        continue;
      }
      if (invocation && c == 'l') {
        login_shell = true;
        continue;
      }
      int k = option_by_letter(c, invocation);
      if (k < 0) raise_shell_error("illegal option %c%c", a[0], c);
      shell_options[k] = on;
    }
  }
  // "set --" clears the parameters because the marker counts even with nothing behind it; "set -x"
  // leaves them alone.
  if (!invocation && (argv[i] || end_marker)) {
    int count = 0;
    while (argv[i + count]) ++count;
    set_positional(argv + i, count);
  }
  return i;
}

void apply_option_side_effects() {
  // vi is accepted by name but never stays on.
  shell_options[OPT_VI] = 0;
  // A forked child leaves signals and job control as they are; only the top-level shell manages
  // them.
  if (fork_nesting != 0) return;
  if (shell_interactive) set_interactive_signals(option_on(OPT_INTERACTIVE));
  // A script may ask for job control too (process groups for its jobs).
  set_job_control(option_on(OPT_MONITOR));
}

int command_loop(bool top) {
  int status = 0;
  int eofs = 0;
  for (;;) {
    try {
      // Frees the scratch memory of one turn, including when an exception leaves it, so a long
      // session does not grow.
      ScratchGuard mark;
      if (job_control && top) report_changed_jobs();
      bool interactive = top && option_on(OPT_INTERACTIVE) && input_fd() == 0;
      ShellNode* n = parse_command_line(interactive);
      if (n == &end_of_file_node) {
        // Stopped jobs or ignoreeof can refuse an end of file, but a terminal that is gone would
        // report it endlessly; the 50th in a row ends the loop.
        if (!top || ++eofs >= 50) return status;
        if (have_stopped_jobs_warning()) continue;
        if (!option_on(OPT_INTERACTIVE)) return status;
        if (!option_on(OPT_IGNOREEOF)) {
          write_string_to_stderr("\n");
          return status;
        }
        write_string_to_stderr("\nUse \"exit\" to leave shell.\n");
        continue;
      }
      eofs = 0;
      if (n) {
        status = evaluate(n, 0);
        stopped_jobs_warning >>= 1;
      } else {
        run_pending_traps();  // a signal that ended the editor's read
      }
      if (skip_state) {
        // A return ends only the input being read, so it is used up here; a break or continue
        // stays set for the caller.
        if (skip_state == SKIP_RETURN || skip_state == SKIP_RETURN_FILE) skip_state = SKIP_NONE;
        return status;
      }
    } catch (const ShellUnwind& u) {
      // Only an interactive top-level loop recovers. A nested loop passes the exception on,
      // leaving the decision to its caller.
      if (!top || !option_on(OPT_INTERACTIVE) || u.kind == UNWIND_EXIT || u.kind == UNWIND_END)
        throw;
      reset_after_error();
      // After an interrupt the prompt goes on a fresh row, which the line
      // editor may already have begun.
      bool row_ended = take_editor_row_ended();
      if (u.kind == UNWIND_INTERRUPT && !row_ended) write_string_to_stderr("\n");
      status = exit_status;
    }
  }
}

int sh_main(int argc, char** argv) {
  (void)argc;
  shell_pid = getpid();
  current_line = 1;
  arg0 = argv[0];
  // By convention a login program starts the shell with a dash before its name, as in "-sh".
  if (argv[0][0] == '-') login_shell = true;
  // 2 means "not given", which keeps an explicit "+i" or "+m" (0) apart from silence.
  memset(shell_options, 2, sizeof shell_options);
  const char* command = nullptr;
  try {
    input_init();
    vars_init(environ);
    int status = 0;
    int first = parse_shell_options(argv, true, &status);
    char** operands = argv + first;
    if (!*operands) {
      if (shell_options[OPT_COMMAND] == 1) raise_shell_error("%s requires an argument", "-c");
      // With no operands, commands come from standard input unless "+s" was given.
      if (shell_options[OPT_STDIN] == 2) shell_options[OPT_STDIN] = 1;
    }
    if (shell_options[OPT_COMMAND] == 1) command = *operands++;
    // Interactive by default only when commands are typed: standard input is the source and both
    // ends are terminals.
    if (shell_options[OPT_INTERACTIVE] == 2 && shell_options[OPT_STDIN] == 1 && !command &&
        isatty(0) && isatty(1))
      shell_options[OPT_INTERACTIVE] = 1;
    // Job control follows interactive mode unless -m or +m was given, so this must come after the
    // test above.
    if (shell_options[OPT_MONITOR] == 2) shell_options[OPT_MONITOR] = shell_options[OPT_INTERACTIVE];
    for (uint8_t& o : shell_options)
      if (o == 2) o = 0;
    if (command) {
      shell_options[OPT_COMMAND] = 1;
      // After the -c string comes $0, then the parameters: in "sh -c 'echo $1' name x", $0 is
      // "name" and $1 is "x".
      if (*operands) {
        arg0 = *operands++;
        command_name = arg0;
      }
    } else if (!option_on(OPT_STDIN)) {
      const char* script = *operands++;
      push_file(script, 0);
      arg0 = script;
      command_name = script;
    }
    int count = 0;
    while (operands[count]) ++count;
    set_positional(operands, count);
  } catch (const ShellUnwind&) {
    // _exit does not flush stdio, so option listings printed so far would be lost.
    fflush(stdout);
    _exit(exit_status ? exit_status : 2);
  }
  shell_interactive = option_on(OPT_INTERACTIVE);
  // False only for a non-interactive shell that reads its commands from standard input without -c.
  catch_sigint_at_top = shell_interactive || command || !option_on(OPT_STDIN);
  if (shell_interactive) signal(SIGHUP, SIG_DFL);
  signals_init_top_level();
  try {
    if (shell_interactive) {
      printf("\n\n%s %s\n\n", "Vorbix v1.36.0 (2025-09-16 07:53:39 UTC)", "built-in shell (ash)");
      fflush(stdout);
      if (option_on(OPT_MONITOR)) set_job_control(true);
    }
    if (login_shell) {
      source_startup_file("/etc/profile");
      // With HOME unset the path would expand to "/.profile".
      if (lookup_variable("HOME")) source_startup_file("$HOME/.profile");
    }
    if (shell_interactive) {
      const char* env = lookup_variable("ENV");
      if (env && *env) source_startup_file(env);
    }
    if (command) {
      // With -c alone the shell ends after the string; with -s as well it goes on to read standard
      // input in the loop below.
      unsigned flags = option_on(OPT_STDIN) ? 0u : unsigned(EV_EXIT);
      evaluate_string(command, flags);
      if (!option_on(OPT_STDIN)) exit_shell();
    }
    if (shell_interactive) {
      const char* home = lookup_variable("HOME");
      // A HISTFILE from the environment or a start-up file wins, so this default has to come after
      // those files.
      if (!lookup_variable("HISTFILE") && home) {
        char* h = format_or_die("%s/.ash_history", home);
        set_variable("HISTFILE", h, 0);
        free(h);
      }
    }
    // An unwind skips this assignment, and the shell then exits with the status already in
    // exit_status.
    exit_status = command_loop(true);
  } catch (const ShellUnwind&) {
  }
  exit_shell();
}
