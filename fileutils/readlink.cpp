// readlink: the contents of a symbolic link, or with -f the canonical path.
// Runs inside the caller's process: nothing outlives the call.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"
#include "vorbix/text.h"

namespace {

enum { READLINK_CANONICAL = 1 << 0, READLINK_NO_NEWLINE = 1 << 1, READLINK_VERBOSE = 1 << 2 };

// Bounds a chain of dangling links that point at each other.
constexpr int MAX_LINK_HOPS = 40;

// Takes ownership of text.
std::string take_text(char* text) {
  std::string s(text);
  free(text);
  return s;
}

// The canonical form of a path whose last component need not exist; false
// when even its directory cannot be resolved.
bool canonicalize(std::string path, std::string& out, int hops) {
  if (char* resolved = real_path(path.c_str())) {
    out = take_text(resolved);
    return true;
  }
  if (errno != ENOENT) return false;

  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A dangling link: what it points at is the answer.
    if (hops >= MAX_LINK_HOPS) {
      errno = ELOOP;
      return false;
    }
    char* target = read_symlink(path.c_str());
    if (!target) return false;
    std::string next = take_text(target);
    if (next[0] != '/') {
      // Relative to the directory that holds the link.
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) {
        next = path.substr(0, slash + 1) + next;
      } else if (char* cwd = current_directory()) {
        next = take_text(cwd) + "/" + next;
      } else {
        return false;
      }
    }
    return canonicalize(next, out, hops + 1);
  }

  // The path does not exist: resolve its directory and keep the last name.
  size_t start = path.find_first_not_of('/');
  if (start == std::string::npos) return false;
  if (start > 1) path.erase(0, start - 1);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  if (slash == 0) {
    out = path;
    return true;
  }
  char* directory = real_path(path.substr(0, slash).c_str());
  if (!directory) return false;
  out = take_text(directory) + path.substr(slash);
  return true;
}

}  // namespace

int readlink_main(int, char** argv) {
  uint32_t opts = scan_options(argv, "^fnvsq" "\0" "=1");
  if (!(opts & READLINK_VERBOSE)) diagnostic_mode = 0;
  const char* name = argv[optind];
  std::string result;
  if (opts & READLINK_CANONICAL) {
    if (!canonicalize(name, result, 0)) return 1;
  } else {
    char* target = read_symlink_or_warn(name);
    if (!target) return 1;
    result = take_text(target);
  }
  fputs(result.c_str(), stdout);
  if (!(opts & READLINK_NO_NEWLINE)) putchar('\n');
  flush_stdout_and_exit(0);
}
