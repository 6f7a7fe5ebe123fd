// mktemp: makes a new temporary file or directory and prints its name.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"
#include "vorbix/text.h"

namespace {

enum {
  MKTEMP_DIRECTORY = 1 << 0,
  MKTEMP_QUIET = 1 << 1,
  MKTEMP_IN_TMPDIR = 1 << 2,
  MKTEMP_PARENT = 1 << 3,
  MKTEMP_DRY_RUN = 1 << 4,
  MKTEMP_TMPDIR_LONG = 1 << 5,
};

constexpr char MKTEMP_LONG_OPTIONS[] =
    "directory\0" "\0" "d"
    "quiet\0" "\0" "q"
    "dry-run\0" "\0" "u"
    "tmpdir\0" "\2" "\xff";

constexpr int MIN_TEMPLATE_XS = 6;
constexpr int DRY_RUN_TRIES = 100;

// A name that does not exist yet, made from the template in place; false
// with errno set. The C library's mktemp does the same but the linker warns
// about every use of it.
bool make_unused_name(char* name) {
  size_t length = strlen(name);
  size_t xs = 0;
  while (xs < length && name[length - 1 - xs] == 'X') ++xs;
  if (xs < (size_t)MIN_TEMPLATE_XS) {
    errno = EINVAL;
    return false;
  }
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = (uint64_t)now.tv_nsec ^ ((uint64_t)now.tv_sec << 20) ^ ((uint64_t)getpid() << 40);
  for (int attempt = 0; attempt < DRY_RUN_TRIES; ++attempt) {
    for (size_t i = length - xs; i < length; ++i) {
      // xorshift: names only need to be unlikely, the caller creates nothing.
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      name[i] = letters[seed % (sizeof letters - 1)];
    }
    struct stat st;
    if (lstat(name, &st) != 0 && errno == ENOENT) return true;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

int mktemp_main(int, char** argv) {
  const char* parent = nullptr;
  const char* tmpdir_option = nullptr;
  uint32_t opts =
      scan_options_long(argv, "^dqtp:u" "\0" "?1", MKTEMP_LONG_OPTIONS, &parent, &tmpdir_option);
  const char* base = getenv("TMPDIR");
  if (!base || !*base) base = "/tmp";
  if (opts & MKTEMP_PARENT) base = parent;
  if ((opts & MKTEMP_TMPDIR_LONG) && tmpdir_option) base = tmpdir_option;

  const char* template_text = argv[optind];
  if (!template_text) {
    template_text = "tmp.XXXXXX";
    opts |= MKTEMP_IN_TMPDIR;
  }
  std::string name = template_text;
  if (opts & (MKTEMP_IN_TMPDIR | MKTEMP_PARENT | MKTEMP_TMPDIR_LONG)) {
    char* joined = concat_path(base, template_text);
    name = joined;
    free(joined);
  }

  bool made;
  if (opts & MKTEMP_DRY_RUN) {
    made = make_unused_name(name.data());
  } else if (opts & MKTEMP_DIRECTORY) {
    made = mkdtemp(name.data()) != nullptr;
  } else {
    int fd = mkstemp(name.data());
    made = fd >= 0;
    if (made) close(fd);
  }
  if (!made) {
    if (opts & MKTEMP_QUIET) return 1;
    die_errno(nullptr);
  }
  puts(name.c_str());
  return 0;
}
