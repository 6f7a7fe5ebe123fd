// Process creation and waiting: the job table, forking, exit statuses, job
// control with process groups and the terminal, and the job builtins.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "shell.h"
#include "vorbix/applets.h"

// Turns commands into child processes and records what becomes of them. A caller gets a Job from
// make_job, starts processes into it with fork_shell or vfork_exec, and then calls wait_for_job or
// leaves the job to the builtins. Statuses come in through wait_step, which stores them in the
// owning job's process entry and lets update_state derive the job's state. job_table gives jobs
// their numbers, while the list at job_order ranks them for %+ and %-, and free_job takes a job
// out of both. A job pointer is dead once wait_for_job or list_job has found the job done.
bool job_control;
pid_t shell_pid;
// The process fork_shell last started in the background. For a pipeline that is its last member,
// which is why builtin_wait matches a job by the pid of its last process.
pid_t background_pid;
// 0 in the main shell and one higher in each level of forked children. fork_child sets up signals
// and process groups only when it finds 0, and set_job_control refuses to turn on above it.
int fork_nesting;

namespace {

// status holds the raw value from waitpid, to be taken apart with the W macros. text is owned heap
// memory and may be null, so readers test it first.
struct ProcEntry {
  pid_t pid;
  int status;  // -1 while running
  char* text;
};

// make_job hands out zeroed memory and relies on that meaning a running job, so JOB_RUNNING has to
// stay 0.
enum : uint8_t { JOB_RUNNING = 0, JOB_STOPPED = 1, JOB_DONE = 2 };

}  // namespace

// procs points at first when there is room for one process and at a heap array otherwise, so a Job
// must not be copied: the pointer would still lead into the old object. count is how many
// processes have been started, capacity how many fit.
struct Job {
  ProcEntry first;
  ProcEntry* procs;
  // Raw status of the last entry update_state found stopped; it has a meaning only in JOB_STOPPED.
  int stop_status;
  int count;
  int capacity;
  uint8_t state;
  // Some process of the job died of SIGINT; wait_for_job may then pass the signal on to the shell
  // itself.
  bool sigint;
  // The value of job_control when the job was made, so switching the option later does not change
  // how this job is treated.
  bool jobctl;
  // Set by a wait without operands for a job it found no longer running. Without job control,
  // make_job may then reuse the slot of a finished one.
  bool waited;
  // The state has changed since the job was last listed; list_job clears it.
  bool changed;
  Job* prev_job;  // next in the current-job order
};

namespace {

Job** job_table;
int job_table_size;
Job* job_order;  // front: the current job
int tty_fd = -1;
pid_t original_pgrp;

// The number is the table slot plus one, so a job keeps it for life, and 0 means the job is not in
// the table.
int job_number(const Job* j) {
  for (int i = 0; i < job_table_size; ++i)
    if (job_table[i] == j) return i + 1;
  return 0;
}

void unlink_job(Job* j) {
  // Walks the links rather than the jobs, so removing the head needs no special case and a job
  // that is not listed does no harm.
  for (Job** p = &job_order; *p; p = &(*p)->prev_job)
    if (*p == j) {
      *p = j->prev_job;
      break;
    }
  j->prev_job = nullptr;
}

// New or resumed jobs go behind every stopped job.
void place_behind_stopped(Job* j) {
  // With A and B stopped in front of a running C, placing A gives B, A, C. Unlinking comes first
  // so that the job does not meet itself on the walk.
  unlink_job(j);
  Job** p = &job_order;
  while (*p && (*p)->state == JOB_STOPPED) p = &(*p)->prev_job;
  j->prev_job = *p;
  *p = j;
}

void move_to_front(Job* j) {
  unlink_job(j);
  j->prev_job = job_order;
  job_order = j;
}

void free_job(Job* j) {
  // An interrupt halfway through would leave the list or the table pointing at freed memory.
  InterruptHold hold;
  unlink_job(j);
  for (int i = 0; i < j->count; ++i) free(j->procs[i].text);
  // A single entry lives inside the Job and goes with it; only a separate array may be passed to
  // free.
  if (j->procs != &j->first) free(j->procs);
  for (int i = 0; i < job_table_size; ++i)
    if (job_table[i] == j) job_table[i] = nullptr;
  free(j);
}

// An exit keeps its code, and death or a stop by a signal becomes 128 plus the signal number, so
// SIGKILL (9) gives 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  if (WIFSTOPPED(status)) return 128 + WSTOPSIG(status);
  return 0;
}

