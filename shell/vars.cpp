// The shell's variables (with the special ones, local scopes and the
// environment given to programs), the positional parameters and the aliases.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include "shell.h"
#include "vorbix/io.h"
#include "vorbix/text.h"

// Keeps shell variables and aliases in two hash tables with the same bucket count, plus a stack of
// local scopes and the current positional parameters. A variable is one text, either NAME=value or
// a bare NAME when it has no value, and its flags say who owns that text. Assignments go through
// store_variable, which applies the readonly check, the callback and the ownership rules, while
// lookups pass through visible_value. make_local saves a record's state in the innermost scope and
// close_local_scope puts it back. vars_init has to run first, since it links the built-in records
// into the table.
PositionalParams positional;

namespace {

constexpr int BUCKETS = 39;
// Set on LINENO, FUNCNAME, EPOCHSECONDS and EPOCHREALTIME while their value
// is produced at each lookup (an assignment or unset makes them ordinary).
constexpr unsigned VAR_PRODUCED = 0x1000;

Variable* table[BUCKETS];

void path_callback(const char* value) {
  path_changed(value);
}
void optind_callback(const char* value) {
  getopts_reset(value);
}

// The records that always exist, in their creation order.
Variable static_vars[] = {
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT, "IFS= \t\n", nullptr},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT, "PATH=/sbin:/usr/sbin:/bin:/usr/bin",
     path_callback},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT, "PS1=\\w \\$ ", nullptr},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT, "PS2=> ", nullptr},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT, "PS4=+ ", nullptr},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT, "OPTIND=1", optind_callback},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT | VAR_PRODUCED, "LINENO=", nullptr},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT | VAR_PRODUCED, "FUNCNAME=", nullptr},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT | VAR_PRODUCED, "EPOCHSECONDS=", nullptr},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT | VAR_PRODUCED, "EPOCHREALTIME=", nullptr},
    {nullptr, VAR_STATIC_RECORD | VAR_STATIC_TEXT | VAR_UNSET, "HISTFILE", nullptr},
};
// These pointers index static_vars by position, so adding or moving a row above them means
// changing the numbers. visible_value compares records with them to choose which value to produce.
Variable* const lineno_var = &static_vars[6];
Variable* const funcname_var = &static_vars[7];
Variable* const epochseconds_var = &static_vars[8];
Variable* const epochrealtime_var = &static_vars[9];

// Stops at '=', so a bare name and a full NAME=value text land in the same bucket. For "PS1=x",
// 'P' is 80, so h starts at 1280, the three letters add 80 + 83 + 49 to give 1492, and 1492 % 39
// is bucket 10.
unsigned hash_name(const char* p) {
  unsigned h = (unsigned char)*p << 4;
  while (*p && *p != '=') h += (unsigned char)*p++;
  return h % BUCKETS;
}

size_t name_length(const char* text) {
  const char* eq = strchr(text, '=');
  return eq ? size_t(eq - text) : strlen(text);
}

// Returns the link that points at the record, or the null link at the end of the chain when the
// name is absent. Callers can therefore unlink or append through the result without searching
// again.
Variable** find_slot(const char* name) {
  Variable** slot = &table[hash_name(name)];
  for (; *slot; slot = &(*slot)->next)
    if (name_equals((*slot)->text, name)) return slot;
  return slot;
}

const char* value_of(const Variable* v) {
  const char* eq = strchr(v->text, '=');
  return eq ? eq + 1 : nullptr;
}

// Heap text is the case where neither flag is set. The flags must still describe the current text
// when this runs, so callers change them only afterwards.
void free_text(Variable* v) {
  if (!(v->flags & (VAR_STATIC_TEXT | VAR_SCRATCH_TEXT))) free(const_cast<char*>(v->text));
}

// One undo step of a scope. For a variable that existed before, saved_text holds the outer text
// itself, not a copy, and saved_flags tells whether that text is to be freed later.
struct LocalEntry {
  LocalEntry* next;
  Variable* var;  // null for "local -"
  unsigned saved_flags;
  const char* saved_text;
  bool existed;
  uint8_t saved_options[OPTION_COUNT];
};

}  // namespace

