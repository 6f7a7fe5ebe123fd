// Reading tar archives: headers (ustar, GNU long names, pax path and
// linkpath), the include/exclude filter, listing, and extraction.
//
// Extraction reaches every path component by component from the extraction
// folder with O_NOFOLLOW: a symbolic link in the archive (or already in the
// folder) is never followed by a later member, and names or hard-link
// targets with a ".." component are refused, so nothing is written outside
// the folder.
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "tar.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"

namespace {

constexpr size_t PAX_LIMIT = 1 << 20;

// ---- reading the archive --------------------------------------------------

void read_block_or_die(TarArchive& a, void* block, size_t size) {
  if (full_read(a.fd, block, size) != (ssize_t)size) die("short read");
  a.offset += size;
}

void skip_data(TarArchive& a, uint64_t size) {
  if (!size) return;
  if (a.can_seek) {
    if (lseek(a.fd, (off_t)size, SEEK_CUR) != (off_t)-1) {
      a.offset += size;
      return;
    }
    if (errno != ESPIPE) die("seek failure");
    a.can_seek = false;
  }
  char buffer[8192];
  while (size) {
    size_t step = size < sizeof buffer ? (size_t)size : sizeof buffer;
    read_block_or_die(a, buffer, step);
    size -= step;
  }
}

uint64_t padding_of(uint64_t size) {
  return (TAR_BLOCK - size % TAR_BLOCK) % TAR_BLOCK;
}

// Octal text (blanks before, NUL or blank after) or base-256.
int64_t parse_number(const char* field, size_t width) {
  const unsigned char* p = (const unsigned char*)field;
  if (p[0] & 0x80) {
    bool negative = p[0] & 0x40;
    uint64_t v = p[0] & 0x3f;
    if (negative) v |= ~(uint64_t)0x3f;  // two's complement
    for (size_t i = 1; i < width; ++i) {
      if (!negative && (v >> 56)) die("corrupted octal value in tar header");
      v = (v << 8) | p[i];
    }
    return (int64_t)v;
  }
  size_t i = 0;
  while (i < width && p[i] == ' ') ++i;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < width && p[i] >= '0' && p[i] <= '7'; ++i, ++digits) v = v * 8 + (p[i] - '0');
  if (i < width && p[i] != 0 && p[i] != ' ') die("corrupted octal value in tar header");
  if (!digits && i < width && p[i] == ' ') die("corrupted octal value in tar header");
  return (int64_t)v;
}