int job_status(const Job* j) {
  if (j->state == JOB_STOPPED) return 128 + WSTOPSIG(j->stop_status);
  if (j->count == 0) return 0;
  // With pipefail the rightmost failure decides: exit codes 2, 3, 0 are scanned from the end and
  // give 3. Without it the last process alone counts, giving 0.
  if (option_on(OPT_PIPEFAIL)) {
    for (int i = j->count; i-- > 0;) {
      int s = decode_status(j->procs[i].status);
      if (s) return s;
    }
    return 0;
  }
  return decode_status(j->procs[j->count - 1].status);
}

// One running process keeps the whole job running, and a stopped one outranks finished ones, so a
// job is done when no entry is running or stopped. changed is set on a real transition only, and a
// job that has just stopped becomes the current job.
void update_state(Job* j) {
  bool running = false, stopped = false;
  for (int i = 0; i < j->count; ++i) {
    int s = j->procs[i].status;
    if (s == -1) running = true;
    else if (WIFSTOPPED(s)) {
      stopped = true;
      j->stop_status = s;
    }
  }
  uint8_t state = running ? JOB_RUNNING : stopped ? JOB_STOPPED : JOB_DONE;
  if (state != j->state) {
    j->state = state;
    j->changed = true;
    if (state == JOB_STOPPED) move_to_front(j);
  }
}

// One wait step: the pid reaped, 0 when nothing was ready, -1 when there are
// no children.
int wait_step(bool block, Job* target) {
  int status;
  pid_t pid;
  // Stops are asked for only under job control; without it a stopped child goes unreported and its
  // job still counts as running.
  int flags = (block ? 0 : WNOHANG) | (job_control ? WUNTRACED : 0);
  // Waits for any child, not just those of target, so a foreground wait also records what other
  // jobs do in the meantime. An arriving signal only restarts the call.
  do pid = waitpid(-1, &status, flags);
  while (pid < 0 && errno == EINTR);
  if (pid <= 0) return pid;
  for (int i = 0; i < job_table_size; ++i) {
    Job* j = job_table[i];
    // A finished job can linger in the table while the system gives its pid to a new process;
    // skipping it keeps the new status from landing there.
    if (!j || j->state == JOB_DONE) continue;
    for (int k = 0; k < j->count; ++k) {
      if (j->procs[k].pid != pid) continue;
      j->procs[k].status = status;
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) j->sigint = true;
      update_state(j);
      // Death by a signal is announced at once for the awaited job, except for SIGINT and SIGPIPE.
      // Other jobs show it when status_text describes them.
      if (j == target && WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig != SIGINT && sig != SIGPIPE) {
          char text[64];
          snprintf(text, sizeof text, "%.32s%s\n", strsignal(sig),
                   WCOREDUMP(status) ? " (core dumped)" : "");
          fflush(stdout);
          write_string_to_stderr(text);
        }
      }
      return pid;
    }
  }
  // A child that no job claims still counts as reaped, so loops that run until 0 or less carry on
  // past it.
  return pid;
}

// No children left although jobs think otherwise: they are done.
void settle_lost_children() {
  // Missing statuses are taken as 0, a successful exit. Without this the waiting loops would never
  // see such a job leave JOB_RUNNING.
  for (int i = 0; i < job_table_size; ++i) {
    Job* j = job_table[i];
    if (!j || j->state != JOB_RUNNING) continue;
    for (int k = 0; k < j->count; ++k)
      if (j->procs[k].status == -1) j->procs[k].status = 0;
    update_state(j);
  }
}

