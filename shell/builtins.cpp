// The builtin command table, the builtin runner and option scanner, and the
// builtins that manage variables, parameters and control flow.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "shell.h"
#include "vorbix/applets.h"

// Commands are found by bisection in a sorted table and called through run_builtin, which rewinds
// the option scanner, may turn an error into a plain status and flushes stdout. The scanner keeps
// its place in globals, so one scan runs at a time: a builtin calls builtin_options_reset, loops
// on builtin_option until it returns 0, then takes its operands from builtin_argptr. break,
// continue and return do not jump; they set skip_state and come back normally, whereas exit and
// shell errors leave as a ShellUnwind exception.
char** builtin_argptr;
char* builtin_optarg;
const char* command_name;
const char* arg0;

int builtin_command(int argc, char** argv);
int builtin_type(int argc, char** argv);
int builtin_hash(int argc, char** argv);

namespace {

// Next letter within a cluster such as -np. Null, or the closing NUL, makes builtin_option start
// on a new argument.
char* option_position;

int builtin_true(int, char**) {
  return 0;
}
int builtin_false(int, char**) {
  return 1;
}

int builtin_echo(int argc, char** argv) {
  return run_applet_builtin("echo", argc, argv);
}
int builtin_printf(int argc, char** argv) {
  return run_applet_builtin("printf", argc, argv);
}
int builtin_test(int argc, char** argv) {
  return run_applet_builtin(argv[0][0] == '[' ? (argv[0][1] == '[' ? "[[" : "[") : "test", argc, argv);
}

// Accepts 0 to 0x7fffffff, so the cast to int loses nothing. Empty text needs its own test,
// because strtol then leaves end on a NUL as if all had been read; errno catches values too large
// for a long.
int parse_count(const char* text) {
  char* end;
  errno = 0;
  long n = strtol(text, &end, 10);
  if (!*text || *end || errno || n < 0 || n > 0x7fffffff) raise_shell_error("Illegal number: %s", text);
  return int(n);
}

// Serves continue as well, told apart by argv[0]. The count is cut to loop_depth, so break 5
// inside two loops leaves both; outside a loop it becomes 0 and no skip is set.
int builtin_break(int argc, char** argv) {
  int n = argc > 1 ? parse_count(argv[1]) : 1;
  if (n < 1) raise_shell_error("Illegal number: %s", argv[1]);
  if (n > loop_depth) n = loop_depth;
  if (n > 0) {
    skip_state = strcmp(argv[0], "continue") == 0 ? SKIP_CONTINUE : SKIP_BREAK;
    skip_count = n;
  }
  return 0;
}

// The operand is cut to its low eight bits, so return 257 gives 1. skip_state stays set until a
// caller such as dot_file clears it.
int builtin_return(int argc, char** argv) {
  int status = argc > 1 ? parse_count(argv[1]) & 0xff : exit_status;
  skip_state = SKIP_RETURN;
  exit_status = status;
  return status;
}

int builtin_exit(int argc, char** argv) {
  if (have_stopped_jobs_warning()) return 0;
  if (argc > 1) exit_status = parse_count(argv[1]) & 0xff;
  shell_unwind(UNWIND_EXIT);
}

int builtin_exec(int argc, char** argv) {
  (void)argc;
  char** args = argv + 1;
  const char* name = nullptr;
  if (*args && strcmp(*args, "-a") == 0) {
    if (!args[1]) raise_shell_error("no arg for -%c option", 'a');
    name = args[1];
    args += 2;
  } else if (*args && strcmp(*args, "--") == 0) {
    ++args;
  }
  if (!*args) return 0;
  shell_options[OPT_INTERACTIVE] = 0;
  signal(SIGQUIT, SIG_DFL);
  const char* path = lookup_variable("PATH");
  // Kept apart from args[0], which -a replaces: the program is looked up under its own name while
  // it sees the given one as its argv[0].
  const char* program = args[0];
  if (name) args[0] = const_cast<char*>(name);
  exec_program(program, args, path ? path : "", -1, exported_environment());
}

}  // namespace

