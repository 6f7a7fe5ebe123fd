// Evaluation of parse trees: every node kind, simple commands with their
// assignments, builtins and functions, pipelines, subshells, background
// commands, errexit and the ERR trap.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "shell.h"
#include "vorbix/io.h"

// Runs parse trees, with evaluate as the hub: it dispatches on the node kind, the helpers call
// back into it for their parts, and on the way out it stores exit_status, runs pending traps and
// applies the ERR trap and errexit. Flags travel down: EV_TESTED says the status is being checked
// by a construct, EV_EXIT says the shell ends after this node, so a helper with work or cleanup
// left must drop it. Break, continue and return travel up through the shared skip_state, which
// callers test after a nested evaluate. Guard objects undo shared state on both normal return and
// unwinding.
int exit_status;
int back_exit_status;
int current_line;
int loop_depth;
// A pending break, continue or return. While it is set, sequences, chains and loops stop starting
// further parts and hand control upward until a loop or call_function clears it. skip_count holds
// the loop levels still to leave and matters only for break and continue.
int skip_state;
int skip_count;
int function_depth;
const char* function_name;
int eval_nesting;

namespace {

// Evaluation depth: deeper than this is runaway recursion, reported as an
// error before the call stack runs out.
constexpr int MAX_EVAL_NESTING = 4000;
// Compared with >= before function_depth is raised, so 1000 calls can be active at once and the
// next one is refused.
constexpr int MAX_FUNCTION_DEPTH = 1000;

class NestingGuard {
 public:
  // The destructor does not run for an object whose constructor throws, so the count is taken back
  // here before the error is raised. Without that, each refused evaluation would leave
  // eval_nesting one too high.
  NestingGuard() {
    if (++eval_nesting > MAX_EVAL_NESTING) {
      --eval_nesting;
      raise_shell_error("evaluation nested too deeply");
    }
  }
  ~NestingGuard() { --eval_nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// Looks at the word as parsed, before expansion: a letter or underscore, then letters, digits or
// underscores, then '='. "a1=x" passes, while "1a=x", "=x" and "a+=x" do not.
bool is_assignment_text(const char* text) {
  const char* p = text;
  if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_')) return false;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_' ||
         (*p >= '0' && *p <= '9'))
    ++p;
  return *p == '=';
}

// Loop control after a body or condition: true to go on with the next round.
bool loop_continues() {
  // With "continue 2" in an inner loop, skip_count goes from 2 to 1 there and the answer is false,
  // so the inner loop ends with skip_state still set. The outer loop then brings it to 0, clears
  // the state and gets true, which starts its next round.
  if (skip_state == SKIP_CONTINUE) {
    if (--skip_count <= 0) {
      skip_state = SKIP_NONE;
      return true;
    }
    return false;
  }
  // A break clears the state at the last level it has to leave but still answers false, so that
  // loop ends as well. A return falls through untouched, because call_function is what clears it.
  if (skip_state == SKIP_BREAK && --skip_count <= 0) skip_state = SKIP_NONE;
  return false;
}

class LoopGuard {
 public:
  LoopGuard() { ++loop_depth; }
  ~LoopGuard() { --loop_depth; }
  LoopGuard(const LoopGuard&) = delete;
  LoopGuard& operator=(const LoopGuard&) = delete;
};

// The result is the status of the last body run, or 0 if the body never ran; the status of the
// condition that ends the loop is not returned. The condition runs as tested, so its failure
// triggers neither errexit nor the ERR trap. The body gets only EV_TESTED from the flags, since
// EV_EXIT would end the shell after the first round.
int eval_loop(BinaryNode* n, bool until, unsigned flags) {
  LoopGuard guard;
  int status = 0;
  for (;;) {
    int c = evaluate(n->left, EV_TESTED);
    if (skip_state) {
      if (loop_continues()) continue;
      break;
    }
    if (until ? c == 0 : c != 0) break;
    status = evaluate(n->right, flags & EV_TESTED);
    if (skip_state) {
      if (loop_continues()) continue;
      break;
    }
  }
  return status;
}

int eval_for(ForNode* n, unsigned flags) {
  ScratchGuard mark;
  current_line = n->line;
  ArgList list;
  list.init();
  // All words are expanded before the first round, so changes the body makes to variables do not
  // alter the list. If nothing results, the variable is left unset by this loop and the status is
  // 0.
  for (WordNode* w = n->words; w; w = w->next) expand_word(w, &list, EXP_SPLIT_GLOB | EXP_TILDE);
  LoopGuard guard;
  int status = 0;
  for (StrNode* s = list.head; s; s = s->next) {
    set_variable(n->variable, s->text, 0);
    status = evaluate(n->body, flags & EV_TESTED);
    if (skip_state) {
      if (loop_continues()) continue;
      break;
    }
  }
  return status;
}

int eval_case(CaseNode* n, unsigned flags) {
  ScratchGuard mark;
  current_line = n->line;
  char* subject = expand_word(n->subject, nullptr, EXP_TILDE);
  for (CaseItem* item = n->items; item; item = item->next) {
    for (WordNode* p = item->patterns; p; p = p->next) {
      // This inner mark drops each pattern's expansion before the next one is tried, while the
      // subject lives under the outer mark. Patterns are expanded one by one, so those after the
      // first match are never expanded and their side effects do not happen.
      ScratchGuard mark;
      char* pattern = expand_word(p, nullptr, EXP_PATTERN | EXP_TILDE);
      // The body is the last thing a case does, so it receives the flags whole, EV_EXIT included.
      // A matching item with an empty body gives 0, the same as no match at all.
      if (pattern_match(pattern, subject)) return item->body ? evaluate(item->body, flags) : 0;
    }
  }
  return 0;
}

// EV_EXIT is withheld from the body so that control comes back here and the guard can undo the
// redirections. If they cannot be applied, the body is skipped and the status is 1.
int eval_redirected(RedirectedNode* n, unsigned flags) {
  ScratchGuard mark;
  current_line = n->line;
  expand_redirection_targets(n->redirs);
  RedirectionGuard guard;
  push_redirection_record();
  if (apply_redirections(n->redirs, REDIR_SAVE | REDIR_PROTECTED) != 0) return 1;
  return evaluate(n->body, flags & EV_TESTED);
}

int eval_subshell(RedirectedNode* n, unsigned flags) {
  ScratchGuard mark;
  current_line = n->line;
  bool background = n->kind == N_BACKGROUND;
  expand_redirection_targets(n->redirs);
  // When the shell would end right after this subshell and no trap can be set, the current process
  // serves as the subshell and a fork is saved. The redirections are then applied without
  // REDIR_SAVE, as nothing runs afterwards that would need the old descriptors.
  if (!background && (flags & EV_EXIT) && !traps_may_be_set()) {
    apply_redirections(n->redirs, 0);
    evaluate(n->body, EV_EXIT);
    exit_shell();
  }
  Job* job = make_job(1);
  pid_t pid = fork_shell(job, n, background ? FORK_BACKGROUND : FORK_FOREGROUND);
  if (pid == 0) {
    if (apply_redirections(n->redirs, REDIR_PROTECTED) != 0) child_exit(1);
    child_run(n->body, EV_EXIT);
  }
  if (background) return 0;
  return wait_for_job(job);
}

// Starts a program through vfork when nothing but descriptor moves and an
// exec have to happen in the child; false when the exec failed (the caller
// then takes the ordinary path, which walks PATH again and reports the error).
bool vfork_program(Job* job, char** argv, const char* path, int index, char** env,
                   const FdMove* moves, int move_count) {
  const char* file = argv[0];
  ByteBuffer candidate{};
  if (!strchr(file, '/')) {
    // A bare name needs the PATH position found by an earlier lookup. The loop below steps to that
    // entry and rebuilds the file name from it: index 2 takes the third candidate. A name
    // containing a slash is used as it stands.
    if (index < 0) return false;
    int i = 0;
    const char* p = path;
    for (; p; ++i) {
      const char* option;
      p = next_path_entry(p, argv[0], candidate, &option);
      if (i == index) break;
    }
    if (i != index || !candidate.data) {
      candidate.release();
      return false;
    }
    file = scratch_strdup(candidate.data);
    candidate.release();
  }
  int argc = 0;
  while (argv[argc]) ++argc;
  // A second argument list that passes the file to "ash" as a script. For argv {foo, a, null} argc
  // is 2 and the four slots become "ash", the file, a, null; the loop runs up to argc inclusive to
  // copy the terminator. It is built here because a vfork child shares the parent's memory and
  // should do little but exec.
  char** script = static_cast<char**>(scratch_alloc(sizeof(char*) * (argc + 2)));
  script[0] = const_cast<char*>("ash");
  script[1] = const_cast<char*>(file);
  for (int i = 1; i <= argc; ++i) script[i + 1] = argv[i];
  // The vfork child runs in this process's memory, so it can report a failed exec by writing this
  // variable. It is volatile so that the value is read again after the call.
  volatile int failed = 0;
  vfork_exec(job, file, argv, script, env, &failed, moves, move_count);
  return !failed;
}

bool spawn_program(char** argv, const char* path, int index, char** env, int* status) {
  Job* job = make_job(1);
  // On failure the job is discarded and *status is left unset, so the caller can make a fresh job
  // and fork in the ordinary way.
  if (!vfork_program(job, argv, path, index, env, nullptr, 0)) {
    discard_job(job);
    return false;
  }
  *status = wait_for_job(job);
  return true;
}

// Whether expanding the word here, in the shell, is the same as in a child:
// quoting, tilde and glob patterns at most, nothing that could assign, fail
// or run a command. A redirection target must not be a pattern either.
bool expansion_is_inert(const WordNode* w, bool redirect) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(w->text); *p; ++p) {
    // The escape mark and the byte after it are skipped together, so an escaped '*' in a
    // redirection target is not taken for a glob character. Of the other marks only MARK_QUOTE is
    // accepted.
    if (*p == MARK_ESCAPE) {
      if (!*++p) break;
      continue;
    }
    if (is_marker(*p) && *p != MARK_QUOTE) return false;
    if (redirect && (*p == '*' || *p == '?' || *p == '[')) return false;
  }
  return true;
}

