// tar's private types: the archive handle shared by reading (list,
// extract) and creation, and the header layout.
//
//   offset size field          offset size field
//        0  100 name              257    6 magic ("ustar\0" or "ustar ")
//      100    8 mode              263    2 version
//      108    8 uid               265   32 uname
//      116    8 gid               297   32 gname
//      124   12 size              329    8 devmajor
//      136   12 mtime             337    8 devminor
//      148    8 checksum          345  155 prefix
//      156    1 typeflag          500   12 padding
//      157  100 linkname
// Numbers are octal text, or base-256 when the first byte has its top bit.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

inline constexpr size_t TAR_BLOCK = 512;
inline constexpr size_t TAR_NAME_MAX = 4095;  // longest name or link we accept
inline constexpr size_t TAR_KEPT_FOLDERS = 32;

enum : unsigned {
  TAR_CREATE = 0x1,
  TAR_EXTRACT = 0x2,
  TAR_LIST = 0x4,
  TAR_TO_STDOUT = 0x8,     // -O
  TAR_NO_OWNER = 0x10,     // -o
  TAR_KEEP_OLD = 0x20,     // -k
  TAR_GZIP = 0x40,         // -z, or -a with a name ending in "gz"
  TAR_DEREFERENCE = 0x80,  // -h
  TAR_RESTORE_MODE = 0x100,  // running as root
};

// A name of the include or exclude list, and whether anything matched it.
struct TarPattern {
  std::string text;
  bool matched = false;
};

struct TarEntry {
  std::string name;
  std::string link;  // empty: none
  mode_t mode = 0;   // permission bits and file type
  uid_t uid = 0;
  gid_t gid = 0;
  uint64_t size = 0;
  int64_t mtime = 0;
  dev_t device = 0;
  bool hard_link = false;
};

struct DeferredLink {
  bool hard;
  std::string name;
  std::string target;
};

// A directory whose owner, mode and times are set after the whole archive:
// members extracted into it later would change its times, and a mode
// without write permission would keep them out.
struct DeferredDirectory {
  std::string name;
  size_t depth;  // components: the deepest are done first
  uid_t uid;
  gid_t gid;
  mode_t mode;   // permission bits to set
  bool set_mode;
  int64_t mtime;
};

struct TarArchive {
  int fd = -1;
  unsigned flags = 0;
  int verbosity = 0;
  std::vector<TarPattern> include;
  std::vector<TarPattern> exclude;
  std::vector<DeferredLink> deferred;
  std::vector<DeferredDirectory> directories;
  mode_t umask = 022;
  std::string long_name, long_link;
  bool has_long_name = false, has_long_link = false;
  uint64_t offset = 0;
  size_t in_start = 0, in_end = 0;  // what is left in the input buffer
  bool end_marker = false;
  bool can_seek = true;      // false for pipes, standard input, the decompressor
  bool warned_prefix = false;
  int root_fd = -1;          // the extraction folder
  // The folders of the last path below it, outermost first, kept open
  // (at most TAR_KEPT_FOLDERS, deeper ones one at a time in deep_fd).
  std::vector<std::string> parent_names;
  std::vector<int> parent_fds;
  int deep_fd = -1;
  int status = 0;
  pid_t child = -1;          // decompressor or compressor

  TarArchive() = default;
  TarArchive(const TarArchive&) = delete;
  TarArchive& operator=(const TarArchive&) = delete;
  // Also when the applet dies inside another's process.
  ~TarArchive();
};

// Drops leading "/", "../" and everything up to the last "/../", with the
// one-time warning. The result may still be ".." or end in "/..".
std::string strip_unsafe_prefix(TarArchive& a, const std::string& name);
// True when a component of the name is "..".
bool has_dotdot_component(const std::string& name);

// Reading: list or extract the whole archive. Returns the exit status.
int tar_read_archive(TarArchive& a);
// Creation: every include entry into the archive open on a.fd (standard
// output when to_stdout). Returns the exit status.
int tar_create_archive(TarArchive& a, bool to_stdout);
