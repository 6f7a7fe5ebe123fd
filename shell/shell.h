// Private interface of the shell: the non-local unwinding type, the scratch
// stack, word markers, the parse tree, and the routines each file of the
// shell offers to the others.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <new>
#include <string>

#include "vorbix/diag.h"

// ---------------------------------------------------------------------------
// Non-local unwinding. Thrown only by the routines below, caught only at the
// command loop, start-up files, the regular-builtin runner, prompt expansion
// and the top of every forked child.
enum UnwindKind : uint8_t {
  UNWIND_INTERRUPT = 0,
  UNWIND_ERROR = 1,
  UNWIND_END = 3,   // end of input or of a script
  UNWIND_EXIT = 4,  // the exit builtin, errexit
};

struct ShellUnwind {
  int kind;
};

[[noreturn]] void shell_unwind(int kind);
// Sets $? to 2, prints "<name>: [cmd: ][line N: ]message" and unwinds.
[[noreturn]] void raise_shell_error(const char* format, ...) VORBIX_PRINTF(1, 2);
[[noreturn]] void raise_shell_error_status(int status, const char* format, ...)
    VORBIX_PRINTF(2, 3);
[[noreturn]] void raise_syntax_error(const char* message);
// The same message format without unwinding.
void shell_warning(const char* format, ...) VORBIX_PRINTF(1, 2);
void shell_vwarning(const char* format, va_list args);

// ---------------------------------------------------------------------------
// Scratch stack: the per-command region. Only trivially destructible data.
struct ScratchBlock;
struct ScratchMark {
  ScratchBlock* block;
  char* top;
  size_t left;
};

void* scratch_alloc(size_t size);
void* scratch_zalloc(size_t size);
char* scratch_strdup(const char* text);
char* scratch_strndup(const char* text, size_t length);
ScratchMark scratch_mark();
void scratch_release(const ScratchMark& mark);
// True when the address lies in a block of the stack.
bool scratch_owns(const void* address);
// Hands a heap buffer's text over to the stack, null-terminated; a large
// text is not copied: its buffer becomes a block of the stack, freed with
// it. The buffer is left empty.
struct ByteBuffer;
char* scratch_adopt(ByteBuffer& buffer);

// Releases to the mark taken at construction whichever way the scope ends.
class ScratchGuard {
 public:
  ScratchGuard() : mark_(scratch_mark()) {}
  ~ScratchGuard() { scratch_release(mark_); }
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;

 private:
  ScratchMark mark_;
};

template <class T>
T* scratch_new() {
  return new (scratch_zalloc(sizeof(T))) T();
}

// A growable byte string on the heap, reused across calls; no constructor so
// that it can be a plain global or member.
struct ByteBuffer {
  char* data;
  size_t length;
  size_t capacity;

  void reserve(size_t more);
  void put(char c) {
    if (length == capacity) reserve(1);
    data[length++] = c;
  }
  void append(const char* text, size_t n);
  void append(const char* text);
  void release();
};

// ---------------------------------------------------------------------------
// Word markers.
enum : unsigned char {
  MARK_ESCAPE = 0x81,
  MARK_VAR_BEGIN = 0x82,
  MARK_VAR_END = 0x83,
  MARK_COMMAND_SUBST = 0x84,
  MARK_UNUSED = 0x85,
  MARK_ARITH_BEGIN = 0x86,
  MARK_ARITH_END = 0x87,
  MARK_QUOTE = 0x88,
  MARK_PROC_SUBST_OUT = 0x89,
  MARK_PROC_SUBST_IN = 0x8A,
};
inline bool is_marker(unsigned char c) {
  return c >= MARK_ESCAPE && c <= MARK_PROC_SUBST_IN;
}