// A pipeline member that is a program with inert words is expanded here and
// started through vfork: copying the shell for a child that would only exec
// is most of the cost of a pipeline. False when the member needs the
// ordinary path (a builtin, a function, expansions, here-documents, an exec
// that failed).
bool start_plain_member(Job* job, ShellNode* node, int prev, const int* fds) {
  if (node->kind != N_SIMPLE) return false;
  auto* n = static_cast<SimpleNode*>(node);
  if (n->assigns || !n->args) return false;
  for (WordNode* w = n->args; w; w = w->next)
    if (!expansion_is_inert(w, false)) return false;
  int redir_count = 0;
  for (RedirNode* r = n->redirs; r; r = r->next, ++redir_count) {
    if (r->fd > 9) return false;
    switch (r->kind) {
      case N_REDIR_OUT:
      case N_REDIR_BOTH:
      case N_REDIR_CLOBBER:
      case N_REDIR_IN:
      case N_REDIR_INOUT:
      case N_REDIR_APPEND:
        if (!r->target || !expansion_is_inert(r->target, true)) return false;
        break;
      case N_DUP_OUT:
      case N_DUP_IN:
        // Only a duplication whose source descriptor is already a number qualifies; one with a
        // target word still has to be expanded, which is left to the forked member.
        if (r->target || r->source_fd > 9) return false;
        break;
      default:
        return false;
    }
  }
  ScratchGuard mark;
  ArgList args;
  args.init();
  // Giving up after this point is harmless to the result: the words were checked to be inert, so
  // the forked member can expand them a second time without repeating a side effect.
  for (WordNode* w = n->args; w; w = w->next) expand_word(w, &args, EXP_SPLIT_GLOB | EXP_TILDE);
  int argc = 0;
  for (StrNode* s = args.head; s; s = s->next) ++argc;
  if (argc == 0) return false;
  auto** argv = static_cast<char**>(scratch_alloc(sizeof(char*) * (argc + 1)));
  argc = 0;
  for (StrNode* s = args.head; s; s = s->next) argv[argc++] = s->text;
  argv[argc] = nullptr;
  CommandEntry entry{CMD_NOT_FOUND, -1, nullptr, nullptr};
  // Two lookups: the first finds out whether the name is a builtin or a function, which must run
  // in a copy of the shell, and the second locates the program. Only a program found on disk goes
  // on.
  find_command(argv[0], &entry, LOOKUP_REGULAR_BUILTINS, nullptr);
  if (entry.kind != CMD_NOT_FOUND) return false;  // a builtin or a function
  find_command(argv[0], &entry, 0, nullptr);
  if (entry.kind != CMD_PATH) return false;

  // The same descriptor changes as the forked member makes, in its order.
  auto* moves = static_cast<FdMove*>(scratch_alloc(sizeof(FdMove) * (5 + 2 * redir_count)));
  // The moves array has room for the pipe's own changes, at most two for the input side and three
  // for the output side, plus two per redirection. Adding a move to either side means raising the
  // 5 in its size.
  auto* opened = static_cast<int*>(scratch_alloc(sizeof(int) * (redir_count + 1)));
  int count = 0, opened_count = 0;
  // Each pair mirrors the dup2 and close in eval_pipeline's child: the descriptor is put in place,
  // then {-1, fd} closes the original. The pipe ends come before the member's own redirections, so
  // "a 2>&1 | b" sends both outputs into the pipe.
  if (prev > 0) {
    moves[count++] = FdMove{prev, 0};
    moves[count++] = FdMove{-1, prev};
  }
  if (fds[1] >= 0) {
    moves[count++] = FdMove{-1, fds[0]};
    if (fds[1] != 1) {
      moves[count++] = FdMove{fds[1], 1};
      moves[count++] = FdMove{-1, fds[1]};
    }
  }
  if (n->redirs) {
    // A message names the member's line, as the member itself would; the
    // failure is the member's status, not the shell's $?.
    int saved_line = current_line;
    int saved_status = exit_status;
    current_line = n->line;
    expand_redirection_targets(n->redirs);
    int k = open_spawn_redirections(n->redirs, moves + count, opened, &opened_count);
    current_line = saved_line;
    exit_status = saved_status;
    if (k < 0) {
      // The message is out: the member only has to fail.
      for (int i = 0; i < opened_count; ++i) close(opened[i]);
      // A child that only exits with 1 takes this member's place in the job, so the wait sees a
      // failed member. True is returned because the member has been started; false would make the
      // caller fork it again and repeat the message.
      if (fork_shell(job, node, FORK_FOREGROUND) == 0) child_exit(1);
      return true;
    }
    count += k;
  }
  const char* path = lookup_variable("PATH");
  bool started = vfork_program(job, argv, path ? path : "", entry.index, exported_environment(),
                               moves, count);
  // The child has its own copies by now, so the files opened for it are closed in the shell
  // whether or not the exec worked.
  for (int i = 0; i < opened_count; ++i) close(opened[i]);
  return started;
}

