// Temporary folders and small file helpers.
#include "harness/tempdir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

namespace vxt {
namespace {

// Uses $TMPDIR only when it is an absolute path to an existing folder, and /tmp otherwise. A
// relative value would name a different place for a child that runs in another folder.
std::string temp_base() {
  const char* t = getenv("TMPDIR");
  struct stat st;
  if (t && t[0] == '/' && stat(t, &st) == 0 && S_ISDIR(st.st_mode)) return t;
  return "/tmp";
}

std::string join(const std::string& dir, std::string_view rel) {
  if (rel.empty()) return dir;
  return dir + "/" + std::string(rel);
}

// Works on the text alone, without touching the disk: "/a/b" gives "/a", "/a" gives "/" and "a"
// gives ".". make_dirs relies on this to reach a folder that exists and stop there.
std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Lists a folder: non-folders are removed at once, sub-folders on the same
// file system are returned for the caller to descend into.
std::vector<std::string> clear_files(int fd, dev_t dev) {
  std::vector<std::string> dirs;
  // fdopendir takes over the descriptor it is given and closedir closes it, so the listing runs on
  // a duplicate. fd itself stays open for the caller, who opens the returned names relative to it.
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* d = copy < 0 ? nullptr : fdopendir(copy);
  if (!d) {
    if (copy >= 0) close(copy);
    return dirs;
  }
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    // The entry itself is examined, so a symbolic link to a folder counts as a non-folder: the
    // link is unlinked and its target is left alone.
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) < 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      unlinkat(fd, name, 0);
    } else if (st.st_dev != dev) {
      // A mount inside a test folder would be a harness bug; never descend
      // into another file system.
      fprintf(stderr, "vxt: not removing '%s': another file system is mounted there\n", name);
    } else {
      // Tests make unreadable folders on purpose.
      if ((st.st_mode & 0700) != 0700) fchmodat(fd, name, (st.st_mode & 07777) | 0700, 0);
      dirs.push_back(name);
    }
  }
  closedir(d);
  return dirs;
}

// Removes a tree of any depth (tests build trees far deeper than PATH_MAX)
// holding two descriptors at most: down by name, back up through "..".
void remove_below(const std::string& path, dev_t dev) {
  struct stat st;
  if (lstat(path.c_str(), &st) < 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  // Listing a folder and removing its entries need all three owner bits, so they are added first;
  // the other mode bits stay as they were.
  if ((st.st_mode & 0700) != 0700) chmod(path.c_str(), (st.st_mode & 07777) | 0700);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> names;                      // from path down to fd
  // pending[i] holds the sub-folders still to visit at depth i, so pending has one element more
  // than names. For path/a/b the walk goes down to names {a, b}, then removes b from a, a from
  // path, and last path itself.
  std::vector<std::vector<std::string>> pending = {clear_files(fd, dev)};
  for (;;) {
    if (!pending.back().empty()) {
      std::string name = pending.back().back();
      pending.back().pop_back();
      int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // A sub-folder that can't be opened is skipped. It stays on disk, so removing the folders
      // above it fails as well, without a message.
      if (child < 0) continue;
      close(fd);
      fd = child;
      names.push_back(name);
      pending.push_back(clear_files(fd, dev));
      continue;
    }
    if (names.empty()) break;
    // The parent must be opened before fd is closed, since ".." is looked up from fd. The emptied
    // folder is then removed by name from its parent.
    int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (parent < 0) return;
    fd = parent;
    unlinkat(fd, names.back().c_str(), AT_REMOVEDIR);
    names.pop_back();
    pending.pop_back();
  }
  close(fd);
  rmdir(path.c_str());
}

// The running test's folder: plain pointers, so nothing runs before main.
TempDir* g_test_dir = nullptr;
// The test for which g_test_dir was made, or null when it was made outside a test. test_dir()
// compares it with the current test to spot a folder left from elsewhere.
const ::testing::TestInfo* g_test_dir_owner = nullptr;
bool g_listener_added = false;

// Deletes the shared folder at the end of each test. OnTestEnd comes after the fixture's TearDown,
// so the folder can still be used there.
class TestDirRemover : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    delete g_test_dir;
    g_test_dir = nullptr;
    g_test_dir_owner = nullptr;
  }
};

}  // namespace

// mkdtemp replaces the X's in place, so it gets a writable copy with its own terminating null. On
// failure path_ stays empty, which tells the destructor that there is nothing to remove.
TempDir::TempDir() {
  std::string tmpl = temp_base() + "/vxt-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp '" << tmpl << "': " << strerror(errno);
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0) remove_below(path_, st.st_dev);
}

std::string TempDir::file(std::string_view rel) const { return join(path_, rel); }

