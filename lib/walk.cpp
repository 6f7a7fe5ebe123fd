// walk_tree: a file action and a directory action over a tree, before or
// after each directory's entries. The walk keeps its own stack of open
// levels instead of recursing, so no tree is too deep for the process stack.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "vorbix/dir_chain.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"

namespace {

// A directory whose entries are being walked.
struct WalkLevel {
  std::string own_name;  // its name in the directory outside it (the path at the top)
  struct stat status;
  std::string names;     // its entries (a type byte, the name, NUL), read before any is walked
  size_t next = 0;       // offset of the next entry in names
  size_t path_length;    // walker.path names this directory when cut to this
  int result = 1;
};

struct Walker {
  WalkState* state;
  DirChain chain;
  std::string path;
  // A deque: levels stay in place while deeper ones come and go.
  std::deque<WalkLevel> levels;
};

int report_walk_failure(const Walker& walker) {
  if (!(walker.state->flags & WALK_QUIET)) report_errno_text(walker.path.c_str());
  return 0;
}

// status null: not stat'ed, type is what the listing said.
int call_action(WalkAction action, WalkState* state, int dir_fd, const char* name,
                const std::string& path, const struct stat* status, mode_t type = 0) {
  if (!action) return 1;
  state->dir_fd = dir_fd;
  state->name = name;
  state->status = status;
  state->type = status ? status->st_mode & S_IFMT : type;
  return action(state, path.c_str(), status);
}

bool follows(const WalkState* state) {
  return (state->flags & WALK_FOLLOW_LINKS) ||
         (state->depth == 0 && (state->flags & WALK_FOLLOW_TOPLEVEL));
}

constexpr int DESCENDED = -1;

// Everything up to the first entry of a directory. The result of the entry,
// or DESCENDED when a level was pushed for it. state->depth is the entry's.
// listed: the entry's type from the directory listing, 0 when unknown.
int begin_entry(Walker& walker, const char* name, mode_t listed) {
  WalkState* state = walker.state;
  const unsigned flags = state->flags;
  const bool follow = follows(state);
  int dir_fd = walker.chain.fd();
  // A followed link may lead to a directory, so only its stat tells.
  if ((flags & WALK_LAZY_STAT) && listed != 0 && listed != S_IFDIR &&
      !(follow && listed == S_IFLNK))
    return call_action(state->file_action, state, dir_fd, name, walker.path, nullptr, listed);
  struct stat status;
  if (fstatat(dir_fd, name, &status, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    if ((flags & WALK_DANGLING_OK) && errno == ENOENT && follow &&
        fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
      return call_action(state->file_action, state, dir_fd, name, walker.path, &status);
    return report_walk_failure(walker);
  }
  if (!S_ISDIR(status.st_mode))
    return call_action(state->file_action, state, dir_fd, name, walker.path, &status);
  if (!(flags & WALK_RECURSE))
    return call_action(state->dir_action, state, dir_fd, name, walker.path, &status);

  // Only followed links can lead back to an ancestor.
  if (follow && walker.chain.contains(status)) {
    errno = ELOOP;
    return report_walk_failure(walker);
  }
  bool enter = !state->enter_check ||
               call_action(state->enter_check, state, dir_fd, name, walker.path, &status) !=
                   WALK_SKIP;
  if (!(flags & WALK_DEPTH_FIRST) || !enter) {
    int verdict = call_action(state->dir_action, state, dir_fd, name, walker.path, &status);
    if (verdict == 0) return report_walk_failure(walker);
    if (verdict == WALK_SKIP || !enter) return 1;
  }
  if (!walker.chain.enter(name, follow, status)) return report_walk_failure(walker);
  walker.levels.emplace_back();
  WalkLevel& level = walker.levels.back();
  level.own_name = name;
  level.status = status;
  level.path_length = walker.path.size();
  if (!read_directory_names(walker.chain.fd(), &level.names, true)) {
    level.result = report_walk_failure(walker);
    level.names.clear();
  }
  return DESCENDED;
}

// After the last entry of the innermost level; pops it.
int finish_level(Walker& walker) {
  WalkState* state = walker.state;
  WalkLevel& level = walker.levels.back();
  int result = level.result;
  if (!walker.chain.leave()) result = report_walk_failure(walker);
  if (state->flags & WALK_DEPTH_FIRST) {
    int verdict = call_action(state->dir_action, state, walker.chain.fd(),
                              level.own_name.c_str(), walker.path, &level.status);
    if (verdict == 0) result = report_walk_failure(walker);
  }
  walker.levels.pop_back();
  return result;
}

}  // namespace

int walk_tree(WalkState* state, const char* path) {
  Walker walker{state, {}, path, {}};
  state->depth = 0;
  int result = begin_entry(walker, path, 0);
  if (result != DESCENDED) return result;
  for (;;) {
    WalkLevel& level = walker.levels.back();
    state->depth = int(walker.levels.size()) - 1;
    int entry_result;
    if (level.next < level.names.size()) {
      mode_t listed = mode_t((unsigned char)level.names[level.next]) << 12;
      const char* entry = level.names.c_str() + level.next + 1;
      level.next += strlen(entry) + 2;
      push_path_component(walker.path, entry);
      ++state->depth;
      entry_result = begin_entry(walker, entry, listed);
      if (entry_result == DESCENDED) continue;
    } else {
      entry_result = finish_level(walker);
      if (walker.levels.empty()) {
        state->depth = 0;
        return entry_result;
      }
    }
    WalkLevel& parent = walker.levels.back();
    if (entry_result == 0) parent.result = 0;
    walker.path.resize(parent.path_length);
  }
}

const struct stat* walk_stat(WalkState* state) {
  if (state->status) return state->status;
  struct stat* buffer = &state->status_buffer;
  bool follow = follows(state);
  if (fstatat(state->dir_fd, state->name, buffer, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    int error = errno;
    if (!((state->flags & WALK_DANGLING_OK) && error == ENOENT && follow &&
          fstatat(state->dir_fd, state->name, buffer, AT_SYMLINK_NOFOLLOW) == 0)) {
      errno = error;
      return nullptr;
    }
  }
  state->status = buffer;
  state->type = buffer->st_mode & S_IFMT;
  return buffer;
}