int eval_pipeline(PipelineNode* n, unsigned flags) {
  (void)flags;
  int count = 0;
  for (PipeCell* c = n->cells; c; c = c->next) ++count;
  Job* job;
  int prev = -1;
  // As for simple commands: without job control (process groups, terminal)
  // or tracing, a program's child only moves descriptors and execs.
  bool plain = !n->background && !job_control && !option_on(OPT_INTERACTIVE) &&
               !option_on(OPT_XTRACE);
  {
    // Interrupts are held while members are being started, so that none arrives with a pipe half
    // handed over or a job half filled. The hold ends before the wait.
    InterruptHold hold;
    job = make_job(count);
    const char* path = lookup_variable("PATH");
    for (PipeCell* c = n->cells; c; c = c->next) {
      // Looked up here, the program is remembered for the next round too.
      if (c->command->kind == N_SIMPLE) {
        WordNode* w = static_cast<SimpleNode*>(c->command)->args;
        if (w && is_valid_name(w->text)) {
          CommandEntry e;
          find_command(w->text, &e, 0, path ? path : "");
        }
      }
      int fds[2] = {-1, -1};
      if (c->next && pipe(fds) < 0) {
        int e = errno;
        if (prev >= 0) close(prev);
        raise_shell_error("can't create pipe: %s", strerror(e));
      }
      pid_t pid = 1;
      if (!plain || !start_plain_member(job, c->command, prev, fds))
        pid = fork_shell(job, c->command, n->background ? FORK_BACKGROUND : FORK_FOREGROUND);
      if (pid == 0) {
        if (prev >= 0) {
          // If the pipe end already is descriptor 0, closing it after the dup2 would close the
          // very input the member needs. The test for 1 below does the same for output.
          if (prev != 0) {
            dup2(prev, 0);
            close(prev);
          }
        }
        if (fds[1] >= 0) {
          close(fds[0]);
          if (fds[1] != 1) {
            dup2(fds[1], 1);
            close(fds[1]);
          }
        }
        child_run(c->command, EV_EXIT);
      }
      // The shell must drop its copies, above all the write end, or the reader would never see end
      // of file. For "a | b | c" with 3 as the first free descriptor, a writes to 4 and 3 is kept
      // in prev; b reads 3 and writes to 5, and 4 is kept; c reads 4 and gets no new pipe.
      if (prev >= 0) close(prev);
      if (fds[1] >= 0) close(fds[1]);
      prev = fds[0];
    }
  }
  if (n->background) return 0;
  return wait_for_job(job);
}

