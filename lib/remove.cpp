// remove_path: rm's removal of files and whole trees, with its own stack of
// levels instead of recursion, so that no tree is too deep for it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "vorbix/dir_chain.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/io.h"

namespace {

// A directory whose entries are being removed.
struct RemoveLevel {
  std::string own_name;  // its name in the directory outside it (the path at the top)
  std::string names;     // its entries, read before any of them is removed
  size_t next = 0;
  size_t path_length;    // remover.path names this directory when cut to this
  bool failed = false;
};

// Its own stack of levels instead of recursion: no tree is too deep.
struct Remover {
  DirChain chain;
  std::string path;
  std::deque<RemoveLevel> levels;
};

constexpr int DESCENDED = 1;

// The question of an rm without -f about a file it may not write to.
bool should_ask(int dir_fd, const char* name, unsigned flags) {
  if (flags & FILEOP_INTERACTIVE) return true;
  if (flags & FILEOP_FORCE) return false;
  return faccessat(dir_fd, name, W_OK, 0) != 0 && isatty(0);
}

int unlink_entry(Remover& remover, const char* name, int unlink_flags) {
  if (unlinkat(remover.chain.fd(), name, unlink_flags) == 0) return 0;
  report_errno("can't remove '%s'", remover.path.c_str());
  return -1;
}

// 0 or -1 for an entry dealt with, DESCENDED when a level was pushed.
int begin_entry(Remover& remover, const char* name, unsigned flags) {
  // With -f (and no -i) nothing is asked and a missing file is no error, so
  // the unlink comes first: one system call per file of a tree instead of
  // two. Directories fail it (EISDIR), as does anything to report; those go
  // the long way below, which gives the same result and message as ever.
  if ((flags & (FILEOP_FORCE | FILEOP_INTERACTIVE)) == FILEOP_FORCE) {
    if (unlinkat(remover.chain.fd(), name, 0) == 0 || errno == ENOENT) return 0;
  }
  const char* path = remover.path.c_str();
  struct stat status;
  if (fstatat(remover.chain.fd(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      if (flags & FILEOP_FORCE) return 0;
      report_errno("can't remove '%s'", path);
      return -1;
    }
    report_errno("can't stat '%s'", path);
    return -1;
  }
  if (!S_ISDIR(status.st_mode)) {
    bool ask = (flags & FILEOP_INTERACTIVE) ||
               (!(flags & FILEOP_FORCE) && !S_ISLNK(status.st_mode) &&
                should_ask(remover.chain.fd(), name, flags));
    if (ask && !ask_about("remove '%s'? ", path)) return 0;
    return unlink_entry(remover, name, 0);
  }
  if (!(flags & FILEOP_RECURSE)) {
    report_error("'%s' is a directory", path);
    return -1;
  }
  if (should_ask(remover.chain.fd(), name, flags) &&
      !ask_about("descend into directory '%s'? ", path))
    return 0;
  if (!remover.chain.enter(name, false, status)) return -1;
  remover.levels.emplace_back();
  RemoveLevel& level = remover.levels.back();
  level.own_name = name;
  level.path_length = remover.path.size();
  if (!read_directory_names(remover.chain.fd(), &level.names)) {
    level.failed = true;
    level.names.clear();
  }
  return DESCENDED;
}

// After the last entry of the innermost level: the directory itself; pops it.
int finish_level(Remover& remover, unsigned flags) {
  RemoveLevel& level = remover.levels.back();
  bool failed = level.failed;
  if (!remover.chain.leave()) failed = true;
  int result;
  if ((flags & FILEOP_INTERACTIVE) &&
      !ask_about("remove directory '%s'? ", remover.path.c_str()))
    result = failed ? -1 : 0;
  else if (failed)
    result = -1;
  else
    result = unlink_entry(remover, level.own_name.c_str(), AT_REMOVEDIR);
  remover.levels.pop_back();
  return result;
}

}  // namespace

bool ask_about(const char* question, const char* path) {
  fflush(nullptr);
  fprintf(stderr, "%s: ", running_applet_name);
  fprintf(stderr, question, path);
  return ask_yes();
}

int remove_path(const char* path, unsigned flags) {
  Remover remover{{}, path, {}};
  int result = begin_entry(remover, path, flags);
  if (result != DESCENDED) return result;
  for (;;) {
    RemoveLevel& level = remover.levels.back();
    int entry_result;
    if (level.next < level.names.size()) {
      const char* entry = level.names.c_str() + level.next;
      level.next += strlen(entry) + 1;
      push_path_component(remover.path, entry);
      entry_result = begin_entry(remover, entry, flags);
      if (entry_result == DESCENDED) continue;
    } else {
      entry_result = finish_level(remover, flags);
      if (remover.levels.empty()) return entry_result;
    }
    RemoveLevel& parent = remover.levels.back();
    if (entry_result != 0) parent.failed = true;
    remover.path.resize(parent.path_length);
  }
}
