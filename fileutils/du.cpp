// du: disk usage of files and trees.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <string>
#include <vector>

#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"
#include "vorbix/text.h"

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

// The names of a directory, read whole before descending, so that a deep
// tree does not hold one open directory per level.
bool read_names(const char* path, std::vector<std::string>& names) {
  DIR* dir = opendir(path);
  if (!dir) return false;
  while (struct dirent* d = readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
    names.emplace_back(name);
  }
  closedir(dir);
  return true;
}

// Size in 512-byte blocks, or in bytes with -b.
unsigned long long disk_usage(const char* path, int depth, DuState& s) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    report_errno("%s", path);
    s.status = 1;
    return 0;
  }
  if (S_ISLNK(st.st_mode) && depth < s.link_depth) {
    if (stat(path, &st) != 0) {
      report_errno("%s", path);
      s.status = 1;
      return 0;
    }
  }
  if (depth == 0) s.operand_device = st.st_dev;
  if ((s.opts & DU_ONE_FS) && st.st_dev != s.operand_device) return 0;

  if (S_ISDIR(st.st_mode)) {
    // Every directory is counted once: a second way into one (a link loop
    // under -L, a bind mount, an operand given twice) adds nothing.
    if (inode_table_find(&st)) return 0;
    inode_table_add(&st, nullptr);
  } else if (!(s.opts & DU_COUNT_LINKS) && st.st_nlink > 1) {
    if (inode_table_find(&st)) return 0;
    inode_table_add(&st, nullptr);
  }

  unsigned long long size =
      (s.opts & DU_BYTES) ? (unsigned long long)st.st_size : (unsigned long long)st.st_blocks;
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    if (!read_names(path, names)) {
      report_errno("can't open '%s'", path);
      s.status = 1;
    }
    for (const std::string& name : names) {
      char* child = concat_path(path, name.c_str());
      size += disk_usage(child, depth + 1, s);
      free(child);
    }
  } else if (depth > 0 && !(s.opts & DU_ALL)) {
    return size;
  }
  if (depth <= s.print_depth) print_size(size, path, s);
  return size;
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
    total += disk_usage(*operands, 0, s);
  }
  if (opts & DU_TOTAL) print_size(total, "total", s);
  flush_stdout_and_exit(s.status);
}