int eval_function_definition(FunctionNode* n) {
  // The definition gets its own copy of the body, so the function can outlive the tree in which it
  // was defined.
  FunctionBody* body = copy_function_body(n->body);
  define_function(n->name, body);
  return 0;
}

// Writes the trace line of a simple command.
void trace_command(StrNode* assigns, char** argv) {
  ByteBuffer out{};
  const char* ps4 = lookup_variable("PS4");
  static bool tracing;
  // Expanding PS4 may itself run traced commands, which would come back here without end. The flag
  // makes such inner calls return at once, and the catch block resets it so that an error in PS4
  // does not switch tracing off for good.
  if (tracing) return;
  tracing = true;
  try {
    if (ps4) out.append(expand_prompt_text(ps4));
  } catch (...) {
    tracing = false;
    out.release();
    throw;
  }
  tracing = false;
  bool first = true;
  for (StrNode* a = assigns; a; a = a->next) {
    if (!first) out.put(' ');
    first = false;
    const char* eq = strchr(a->text, '=');
    // The name and its '=' are written as they are and only the value goes through quoting. Every
    // assignment passed in must therefore contain '='.
    out.append(a->text, size_t(eq - a->text) + 1);
    append_single_quoted(out, eq + 1, false);
  }
  for (char** p = argv; p && *p; ++p) {
    if (!first) out.put(' ');
    first = false;
    append_single_quoted(out, *p, keyword_token(*p) >= 0);
  }
  out.put('\n');
  // The trace line bypasses stdio, so buffered output is flushed first to keep the two in order
  // when they reach the same place.
  fflush(stdout);
  int fd = trace_fd;
  if (const char* x = lookup_variable("BASH_XTRACEFD")) {
    char* end;
    long n = strtol(x, &end, 10);
    // The variable counts only if it is entirely a non-negative decimal number below 0x7fffffff;
    // an empty value or one like "3x" leaves trace_fd in use.
    if (*x && !*end && n >= 0 && n < 0x7fffffff) fd = int(n);
  }
  full_write(fd, out.data, out.length);
  out.release();
}

