// Redirections: opening targets, here-documents through pipes, descriptor
// duplication, and saving/restoring the descriptors a command changes.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell.h"
#include "vorbix/io.h"

// Opens what a command's redirections name and either installs the results in the shell itself or
// lists them as moves for a child about to exec. Targets must be expanded first, because
// open_target reads the finished text from each node. To make changes undoable, a record is pushed
// before apply_redirections runs; save_fd fills the newest record and restore_redirections pops
// it. Descriptors of process substitutions are kept apart, on a stack of their own that is closed
// back to a mark.
int trace_fd = 2;

namespace {

constexpr int CLOSE_ALWAYS = -3;  // process substitution: closed in every mode

struct SavedFd {
  int target;
  int copy;  // -1: the target was closed, close it again on restore
};

// Records nest through prev, newest first. Each owns its slots array, which restore_redirections
// frees together with the record.
struct RedirRecord {
  RedirRecord* prev;
  int count;
  int capacity;
  int saved_trace_fd;
  SavedFd* slots;
};

RedirRecord* records;
// Equals the length of the records list. Push and restore must change both together, since
// unwind_redirections counts down by this number.
int record_depth;

int* proc_fds;
int proc_fd_count;
int proc_fd_capacity;

// Only the writer half of a large here-document runs in a child.
constexpr size_t HEREDOC_DIRECT_LIMIT = 4096;

void add_slot(RedirRecord* r, int target, int copy) {
  if (r->count == r->capacity) {
    // Capacity runs 4, 8, 16, so the fifth slot already moves the array; a pointer into slots must
    // not be kept across this call.
    r->capacity = r->capacity ? r->capacity * 2 : 4;
    r->slots = static_cast<SavedFd*>(realloc_or_die(r->slots, sizeof(SavedFd) * r->capacity));
  }
  r->slots[r->count++] = SavedFd{target, copy};
}

// Notes the present state of fd in the newest record, before the caller overwrites it. Without a
// record nothing is saved and the change is permanent.
void save_fd(int fd) {
  RedirRecord* r = records;
  if (!r) return;
  // In ">a >b" descriptor 1 is changed twice, but only the first save holds its state from before
  // the command; a second slot would hold the file a.
  for (int i = 0; i < r->count; ++i)
    if (r->slots[i].target == fd && r->slots[i].copy != CLOSE_ALWAYS) return;
  // The shell is reading its own input through this number. The reader is moved to 10 or above,
  // and the slot says "closed" because the number was never open as far as commands are concerned.
  if (input_descriptor_in_use(fd)) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (moved >= 0) move_input_descriptor(fd, moved);
    add_slot(r, fd, -1);
    return;
  }
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (copy < 0) {
    // EBADF just means the target was not open, which is a state to restore like the others; other
    // errors stop the command.
    if (errno != EBADF) raise_shell_error("%d: %s", fd, strerror(errno));
    copy = -1;
  }
  add_slot(r, fd, copy);
  // Trace output must keep going to the old destination, not into the file that the command is
  // about to put on this number.
  if (fd == trace_fd && copy >= 0) trace_fd = copy;
}

// Writes a here-document into a pipe; returns the read end.
int heredoc_pipe(const char* text) {
  int fds[2];
  if (pipe(fds) < 0) raise_shell_error("can't create pipe: %s", strerror(errno));
  size_t n = strlen(text);
  // A short text fits into the empty pipe, so the shell can write it before a reader exists. A
  // longer one could fill the pipe and block the shell forever, hence the child.
  if (n <= HEREDOC_DIRECT_LIMIT) {
    full_write(fds[1], text, n);
  } else {
    pid_t pid = fork_shell(nullptr, nullptr, FORK_NO_JOB);
    if (pid == 0) {
      close(fds[0]);
      signal(SIGINT, SIG_IGN);
      signal(SIGQUIT, SIG_IGN);
      signal(SIGHUP, SIG_IGN);
      signal(SIGTSTP, SIG_IGN);
      // If the reader quits early, the writer should die quietly from SIGPIPE.
      signal(SIGPIPE, SIG_DFL);
      full_write(fds[1], text, n);
      _exit(0);
    }
  }
  // The shell's writing end has to go, or the reader would never see end of file.
  close(fds[1]);
  return fds[0];
}

bool fd_number(const char* text, int* fd) {
  // Nine digits at most give 999999999, which fits an int, so the loop below cannot overflow.
  if (!*text || strlen(text) > 9) return false;
  int v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  *fd = v;
  return true;
}

