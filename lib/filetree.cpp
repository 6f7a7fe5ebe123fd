// The table of files already seen, and making directories with their parents.
#include "vorbix/filetree.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <unordered_map>

#include "vorbix/diag.h"

namespace {

struct InodeKey {
  uint64_t dev;
  uint64_t ino;
  bool is_directory;
  bool operator==(const InodeKey&) const = default;
};

struct InodeKeyHash {
  size_t operator()(const InodeKey& key) const {
    // Inode numbers are dense within one device; mixing keeps a tree copied
    // from several devices from crowding the same buckets.
    uint64_t h = key.ino * 0x9e3779b97f4a7c15ull;
    h ^= (key.dev + (key.is_directory ? 1 : 0)) * 0xc2b2ae3d27d4eb4full;
    return size_t(h ^ (h >> 29));
  }
};

// Made on first insertion, so applets that never copy pay nothing at start.
// A later record for the same file replaces the earlier name: the latest is
// the one a lookup must give.
std::unordered_map<InodeKey, std::string, InodeKeyHash>* inode_table;

InodeKey key_of(const struct stat* status) {
  return InodeKey{uint64_t(status->st_dev), uint64_t(status->st_ino),
                  S_ISDIR(status->st_mode)};
}

// Puts the umask of entry back on every way out of make_directory.
class UmaskRestorer {
 public:
  explicit UmaskRestorer(mode_t mask) : mask_(mask) {}
  ~UmaskRestorer() { umask(mask_); }
  UmaskRestorer(const UmaskRestorer&) = delete;
  UmaskRestorer& operator=(const UmaskRestorer&) = delete;

 private:
  mode_t mask_;
};

bool exists_as_directory(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

int report_directory_failure(const char* what, const char* path) {
  report_errno("can't %s directory '%s'", what, path);
  return -1;
}

// mkdir that accepts an existing directory (then *created is false).
bool make_or_accept(const char* path, bool* created) {
  *created = mkdir(path, 0777) == 0;
  if (*created) return true;
  int error = errno;
  if ((error == EEXIST || error == EISDIR) && exists_as_directory(path)) return true;
  errno = error;
  return false;
}

}  // namespace

void inode_table_add(const struct stat* status, const char* name) {
  if (!inode_table) inode_table = new std::unordered_map<InodeKey, std::string, InodeKeyHash>;
  (*inode_table)[key_of(status)] = name ? name : "";
}

const char* inode_table_find(const struct stat* status) {
  if (!inode_table) return nullptr;
  auto found = inode_table->find(key_of(status));
  return found == inode_table->end() ? nullptr : found->second.c_str();
}

void inode_table_clear() {
  delete inode_table;
  inode_table = nullptr;
}

int make_directory(const char* path, long mode, bool parents) {
  if (strcmp(path, ".") == 0 || strcmp(path, "/") == 0) return 0;
  const mode_t entry_umask = umask(0);
  UmaskRestorer restore(entry_umask);
  umask(entry_umask);

  if (!parents) {
    if (mkdir(path, 0777) != 0) return report_directory_failure("create", path);
    if (mode != -1 && chmod(path, mode_t(mode)) != 0)
      return report_directory_failure("set permissions of", path);
    return 0;
  }

  std::string text = path;
  char* s = text.data();
  bool parent_umask_set = false;
  bool created;
  for (size_t i = 0; s[i];) {
    if (s[i] != '/') {
      ++i;
      continue;
    }
    size_t end = i;
    while (s[end] == '/') ++end;
    if (s[end] == '\0') break;
    // The prefix keeps its slashes: "a//b" makes "a//" first.
    char saved = s[end];
    s[end] = '\0';
    if (!parent_umask_set) {
      // Intermediate directories must stay writable and searchable for us.
      umask(entry_umask & ~mode_t(0300));
      parent_umask_set = true;
    }
    if (!make_or_accept(s, &created)) return report_directory_failure("create", s);
    s[end] = saved;
    i = end;
  }
  umask(entry_umask);
  if (!make_or_accept(s, &created)) return report_directory_failure("create", s);
  if (created && mode != -1 && chmod(s, mode_t(mode)) != 0)
    return report_directory_failure("set permissions of", s);
  return 0;
}