struct SavedCall {
  PositionalParams params;
  int line;
  const char* name;
  char* err_trap;
  bool err_trap_set_aside;
};

int call_function(FunctionBody* f, char** argv, int argc, unsigned flags) {
  if (function_depth >= MAX_FUNCTION_DEPTH) raise_shell_error("function nesting too deep");
  SavedCall saved{positional, current_line, function_name, nullptr, false};
  // Without errtrace a function does not inherit the ERR trap, so the text is moved out of its
  // slot for the length of the call. This follows the depth check, whose error would otherwise
  // leave the trap removed.
  if (!option_on(OPT_ERRTRACE) && trap_text[128]) {
    saved.err_trap = trap_text[128];
    trap_text[128] = nullptr;
    saved.err_trap_set_aside = true;
  }
  // The extra reference keeps the body alive if the function redefines or removes itself while
  // running.
  ++f->references;
  struct Restore {
    SavedCall& s;
    FunctionBody* f;
    // Runs on normal return and on unwinding alike. The parameters current at that moment are
    // freed before the caller's are put back, as the function may have replaced them. If it set an
    // ERR trap of its own, that one stays and the saved text is freed.
    ~Restore() {
      InterruptHold hold;
      close_local_scope();
      free_positional(&positional);
      positional = s.params;
      current_line = s.line;
      function_name = s.name;
      --function_depth;
      if (s.err_trap_set_aside) {
        if (!trap_text[128]) trap_text[128] = s.err_trap;
        else free(s.err_trap);
      }
      release_function(f);
      if (skip_state == SKIP_RETURN) skip_state = SKIP_NONE;
    }
  } restore{saved, f};
  {
    InterruptHold hold;
    open_local_scope();
    ++function_depth;
    positional.count = argc - 1;
    // The values point into the caller's argv, skipping the name, and are marked as not owned so
    // that they are not freed as parameters.
    positional.values = argv + 1;
    positional.owned = false;
    positional.optind = 1;
    positional.optoff = 0;
    function_name = argv[0];
  }
  int status = evaluate(f->body, flags & EV_TESTED);
  if (skip_state == SKIP_RETURN) status = exit_status;
  return status;
}