enum : unsigned char {
  SUBST_BAD = 0,
  SUBST_PLAIN = 1,
  SUBST_DEFAULT = 2,
  SUBST_ALTERNATE = 3,
  SUBST_ERROR = 4,
  SUBST_ASSIGN = 5,
  SUBST_TRIM_SUFFIX = 6,
  SUBST_TRIM_SUFFIX_LONGEST = 7,
  SUBST_TRIM_PREFIX = 8,
  SUBST_TRIM_PREFIX_LONGEST = 9,
  SUBST_LENGTH = 10,
  SUBST_SUBSTRING = 12,
  SUBST_REPLACE = 13,
  SUBST_REPLACE_ALL = 14,
  SUBST_KIND_MASK = 0x0f,
  SUBST_COLON = 0x10,
};

// ---------------------------------------------------------------------------
// Parse tree. Every node starts with its kind; the numbering is fixed.
enum NodeKind : uint8_t {
  N_SIMPLE = 0,
  N_PIPELINE,
  N_REDIRECTED,
  N_BACKGROUND,
  N_SUBSHELL,
  N_AND,
  N_OR,
  N_SEQUENCE,
  N_IF,
  N_WHILE,
  N_UNTIL,
  N_FOR,
  N_CASE,
  N_CASE_ITEM,
  N_FUNCTION,
  N_WORD,
  N_REDIR_OUT,      // >
  N_REDIR_BOTH,     // &>
  N_REDIR_CLOBBER,  // >|
  N_REDIR_IN,       // <
  N_REDIR_INOUT,    // <>
  N_REDIR_APPEND,   // >>
  N_DUP_OUT,        // >&
  N_DUP_IN,         // <&
  N_HEREDOC_LITERAL,
  N_HEREDOC,
  N_NOT,
  N_KIND_COUNT
};

struct ShellNode {
  NodeKind kind;
};

struct NodeList {
  NodeList* next;
  ShellNode* node;
};

struct WordNode : ShellNode {
  WordNode* next;
  char* text;
  NodeList* substs;  // command-substitution trees in the order of their markers
};

struct RedirNode : ShellNode {
  RedirNode* next;
  int fd;
  int source_fd;     // duplications: the source, -1 closes
  WordNode* target;  // file word, duplication word, or here-document body
  char* expanded;    // the target after expansion, set just before applying
};

struct SimpleNode : ShellNode {
  int line;
  WordNode* assigns;
  WordNode* args;
  RedirNode* redirs;
};

struct PipeCell {
  PipeCell* next;
  ShellNode* command;
};

struct PipelineNode : ShellNode {
  bool background;
  PipeCell* cells;
};

// N_REDIRECTED, N_BACKGROUND, N_SUBSHELL.
struct RedirectedNode : ShellNode {
  int line;
  ShellNode* body;
  RedirNode* redirs;
};

// N_AND, N_OR, N_SEQUENCE, N_WHILE, N_UNTIL (left = condition).
struct BinaryNode : ShellNode {
  ShellNode* left;
  ShellNode* right;
};

struct IfNode : ShellNode {
  ShellNode* condition;
  ShellNode* then_part;
  ShellNode* else_part;
};

struct ForNode : ShellNode {
  int line;
  WordNode* words;
  ShellNode* body;
  char* variable;
};

struct CaseItem : ShellNode {
  CaseItem* next;
  WordNode* patterns;
  ShellNode* body;
};

struct CaseNode : ShellNode {
  int line;
  WordNode* subject;
  CaseItem* items;
};

struct FunctionNode : ShellNode {
  int line;
  char* name;
  ShellNode* body;
};

struct NotNode : ShellNode {
  ShellNode* command;
};

inline bool is_redirection_kind(int kind) {
  return kind >= N_REDIR_OUT && kind <= N_HEREDOC;
}

