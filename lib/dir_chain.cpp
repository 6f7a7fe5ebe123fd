// The open-directory chain of the tree routines, and reading a directory's
// names in one go.
#include "dir_chain.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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
  levels_.push_back(Level{opened, expected.st_dev, expected.st_ino});
  while (levels_.size() - first_open_ > OPEN_LIMIT) {
    close(levels_[first_open_].fd);
    levels_[first_open_].fd = -1;
    ++first_open_;
  }
  return true;
}

bool DirChain::leave() {
  if (levels_.empty()) return true;
  Level inner = levels_.back();
  levels_.pop_back();
  bool ok = true;
  if (!levels_.empty() && levels_.back().fd == -1) {
    Level& outer = levels_.back();
    int reopened = inner.fd >= 0 ? openat(inner.fd, "..", DIR_OPEN_FLAGS) : -1;
    if (inner.fd < 0) errno = ENOENT;
    if (reopened >= 0 && same_directory(reopened, outer.dev, outer.ino)) {
      outer.fd = reopened;
      first_open_ = levels_.size() - 1;
    } else {
      int error = errno;
      if (reopened >= 0) close(reopened);
      errno = error;
      ok = false;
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
  int own = openat(fd, ".", DIR_OPEN_FLAGS);
  if (own < 0) return false;
  DIR* dir = fdopendir(own);
  if (!dir) {
    int error = errno;
    close(own);
    errno = error;
    return false;
  }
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
