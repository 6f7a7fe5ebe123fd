// Command lookup: the remembered-command table (functions, builtins and
// programs found along PATH), the PATH walk with its %builtin and %func
// elements, running programs, and the command, type and hash builtins.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell.h"

// Resolves a command name to a function, a builtin or an index into PATH, and caches that answer
// in one hash table. find_command fills a CommandEntry, from the table when it can and otherwise
// by walking PATH with next_path_entry. exec_program and the printing code take the index and walk
// the same PATH string again to rebuild the file name, so an index means something only with the
// PATH it was counted in. For that reason path_changed drops stale entries, while
// mark_path_commands_for_recheck only flags them. The describing and hashing builtins at the end
// are built on find_command.
const char default_path[] = "/bin:/usr/bin";

namespace {

constexpr int BUCKETS = 31;

// One cached name. kind tells which field counts: index for CMD_PATH, function for CMD_FUNCTION,
// builtin for CMD_BUILTIN. The name is stored in place, running past the end of the struct.
struct TableEntry {
  TableEntry* next;
  int kind;
  int index;
  FunctionBody* function;
  const Builtin* builtin;
  // Set when the cached answer may depend on the current folder; find_command then searches again
  // instead of using it.
  bool recheck;
  char name[1];
};

TableEntry* table[BUCKETS];
// Kept up to date by path_changed. While it is -1, builtins win over programs; otherwise a builtin
// without BUILTIN_REGULAR is found only when the walk reaches that element.
int builtin_position = -1;  // index of the %builtin element of PATH, or -1

unsigned hash_command(const char* p) {
  // The first character counts an extra sixteen times. For "ls": 108 * 16 + 108 + 115 = 1951, and
  // 1951 % 31 gives bucket 29.
  unsigned h = (unsigned char)*p << 4;
  while (*p) h += (unsigned char)*p++;
  return (h & 0x7fff) % BUCKETS;
}

// Returns the link that points at the entry, or the null link ending its chain, so the caller can
// insert or unlink through it without searching again.
TableEntry** find_slot(const char* name) {
  TableEntry** slot = &table[hash_command(name)];
  for (; *slot; slot = &(*slot)->next)
    if (strcmp((*slot)->name, name) == 0) return slot;
  return slot;
}

// Returns the existing entry unchanged when there is one, so callers must check kind before
// overwriting it; a new one starts as CMD_NOT_FOUND.
TableEntry* add_entry(const char* name) {
  TableEntry** slot = find_slot(name);
  if (*slot) return *slot;
  InterruptHold hold;
  size_t n = strlen(name);
  // name[1] already has room for the terminator, so adding n is enough. next is not set here: the
  // chain ends properly only because the memory is zeroed.
  auto* e = static_cast<TableEntry*>(zalloc_or_die(sizeof(TableEntry) + n));
  memcpy(e->name, name, n + 1);
  e->kind = CMD_NOT_FOUND;
  *slot = e;
  return e;
}

// Afterwards *slot holds the following entry, so a loop that deletes must not advance. A
// function's body is released along with its entry.
void delete_entry(TableEntry** slot) {
  InterruptHold hold;
  TableEntry* e = *slot;
  *slot = e->next;
  if (e->kind == CMD_FUNCTION) release_function(e->function);
  free(e);
}

// Counts elements as find_command does: "/bin:%builtin:/usr/bin" gives 1. The length test keeps
// the comparison inside the element.
int find_builtin_position(const char* path) {
  int index = 0;
  for (const char* p = path; p; ++index) {
    const char* end = strchr(p, ':');
    size_t n = end ? size_t(end - p) : strlen(p);
    const char* pct = static_cast<const char*>(memchr(p, '%', n));
    if (pct && n - size_t(pct - p) >= 8 && strncmp(pct, "%builtin", 8) == 0) return index;
    p = end ? end + 1 : nullptr;
  }
  return -1;
}

bool is_regular_file(const char* path, int* error) {
  struct stat st;
  if (stat(path, &st) < 0) {
    *error = errno;
    return false;
  }
  // A folder or device of that name reports EACCES, which find_command keeps for its message in
  // preference to "not found".
  if (!S_ISREG(st.st_mode)) {
    *error = EACCES;
    return false;
  }
  return true;
}

}  // namespace