std::string field_text(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// The data of an L or K record (NUL-terminated name, at most 4095 bytes).
std::string read_long_name(TarArchive& a, uint64_t size) {
  if (size > TAR_NAME_MAX) die("bad archive");
  std::string data(size + padding_of(size), '\0');
  read_block_or_die(a, data.data(), data.size());
  data.resize(strnlen(data.data(), size));
  return data;
}

// Records "<length> <key>=<value>\n"; only path and linkpath matter here.
void parse_pax(TarArchive& a, const std::string& data, bool global) {
  size_t pos = 0;
  while (pos < data.size() && data[pos] != '\0') {
    size_t length = 0, i = pos;
    while (i < data.size() && data[i] >= '0' && data[i] <= '9' && length < data.size())
      length = length * 10 + (size_t)(data[i++] - '0');
    if (i == pos || i >= data.size() || data[i] != ' ' || length <= i - pos ||
        length > data.size() - pos || data[pos + length - 1] != '\n') {
      report_error("malformed extended header, skipped");
      return;
    }
    std::string record = data.substr(i + 1, pos + length - 1 - (i + 1));
    pos += length;
    if (global) continue;
    size_t eq = record.find('=');
    if (eq == std::string::npos) continue;
    std::string key = record.substr(0, eq);
    if (key == "path") {
      a.long_name = record.substr(eq + 1);
      a.has_long_name = true;
    } else if (key == "linkpath") {
      a.long_link = record.substr(eq + 1);
      a.has_long_link = true;
    }
  }
}

enum HeaderResult { HEADER_END, HEADER_ENTRY, HEADER_NONE };

// Reads headers up to the next entry. HEADER_NONE: a block was processed
// that is no entry (the first end-of-archive block).
HeaderResult read_header(TarArchive& a, TarEntry& e) {
  for (;;) {
    skip_data(a, padding_of(a.offset));
    unsigned char block[TAR_BLOCK];
    read_block_or_die(a, block, TAR_BLOCK);
    const char* h = (const char*)block;

    if (h[0] == 0 && h[345] == 0 && !a.has_long_name) {
      if (a.end_marker) {
        // Drain the rest so a writer on the other end of a pipe is not cut off.
        char sink[TAR_BLOCK];
        while (full_read(a.fd, sink, sizeof sink) > 0) {
        }
        return HEADER_END;
      }
      a.end_marker = true;
      return HEADER_NONE;
    }
    a.end_marker = false;

    if (memcmp(h + 257, "ustar", 5) != 0) die("invalid tar magic");
    unsigned sum = 8 * ' ';
    for (size_t i = 0; i < TAR_BLOCK; ++i)
      if (i < 148 || i >= 156) sum += block[i];
    if ((int64_t)sum != parse_number(h + 148, 8)) die("invalid tar header checksum");

    char type = h[156] ? h[156] : '0';
    bool ordinary = type >= '0' && type <= '7';
    e = TarEntry{};
    if (ordinary && !a.has_long_link && h[157]) e.link = field_text(h + 157, 100);
    e.mtime = parse_number(h + 136, 12);
    int64_t size = parse_number(h + 124, 12);
    if (size < 0) die("corrupted octal value in tar header");
    e.size = (uint64_t)size;
    e.gid = (gid_t)parse_number(h + 116, 8);
    e.uid = (uid_t)parse_number(h + 108, 8);
    e.mode = (mode_t)(parse_number(h + 100, 8) & 07777);
    if (h[329]) {
      unsigned major = (unsigned)parse_number(h + 329, 8);
      unsigned minor = (unsigned)parse_number(h + 337, 8);
      e.device = makedev(major, minor);
    }
    if (ordinary && !a.has_long_name) {
      std::string prefix = field_text(h + 345, 155);
      e.name = field_text(h, 100);
      if (!prefix.empty()) e.name = prefix + "/" + e.name;
    }

    switch (type) {
      case '0':
      case '7':
        e.mode |= S_IFREG;
        break;
      case '1':
        e.mode |= S_IFREG;
        e.hard_link = true;
        e.size = 0;
        break;
      case '2':
        e.mode |= S_IFLNK;
        e.size = 0;
        break;
      case '3':
        e.mode |= S_IFCHR;
        e.size = 0;
        break;
      case '4':
        e.mode |= S_IFBLK;
        e.size = 0;
        break;
      case '5':
        e.mode |= S_IFDIR;
        e.size = 0;
        break;
      case '6':
        e.mode |= S_IFIFO;
        e.size = 0;
        break;
      case 'L':
        a.long_name = read_long_name(a, e.size);
        a.has_long_name = true;
        continue;
      case 'K':
        a.long_link = read_long_name(a, e.size);
        a.has_long_link = true;
        continue;
      case 'x':
      case 'g':
        if (e.size >= PAX_LIMIT) {
          report_error("warning: skipping header '%c'", type);
          skip_data(a, e.size);
        } else {
          std::string data(e.size + padding_of(e.size), '\0');
          read_block_or_die(a, data.data(), data.size());
          data.resize(e.size);
          parse_pax(a, data, type == 'g');
        }
        continue;
      case 'V':
        report_error("warning: skipping header '%c'", type);
        skip_data(a, e.size);
        continue;
      default:
        die("unknown typeflag: 0x%x", (unsigned)(unsigned char)type);
    }
    if (a.has_long_name) {
      e.name = a.long_name;
      a.has_long_name = false;
    }
    if (a.has_long_link) {
      e.link = a.long_link;
      a.has_long_link = false;
    }
    return HEADER_ENTRY;
  }
}

// ---- the filter -----------------------------------------------------------

size_t component_count(const std::string& s) {
  size_t n = 1;
  for (char c : s)
    if (c == '/') ++n;
  return n;
}

// The list entry covers the name when it matches as many leading components
// of the name as it has itself (so "dir" covers "dir/file").
bool entry_covers(const std::string& entry, const std::string& name) {
  std::string cut = name.substr(0, TAR_NAME_MAX);
  size_t want = component_count(entry);
  size_t pos = 0;
  for (size_t n = 0; n < want && pos != std::string::npos; ++n) {
    pos = cut.find('/', pos ? pos + 1 : 0);
  }
  std::string lead = pos == std::string::npos ? cut : cut.substr(0, pos);
  return fnmatch(entry.c_str(), lead.c_str(), 0) == 0;
}

bool accepted(TarArchive& a, const std::string& name) {
  for (TarPattern& p : a.exclude)
    if (entry_covers(p.text, name)) return false;
  if (a.include.empty()) return true;
  bool any = false;
  for (TarPattern& p : a.include)
    if (entry_covers(p.text, name)) any = p.matched = true;
  return any;
}

// ---- listing --------------------------------------------------------------

void list_entry(const TarArchive& a, const TarEntry& e) {
  if (a.verbosity < 2) {
    printf("%s\n", e.name.c_str());
    return;
  }
  char mode[11];
  tar_mode_string(e.mode, mode);
  time_t t = (time_t)e.mtime;
  struct tm tm {};
  localtime_r(&t, &tm);
  printf("%s %u/%u %9llu %4u-%02u-%02u %02u:%02u:%02u %s", mode, (unsigned)e.uid, (unsigned)e.gid,
         (unsigned long long)e.size, (unsigned)(tm.tm_year + 1900), (unsigned)(tm.tm_mon + 1),
         (unsigned)tm.tm_mday, (unsigned)tm.tm_hour, (unsigned)tm.tm_min, (unsigned)tm.tm_sec,
         e.name.c_str());
  if (!e.link.empty()) printf(" -> %s", e.link.c_str());
  putchar('\n');
}

// ---- extraction -----------------------------------------------------------

// The folder that holds the last component of path, reached from the
// extraction folder without following symbolic links; missing folders are
// made when create is set. -1 (errno set) on failure.
int open_parent(const TarArchive& a, const std::string& path, std::string* last, bool create) {
  int dir = dup(a.root_fd);
  if (dir < 0) return -1;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) break;
    std::string part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
        int saved = errno;
        close(dir);
        errno = saved;
        return -1;
      }
      next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    int saved = errno;
    close(dir);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    dir = next;
  }
  *last = path.substr(start);
  if (last->empty()) *last = ".";
  return dir;
}

