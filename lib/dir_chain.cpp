// The open-directory chain of the tree routines, and reading a directory's
// names in one go.
#include "vorbix/dir_chain.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr int DIR_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool same_directory(int fd, dev_t dev, ino_t ino) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  if (status.st_dev == dev && status.st_ino == ino) return true;
  errno = ENOENT;
  return false;
}

}  // namespace

DirChain::~DirChain() {
  for (const Level& level : levels_)
    if (level.fd >= 0) close(level.fd);
}

bool DirChain::enter(const char* name, bool follow, const struct stat& expected) {
  int parent = fd();
  if (parent == -1) {
    errno = ENOENT;
    return false;
  }
  int opened = openat(parent, name, DIR_OPEN_FLAGS | (follow ? 0 : O_NOFOLLOW));
  if (opened < 0) return false;
  if (!same_directory(opened, expected.st_dev, expected.st_ino)) {
    int error = errno;
    close(opened);
    errno = error;
    return false;
  }
  levels_.push_back(Level{opened, expected.st_dev, expected.st_ino, follow, name});
  while (levels_.size() - first_open_ > OPEN_LIMIT) {
    close(levels_[first_open_].fd);
    levels_[first_open_].fd = -1;
    ++first_open_;
  }
  return true;
}

bool DirChain::leave() {
  if (levels_.empty()) return true;
  Level inner = std::move(levels_.back());
  levels_.pop_back();
  bool ok = true;
  if (!levels_.empty() && levels_.back().fd == -1) {
    Level& outer = levels_.back();
    int reopened = inner.fd >= 0 ? openat(inner.fd, "..", DIR_OPEN_FLAGS) : -1;
    if (reopened >= 0 && same_directory(reopened, outer.dev, outer.ino)) {
      outer.fd = reopened;
      first_open_ = levels_.size() - 1;
    } else {
      if (reopened >= 0) close(reopened);
      // ".." of a directory reached through a symbolic link is the parent of
      // its target, not of the link.
      ok = reopen_from_start(levels_.size() - 1);
    }
  }
  if (inner.fd >= 0) {
    int error = errno;
    close(inner.fd);
    errno = error;
  }
  if (first_open_ > levels_.size()) first_open_ = levels_.size();
  return ok;
}

bool DirChain::reopen_from_start(size_t index) {
  // Walks down from the start, every step checked like enter's, keeping the
  // last OPEN_LIMIT levels up to index open: leaving those later costs no
  // further walk.
  size_t keep_from = index + 1 > OPEN_LIMIT ? index + 1 - OPEN_LIMIT : 0;
  int current = AT_FDCWD;
  bool current_owned = false;  // not stored in a level: closed after the next step
  for (size_t i = 0; i <= index; ++i) {
    Level& level = levels_[i];
    int next = level.fd;
    bool next_owned = false;
    if (next < 0) {
      next = openat(current, level.name.c_str(), DIR_OPEN_FLAGS | (level.follow ? 0 : O_NOFOLLOW));
      next_owned = next >= 0;
      if (next >= 0 && !same_directory(next, level.dev, level.ino)) {
        close(next);
        next = -1;
        next_owned = false;
        errno = ENOENT;
      }
    }
    int error = errno;
    if (current_owned) close(current);
    if (next < 0) {
      for (size_t j = keep_from; j < i; ++j) {
        if (levels_[j].fd >= 0) close(levels_[j].fd);
        levels_[j].fd = -1;
      }
      errno = error;
      return false;
    }
    if (next_owned && i >= keep_from) {
      level.fd = next;
      next_owned = false;
    }
    current = next;
    current_owned = next_owned;
  }
  first_open_ = keep_from;
  return true;
}

bool DirChain::contains(const struct stat& status) const {
  for (const Level& level : levels_)
    if (level.dev == status.st_dev && level.ino == status.st_ino) return true;
  return false;
}

namespace {

// The S_IFMT bits for a listing's entry type, 0 when it gives none.
mode_t listed_type(const struct dirent* entry) {
#ifdef _DIRENT_HAVE_D_TYPE
  switch (entry->d_type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
  }
#else
  (void)entry;
#endif
  return 0;
}

static_assert((S_IFMT >> 12) <= 0xff, "a file type must fit the type byte");

}  // namespace

bool read_directory_names(int fd, std::string* names, bool with_types) {
  names->clear();
  // A duplicate rather than a fresh open of ".": a directory that may be
  // read but not searched is still listed, as opendir of its path would.
  // The two share the read position, hence the rewind.
  int own = fd == AT_FDCWD ? open(".", DIR_OPEN_FLAGS) : fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  DIR* dir = fdopendir(own);
  if (!dir) {
    int error = errno;
    close(own);
    errno = error;
    return false;
  }
  rewinddir(dir);
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) break;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    if (with_types) names->push_back(char(listed_type(entry) >> 12));
    names->append(name, strlen(name) + 1);
  }
  int error = errno;
  closedir(dir);
  errno = error;
  return error == 0;
}