// ---------------------------------------------------------------------------
// Tokens.
enum TokenKind : uint8_t {
  T_EOF = 0,
  T_NEWLINE,
  T_REDIR,
  T_WORD,
  T_SEMI,
  T_BACKGROUND,
  T_AND,
  T_OR,
  T_PIPE,
  T_LPAREN,
  T_RPAREN,
  T_DSEMI,
  T_BACKQUOTE,
  T_NOT,
  T_CASE,
  T_DO,
  T_DONE,
  T_ELIF,
  T_ELSE,
  T_ESAC,
  T_FI,
  T_FOR,
  T_FUNCTION,
  T_IF,
  T_IN,
  T_THEN,
  T_UNTIL,
  T_WHILE,
  T_BEGIN,
  T_END,
};

enum : uint8_t {
  CHECK_ALIAS = 1,
  CHECK_KEYWORD = 2,
  CHECK_NEWLINES = 4,
  CHECK_HEREDOC_DELIMITER = 8,
};

const char* token_text(int kind);  // for messages
// The reserved word's token, or -1.
int keyword_token(const char* word);

// ---------------------------------------------------------------------------
// Input (input.cpp).
constexpr int END_OF_INPUT = 256;

struct Alias;
void input_init();
int next_char();
int next_char_joining_lines();
// Appends the input up to and including the next newline to out, as
// repeated next_char calls would; returns '\n' or END_OF_INPUT.
int read_line_into(ByteBuffer& out);
void push_back_char();
void push_string(const char* text, Alias* alias);
// Script files: returns the descriptor, or -1 (flag PUSH_FILE_QUIET).
enum : int { PUSH_FILE_NEW_SOURCE = 1, PUSH_FILE_QUIET = 2 };
int push_file(const char* path, int flags);
void push_string_source(const char* text);
void pop_input_source();
struct InputSource;
InputSource* current_input();
void pop_input_to(InputSource* saved);
int input_line();
void set_input_line(int line);
void add_input_lines(int count);
bool input_is_fd_above_zero();
int input_fd();  // -1 for string sources
// Drops what is left of the current line and buffer (interactive recovery).
void discard_input_buffer();
bool input_descriptor_in_use(int fd);
void move_input_descriptor(int from, int to);
void close_script_descriptors();
// Interactive prompts: PS1 (1), PS2 (2), none (0).
void set_prompt(int which);
extern bool prompting;
// True (once) when the line editor's last line ended its row, so that an
// interrupt delivered right after it needs no newline of its own.
bool take_editor_row_ended();
// Lists the line editor's history on standard output (the history builtin).
void print_shell_history();

// Pops back to the saved input source whichever way the scope ends.
class InputGuard {
 public:
  InputGuard() : saved_(current_input()) {}
  ~InputGuard() { pop_input_to(saved_); }
  InputGuard(const InputGuard&) = delete;
  InputGuard& operator=(const InputGuard&) = delete;

 private:
  InputSource* saved_;
};

// ---------------------------------------------------------------------------
// Lexer and parser (lexer.cpp, parser.cpp).
// The end-of-file marker returned by parse_command_line.
extern ShellNode end_of_file_node;
ShellNode* parse_command_line(bool interactive);
int read_token(int check);
void lexer_reset();
void read_pending_heredocs();
// Lexer state shared with the parser.
extern int token_pushed_back;
extern int last_token;
extern char* word_text;         // text of the last T_WORD
extern bool word_quoted;        // it contained quoting
extern NodeList* word_substs;   // its command substitutions
extern RedirNode* redir_node;   // node of the last T_REDIR
extern int check_bits;
bool is_valid_name(const char* text);
// Strips quoting markers from a here-document delimiter word; true when there was quoting.
bool strip_delimiter_quoting(char* text);
struct HeredocEntry {
  HeredocEntry* next;
  RedirNode* redir;
  char* delimiter;
  bool strip_tabs;
};
extern HeredocEntry* pending_heredocs;
ShellNode* parse_list(int mode);
// Lexes the rest of the current input source as an expanding here-document
// body; for a prompt, "\$" keeps its backslash for the line editor.
WordNode* lex_heredoc_text(bool prompt);
ShellNode* parse_nested_substitution(bool backquote, bool inside_double_quotes);