// Scopes form a stack through prev, with the innermost at local_scopes. New entries go to the
// front, so closing a scope undoes them newest first.
struct LocalScope {
  LocalScope* prev;
  LocalEntry* entries;
};

namespace {

LocalScope* local_scopes;

}  // namespace

// Compares only the names, each ending at '=' or the terminator. "PATH=/bin" equals "PATH" because
// the loop stops at '=' against '\0' and both count as ends, while "PS" and "PS1" differ.
bool name_equals(const char* a, const char* b) {
  while (*a == *b) {
    if (*a == '\0' || *a == '=') return true;
    ++a, ++b;
  }
  return (*a == '\0' || *a == '=') && (*b == '\0' || *b == '=');
}

Variable* find_variable(const char* name) {
  return *find_slot(name);
}

namespace {

// The value a lookup gives: none when unset, the current text of a
// produced variable.
const char* visible_value(Variable* v) {
  if (!v || (v->flags & VAR_UNSET)) return nullptr;
  // Produced values live in static buffers, so a result holds only until the next such lookup.
  // EPOCHSECONDS and EPOCHREALTIME share one buffer, so a caller needing both must copy the first.
  if (v->flags & VAR_PRODUCED) {
    static char line_text[24];
    if (v == lineno_var) {
      snprintf(line_text, sizeof line_text, "%d", current_line);
      return line_text;
    }
    if (v == funcname_var) {
      static char name_text[65];
      copy_bounded(name_text, function_name ? function_name : "", sizeof name_text);
      return name_text;
    }
    if (v == epochseconds_var || v == epochrealtime_var) {
      static char time_text[48];
      struct timespec now;
      if (clock_gettime(CLOCK_REALTIME, &now) != 0) now = {0, 0};
      if (v == epochseconds_var)
        snprintf(time_text, sizeof time_text, "%lld", (long long)now.tv_sec);
      else
        snprintf(time_text, sizeof time_text, "%lld.%06ld", (long long)now.tv_sec,
                 long(now.tv_nsec / 1000));
      return time_text;
    }
  }
  return value_of(v);
}

}  // namespace

const char* lookup_variable(const char* name) {
  return visible_value(*find_slot(name));
}

// Serves names that are not terminated, such as a slice of a longer word. The sum has to stay in
// step with hash_name, or the search would look in the wrong bucket.
const char* lookup_variable_n(const char* name, size_t length) {
  if (!length) return nullptr;
  // The hash of hash_name, over the given bytes.
  unsigned h = (unsigned char)*name << 4;
  for (size_t i = 0; i < length; ++i) h += (unsigned char)name[i];
  for (Variable* v = table[h % BUCKETS]; v; v = v->next) {
    const char* t = v->text;
    size_t i = 0;
    while (i < length && t[i] == name[i]) ++i;
    // Matching all the given bytes is not enough: the stored name must end there too, otherwise
    // "PS" would find "PS1".
    if (i == length && (t[i] == '=' || t[i] == '\0')) return visible_value(v);
  }
  return nullptr;
}

