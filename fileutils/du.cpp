// du: disk usage of files and trees.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <deque>
#include <string>
#include <vector>

#include "vorbix/diag.h"
#include "vorbix/dir_chain.h"
#include "vorbix/filetree.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

enum : uint32_t {
  DU_ALL = 1 << 0,
  DU_DEREF_ARGS = 1 << 1,
  DU_KILO = 1 << 2,
  DU_DEREF = 1 << 3,
  DU_SUMMARY = 1 << 4,
  DU_ONE_FS = 1 << 5,
  DU_DEPTH = 1 << 6,
  DU_COUNT_LINKS = 1 << 7,
  DU_TOTAL = 1 << 8,
  DU_BYTES = 1 << 9,
  DU_HUMAN = 1 << 10,
  DU_MEGA = 1 << 11,
};

struct DuState {
  uint32_t opts;
  unsigned long long display_unit;  // 0: human-readable
  int link_depth;   // symbolic links are followed above this depth
  int print_depth;  // deepest level that is printed
  dev_t operand_device;
  int status;
};

void print_size(unsigned long long size, const char* path, const DuState& s) {
  printf("%s\t%s\n", human_readable_size(size, (s.opts & DU_BYTES) ? 1 : 512, s.display_unit),
         path);
}

// An entry of a directory being summed, examined right after the names are
// read and before any of them is entered, in reading order.
struct DuChild {
  std::string name;
  struct stat st;
};

// name in dir_fd; dir_path names that directory in the message, or is null
// when name is the whole path.
bool examine(int dir_fd, const char* name, const std::string* dir_path, int depth,
             struct stat* st, DuState& s) {
  bool ok = fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW) == 0;
  // A symbolic link above the link depth stands for what it points to.
  if (ok && S_ISLNK(st->st_mode) && depth < s.link_depth) ok = fstatat(dir_fd, name, st, 0) == 0;
  if (!ok) {
    int error = errno;
    std::string path = dir_path ? *dir_path : std::string();
    push_path_component(path, name);
    errno = error;
    report_errno("%s", path.c_str());
    s.status = 1;
  }
  return ok;
}

// Whether an examined file adds its size: each directory once however many
// ways lead to it (a link loop under -L, a bind mount, an operand given
// twice), and a file with several names once unless -l.
bool counts(const struct stat& st, DuState& s) {
  if ((s.opts & DU_ONE_FS) && st.st_dev != s.operand_device) return false;
  if (S_ISDIR(st.st_mode) || (!(s.opts & DU_COUNT_LINKS) && st.st_nlink > 1)) {
    if (inode_table_find(&st)) return false;
    inode_table_add(&st, nullptr);
  }
  return true;
}

unsigned long long own_size(const struct stat& st, const DuState& s) {
  return (s.opts & DU_BYTES) ? (unsigned long long)st.st_size : (unsigned long long)st.st_blocks;
}

// A directory being summed.
struct DuLevel {
  std::vector<DuChild> entries;
  size_t next = 0;
  unsigned long long size;
  size_t path_length;  // the tree's path names this directory when cut to this
  bool entered;        // on the chain: left again when done
};

// Starts summing a directory that counts: its own size, and its entries
// examined. name is relative to the chain's innermost directory; depth is
// the directory's.
void begin_directory(DirChain& chain, const char* name, const std::string& path,
                     const struct stat& st, int depth, std::deque<DuLevel>& levels,
                     DuState& s) {
  levels.emplace_back();
  DuLevel& level = levels.back();
  level.size = own_size(st, s);
  level.path_length = path.size();
  level.entered = chain.enter(name, depth < s.link_depth, st);
  std::string names;
  if (!level.entered || !read_directory_names(chain.fd(), &names)) {
    report_errno("can't open '%s'", path.c_str());
    s.status = 1;
  }
  for (size_t at = 0, length; at < names.size(); at += length + 1) {
    const char* entry = names.c_str() + at;
    length = strlen(entry);
    DuChild c;
    if (!examine(chain.fd(), entry, &path, depth + 1, &c.st, s)) continue;
    c.name.assign(entry, length);
    level.entries.push_back(std::move(c));
  }
}

