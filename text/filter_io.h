// Block input and output for the line filters (sort, uniq, cut, wc, head,
// tail ...): lines are handed out as views into a large read buffer, and
// output is gathered into one buffer that goes to standard output in big
// pieces, so no byte passes through a per-character stdio call.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string_view>
#include <vector>

namespace filter {

// Reads a descriptor in large blocks. A view returned by next() stays valid
// until the following call.
class LineReader {
 public:
  explicit LineReader(int fd, char delimiter = '\n');
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its delimiter; *terminated (may be null) tells
  // whether the delimiter was there (only the last line can lack it). False
  // at end of input or after a read error, which failed() then reports.
  bool next(std::string_view* line, bool* terminated = nullptr);
  bool failed() const { return failed_; }

 private:
  bool fill();

  int fd_;
  char delimiter_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t begin_ = 0;  // first byte not yet handed out
  size_t end_ = 0;    // end of the data read
  size_t scanned_ = 0;  // bytes from begin_ known to hold no delimiter
  bool at_eof_ = false;
  bool failed_ = false;
};

// Gathers output for standard output (or another stream). Everything is
// flushed through the stream (so it keeps its order with other stdio output)
// when the buffer fills, on flush(), and on destruction.
class Output {
 public:
  explicit Output(FILE* stream = stdout);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void put(std::string_view text) {
    if (text.size() > SIZE - used_) {
      put_slow(text);
      return;
    }
    __builtin_memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    if (used_ == SIZE) flush();
    buffer_[used_++] = c;
  }
  void put_unsigned(uint64_t value);
  // printf into the buffer; the text must fit in 256 bytes.
  void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void flush();

 private:
  static constexpr size_t SIZE = 64 * 1024;
  void put_slow(std::string_view text);
  FILE* stream_;
  char* buffer_;
  size_t used_ = 0;
};

// Reads up to size bytes, repeating after EINTR; -1 on error.
long read_block(int fd, void* buffer, size_t size);

// The same for the filters that go on after a read error: 0 at end of input
// and after an error, which is reported as "read error" and remembered in
// read_failed, so that the applet still ends with status 1.
size_t read_block_or_report(int fd, void* buffer, size_t size);
extern bool read_failed;

// Passes up to *count line ends in [p, end), counting *count down by the
// ones passed; returns the position after the last one passed, or end once
// the count is not used up.
const char* skip_lines(const char* p, const char* end, uint64_t* count);

// The line ends among n bytes.
uint64_t count_newlines(const char* p, size_t n);

// The file operands, or standard input alone when there are none.
char* const* input_names(char* const* operands);

// Flushes what is gathered, so that a diagnostic keeps its place among the
// output, then opens the operand; when that fails (reported) *status
// becomes 1 and the result is -1.
int open_operand(const char* name, Output& out, int* status);

// head and tail: "==> name <==" before each file, after a blank line
// unless it is the first.
void put_file_header(Output& out, const char* name, bool first);

// head and tail: a first argument "-N" (and for tail "+N") is the old
// spelling of "-n N" ("-n +N"). Returns the arguments with it spelled out,
// null-terminated, for the option scanner.
std::vector<char*> expand_old_count(int argc, char** argv, bool plus_too);

}  // namespace filter