// Builds the candidate for the first element of path and returns the rest, or null after the last
// one. With "/bin:/usr/bin" and "ls", out becomes "/bin/ls" and "/usr/bin" is returned. An empty
// element yields the bare name, meaning the current folder. option points just after a '%' inside
// path and is not cut at the colon, so compare it by prefix only.
const char* next_path_entry(const char* path, const char* name, ByteBuffer& out,
                            const char** option) {
  const char* end = strchr(path, ':');
  size_t n = end ? size_t(end - path) : strlen(path);
  const char* pct = static_cast<const char*>(memchr(path, '%', n));
  *option = nullptr;
  size_t dir_len = n;
  if (pct) {
    dir_len = size_t(pct - path);
    *option = pct + 1;
  }
  out.length = 0;
  if (dir_len) {
    out.append(path, dir_len);
    out.put('/');
  }
  out.append(name);
  out.put('\0');
  return end ? end + 1 : nullptr;
}

// The position must be updated first, because forget_path_commands uses it to decide which
// builtins to drop.
void path_changed(const char* value) {
  builtin_position = find_builtin_position(value ? value : "");
  forget_path_commands();
}

void forget_path_commands() {
  for (TableEntry*& b : table) {
    TableEntry** slot = &b;
    while (*slot) {
      // Functions and regular builtins do not depend on PATH and stay. Other builtins go once PATH
      // has a %builtin element, since a program in an earlier element may now come first.
      bool drop = (*slot)->kind == CMD_PATH ||
                  ((*slot)->kind == CMD_BUILTIN && builtin_position >= 0 &&
                   !((*slot)->builtin->flags & BUILTIN_REGULAR));
      if (drop) delete_entry(slot);
      else slot = &(*slot)->next;
    }
  }
}

// The entries a change of PATH would forget: after cd, a relative element of
// PATH may now name another folder.
void mark_path_commands_for_recheck() {
  for (TableEntry* b : table)
    for (TableEntry* e = b; e; e = e->next)
      if (e->kind == CMD_PATH ||
          (e->kind == CMD_BUILTIN && builtin_position >= 0 &&
           !(e->builtin->flags & BUILTIN_REGULAR)))
        e->recheck = true;
}

// The table keeps body and releases it when the function is redefined or unset. The hold covers
// the moment when the entry still points at the released old body.
void define_function(const char* name, FunctionBody* body) {
  InterruptHold hold;
  TableEntry* e = add_entry(name);
  if (e->kind == CMD_FUNCTION) release_function(e->function);
  e->kind = CMD_FUNCTION;
  e->function = body;
  e->recheck = false;
}

bool unset_function(const char* name) {
  TableEntry** slot = find_slot(name);
  if (*slot && (*slot)->kind == CMD_FUNCTION) {
    delete_entry(slot);
    return true;
  }
  return false;
}

// Names come in bucket order, not sorted. visit must not delete entries, as the walk reads the
// next link after the call.
void visit_function_names(void (*visit)(const char* name, void* context), void* context) {
  for (TableEntry* b : table)
    for (TableEntry* e = b; e; e = e->next)
      if (e->kind == CMD_FUNCTION) visit(e->name, context);
}