void copy_data_to(TarArchive& a, int out, uint64_t size, const char* name) {
  static char buffer[65536];
  bool write_failed = false;
  while (size) {
    size_t step = size < sizeof buffer ? (size_t)size : sizeof buffer;
    read_block_or_die(a, buffer, step);
    if (out >= 0 && !write_failed && full_write(out, buffer, step) != (ssize_t)step) {
      report_errno("write error on '%s'", name);
      write_failed = true;
      a.status = 1;
    }
    size -= step;
  }
}

void restore_attributes(const TarArchive& a, int fd, const TarEntry& e) {
  if (!(a.flags & TAR_NO_OWNER)) {
    int unused = fchown(fd, e.uid, e.gid);
    (void)unused;
  }
  if (a.flags & TAR_RESTORE_MODE) fchmod(fd, e.mode & 07777);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = (time_t)e.mtime;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  futimens(fd, times);
}

void create_link(TarArchive& a, const DeferredLink& l) {
  std::string last, target_last;
  int dir = open_parent(a, l.name, &last, true);
  int r = -1;
  if (dir >= 0) {
    if (l.hard) {
      int target_dir = open_parent(a, l.target, &target_last, false);
      if (target_dir >= 0) {
        r = linkat(target_dir, target_last.c_str(), dir, last.c_str(), 0);
        close(target_dir);
      }
    } else {
      r = symlinkat(l.target.c_str(), dir, last.c_str());
    }
    close(dir);
  }
  if (r != 0) die_errno("can't create %slink '%s' to '%s'", l.hard ? "hard" : "sym", l.name.c_str(), l.target.c_str());
}