// Tree printer and deep copy (tree.cpp).
void print_tree(ByteBuffer& out, const ShellNode* node);
// The text a job is listed by: as print_tree, but a background command
// without its trailing "&".
void print_job_text(ByteBuffer& out, const ShellNode* node);
void print_word_text(ByteBuffer& out, const char* text);
// A heap copy of a function body in one allocation.
struct FunctionBody {
  int references;
  ShellNode* body;
};
FunctionBody* copy_function_body(const ShellNode* body);
void release_function(FunctionBody* function);

// ---------------------------------------------------------------------------
// Options.
enum ShellOption : uint8_t {
  OPT_ERREXIT = 0,
  OPT_NOGLOB,
  OPT_IGNOREEOF,
  OPT_INTERACTIVE,
  OPT_MONITOR,
  OPT_NOEXEC,
  OPT_STDIN,
  OPT_COMMAND,
  OPT_XTRACE,
  OPT_VERBOSE,
  OPT_NOCLOBBER,
  OPT_ALLEXPORT,
  OPT_NOTIFY,
  OPT_NOUNSET,
  OPT_ERRTRACE,
  OPT_VI,
  OPT_PIPEFAIL,
  OPTION_COUNT
};
extern uint8_t shell_options[OPTION_COUNT];
inline bool option_on(int which) {
  return shell_options[which] == 1;
}
struct OptionInfo {
  char letter;
  const char* name;
};
extern const OptionInfo option_table[OPTION_COUNT];
// Applies the changes of option letters/names; invocation allows c s i l.
// Returns the index of the first operand.
int parse_shell_options(char** argv, bool invocation, int* status);
void apply_option_side_effects();
void list_options(bool reinput);

// ---------------------------------------------------------------------------
// Variables (vars.cpp).
enum : unsigned {
  VAR_EXPORT = 0x01,
  VAR_READONLY = 0x02,
  VAR_STATIC_RECORD = 0x04,
  VAR_STATIC_TEXT = 0x08,
  VAR_SCRATCH_TEXT = 0x10,
  VAR_UNSET = 0x20,
  VAR_NO_CALLBACK = 0x40,
  VAR_CHECK_ONLY = 0x80,
  VAR_OWNED_TEXT = 0x100,
};

struct Variable {
  Variable* next;
  unsigned flags;
  const char* text;  // "name=value", or "name" when unset
  void (*callback)(const char* value);
};

void vars_init(char** environ);
const char* lookup_variable(const char* name);
// The same for a name that is the first length bytes of a longer text.
const char* lookup_variable_n(const char* name, size_t length);
Variable* find_variable(const char* name);
// value null: unset. Returns the record (or null when removed).
Variable* set_variable(const char* name, const char* value, unsigned flags);
Variable* store_variable(const char* text, unsigned flags);
void unset_variable(const char* name);
void set_variable_int(const char* name, long long value);
// Exported "name=value" texts ending with a null, on the scratch stack.
char** exported_environment();
void list_variables(const char* prefix, unsigned required);
// name is the whole text up to '=' or the end.
bool name_equals(const char* a, const char* b);

// Local scopes (function calls, temporary assignments).
struct LocalScope;
void open_local_scope();
void close_local_scope();
bool local_scope_open();
void make_local(const char* text, unsigned flags);
void close_all_local_scopes();

class LocalScopeGuard {
 public:
  explicit LocalScopeGuard(bool open) : open_(open) {
    if (open) open_local_scope();
  }
  ~LocalScopeGuard() {
    if (open_) close_local_scope();
  }
  LocalScopeGuard(const LocalScopeGuard&) = delete;
  LocalScopeGuard& operator=(const LocalScopeGuard&) = delete;

 private:
  bool open_;
};

// Positional parameters.
struct PositionalParams {
  int count;
  char** values;  // values[0 .. count-1]
  bool owned;
  int optind;   // getopts: next argument index (1-based)
  int optoff;   // getopts: offset within the current argument
};
extern PositionalParams positional;
void set_positional(char** values, int count);  // copies
void free_positional(PositionalParams* params);