// With VAR_OWNED_TEXT the heap text passes to this function, which stores it or frees it, also on
// the error path. Static and scratch texts are stored as they are, and other texts are copied.
// Returns null when the result is that no record remains.
Variable* store_variable(const char* text, unsigned flags) {
  Variable** slot = find_slot(text);
  Variable* v = *slot;
  const char* value = strchr(text, '=');
  value = value ? value + 1 : nullptr;
  if (v && (v->flags & VAR_READONLY)) {
    size_t n = name_length(text);
    // The name is copied out before the text is freed, because the message still needs it and
    // raising the error leaves this function. Names too long for the buffer are cut in the
    // message.
    if (flags & VAR_OWNED_TEXT) {
      char name[256];
      copy_bounded(name, text, n + 1 < sizeof name ? n + 1 : sizeof name);
      free(const_cast<char*>(text));
      raise_shell_error_status(1, "%s: is read only", name);
    }
    raise_shell_error_status(1, "%.*s: is read only", int(n), text);
  }
  // A check-only call ends here, after the readonly test and before anything is changed, so the
  // text is neither stored nor freed.
  if (flags & VAR_CHECK_ONLY) return v;
  InterruptHold hold;
  if (v) {
    // The callback gets the new value before the record changes, so a callback that looks the
    // variable up would still see the old one. An unset is reported as an empty string.
    if (v->callback && !(flags & VAR_NO_CALLBACK)) v->callback(value ? value : "");
    free_text(v);
    // Old attributes carry over, so assigning to an exported variable with flags 0 leaves it
    // exported. The text kind belongs to the old text, and dropping the unset and produced marks
    // turns the variable into an ordinary one with the new value.
    flags |= v->flags & ~(VAR_STATIC_TEXT | VAR_SCRATCH_TEXT | VAR_UNSET | VAR_PRODUCED);
    // An unset variable needs a record only to carry an attribute or because others hold a pointer
    // to it. Otherwise the record is unlinked and freed.
    if ((flags & VAR_UNSET) && !(flags & (VAR_STATIC_RECORD | VAR_EXPORT | VAR_READONLY))) {
      *slot = v->next;
      free(v);
      if (flags & VAR_OWNED_TEXT) free(const_cast<char*>(text));
      return nullptr;
    }
  } else {
    if ((flags & VAR_UNSET) && !(flags & (VAR_STATIC_RECORD | VAR_EXPORT | VAR_READONLY))) {
      if (flags & VAR_OWNED_TEXT) free(const_cast<char*>(text));
      return nullptr;
    }
    v = static_cast<Variable*>(zalloc_or_die(sizeof(Variable)));
    v->next = *slot;
    *slot = v;
  }
  if (option_on(OPT_ALLEXPORT) && !(flags & VAR_UNSET)) flags |= VAR_EXPORT;
  if (!(flags & (VAR_OWNED_TEXT | VAR_STATIC_TEXT | VAR_SCRATCH_TEXT)))
    text = strdup_or_die(text);
  v->text = text;
  // The owned mark is not kept: heap text is recognised by having neither the static nor the
  // scratch flag. The other two bits only steer this call.
  v->flags = flags & ~(VAR_NO_CALLBACK | VAR_CHECK_ONLY | VAR_OWNED_TEXT);
  return v;
}

// Builds NAME=value on the heap and hands it over to store_variable. A null value gives the bare
// name and VAR_UNSET, whereas an empty string gives "NAME=", which is set.
Variable* set_variable(const char* name, const char* value, unsigned flags) {
  const char* end = end_of_identifier(name);
  if (end == name || *end) raise_shell_error("%s: bad variable name", name);
  size_t n = size_t(end - name);
  size_t vlen = value ? strlen(value) : 0;
  // The two extra bytes are for '=' and the terminator: "A" with "xy" takes 1 + 2 + 2 = 5 bytes.
  char* text = static_cast<char*>(alloc_or_die(n + vlen + 2));
  memcpy(text, name, n);
  if (value) {
    text[n] = '=';
    memcpy(text + n + 1, value, vlen + 1);
  } else {
    text[n] = '\0';
    flags |= VAR_UNSET;
  }
  return store_variable(text, flags | VAR_OWNED_TEXT);
}

void set_variable_int(const char* name, long long value) {
  char text[32];
  snprintf(text, sizeof text, "%lld", value);
  set_variable(name, text, 0);
}

// Unlike storing with VAR_UNSET, this also drops the export mark, so an exported variable that is
// not a static record is removed altogether. Unsetting an unknown name does nothing.
void unset_variable(const char* name) {
  Variable** slot = find_slot(name);
  Variable* v = *slot;
  if (!v) return;
  if (v->flags & VAR_READONLY) raise_shell_error_status(1, "%.*s: is read only", int(name_length(name)), name);
  InterruptHold hold;
  if (v->callback && !(v->flags & VAR_UNSET)) v->callback("");
  free_text(v);
  // A static record cannot be freed, since it is part of static_vars or a local scope points to
  // it. It keeps a heap copy of the bare name, which the table search still compares.
  if (v->flags & VAR_STATIC_RECORD) {
    v->text = strndup_or_die(name, name_length(name));
    v->flags = (v->flags & ~(VAR_EXPORT | VAR_STATIC_TEXT | VAR_SCRATCH_TEXT | VAR_PRODUCED)) |
               VAR_UNSET;
    return;
  }
  *slot = v->next;
  free(v);
}

