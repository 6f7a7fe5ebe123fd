// The shell's input stack: script files, standard input, -c strings and the
// strings the shell pushes itself (aliases, eval, traps), with two characters
// of push-back and the interactive prompts.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lineedit.h"
#include "shell.h"
#include "vorbix/io.h"

struct PushedString {
  PushedString* prev;
  const char* saved_pos;
  const char* saved_end;
  Alias* alias;
  // Characters pushed back before the string was pushed come after it.
  int saved_history[2];
  int saved_pushed_back;
  bool blank_given;
};

struct InputSource {
  InputSource* prev;
  int line;
  int fd;                    // -1 for a string source
  const char* pos;           // next byte of the current segment
  const char* end;           // end of the segment
  char* buffer;              // file sources: BUFFER_SIZE bytes
  const char* echoed_up_to;  // verbose: bytes before this were written
  PushedString* strings;
  int history[2];            // the last two characters read, most recent last
  int pushed_back;           // 0, 1 or 2
};

namespace {

constexpr size_t BUFFER_SIZE = 512;

InputSource base_source;
InputSource* current;
char* prompt_text;  // heap copy of the expanded prompt, shown at the next read
bool prompt_pending;

InputSource* source() {
  if (!current) {
    base_source.fd = 0;
    base_source.line = 1;
    current = &base_source;
  }
  return current;
}

void pop_string(InputSource* in) {
  PushedString* s = in->strings;
  in->pos = s->saved_pos;
  in->end = s->saved_end;
  in->strings = s->prev;
  if (s->saved_pushed_back) {
    in->history[0] = s->saved_history[0];
    in->history[1] = s->saved_history[1];
    in->pushed_back = s->saved_pushed_back;
  }
  if (s->alias) {
    size_t n = strlen(s->alias->value);
    // An alias ending in a blank makes the next word an alias candidate.
    if (n && (s->alias->value[n - 1] == ' ' || s->alias->value[n - 1] == '\t'))
      check_bits |= CHECK_ALIAS;
    alias_done(s->alias);
  }
  free(s);
}

LineEditState* editor_state();

// The prompt without the editor: its backslash escapes are still done.
void show_prompt() {
  if (!prompt_pending) return;
  prompt_pending = false;
  if (!prompt_text || !*prompt_text) return;
  fflush(stdout);
  std::string shown;
  expand_prompt_escapes(editor_state(), prompt_text, &shown);
  full_write(2, shown.data(), shown.size());
}

// ---- The line editor ------------------------------------------------------

static_assert(LINE_EDIT_RESULT_MAX <= BUFFER_SIZE - 1, "an edited line fits the input buffer");

LineEditState line_edit_state;  // plain data: nothing runs at start-up
bool editor_row_ended;          // the editor left the cursor on a fresh row

struct NameCollector {
  const char* prefix;
  size_t length;
  std::vector<std::string>* names;
};

void collect_name(const char* name, void* context) {
  auto* c = static_cast<NameCollector*>(context);
  if (strncmp(name, c->prefix, c->length) == 0) c->names->push_back(name);
}

// Builtins, functions and aliases for command completion.
void add_command_names(const char* prefix, std::vector<std::string>* names) {
  NameCollector c{prefix, strlen(prefix), names};
  for (int i = 0; i < builtin_count; ++i) collect_name(builtin_table[i].name, &c);
  visit_function_names(collect_name, &c);
  visit_alias_names(collect_name, &c);
}

int line_edit_pending_signal() {
  return interrupt_pending ? SIGINT : pending_trap_signal();
}

LineEditState* editor_state() {
  LineEditState* st = &line_edit_state;
  if (!st->lookup_variable) {
    st->flags = LINE_EDIT_HISTORY | LINE_EDIT_COMPLETION | LINE_EDIT_INTERRUPTIBLE;
    st->input_fd = 0;
    st->output_fd = 2;  // where the shell writes its prompts
    st->lookup_variable = lookup_variable;
    st->add_command_names = add_command_names;
    st->pending_signal = line_edit_pending_signal;
  }
  return st;
}

// One interactive line through the editor into buffer (at least
// LINE_EDIT_RESULT_MAX bytes). An interrupt key gives $? = 130 and a fresh
// prompt, or with an INT trap a lone newline so that the trap runs before
// the next command is read.
ssize_t read_edited_line(char* buffer) {
  const char* prompt = prompt_pending && prompt_text ? prompt_text : "";
  prompt_pending = false;
  std::string line;
  int n = edit_line(editor_state(), prompt, &line);
  if (n == LINE_EDIT_INTERRUPT) {
    raise(SIGINT);  // the handler records it like one from the terminal
    buffer[0] = '\n';
    n = 1;
  } else if (n > 0) {
    memcpy(buffer, line.data(), size_t(n));
  } else {
    return n;
  }
  // What the editor returned ended its row: an interrupt delivered now must
  // not add another newline.
  editor_row_ended = true;
  check_interrupt();
  editor_row_ended = false;
  return n;
}

// Reads the next block; false at end of input.
bool refill(InputSource* in) {
  if (in->fd < 0) return false;
  if (!in->buffer) in->buffer = static_cast<char*>(alloc_or_die(BUFFER_SIZE));
  bool edited = prompting && in->fd == 0 && shell_interactive && fork_nesting == 0;
  if (prompting && in->fd == 0 && !edited) show_prompt();
  ssize_t n;
  for (;;) {
    n = edited ? read_edited_line(in->buffer) : read(in->fd, in->buffer, BUFFER_SIZE - 1);
    if (n >= 0) break;
    if (errno == EINTR) {
      check_interrupt();
      continue;
    }
    if (errno == EAGAIN) {
      int flags = fcntl(in->fd, F_GETFL);
      if (flags >= 0 && (flags & O_NONBLOCK) && fcntl(in->fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        continue;
    }
    break;
  }
  if (n <= 0) return false;
  // NUL bytes cannot be held in the shell's texts: they are deleted.
  char* out = static_cast<char*>(memchr(in->buffer, '\0', size_t(n)));
  if (out) {
    for (char* p = out; p < in->buffer + n; ++p)
      if (*p) *out++ = *p;
    n = out - in->buffer;
    if (n == 0) return refill(in);
  }
  in->pos = in->buffer;
  in->end = in->buffer + n;
  in->echoed_up_to = in->buffer;
  return true;
}

void echo_verbose(InputSource* in) {
  if (in->pos < in->echoed_up_to) return;
  const char* nl = static_cast<const char*>(memchr(in->pos, '\n', size_t(in->end - in->pos)));
  const char* stop = nl ? nl + 1 : in->end;
  full_write(2, in->pos, size_t(stop - in->pos));
  in->echoed_up_to = stop;
}

}  // namespace

bool prompting;

bool take_editor_row_ended() {
  bool ended = editor_row_ended;
  editor_row_ended = false;
  return ended;
}

void print_shell_history() {
  const std::vector<std::string>& entries = line_edit_history(editor_state());
  for (size_t i = 0; i < entries.size(); ++i) printf("%4zu %s\n", i, entries[i].c_str());
}

void input_init() {
  source();
}

InputSource* current_input() {
  return source();
}

int next_char() {
  InputSource* in = source();
  int c;
  for (;;) {
    if (in->pushed_back) {
      c = in->history[2 - in->pushed_back];
      --in->pushed_back;
      return c;
    }
    if (in->pos < in->end) {
      if (!in->strings && in->fd >= 0 && option_on(OPT_VERBOSE)) echo_verbose(in);
      c = static_cast<unsigned char>(*in->pos++);
      if (c == 0) continue;  // string sources may hold none, but be safe
      break;
    }
    if (in->strings) {
      // A blank after an alias text keeps the alias in use while its last
      // word is parsed, so "alias e=e" cannot recurse.
      PushedString* s = in->strings;
      if (s->alias && !s->blank_given) {
        s->blank_given = true;
        size_t n = strlen(s->alias->value);
        if (n && s->alias->value[n - 1] != ' ' && s->alias->value[n - 1] != '\t') {
          c = ' ';
          break;
        }
      }
      pop_string(in);
      continue;
    }
    if (!refill(in)) {
      c = END_OF_INPUT;
      break;
    }
  }
  in->history[0] = in->history[1];
  in->history[1] = c;
  return c;
}

int read_line_into(ByteBuffer& out) {
  InputSource* in = source();
  for (;;) {
    if (in->pushed_back || in->strings || in->pos >= in->end) {
      int c = next_char();
      if (c == END_OF_INPUT) return c;
      out.put(char(c));
      if (c == '\n') return c;
      continue;
    }
    // A run straight from the buffer, as next_char would give it byte by
    // byte (refill already dropped NUL bytes; string sources hold none).
    if (in->fd >= 0 && option_on(OPT_VERBOSE)) echo_verbose(in);
    const char* start = in->pos;
    const char* nl = static_cast<const char*>(memchr(start, '\n', size_t(in->end - start)));
    const char* stop = nl ? nl + 1 : in->end;
    out.append(start, size_t(stop - start));
    in->pos = stop;
    if (stop - start >= 2) in->history[0] = static_cast<unsigned char>(stop[-2]);
    else in->history[0] = in->history[1];
    in->history[1] = static_cast<unsigned char>(stop[-1]);
    if (nl) return '\n';
  }
}

void push_back_char() {
  InputSource* in = source();
  if (in->pushed_back < 2) ++in->pushed_back;
}

int next_char_joining_lines() {
  for (;;) {
    int c = next_char();
    if (c != '\\') return c;
    int d = next_char();
    if (d == '\n') {
      ++source()->line;
      if (prompting) set_prompt(2);
      continue;
    }
    push_back_char();
    return '\\';
  }
}

void push_string(const char* text, Alias* alias) {
  InputSource* in = source();
  InterruptHold hold;
  auto* s = static_cast<PushedString*>(alloc_or_die(sizeof(PushedString)));
  s->saved_history[0] = in->history[0];
  s->saved_history[1] = in->history[1];
  s->saved_pushed_back = in->pushed_back;
  in->pushed_back = 0;
  s->prev = in->strings;
  s->saved_pos = in->pos;
  s->saved_end = in->end;
  s->alias = alias;
  s->blank_given = false;
  if (alias) alias->flags |= ALIAS_IN_USE;
  in->strings = s;
  in->pos = text;
  in->end = text + strlen(text);
}

void push_string_source(const char* text) {
  InterruptHold hold;
  auto* in = static_cast<InputSource*>(zalloc_or_die(sizeof(InputSource)));
  in->prev = source();
  in->line = current_line;
  in->fd = -1;
  in->pos = text;
  in->end = text + strlen(text);
  current = in;
}

int push_file(const char* path, int flags) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (flags & PUSH_FILE_QUIET) return -1;
    raise_shell_error_status(127, "can't open '%s': %s", path, strerror(errno));
  }
  if (fd < 10) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (moved >= 0) {
      close(fd);
      fd = moved;
    } else if (errno != EBADF) {
      int e = errno;
      close(fd);
      raise_shell_error("%d: %s", fd, strerror(e));
    }
  }
  InterruptHold hold;
  InputSource* in;
  if (flags & PUSH_FILE_NEW_SOURCE) {
    in = static_cast<InputSource*>(zalloc_or_die(sizeof(InputSource)));
    in->prev = source();
    current = in;
  } else {
    in = source();
    while (in->strings) pop_string(in);
    if (in->fd > 0) close(in->fd);
    in->pos = in->end = nullptr;
    in->pushed_back = 0;
  }
  in->fd = fd;
  in->line = 1;
  return fd;
}