int eval_simple(SimpleNode* n, unsigned flags) {
  // Everything expanded for this command lives until it is done, so long
  // loops run in flat memory.
  ScratchGuard mark;
  current_line = n->line;
  ProcessSubstGuard proc_fds;
  last_command_subst_status = 0;
  const char* path = nullptr;  // the current PATH unless "command -p" changes it
  ArgList args;
  args.init();
  CommandEntry entry{CMD_NOT_FOUND, -1, nullptr, nullptr};
  const Builtin* first_builtin = nullptr;
  bool special = false;
  bool declaration = false;
  unsigned lookup_mode = LOOKUP_REGULAR_BUILTINS;
  // 0: the command name is next; 1: after "command" (options may follow);
  // 2: after "command --"; 3: the name is known.
  int state = 0;
  StrNode* start = nullptr;
  bool looked_up = false;
  for (WordNode* w = n->args; w; w = w->next) {
    StrNode** before = args.tail;
    unsigned f = EXP_SPLIT_GLOB | EXP_TILDE;
    if (declaration && is_assignment_text(w->text)) f = EXP_TILDE | EXP_ASSIGN_TILDE;
    expand_word(w, &args, f);
    // Visits only the words this expansion added. A word that expands to nothing adds none, so in
    // "$empty ls" the state stays 0 and ls becomes the command name.
    for (StrNode* s = *before; s && state != 3; s = s->next) {
      if (state == 1) {
        // In "command -p -- ls", -p selects default_path, -- moves to state 2 and ls is looked up
        // without functions, so start moves to ls and argv is just {ls}. In "command -v ls", start
        // stays on "command" and the builtin receives all three words.
        if (strcmp(s->text, "-p") == 0) {
          path = default_path;
          continue;
        }
        if (strcmp(s->text, "--") == 0) {
          state = 2;
          continue;
        }
        if (s->text[0] == '-' && s->text[1]) {
          state = 3;  // command -v ...: the builtin itself runs
          continue;
        }
      }
      if (state != 0) lookup_mode |= LOOKUP_NO_FUNCTIONS;
      start = s;
      find_command(s->text, &entry, lookup_mode, path);
      looked_up = true;
      if (entry.kind == CMD_BUILTIN) {
        if (!first_builtin) {
          first_builtin = entry.builtin;
          special = entry.builtin->flags & BUILTIN_SPECIAL;
          declaration = entry.builtin->flags & BUILTIN_DECLARATION;
        }
        if (strcmp(entry.builtin->name, "command") == 0 && state == 0) {
          state = 1;
          continue;
        }
        declaration = entry.builtin->flags & BUILTIN_DECLARATION;
      }
      state = 3;
    }
  }
  int argc = 0;
  for (StrNode* s = start; s; s = s->next) ++argc;
  auto** argv = static_cast<char**>(scratch_alloc(sizeof(char*) * (argc + 1)));
  {
    int i = 0;
    for (StrNode* s = start; s; s = s->next) argv[i++] = s->text;
    argv[i] = nullptr;
  }
  bool has_command = argc > 0;
  bool is_exec = has_command && entry.kind == CMD_BUILTIN && strcmp(entry.builtin->name, "exec") == 0;
  // Assignments before a function, program or ordinary builtin are made local and exported for
  // that command alone. Before a special builtin, or with no command at all, they are stored in
  // the shell and remain.
  bool temporary = has_command && !special && n->assigns;

  RedirectionGuard redir_guard;
  InputGuard input_guard;
  LocalScopeGuard scope(temporary);
  bool have_redirs = n->redirs != nullptr;
  if (have_redirs) {
    expand_redirection_targets(n->redirs);
    push_redirection_record();
  }
  if (have_redirs && apply_redirections(n->redirs, REDIR_SAVE | REDIR_PROTECTED) != 0) {
    if (special && !option_on(OPT_INTERACTIVE)) {
      exit_status = 1;
      shell_unwind(UNWIND_ERROR);
    }
    return 1;
  }
  ArgList assigns;
  assigns.init();
  for (WordNode* w = n->assigns; w; w = w->next) {
    char* text = expand_word(w, nullptr, EXP_TILDE | EXP_ASSIGN_TILDE);
    assigns.add(text);
    unsigned vflags = is_exec && argc > 1 ? unsigned(VAR_EXPORT) : 0u;
    if (temporary) make_local(text, VAR_EXPORT | vflags);
    else store_variable(text, vflags);
  }
  if (option_on(OPT_XTRACE)) trace_command(assigns.head, argv);
  // The value was reset to 0 at the start, so "x=1" succeeds, while "x=$(false)" reports the 1 of
  // the substitution.
  if (!has_command) return last_command_subst_status;

  if (entry.kind != CMD_BUILTIN || !looked_up) {
    unsigned mode = LOOKUP_REPORT | (lookup_mode & LOOKUP_NO_FUNCTIONS);
    if (entry.kind != CMD_FUNCTION || (lookup_mode & LOOKUP_NO_FUNCTIONS))
      find_command(argv[0], &entry, mode, path);
  }
  int status;
  switch (entry.kind) {
    case CMD_FUNCTION:
      status = call_function(entry.function, argv, argc, flags);
      break;
    case CMD_BUILTIN:
      status = run_builtin(entry.builtin, argc, argv, flags | (special ? 0u : unsigned(EV_REGULAR)));
      if (is_exec && have_redirs) restore_redirections(true);
      break;
    case CMD_PATH: {
      if (!path) path = lookup_variable("PATH");
      if (!path) path = "";
      char** env = exported_environment();
      // With nothing left to do afterwards and no trap to run, the program replaces the shell
      // instead of getting a child.
      if ((flags & EV_EXIT) && !traps_may_be_set()) exec_program(argv[0], argv, path, entry.index, env);
      if (!job_control && !option_on(OPT_INTERACTIVE)) {
        int result;
        if (spawn_program(argv, path, entry.index, env, &result)) {
          status = result;
          break;
        }
      }
      Job* job = make_job(1);
      pid_t pid = fork_shell(job, n, FORK_FOREGROUND);
      if (pid == 0) exec_program(argv[0], argv, path, entry.index, env);
      status = wait_for_job(job);
      break;
    }
    default:
      status = 127;
      break;
  }
  return status;
}