// Size in 512-byte blocks, or in bytes with -b, of a directory that counts.
// The levels are a stack of their own rather than recursion, and entries are
// reached relative to their directory, so no tree is too deep.
unsigned long long directory_usage(const char* operand, const struct stat& st, DuState& s) {
  DirChain chain;
  std::string path = operand;
  std::deque<DuLevel> levels;
  begin_directory(chain, operand, path, st, 0, levels, s);
  for (;;) {
    DuLevel& level = levels.back();
    int depth = int(levels.size()) - 1;
    if (level.next < level.entries.size()) {
      // In reading order, each subdirectory summed where it comes: which of
      // several names of a file counts is then the same as in a plain walk.
      const DuChild& c = level.entries[level.next++];
      if (!counts(c.st, s)) continue;
      path.resize(level.path_length);
      push_path_component(path, c.name.c_str());
      if (S_ISDIR(c.st.st_mode)) {
        begin_directory(chain, c.name.c_str(), path, c.st, depth + 1, levels, s);
        continue;
      }
      level.size += own_size(c.st, s);
      if ((s.opts & DU_ALL) && depth + 1 <= s.print_depth)
        print_size(own_size(c.st, s), path.c_str(), s);
      continue;
    }
    path.resize(level.path_length);
    if (level.entered && !chain.leave()) {
      report_errno("%s", path.c_str());
      s.status = 1;
    }
    if (depth <= s.print_depth) print_size(level.size, path.c_str(), s);
    unsigned long long size = level.size;
    levels.pop_back();
    if (levels.empty()) return size;
    levels.back().size += size;
  }
}

unsigned long long operand_usage(const char* path, DuState& s) {
  struct stat st;
  if (!examine(AT_FDCWD, path, nullptr, 0, &st, s)) return 0;
  s.operand_device = st.st_dev;
  if (!counts(st, s)) return 0;
  if (S_ISDIR(st.st_mode)) return directory_usage(path, st, s);
  print_size(own_size(st, s), path, s);
  return own_size(st, s);
}

}  // namespace

int du_main(int, char** argv) {
  int max_depth = INT_MAX;
  uint32_t opts = scan_options(argv, "^aHkLsxd:+lcbhm" "\0" "h-km:k-hm:m-hk:H-L:L-H:s-d:d-s",
                               &max_depth);
  DuState s{};
  s.opts = opts;
  s.display_unit = getenv("POSIXLY_CORRECT") ? 512 : 1024;
  if (opts & DU_BYTES) s.display_unit = 1;
  if (opts & DU_HUMAN) s.display_unit = 0;
  if (opts & DU_MEGA) s.display_unit = 1024 * 1024;
  if (opts & DU_KILO) s.display_unit = 1024;

  int link_depth = 0;
  if (opts & DU_DEREF_ARGS) link_depth = 1;
  if (opts & DU_DEREF) link_depth = INT_MAX;
  s.print_depth = INT_MAX;
  if (opts & DU_SUMMARY) s.print_depth = 0;
  if (opts & DU_DEPTH) s.print_depth = max_depth;

  static char dot[] = ".";
  char* default_operands[] = {dot, nullptr};
  char** operands = argv + optind;
  if (!*operands) {
    operands = default_operands;
    // -H is about links named on the command line, and "." is not one.
    if (link_depth == 1) link_depth = 0;
  }
  unsigned long long total = 0;
  for (; *operands; ++operands) {
    s.link_depth = link_depth;
    total += operand_usage(*operands, s);
  }
  if (opts & DU_TOTAL) print_size(total, "total", s);
  flush_stdout_and_exit(s.status);
}