void status_text(const Job* j, std::string& out) {
  char buf[64];
  if (j->state == JOB_RUNNING) {
    out += "Running";
    return;
  }
  // A job in which no process was started still has a zeroed entry 0, which reads as an exit with
  // code 0 and gives "Done".
  int s = j->state == JOB_STOPPED ? j->stop_status : j->procs[j->count ? j->count - 1 : 0].status;
  if (j->state == JOB_STOPPED) {
    snprintf(buf, sizeof buf, "%.32s", strsignal(WSTOPSIG(s)));
  } else if (WIFEXITED(s)) {
    if (WEXITSTATUS(s)) snprintf(buf, sizeof buf, "Done(%d)", WEXITSTATUS(s));
    else snprintf(buf, sizeof buf, "Done");
  } else if (WIFSIGNALED(s)) {
    snprintf(buf, sizeof buf, "%.32s%s", strsignal(WTERMSIG(s)),
             WCOREDUMP(s) ? " (core dumped)" : "");
  } else {
    snprintf(buf, sizeof buf, "Done");
  }
  out += buf;
}

enum : int { LIST_LONG = 1, LIST_PIDS = 2 };

// Brings the next text to the given column, counted from 1 at start: with 10 characters used and
// column 33, 22 blanks are added. A line that is already too long gets one blank as a separator.
void pad_to(std::string& line, size_t start, size_t column) {
  size_t used = line.size() - start;
  if (used + 1 < column) line.append(column - 1 - used, ' ');
  else line.push_back(' ');
}

void list_job(Job* j, int mode, FILE* out) {
  std::string line;
  if (mode & LIST_PIDS) {
    line = std::to_string(j->count ? j->procs[0].pid : 0) + "\n";
  } else {
    int num = job_number(j);
    char prefix[32];
    char mark = j == job_order ? '+' : (job_order && j == job_order->prev_job) ? '-' : ' ';
    snprintf(prefix, sizeof prefix, "[%d]%c  ", num, mark);
    size_t prefix_width = std::to_string(num).size() + 2;
    size_t start = line.size();
    line += prefix;
    if (mode & LIST_LONG) line += std::to_string(j->count ? j->procs[0].pid : 0) + " ";
    status_text(j, line);
    pad_to(line, start, 33);
    if (j->count && j->procs[0].text) line += j->procs[0].text;
    for (int i = 1; i < j->count; ++i) {
      if (mode & LIST_LONG) {
        line += "\n";
        size_t s = line.size();
        line.append(prefix_width, ' ');
        line += std::to_string(j->procs[i].pid) + " ";
        pad_to(line, s, 33);
        line += "| ";
      } else {
        line += " | ";
      }
      if (j->procs[i].text) line += j->procs[i].text;
    }
    line += "\n";
  }
  fputs(line.c_str(), out);
  fflush(out);
  j->changed = false;
  // Listing a finished job is its last use, so callers must not touch j afterwards.
  if (j->state == JOB_DONE) free_job(j);
}

bool is_simple_named(ShellNode* node, const char* name, bool no_args) {
  if (!node || node->kind != N_SIMPLE) return false;
  auto* s = static_cast<SimpleNode*>(node);
  // The word is compared as the lexer left it, before expansion, so a quoted or computed name does
  // not match.
  if (!s->args || strcmp(s->args->text, name) != 0) return false;
  return !no_args || !s->args->next;
}