// An && / || chain nests to the left: ((a && b) || c) && d. Its spine is
// walked in a loop (a short one kept on the stack), so that a chain of any
// length evaluates; every part but the last is tested, as the recursive
// form would have it.
int eval_and_or(BinaryNode* top, unsigned flags) {
  constexpr size_t INLINE_SPINE = 16;
  BinaryNode* inline_spine[INLINE_SPINE];
  std::vector<BinaryNode*> heap_spine;
  size_t depth = 0;
  ShellNode* p = top;
  for (; p && (p->kind == N_AND || p->kind == N_OR); p = static_cast<BinaryNode*>(p)->left, ++depth) {
    auto* b = static_cast<BinaryNode*>(p);
    if (depth < INLINE_SPINE) {
      inline_spine[depth] = b;
      continue;
    }
    // The seventeenth operator is the first that does not fit, so the sixteen kept on the stack
    // are copied ahead of it and the vector holds the whole spine in order, outermost first.
    if (depth == INLINE_SPINE) heap_spine.assign(inline_spine, inline_spine + INLINE_SPINE);
    heap_spine.push_back(b);
  }
  BinaryNode** spine = depth > INLINE_SPINE ? heap_spine.data() : inline_spine;
  const unsigned tested = (flags & ~EV_EXIT) | EV_TESTED;
  int status = evaluate(p, tested);
  for (size_t k = depth; k-- > 0;) {
    BinaryNode* b = spine[k];
    if (skip_state) break;
    // The right side runs when the status is 0 for && or non-zero for ||. For "a && b || c" the
    // spine is {||, &&}: a runs first, b runs if a gave 0, then c runs if the status so far is not
    // 0. Only the outermost right side, k == 0, gets the original flags.
    if ((status == 0) == (b->kind == N_AND)) status = evaluate(b->right, k == 0 ? flags : tested);
    if (k == 0) break;
    // What the end of an inner node's own evaluation would do.
    exit_status = status;
    check_interrupt();
    run_pending_traps();
  }
  return status;
}

}  // namespace

