// The shell's region allocator (scratch stack), its reusable byte buffers and
// the error routines that print a message and unwind.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "shell.h"

// Hands out short-lived memory in stack order and reports shell errors. Allocations advance
// stack_top through the newest block of a linked list; a ScratchMark saves the block, top and
// remaining bytes, and scratch_release pops back to it, ending the life of everything allocated
// since. ByteBuffer grows on the heap instead, and scratch_adopt moves its finished text into the
// region. The error routines write one line to descriptor 2; the raising ones then set exit_status
// and throw ShellUnwind, so their callers do not get control back.
struct ScratchBlock {
  ScratchBlock* prev;
  size_t size;  // payload bytes
  char* payload() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(ScratchBlock) % 8 == 0, "payload must stay 8-aligned");

namespace {

constexpr size_t MIN_BLOCK_PAYLOAD = 504;

ScratchBlock* current_block;
char* stack_top;
size_t stack_left;
// One released block of the minimum size is kept: a loop that needs one
// block per command would otherwise allocate and free it every round.
ScratchBlock* spare_block;

size_t round8(size_t n) {
  return (n + 7) & ~size_t(7);
}

// Pushes a block with room for need bytes, at least MIN_BLOCK_PAYLOAD. The unused tail of the
// previous block is given up until a release restores a mark that points into it.
void new_block(size_t need) {
  size_t size = need < MIN_BLOCK_PAYLOAD ? MIN_BLOCK_PAYLOAD : round8(need);
  if (size < need) raise_shell_error("out of memory");
  InterruptHold hold;
  ScratchBlock* block;
  if (size == MIN_BLOCK_PAYLOAD && spare_block) {
    block = spare_block;
    spare_block = nullptr;
  } else {
    block = static_cast<ScratchBlock*>(alloc_or_die(sizeof(ScratchBlock) + size));
  }
  block->prev = current_block;
  block->size = size;
  current_block = block;
  stack_top = block->payload();
  stack_left = size;
}

}  // namespace

void* scratch_alloc(size_t size) {
  // A zero-byte request still takes 8 bytes, so its pointer differs from that of the next
  // allocation; 13 becomes 16.
  size = round8(size ? size : 1);
  if (size > stack_left) new_block(size);
  void* result = stack_top;
  stack_top += size;
  stack_left -= size;
  return result;
}

void* scratch_zalloc(size_t size) {
  void* p = scratch_alloc(size);
  memset(p, 0, size);
  return p;
}

char* scratch_strndup(const char* text, size_t length) {
  char* p = static_cast<char*>(scratch_alloc(length + 1));
  memcpy(p, text, length);
  p[length] = '\0';
  return p;
}

char* scratch_strdup(const char* text) {
  return scratch_strndup(text, strlen(text));
}

ScratchMark scratch_mark() {
  return ScratchMark{current_block, stack_top, stack_left};
}

void scratch_release(const ScratchMark& mark) {
  InterruptHold hold;
  while (current_block && current_block != mark.block) {
    ScratchBlock* prev = current_block->prev;
    // Just a minimum-size block can be the spare, because new_block reuses it without looking at
    // its size.
    if (!spare_block && current_block->size == MIN_BLOCK_PAYLOAD) spare_block = current_block;
    else free(current_block);
    current_block = prev;
  }
  stack_top = mark.top;
  stack_left = mark.left;
}

// Turns the buffer's text into a NUL-terminated scratch string and leaves the buffer empty on
// either path. Short text is copied; long text becomes a block of its own, with the heap memory
// reused through realloc.
char* scratch_adopt(ByteBuffer& buffer) {
  size_t length = buffer.length;
  // Below this a copy is cheaper than giving up the rest of the current block.
  constexpr size_t ADOPT_MIN = 4096;
  if (length < ADOPT_MIN) {
    char* text = scratch_strndup(buffer.data ? buffer.data : "", length);
    buffer.release();
    return text;
  }
  InterruptHold hold;
  size_t size = round8(length + 1);
  if (size < length) raise_shell_error("out of memory");
  auto* block = static_cast<ScratchBlock*>(realloc_or_die(buffer.data, sizeof(ScratchBlock) + size));
  buffer.data = nullptr;
  buffer.length = buffer.capacity = 0;
  // The text moves up over its own buffer to make room for the header.
  char* text = block->payload();
  // The move must come before the header fields are written, since they occupy the bytes where the
  // text still starts. The regions overlap, hence memmove.
  memmove(text, static_cast<void*>(block), length);
  text[length] = '\0';
  block->prev = current_block;
  block->size = size;
  current_block = block;
  stack_top = text + size;
  stack_left = 0;
  return text;
}

