// The directories from a tree walk's starting point down to the one being
// worked on. Entries are reached relative to the innermost one (the *at
// calls), so paths may grow past PATH_MAX. Only the innermost few stay open:
// deeper trees close the outer ones and reopen each through ".." of its child
// on the way back, checking that it is still the same directory. Where ".."
// leads elsewhere (the child was reached through a symbolic link), the outer
// one is reopened by its names from the start of the chain instead.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

class DirChain {
 public:
  DirChain() = default;
  ~DirChain();
  DirChain(const DirChain&) = delete;
  DirChain& operator=(const DirChain&) = delete;

  // The innermost directory, AT_FDCWD when the chain is empty.
  int fd() const { return levels_.empty() ? AT_FDCWD : levels_.back().fd; }
  size_t depth() const { return levels_.size(); }

  // Opens name inside the innermost directory and makes it the innermost.
  // It must be the directory described by expected (a directory replaced
  // under us fails with ENOENT); a symbolic link fails unless follow is set.
  // false with errno on failure.
  bool enter(const char* name, bool follow, const struct stat& expected);
  // Back to the directory outside the innermost one. false (errno set) when
  // it could not be reopened, through ".." nor by its names; the chain is
  // then unusable below that level, and fd() is -1 until the caller leaves
  // that level as well.
  bool leave();
  // Whether a directory with this device and inode is on the chain.
  bool contains(const struct stat& status) const;

 private:
  struct Level {
    int fd;  // -1 while closed to stay within the limit
    dev_t dev;
    ino_t ino;
    bool follow;       // as entered: a symbolic link under name is followed
    std::string name;  // relative to the level outside it (at the start: to AT_FDCWD)
  };
  // Reopens levels_[index] by the names from the start, and the levels just
  // outside it as far as the open limit allows. false with errno.
  bool reopen_from_start(size_t index);
  // Open directories per chain; a copy runs two chains.
  static constexpr size_t OPEN_LIMIT = 24;
  std::vector<Level> levels_;
  size_t first_open_ = 0;  // levels below this index are closed
};

// The names in directory fd (without "." and ".."), packed one after another,
// each ended by a NUL byte. Read before the caller works on any of them, so
// no directory stream stays open during the recursion; fd's read position
// is moved (the *at calls do not mind). false with errno.
// With types, each name is preceded by one byte: the listed type's S_IFMT
// bits shifted down by 12 (0 when the listing gives none).
bool read_directory_names(int fd, std::string* names, bool with_types = false);

// path + "/" + name as concat_path makes it (no doubled '/'); returns the old
// length, for cutting the name off again with resize.
inline size_t push_path_component(std::string& path, const char* name) {
  size_t old_length = path.size();
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return old_length;
}

// Prints "<applet>: " and question (a format with one %s, given path) on
// standard error and reads the answer: true for yes.
bool ask_about(const char* question, const char* path);

// ask_and_unlink for the entry name in directory dir_fd; path names it in
// the question and the message.
int ask_and_unlink_at(int dir_fd, const char* name, const char* path, unsigned flags);