// Aliases.
struct Alias {
  Alias* next;
  char* name;
  char* value;
  uint8_t flags;  // ALIAS_IN_USE, ALIAS_DEAD
};
enum : uint8_t { ALIAS_IN_USE = 1, ALIAS_DEAD = 2 };
Alias* find_alias(const char* name);
void alias_done(Alias* alias);
void visit_alias_names(void (*visit)(const char* name, void* context), void* context);

// ---------------------------------------------------------------------------
// Expansion (expand.cpp).
enum : unsigned {
  EXP_SPLIT_GLOB = 0x1,
  EXP_TILDE = 0x2,
  EXP_ASSIGN_TILDE = 0x4,
  EXP_AFTER_EQUALS = 0x8,
  EXP_PATTERN = 0x10,
  EXP_REDIRECT = 0x20,
  EXP_IN_OPERAND = 0x40,
  EXP_QUOTED = 0x80,
  EXP_KEEP_NUL = 0x100,
  EXP_DISCARD = 0x200,
  EXP_NO_SPLIT = 0x400,  // glob without field splitting (internal)
};

struct StrNode {
  StrNode* next;
  char* text;
};
struct ArgList {
  StrNode* head;
  StrNode** tail;
  int count;
  void init() {
    head = nullptr;
    tail = &head;
    count = 0;
  }
  void add(char* text);
};

// Appends the fields to list (when given); without a list the single result
// (quoting removed) is returned on the scratch stack.
char* expand_word(WordNode* word, ArgList* list, unsigned flags);
// Quote removal; glob mode backslash-escapes pattern characters.
char* remove_quoting(const char* text, bool glob);
// Matches a string against a case/trim pattern text already through quote
// removal in glob mode.
bool pattern_match(const char* pattern, const char* text);
// The same against the first length bytes of text.
bool pattern_match_n(const char* pattern, const char* text, size_t length);
long long arith_expand(const char* text);
// Expands a prompt or other text like a here-document body; errors give the
// text back unchanged. for_editor: a PS1/PS2 text that the line editor then
// scans for its backslash escapes.
char* expand_prompt_text(const char* text, bool for_editor = false);
// Single-quotes text when it needs it (trace, trap, alias, set listings).
void append_single_quoted(ByteBuffer& out, const char* text, bool force);
char* single_quoted(const char* text);  // scratch
extern int last_command_subst_status;
extern int process_subst_depth;

// ---------------------------------------------------------------------------
// Evaluation (eval.cpp, redir.cpp).
// EV_REGULAR (run_builtin only): a special builtin run through `command`,
// whose errors only set the status.
enum : unsigned { EV_EXIT = 1, EV_TESTED = 2, EV_REGULAR = 4 };
int evaluate(ShellNode* node, unsigned flags);
int evaluate_string(const char* text, unsigned flags);
extern int exit_status;      // $?
extern int back_exit_status;  // status kept across traps
extern int current_line;      // LINENO
extern int loop_depth;
enum SkipKind : uint8_t {
  SKIP_NONE = 0,
  SKIP_BREAK,
  SKIP_CONTINUE,
  SKIP_RETURN,       // from a function, value in exit_status
  SKIP_RETURN_FILE,  // end of sourced file, after EXIT trap
};
extern int skip_state;
extern int skip_count;
extern int function_depth;
extern const char* function_name;
extern int eval_nesting;  // evaluation depth, for runaway recursion