// Tries the table, then builtins, then PATH, and leaves CMD_NOT_FOUND when nothing matches. A name
// with a slash skips all of this and keeps index -1. With LOOKUP_REGULAR_BUILTINS the PATH walk is
// never reached.
void find_command(const char* name, CommandEntry* entry, unsigned mode, const char* path) {
  entry->kind = CMD_NOT_FOUND;
  entry->index = -1;
  entry->function = nullptr;
  entry->builtin = nullptr;
  if (strchr(name, '/')) {
    if (mode & LOOKUP_CHECK_ABSOLUTE) {
      struct stat st;
      if (stat(name, &st) < 0) {
        if (mode & LOOKUP_REPORT) shell_warning("%s: not found", name);
        return;
      }
    }
    entry->kind = CMD_PATH;
    return;
  }
  // A null path is the current PATH, fetched only when the search needs it.
  if (path) {
    const char* current = lookup_variable("PATH");
    if (!current) current = "";
    // Compared by content, so passing a copy of the current PATH still uses the table. A different
    // path neither trusts cached programs nor stores its own finds.
    if (path != current && strcmp(path, current) != 0) mode |= LOOKUP_ALT_PATH;
  }

  TableEntry** slot = find_slot(name);
  TableEntry* e = *slot;
  int recheck_index = -1;
  if (e) {
    bool usable = true;
    if (e->kind == CMD_FUNCTION && (mode & LOOKUP_NO_FUNCTIONS)) usable = false;
    if (e->kind == CMD_PATH) {
      if (mode & LOOKUP_ALT_PATH) usable = false;
      else if (mode & LOOKUP_REGULAR_BUILTINS) return;
    }
    if (e->kind == CMD_BUILTIN && !(e->builtin->flags & BUILTIN_REGULAR) &&
        (mode & LOOKUP_REGULAR_BUILTINS))
      return;
    if (usable && !e->recheck) {
      entry->kind = e->kind;
      entry->index = e->index;
      entry->function = e->function;
      entry->builtin = e->builtin;
      return;
    }
    if (usable && e->recheck) {
      // Only what a change of folder can change is searched again: the
      // relative elements up to where the command was found.
      recheck_index = e->kind == CMD_PATH ? e->index : builtin_position;
      // A program's entry is removed and added again only if the walk finds it, so a command that
      // has vanished does not linger.
      if (e->kind == CMD_PATH) delete_entry(slot);
      else e->recheck = false;
      e = nullptr;
    }
  }

  const Builtin* b = find_builtin(name);
  if (b) {
    if ((b->flags & BUILTIN_REGULAR) || (mode & LOOKUP_ALT_PATH) || builtin_position < 0) {
      entry->kind = CMD_BUILTIN;
      entry->builtin = b;
      if (!(mode & LOOKUP_ALT_PATH)) {
        TableEntry* t = add_entry(name);
        // A function entry may already be here when LOOKUP_NO_FUNCTIONS skipped it; it must not be
        // overwritten.
        if (t->kind == CMD_NOT_FOUND) {
          t->kind = CMD_BUILTIN;
          t->builtin = b;
        }
      }
      return;
    }
  }
  if (mode & LOOKUP_REGULAR_BUILTINS) return;
  if (!path) path = lookup_variable("PATH");
  if (!path) path = "";

  ByteBuffer candidate{};
  int remembered_error = 0;
  int index = 0;
  for (const char* p = path; p; ++index) {
    const char* option;
    bool absolute = *p == '/';
    p = next_path_entry(p, name, candidate, &option);
    // With PATH "bin:/usr/bin" and a command remembered at index 1, a cd makes "bin" be tested
    // again, while "/usr/bin" is accepted without a stat.
    if (absolute && !option && index <= recheck_index) {
      if (index < recheck_index) continue;
      // Found here before, and an absolute folder does not depend on where
      // the shell is.
      entry->kind = CMD_PATH;
      entry->index = index;
      TableEntry* t = add_entry(name);
      t->kind = CMD_PATH;
      t->index = index;
      t->recheck = false;
      candidate.release();
      return;
    }
    if (option && strncmp(option, "builtin", 7) == 0) {
      if (b) {
        entry->kind = CMD_BUILTIN;
        entry->builtin = b;
        candidate.release();
        return;
      }
      continue;
    }
    bool func_dir = option && strncmp(option, "func", 4) == 0;
    if (func_dir && (mode & LOOKUP_NO_FUNCTIONS)) continue;
    int error = 0;
    if (!is_regular_file(candidate.data, &error)) {
      // A missing file or folder is an ordinary miss. Other errors are kept for the final message,
      // but a later element can still succeed.
      if (error != ENOENT && error != ENOTDIR) remembered_error = error;
      continue;
    }
    if (func_dir) {
      // The name is copied and the buffer released before dot_file runs, so nothing is left to
      // free if an error leaves this function from there on.
      char* file = scratch_strdup(candidate.data);
      candidate.release();
      int line = current_line;  // the message names the caller's line
      dot_file(file);
      current_line = line;
      // The table is searched afresh, because reading the file is what should have added the
      // function.
      TableEntry* t = *find_slot(name);
      if (!t || t->kind != CMD_FUNCTION) raise_shell_error("%s not defined in %s", name, file);
      entry->kind = CMD_FUNCTION;
      entry->function = t->function;
      return;
    }
    candidate.release();
    entry->kind = CMD_PATH;
    entry->index = index;
    // An index counted in another path would name the wrong folder when later applied to the
    // current PATH.
    if (!(mode & LOOKUP_ALT_PATH)) {
      TableEntry* t = add_entry(name);
      if (t->kind != CMD_FUNCTION) {
        t->kind = CMD_PATH;
        t->index = index;
        t->recheck = false;
      }
    }
    return;
  }
  candidate.release();
  if (mode & LOOKUP_REPORT) {
    if (remembered_error) shell_warning("%s: %s", name, strerror(remembered_error));
    else shell_warning("%s: not found", name);
  }
}