// The descriptor to install, -1 to close the target, -2 to do nothing. On
// failure the message is printed and false returned.
bool open_target(RedirNode* r, int* result, int* kind) {
  const char* name = r->expanded;
  int fd = -1;
  switch (*kind) {
    case N_REDIR_IN:
      fd = open(name, O_RDONLY);
      if (fd < 0) {
        shell_warning("can't open %s: %s", name,
                      errno == ENOENT || errno == ENOTDIR ? "no such file" : strerror(errno));
        return false;
      }
      break;
    case N_REDIR_OUT:
    case N_REDIR_BOTH:
      if (option_on(OPT_NOCLOBBER)) {
        struct stat st;
        if (stat(name, &st) < 0) {
          // O_EXCL makes the open fail if someone creates the file after the stat above.
          fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        } else if (S_ISREG(st.st_mode)) {
          errno = EEXIST;
          fd = -1;
        } else {
          // Devices and the like may be written despite noclobber. The name could have become a
          // regular file since the stat, so the opened descriptor is checked again; errno is set
          // after close, which may change it.
          fd = open(name, O_WRONLY);
          if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            close(fd);
            errno = EEXIST;
            fd = -1;
          }
        }
      } else {
        fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      }
      break;
    case N_REDIR_CLOBBER:
      fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      break;
    case N_REDIR_APPEND:
      fd = open(name, O_WRONLY | O_CREAT | O_APPEND, 0666);
      break;
    case N_REDIR_INOUT:
      fd = open(name, O_RDWR | O_CREAT, 0666);
      break;
    case N_DUP_OUT:
    case N_DUP_IN:
      // Without a target word the source number is already in the node: "2>&1" gives 1, while
      // "1>&1" has nothing to do and gives -2.
      if (!r->target) {
        *result = r->source_fd == r->fd ? -2 : r->source_fd;
        return true;
      }
      if (!*name) {
        shell_warning("redir error");
        return false;
      }
      if (strcmp(name, "-") == 0) {
        *result = -1;
        return true;
      }
      {
        int n;
        bool digits = true;
        for (const char* p = name; *p; ++p)
          if (*p < '0' || *p > '9') digits = false;
        if (digits) {
          // Only digits remain here, so this fails for ten or more of them.
          if (!fd_number(name, &n)) raise_syntax_error("bad fd number");
          *result = n == r->fd ? -2 : n;
          return true;
        }
      }
      // ">&word" with a word that is no number means the same as "&>word". Changing the caller's
      // kind matters: it then treats the result as a newly opened file to close, and also
      // redirects 2.
      if (*kind == N_DUP_OUT && r->fd == 1) {
        *kind = N_REDIR_BOTH;
        return open_target(r, result, kind);
      }
      shell_warning("redir error");
      return false;
    case N_HEREDOC:
    case N_HEREDOC_LITERAL:
      *result = heredoc_pipe(name);
      return true;
    default:
      *result = -2;
      return true;
  }
  if (fd < 0) {
    shell_warning("can't create %s: %s", name,
                  errno == ENOENT || errno == ENOTDIR ? "nonexistent directory" : strerror(errno));
    return false;
  }
  *result = fd;
  return true;
}

bool is_dup(int kind) {
  return kind == N_DUP_OUT || kind == N_DUP_IN;
}

bool has_marker_byte(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (is_marker(*p)) return true;
  return false;
}

}  // namespace

// Runs before opening, since open_target reads expanded. Literal bodies and bodies without markers
// are borrowed from the tree, not copied, so expanded must not be modified or freed.
void expand_redirection_targets(RedirNode* list) {
  for (RedirNode* r = list; r; r = r->next) {
    if (r->kind == N_HEREDOC_LITERAL) {
      r->expanded = r->target ? r->target->text : const_cast<char*>("");
    } else if (r->kind == N_HEREDOC) {
      // A body without marker bytes expands to itself: no copies of what may
      // be megabytes of text.
      if (!r->target) r->expanded = const_cast<char*>("");
      else if (has_marker_byte(r->target->text)) r->expanded = expand_word(r->target, nullptr, 0);
      else r->expanded = r->target->text;
    } else if (r->target) {
      r->expanded = expand_word(r->target, nullptr, EXP_TILDE | EXP_REDIRECT);
    } else {
      r->expanded = nullptr;
    }
  }
}

// One node can add two moves, so moves needs room for twice the list length; opened needs one
// entry per node. Entries already in opened stay there on failure, for the caller to close.
int open_spawn_redirections(RedirNode* list, FdMove* moves, int* opened, int* opened_count) {
  int n = 0;
  for (RedirNode* r = list; r; r = r->next) {
    int kind = r->kind;
    int source;
    bool ok;
    {
      InterruptHold hold;
      ok = open_target(r, &source, &kind);
      // Above 9, a file cannot collide with a descriptor the child moves.
      if (ok && source >= 0 && !is_dup(kind)) opened[(*opened_count)++] = source = move_fd_above(source, 10);
    }
    if (!ok) {
      exit_status = 1;
      return -1;
    }
    if (source == -2) continue;
    moves[n++] = FdMove{source, r->fd};
    // The child makes the moves in order, so descriptor 1 already holds the file when it is
    // copied: "&>f" with f opened at 10 gives {10, 1}, then {1, 2}.
    if (kind == N_REDIR_BOTH && r->fd != 2) moves[n++] = FdMove{r->fd, 2};
  }
  return n;
}