// After every member and link is in place: a directory's times would be
// changed by anything made inside it, and a restrictive mode set on a
// parent first could keep its subdirectories out of reach.
void restore_directories(TarArchive& a) {
  std::stable_sort(a.directories.begin(), a.directories.end(),
                   [](const DeferredDirectory& x, const DeferredDirectory& y) { return x.depth > y.depth; });
  for (const DeferredDirectory& d : a.directories) {
    std::string last;
    int parent = open_parent(a, d.name, &last, false);
    if (parent < 0) continue;  // replaced or removed by a later member
    int fd = openat(parent, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(parent);
    if (fd < 0) continue;
    if (!(a.flags & TAR_NO_OWNER)) {
      int unused = fchown(fd, d.uid, d.gid);
      (void)unused;
    }
    if (d.set_mode) fchmod(fd, d.mode);
    struct timespec times[2] = {{(time_t)d.mtime, 0}, {(time_t)d.mtime, 0}};
    futimens(fd, times);
    close(fd);
  }
  a.directories.clear();
}

void extract_entry(TarArchive& a, const TarEntry& e) {
  if (a.flags & TAR_TO_STDOUT) {
    if (S_ISREG(e.mode) && !e.hard_link) copy_data_to(a, 1, e.size, "standard output");
    return;
  }
  if (has_dotdot_component(e.name)) {
    report_error("skipping '%s': name with '..'", e.name.c_str());
    a.status = 1;
    skip_data(a, e.size);
    return;
  }
  if (e.hard_link && has_dotdot_component(e.link)) {
    report_error("skipping '%s': link target with '..'", e.name.c_str());
    a.status = 1;
    return;
  }

  std::string last;
  int dir = open_parent(a, e.name, &last, true);
  if (dir < 0) {
    report_errno("can't create leading directories of '%s'", e.name.c_str());
    a.status = 1;
    skip_data(a, e.size);
    return;
  }
  struct DirCloser {
    int fd;
    ~DirCloser() { close(fd); }
  } closer{dir};

  if (!(a.flags & TAR_KEEP_OLD)) {
    if (e.hard_link && e.link == e.name) {
      return;  // a link to itself: nothing to make
    }
    struct stat st;
    if (fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
        unlinkat(dir, last.c_str(), 0) != 0 && errno != ENOENT)
      die_errno("can't remove old file %s", e.name.c_str());
  }

  if (e.hard_link && !e.link.empty()) {
    a.deferred.push_back(DeferredLink{true, e.name, e.link});
    return;
  }

  switch (e.mode & S_IFMT) {
    case S_IFREG: {
      int fd = openat(dir, last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      e.mode & 07777);
      if (fd < 0) die_errno("can't open '%s'", e.name.c_str());
      copy_data_to(a, fd, e.size, e.name.c_str());
      restore_attributes(a, fd, e);
      if (close(fd) != 0) {
        report_errno("can't write '%s'", e.name.c_str());
        a.status = 1;
      }
      return;
    }
    case S_IFDIR: {
      // Made open to its owner, so that its members can go in; the mode
      // it should have is set with its times after the whole archive.
      mode_t mode = e.mode & 07777;
      bool created = mkdirat(dir, last.c_str(), mode | S_IRWXU) == 0;
      if (!created && errno != EEXIST && errno != EISDIR) {
        report_errno("can't make dir %s", e.name.c_str());
        a.status = 1;
        return;
      }
      bool opened_up = created && (mode & S_IRWXU) != S_IRWXU;
      bool set_mode = (a.flags & TAR_RESTORE_MODE) || opened_up;
      // Without restoring permissions a new directory still ends up with
      // the mode mkdir would have given it.
      if (!(a.flags & TAR_RESTORE_MODE)) mode &= ~a.umask;
      a.directories.push_back(
          DeferredDirectory{e.name, component_count(e.name), e.uid, e.gid, mode, set_mode, e.mtime});
      return;
    }
    case S_IFLNK: {
      DeferredLink l{false, e.name, e.link};
      // A link that can leave the folder waits until every file is written.
      if (e.link.empty() || e.link[0] == '/' || e.link.find("..") != std::string::npos) {
        a.deferred.push_back(l);
      } else {
        create_link(a, l);
      }
      return;
    }
    case S_IFCHR:
    case S_IFBLK:
    case S_IFIFO:
    case S_IFSOCK: {
      if (mknodat(dir, last.c_str(), e.mode, e.device) != 0) {
        report_errno("can't create node %s", e.name.c_str());
        a.status = 1;
        return;
      }
      if (!(a.flags & TAR_NO_OWNER)) {
        int unused = fchownat(dir, last.c_str(), e.uid, e.gid, AT_SYMLINK_NOFOLLOW);
        (void)unused;
      }
      if (a.flags & TAR_RESTORE_MODE) fchmodat(dir, last.c_str(), e.mode & 07777, 0);
      struct timespec times[2] = {{(time_t)e.mtime, 0}, {(time_t)e.mtime, 0}};
      utimensat(dir, last.c_str(), times, AT_SYMLINK_NOFOLLOW);
      return;
    }
    default:
      die("unrecognized file type");
  }
}

}  // namespace