void pop_input_source() {
  InputSource* in = source();
  if (in == &base_source) return;
  InterruptHold hold;
  while (in->strings) pop_string(in);
  if (in->fd >= 0) close(in->fd);
  free(in->buffer);
  current = in->prev;
  free(in);
}

void pop_input_to(InputSource* saved) {
  while (source() != saved && source() != &base_source) pop_input_source();
}

int input_line() {
  return source()->line;
}

void set_input_line(int line) {
  source()->line = line;
}

void add_input_lines(int count) {
  source()->line += count;
}

bool input_is_fd_above_zero() {
  return source()->fd > 0;
}

int input_fd() {
  return source()->fd;
}

void discard_input_buffer() {
  InputSource* in = source();
  while (in->strings) pop_string(in);
  in->pos = in->end;
  in->pushed_back = 0;
}

bool input_descriptor_in_use(int fd) {
  for (InputSource* in = source(); in; in = in->prev)
    if (in->fd == fd && fd > 0) return true;
  return false;
}

void move_input_descriptor(int from, int to) {
  for (InputSource* in = source(); in; in = in->prev)
    if (in->fd == from) in->fd = to;
}

void close_script_descriptors() {
  while (source() != &base_source) pop_input_source();
  if (base_source.fd > 0) {
    close(base_source.fd);
    base_source.fd = 0;
    base_source.pos = base_source.end = nullptr;
  }
}

void set_prompt(int which) {
  if (!prompting) return;
  const char* text = "";
  if (which == 1) text = lookup_variable("PS1");
  else if (which == 2) text = lookup_variable("PS2");
  if (!text) text = "";
  char* expanded = which ? expand_prompt_text(text, true) : const_cast<char*>("");
  InterruptHold hold;
  free(prompt_text);
  prompt_text = strdup_or_die(expanded);
  prompt_pending = true;
}
