// Creating tar archives: GNU-style headers ("ustar  " magic) with L/K
// records for long names and link targets, hard links found by device and
// inode, and compression through an external "gzip -f".
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tar.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/io.h"
#include "vorbix/users.h"

#ifndef FNM_LEADING_DIR
#define FNM_LEADING_DIR 0  // without it a pattern must match the whole rest
#endif

namespace {

// The owner names of the last entry: a tree is mostly one owner, and each
// lookup reads the account files again.
struct NameCache {
  bool valid;
  unsigned id;
  std::string name;
};

constexpr size_t OUTPUT_SIZE = 65536;  // a multiple of the block size

struct Creator {
  TarArchive* archive;
  int out_fd;               // the archive, or the pipe to gzip
  bool archive_is_file;
  struct stat archive_status;
  FILE* verbose_to;
  NameCache user, group;
  // Headers and data are gathered here and written in large pieces.
  char* output;
  size_t used;
};

void flush_output(Creator& c) {
  if (c.used) write_all_or_die(c.out_fd, c.output, c.used);
  c.used = 0;
}

// Room for at least one byte at output + used.
size_t output_room(Creator& c) {
  if (c.used == OUTPUT_SIZE) flush_output(c);
  return OUTPUT_SIZE - c.used;
}

// data null: zeros.
void emit(Creator& c, const void* data, size_t size) {
  const char* p = (const char*)data;
  while (size) {
    size_t step = output_room(c);
    if (step > size) step = size;
    if (p) {
      memcpy(c.output + c.used, p, step);
      p += step;
    } else {
      memset(c.output + c.used, 0, step);
    }
    c.used += step;
    size -= step;
  }
}

const char* cached_name(NameCache& cache, unsigned id, const char* (*lookup)(unsigned)) {
  if (!cache.valid || cache.id != id) {
    cache.name = lookup(id);
    cache.id = id;
    cache.valid = true;
  }
  return cache.name.c_str();
}

const char* user_name(unsigned id) {
  return uid_to_name((uid_t)id);
}

const char* group_name(unsigned id) {
  return gid_to_name((gid_t)id);
}

// Octal with as many digits as the field has; a leading 0 digit is dropped
// for a terminating NUL. False when the value needs more digits.
bool put_octal(char* field, size_t width, uint64_t value) {
  char text[32];
  int n = snprintf(text, sizeof text, "%0*llo", (int)width, (unsigned long long)value);
  if (n < 0 || (size_t)n > width) return false;
  if (text[0] == '0') {
    memcpy(field, text + 1, width - 1);
    field[width - 1] = 0;
  } else {
    memcpy(field, text, width);
  }
  return true;
}

// Octal when it fits, else base-256 (first byte 0x80, big-endian value).
void put_number(char* field, size_t width, uint64_t value) {
  if (put_octal(field, width, value)) return;
  field[0] = (char)0x80;
  for (size_t i = width - 1; i > 0; --i, value >>= 8) field[i] = (char)(value & 0xff);
}

void finish_header(char* h) {
  memcpy(h + 257, "ustar  ", 8);  // GNU magic and version, with its NUL
  memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (size_t i = 0; i < TAR_BLOCK; ++i) sum += (unsigned char)h[i];
  char text[8];
  snprintf(text, sizeof text, "%06o", sum & 0777777);
  memcpy(h + 148, text, 7);  // six digits and a NUL; the eighth byte stays a space
}

void write_long_record(Creator& c, char type, const std::string& text, bool slash) {
  char h[TAR_BLOCK] = {};
  strcpy(h, "././@LongLink");
  memcpy(h + 100, "0000000", 8);
  memcpy(h + 108, "0000000", 8);
  memcpy(h + 116, "0000000", 8);
  size_t size = text.size() + 1 + (slash ? 1 : 0);
  put_number(h + 124, 12, size);
  memcpy(h + 136, "00000000000", 12);
  h[156] = type;
  finish_header(h);
  emit(c, h, TAR_BLOCK);
  std::string data = text;
  if (slash) data += '/';
  data.append(1, '\0');
  data.resize((data.size() + TAR_BLOCK - 1) / TAR_BLOCK * TAR_BLOCK, '\0');
  emit(c, data.data(), data.size());
}

// Writes the header (and long records before it). False for a type that
// has no tar form.
bool write_header(Creator& c, const std::string& name, const struct stat& st, const char* link,
                  bool hard) {
  char h[TAR_BLOCK] = {};
  bool dir = S_ISDIR(st.st_mode);
  std::string stored = dir ? name + "/" : name;
  memcpy(h, stored.data(), stored.size() < 100 ? stored.size() : 100);
  put_octal(h + 100, 8, st.st_mode & 07777);
  put_number(h + 108, 8, st.st_uid);
  put_number(h + 116, 8, st.st_gid);
  memcpy(h + 124, "00000000000", 12);
  put_number(h + 136, 12, st.st_mtime < 0 ? 0 : (uint64_t)st.st_mtime);
  snprintf(h + 265, 32, "%s", cached_name(c.user, st.st_uid, user_name));
  snprintf(h + 297, 32, "%s", cached_name(c.group, st.st_gid, group_name));
  if (hard) {
    h[156] = '1';
  } else if (S_ISLNK(st.st_mode)) {
    h[156] = '2';
  } else if (dir) {
    h[156] = '5';
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    h[156] = S_ISCHR(st.st_mode) ? '3' : '4';
    put_octal(h + 329, 8, major(st.st_rdev));
    put_octal(h + 337, 8, minor(st.st_rdev));
  } else if (S_ISFIFO(st.st_mode)) {
    h[156] = '6';
  } else if (S_ISREG(st.st_mode)) {
    h[156] = '0';
    put_number(h + 124, 12, (uint64_t)st.st_size);
  } else {
    report_error("%s: unknown file type", name.c_str());
    return false;
  }
  if (link) {
    size_t n = strlen(link);
    memcpy(h + 157, link, n < 100 ? n : 100);
    if (n > 99) write_long_record(c, 'K', link, false);
  }
  if (name.size() >= 100) write_long_record(c, 'L', name, dir);
  finish_header(h);
  emit(c, h, TAR_BLOCK);
  if (c.archive->verbosity > 0) fprintf(c.verbose_to, "%s%s\n", name.c_str(), dir ? "/" : "");
  return true;
}

bool excluded(const TarArchive& a, const std::string& name, const char* path) {
  for (const TarPattern& p : a.exclude) {
    if (p.text[0] == '/') {
      if (fnmatch(p.text.c_str(), path, FNM_PATHNAME | FNM_LEADING_DIR) == 0) return true;
      continue;
    }
    for (size_t start = 0; start <= name.size();) {
      if (fnmatch(p.text.c_str(), name.c_str() + start, FNM_PATHNAME | FNM_LEADING_DIR) == 0)
        return true;
      size_t slash = name.find('/', start);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  return false;
}

// Copies exactly size bytes and the padding. A file that shrank is padded
// with zeros so the archive stays readable; the entry counts as failed.
bool copy_file_data(Creator& c, int fd, uint64_t size, const char* name) {
  bool ok = true;
  uint64_t left = size;
  while (left) {
    size_t room = output_room(c);
    size_t step = left < room ? (size_t)left : room;
    char* to = c.output + c.used;
    ssize_t n = ok ? full_read(fd, to, step) : 0;
    if (n < (ssize_t)step) {
      if (ok) {
        if (n < 0) report_errno("read error on '%s'", name);
        else report_error("%s: short read", name);
      }
      ok = false;
      memset(to + (n > 0 ? n : 0), 0, step - (size_t)(n > 0 ? n : 0));
    }
    c.used += step;
    left -= step;
  }
  emit(c, nullptr, (size_t)((TAR_BLOCK - size % TAR_BLOCK) % TAR_BLOCK));
  return ok;
}

int write_entry(WalkState* state, const char* path, const struct stat* st) {
  Creator& c = *(Creator*)state->user_data;
  TarArchive& a = *c.archive;
  std::string name = strip_unsafe_prefix(a, path);
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.empty() || name == "/") return 1;  // the root itself
  if (excluded(a, name, path)) return S_ISDIR(st->st_mode) ? WALK_SKIP : 1;
  if (S_ISSOCK(st->st_mode)) {
    report_error("%s: socket ignored", path);
    return 1;
  }
  if (c.archive_is_file && st->st_dev == c.archive_status.st_dev && st->st_ino == c.archive_status.st_ino) {
    report_error("%s: file is the archive; skipping", path);
    return 1;
  }
  if (!S_ISDIR(st->st_mode) && st->st_nlink > 1) {
    if (const char* first = inode_table_find(st)) {
      std::string target = first;
      return write_header(c, name, *st, target.c_str(), true) ? 1 : 0;
    }
    inode_table_add(st, name.c_str());
  }
  if (S_ISLNK(st->st_mode)) {
    std::string target(256, '\0');
    for (;;) {
      ssize_t n = readlinkat(state->dir_fd, state->name, target.data(), target.size());
      if (n < 0) {
        report_errno("%s: cannot read link", path);
        return 0;
      }
      if ((size_t)n < target.size()) {
        target.resize((size_t)n);
        break;
      }
      target.resize(target.size() * 2);
    }
    return write_header(c, name, *st, target.c_str(), false) ? 1 : 0;
  }
  if (S_ISREG(st->st_mode)) {
    int fd = openat(state->dir_fd, state->name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      report_errno("can't open '%s'", path);
      return 0;
    }
    bool ok = write_header(c, name, *st, nullptr, false) &&
              copy_file_data(c, fd, (uint64_t)st->st_size, path);
    close(fd);
    return ok ? 1 : 0;
  }
  return write_header(c, name, *st, nullptr, false) ? 1 : 0;
}

// Starts "gzip -f" reading a pipe and writing the archive; the pipe's write
// end becomes the archive descriptor for us.
pid_t start_compressor(int* archive_fd) {
  signal(SIGPIPE, SIG_IGN);
  int data[2], report[2];
  pipe_or_die(data);
  pipe_or_die(report);
  set_close_on_exec(report[1]);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) die_errno("vfork");
  if (pid == 0) {
    int out = *archive_fd;
    if (out == 0) out = dup(out);
    close(data[1]);
    close(report[0]);
    if (dup2(data[0], 0) < 0 || dup2(out, 1) < 0) _exit(127);
    if (data[0] != 0) close(data[0]);
    if (out != 1) close(out);
    signal(SIGPIPE, SIG_DFL);
    char gzip[] = "gzip", force[] = "-f";
    char* args[] = {gzip, force, nullptr};
    execvp(gzip, args);
    int e = errno;
    ssize_t unused = write(report[1], &e, sizeof e);
    (void)unused;
    _exit(127);
  }
  close(data[0]);
  close(report[1]);
  int e = 0;
  ssize_t n = read_retry(report[0], &e, sizeof e);
  close(report[0]);
  if (n == (ssize_t)sizeof e) {
    errno = e;
    die_errno("can't execute '%s'", "gzip");
  }
  if (*archive_fd != 1) close(*archive_fd);
  *archive_fd = data[1];
  return pid;
}

}  // namespace

