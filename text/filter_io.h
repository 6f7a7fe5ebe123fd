// Block input and output for the line filters (sort, uniq, cut, wc, head,
// tail ...): lines are handed out as views into a large read buffer, and
// output is gathered into one buffer that goes to standard output in big
// pieces, so no byte passes through a per-character stdio call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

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

// Gathers output for standard output. Everything is flushed through stdout
// (so it keeps its order with other stdio output) when the buffer fills, on
// flush(), and on destruction.
class Output {
 public:
  Output();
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
  char* buffer_;
  size_t used_ = 0;
};

// Reads up to size bytes, repeating after EINTR; -1 on error.
long read_block(int fd, void* buffer, size_t size);

}  // namespace filter