void fork_child(Job* job, ShellNode* node, int mode) {
  // The child works on a copy of the parent's memory from before this process was entered, so
  // job->count is 0 in the first process of a job.
  bool first = fork_nesting == 0;
  ++fork_nesting;
  close_script_descriptors();
  // A lone trap in such a child can still show the parent's traps, because their texts are copied
  // before clear_traps_in_child runs. Slots without a trap stay null.
  if (mode == FORK_NO_JOB && is_simple_named(node, "trap", true)) {
    saved_trap_text = static_cast<char**>(zalloc_or_die(sizeof(char*) * 129));
    for (int i = 0; i <= 128; ++i)
      if (trap_text[i]) saved_trap_text[i] = strdup_or_die(trap_text[i]);
  }
  clear_traps_in_child();
  bool jc = job && job->jobctl && mode != FORK_NO_JOB;
  // fork_nesting, now above 0, also keeps set_job_control from turning this on again in the child.
  job_control = false;
  if (first) {
    set_signal_disposition(SIGINT);
    set_signal_disposition(SIGTERM);
    set_signal_disposition(SIGQUIT);
  }
  if (jc && first) {
    // The first process leads the group and later ones join it: pids 500, 501 and 502 of one
    // pipeline all end up in group 500. fork_shell makes the same call in the parent, so the group
    // exists whichever of the two runs first.
    pid_t pgrp = job->count ? job->procs[0].pid : getpid();
    setpgid(0, pgrp);
    // A process outside the foreground group that calls tcsetpgrp is sent SIGTTOU, which stops it
    // under the default action, so this comes before that action is restored.
    if (mode == FORK_FOREGROUND && tty_fd >= 0) tcsetpgrp(tty_fd, pgrp);
    set_signal_disposition(SIGTSTP);
    set_signal_disposition(SIGTTOU);
    signal(SIGTSTP, SIG_DFL);
    signal(SIGTTOU, SIG_DFL);
  } else if (mode == FORK_BACKGROUND) {
    // Without a process group of its own the child would get the terminal's interrupt and quit
    // keys along with the shell.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    if (job && job->count == 0) {
      // With 0 just closed it is the lowest free descriptor, so open lands on standard input.
      // Later processes of the job keep the input they were given.
      close(0);
      if (open("/dev/null", O_RDONLY) < 0) shell_warning("can't open '%s': %s", "/dev/null", strerror(errno));
    }
  }
  if (tty_fd >= 0) {
    close(tty_fd);
    tty_fd = -1;
  }
  // For jobs the child keeps the inherited table, less the job it runs in itself, so that there is
  // something to list. Other commands start with an empty table.
  if (is_simple_named(node, "jobs", false)) {
    if (job) free_job(job);
  } else {
    free_all_jobs();
  }
}

// Job specifications of fg, bg, jobs, wait and kill.
Job* find_job_spec(const char* spec, bool report) {
  // With report set the result is a job or a raised error, so callers use it unchecked; otherwise
  // a miss or an ambiguity gives null.
  Job* found = nullptr;
  const char* err = nullptr;
  if (!spec || strcmp(spec, "%") == 0 || strcmp(spec, "%%") == 0 || strcmp(spec, "%+") == 0) {
    found = job_order;
    if (!found) err = "No current job";
  } else if (strcmp(spec, "%-") == 0) {
    found = job_order ? job_order->prev_job : nullptr;
    if (!found) err = "No previous job";
  } else if (spec[0] == '%' && spec[1] >= '0' && spec[1] <= '9') {
    char* end;
    long n = strtol(spec + 1, &end, 10);
    // %3 means slot 2. A freed slot holds null and ends in the error below, as does trailing text
    // such as %3x.
    if (!*end && n >= 1 && n <= job_table_size) found = job_table[n - 1];
  } else if (spec[0] == '%' && spec[1]) {
    // %?text matches anywhere in the first process's text, %text only at its start. The scan goes
    // on after a hit because a second match makes the specification ambiguous.
    bool contains = spec[1] == '?';
    const char* text = spec + (contains ? 2 : 1);
    for (int i = 0; i < job_table_size; ++i) {
      Job* j = job_table[i];
      if (!j || !j->count || !j->procs[0].text) continue;
      const char* t = j->procs[0].text;
      bool match = contains ? strstr(t, text) != nullptr : strncmp(t, text, strlen(text)) == 0;
      if (!match) continue;
      if (found) {
        if (report) raise_shell_error("%s: ambiguous", spec);
        return nullptr;
      }
      found = j;
    }
  }
  if (!found) {
    if (!report) return nullptr;
    // raise_shell_error does not return, so the general message is reached only when there is no
    // specific one.
    if (err) raise_shell_error("%s", err);
    raise_shell_error("%s: no such job", spec);
  }
  return found;
}

void restart_job(Job* j, bool foreground) {
  if (j->state == JOB_DONE) return;
  InterruptHold hold;
  pid_t pgid = j->procs[0].pid;
  // The terminal is handed over before SIGCONT, or the resumed job could use it while still in the
  // background and be stopped again. The group is addressed by its leader's pid, so callers check
  // jobctl first.
  if (foreground && tty_fd >= 0) tcsetpgrp(tty_fd, pgid);
  kill(-pgid, SIGCONT);
  // Entries that have exited keep their status for job_status. The state is then set directly, so
  // changed is untouched and the restart itself is not reported.
  for (int i = 0; i < j->count; ++i)
    if (j->procs[i].status != -1 && WIFSTOPPED(j->procs[i].status)) j->procs[i].status = -1;
  j->state = JOB_RUNNING;
}