// Asking for more than there are gives status 1 and changes nothing. Owned strings are freed and
// the rest moved down, so values still points at the start of its allocation; a borrowed array
// only has its pointer advanced.
int builtin_shift(int argc, char** argv) {
  int n = argc > 1 ? parse_count(argv[1]) : 1;
  if (n > positional.count) return 1;
  InterruptHold hold;
  if (positional.owned)
    for (int i = 0; i < n; ++i) free(positional.values[i]);
  if (positional.owned) {
    memmove(positional.values, positional.values + n, sizeof(char*) * (positional.count - n + 1));
  } else {
    positional.values += n;
  }
  positional.count -= n;
  // The parameters have new numbers, so a getopts scan under way starts again at the first one.
  positional.optind = 1;
  positional.optoff = 0;
  return 0;
}

namespace {

int builtin_dot(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* file = argv[1];
  std::string found;
  if (!strchr(file, '/')) {
    const char* path = lookup_variable("PATH");
    ByteBuffer candidate{};
    for (const char* p = path ? path : ""; p;) {
      const char* option;
      p = next_path_entry(p, file, candidate, &option);
      if (option) continue;
      struct stat st;
      if (stat(candidate.data, &st) == 0 && S_ISREG(st.st_mode)) {
        found = candidate.data;
        break;
      }
    }
    candidate.release();
    if (found.empty()) raise_shell_error("%s: not found", file);
    file = scratch_strdup(found.c_str());
  }
  // Puts the caller's parameters back on each way out, exceptions included. Without extra operands
  // nothing is restored, so a shift or set done by the file stays in effect for the caller.
  struct SavedParams {
    PositionalParams params;
    bool replaced;
    ~SavedParams() {
      if (replaced) {
        free_positional(&positional);
        positional = params;
      }
    }
  } saved{positional, argc > 2};
  if (argc > 2) {
    // The old array now belongs to the copy in saved. Clearing owned marks the live struct as not
    // holding it, so replacing the parameters leaves it intact for the restore.
    positional.owned = false;
    set_positional(argv + 2, argc - 2);
  }
  return dot_file(file);
}

int builtin_eval_plain(int, char**) {
  return 0;  // handled by run_builtin
}

}  // namespace

// Also runs readonly, told apart by argv[0]. name=value stores and flags in one step; a bare name
// gains the flag and keeps its value, or is created as unset when it does not exist yet.
int builtin_export(int argc, char** argv) {
  bool readonly = strcmp(argv[0], "readonly") == 0;
  unsigned flag = readonly ? VAR_READONLY : VAR_EXPORT;
  builtin_options_reset(argv);
  bool clear = false;
  int c;
  while ((c = builtin_option(readonly ? "p" : "np")) != 0)
    if (c == 'n') clear = true;
  (void)argc;
  if (!*builtin_argptr) {
    list_variables(readonly ? "readonly" : "export", flag);
    return 0;
  }
  for (char** p = builtin_argptr; *p; ++p) {
    const char* text = *p;
    const char* eq = strchr(text, '=');
    std::string name = eq ? std::string(text, size_t(eq - text)) : std::string(text);
    if (!is_valid_name(name.c_str())) raise_shell_error("%s: bad variable name", name.c_str());
    // With -n a value is still stored first and the export flag taken off after; an unknown bare
    // name is not created.
    if (clear) {
      if (eq) store_variable(text, 0);
      if (Variable* v = find_variable(name.c_str())) v->flags &= ~VAR_EXPORT;
      continue;
    }
    if (eq) {
      store_variable(text, flag);
      continue;
    }
    Variable* v = find_variable(name.c_str());
    if (v) v->flags |= flag;
    else store_variable(name.c_str(), flag | VAR_UNSET);
  }
  return 0;
}

int builtin_local(int argc, char** argv) {
  if (!local_scope_open() || function_depth == 0) raise_shell_error("not in a function");
  for (int i = 1; i < argc; ++i) make_local(argv[i], 0);
  return 0;
}

