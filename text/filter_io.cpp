// Block line reader and gathered standard output for the line filters.
#include "filter_io.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vorbix/diag.h"
#include "vorbix/io.h"

namespace filter {

namespace {
constexpr size_t FIRST_BLOCK = 128 * 1024;
}

long read_block(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    // Short reads are passed on as they are, so a caller that needs a full buffer has to loop.
    if (n >= 0 || errno != EINTR) return (long)n;
  }
}

bool read_failed;

size_t read_block_or_report(int fd, void* buffer, size_t size) {
  long n = read_block(fd, buffer, size);
  if (n < 0) {
    report_errno("read error");
    read_failed = true;
    return 0;
  }
  return (size_t)n;
}

const char* skip_lines(const char* p, const char* end, uint64_t* count) {
  while (*count && p < end) {
    const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
    // A last line without a newline is passed over but not counted: on "a\nb\nc" a count of 5 ends
    // at 3.
    if (!nl) return end;
    p = nl + 1;
    --*count;
  }
  return p;
}

uint64_t count_newlines(const char* p, size_t n) {
  uint64_t lines = 0;
  const char* end = p + n;
  while ((p = (const char*)memchr(p, '\n', (size_t)(end - p))) != nullptr) {
    ++lines;
    ++p;
  }
  return lines;
}

int open_operand(const char* name, Output& out, int* status) {
  out.flush();
  int fd = open_input(name);
  if (fd < 0) *status = 1;
  return fd;
}

void put_file_header(Output& out, const char* name, bool first) {
  out.put(first ? "==> " : "\n==> ");
  out.put(is_stdin_name(name) ? "standard input" : name);
  out.put(" <==\n");
}

std::vector<char*> expand_old_count(int argc, char** argv, bool plus_too) {
  static char dash_n[] = "-n";
  // The copy includes the terminating null pointer, hence the + 1.
  std::vector<char*> args(argv, argv + argc + 1);
  const char* first = argc > 1 ? argv[1] : "";
  if ((first[0] == '-' || (plus_too && first[0] == '+')) && first[1] >= '0' && first[1] <= '9') {
    // Skipping the dash turns "-5" into "-n" "5". A plus sign stays, because "+5" is itself the
    // value wanted after "-n". The words are shared with argv and dash_n is static, so the
    // pointers outlive this call.
    if (first[0] == '-') args[1] = argv[1] + 1;
    args.insert(args.begin() + 1, dash_n);
  }
  return args;
}

char* const* input_names(char* const* operands) {
  static char* const standard_input[] = {const_cast<char*>(STDIN_NAME), nullptr};
  return *operands ? operands : standard_input;
}

LineReader::LineReader(int fd, char delimiter) : fd_(fd), delimiter_(delimiter) {}

LineReader::~LineReader() {
  free(buffer_);
}

// Moves the unread rest to the front, grows the buffer when the rest fills
// it (a line longer than the buffer), then reads once more.
bool LineReader::fill() {
  if (at_eof_) return false;
  // The move and the growth below both invalidate views handed out earlier. The scanned_ count
  // survives them because it is relative to begin_, not to the buffer.
  size_t rest = end_ - begin_;
  if (begin_ > 0) {
    memmove(buffer_, buffer_ + begin_, rest);
    begin_ = 0;
    end_ = rest;
  }
  // Leaves at least 64 KiB free for each read. With a capacity of 128 KiB and an unread rest of
  // 70000 bytes only 61072 are free, so the buffer doubles.
  if (capacity_ - end_ < FIRST_BLOCK / 2) {
    size_t grown = capacity_ ? capacity_ * 2 : FIRST_BLOCK;
    buffer_ = (char*)realloc_or_die(buffer_, grown);
    capacity_ = grown;
  }
  long n = read_block(fd_, buffer_ + end_, capacity_ - end_);
  if (n <= 0) {
    // Set on an error as well, so the descriptor is not read again after either outcome.
    at_eof_ = true;
    if (n < 0) failed_ = read_failed = true;
    return false;
  }
  end_ += (size_t)n;
  return true;
}

bool LineReader::next(std::string_view* line, bool* terminated) {
  for (;;) {
    // Computed anew on each round, since fill may have moved or reallocated the buffer.
    const char* start = buffer_ + begin_;
    size_t available = end_ - begin_;
    if (available > scanned_) {
      const char* found =
          (const char*)memchr(start + scanned_, delimiter_, available - scanned_);
      if (found) {
        size_t length = (size_t)(found - start);
        *line = std::string_view(start, length);
        if (terminated) *terminated = true;
        begin_ += length + 1;
        scanned_ = 0;
        return true;
      }
      // Remembers the part already searched, so a line that needs many reads is scanned once
      // rather than from its start after each read.
      scanned_ = available;
    }
    if (!fill()) {
      // Bytes left without a delimiter are handed out as one last line, even after a read error;
      // the following call then returns false.
      if (end_ == begin_) return false;
      *line = std::string_view(buffer_ + begin_, end_ - begin_);
      if (terminated) *terminated = false;
      begin_ = end_;
      scanned_ = 0;
      return true;
    }
  }
}

Output::Output(FILE* stream) : stream_(stream), buffer_((char*)alloc_or_die(SIZE)) {}

Output::~Output() {
  flush();
  free(buffer_);
}

// Hands the bytes to the stream, where stdio may still hold them until the stream itself is
// flushed.
void Output::flush() {
  if (used_) fwrite(buffer_, 1, used_, stream_);
  used_ = 0;
}

void Output::put_slow(std::string_view text) {
  flush();
  // Text too big for the buffer goes straight to the stream. This must follow the flush, or it
  // would overtake the output gathered earlier.
  if (text.size() >= SIZE) {
    fwrite(text.data(), 1, text.size(), stream_);
    return;
  }
  memcpy(buffer_, text.data(), text.size());
  used_ = text.size();
}

void Output::put_unsigned(uint64_t value) {
  char digits[24];
  char* p = digits + sizeof digits;
  // Digits are produced from the last to the first, filling the array from its end. Testing after
  // the first round makes 0 print as "0"; the largest value needs 20 digits.
  do {
    *--p = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  put(std::string_view(p, (size_t)(digits + sizeof digits - p)));
}

void Output::format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the full text would have had, so it is cut to the 255 characters
  // really stored.
  if ((size_t)n >= sizeof text) n = sizeof text - 1;
  put(std::string_view(text, (size_t)n));
}

}  // namespace filter
