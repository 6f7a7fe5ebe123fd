// mv: renames, or copies and removes across file systems.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/io.h"
#include "vorbix/options.h"
#include "vorbix/text.h"

namespace {

// Picks the form of the command in mv_main, then moves each source by itself. move_into builds the
// path inside a directory and hands it to move_one, which settles whether an existing destination
// may be replaced and tries rename. Only when rename says EXDEV does move_across copy the tree and
// delete the source. Each step returns 0 or 1, and mv_main ORs these, so one failure doesn't stop
// the remaining sources.
enum : uint32_t {
  MV_FORCE = 1u << 0,
  MV_INTERACTIVE = 1u << 1,
  MV_NO_CLOBBER = 1u << 2,
  MV_NO_TARGET_DIRECTORY = 1u << 3,
  MV_TARGET_DIRECTORY = 1u << 4,
};

constexpr char mv_long_options[] =
    "interactive\0\0i"
    "force\0\0f"
    "no-clobber\0\0n"
    "no-target-directory\0\0T"
    "target-directory\0\1t";

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// rename failed with EXDEV: copy everything, and only then remove the source.
int move_across(const char* source, const char* destination) {
  struct stat source_status;
  // lstat, so a source that is a symbolic link is judged as the link itself.
  if (lstat(source, &source_status) != 0) {
    report_errno("can't rename '%s'", source);
    return 1;
  }
  struct stat dest_status;
  if (lstat(destination, &dest_status) == 0) {
    // A bind mount shows one file under two mounts: rename says EXDEV, and
    // unlinking the "destination" would delete the source.
    if (same_file(source_status, dest_status)) {
      report_error("'%s' and '%s' are the same file", source, destination);
      return 1;
    }
    struct stat followed;
    // Follows links, unlike the lstat above: a link to a directory counts as a directory, and a
    // dangling link as a non-directory.
    bool dest_is_directory = stat(destination, &followed) == 0 && S_ISDIR(followed.st_mode);
    bool source_is_directory = S_ISDIR(source_status.st_mode);
    if (dest_is_directory != source_is_directory) {
      report_error("can't overwrite %sdirectory with %sdirectory", dest_is_directory ? "" : "non-",
                   dest_is_directory ? "non-" : "");
      return 1;
    }
    // unlink takes no directories, so an existing real directory at the destination ends the move
    // here, before anything is copied.
    if (unlink(destination) != 0) {
      report_errno("can't remove '%s'", destination);
      return 1;
    }
  }
  if (copy_path(source, destination, FILEOP_PRESERVE | FILEOP_RECURSE) != 0) {
    // The source is untouched; what the failed copy made is no use to anyone.
    remove_path(destination, FILEOP_RECURSE | FILEOP_FORCE);
    return 1;
  }
  // If the source can't be fully removed, the finished copy stays and the result is 1.
  return remove_path(source, FILEOP_RECURSE | FILEOP_FORCE) == 0 ? 0 : 1;
}

// Returns 0 also when the move is skipped, by -n or by a refused prompt; the source then stays
// where it is.
int move_one(const char* source, const char* destination, uint32_t options) {
  struct stat status;
  if (stat(destination, &status) == 0) {
    if (options & MV_NO_CLOBBER) return 0;
    // -f never asks and -i does. With neither, the question comes only for a destination that
    // isn't writable, and only if standard input is a terminal that can answer.
    if (!(options & MV_FORCE) &&
        ((options & MV_INTERACTIVE) || (access(destination, W_OK) != 0 && isatty(0)))) {
      fflush(nullptr);
      fprintf(stderr, "mv: overwrite '%s'? ", destination);
      if (!ask_yes()) return 0;
    }
  } else if (errno != ENOENT) {
    // ENOENT just means there is nothing to overwrite. Other errors stop here, such as ENOTDIR
    // when the target of several sources is a plain file.
    report_errno("can't stat '%s'", destination);
    return 1;
  }
  if (rename(source, destination) == 0) return 0;
  if (errno == EXDEV) return move_across(source, destination);
  report_errno("can't rename '%s'", source);
  return 1;
}

int move_into(char* source, const char* directory, uint32_t options) {
  char* destination = concat_path(directory, last_path_component_strip(source));
  int result = move_one(source, destination, options);
  free(destination);
  return result;
}

}  // namespace

int mv_main(int, char** argv) {
  const char* target_directory = nullptr;
  uint32_t options = scan_options_long(argv,
                                       "^finTt:v"
                                       "\0"
                                       "-1:f-in:i-fn:n-fi:t--T:T--t",
                                       mv_long_options, &target_directory);
  char** operands = argv + optind;
  int count = 0;
  while (operands[count]) ++count;
  int status = 0;

  // With -t every operand is a source, so this must come before the last one is taken as the
  // target.
  if (options & MV_TARGET_DIRECTORY) {
    for (int i = 0; i < count; ++i) status |= move_into(operands[i], target_directory, options);
    return status;
  }
  if (count < 2 || (count > 2 && (options & MV_NO_TARGET_DIRECTORY))) show_usage();
  const char* target = operands[count - 1];
  if (count == 2) {
    struct stat status_of_target;
    // A target that is missing or no directory is the new name itself: "mv a b" renames a to b,
    // but gives b/a if b is a directory.
    if (stat(target, &status_of_target) != 0 || !S_ISDIR(status_of_target.st_mode))
      return move_one(operands[0], target, options);
    if (options & MV_NO_TARGET_DIRECTORY) {
      struct stat source_status;
      // With -T a directory may only be replaced by a directory. A source that stat can't find
      // passes through, so that move_one reports it.
      if (stat(operands[0], &source_status) == 0 && !S_ISDIR(source_status.st_mode))
        die("'%s' is a directory", target);
      return move_one(operands[0], target, options);
    }
    return move_into(operands[0], target, options);
  }
  for (int i = 0; i < count - 1; ++i) status |= move_into(operands[i], target, options);
  return status;
}