int evaluate(ShellNode* n, unsigned flags) {
  if (!n || n == &end_of_file_node) {
    exit_status = 0;
    if (flags & EV_EXIT) exit_shell();
    return 0;
  }
  if (option_on(OPT_NOEXEC) && !option_on(OPT_INTERACTIVE)) return 0;
  NestingGuard nesting;
  run_pending_traps();
  check_interrupt();
  int status = 0;
  // Set for kinds whose failure is first seen here. Lists, conditionals and loops pass on statuses
  // whose commands went through this check themselves, so "false && true" returns 1 without
  // setting off errexit.
  bool check_err = false;
  switch (n->kind) {
    case N_SIMPLE:
      status = eval_simple(static_cast<SimpleNode*>(n), flags);
      check_err = true;
      break;
    case N_PIPELINE:
      status = eval_pipeline(static_cast<PipelineNode*>(n), flags);
      check_err = true;
      break;
    case N_REDIRECTED:
      status = eval_redirected(static_cast<RedirectedNode*>(n), flags);
      break;
    case N_BACKGROUND:
    case N_SUBSHELL:
      status = eval_subshell(static_cast<RedirectedNode*>(n), flags);
      check_err = true;
      break;
    case N_AND:
    case N_OR:
      status = eval_and_or(static_cast<BinaryNode*>(n), flags);
      break;
    case N_SEQUENCE: {
      auto* b = static_cast<BinaryNode*>(n);
      // The left part must not end the shell while the right one is still to run, so it loses
      // EV_EXIT but keeps EV_TESTED.
      status = evaluate(b->left, flags & ~EV_EXIT);
      if (skip_state) break;
      status = evaluate(b->right, flags);
      break;
    }
    case N_IF: {
      // An elif chain nests through the else branches: walked in a loop,
      // so that its length is not bounded by the evaluation depth.
      auto* i = static_cast<IfNode*>(n);
      for (;;) {
        int c = evaluate(i->condition, EV_TESTED);
        if (skip_state) break;
        if (c == 0) {
          status = evaluate(i->then_part, flags);
        } else if (!i->else_part) {
          status = 0;
        } else if (i->else_part->kind == N_IF) {
          i = static_cast<IfNode*>(i->else_part);
          check_interrupt();
          run_pending_traps();
          continue;
        } else {
          status = evaluate(i->else_part, flags);
        }
        break;
      }
      break;
    }
    case N_WHILE:
    case N_UNTIL:
      status = eval_loop(static_cast<BinaryNode*>(n), n->kind == N_UNTIL, flags);
      break;
    case N_FOR:
      status = eval_for(static_cast<ForNode*>(n), flags);
      break;
    case N_CASE:
      status = eval_case(static_cast<CaseNode*>(n), flags);
      break;
    case N_FUNCTION:
      status = eval_function_definition(static_cast<FunctionNode*>(n));
      break;
    case N_NOT:
      status = evaluate(static_cast<NotNode*>(n)->command, (flags & ~EV_EXIT) | EV_TESTED) ? 0 : 1;
      break;
    default:
      status = 0;
      break;
  }
  exit_status = status;
  check_interrupt();
  run_pending_traps();
  if (check_err && status != 0 && !(flags & EV_TESTED)) {
    // in_err_trap keeps a command failing inside the trap from starting the trap again. The exit
    // status is put back afterwards, and the flag is also cleared on an exception, or the trap
    // would stay disabled.
    if (trap_text[128] && *trap_text[128] && !in_err_trap) {
      in_err_trap = true;
      int saved = exit_status;
      try {
        evaluate_string(trap_text[128], 0);
      } catch (...) {
        in_err_trap = false;
        throw;
      }
      in_err_trap = false;
      exit_status = saved;
    }
    if (option_on(OPT_ERREXIT)) {
      exit_status = status;
      shell_unwind(UNWIND_EXIT);
    }
  }
  if (flags & EV_EXIT) {
    // Stored again because traps may have run since the first store and changed it.
    exit_status = status;
    exit_shell();
  }
  return status;
}

int evaluate_string(const char* text, unsigned flags) {
  InputGuard guard;
  push_string_source(text);
  int status = 0;
  for (;;) {
    ScratchGuard mark;
    ShellNode* n = parse_command_line(false);
    if (n == &end_of_file_node) break;
    if (!n) continue;
    // The parser has already met the end of the text, so this is the last command and may keep
    // EV_EXIT, which lets a program replace the shell. If the end shows up only on the next parse,
    // the exit after the loop does the job.
    bool last = token_pushed_back && last_token == T_EOF;
    status = evaluate(n, flags & ~(last ? 0u : unsigned(EV_EXIT)));
    if (skip_state) break;
  }
  if (flags & EV_EXIT) exit_shell();
  return status;
}