std::string job_command_text(const Job* j) {
  std::string t;
  for (int i = 0; i < j->count; ++i) {
    if (i) t += " | ";
    if (j->procs[i].text) t += j->procs[i].text;
  }
  return t;
}

// Waits for target (or, with none, for every job; with any_job for the next
// one to finish); a trapped signal ends the wait with 128 + its number.
int wait_interruptible(Job* target, bool any_job) {
  // Signals stay blocked while children and pending traps are checked, and sigsuspend unblocks
  // them and sleeps in one step. A signal arriving after the checks therefore ends the sleep
  // instead of being missed.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  int status = 0;
  for (;;) {
    int r;
    Job* finished = nullptr;
    while ((r = wait_step(false, target)) > 0) {
    }
    if (r < 0) settle_lost_children();
    if (target) {
      // A stop ends the wait too, but the job stays in the table; a finished one is freed after
      // its status has been read.
      if (target->state != JOB_RUNNING) {
        status = job_status(target);
        if (target->state == JOB_DONE) free_job(target);
        break;
      }
    } else {
      // A plain wait marks jobs that no longer run as waited. With any_job a finished, unmarked
      // job is picked instead, the last in table order, and others like it stay unmarked for the
      // next call.
      bool running = false;
      for (int i = 0; i < job_table_size; ++i) {
        Job* j = job_table[i];
        if (!j) continue;
        if (j->state == JOB_RUNNING) running = true;
        else if (any_job && j->state == JOB_DONE && !j->waited) finished = j;
        else j->waited = true;
      }
      if (finished) {
        status = job_status(finished);
        free_job(finished);
        break;
      }
      if (!running) {
        // With nothing left to wait for, any_job reports 127 for finding no job, while a plain
        // wait has succeeded.
        status = any_job ? 127 : 0;
        break;
      }
    }
    int sig = pending_trap_signal();
    if (sig) {
      status = 128 + sig;
      break;
    }
    if (interrupt_pending) {
      // check_interrupt can unwind out of this function, so the caller's signal mask is put back
      // first.
      sigprocmask(SIG_SETMASK, &old, nullptr);
      check_interrupt();
      sigprocmask(SIG_BLOCK, &all, nullptr);
    }
    sigsuspend(&old);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return status;
}

}  // namespace

Job* make_job(int count) {
  // The lowest usable slot is taken, so job numbers are reused from 1 up. The new job goes to the
  // front of the order, and fork_shell moves it behind the stopped ones if it runs in the
  // background.
  InterruptHold hold;
  int slot = -1;
  for (int i = 0; i < job_table_size; ++i) {
    Job* j = job_table[i];
    if (!j) {
      slot = i;
      break;
    }
    if (!job_control && j->state == JOB_DONE && j->waited) {
      free_job(j);
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    slot = job_table_size;
    // The table may move here, but it holds pointers, so Job pointers kept elsewhere stay valid.
    job_table = static_cast<Job**>(realloc_or_die(job_table, sizeof(Job*) * (job_table_size + 4)));
    for (int i = 0; i < 4; ++i) job_table[job_table_size + i] = nullptr;
    job_table_size += 4;
  }
  auto* j = static_cast<Job*>(zalloc_or_die(sizeof(Job)));
  j->capacity = count < 1 ? 1 : count;
  j->procs = j->capacity == 1 ? &j->first
                              : static_cast<ProcEntry*>(zalloc_or_die(sizeof(ProcEntry) * j->capacity));
  j->jobctl = job_control;
  j->prev_job = job_order;
  job_order = j;
  job_table[slot] = j;
  return j;
}

void free_all_jobs() {
  for (int i = 0; i < job_table_size; ++i)
    if (job_table[i]) free_job(job_table[i]);
}

namespace {

// With lazy binding a library function is looked up on its first call, and
// a lookup made in a child is lost when it exits: every child would pay for
// it again, and for copying the page the lookup writes. The calls children
// nearly always make are done once here, harmlessly, before the first fork.
void bind_child_functions() {
  static bool bound;
  if (bound) return;
  bound = true;
  // Both calls fail on descriptor -1 and set errno, which must not reach the caller.
  int saved = errno;
  (void)!write(-1, "", 0);
  (void)dup2(-1, -1);
  errno = saved;
}

}  // namespace

pid_t fork_shell(Job* job, ShellNode* node, int mode) {
  bind_child_functions();
  // Output still in stdio buffers would be copied into the child and could be written twice.
  fflush(nullptr);
  InterruptHold hold;
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    // Raising leaves the function, so the job is given up first; callers must not use it after a
    // failed fork.
    if (job) free_job(job);
    raise_shell_error("can't fork: %s", strerror(e));
  }
  if (pid == 0) {
    // fork_child may free job, so the caller's pointer must not be used in the child.
    fork_child(job, node, mode);
    return 0;
  }
  if (job && mode != FORK_NO_JOB && job->jobctl) {
    pid_t pgrp = job->count ? job->procs[0].pid : pid;
    setpgid(pid, pgrp);
  }
  if (mode == FORK_BACKGROUND) {
    background_pid = pid;
    if (job) place_behind_stopped(job);
  }
  if (job && job->count < job->capacity) {
    ProcEntry* p = &job->procs[job->count++];
    p->pid = pid;
    p->status = -1;
    p->text = nullptr;
    if (node && (job->jobctl || mode == FORK_BACKGROUND)) {
      ByteBuffer b{};
      print_job_text(b, node);
      b.put('\0');
      p->text = strdup_or_die(b.data);
      b.release();
    }
  }
  return pid;
}