// Command lookup.
struct Builtin;
enum CommandKind : uint8_t { CMD_NOT_FOUND = 0, CMD_PATH, CMD_FUNCTION, CMD_BUILTIN };
struct CommandEntry {
  int kind;
  int index;  // CMD_PATH: element of PATH
  FunctionBody* function;
  const Builtin* builtin;
};
enum : unsigned {
  LOOKUP_REPORT = 1,
  LOOKUP_CHECK_ABSOLUTE = 2,
  LOOKUP_NO_FUNCTIONS = 4,
  LOOKUP_REGULAR_BUILTINS = 8,
  LOOKUP_ALT_PATH = 16,
};
void find_command(const char* name, CommandEntry* entry, unsigned mode, const char* path);
[[noreturn]] void exec_program(const char* name, char** argv, const char* path, int index,
                               char** env);
void define_function(const char* name, FunctionBody* body);
bool unset_function(const char* name);
void visit_function_names(void (*visit)(const char* name, void* context), void* context);
void forget_path_commands();
void mark_path_commands_for_recheck();
void path_changed(const char* value);
void print_remembered_commands();
bool rehash_command(const char* name);
// The path element at index: returns the start of the next element (or null)
// and writes "element/name" into out.
const char* next_path_entry(const char* path, const char* name, ByteBuffer& out,
                            const char** option);
extern const char default_path[];

// Redirections.
enum : unsigned { REDIR_SAVE = 1, REDIR_PROTECTED = 2 };
// Returns 0, or 1 when a redirection failed in protected mode.
int apply_redirections(RedirNode* list, unsigned flags);
void restore_redirections(bool drop);
void expand_redirection_targets(RedirNode* list);
void push_redirection_record();
// Process substitutions: descriptors closed when their command is done.
void record_close_on_restore(int fd);
int process_subst_mark();
void close_process_substs(int mark);
class ProcessSubstGuard {
 public:
  ProcessSubstGuard() : mark_(process_subst_mark()) {}
  ~ProcessSubstGuard() { close_process_substs(mark_); }
  ProcessSubstGuard(const ProcessSubstGuard&) = delete;
  ProcessSubstGuard& operator=(const ProcessSubstGuard&) = delete;

 private:
  int mark_;
};
int redirection_depth();
void unwind_redirections(int depth);
void clear_redirection_records();
int move_fd_above(int fd, int minimum);  // close-on-exec copy, closes fd
// A descriptor change a vfork child makes before its exec: dup2(from, to),
// or close(to) when from is -1.
struct FdMove {
  int from;
  int to;
};
// Opens the redirections of a command whose child will only move
// descriptors and exec: files are opened here, above descriptor 9 and close
// on exec (the shell closes them after the start: entries of *opened), and
// the moves are listed for the child. Returns the number of moves, or -1
// with the message printed (the command then fails with status 1).
int open_spawn_redirections(RedirNode* list, FdMove* moves, int* opened, int* opened_count);
extern int trace_fd;

class RedirectionGuard {
 public:
  RedirectionGuard() : depth_(redirection_depth()) {}
  ~RedirectionGuard() { unwind_redirections(depth_); }
  RedirectionGuard(const RedirectionGuard&) = delete;
  RedirectionGuard& operator=(const RedirectionGuard&) = delete;

 private:
  int depth_;
};

// ---------------------------------------------------------------------------
// Jobs, signals and traps (jobs.cpp, trap.cpp).
struct Job;
enum ForkMode : uint8_t { FORK_FOREGROUND = 0, FORK_BACKGROUND = 1, FORK_NO_JOB = 2 };
Job* make_job(int count);
// Returns like fork; a failing fork raises "can't fork: %m".
pid_t fork_shell(Job* job, ShellNode* node, int mode);
int wait_for_job(Job* job);
// A program started with vfork (no shell code runs in the child, only the
// descriptor moves and the exec); *failed receives the error, 0 when the
// exec succeeded. A child that failed is reaped at once and not added to the
// job: the caller takes the ordinary path, which reports the error.
pid_t vfork_exec(Job* job, const char* file, char** argv, char** script_argv, char** env,
                 volatile int* failed, const FdMove* moves = nullptr, int move_count = 0);