// Works through the list left to right, so ">f 2>&1" sends both to f, while "2>&1 >f" leaves 2 on
// the old output. A failure does not undo earlier entries; that is left to the record.
int apply_redirections(RedirNode* list, unsigned flags) {
  for (RedirNode* r = list; r; r = r->next) {
    int kind = r->kind;
    int source;
    bool ok;
    {
      InterruptHold hold;
      ok = open_target(r, &source, &kind);
    }
    if (!ok) {
      if (flags & REDIR_PROTECTED) {
        exit_status = 1;
        return 1;
      }
      exit_status = 1;
      shell_unwind(UNWIND_ERROR);
    }
    if (source == -2) continue;
    InterruptHold hold;
    int fd = r->fd;
    // Saving has to precede the close or dup2 below, which destroys the old descriptor. "&>" also
    // overwrites 2, which needs its own slot.
    if (flags & REDIR_SAVE) {
      save_fd(fd);
      if (kind == N_REDIR_BOTH) save_fd(2);
    }
    if (source == fd) {
      // The opened file already has the target's number.
    } else if (source < 0) {
      close(fd);
    } else {
      if (dup2(source, fd) < 0) {
        // close may change errno, so the reason for the failed dup2 is kept first.
        int e = errno;
        if (!is_dup(kind)) close(source);
        if (flags & REDIR_PROTECTED) {
          shell_warning("%d: %s", source, strerror(e));
          exit_status = 1;
          return 1;
        }
        raise_shell_error("%d: %s", source, strerror(e));
      }
      // A file opened for this redirection is now reachable through fd; the source of a
      // duplication belongs to someone else and stays open.
      if (!is_dup(kind)) close(source);
    }
    if (kind == N_REDIR_BOTH && fd != 2) dup2(fd, 2);
  }
  return 0;
}

void push_redirection_record() {
  InterruptHold hold;
  auto* r = static_cast<RedirRecord*>(zalloc_or_die(sizeof(RedirRecord)));
  r->prev = records;
  // Taken before save_fd can redirect tracing to a saved copy.
  r->saved_trace_fd = trace_fd;
  records = r;
  ++record_depth;
}

// Pops the newest record. With drop set, the targets stay as the command left them and only the
// saved copies are closed.
void restore_redirections(bool drop) {
  RedirRecord* r = records;
  if (!r) return;
  InterruptHold hold;
  for (int i = r->count; i-- > 0;) {
    SavedFd& s = r->slots[i];
    if (s.copy == CLOSE_ALWAYS) {
      close(s.target);
      continue;
    }
    if (drop) {
      if (s.copy >= 0) close(s.copy);
      continue;
    }
    if (s.copy < 0) {
      close(s.target);
    } else {
      dup2(s.copy, s.target);
      close(s.copy);
    }
  }
  // trace_fd may point at one of the copies just closed, so it is reset even when dropping.
  trace_fd = r->saved_trace_fd;
  records = r->prev;
  --record_depth;
  free(r->slots);
  free(r);
}

int redirection_depth() {
  return record_depth;
}

void unwind_redirections(int depth) {
  while (record_depth > depth) restore_redirections(false);
}

void clear_redirection_records() {
  // In a child: the saved copies are of no use any more.
  while (records) restore_redirections(true);
}

// Adds to the process-substitution stack, not to a redirection record; restore_redirections never
// looks at it. The descriptor is closed once close_process_substs returns to a mark taken before
// this call.
void record_close_on_restore(int fd) {
  if (proc_fd_count == proc_fd_capacity) {
    proc_fd_capacity = proc_fd_capacity ? proc_fd_capacity * 2 : 8;
    proc_fds = static_cast<int*>(realloc_or_die(proc_fds, sizeof(int) * proc_fd_capacity));
  }
  proc_fds[proc_fd_count++] = fd;
}

int process_subst_mark() {
  return proc_fd_count;
}

void close_process_substs(int mark) {
  while (proc_fd_count > mark) close(proc_fds[--proc_fd_count]);
}

int move_fd_above(int fd, int minimum) {
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, minimum);
  // When no copy can be made the caller keeps the original number, still open and possibly below
  // minimum.
  if (moved < 0) return fd;
  close(fd);
  return moved;
}
