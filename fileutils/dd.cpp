// dd: copies blocks from one file to another, with skips, seeks, counts,
// conversions and record statistics.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <limits.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/text.h"

#ifndef O_DIRECT
#define O_DIRECT 0  // where there is none, direct I/O quietly becomes ordinary I/O
#endif

namespace {

constexpr char DD_KEYS[] = "bs\0count\0seek\0skip\0if\0of\0ibs\0obs\0conv\0iflag\0oflag\0";
enum DdKey { KEY_BS, KEY_COUNT, KEY_SEEK, KEY_SKIP, KEY_IF, KEY_OF, KEY_IBS, KEY_OBS, KEY_CONV,
             KEY_IFLAG, KEY_OFLAG };

constexpr char CONV_WORDS[] = "notrunc\0sync\0noerror\0fsync\0swab\0";
enum { CONV_NOTRUNC = 1, CONV_SYNC = 2, CONV_NOERROR = 4, CONV_FSYNC = 8, CONV_SWAB = 16 };
constexpr char IFLAG_WORDS[] = "skip_bytes\0count_bytes\0fullblock\0direct\0";
enum { IFLAG_SKIP_BYTES = 1, IFLAG_COUNT_BYTES = 2, IFLAG_FULLBLOCK = 4, IFLAG_DIRECT = 8 };
constexpr char OFLAG_WORDS[] = "seek_bytes\0append\0direct\0";
enum { OFLAG_SEEK_BYTES = 1, OFLAG_APPEND = 2, OFLAG_DIRECT = 4 };

constexpr uint32_t DEFAULT_BLOCK = 512;

struct DdStats {
  unsigned long long in_full, in_partial, out_full, out_partial;
};

// Plain data: the signal handler only raises the flag, the copy loop prints.
DdStats dd_stats;
volatile sig_atomic_t statistics_requested;

void request_statistics(int) {
  statistics_requested = 1;
}

void print_statistics() {
  char line[128];
  int n = snprintf(line, sizeof line, "%llu+%llu records in\n%llu+%llu records out\n",
                   dd_stats.in_full, dd_stats.in_partial, dd_stats.out_full, dd_stats.out_partial);
  if (n > 0) full_write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

void print_statistics_if_requested() {
  if (statistics_requested) {
    statistics_requested = 0;
    print_statistics();
  }
}

// Comma-separated words of one list, as a bit set (bit n for word n).
unsigned parse_flag_words(char* text, const char* words, const char* key) {
  unsigned bits = 0;
  for (char* word = text; word;) {
    char* comma = strchr(word, ',');
    if (comma) *comma = '\0';
    int index = find_keyword(words, word);
    if (index < 0) die("invalid argument '%s' to '%s'", word, key);
    bits |= 1u << index;
    word = comma ? comma + 1 : nullptr;
  }
  return bits;
}

// Blocks of a page or more come from their own mapping, which also gives
// direct I/O the alignment it needs.
char* allocate_block(size_t size) {
  if (size < (size_t)sysconf(_SC_PAGESIZE)) return (char*)alloc_or_die(size);
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) die("out of memory");
  return (char*)block;
}

void release_block(char* block, size_t size) {
  if (size < (size_t)sysconf(_SC_PAGESIZE))
    free(block);
  else
    munmap(block, size);
}

bool clear_direct(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || !(flags & O_DIRECT) || O_DIRECT == 0) return false;
  return fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

// count × size as a file offset; false (errno EOVERFLOW) when it does not fit.
bool offset_of(uint64_t count, uint64_t size, off_t* offset) {
  uint64_t product;
  if (__builtin_mul_overflow(count, size, &product) || product > (uint64_t)INT64_MAX) {
    errno = EOVERFLOW;
    return false;
  }
  *offset = (off_t)product;
  return true;
}

// File systems whose regular files give every read all the bytes asked for
// up to end of file. On these, a block moved by sendfile is the block a read
// would have given, so the records come out the same. Pseudo file systems
// (proc, sysfs, FUSE ...) may hand out less per read, and keep read.
constexpr uint32_t FULL_READ_FILE_SYSTEMS[] = {
    0xEF53,      // ext2, ext3, ext4
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0xF2F52010,  // f2fs
    0x73717368,  // squashfs
    0x000072B6,  // jffs2
    0x24051905,  // ubifs
    0x00004D44,  // vfat, msdos
    0x2011BAB0,  // exfat
    0x794C7630,  // overlayfs
};

bool reads_whole_blocks(int fd) {
  struct stat st;
  struct statfs fs;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || fstatfs(fd, &fs) != 0)
    return false;
  for (uint32_t type : FULL_READ_FILE_SYSTEMS)
    if (uint32_t(fs.f_type) == type) return true;
  return false;
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

struct DdCopy {
  const char* input_name = STDIN_NAME;
  const char* output_name = "standard output";
  size_t ibs = DEFAULT_BLOCK;
  size_t obs = DEFAULT_BLOCK;
  unsigned conv = 0;
  unsigned iflag = 0;
  unsigned oflag = 0;
  char* ibuf = nullptr;
  char* obuf = nullptr;
  size_t ofill = 0;  // bytes gathered in obuf when ibs and obs differ
  size_t odd_length = 0;  // of the previous block, for swab