int tar_create_archive(TarArchive& a, bool to_stdout) {
  Creator c{};
  c.archive = &a;
  std::string output(OUTPUT_SIZE, '\0');
  c.output = output.data();
  int fd = a.fd;
  if (fstat(fd, &c.archive_status) != 0) die_errno("can't stat tar file");
  c.archive_is_file = S_ISREG(c.archive_status.st_mode);
  c.verbose_to = to_stdout ? stderr : stdout;
  if (a.include.empty()) die("empty archive");
  pid_t child = -1;
  if (a.flags & TAR_GZIP) child = start_compressor(&fd);
  c.out_fd = fd;
  a.fd = fd;

  inode_table_clear();
  bool failed = false;
  for (const TarPattern& p : a.include) {
    WalkState w{};
    w.flags = WALK_RECURSE;
    if (a.flags & TAR_DEREFERENCE) w.flags |= WALK_FOLLOW_LINKS;
    w.file_action = write_entry;
    w.dir_action = write_entry;
    w.user_data = &c;
    if (!walk_tree(&w, p.text.c_str())) failed = true;
  }
  emit(c, nullptr, 2 * TAR_BLOCK);
  flush_output(c);
  a.fd = -1;
  if (fd != 1 || child > 0) close_or_die(fd);
  int status = 0;
  if (failed) {
    report_error("error exit delayed from previous errors");
    status = 1;
  }
  if (child > 0) {
    int ws;
    while (waitpid(child, &ws, 0) < 0)
      if (errno != EINTR) die_errno("waitpid");
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
  }
  return status;
}
