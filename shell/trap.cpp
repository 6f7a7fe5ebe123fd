// The shell's signal dispositions, deferred interrupts, traps (with the EXIT
// and ERR pseudo-signals), the trap builtin and the shell's exit.
//
// The handler only records what arrived; interrupts are delivered and traps
// run at the safe points of the evaluator (between nodes, after EINTR).
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "shell.h"
#include "vorbix/signals.h"

// Decides what each signal does to the shell and runs the commands attached to signals. on_signal
// just sets flags; check_interrupt later turns a pending SIGINT into an unwind or the death of the
// process, and run_pending_traps evaluates trap text. trap_text is the shared table: slot 0 is
// EXIT, 1 to 127 are signals and 128 is ERR; null means no trap and an empty string means ignore.
// After a signal's slot changes, set_signal_disposition must run for it, because it derives the
// kernel's setting from the table, the options and the fork depth.
volatile int interrupt_pending;
volatile int trap_pending;
volatile int got_sigchld;
int interrupt_hold_count;
char* trap_text[129];
char** saved_trap_text;
bool in_err_trap;

namespace {

constexpr int MAX_SIGNAL = 128;

enum : uint8_t { MODE_UNKNOWN = 0, MODE_DEFAULT, MODE_CAUGHT, MODE_IGNORED, MODE_HARD_IGNORED };

volatile sig_atomic_t got_signal[MAX_SIGNAL];
uint8_t signal_mode[MAX_SIGNAL];
bool traps_set;

void on_signal(int sig) {
  if (sig <= 0 || sig >= MAX_SIGNAL) return;
  if (sig == SIGCHLD) {
    got_sigchld = 1;
    if (!trap_text[SIGCHLD]) return;
  }
  got_signal[sig] = 1;
  trap_pending = 1;
  if (sig == SIGINT && !trap_text[SIGINT]) interrupt_pending = 1;
}

bool is_top_level() {
  return fork_nesting == 0;
}

bool is_unsigned_number(const char* s) {
  // Empty counts as no number, so in trap '' INT the empty string is taken as the action.
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

const char* slot_name(int slot, char* buffer, size_t size) {
  if (slot == 0) return "EXIT";
  if (slot == 128) return "ERR";
  const char* name = signal_name(slot);
  if (name && *name) return name;
  snprintf(buffer, size, "%d", slot);
  return buffer;
}

}  // namespace

bool catch_sigint_at_top;  // set by start-up: interactive, -c or a script

void hold_interrupts() {
  ++interrupt_hold_count;
}

void release_interrupts() {
  if (interrupt_hold_count > 0) --interrupt_hold_count;
}

void check_interrupt() {
  if (!interrupt_pending || interrupt_hold_count > 0) return;
  interrupt_pending = 0;
  got_signal[SIGINT] = 0;
  sigset_t none;
  sigemptyset(&none);
  // SIGINT must be unblocked before the raise below, or it would stay pending and the process
  // would end through _exit instead of by the signal.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Outside an interactive top-level shell the process dies of SIGINT itself, so its parent sees a
  // signal death; 130, which is 128 + 2, is the fallback.
  if (!(option_on(OPT_INTERACTIVE) && is_top_level())) {
    fflush(stdout);
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    _exit(130);
  }
  exit_status = 130;
  shell_unwind(UNWIND_INTERRUPT);
}

// Works out the wanted mode, learns the inherited one on first use, and changes the disposition
// just when they differ. Options and fork_nesting must be up to date before the call.
void set_signal_disposition(int sig) {
  if (sig <= 0 || sig >= MAX_SIGNAL || sig == SIGKILL || sig == SIGSTOP) return;
  int want;
  const char* t = trap_text[sig];
  if (t) {
    want = *t ? MODE_CAUGHT : MODE_IGNORED;
  } else {
    want = MODE_DEFAULT;
    if (is_top_level()) {
      if (sig == SIGINT && (option_on(OPT_INTERACTIVE) || catch_sigint_at_top)) want = MODE_CAUGHT;
      if (sig == SIGQUIT) want = MODE_IGNORED;
      if (sig == SIGTERM && option_on(OPT_INTERACTIVE)) want = MODE_IGNORED;
      if ((sig == SIGTSTP || sig == SIGTTOU) && option_on(OPT_MONITOR)) want = MODE_IGNORED;
    }
  }
  if (sig == SIGCHLD) want = MODE_CAUGHT;
  uint8_t mode = signal_mode[sig];
  if (mode == MODE_UNKNOWN) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) < 0) return;
    if (old.sa_handler == SIG_IGN) {
      bool jc = sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
      // A signal that was ignored on entry stays ignored for good, even against a trap.
      // Job-control stops under OPT_MONITOR and SIGCHLD are exempt and can still be changed.
      mode = jc && option_on(OPT_MONITOR) ? MODE_IGNORED : MODE_HARD_IGNORED;
      if (sig == SIGCHLD) mode = MODE_IGNORED;
    } else {
      mode = MODE_DEFAULT;
    }
    signal_mode[sig] = mode;
  }
  if (mode == MODE_HARD_IGNORED || mode == want) return;
  struct sigaction act;
  memset(&act, 0, sizeof act);
  sigfillset(&act.sa_mask);
  if (want == MODE_CAUGHT) {
    act.sa_handler = on_signal;
    // Child exits must not break reads and writes; trapped signals must.
    act.sa_flags = sig == SIGCHLD ? SA_RESTART : 0;
  } else {
    act.sa_handler = want == MODE_IGNORED ? SIG_IGN : SIG_DFL;
  }
  sigaction(sig, &act, nullptr);
  signal_mode[sig] = uint8_t(want);
}

