// Reading tar archives: headers (ustar, GNU long names, pax path and
// linkpath), the include/exclude filter, listing, and extraction.
//
// Extraction reaches every path component by component from the extraction
// folder with O_NOFOLLOW: a symbolic link in the archive (or already in the
// folder) is never followed by a later member, and names or hard-link
// targets with a ".." component are refused, so nothing is written outside
// the folder. Links that could leave it, and the owner, mode and times of
// directories, wait until every member is in place.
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
#include "vorbix/modestring.h"

namespace {

constexpr size_t PAX_LIMIT = 1 << 20;

// ---- reading the archive --------------------------------------------------

// The archive is read through one buffer. Extraction, and any input that
// cannot seek, fills it as far as it goes; listing a file reads only what
// it asks for, so the data it skips is seeked over, not read.
constexpr size_t INPUT_SIZE = 65536;
char input_buffer[INPUT_SIZE];

// Bytes waiting in the buffer, reading when it is empty (at most want
// bytes unless reading ahead); 0 at the end of the input or on an error.
size_t buffered(TarArchive& a, uint64_t want) {
  if (a.in_start == a.in_end) {
    size_t size = INPUT_SIZE;
    if (a.can_seek && !(a.flags & TAR_EXTRACT) && want < size) size = (size_t)want;
    ssize_t n = read_retry(a.fd, input_buffer, size);
    a.in_start = 0;
    a.in_end = n > 0 ? (size_t)n : 0;
  }
  return a.in_end - a.in_start;
}

// Up to size bytes of the buffer, at least one; "short read" when none.
const char* take_input(TarArchive& a, uint64_t size, size_t* taken) {
  size_t n = buffered(a, size);
  if (!n) die("short read");
  if (n > size) n = (size_t)size;
  const char* p = input_buffer + a.in_start;
  a.in_start += n;
  a.offset += n;
  *taken = n;
  return p;
}

void read_block_or_die(TarArchive& a, void* block, size_t size) {
  char* to = (char*)block;
  while (size) {
    size_t n;
    const char* from = take_input(a, size, &n);
    memcpy(to, from, n);
    to += n;
    size -= n;
  }
}

void skip_data(TarArchive& a, uint64_t size) {
  size_t held = a.in_end - a.in_start;
  size_t n = size < held ? (size_t)size : held;
  a.in_start += n;
  a.offset += n;
  size -= n;
  if (!size) return;
  if (a.can_seek) {
    if (lseek(a.fd, (off_t)size, SEEK_CUR) != (off_t)-1) {
      a.offset += size;
      return;
    }
    if (errno != ESPIPE) die("seek failure");
    a.can_seek = false;
  }
  while (size) {
    take_input(a, size, &n);
    size -= n;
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
  mode_to_text(e.mode, mode);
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

void close_kept_folders(TarArchive& a, size_t keep) {
  for (size_t i = keep; i < a.parent_fds.size(); ++i) close(a.parent_fds[i]);
  a.parent_fds.resize(keep < a.parent_fds.size() ? keep : a.parent_fds.size());
  a.parent_names.resize(a.parent_fds.size());
  if (a.deep_fd >= 0) close(a.deep_fd);
  a.deep_fd = -1;
}

// The folder that holds the last component of path, reached from the
// extraction folder without following symbolic links; missing folders are
// made when create is set. -1 (errno set) on failure. The descriptor
// belongs to the archive handle and is valid until the next call.
//
// The folders on the way are kept open: members come mostly in order, so
// the next one usually shares most of them. A folder once reached stays
// what it was: directories are never removed or replaced.
int open_parent(TarArchive& a, const std::string& path, std::string* last, bool create) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    if (slash == start || (slash - start == 1 && path[start] == '.')) continue;
    parts.push_back(path.substr(start, slash - start));
  }
  *last = path.substr(start);
  if (last->empty()) *last = ".";
  size_t same = 0;
  while (same < parts.size() && same < a.parent_names.size() && parts[same] == a.parent_names[same]) ++same;
  close_kept_folders(a, same);
  int dir = same ? a.parent_fds[same - 1] : a.root_fd;
  for (size_t i = same; i < parts.size(); ++i) {
    const char* part = parts[i].c_str();
    int next = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (mkdirat(dir, part, 0777) != 0 && errno != EEXIST) return -1;
      next = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return -1;
    if (a.parent_fds.size() < TAR_KEPT_FOLDERS && a.deep_fd < 0) {
      a.parent_fds.push_back(next);
      a.parent_names.push_back(parts[i]);
    } else {
      // Deeper than we keep: one descriptor at a time.
      if (a.deep_fd >= 0) close(a.deep_fd);
      a.deep_fd = next;
    }
    dir = next;
  }
  return dir;
}

void copy_data_to(TarArchive& a, int out, uint64_t size, const char* name) {
  bool write_failed = false;
  while (size) {
    size_t step;
    const char* data = take_input(a, size, &step);
    if (out >= 0 && !write_failed && full_write(out, data, step) != (ssize_t)step) {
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
  int r = -1;
  if (l.hard) {
    // Its own descriptor: the next open_parent may replace the kept one.
    int target_dir = open_parent(a, l.target, &target_last, false);
    if (target_dir >= 0) target_dir = fcntl(target_dir, F_DUPFD_CLOEXEC, 0);
    if (target_dir >= 0) {
      int dir = open_parent(a, l.name, &last, true);
      if (dir >= 0) r = linkat(target_dir, target_last.c_str(), dir, last.c_str(), 0);
      int saved = errno;
      close(target_dir);
      errno = saved;
    }
  } else {
    int dir = open_parent(a, l.name, &last, true);
    if (dir >= 0) r = symlinkat(l.target.c_str(), dir, last.c_str());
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

// The extraction under way, for the die hook: a fatal error part way
// through must not leave the directories made so far with the owner bits
// they were opened up with, or with the time of the extraction.
TarArchive* extraction_in_progress;
void (*outer_die_hook)();

void restore_directories_on_exit() {
  TarArchive* a = extraction_in_progress;
  extraction_in_progress = nullptr;  // a failure in here must not come back
  die_hook = outer_die_hook;
  if (a) restore_directories(*a);
  if (outer_die_hook) outer_die_hook();
}

// An existing file (not a directory) of the member's name goes.
void remove_old_file(int dir, const std::string& last, const std::string& name) {
  struct stat st;
  if (fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
      unlinkat(dir, last.c_str(), 0) != 0 && errno != ENOENT)
    die_errno("can't remove old file %s", name.c_str());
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
  // A plain file finds out whether an old one is in the way when it is
  // created, which saves a lookup for every member of a fresh extraction.
  bool plain_file = S_ISREG(e.mode) && !e.hard_link;
  if (!(a.flags & TAR_KEEP_OLD)) {
    if (e.hard_link && e.link == e.name) {
      return;  // a link to itself: nothing to make
    }
    if (!plain_file) remove_old_file(dir, last, e.name);
  }

  if (e.hard_link && !e.link.empty()) {
    a.deferred.push_back(DeferredLink{true, e.name, e.link});
    return;
  }

  switch (e.mode & S_IFMT) {
    case S_IFREG: {
      const int how = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
      int fd = openat(dir, last.c_str(), how, e.mode & 07777);
      if (fd < 0 && errno == EEXIST && !(a.flags & TAR_KEEP_OLD)) {
        remove_old_file(dir, last, e.name);
        fd = openat(dir, last.c_str(), how, e.mode & 07777);
      }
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
    extraction_in_progress = &a;
    outer_die_hook = die_hook;
    die_hook = restore_directories_on_exit;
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
  if (extraction_in_progress == &a) {
    extraction_in_progress = nullptr;
    die_hook = outer_die_hook;
  }
  for (const TarPattern& p : a.include) {
    bool excluded = false;
    for (const TarPattern& x : a.exclude)
      if (entry_covers(x.text, p.text)) excluded = true;
    if (!p.matched && !excluded) die("%s: not found in archive", p.text.c_str());
  }
  if (a.child > 0 && wait_for_exit_status(a.child) != 0) status = 1;
  if (a.root_fd >= 0) close(a.root_fd);
  a.root_fd = -1;
  close_kept_folders(a, 0);
  return status | failures;
}
