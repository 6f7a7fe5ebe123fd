// ln: makes hard or symbolic links.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"
#include "vorbix/text.h"

namespace {

enum : uint32_t {
  LN_SYMBOLIC = 1u << 0,
  LN_FORCE = 1u << 1,
  LN_NO_DEREFERENCE = 1u << 2,
  LN_BACKUP = 1u << 3,
  LN_VERBOSE = 1u << 5,
  LN_NO_TARGET_DIRECTORY = 1u << 6,
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "dir/" and "name" of a path; dir is "." when there is no '/'.
void split_path(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// Whether two paths name the same directory entry (not just the same file).
bool same_entry(const std::string& a, const std::string& b) {
  std::string dir_a, name_a, dir_b, name_b;
  split_path(a, &dir_a, &name_a);
  split_path(b, &dir_b, &name_b);
  if (name_a != name_b) return false;
  char* real_a = real_path(dir_a.c_str());
  char* real_b = real_path(dir_b.c_str());
  bool same = real_a && real_b && strcmp(real_a, real_b) == 0;
  free(real_a);
  free(real_b);
  return same;
}

// Whether unlinking link_name would destroy what the new link is to reach:
// `ln -f a a` would unlink a and then have nothing to link to, and
// `ln -sf a a` would leave a link pointing at itself.
bool is_link_source(const char* source, const char* link_name, bool symbolic) {
  struct stat existing;
  if (lstat(link_name, &existing) != 0) return false;
  struct stat status;
  if (!symbolic) return lstat(source, &status) == 0 && same_file(status, existing);
  // The contents of a symbolic link count from the folder that holds it.
  std::string reached = source;
  if (source[0] != '/') {
    const char* slash = strrchr(link_name, '/');
    if (slash) reached.insert(0, link_name, size_t(slash - link_name + 1));
  }
  if (same_entry(reached, link_name)) return true;
  // Through other links to the only name of the file.
  return existing.st_nlink == 1 && stat(reached.c_str(), &status) == 0 &&
         same_file(status, existing);
}

int make_one_link(char* source, const char* target, uint32_t options, const char* suffix) {
  const bool symbolic = options & LN_SYMBOLIC;
  struct stat status;
  bool look_without_following = options & (LN_NO_DEREFERENCE | LN_NO_TARGET_DIRECTORY);
  int looked = look_without_following ? lstat(target, &status) : stat(target, &status);
  std::string link_name = target;
  if (looked == 0 && S_ISDIR(status.st_mode)) {
    if (options & LN_NO_TARGET_DIRECTORY) die("'%s' is a directory", target);
    char* copy = strdup_or_die(source);
    char* joined = concat_path(target, last_path_component_strip(copy));
    link_name = joined;
    free(joined);
    free(copy);
  }
  const char* name = link_name.c_str();

  if (!symbolic && stat(source, &status) != 0 &&
      !(lstat(source, &status) == 0 && S_ISLNK(status.st_mode))) {
    report_errno_text(source);
    return 1;
  }
  // With -b the old file survives as the backup; -f would lose it.
  if ((options & (LN_FORCE | LN_BACKUP)) == LN_FORCE && is_link_source(source, name, symbolic)) {
    report_error("'%s' and '%s' are the same file", source, name);
    return 1;
  }
  if (options & LN_BACKUP) {
    std::string backup = link_name + suffix;
    if (rename(name, backup.c_str()) != 0 && errno != ENOENT) {
      report_errno_text(name);
      return 1;
    }
    unlink(name);
  } else if (options & LN_FORCE) {
    unlink(name);
  }
  if (options & LN_VERBOSE) printf("'%s' -> '%s'\n", name, source);
  if ((symbolic ? symlink(source, name) : link(source, name)) != 0) {
    report_errno_text(name);
    return 1;
  }
  return 0;
}

}  // namespace

int ln_main(int, char** argv) {
  const char* suffix = "~";
  uint32_t options = scan_options(argv,
                                  "^sfnbS:vT"
                                  "\0"
                                  "-1",
                                  &suffix);
  char** operands = argv + optind;
  int count = 0;
  while (operands[count]) ++count;
  if ((options & LN_NO_TARGET_DIRECTORY) && count > 2) die("-T accepts 2 args max");

  int status = 0;
  if (count == 1) {
    char* copy = strdup_or_die(operands[0]);
    status = make_one_link(operands[0], last_path_component_strip(copy), options, suffix);
    free(copy);
    return status;
  }
  const char* target = operands[count - 1];
  for (int i = 0; i < count - 1; ++i)
    status |= make_one_link(operands[i], target, options, suffix);
  return status;
}