void vars_init(char** env) {
  // The built-in records go in before the environment, so that an inherited PATH or PS1 updates
  // the existing record, with its callback, instead of creating a second one.
  for (Variable& v : static_vars) {
    Variable** slot = find_slot(v.text);
    v.next = *slot;
    *slot = &v;
  }
  // The environment strings are stored without copying, so they must stay in place for as long as
  // the variables use them. Entries without '=' or with an empty name are skipped.
  for (char** e = env; e && *e; ++e) {
    const char* eq = strchr(*e, '=');
    if (!eq || eq == *e) continue;
    // Names the shell cannot address are still passed on.
    store_variable(*e, VAR_EXPORT | VAR_STATIC_TEXT | VAR_NO_CALLBACK);
  }
  // IFS and OPTIND are set again after the import, so inherited values for them do not take
  // effect.
  store_variable("IFS= \t\n", VAR_STATIC_TEXT | VAR_NO_CALLBACK);
  store_variable("OPTIND=1", VAR_STATIC_TEXT | VAR_NO_CALLBACK);
  const char* path = lookup_variable("PATH");
  // Callbacks were suppressed during the import, so the final PATH is announced once here.
  path_changed(path ? path : "");
  set_variable_int("PPID", getppid());
  const char* shlvl = lookup_variable("SHLVL");
  // A missing SHLVL counts as 0 and becomes 1, and an inherited "3" becomes 4. The export mark is
  // added below because set_variable_int passes no flags.
  long level = shlvl ? atol(shlvl) : 0;
  set_variable_int("SHLVL", level + 1);
  Variable* sv = find_variable("SHLVL");
  if (sv) sv->flags |= VAR_EXPORT;
  if (!lookup_variable("HOSTNAME")) {
    struct utsname u;
    if (uname(&u) == 0) set_variable("HOSTNAME", u.nodename, 0);
  }
  pwd_init();
}

// Counts first, then fills a null-terminated array in scratch memory. Ordinary entries point at
// the live variable text, so the array is valid only until those variables change.
char** exported_environment() {
  int count = 0;
  for (Variable* b : table)
    for (Variable* v = b; v; v = v->next)
      if ((v->flags & VAR_EXPORT) && !(v->flags & VAR_UNSET)) ++count;
  auto** env = static_cast<char**>(scratch_alloc(sizeof(char*) * (count + 1)));
  int i = 0;
  for (Variable* b : table)
    for (Variable* v = b; v; v = v->next)
      if ((v->flags & VAR_EXPORT) && !(v->flags & VAR_UNSET)) {
        // The stored text of a produced variable has no value after '='. The current value is
        // copied into a string of its own because the lookup buffers are reused.
        if (v->flags & VAR_PRODUCED) {
          const char* value = lookup_variable(v->text);
          size_t n = name_length(v->text);
          char* t = static_cast<char*>(scratch_alloc(n + strlen(value) + 2));
          memcpy(t, v->text, n);
          t[n] = '=';
          strcpy(t + n + 1, value);
          env[i++] = t;
        } else {
          env[i++] = const_cast<char*>(v->text);
        }
      }
  env[i] = nullptr;
  return env;
}

