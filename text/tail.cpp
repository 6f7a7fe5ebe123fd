// tail: the last lines or bytes of files, or everything from a given line or
// byte on; optionally following files as they grow or are replaced.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "filter_io.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

// Prints the tail of each operand and, when following, goes on to poll the files for new data.
// tail_main parses the options and passes each open descriptor to print_tail, which picks a method
// by direction, unit and kind of input. Copying leaves the descriptor just past the last byte
// read; tail_main records that position in a Followed entry, from which Follower carries on. One
// block buffer and one Output are shared throughout, so the contents of the block last only until
// the next read.
constexpr size_t BLOCK = 64 * 1024;

enum : uint32_t {
  OPT_f = 1 << 0,
  OPT_c = 1 << 1,
  OPT_n = 1 << 2,
  OPT_q = 1 << 3,
  OPT_s = 1 << 4,
  OPT_v = 1 << 5,
  OPT_F = 1 << 6,
};

struct TailOptions {
  uint64_t count = 10;
  bool bytes = false;
  bool from_start = false;  // +N: from line or byte N on
};

// fd is -1 while no file is open under the name. dev and ino identify the file behind fd, so that
// another file under the same name can be told apart; position is compared with the file size to
// detect truncation.
struct Followed {
  const char* name;
  int fd;
  dev_t dev;
  ino_t ino;
  off_t position;
  bool gone_reported;
};

void copy_rest(int fd, filter::Output& out, char* block) {
  while (size_t n = filter::read_block_or_report(fd, block, BLOCK))
    out.put(std::string_view(block, n));
}

// Position of the last '\n' among the first n bytes, or null.
const char* last_newline(const char* p, size_t n) {
  while (n > 0) {
    if (p[--n] == '\n') return p + n;
  }
  return nullptr;
}

// Start of the last `count` lines of `data`; an unterminated last line counts.
size_t start_of_last_lines(std::string_view data, uint64_t count) {
  // Zero has to be answered here, because --count below would wrap round to the largest value.
  if (count == 0) return data.size();
  size_t end = data.size();
  // A final newline ends the last line and does not start another. For "a\nb\nc\n" and a count of
  // 2, the search covers 5 bytes, finds newlines at 3 and 1, and returns 2, the start of "b".
  if (end && data[end - 1] == '\n') --end;
  while (end > 0) {
    const char* found = last_newline(data.data(), end);
    if (!found) return 0;
    size_t nl = (size_t)(found - data.data());
    if (--count == 0) return nl + 1;
    end = nl;
  }
  return 0;
}

// Seekable input: read backwards from the end until enough line ends have
// passed, however long the lines are, then copy from there.
bool print_last_lines_seekable(int fd, uint64_t count, filter::Output& out, char* block) {
  // The descriptor may already stand past the beginning, so its offset is the lower limit of the
  // scan. It is also where output starts if there are fewer than count lines.
  off_t origin = lseek(fd, 0, SEEK_CUR);
  off_t end = lseek(fd, 0, SEEK_END);
  if (origin < 0 || end < 0) return false;
  off_t start = origin;
  if (count > 0) {
    off_t position = end;
    bool skip_final_newline = true;
    uint64_t left = count;
    bool found = false;
    while (position > origin && !found) {
      size_t chunk = (size_t)(position - origin < (off_t)BLOCK ? position - origin : (off_t)BLOCK);
      position -= (off_t)chunk;
      if (pread(fd, block, chunk, position) != (ssize_t)chunk) {
        report_errno("read error");
        // True means handled: print_tail must not go on to the stream method after the error has
        // been reported.
        return true;
      }
      size_t scan = chunk;
      // Only the very last byte of the input gets this treatment, so the flag is cleared with the
      // first chunk.
      if (skip_final_newline) {
        skip_final_newline = false;
        if (block[chunk - 1] == '\n') --scan;
      }
      while (scan > 0) {
        const char* nl = last_newline(block, scan);
        if (!nl) break;
        scan = (size_t)(nl - block);
        if (--left == 0) {
          start = position + (off_t)scan + 1;
          found = true;
          break;
        }
      }
    }
  } else {
    start = end;
  }
  if (lseek(fd, start, SEEK_SET) < 0) return false;
  copy_rest(fd, out, block);
  return true;
}

