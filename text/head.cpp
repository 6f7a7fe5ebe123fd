// head: the first lines or bytes of files, or all but the last ones.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "filter_io.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

// All-but-the-last counts keep that many lines in memory.
constexpr uint64_t MAX_WITHHELD = 536870910;
constexpr size_t BLOCK = 64 * 1024;

struct HeadOptions {
  uint64_t count = 10;
  bool bytes = false;
  bool all_but_last = false;
};

// skip_lines gives back the point where it stopped and updates count, which is what ends the loop.
// Only the block up to that point goes out, so fd may be left well past the last printed line.
void print_first_lines(int fd, uint64_t count, filter::Output& out, char* block) {
  while (count) {
    size_t n = filter::read_block_or_report(fd, block, BLOCK);
    if (n == 0) return;
    const char* p = filter::skip_lines(block, block + n, &count);
    out.put(std::string_view(block, (size_t)(p - block)));
  }
}

void print_first_bytes(int fd, uint64_t count, filter::Output& out, char* block) {
  while (count) {
    // Never asks for more than is still owed: a count of 100000 asks for 65536 bytes and, after a
    // full read, for 34464. A short read lowers count by what arrived.
    size_t want = count < BLOCK ? (size_t)count : BLOCK;
    size_t n = filter::read_block_or_report(fd, block, want);
    if (n == 0) return;
    out.put(std::string_view(block, n));
    count -= n;
  }
}

void print_all_but_last_lines(int fd, uint64_t count, filter::Output& out) {
  filter::LineReader reader(fd);
  std::deque<std::string> withheld;
  std::string_view line;
  bool terminated;
  while (reader.next(&line, &terminated)) {
    withheld.emplace_back(line);
    if (terminated) withheld.back() += '\n';
    // With a count of 2 the third line pushes out the first; with 0 each line leaves as soon as it
    // enters.
    if (withheld.size() > count) {
      out.put(withheld.front());
      withheld.pop_front();
    }
  }
  if (reader.failed()) report_errno("read error");
}

void print_all_but_last_bytes(int fd, uint64_t count, filter::Output& out, char* block) {
  std::string pending;
  for (;;) {
    size_t n = filter::read_block_or_report(fd, block, BLOCK);
    if (n == 0) break;
    pending.append(block, n);
    // Releasing only once the surplus is at least as large as what is kept
    // moves every byte a bounded number of times.
    size_t surplus = pending.size() > count ? pending.size() - (size_t)count : 0;
    // With a count of 100000 and full blocks, three blocks give a surplus of 96608 and nothing
    // moves; the fourth raises it to 162144, which goes out and leaves 100000 bytes pending.
    if (surplus >= BLOCK && surplus >= count) {
      out.put(std::string_view(pending.data(), surplus));
      pending.erase(0, surplus);
    }
  }
  // At the end of input the surplus goes out whatever its size. Input no longer than count gives
  // 0.
  size_t surplus = pending.size() > count ? pending.size() - (size_t)count : 0;
  out.put(std::string_view(pending.data(), surplus));
}

uint64_t parse_count(const char* text, HeadOptions* opt) {
  if (*text == '-') {
    opt->all_but_last = true;
    ++text;
  } else if (*text == '+') {
    ++text;
  }
  uint64_t count = parse_decimal64_suffixed_or_die(text, block_suffixes);
  // The limit holds for bytes as well as lines, since both are withheld in memory.
  if (opt->all_but_last && count > MAX_WITHHELD)
    die("count is too big: %llu", (unsigned long long)count);
  return count;
}

}  // namespace

int head_main(int argc, char** argv) {
  std::vector<char*> args = filter::expand_old_count(argc, argv, false);
  char* lines_text = nullptr;
  char* bytes_text = nullptr;
  uint32_t bits = scan_options(args.data(), "n:c:qv", &lines_text, &bytes_text);
  HeadOptions opt;
  opt.bytes = bytes_text != nullptr;
  // With both -n and -c given, -c wins and the -n text is not parsed.
  const char* count_text = opt.bytes ? bytes_text : lines_text;
  if (count_text) opt.count = parse_count(count_text, &opt);

  char* const* names = filter::input_names(args.data() + optind);
  bool headers = names[1] != nullptr;
  if (bits & 4) headers = false;  // -q
  // Tested after -q, so -v wins when both are given.
  if (bits & 8) headers = true;   // -v

  filter::Output out;
  char* block = (char*)alloc_or_die(BLOCK);
  int status = 0;
  bool first = true;
  for (; *names; ++names) {
    int fd = filter::open_operand(*names, out, &status);
    if (fd < 0) continue;
    if (headers) filter::put_file_header(out, *names, first);
    // Cleared only after a successful open, so an operand that fails to open does not count as the
    // first.
    first = false;
    if (opt.all_but_last) {
      if (opt.bytes)
        print_all_but_last_bytes(fd, opt.count, out, block);
      else
        print_all_but_last_lines(fd, opt.count, out);
    } else if (opt.bytes) {
      print_first_bytes(fd, opt.count, out, block);
    } else {
      print_first_lines(fd, opt.count, out, block);
    }
    // Descriptor 0 is standard input and stays open.
    if (fd != 0) close(fd);
  }
  out.flush();
  free(block);
  flush_stdout_and_exit(status | filter::read_failed);
}