// Lists variables that have all the required flags. With a prefix, unset ones appear too, as a
// bare name; without one they are left out.
void list_variables(const char* prefix, unsigned required) {
  int count = 0;
  for (Variable* b : table)
    for (Variable* v = b; v; v = v->next)
      if ((v->flags & required) == required && (prefix || !(v->flags & VAR_UNSET))) ++count;
  auto** list = static_cast<const char**>(scratch_alloc(sizeof(char*) * (count + 1)));
  int n = 0;
  for (Variable* b : table)
    for (Variable* v = b; v; v = v->next)
      if ((v->flags & required) == required && (prefix || !(v->flags & VAR_UNSET)))
        list[n++] = v->text;
  qsort(list, size_t(n), sizeof(char*), [](const void* a, const void* b) {
    const char* x = *static_cast<const char* const*>(a);
    const char* y = *static_cast<const char* const*>(b);
    while (*x == *y && *x && *x != '=') ++x, ++y;
    // Ending a name with 0 sorts a shorter name before its extensions. "A=x" comes before "A1=y",
    // although '=' is 61 and '1' is 49 and a plain comparison would reverse them.
    int cx = *x == '=' ? 0 : (unsigned char)*x;
    int cy = *y == '=' ? 0 : (unsigned char)*y;
    return cx - cy;
  });
  ByteBuffer out{};
  for (int i = 0; i < n; ++i) {
    out.length = 0;
    if (prefix) {
      out.append(prefix);
      out.put(' ');
    }
    const char* text = list[i];
    const char* eq = strchr(text, '=');
    if (eq) {
      out.append(text, size_t(eq - text) + 1);
      const char* value = eq + 1;
      Variable* v = find_variable(text);
      if (v && (v->flags & VAR_PRODUCED)) value = lookup_variable(text);
      append_single_quoted(out, value, true);
    } else {
      out.append(text);
    }
    out.put('\n');
    fwrite(out.data, 1, out.length, stdout);
  }
  out.release();
}

// ---------------------------------------------------------------------------
// Local scopes.

void open_local_scope() {
  InterruptHold hold;
  auto* s = static_cast<LocalScope*>(alloc_or_die(sizeof(LocalScope)));
  s->prev = local_scopes;
  s->entries = nullptr;
  local_scopes = s;
}

bool local_scope_open() {
  return local_scopes != nullptr;
}

void make_local(const char* text, unsigned flags) {
  LocalScope* scope = local_scopes;
  if (!scope) raise_shell_error("not in a function");
  InterruptHold hold;
  if (strcmp(text, "-") == 0) {
    // Only the first "local -" in a scope saves the options. A second save would be needless, as
    // the first already holds the state to return to.
    for (LocalEntry* e = scope->entries; e; e = e->next)
      if (!e->var) return;
    auto* e = static_cast<LocalEntry*>(zalloc_or_die(sizeof(LocalEntry)));
    memcpy(e->saved_options, shell_options, OPTION_COUNT);
    e->next = scope->entries;
    scope->entries = e;
    return;
  }
  const char* eq = strchr(text, '=');
  {
    const char* end = end_of_identifier(text);
    if (end == text || (*end && *end != '=')) {
      raise_shell_error("%.*s: bad variable name", int(name_length(text)), text);
    }
  }
  Variable* v = find_variable(text);
  // A variable already local to this scope keeps its first entry, which holds the outer state.
  // "local x=1" followed by "local x=2" thus only stores the new value.
  for (LocalEntry* e = scope->entries; e; e = e->next)
    if (e->var && e->var == v) {
      if (eq) store_variable(text, flags);
      return;
    }
  auto* e = static_cast<LocalEntry*>(zalloc_or_die(sizeof(LocalEntry)));
  if (v) {
    if (v->flags & VAR_READONLY) {
      free(e);
      raise_shell_error_status(1, "%.*s: is read only", int(name_length(text)), text);
    }
    e->var = v;
    e->saved_flags = v->flags;
    e->saved_text = v->text;
    e->existed = true;
    // The outer text now belongs to the entry, and the static text flag stops store_variable from
    // freeing it. The static record flag keeps an unset inside the function from freeing the
    // record that e->var points to.
    v->flags |= VAR_STATIC_RECORD | VAR_STATIC_TEXT;
    e->next = scope->entries;
    scope->entries = e;
    if (eq) {
      store_variable(text, flags);
    } else {
      size_t n = name_length(text);
      v->text = strndup_or_die(text, n);
      // Without a value the local starts unset, hiding the outer value, and is exported only if
      // the caller asks for it. Clearing the static text flag marks the new bare name as heap
      // text.
      v->flags = (v->flags & ~(VAR_STATIC_TEXT | VAR_PRODUCED | VAR_EXPORT)) | VAR_UNSET |
                 (flags & VAR_EXPORT);
    }
    return;
  }
  // A variable new to the table is pinned as a static record too, so that unsetting it leaves
  // e->var valid until the scope closes.
  unsigned f = flags | VAR_STATIC_RECORD;
  if (eq) {
    v = store_variable(text, f);
  } else {
    v = store_variable(strndup_or_die(text, name_length(text)), f | VAR_UNSET | VAR_OWNED_TEXT);
  }
  e->var = v;
  e->existed = false;
  e->next = scope->entries;
  scope->entries = e;
}

