// Fresh temporary folders: one per test (test_dir()) and any number of
// private ones (TempDir), each removed with everything in it.
#pragma once

#include <sys/types.h>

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

}  // namespace vxt