void signals_init_top_level() {
  set_signal_disposition(SIGCHLD);
  set_signal_disposition(SIGINT);
  set_signal_disposition(SIGQUIT);
  set_signal_disposition(SIGTERM);
  if (option_on(OPT_MONITOR)) {
    set_signal_disposition(SIGTSTP);
    set_signal_disposition(SIGTTOU);
  }
}

void set_interactive_signals(bool on) {
  (void)on;
  set_signal_disposition(SIGINT);
  set_signal_disposition(SIGQUIT);
  set_signal_disposition(SIGTERM);
}

// Ignored signals, whose text is empty, keep their entry. The slot is nulled before the
// disposition is recomputed, which reads it, and fork_nesting must already be nonzero for the
// child's defaults to apply.
void clear_traps_in_child() {
  for (int i = 0; i <= 128; ++i) {
    if (trap_text[i] && *trap_text[i]) {
      free(trap_text[i]);
      trap_text[i] = nullptr;
      if (i > 0 && i < MAX_SIGNAL) set_signal_disposition(i);
    }
  }
  traps_set = false;
}

bool sigquit_ignored_by_shell() {
  return signal_mode[SIGQUIT] == MODE_IGNORED && !trap_text[SIGQUIT];
}

bool traps_may_be_set() {
  return traps_set;
}

void run_pending_traps() {
  if (!trap_pending) return;
  // Cleared before the scan, so a signal arriving during it raises the flag again.
  trap_pending = 0;
  int saved = exit_status;
  for (int sig = 1; sig < MAX_SIGNAL; ++sig) {
    if (!got_signal[sig]) continue;
    // During a pending break, continue or return the signal stays recorded and the flag is set
    // again, so the trap can run at a later call.
    if (skip_state == SKIP_BREAK || skip_state == SKIP_CONTINUE || skip_state == SKIP_RETURN) {
      trap_pending = 1;
      return;
    }
    if (sig == SIGINT && !trap_text[SIGINT]) continue;
    got_signal[sig] = 0;
    const char* t = trap_text[sig];
    if (!t || !*t) continue;
    // The trap may replace or remove itself, which frees trap_text[sig] while its commands still
    // run.
    char* copy = scratch_strdup(t);
    int line = current_line;
    evaluate_string(copy, 0);
    current_line = line;
    if (skip_state != SKIP_RETURN) exit_status = saved;
  }
}

int pending_trap_signal() {
  for (int sig = 1; sig < MAX_SIGNAL; ++sig)
    if (got_signal[sig] && trap_text[sig] && *trap_text[sig]) return sig;
  return 0;
}

void run_exit_trap() {
  char* t = trap_text[0];
  if (!t) return;
  // Taking the text out first makes the trap run once, even if it calls exit, and keeps a new EXIT
  // trap from freeing text in use.
  trap_text[0] = nullptr;
  int saved = exit_status;
  try {
    evaluate_string(t, 0);
    exit_status = saved;
  } catch (const ShellUnwind& u) {
    if (u.kind != UNWIND_EXIT) exit_status = saved;
  }
  free(t);
}

void exit_shell() {
  run_exit_trap();
  job_control_exit_cleanup();
  fflush(nullptr);
  // Called through its address, which the loader fills in at start-up: a
  // lazily bound call would be looked up anew in every forked child, each
  // paying for a copy of the page the lookup writes.
  void (*volatile end_process)(int) = _exit;
  end_process(exit_status & 0xff);
  __builtin_unreachable();
}

int builtin_trap(int argc, char** argv) {
  (void)argc;
  char** args = argv + 1;
  if (*args && strcmp(*args, "--") == 0) ++args;
  if (!*args) {
    char** table = saved_trap_text ? saved_trap_text : trap_text;
    ByteBuffer out{};
    char number[16];
    for (int i = 0; i <= 128; ++i) {
      if (!table[i]) continue;
      out.length = 0;
      out.append("trap -- ");
      append_single_quoted(out, table[i], true);
      out.put(' ');
      out.append(slot_name(i, number, sizeof number));
      out.put('\n');
      fwrite(out.data, 1, out.length, stdout);
    }
    out.release();
    return 0;
  }
  const char* action = nullptr;
  // The first word is an action when another follows and it isn't a number: trap 2 3 resets both
  // signals, and trap INT resets INT.
  if (args[1] && !is_unsigned_number(args[0])) action = *args++;
  int status = 0;
  for (; *args; ++args) {
    int sig;
    if (strcasecmp(*args, "ERR") == 0) sig = 128;
    else sig = signal_number_from_name(*args);
    if (sig < 0 || sig > 128) {
      shell_warning("%s: invalid signal specification", *args);
      status = 1;
      continue;
    }
    InterruptHold hold;
    char* text = nullptr;
    if (action && strcmp(action, "-") != 0) text = strdup_or_die(action);
    free(trap_text[sig]);
    trap_text[sig] = text;
    if (text && *text) traps_set = true;
    if (sig > 0 && sig < MAX_SIGNAL) set_signal_disposition(sig);
  }
  return status;
}
