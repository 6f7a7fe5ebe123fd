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

void print_first_lines(int fd, uint64_t count, filter::Output& out, char* block) {
  while (count) {
    long n = filter::read_block(fd, block, BLOCK);
    if (n <= 0) {
      if (n < 0) report_errno("read error");
      return;
    }
    const char* p = block;
    const char* end = block + n;
    while (count && p < end) {
      const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
      if (!nl) {
        p = end;
        break;
      }
      p = nl + 1;
      --count;
    }
    out.put(std::string_view(block, (size_t)(p - block)));
  }
}

void print_first_bytes(int fd, uint64_t count, filter::Output& out, char* block) {
  while (count) {
    size_t want = count < BLOCK ? (size_t)count : BLOCK;
    long n = filter::read_block(fd, block, want);
    if (n <= 0) {
      if (n < 0) report_errno("read error");
      return;
    }
    out.put(std::string_view(block, (size_t)n));
    count -= (uint64_t)n;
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
    long n = filter::read_block(fd, block, BLOCK);
    if (n <= 0) {
      if (n < 0) report_errno("read error");
      break;
    }
    pending.append(block, (size_t)n);
    // Releasing only once the surplus is at least as large as what is kept
    // moves every byte a bounded number of times.
    size_t surplus = pending.size() > count ? pending.size() - (size_t)count : 0;
    if (surplus >= BLOCK && surplus >= count) {
      out.put(std::string_view(pending.data(), surplus));
      pending.erase(0, surplus);
    }
  }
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
  if (opt->all_but_last && count > MAX_WITHHELD)
    die("count is too big: %llu", (unsigned long long)count);
  return count;
}

}  // namespace

int head_main(int argc, char** argv) {
  // The old form "head -N" is "head -n N".
  std::vector<char*> args(argv, argv + argc + 1);
  static char dash_n[] = "-n";
  if (argc > 1 && argv[1][0] == '-' && argv[1][1] >= '0' && argv[1][1] <= '9') {
    args[1] = argv[1] + 1;
    args.insert(args.begin() + 1, dash_n);
  }
  char* lines_text = nullptr;
  char* bytes_text = nullptr;
  uint32_t bits = scan_options(args.data(), "n:c:qv", &lines_text, &bytes_text);
  HeadOptions opt;
  opt.bytes = bytes_text != nullptr;
  const char* count_text = opt.bytes ? bytes_text : lines_text;
  if (count_text) opt.count = parse_count(count_text, &opt);

  static char* const standard_input[] = {const_cast<char*>(STDIN_NAME), nullptr};
  char* const* names = args.data() + optind;
  if (!*names) names = standard_input;
  bool headers = names[1] != nullptr;
  if (bits & 4) headers = false;  // -q
  if (bits & 8) headers = true;   // -v

  filter::Output out;
  char* block = (char*)alloc_or_die(BLOCK);
  int status = 0;
  bool first = true;
  for (; *names; ++names) {
    out.flush();
    int fd = open_input(*names);
    if (fd < 0) {
      status = 1;
      continue;
    }
    if (headers) {
      out.put(first ? "==> " : "\n==> ");
      out.put(is_stdin_name(*names) ? "standard input" : *names);
      out.put(" <==\n");
    }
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
    if (fd != 0) close(fd);
  }
  out.flush();
  free(block);
  flush_stdout_and_exit(status);
}