// Unseekable input: keep a window that holds at least the last lines.
void print_last_lines_stream(int fd, uint64_t count, filter::Output& out, char* block) {
  std::string window;
  size_t trimmed_size = 0;
  for (;;) {
    size_t n = filter::read_block_or_report(fd, block, BLOCK);
    if (n == 0) break;
    window.append(block, n);
    // Trimming only once the window has doubled keeps the cost linear.
    if (window.size() > 2 * trimmed_size + BLOCK) {
      // Dropping data here cannot lose a wanted line, since more input only moves the start of the
      // last lines forward. After a trim to 100 KiB, the next one waits until the window exceeds
      // 264 KiB.
      window.erase(0, start_of_last_lines(window, count));
      trimmed_size = window.size();
    }
  }
  size_t start = start_of_last_lines(window, count);
  out.put(std::string_view(window).substr(start));
}

void print_last_bytes(int fd, uint64_t count, filter::Output& out, char* block) {
  struct stat st;
  off_t origin = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && origin >= 0) {
    off_t end = st.st_size;
    // With 100 bytes and an origin of 0, a count of 30 starts at 70, while a count of 200 starts
    // at the origin.
    off_t start = end - origin > (off_t)count ? end - (off_t)count : origin;
    if (lseek(fd, start, SEEK_SET) >= 0) {
      copy_rest(fd, out, block);
      return;
    }
  }
  std::string window;
  for (;;) {
    size_t n = filter::read_block_or_report(fd, block, BLOCK);
    if (n == 0) break;
    window.append(block, n);
    // The first test keeps the unsigned subtraction from wrapping. The others delay the erase
    // until the excess is at least a block and at least count, so the bytes moved down never
    // outnumber those dropped.
    if (window.size() > count && window.size() - count >= BLOCK && window.size() - count >= count)
      window.erase(0, window.size() - (size_t)count);
  }
  size_t start = window.size() > count ? window.size() - (size_t)count : 0;
  out.put(std::string_view(window).substr(start));
}

void print_from(int fd, uint64_t first, bool bytes, filter::Output& out, char* block) {
  // Positions count from 1, so +0 and +1 both print everything and +3 skips two lines or bytes.
  uint64_t skip = first ? first - 1 : 0;
  if (bytes) {
    struct stat st;
    if (skip && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        lseek(fd, (off_t)skip, SEEK_CUR) >= 0) {
      skip = 0;
    }
    // Reached with a non-zero skip when the input is not a regular file or the seek failed. Each
    // read is limited to skip, so no wanted byte is consumed.
    while (skip) {
      size_t n = filter::read_block_or_report(fd, block, skip < BLOCK ? (size_t)skip : BLOCK);
      if (n == 0) return;
      skip -= n;
    }
    copy_rest(fd, out, block);
    return;
  }
  while (size_t n = filter::read_block_or_report(fd, block, BLOCK)) {
    const char* end = block + n;
    // skip is passed by address so that the lines still to be skipped carry over from one block to
    // the next.
    const char* p = filter::skip_lines(block, end, &skip);
    out.put(std::string_view(p, (size_t)(end - p)));
  }
}

void print_tail(int fd, const TailOptions& opt, filter::Output& out, char* block) {
  if (opt.from_start) {
    print_from(fd, opt.count, opt.bytes, out, block);
  } else if (opt.bytes) {
    print_last_bytes(fd, opt.count, out, block);
  } else {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        print_last_lines_seekable(fd, opt.count, out, block))
      return;
    print_last_lines_stream(fd, opt.count, out, block);
  }
}

// "+5" starts at item 5, while "5" and "-5" both mean the last five. The sign is removed before
// the number is parsed.
void parse_count(const char* text, TailOptions* opt) {
  opt->from_start = false;
  if (*text == '+') {
    opt->from_start = true;
    ++text;
  } else if (*text == '-') {
    ++text;
  }
  opt->count = parse_decimal64_suffixed_or_die(text, block_suffixes);
}

