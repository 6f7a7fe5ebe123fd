// libFuzzer target for hexdump's format compiler. The input is split at the
// first NUL byte: before it one format string per line (as in a -f file),
// after it the data. A format that compiles is also run over the data, with
// and without -v -s -n, into /dev/null, so that the display loop sees every
// shape of compiled unit; the parser must report bad formats, not exit.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/hexdump.h"

namespace {

// Large iteration counts and field widths are valid; displaying them over
// and over only makes the run slow. Formats whose output over the whole data
// would pass this are compiled but not displayed.
constexpr uint64_t MAX_WORK = 300000;
constexpr size_t MAX_DATA = 4096;

uint64_t work_per_block(const std::vector<hexdump::Format>& formats) {
  uint64_t work = 0;
  for (const hexdump::Format& f : formats) {
    for (const hexdump::Unit& u : f.units) {
      uint64_t per_repetition = 1;
      for (const hexdump::Item& i : u.items) {
        const hexdump::Conversion& c = i.conversion;
        per_repetition += 1 + i.text.size() + (uint64_t)c.width;
        if (c.precision > 0) per_repetition += (uint64_t)c.precision;
      }
      work += per_repetition * (uint64_t)u.iterations;
      if (work > MAX_WORK) return work;
    }
  }
  return work;
}

// The data goes to an unlinked temporary file, opened by name through
// /dev/fd like any file operand.
int data_file() {
  static int fd = -1;
  if (fd < 0) {
    FILE* f = tmpfile();
    if (!f) abort();
    fd = fileno(f);
  }
  return fd;
}

void display(const std::vector<hexdump::Format>& formats, int block, std::string_view data,
             const hexdump::DumpOptions& options) {
  static FILE* sink = fopen("/dev/null", "w");
  if (!sink) abort();
  int fd = data_file();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data.data(), data.size(), 0) != (ssize_t)data.size())
    abort();
  std::string name = "/dev/fd/" + std::to_string(fd);
  char* names[] = {name.data(), nullptr};
  filter::Output out(sink);
  hexdump::dump(formats, block, options, names, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  size_t nul = input.find('\0');
  std::string_view text = input.substr(0, nul);
  std::string_view data;
  if (nul != std::string_view::npos) data = input.substr(nul + 1);
  if (data.size() > MAX_DATA) data = data.substr(0, MAX_DATA);

  std::vector<hexdump::Format> formats;
  std::string error;
  bool all_good = true;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    size_t before = formats.size();
    error.clear();
    bool good = hexdump::add_format(&formats, line.c_str(), &error);
    // A rejected format leaves the others as they were, with a reason.
    if (!good && (formats.size() != before || error.empty())) abort();
    if (good && formats.size() != before + 1) abort();
    all_good &= good;
    start = end + 1;
  }
  if (!all_good) return 0;
  int block = 0;
  error.clear();
  if (!hexdump::finish_formats(&formats, &block, &error)) {
    if (error.empty()) abort();
    return 0;
  }
  if (block < 0 || block > (int)MAX_DATA) return 0;
  uint64_t work = work_per_block(formats);
  uint64_t blocks = data.size() / (size_t)(block > 0 ? block : 1) + 2;
  if (work > MAX_WORK || work * blocks > MAX_WORK) return 0;
  display(formats, block, data, hexdump::DumpOptions{});
  hexdump::DumpOptions other;
  other.show_all = true;
  other.skip = 3;
  other.length_limit = 17;
  display(formats, block, data, other);
  return 0;
}