  ssize_t read_block(size_t size) {
    for (;;) {
      ssize_t n = (iflag & IFLAG_FULLBLOCK) ? full_read(0, ibuf, size) : read_retry(0, ibuf, size);
      if (n < 0 && errno == EINVAL && (iflag & IFLAG_DIRECT) && clear_direct(0)) continue;
      return n;
    }
  }

  // A complete write, counted as a whole or a partial record (of record
  // bytes, when part of the record went out before); an incomplete one ends
  // dd with the statistics so far.
  void write_record(const char* data, size_t size, size_t record = 0) {
    if (record == 0) record = size;
    size_t written = 0;
    while (written < size) {
      errno = 0;
      ssize_t n = full_write(1, data + written, size - written);
      if (n > 0) written += (size_t)n;
      if (written == size) break;
      if (errno == EINVAL && (oflag & OFLAG_DIRECT) && clear_direct(1)) continue;
      report_errno("error writing '%s'", output_name);
      print_statistics();
      failure_exit_code = 1;
      exit_with_failure_code();
    }
    if (record == obs)
      ++dd_stats.out_full;
    else
      ++dd_stats.out_partial;
    print_statistics_if_requested();
  }

  void put_block(size_t n) {
    if (ibuf == obuf) {
      write_record(ibuf, n);
      return;
    }
    for (size_t used = 0; used < n;) {
      size_t part = obs - ofill < n - used ? obs - ofill : n - used;
      memcpy(obuf + ofill, ibuf + used, part);
      ofill += part;
      used += part;
      if (ofill == obs) {
        write_record(obuf, obs);
        ofill = 0;
      }
    }
  }

  void swap_bytes(size_t n) {
    if (odd_length) die("can't swab %lu byte buffer", (unsigned long)odd_length);
    for (size_t i = 0; i + 1 < n; i += 2) {
      char c = ibuf[i];
      ibuf[i] = ibuf[i + 1];
      ibuf[i + 1] = c;
    }
    if (n & 1) odd_length = n;
  }

  void skip_input(uint64_t skip) {
    bool bytes = iflag & IFLAG_SKIP_BYTES;
    off_t offset;
    if (offset_of(skip, bytes ? 1 : ibs, &offset) && lseek(0, offset, SEEK_CUR) >= 0) return;
    // Not seekable (a pipe, a terminal): read the data and drop it, one
    // block per read, or the exact byte count with skip_bytes.
    while (skip) {
      size_t size = bytes && skip < ibs ? (size_t)skip : ibs;
      ssize_t n = read_retry(0, ibuf, size);
      if (n < 0) die_errno("%s", input_name);
      if (n == 0) break;
      skip -= bytes ? (uint64_t)n : 1;
    }
  }