void TempDir::write(std::string_view rel, std::string_view data, mode_t mode) const {
  write_file(file(rel), data, mode);
}

std::string TempDir::read(std::string_view rel) const { return read_file(file(rel)); }

bool TempDir::exists(std::string_view rel) const { return path_exists(file(rel)); }

void TempDir::mkdir(std::string_view rel, mode_t mode) const { make_dirs(file(rel), mode); }

// Only the link's own parent folders are made. The target is stored as given and not looked up, so
// it may be relative or missing.
void TempDir::symlink(std::string_view target, std::string_view rel) const {
  std::string path = file(rel);
  make_dirs(parent_of(path));
  if (::symlink(std::string(target).c_str(), path.c_str()) < 0)
    ADD_FAILURE() << "symlink '" << path << "': " << strerror(errno);
}

// Reuses the folder while the same test runs; otherwise drops the old one and makes a new one. The
// reference is therefore good only until the test ends.
TempDir& test_dir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (g_test_dir && g_test_dir_owner != info) {
    delete g_test_dir;
    g_test_dir = nullptr;
  }
  if (!g_test_dir) {
    g_test_dir = new TempDir;
    g_test_dir_owner = info;
  }
  // The listener is added once per process; googletest owns it from then on and deletes it.
  if (!g_listener_added) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestDirRemover);
    g_listener_added = true;
  }
  return *g_test_dir;
}

// Recurses upwards until stat finds something, then makes the missing folders on the way back. For
// /t/a/b with only /t present, it makes /t/a and then /t/a/b. EEXIST is accepted, as the name may
// have appeared since the stat.
void make_dirs(const std::string& path, mode_t mode) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) == 0) return;
  make_dirs(parent_of(path), mode);
  if (::mkdir(path.c_str(), mode) < 0 && errno != EEXIST)
    ADD_FAILURE() << "mkdir '" << path << "': " << strerror(errno);
}

void write_file(const std::string& path, std::string_view data, mode_t mode) {
  make_dirs(parent_of(path));
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    ADD_FAILURE() << "can't create '" << path << "': " << strerror(errno);
    return;
  }
  size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data, so done counts what has been accepted and the loop
    // goes on from there.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "write '" << path << "': " << strerror(errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // open() applies the umask; the caller asked for this mode.
  fchmod(fd, mode);
  close(fd);
}

// When the file can't be opened, *data is left as it was; it is cleared only after a successful
// open.
bool read_file_if_exists(const std::string& path, std::string* data) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  data->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

std::string read_file(const std::string& path) {
  std::string data;
  if (!read_file_if_exists(path, &data))
    ADD_FAILURE() << "can't read '" << path << "': " << strerror(errno);
  return data;
}

// A symbolic link counts as existing even when its target is missing.
bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) remove_below(path, st.st_dev);
}

int make_deep_tree(const std::string& top, int levels, const char* name,
                   const std::function<void(int fd, int level)>& at_level) {
  if (::mkdir(top.c_str(), 0755) != 0) {
    ADD_FAILURE() << "mkdir " << top << ": " << strerror(errno);
    return -1;
  }
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; fd >= 0; ++i) {
    if (at_level) at_level(fd, i);
    // Checked after at_level has seen the directory and before the next is made. With levels 2,
    // at_level gets 0 (top), 1 and 2, and the descriptor of level 2 is returned still open.
    if (i == levels) return fd;
    int next = -1;
    if (mkdirat(fd, name, 0755) == 0) next = openat(fd, name, O_RDONLY | O_DIRECTORY);
    if (next < 0) ADD_FAILURE() << "level " << i << " of " << top << ": " << strerror(errno);
    close(fd);
    fd = next;
  }
  return -1;
}

int deep_tree_levels(const std::string& top, const char* name, const char* file,
                     std::string* contents) {
  contents->clear();
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  int levels = 0;
  // Goes down until name can't be opened as a directory; O_NOFOLLOW makes a symbolic link of that
  // name end the count too. One descriptor is held between steps, whatever the depth.
  for (int next; (next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW)) >= 0; ++levels) {
    close(fd);
    fd = next;
  }
  int in = openat(fd, file, O_RDONLY);
  if (in >= 0) {
    char buffer[256];
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) contents->append(buffer, size_t(n));
    close(in);
  }
  close(fd);
  return levels;
}

void write_file_at(int dir_fd, const char* name, std::string_view data) {
  int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "create " << name << ": " << strerror(errno);
    return;
  }
  // A single write is expected to take everything, so a short count is reported as a failure as
  // well.
  if (write(fd, data.data(), data.size()) != ssize_t(data.size()))
    ADD_FAILURE() << "write " << name << ": " << strerror(errno);
  close(fd);
}

}  // namespace vxt