int builtin_unset(int argc, char** argv) {
  (void)argc;
  builtin_options_reset(argv);
  bool functions = false;
  int c;
  while ((c = builtin_option("vf")) != 0) functions = c == 'f';
  for (char** p = builtin_argptr; *p; ++p) {
    if (functions) {
      unset_function(*p);
      continue;
    }
    if (!is_valid_name(*p)) raise_shell_error("%s: bad variable name", *p);
    unset_variable(*p);
  }
  return 0;
}

int builtin_set(int argc, char** argv) {
  if (argc < 2) {
    list_variables(nullptr, 0);
    return 0;
  }
  int status = 0;
  int first = parse_shell_options(argv, false, &status);
  apply_option_side_effects();
  (void)first;
  return status;
}

// All operands are evaluated, but the last one decides the status, and a zero result counts as
// failure: let 5 0 returns 1, let 0 5 returns 0.
int builtin_let(int argc, char** argv) {
  if (argc < 2) raise_shell_error("expression expected");
  long long v = 0;
  for (int i = 1; i < argc; ++i) v = arith_expand(argv[i]);
  return v == 0 ? 1 : 0;
}

namespace {

int builtin_history(int, char**) {
  print_shell_history();
  return 0;
}

int builtin_getopts_entry(int argc, char** argv) {
  return builtin_getopts(argc, argv);
}

}  // namespace

// Sorted by name for the bisection in find_builtin.
constexpr Builtin builtin_table_data[] = {
    {".", 3, builtin_dot},
    {":", 3, builtin_true},
    {"[", 2, builtin_test},
    {"[[", 2, builtin_test},
    {"alias", 6, builtin_alias},
    {"bg", 2, builtin_bg},
    {"break", 3, builtin_break},
    {"cd", 2, builtin_cd},
    {"chdir", 0, builtin_cd},
    {"command", 2, builtin_command},
    {"continue", 3, builtin_break},
    {"echo", 2, builtin_echo},
    {"eval", 3, builtin_eval_plain},
    {"exec", 3, builtin_exec},
    {"exit", 3, builtin_exit},
    {"export", 7, builtin_export},
    {"false", 2, builtin_false},
    {"fg", 2, builtin_fg},
    {"getopts", 2, builtin_getopts_entry},
    {"hash", 2, builtin_hash},
    {"history", 0, builtin_history},
    {"jobs", 2, builtin_jobs},
    {"kill", 2, builtin_kill},
    {"let", 0, builtin_let},
    {"local", 7, builtin_local},
    {"printf", 2, builtin_printf},
    {"pwd", 2, builtin_pwd},
    {"read", 2, builtin_read},
    {"readonly", 7, builtin_export},
    {"return", 3, builtin_return},
    {"set", 3, builtin_set},
    {"shift", 3, builtin_shift},
    {"source", 3, builtin_dot},
    {"test", 2, builtin_test},
    {"times", 3, builtin_times},
    {"trap", 3, builtin_trap},
    {"true", 2, builtin_true},
    {"type", 2, builtin_type},
    {"ulimit", 2, builtin_ulimit},
    {"umask", 2, builtin_umask},
    {"unalias", 2, builtin_unalias},
    {"unset", 3, builtin_unset},
    {"wait", 2, builtin_wait},
};

const Builtin* const builtin_table = builtin_table_data;
const int builtin_count = sizeof builtin_table_data / sizeof builtin_table_data[0];
const Builtin assignment_pseudo_builtin = {"", 2, builtin_true};

namespace {

// Compares as unsigned bytes, the order strcmp uses in find_builtin; >= turns down duplicates too.
// A prefix such as [ passes before [[ because its NUL sorts first. A misplaced entry thus stops
// the build instead of making some lookups miss.
constexpr bool builtins_sorted() {
  for (size_t i = 1; i < sizeof builtin_table_data / sizeof builtin_table_data[0]; ++i) {
    const char* a = builtin_table_data[i - 1].name;
    const char* b = builtin_table_data[i].name;
    while (*a && *a == *b) ++a, ++b;
    if ((unsigned char)*a >= (unsigned char)*b) return false;
  }
  return true;
}
static_assert(builtins_sorted(), "builtin table must be sorted");
static_assert(sizeof builtin_table_data / sizeof builtin_table_data[0] == 43, "43 builtins");

}  // namespace