bool scratch_owns(const void* address) {
  const char* p = static_cast<const char*>(address);
  for (ScratchBlock* b = current_block; b; b = b->prev)
    if (p >= b->payload() && p < b->payload() + b->size) return true;
  return false;
}

// Doubling keeps repeated appends cheap. An empty buffer asked for 10 bytes gets 128; asked for
// 200, it gets 328, because 128 is too small.
void ByteBuffer::reserve(size_t more) {
  if (capacity - length >= more) return;
  size_t want = capacity * 2 + 128;
  if (want < length + more) want = length + more + 128;
  if (want < length) raise_shell_error("out of memory");
  data = static_cast<char*>(realloc_or_die(data, want));
  capacity = want;
}

void ByteBuffer::append(const char* text, size_t n) {
  reserve(n);
  memcpy(data + length, text, n);
  length += n;
}

void ByteBuffer::append(const char* text) {
  append(text, strlen(text));
}

void ByteBuffer::release() {
  free(data);
  data = nullptr;
  length = capacity = 0;
}

void ArgList::add(char* text) {
  auto* node = static_cast<StrNode*>(scratch_alloc(sizeof(StrNode)));
  node->next = nullptr;
  node->text = text;
  *tail = node;
  tail = &node->next;
  ++count;
}

// ---------------------------------------------------------------------------
// Errors.

namespace {

bool use_input_line;

void append_format(char* line, size_t size, size_t& n, const char* format, ...)
    VORBIX_PRINTF(4, 5);
void append_format(char* line, size_t size, size_t& n, const char* format, ...) {
  va_list a;
  va_start(a, format);
  int k = vsnprintf(line + n, size - n, format, a);
  va_end(a);
  // vsnprintf returns the length it wanted, not what fitted. With size 1024, n 1000 and k 50, 23
  // bytes fit and n becomes 1023, so n stays below size and size - n cannot wrap.
  if (k > 0) n += size_t(k) < size - n ? size_t(k) : size - n - 1;
}

}  // namespace

void shell_unwind(int kind) {
  throw ShellUnwind{kind};
}

void shell_vwarning(const char* format, va_list args) {
  fflush(stdout);
  char line[1024];
  size_t n = 0;
  append_format(line, sizeof line, n, "%s: ", arg0 ? arg0 : "sh");
  if (command_name) {
    if (!arg0 || strcmp(command_name, arg0) != 0)
      append_format(line, sizeof line, n, "%s: ", command_name);
    if (!shell_interactive || input_is_fd_above_zero())
      append_format(line, sizeof line, n, "line %d: ", use_input_line ? input_line() : current_line);
  }
  int k = vsnprintf(line + n, sizeof line - n, format, args);
  if (k > 0) n += size_t(k) < sizeof line - n ? size_t(k) : sizeof line - n - 1;
  // A full line gives up its terminating NUL for the newline: at n 1023 the newline goes to index
  // 1023 and 1024 bytes are written.
  if (n + 1 < sizeof line) line[n++] = '\n';
  else line[sizeof line - 1] = '\n', n = sizeof line;
  ssize_t w;
  do w = write(2, line, n);
  while (w < 0 && errno == EINTR);
  // The flag holds for one message; later ones go back to current_line.
  use_input_line = false;
}

void shell_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  shell_vwarning(format, args);
  va_end(args);
}

void raise_shell_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  shell_vwarning(format, args);
  va_end(args);
  exit_status = 2;
  shell_unwind(UNWIND_ERROR);
}

void raise_shell_error_status(int status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  shell_vwarning(format, args);
  va_end(args);
  exit_status = status;
  shell_unwind(UNWIND_ERROR);
}

void raise_syntax_error(const char* message) {
  use_input_line = true;
  raise_shell_error("syntax error: %s", message);
}
