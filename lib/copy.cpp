// copy_path: cp's copying of files, links, special files and whole trees.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "vorbix/dir_chain.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/io.h"

namespace {

// A directory whose entries are being copied.
struct CopyLevel {
  std::string source_name;  // its names in the directories outside (the paths at the top)
  std::string dest_name;
  struct stat source;
  unsigned flags;
  bool created;  // made by this copy: its final mode is set after its entries
  mode_t saved_umask;
  std::string names;  // the source's entries, read before any is copied
  size_t next = 0;
  size_t source_length;  // copier.source and .dest name this directory when cut to these
  size_t dest_length;
  int result = 0;
};

// One copy_path call: where the source and the destination of the current
// entry are, as open directories and as texts for messages, and the levels
// being copied (its own stack instead of recursion: no tree is too deep).
struct Copier {
  DirChain source_dirs;
  DirChain dest_dirs;
  std::string source;
  std::string dest;
  std::deque<CopyLevel> levels;
};

// The source and destination entry of one step, relative to the innermost
// directories of the two chains.
struct Entry {
  const char* source_name;
  const char* dest_name;
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool earlier(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void report_not_preserved(const char* what, const char* path) {
  report_errno("can't preserve %s of '%s'", what, path);
}

// Times, owner and mode of the source on the destination, as far as they go.
// Through fd when the destination is still open: a tree of small files then
// costs no further name lookups. Otherwise by its name in the destination
// directory.
void preserve_attributes(Copier& copier, const Entry& entry, const struct stat& source,
                         int fd = -1) {
  int dir_fd = copier.dest_dirs.fd();
  const char* name = entry.dest_name;
  const char* path = copier.dest.c_str();
  struct timespec times[2];
  times[0].tv_sec = source.st_mtime;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if ((fd >= 0 ? futimens(fd, times) : utimensat(dir_fd, name, times, AT_SYMLINK_NOFOLLOW)) != 0)
    report_not_preserved("times", path);
  mode_t mode = source.st_mode & 07777;
  if ((fd >= 0 ? fchown(fd, source.st_uid, source.st_gid)
               : fchownat(dir_fd, name, source.st_uid, source.st_gid, AT_SYMLINK_NOFOLLOW)) != 0) {
    // Set-id bits meant for another owner must not stay on ours.
    mode &= ~mode_t(06000);
    report_not_preserved("ownership", path);
  }
  if ((fd >= 0 ? fchmod(fd, mode) : fchmodat(dir_fd, name, mode, 0)) != 0)
    report_not_preserved("permissions", path);
}

// A hard or symbolic link at the destination instead of a copy.
int make_link(Copier& copier, const Entry& entry, unsigned flags) {
  for (int attempt = 0;; ++attempt) {
    int made = (flags & FILEOP_MAKE_SYMLINK)
                   ? symlinkat(copier.source.c_str(), copier.dest_dirs.fd(), entry.dest_name)
                   : linkat(copier.source_dirs.fd(), entry.source_name, copier.dest_dirs.fd(),
                            entry.dest_name, 0);
    if (made == 0) return 0;
    if (attempt > 0) break;
    int verdict =
        ask_and_unlink_at(copier.dest_dirs.fd(), entry.dest_name, copier.dest.c_str(), flags);
    if (verdict <= 0) return verdict;
  }
  report_errno("can't create link '%s'", copier.dest.c_str());
  return -1;
}

// Another name of a file copied earlier in this run becomes a hard link to
// that copy. 1: not linked, copy the contents.
int link_to_earlier_copy(Copier& copier, const Entry& entry, const struct stat& source,
                         unsigned flags) {
  // A file with one name cannot come round again under another.
  if (source.st_nlink < 2) return 1;
  const char* earlier_copy = inode_table_find(&source);
  if (!earlier_copy) {
    inode_table_add(&source, copier.dest.c_str());
    return 1;
  }
  std::string target = earlier_copy;
  for (int attempt = 0;; ++attempt) {
    if (linkat(AT_FDCWD, target.c_str(), copier.dest_dirs.fd(), entry.dest_name, 0) == 0) return 0;
    if (attempt > 0) break;
    int verdict =
        ask_and_unlink_at(copier.dest_dirs.fd(), entry.dest_name, copier.dest.c_str(), flags);
    if (verdict <= 0) return verdict;
  }
  report_errno("can't create link '%s'", copier.dest.c_str());
  return -1;
}

// copy_fd_all's 16 MiB sendfile step.
constexpr size_t FIRST_SEND = 16 * 1024 * 1024;

// The data of in to out: copy_fd_all, except that a file smaller than one
// sendfile step usually arrives in one call, and when that call brings
// exactly the size the file had (less than it asked for, so the read met the
// end), the call that would only confirm the end is saved: a tenth of the
// system calls of copying a tree of small files. Anything else, including a
// failure, goes on through copy_fd_all, which reports.
int64_t copy_data(int in, int out, const struct stat& source) {
  if (!S_ISREG(source.st_mode) || source.st_size <= 0 || uint64_t(source.st_size) >= FIRST_SEND)
    return copy_fd_all(in, out);
  ssize_t sent = sendfile(out, in, nullptr, FIRST_SEND);
  if (sent == source.st_size) return sent;
  int64_t rest = copy_fd_all(in, out);
  if (rest < 0 || sent < 0) return rest;
  return sent + rest;
}

int copy_contents(Copier& copier, const Entry& entry, const struct stat& source, unsigned flags) {
  const bool follow = flags & (FILEOP_DEREFERENCE | FILEOP_DEREF_TOPLEVEL);
  Fd in(openat(copier.source_dirs.fd(), entry.source_name,
               O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (in.get() < 0) {
    report_errno("can't open '%s'", copier.source.c_str());
    return -1;
  }
  const int dest_dir = copier.dest_dirs.fd();
  const int create_flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  const mode_t mode = S_ISREG(source.st_mode) ? (source.st_mode & 07777) : 0666;
  int out = openat(dest_dir, entry.dest_name, create_flags, mode);
  if (out < 0) {
    int verdict = ask_and_unlink_at(dest_dir, entry.dest_name, copier.dest.c_str(), flags);
    if (verdict <= 0) return verdict;
    out = openat(dest_dir, entry.dest_name, create_flags, mode);
    if (out < 0) {
      report_errno("can't open '%s'", copier.dest.c_str());
      return -1;
    }
  }
  int result = copy_data(in.get(), out, source) < 0 ? -1 : 0;
  if (S_ISREG(source.st_mode) && (flags & FILEOP_PRESERVE))
    preserve_attributes(copier, entry, source, out);
  if (close(out) != 0) {
    report_errno("error writing to '%s'", copier.dest.c_str());
    result = -1;
  }
  return result;
}

// A symbolic link, device, FIFO or socket made anew at the destination.
int recreate_special(Copier& copier, const Entry& entry, const struct stat& source,
                     bool dest_exists, unsigned flags) {
  const char* dest_path = copier.dest.c_str();
  if (dest_exists) {
    errno = EEXIST;
    int verdict = ask_and_unlink_at(copier.dest_dirs.fd(), entry.dest_name, dest_path, flags);
    if (verdict <= 0) return verdict;
  }
  if (S_ISLNK(source.st_mode)) {
    char* contents = read_symlink_at(copier.source_dirs.fd(), entry.source_name);
    if (!contents) {
      // A link we cannot read is a failed copy: mv must not remove it.
      report_error("%s: cannot read link: %s", copier.source.c_str(),
                   errno == EINVAL ? "not a symlink" : strerror(errno));
      return -1;
    }
    int result = 0;
    if (symlinkat(contents, copier.dest_dirs.fd(), entry.dest_name) != 0) {
      report_errno("can't create %slink '%s' to '%s'", "sym", dest_path, contents);
      result = -1;
    } else if ((flags & FILEOP_PRESERVE) &&
               fchownat(copier.dest_dirs.fd(), entry.dest_name, source.st_uid, source.st_gid,
                        AT_SYMLINK_NOFOLLOW) != 0) {
      report_not_preserved("ownership", dest_path);
    }
    free(contents);
    return result;
  }
  if (S_ISCHR(source.st_mode) || S_ISBLK(source.st_mode) || S_ISFIFO(source.st_mode) ||
      S_ISSOCK(source.st_mode)) {
    if (mknodat(copier.dest_dirs.fd(), entry.dest_name, source.st_mode, source.st_rdev) != 0) {
      report_errno("can't create '%s'", dest_path);
      return -1;
    }
    if (flags & FILEOP_PRESERVE) preserve_attributes(copier, entry, source);
    return 0;
  }
  report_error("unrecognized file '%s' with mode %x", copier.source.c_str(),
               unsigned(source.st_mode));
  return -1;
}

constexpr int DESCENDED = 1;

// The last steps for a directory: its final mode and, with -p, the rest.
int finish_directory(Copier& copier, const Entry& entry, const struct stat& source, bool created,
                     mode_t saved_umask, unsigned flags, int result) {
  if (created &&
      fchmodat(copier.dest_dirs.fd(), entry.dest_name, source.st_mode & 07777 & ~saved_umask, 0) !=
          0)
    report_not_preserved("permissions", copier.dest.c_str());
  if (flags & FILEOP_PRESERVE) preserve_attributes(copier, entry, source);
  return result;
}

// 0 or -1 when the directory is done with, DESCENDED when a level was pushed.
int begin_directory(Copier& copier, const Entry& entry, const struct stat& source,
                    bool dest_exists, struct stat dest, unsigned flags) {
  const char* source_path = copier.source.c_str();
  if (!(flags & FILEOP_RECURSE)) {
    report_error("omitting directory '%s'", source_path);
    return -1;
  }
  // A directory this copy made, or (following links) one of the source's own
  // ancestors, would be copied into itself without end.
  if (inode_table_find(&source) || copier.source_dirs.contains(source)) {
    report_error("recursion detected, omitting directory '%s'", source_path);
    return -1;
  }
  bool created = false;
  mode_t saved_umask = 0;
  if (dest_exists) {
    if (!S_ISDIR(dest.st_mode)) {
      report_error("target '%s' is not a directory", copier.dest.c_str());
      return -1;
    }
  } else {
    saved_umask = umask(0);
    mode_t mode = source.st_mode & 07777;
    if (!(flags & FILEOP_PRESERVE)) mode &= ~saved_umask;
    // We must be able to fill it, whatever its final mode.
    int made = mkdirat(copier.dest_dirs.fd(), entry.dest_name, mode | 0700);
    int error = errno;
    umask(saved_umask);
    if (made != 0) {
      errno = error;
      report_errno("can't create directory '%s'", copier.dest.c_str());
      return -1;
    }
    if (fstatat(copier.dest_dirs.fd(), entry.dest_name, &dest, AT_SYMLINK_NOFOLLOW) != 0) {
      report_errno("can't stat '%s'", copier.dest.c_str());
      return -1;
    }
    created = true;
  }
  inode_table_add(&dest, nullptr);

  const bool follow = flags & (FILEOP_DEREFERENCE | FILEOP_DEREF_TOPLEVEL);
  if (!copier.source_dirs.enter(entry.source_name, follow, source))
    return finish_directory(copier, entry, source, created, saved_umask, flags, -1);
  if (!copier.dest_dirs.enter(entry.dest_name, false, dest)) {
    report_errno("can't open '%s'", copier.dest.c_str());
    copier.source_dirs.leave();
    return finish_directory(copier, entry, source, created, saved_umask, flags, -1);
  }
  copier.levels.emplace_back();
  CopyLevel& level = copier.levels.back();
  level.source_name = entry.source_name;
  level.dest_name = entry.dest_name;
  level.source = source;
  level.flags = flags;
  level.created = created;
  level.saved_umask = saved_umask;
  level.source_length = copier.source.size();
  level.dest_length = copier.dest.size();
  if (!read_directory_names(copier.source_dirs.fd(), &level.names)) {
    level.result = -1;
    level.names.clear();
  }
  return DESCENDED;
}

// After the last entry of the innermost level; pops it.
int finish_level(Copier& copier) {
  CopyLevel& level = copier.levels.back();
  int result = level.result;
  if (!copier.dest_dirs.leave()) result = -1;
  if (!copier.source_dirs.leave()) result = -1;
  result = finish_directory(copier, Entry{level.source_name.c_str(), level.dest_name.c_str()},
                            level.source, level.created, level.saved_umask, level.flags, result);
  copier.levels.pop_back();
  return result;
}

// 0 or -1 for an entry done with, DESCENDED for a directory level pushed.
int begin_entry(Copier& copier, const Entry& entry, unsigned flags) {
  const bool follow = flags & (FILEOP_DEREFERENCE | FILEOP_DEREF_TOPLEVEL);
  struct stat source;
  if (fstatat(copier.source_dirs.fd(), entry.source_name, &source,
              follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    // Links to missing sources are allowed.
    if (flags & (FILEOP_MAKE_HARDLINK | FILEOP_MAKE_SYMLINK)) return make_link(copier, entry, flags);
    report_errno("can't stat '%s'", copier.source.c_str());
    return -1;
  }

  struct stat dest;
  bool dest_exists = true;
  if (fstatat(copier.dest_dirs.fd(), entry.dest_name, &dest, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      report_errno("can't stat '%s'", copier.dest.c_str());
      return -1;
    }
    dest_exists = false;
  }
  if (dest_exists) {
    if (dest.st_dev == source.st_dev && dest.st_ino == source.st_ino) {
      report_error("'%s' and '%s' are the same file", copier.source.c_str(), copier.dest.c_str());
      return -1;
    }
    if (flags & FILEOP_NO_CLOBBER) return 0;
  }

  if (S_ISDIR(source.st_mode))
    return begin_directory(copier, entry, source, dest_exists, dest, flags);

  if (dest_exists && (flags & FILEOP_UPDATE) && !earlier(dest.st_mtim, source.st_mtim)) return 0;
  if (flags & (FILEOP_MAKE_HARDLINK | FILEOP_MAKE_SYMLINK)) return make_link(copier, entry, flags);

  const bool dereference = flags & FILEOP_DEREFERENCE;
  if (flags & FILEOP_RECURSE) {
    if (!S_ISREG(source.st_mode)) return recreate_special(copier, entry, source, dest_exists, flags);
  } else if (!dereference && S_ISLNK(source.st_mode)) {
    return recreate_special(copier, entry, source, dest_exists, flags);
  }
  if (!dereference) {
    int linked = link_to_earlier_copy(copier, entry, source, flags);
    if (linked != 1) return linked;
  }
  return copy_contents(copier, entry, source, flags);
}

}  // namespace

int ask_and_unlink_at(int dir_fd, const char* name, const char* path, unsigned flags) {
  int creation_error = errno;
  if ((flags & FILEOP_INTERACTIVE) && !ask_about("overwrite '%s'? ", path)) return 0;
  if (unlinkat(dir_fd, name, 0) == 0) return 1;
  errno = creation_error;
  report_errno("can't create '%s'", path);
  return -1;
}

int ask_and_unlink(const char* destination, unsigned flags) {
  return ask_and_unlink_at(AT_FDCWD, destination, destination, flags);
}

int copy_path(const char* source, const char* destination, unsigned flags) {
  Copier copier{{}, {}, source, destination, {}};
  int result = begin_entry(copier, Entry{source, destination}, flags);
  if (result != DESCENDED) return result;
  for (;;) {
    CopyLevel& level = copier.levels.back();
    int entry_result;
    if (level.next < level.names.size()) {
      const char* name = level.names.c_str() + level.next;
      level.next += strlen(name) + 1;
      push_path_component(copier.source, name);
      push_path_component(copier.dest, name);
      // Only the named source itself is followed under -H.
      entry_result =
          begin_entry(copier, Entry{name, name}, level.flags & ~unsigned(FILEOP_DEREF_TOPLEVEL));
      if (entry_result == DESCENDED) continue;
    } else {
      entry_result = finish_level(copier);
      if (copier.levels.empty()) return entry_result;
    }
    CopyLevel& parent = copier.levels.back();
    if (entry_result != 0) parent.result = -1;
    copier.source.resize(parent.source_length);
    copier.dest.resize(parent.dest_length);
  }
}