  // Whether blocks may go by sendfile, without passing through our buffer:
  // only when nothing is done to the data and the input reads whole blocks
  // (see above). Not when input and output are one file: a block moved in
  // pieces could overwrite its own unread part.
  bool may_send() const {
    return ibuf == obuf && !(conv & (CONV_SYNC | CONV_NOERROR | CONV_SWAB)) &&
           !(iflag & (IFLAG_COUNT_BYTES | IFLAG_DIRECT)) && !(oflag & OFLAG_DIRECT) &&
           reads_whole_blocks(0) && !same_file(0, 1);
  }

  // One block by sendfile, counted as read and written records. false, with
  // nothing moved, when sendfile does not work on these descriptors. A
  // failure after part of the block moved finishes the block with read and
  // write, so the error is the one they give.
  bool send_block(bool* end) {
    size_t moved = 0;
    while (moved < ibs) {
      ssize_t n = sendfile(1, 0, nullptr, ibs - moved);
      if (n > 0) {
        moved += (size_t)n;
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (moved == 0) return false;
      ssize_t got = read_block(ibs - moved);
      if (got < 0) die_errno("%s", input_name);
      count_input(moved + (size_t)got);
      write_record(ibuf, (size_t)got, moved + (size_t)got);
      *end = got == 0;
      return true;
    }
    *end = moved < ibs;
    if (moved == 0) return true;
    count_input(moved);
    if (moved == obs)
      ++dd_stats.out_full;
    else
      ++dd_stats.out_partial;
    print_statistics_if_requested();
    return true;
  }

  void count_input(size_t n) {
    if (n == ibs)
      ++dd_stats.in_full;
    else
      ++dd_stats.in_partial;
  }

  void copy(uint64_t count, bool counted) {
    bool sending = may_send();
    for (;;) {
      print_statistics_if_requested();
      if (counted && count == 0) break;
      if (sending) {
        bool end = false;
        if (send_block(&end)) {
          if (end) break;
          if (counted) --count;
          continue;
        }
        sending = false;
      }
      size_t size = ibs;
      if (counted && (iflag & IFLAG_COUNT_BYTES) && count < size) size = (size_t)count;
      ssize_t got = read_block(size);
      if (got == 0) break;
      size_t n;
      if (got < 0) {
        if (!(conv & CONV_NOERROR)) die_errno("%s", input_name);
        report_errno("%s", input_name);
        lseek(0, (off_t)ibs, SEEK_CUR);
        n = 0;
      } else {
        n = (size_t)got;
      }
      if (conv & CONV_SWAB) swap_bytes(n);
      if (counted) count -= (iflag & IFLAG_COUNT_BYTES) ? n : 1;
      if (n == ibs) {
        ++dd_stats.in_full;
      } else {
        ++dd_stats.in_partial;
        if (conv & CONV_SYNC) {
          memset(ibuf + n, 0, ibs - n);
          n = ibs;
        }
      }
      if (n) put_block(n);
    }
  }
};

}  // namespace

int dd_main(int, char** argv) {
  DdCopy dd;
  uint64_t count = 0, seek = 0, skip = 0;
  bool counted = false, seeking = false;
  const char* input_file = nullptr;
  const char* output_file = nullptr;
  dd_stats = {};
  statistics_requested = 0;

  for (char** arg = argv + 1; *arg; ++arg) {
    char* equals = strchr(*arg, '=');
    if (!equals) show_usage();
    *equals = '\0';
    int key = find_keyword(DD_KEYS, *arg);
    *equals = '=';
    char* value = equals + 1;
    switch (key) {
      case KEY_BS:
        dd.ibs = dd.obs = parse_number_or_die(value, 10, 1, INT_MAX, dd_suffixes);
        break;
      case KEY_IBS:
        dd.ibs = parse_number_or_die(value, 10, 1, INT_MAX, dd_suffixes);
        break;
      case KEY_OBS:
        dd.obs = parse_number_or_die(value, 10, 1, INT_MAX, dd_suffixes);
        break;
      case KEY_COUNT:
        count = parse_number64_or_die(value, 10, 0, UINT64_MAX, dd_suffixes);
        counted = true;
        break;
      case KEY_SEEK:
        seek = parse_number64_or_die(value, 10, 0, UINT64_MAX, dd_suffixes);
        seeking = true;
        break;
      case KEY_SKIP:
        skip = parse_number64_or_die(value, 10, 0, UINT64_MAX, dd_suffixes);
        break;
      case KEY_IF:
        input_file = value;
        break;
      case KEY_OF:
        output_file = value;
        break;
      case KEY_CONV:
        dd.conv |= parse_flag_words(value, CONV_WORDS, "conv");
        break;
      case KEY_IFLAG:
        dd.iflag |= parse_flag_words(value, IFLAG_WORDS, "iflag");
        break;
      case KEY_OFLAG:
        dd.oflag |= parse_flag_words(value, OFLAG_WORDS, "oflag");
        break;
      default:
        show_usage();
    }
  }

  dd.ibuf = allocate_block(dd.ibs);
  dd.obuf = dd.ibs == dd.obs ? dd.ibuf : allocate_block(dd.obs);

  struct sigaction action = {};
  action.sa_handler = request_statistics;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);