int tar_read_archive(TarArchive& a) {
  if (a.flags & TAR_EXTRACT && !(a.flags & TAR_TO_STDOUT)) {
    a.root_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (a.root_fd < 0) die_errno("can't open '%s'", ".");
    a.umask = umask(0);
    umask(a.umask);
  }
  int status = 1;  // an empty input is no archive
  int failures = 0;
  for (;;) {
    TarEntry e;
    HeaderResult r = read_header(a, e);
    if (r == HEADER_END) break;
    status = 0;
    if (r == HEADER_NONE) continue;
    e.name = strip_unsafe_prefix(a, e.name);
    if (e.hard_link) e.link = strip_unsafe_prefix(a, e.link);
    if (e.name.empty()) e.name = ".";
    if (!accepted(a, e.name)) {
      skip_data(a, e.size);
      continue;
    }
    if (a.verbosity > 0) list_entry(a, e);
    if (e.name.size() > 1 && e.name.back() == '/') e.name.pop_back();
    if (a.flags & TAR_EXTRACT) {
      a.status = 0;
      extract_entry(a, e);
      failures |= a.status;
    } else {
      skip_data(a, e.size);
    }
  }
  for (const DeferredLink& l : a.deferred) create_link(a, l);
  restore_directories(a);
  for (const TarPattern& p : a.include) {
    bool excluded = false;
    for (const TarPattern& x : a.exclude)
      if (entry_covers(x.text, p.text)) excluded = true;
    if (!p.matched && !excluded) die("%s: not found in archive", p.text.c_str());
  }
  if (a.child > 0 && wait_for_exit_status(a.child) != 0) status = 1;
  if (a.root_fd >= 0) close(a.root_fd);
  a.root_fd = -1;
  return status | failures;
}