// Does not return: it either becomes the program or exits with a status. index is the one
// find_command gave, and a negative one tries every plain element of path.
void exec_program(const char* name, char** argv, const char* path, int index, char** env) {
  // An ignored signal stays ignored across execve, so the default is restored for the program.
  if (sigquit_ignored_by_shell()) signal(SIGQUIT, SIG_DFL);
  auto try_exec = [&](const char* file) {
    execve(file, argv, env);
    if (errno == ENOEXEC) {
      // A script without "#!": run it with our own shell.
      int argc = 0;
      while (argv[argc]) ++argc;
      // Two more than argc: "ash" and the file replace argv[0], and the null is copied too. {"x",
      // "a", null} becomes {"ash", file, "a", null}.
      char** args = static_cast<char**>(scratch_alloc(sizeof(char*) * (argc + 2)));
      args[0] = const_cast<char*>("ash");
      args[1] = const_cast<char*>(file);
      for (int i = 1; i <= argc; ++i) args[i + 1] = argv[i];
      execve("/proc/self/exe", args, env);
      // Reports the original failure rather than the one from starting the shell.
      errno = ENOEXEC;
    }
  };
  int error = ENOENT;
  // A successful execve discards unwritten stdio buffers.
  fflush(nullptr);
  if (strchr(name, '/')) {
    try_exec(name);
    error = errno;
  } else {
    ByteBuffer candidate{};
    int i = 0;
    for (const char* p = path; p; ++i) {
      const char* option;
      p = next_path_entry(p, name, candidate, &option);
      if (option) continue;
      // Earlier elements were already ruled out by the lookup; if this one fails, later ones are
      // still tried.
      if (index >= 0 && i < index) continue;
      try_exec(candidate.data);
      if (errno != ENOENT && errno != ENOTDIR) error = errno;
    }
  }
  shell_warning("%s: %s", name, error == ENOENT || error == ENOTDIR ? "not found" : strerror(error));
  // 127 means the command was not found, 126 that it was found but could not be run, as with
  // EACCES.
  int status = (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) ? 127 : 126;
  _exit(status);
}

void print_remembered_commands() {
  const char* path = lookup_variable("PATH");
  if (!path) path = "";
  ByteBuffer candidate{};
  for (TableEntry* b : table)
    for (TableEntry* e = b; e; e = e->next) {
      if (e->kind != CMD_PATH) continue;
      int i = 0;
      for (const char* p = path; p; ++i) {
        const char* option;
        p = next_path_entry(p, e->name, candidate, &option);
        // Only the index is stored, so the path is rebuilt from the current PATH. The "*" marks an
        // entry waiting for a recheck.
        if (i == e->index) {
          printf("%s%s\n", candidate.data, e->recheck ? "*" : "");
          break;
        }
      }
    }
  candidate.release();
}

// The old entry is dropped first to force a real search, which stores the new location itself. A
// function or builtin of that name also counts as success.
bool rehash_command(const char* name) {
  TableEntry** slot = find_slot(name);
  if (*slot && (*slot)->kind == CMD_PATH) delete_entry(slot);
  CommandEntry e;
  const char* path = lookup_variable("PATH");
  find_command(name, &e, LOOKUP_REPORT, path ? path : "");
  return e.kind != CMD_NOT_FOUND;
}