pid_t vfork_exec(Job* job, const char* file, char** argv, char** script_argv, char** env,
                 volatile int* failed, const FdMove* moves, int move_count) {
  fflush(nullptr);
  InterruptHold hold;
  *failed = 0;
  // Asked before vfork because the child is limited to system calls.
  bool reset_quit = sigquit_ignored_by_shell();
  // The parent is suspended until the child execs or exits, so *failed is settled when vfork
  // returns here. The child writes it through the shared memory, and volatile makes the parent
  // read it again.
  pid_t pid = vfork();
  if (pid < 0) {
    int e = errno;
    free_job(job);
    raise_shell_error("can't fork: %s", strerror(e));
  }
  if (pid == 0) {
    // Shares our memory until it execs: only system calls from here.
    if (reset_quit) signal(SIGQUIT, SIG_DFL);
    for (int i = 0; i < move_count; ++i) {
      // A negative source asks for the target to be closed, and a move onto itself needs no call.
      if (moves[i].from < 0) {
        close(moves[i].to);
      } else if (moves[i].from != moves[i].to && dup2(moves[i].from, moves[i].to) < 0) {
        *failed = errno;
        _exit(127);
      }
    }
    execve(file, argv, env);
    // The kernel does not know the format, so the file is taken for a script and this same program
    // is started with script_argv to run it.
    if (errno == ENOEXEC) execve("/proc/self/exe", script_argv, env);
    *failed = errno;
    _exit(127);
  }
  if (*failed) {
    // This child was never entered in the job, so it is reaped here; the job is left as it was for
    // the caller to use or discard.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  if (job->count < job->capacity) {
    ProcEntry* p = &job->procs[job->count++];
    p->pid = pid;
    p->status = -1;
    p->text = nullptr;
  }
  return pid;
}

void discard_job(Job* job) {
  free_job(job);
}

int wait_for_job(Job* job) {
  if (!job) return exit_status;
  while (job->state == JOB_RUNNING) {
    if (wait_step(true, job) < 0) {
      settle_lost_children();
      break;
    }
  }
  // Read before the job can be freed below. A job that has only stopped is kept, so fg or bg can
  // resume it.
  int status = job_status(job);
  if (job->jobctl && tty_fd >= 0) {
    // The shell takes the terminal back whether the job ended or stopped. The interrupt key
    // reached the job's own group, not the shell, so the shell sends itself the SIGINT it did not
    // get.
    tcsetpgrp(tty_fd, getpgrp());
    if (job->sigint) kill(getpid(), SIGINT);
  }
  if (job->state == JOB_DONE) free_job(job);
  return status;
}

int dowait_nonblocking() {
  int n = 0, r;
  while ((r = wait_step(false, nullptr)) > 0) ++n;
  return n;
}

void report_changed_jobs() {
  dowait_nonblocking();
  for (int i = 0; i < job_table_size; ++i) {
    Job* j = job_table[i];
    if (j && j->changed && j->jobctl) list_job(j, 0, stderr);
  }
}

