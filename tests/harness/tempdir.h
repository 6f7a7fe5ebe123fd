// Fresh temporary folders: one per test (test_dir()) and any number of
// private ones (TempDir), each removed with everything in it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace vxt {

class TempDir {
 public:
  TempDir();   // a new empty folder under $TMPDIR or /tmp
  ~TempDir();  // removes it, even with unwritable folders inside
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel; rel may be empty.
  std::string file(std::string_view rel) const;

  // The helpers below take paths relative to the folder; missing parent
  // folders are made. A failing call is a test failure.
  void write(std::string_view rel, std::string_view data, mode_t mode = 0644) const;
  std::string read(std::string_view rel) const;
  bool exists(std::string_view rel) const;
  void mkdir(std::string_view rel, mode_t mode = 0755) const;
  void symlink(std::string_view target, std::string_view rel) const;

 private:
  std::string path_;
};

// The temporary folder of the running test: made on first use, removed when
// the test ends. The default HOME and working folder of every run.
TempDir& test_dir();

// Absolute-path forms. write_file makes missing parent folders.
void write_file(const std::string& path, std::string_view data, mode_t mode = 0644);
std::string read_file(const std::string& path);  // a test failure when unreadable
bool read_file_if_exists(const std::string& path, std::string* data);
bool path_exists(const std::string& path);       // lstat succeeds
void make_dirs(const std::string& path, mode_t mode = 0755);
// Removes a file or a tree without following symbolic links or crossing
// into other file systems.
void remove_tree(const std::string& path);

// Makes top (which must not exist) and `levels` directories named name, each
// inside the one before, relative to open directories: the bottom may lie
// deeper than any path reaches. at_level(fd, i) sees every level, 0 for top.
// Returns the bottom's descriptor for the caller to fill and close; -1 after
// a test failure.
int make_deep_tree(const std::string& top, int levels, const char* name,
                   const std::function<void(int fd, int level)>& at_level = nullptr);
// How many directories named name lie one inside the other below top (-1
// when top is missing); *contents gets the bottom's file `file` (empty when
// there is none).
int deep_tree_levels(const std::string& top, const char* name, const char* file,
                     std::string* contents);
// Writes data to the file name in directory dir_fd; a failure is a test failure.
void write_file_at(int dir_fd, const char* name, std::string_view data);

}  // namespace vxt