void close_local_scope() {
  LocalScope* scope = local_scopes;
  if (!scope) return;
  InterruptHold hold;
  local_scopes = scope->prev;
  bool options_changed = false;
  for (LocalEntry* e = scope->entries; e;) {
    LocalEntry* next = e->next;
    Variable* v = e->var;
    if (!v) {
      memcpy(shell_options, e->saved_options, OPTION_COUNT);
      options_changed = true;
    } else if (!e->existed) {
      // The variable did not exist outside, so it is removed completely, even if it was made
      // readonly in the function.
      v->flags &= ~(VAR_STATIC_RECORD | VAR_READONLY);
      Variable** slot = find_slot(v->text);
      if (*slot == v) {
        if (v->callback) v->callback("");
        free_text(v);
        *slot = v->next;
        free(v);
      }
    } else {
      const char* saved_value = strchr(e->saved_text, '=');
      // The callback hears the outer value again, so state derived from a local PATH or OPTIND
      // follows the restoration.
      if (v->callback) v->callback(saved_value ? saved_value + 1 : "");
      // The local text is freed while the flags still describe it, and only then are the saved
      // flags put back. If the text was never replaced, it is the outer text and must survive.
      if (v->text != e->saved_text) free_text(v);
      v->flags = e->saved_flags;
      v->text = e->saved_text;
    }
    free(e);
    e = next;
  }
  free(scope);
  // Runs once, after the whole scope is undone, so the side effects see the restored options and
  // variables.
  if (options_changed) apply_option_side_effects();
}

void close_all_local_scopes() {
  while (local_scopes) close_local_scope();
}

// ---------------------------------------------------------------------------
// Positional parameters.

void free_positional(PositionalParams* params) {
  // Lists that are not owned are left untouched. Clearing the fields afterwards makes a second
  // call harmless.
  if (!params->owned) return;
  for (int i = 0; i < params->count; ++i) free(params->values[i]);
  free(params->values);
  params->values = nullptr;
  params->count = 0;
  params->owned = false;
}

void set_positional(char** values, int count) {
  InterruptHold hold;
  auto** copy = static_cast<char**>(alloc_or_die(sizeof(char*) * (size_t(count) + 1)));
  // All values are copied before the old list is freed, so the caller may pass pointers into the
  // current parameters.
  for (int i = 0; i < count; ++i) copy[i] = strdup_or_die(values[i]);
  copy[count] = nullptr;
  free_positional(&positional);
  positional.values = copy;
  positional.count = count;
  positional.owned = true;
  // The option scan starts again with the new parameters, since a position in the old list means
  // nothing here.
  positional.optind = 1;
  positional.optoff = 0;
}

// ---------------------------------------------------------------------------
// Aliases.

namespace {

Alias* alias_table[BUCKETS];

// The first match may be a dead alias still being expanded, so callers have to check ALIAS_DEAD.
Alias** find_alias_slot(const char* name) {
  Alias** slot = &alias_table[hash_name(name)];
  for (; *slot; slot = &(*slot)->next)
    if (strcmp((*slot)->name, name) == 0) return slot;
  return slot;
}

void free_alias(Alias* a) {
  free(a->name);
  free(a->value);
  free(a);
}

// Removes the alias now, or when its expansion ends.
void remove_alias(Alias** slot) {
  Alias* a = *slot;
  // An expansion still refers to this record, so it stays linked and is only marked dead.
  // alias_done frees it later.
  if (a->flags & ALIAS_IN_USE) {
    a->flags |= ALIAS_DEAD;
    return;
  }
  *slot = a->next;
  free_alias(a);
}

void print_alias(const Alias* a) {
  ByteBuffer out{};
  out.append(a->name);
  out.put('=');
  append_single_quoted(out, a->value, true);
  out.put('\n');
  fwrite(out.data, 1, out.length, stdout);
  out.release();
}

}  // namespace