// Frees a job that never got a process.
void discard_job(Job* job);
void set_job_control(bool on);
extern bool job_control;
extern pid_t shell_pid;       // $$
extern pid_t background_pid;  // $!, 0 when none
extern int fork_nesting;      // 0 in the top-level shell
bool have_stopped_jobs_warning();
void report_changed_jobs();
void free_all_jobs();
void job_control_exit_cleanup();
int dowait_nonblocking();

// Runs body in a forked child: never returns; errors end the child.
[[noreturn]] void child_run(ShellNode* node, unsigned flags);
[[noreturn]] void child_exit(int status);

void hold_interrupts();
void release_interrupts();
class InterruptHold {
 public:
  InterruptHold() { hold_interrupts(); }
  ~InterruptHold() { release_interrupts(); }
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};
// Delivers a pending interrupt at a safe point.
void check_interrupt();
extern volatile int interrupt_pending;
extern volatile int trap_pending;
extern volatile int got_sigchld;
extern int interrupt_hold_count;
void run_pending_traps();
void set_signal_disposition(int sig);
void signals_init_top_level();
void clear_traps_in_child();
bool traps_may_be_set();
// The top-level shell ignores SIGQUIT for itself only: a program it starts
// gets the default back unless a trap '' or the shell's caller ignored it.
bool sigquit_ignored_by_shell();
extern char* trap_text[129];  // 0 EXIT, 1..127 signals, 128 ERR
extern bool in_err_trap;
void run_exit_trap();
extern bool catch_sigint_at_top;
// A signal with a trap that arrived and has not run yet, or 0.
int pending_trap_signal();
[[noreturn]] void exit_shell();
void set_interactive_signals(bool on);
// Copy of the parent's traps kept for a $(trap) child.
extern char** saved_trap_text;

// ---------------------------------------------------------------------------
// Builtins (builtins.cpp and friends).
using BuiltinFunction = int (*)(int argc, char** argv);
enum : uint8_t { BUILTIN_SPECIAL = 1, BUILTIN_REGULAR = 2, BUILTIN_DECLARATION = 4 };
struct Builtin {
  const char* name;
  uint8_t flags;
  BuiltinFunction function;
};
const Builtin* find_builtin(const char* name);
extern const Builtin assignment_pseudo_builtin;
extern const Builtin* const builtin_table;
extern const int builtin_count;
int run_builtin(const Builtin* builtin, int argc, char** argv, unsigned flags);
// The builtins' option scanner.
void builtin_options_reset(char** argv);
int builtin_option(const char* optstring);
extern char** builtin_argptr;  // remaining operands
extern char* builtin_optarg;
extern const char* command_name;  // name used in messages
extern const char* arg0;          // $0
int run_applet_builtin(const char* name, int argc, char** argv);
int dot_file(const char* path);

// Individual builtins, shared by the table.
int builtin_jobs(int argc, char** argv);
int builtin_fg(int argc, char** argv);
int builtin_bg(int argc, char** argv);
int builtin_wait(int argc, char** argv);
int builtin_kill(int argc, char** argv);
int builtin_trap(int argc, char** argv);
int builtin_times(int argc, char** argv);
int builtin_read(int argc, char** argv);
int builtin_ulimit(int argc, char** argv);
int builtin_umask(int argc, char** argv);
int builtin_getopts(int argc, char** argv);
int builtin_cd(int argc, char** argv);
int builtin_pwd(int argc, char** argv);
int builtin_alias(int argc, char** argv);
int builtin_unalias(int argc, char** argv);
int builtin_export(int argc, char** argv);
int builtin_local(int argc, char** argv);
int builtin_unset(int argc, char** argv);
int builtin_set(int argc, char** argv);
int builtin_shift(int argc, char** argv);
int builtin_let(int argc, char** argv);
void getopts_reset(const char* value);
void pwd_init();
const char* logical_cwd();

// Start-up and the command loop (shell.cpp).
int command_loop(bool top);
extern bool shell_interactive;  // -i at start-up
extern int stopped_jobs_warning;