bool have_stopped_jobs_warning() {
  if (!job_control || !job_order || job_order->state != JOB_STOPPED) return false;
  // Once the warning has been given, a nonzero stopped_jobs_warning makes an immediate second call
  // return false.
  if (stopped_jobs_warning) return false;
  write_string_to_stderr("You have stopped jobs.\n");
  stopped_jobs_warning = 2;
  return true;
}

void set_job_control(bool on) {
  if (on == job_control) return;
  if (on) {
    if (fork_nesting != 0) return;
    int fd = open("/dev/tty", O_RDWR);
    if (fd < 0) {
      // Without a controlling terminal to open, a standard descriptor that is one is duplicated,
      // so closing tty_fd later leaves the original open.
      for (int i = 2; i >= 0; --i)
        if (isatty(i)) {
          fd = dup(i);
          break;
        }
    }
    if (fd < 0) {
      shell_warning("can't access tty; job control turned off");
      shell_options[OPT_MONITOR] = 0;
      return;
    }
    tty_fd = move_fd_above(fd, 10);
    for (;;) {
      pid_t pgrp = tcgetpgrp(tty_fd);
      if (pgrp < 0) {
        shell_warning("can't access tty; job control turned off");
        shell_options[OPT_MONITOR] = 0;
        close(tty_fd);
        tty_fd = -1;
        return;
      }
      // Only a shell in the foreground group may go on. Otherwise SIGTTIN stops its whole group
      // until it is brought forward, and the loop then looks again.
      if (pgrp == getpgrp()) break;
      kill(0, SIGTTIN);
    }
    original_pgrp = getpgrp();
    set_signal_disposition(SIGTSTP);
    set_signal_disposition(SIGTTOU);
    set_signal_disposition(SIGTTIN);
    // In its new group the shell is in the background until tcsetpgrp succeeds, which is why the
    // signal dispositions are set up first.
    setpgid(0, getpid());
    if (tcsetpgrp(tty_fd, getpid()) < 0) shell_warning("can't set tty process group: %s", strerror(errno));
    job_control = true;
  } else {
    if (tty_fd >= 0) {
      tcsetpgrp(tty_fd, original_pgrp);
      setpgid(0, original_pgrp);
    }
    job_control = false;
    set_signal_disposition(SIGTSTP);
    set_signal_disposition(SIGTTOU);
    set_signal_disposition(SIGTTIN);
    if (tty_fd >= 0) close(tty_fd);
    tty_fd = -1;
  }
}

void job_control_exit_cleanup() {
  if (job_control) set_job_control(false);
}

void child_run(ShellNode* node, unsigned flags) {
  // The child holds a copy of the parent's stack, so unwinding further would run the parent's code
  // a second time; it ends in _exit instead. An interrupt gives 130, which is 128 plus SIGINT (2).
  try {
    evaluate(node, flags | EV_EXIT);
  } catch (const ShellUnwind& u) {
    if (u.kind == UNWIND_INTERRUPT) exit_status = 130;
  }
  try {
    exit_shell();
  } catch (...) {
  }
  _exit(exit_status & 0xff);
}

void child_exit(int status) {
  exit_status = status;
  try {
    exit_shell();
  } catch (...) {
  }
  _exit(status & 0xff);
}

// ---------------------------------------------------------------------------
// Builtins.

int builtin_jobs(int argc, char** argv) {
  (void)argc;
  builtin_options_reset(argv);
  int mode = 0, c;
  while ((c = builtin_option("lp")) != 0) mode |= c == 'l' ? LIST_LONG : LIST_PIDS;
  if (*builtin_argptr) {
    for (char** p = builtin_argptr; *p; ++p) list_job(find_job_spec(*p, true), mode, stdout);
    return 0;
  }
  dowait_nonblocking();
  // list_job may free a job and clear its slot, but the table does not move, so the loop can go
  // on.
  for (int i = 0; i < job_table_size; ++i)
    if (job_table[i]) list_job(job_table[i], mode, stdout);
  return 0;
}