  if (input_file) {
    int fd = open_or_die(input_file, O_RDONLY | ((dd.iflag & IFLAG_DIRECT) ? O_DIRECT : 0));
    move_fd_or_die(fd, 0);
    dd.input_name = input_file;
  }
  if (output_file) {
    int flags = O_WRONLY | O_CREAT;
    if (!seeking && !(dd.conv & CONV_NOTRUNC)) flags |= O_TRUNC;
    if (dd.oflag & OFLAG_APPEND) flags |= O_APPEND;
    if (dd.oflag & OFLAG_DIRECT) flags |= O_DIRECT;
    int fd = open_or_die(output_file, flags, 0666);
    move_fd_or_die(fd, 1);
    dd.output_name = output_file;
    if (seeking && !(dd.conv & CONV_NOTRUNC)) {
      off_t length;
      bool fits = offset_of(seek, (dd.oflag & OFLAG_SEEK_BYTES) ? 1 : dd.obs, &length);
      if (!fits || ftruncate(1, length) != 0) {
        // Devices and pipes cannot be truncated, and need not be.
        int saved = errno;
        struct stat st;
        if (fstat(1, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
          errno = saved;
          die_errno("%s", dd.output_name);
        }
      }
    }
  }

  if (skip) dd.skip_input(skip);
  if (seek) {
    off_t offset;
    if (!offset_of(seek, (dd.oflag & OFLAG_SEEK_BYTES) ? 1 : dd.obs, &offset) ||
        lseek(1, offset, SEEK_CUR) < 0)
      die_errno("%s", dd.output_name);
  }

  dd.copy(count, counted);

  // The last partial block goes out before the sync, or it would not be on
  // the disk when we say we are done.
  if (dd.ofill) dd.write_record(dd.obuf, dd.ofill);
  if (dd.conv & CONV_FSYNC) {
    // EINVAL: the output (a pipe, a terminal) has nothing to sync.
    if (fsync(1) != 0 && errno != EINVAL) die_errno("%s", dd.output_name);
  }
  if (close(0) != 0) die_errno("%s", dd.input_name);
  if (close(1) != 0) die_errno("%s", dd.output_name);
  if (dd.obuf != dd.ibuf) release_block(dd.obuf, dd.obs);
  release_block(dd.ibuf, dd.ibs);
  print_statistics_if_requested();
  print_statistics();
  return 0;
}