Alias* find_alias(const char* name) {
  Alias* a = *find_alias_slot(name);
  return a && !(a->flags & ALIAS_DEAD) ? a : nullptr;
}

void alias_done(Alias* alias) {
  alias->flags &= ~ALIAS_IN_USE;
  if (alias->flags & ALIAS_DEAD) {
    // Searches by pointer, not by name, because a live alias with the same name may stand earlier
    // in the chain.
    for (Alias** slot = &alias_table[hash_name(alias->name)]; *slot; slot = &(*slot)->next)
      if (*slot == alias) {
        *slot = alias->next;
        free_alias(alias);
        return;
      }
  }
}

void visit_alias_names(void (*visit)(const char* name, void* context), void* context) {
  for (Alias* b : alias_table)
    for (Alias* a = b; a; a = a->next)
      if (!(a->flags & ALIAS_DEAD)) visit(a->name, context);
}

int builtin_alias(int argc, char** argv) {
  int status = 0;
  if (argc < 2) {
    for (Alias* b : alias_table)
      for (Alias* a = b; a; a = a->next)
        if (!(a->flags & ALIAS_DEAD)) print_alias(a);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    char* eq = strchr(arg + 1, '=');
    // An argument without a definition asks for the alias to be printed. A missing one sets status
    // 1, but the remaining arguments are still handled.
    if (!eq || *arg == '=') {
      Alias* a = find_alias(arg);
      if (a) {
        print_alias(a);
      } else {
        fflush(stdout);
        fprintf(stderr, "%s: %s not found\n", "alias", arg);
        status = 1;
      }
      continue;
    }
    InterruptHold hold;
    *eq = '\0';
    Alias** slot = find_alias_slot(arg);
    Alias* a = *slot;
    // An alias not being expanded can take the new value in place. For one in use, the old value
    // must stay readable, so the branch below marks it dead and adds a new record.
    if (a && !(a->flags & ALIAS_IN_USE)) {
      free(a->value);
      a->value = strdup_or_die(eq + 1);
      a->flags = 0;
    } else {
      if (a) a->flags |= ALIAS_DEAD;
      a = static_cast<Alias*>(zalloc_or_die(sizeof(Alias)));
      a->name = strdup_or_die(arg);
      a->value = strdup_or_die(eq + 1);
      // Inserting at the head puts the new definition before the dead one of the same name, so
      // find_alias reaches the live one first.
      a->next = alias_table[hash_name(arg)];
      alias_table[hash_name(arg)] = a;
    }
    *eq = '=';
  }
  return status;
}

int builtin_unalias(int argc, char** argv) {
  builtin_options_reset(argv);
  int c;
  bool all = false;
  while ((c = builtin_option("a")) != 0)
    if (c == 'a') all = true;
  if (all) {
    InterruptHold hold;
    // The reference to the bucket head lets removal of the first alias update the table itself.
    for (Alias*& b : alias_table) {
      Alias** slot = &b;
      while (*slot) {
        if ((*slot)->flags & ALIAS_IN_USE) {
          (*slot)->flags |= ALIAS_DEAD;
          slot = &(*slot)->next;
        } else {
          // Unlinking moves the next alias into *slot, so slot does not advance here, as it does
          // after an alias in use.
          remove_alias(slot);
        }
      }
    }
    return 0;
  }
  (void)argc;
  int status = 0;
  for (char** p = builtin_argptr; *p; ++p) {
    Alias** slot = find_alias_slot(*p);
    // An alias already marked dead counts as not found, even though its record is still in the
    // table.
    if (*slot && !((*slot)->flags & ALIAS_DEAD)) {
      InterruptHold hold;
      remove_alias(slot);
    } else {
      fflush(stdout);
      fprintf(stderr, "%s: %s not found\n", "unalias", *p);
      status = 1;
    }
  }
  return status;
}