int builtin_fg(int argc, char** argv) {
  (void)argc;
  Job* j = find_job_spec(argv[1], true);
  if (!j->jobctl) raise_shell_error("job %s not created under job control", argv[1] ? argv[1] : "%%");
  printf("%s\n", job_command_text(j).c_str());
  fflush(stdout);
  move_to_front(j);
  restart_job(j, true);
  return wait_for_job(j);
}

int builtin_bg(int argc, char** argv) {
  // Without operands the loop runs once with a null specification, which find_job_spec takes as
  // the current job.
  char* none[] = {nullptr, nullptr};
  char** specs = argc > 1 ? argv + 1 : none;
  do {
    Job* j = find_job_spec(*specs, true);
    if (!j->jobctl) raise_shell_error("job %s not created under job control", *specs ? *specs : "%%");
    place_behind_stopped(j);
    printf("[%d] %s\n", job_number(j), job_command_text(j).c_str());
    fflush(stdout);
    restart_job(j, false);
  } while (*specs && *++specs);
  return 0;
}

int builtin_wait(int argc, char** argv) {
  (void)argc;
  builtin_options_reset(argv);
  bool any = false;
  int c;
  while ((c = builtin_option("n")) != 0) any = true;
  if (!*builtin_argptr) return wait_interruptible(nullptr, any);
  int status = 127;
  for (char** p = builtin_argptr; *p; ++p) {
    Job* j = nullptr;
    if (**p == '%') {
      j = find_job_spec(*p, true);
    } else {
      char* end;
      long pid = strtol(*p, &end, 10);
      if (*end || end == *p) raise_shell_error("Illegal number: %s", *p);
      for (int i = 0; i < job_table_size && !j; ++i) {
        Job* k = job_table[i];
        if (k && k->count && k->procs[k->count - 1].pid == pid) j = k;
      }
      if (!j) {
        // An unknown pid is no error, and later operands are still waited for. A finished job is
        // freed by its wait, so naming its pid twice gives 127 the second time.
        status = 127;
        continue;
      }
    }
    status = wait_interruptible(j, false);
    // A status above 128 can also come from the job itself, so only a pending trap ends the whole
    // command.
    if (status > 128 && pending_trap_signal()) break;
  }
  return status;
}

int builtin_kill(int argc, char** argv) {
  // Job specifications become the ids of their processes: the process group
  // under job control, else every process still alive.
  char** args = static_cast<char**>(scratch_alloc(sizeof(char*) * (argc + 1)));
  int status = 0;
  int n = 0;
  for (int i = 0; i < argc; ++i) {
    if (i == 0 || argv[i][0] != '%') {
      args[n++] = argv[i];
      continue;
    }
    Job* j = find_job_spec(argv[i], true);
    std::string ids;
    if (j->jobctl && j->count) {
      // The negative pid addresses the whole group, so a job led by 500 becomes " -500". Otherwise
      // the pids share one argument, such as " 500 501".
      ids = " -" + std::to_string(j->procs[0].pid);
    } else {
      for (int k = 0; k < j->count; ++k) {
        int s = j->procs[k].status;
        if (s == -1 || WIFSTOPPED(s)) ids += " " + std::to_string(j->procs[k].pid);
      }
    }
    if (ids.empty()) {
      shell_warning("%s: job has no running processes", argv[i]);
      status = 1;
      continue;
    }
    args[n++] = scratch_strdup(ids.c_str());
  }
  args[n] = nullptr;
  // Only the command name is left after jobs without processes were dropped, so there is nothing
  // to signal.
  if (n < 2 && argc >= 2 && status) return status;
  int r = run_applet_builtin("kill", n, args);
  return r ? r : status;
}

int builtin_times(int argc, char** argv) {
  (void)argc;
  (void)argv;
  struct tms t;
  times(&t);
  long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) ticks = 100;
  auto show = [&](clock_t v, char end) {
    // At 100 ticks a second, 12345 ticks are 123450 ms and print as 2m3.450s.
    unsigned long ms = (unsigned long)((unsigned long long)v * 1000 / (unsigned long)ticks);
    printf("%lum%lu.%03lus%c", ms / 60000, (ms / 1000) % 60, ms % 1000, end);
  };
  // The shell's own user and system time come first, then those of the children it has waited for.
  show(t.tms_utime, ' ');
  show(t.tms_stime, '\n');
  show(t.tms_cutime, ' ');
  show(t.tms_cstime, '\n');
  return 0;
}