void pause_seconds(unsigned seconds) {
  // An interval of 0 still yields briefly instead of spinning on the files.
  struct timespec t = {(time_t)seconds, seconds ? 0L : 50L * 1000 * 1000};
  // nanosleep stores the unslept time back into t, so an interrupted pause resumes with the
  // remainder.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

class Follower {
 public:
  Follower(std::vector<Followed> files, bool headers, bool by_name, int last_shown)
      : files_(std::move(files)), headers_(headers), by_name_(by_name), last_shown_(last_shown) {}

  [[noreturn]] void run(unsigned interval, filter::Output& out, char* block) {
    for (;;) {
      pause_seconds(interval);
      for (size_t i = 0; i < files_.size(); ++i) {
        if (by_name_) check_name(i, out, block);
        if (files_[i].fd >= 0) read_new(i, out, block);
      }
      out.flush();
      fflush(stdout);
    }
  }

 private:
  // Reads until no more data comes. A read error ends only this round, and the file is tried again
  // in the next.
  void read_new(size_t i, filter::Output& out, char* block) {
    Followed& f = files_[i];
    struct stat st;
    if (fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < f.position) {
      // Truncated: what is there now is new.
      if (lseek(f.fd, 0, SEEK_SET) >= 0) f.position = 0;
    }
    for (;;) {
      long n = filter::read_block(f.fd, block, BLOCK);
      if (n <= 0) break;
      // A header appears only when the output switches to another file, so successive blocks from
      // one file share a header.
      if (headers_ && last_shown_ != (int)i) filter::put_file_header(out, f.name, false);
      last_shown_ = (int)i;
      out.put(std::string_view(block, (size_t)n));
      f.position += n;
    }
  }

  void check_name(size_t i, filter::Output& out, char* block) {
    Followed& f = files_[i];
    if (is_stdin_name(f.name)) return;
    struct stat st;
    if (stat(f.name, &st) != 0) {
      if (f.fd >= 0 && !f.gone_reported) {
        // The open descriptor still reaches the old file after a rename or deletion, so its last
        // data is fetched before the close.
        read_new(i, out, block);
        out.flush();
        report_error("%s has been renamed or deleted", f.name);
        f.gone_reported = true;
        close(f.fd);
        f.fd = -1;
      }
      return;
    }
    // The same device and inode mean the same file; if it was rewritten in place, the size check
    // in read_new deals with it.
    if (f.fd >= 0 && st.st_dev == f.dev && st.st_ino == f.ino) return;
    const char* how = "appeared";
    if (f.fd >= 0 || f.gone_reported) how = "been replaced";
    if (f.fd >= 0) {
      read_new(i, out, block);
      close(f.fd);
      f.fd = -1;
    }
    int fd = open(f.name, O_RDONLY);
    if (fd < 0) return;
    out.flush();
    report_error("%s has %s; following end of new file", f.name, how);
    f.fd = fd;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.position = 0;
    f.gone_reported = false;
  }

  std::vector<Followed> files_;
  bool headers_;
  bool by_name_;
  int last_shown_;
};

}  // namespace

int tail_main(int argc, char** argv) {
  std::vector<char*> args = filter::expand_old_count(argc, argv, true);
  char* bytes_text = nullptr;
  char* lines_text = nullptr;
  int interval = 1;
  uint32_t bits = scan_options(args.data(), "fc:n:qs:+vF", &bytes_text, &lines_text, &interval);
  TailOptions opt;
  if (bytes_text) {
    opt.bytes = true;
    parse_count(bytes_text, &opt);
  } else if (lines_text) {
    parse_count(lines_text, &opt);
  }
  bool follow = bits & (OPT_f | OPT_F);

  char* const* names = filter::input_names(args.data() + optind);
  bool headers = names[1] != nullptr;
  if (bits & OPT_q) headers = false;
  if (bits & OPT_v) headers = true;

  filter::Output out;
  char* block = (char*)alloc_or_die(BLOCK);
  std::vector<Followed> followed;
  int status = 0;
  bool first = true;
  int shown = -1;  // index in followed of the file whose data came last
  for (; *names; ++names) {
    int fd = filter::open_operand(*names, out, &status);
    if (fd < 0) {
      // Under -F an operand that could not be opened is kept with fd -1, and check_name tries it
      // again every round.
      if (bits & OPT_F) followed.push_back({*names, -1, 0, 0, 0, true});
      continue;
    }
    if (headers) filter::put_file_header(out, *names, first);
    first = false;
    print_tail(fd, opt, out, block);
    struct stat st;
    bool followable = fstat(fd, &st) == 0 && !S_ISFIFO(st.st_mode);
    // A pipe on standard input is not followed, but a FIFO given by name is.
    if (follow && (followable || !is_stdin_name(*names))) {
      off_t position = lseek(fd, 0, SEEK_CUR);
      followed.push_back({*names, fd, st.st_dev, st.st_ino, position > 0 ? position : 0, false});
      shown = (int)followed.size() - 1;
    } else {
      if (fd != 0) close(fd);
      // -1 matches no index, so the first new data from a followed file gets its header.
      shown = -1;
    }
  }
  out.flush();
  if (!follow) {
    free(block);
    flush_stdout_and_exit(status | filter::read_failed);
  }
  bool any_open = false;
  for (const Followed& f : followed) any_open |= f.fd >= 0;
  // Following needs at least one open file at the start, with -F as well.
  if (!any_open) die("no files");
  fflush(stdout);
  Follower follower(std::move(followed), headers, bits & OPT_F, shown);
  follower.run((unsigned)interval, out, block);
}