const Builtin* find_builtin(const char* name) {
  int lo = 0, hi = builtin_count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int r = strcmp(name, builtin_table[mid].name);
    if (r == 0) return &builtin_table[mid];
    if (r < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return nullptr;
}

// Needed before each scan: a leftover option_position could still point into an earlier command's
// arguments.
void builtin_options_reset(char** argv) {
  builtin_argptr = argv + 1;
  option_position = nullptr;
  builtin_optarg = nullptr;
}

// Returns the next option letter, or 0 at the first operand, where builtin_argptr then stands. A
// lone - is an operand and stays; -- is stepped over. For -np with the option string np the calls
// give n, p and 0.
int builtin_option(const char* optstring) {
  if (!option_position || !*option_position) {
    char* p = *builtin_argptr;
    if (!p || p[0] != '-' || !p[1]) return 0;
    ++builtin_argptr;
    if (p[1] == '-' && !p[2]) return 0;
    option_position = p + 1;
  }
  int c = (unsigned char)*option_position++;
  // In optstring a colon marks an option that takes a value, so it cannot be a letter itself.
  const char* q = c == ':' ? nullptr : strchr(optstring, c);
  if (!q) raise_shell_error("illegal option -%c", c);
  // The value is the rest of the cluster, or else the next argument: with p: both -pHi and -p Hi
  // give Hi. Clearing option_position keeps the value's letters from being read as options.
  if (q[1] == ':') {
    if (*option_position) {
      builtin_optarg = option_position;
    } else if (*builtin_argptr) {
      builtin_optarg = *builtin_argptr++;
    } else {
      raise_shell_error("no arg for -%c option", c);
    }
    option_position = nullptr;
  }
  return c;
}

int run_applet_builtin(const char* name, int argc, char** argv) {
  (void)argc;
  int index = find_applet_index(name);
  if (index < 0) raise_shell_error("%s: not found", name);
  return run_applet_in_process(index, argv);
}

int run_builtin(const Builtin* builtin, int argc, char** argv, unsigned flags) {
  struct NameGuard {
    const char* saved;
    ~NameGuard() { command_name = saved; }
  } guard{command_name};
  command_name = argv[0];
  builtin_options_reset(argv);
  // Errors of a regular builtin (or of a special one run through `command`)
  // only set the status; those of a special builtin reach the caller.
  bool regular = !(builtin->flags & BUILTIN_SPECIAL) || (flags & EV_REGULAR);
  int status;
  try {
    // eval is run here and not through its table function, because it has to pass on EV_TESTED and
    // builtin functions do not receive the flags.
    if (builtin->function == builtin_eval_plain) {
      std::string text;
      for (int i = 1; i < argc; ++i) {
        if (i > 1) text.push_back(' ');
        text += argv[i];
      }
      status = evaluate_string(scratch_strdup(text.c_str()), flags & EV_TESTED);
    } else {
      status = builtin->function(argc, argv);
    }
  } catch (const ShellUnwind& u) {
    if (!regular || u.kind != UNWIND_ERROR) throw;
    status = exit_status;
  }
  // A write error may show only when the buffer is flushed, so a full disk turns status 0 into 1
  // here. Clearing the error keeps it from being charged to the next builtin.
  fflush(stdout);
  if (ferror(stdout)) {
    status |= 1;
    clearerr(stdout);
  }
  return status;
}

// command_name changes only after push_file has returned, so while the file is being opened it
// still names the calling command. The guard puts it back, also when an exception passes.
int dot_file(const char* path) {
  struct NameGuard {
    const char* saved;
    ~NameGuard() { command_name = saved; }
  } guard{command_name};
  InputGuard input;
  push_file(path, PUSH_FILE_NEW_SOURCE);
  command_name = path;
  int status = command_loop(false);
  // A return in the file ends that file only. A pending break or continue stays set for the
  // caller's loop.
  if (skip_state == SKIP_RETURN || skip_state == SKIP_RETURN_FILE) skip_state = SKIP_NONE;
  return status;
}