namespace {

// The full path of a program found at the given PATH index.
void program_path(const char* name, int index, const char* path, ByteBuffer& out) {
  // A name with a slash already is the path, and find_command gives it no index.
  if (strchr(name, '/') || index < 0) {
    out.length = 0;
    out.append(name);
    out.put('\0');
    return;
  }
  int i = 0;
  for (const char* p = path; p; ++i) {
    const char* option;
    p = next_path_entry(p, name, out, &option);
    if (i == index) return;
  }
}

// Checks in the order the names take effect: keyword, alias, then find_command. path must be the
// one searched, since program_path applies the index to it. Returns 0, or 127 when nothing
// matches.
int describe(const char* name, bool verbose, const char* path) {
  if (keyword_token(name) >= 0) {
    if (verbose) printf("%s is a shell keyword\n", name);
    else printf("%s\n", name);
    return 0;
  }
  if (Alias* a = find_alias(name)) {
    if (verbose) {
      printf("%s is an alias for %s\n", name, a->value);
    } else {
      ByteBuffer b{};
      append_single_quoted(b, a->value, true);
      b.put('\0');
      printf("alias %s=%s\n", name, b.data);
      b.release();
    }
    return 0;
  }
  CommandEntry e;
  find_command(name, &e, LOOKUP_CHECK_ABSOLUTE, path);
  switch (e.kind) {
    case CMD_FUNCTION:
      if (verbose) printf("%s is a function\n", name);
      else printf("%s\n", name);
      return 0;
    case CMD_BUILTIN:
      if (verbose)
        printf("%s is a %sshell builtin\n", name,
               (e.builtin->flags & BUILTIN_SPECIAL) ? "special " : "");
      else printf("%s\n", name);
      return 0;
    case CMD_PATH: {
      ByteBuffer full{};
      program_path(name, e.index, path, full);
      if (verbose) printf("%s is %s\n", name, full.data);
      else printf("%s\n", full.data);
      full.release();
      return 0;
    }
    default:
      if (verbose) printf("%s: not found\n", name);
      return 127;
  }
}

}  // namespace

int builtin_command(int argc, char** argv) {
  (void)argc;
  builtin_options_reset(argv);
  int c;
  // -1 means neither -v nor -V was given, 0 is -v and 1 is -V; the last one wins.
  int verbose = -1;
  const char* path = lookup_variable("PATH");
  if (!path) path = "";
  while ((c = builtin_option("pvV")) != 0) {
    if (c == 'p') path = default_path;
    else verbose = c == 'V';
  }
  if (verbose < 0) {
    // "command name" reaches here only when the evaluator could not take it apart.
    if (!*builtin_argptr) return 0;
    return 0;
  }
  // One name is described; further operands are ignored.
  if (!*builtin_argptr) return 0;
  return describe(*builtin_argptr, verbose == 1, path);
}

int builtin_type(int argc, char** argv) {
  const char* path = lookup_variable("PATH");
  if (!path) path = "";
  int status = 0;
  int i = 1;
  bool verbose = true;
  if (argc > 1 && argv[1][0] == '-') {
    verbose = false;
    i = 2;
  }
  // describe gives 0 or 127, so a single unknown name makes the whole result 127.
  for (; i < argc; ++i) status |= describe(argv[i], verbose, path);
  return status;
}

int builtin_hash(int argc, char** argv) {
  (void)argc;
  builtin_options_reset(argv);
  int c;
  while ((c = builtin_option("r")) != 0) {
    // Only programs are forgotten; functions and builtins stay. It happens while options are
    // parsed, so "hash -r" alone then prints an empty list, and names after -r are looked up anew.
    for (TableEntry*& b : table) {
      TableEntry** slot = &b;
      while (*slot) {
        if ((*slot)->kind == CMD_PATH) delete_entry(slot);
        else slot = &(*slot)->next;
      }
    }
  }
  if (!*builtin_argptr) {
    print_remembered_commands();
    return 0;
  }
  int status = 0;
  for (char** p = builtin_argptr; *p; ++p)
    if (!rehash_command(*p)) status = 1;
  return status;
}
