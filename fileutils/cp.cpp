// cp: copies files and trees; the work is copy_path's.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <unistd.h>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/options.h"
#include "vorbix/text.h"

namespace {

// The low bits are FileOpFlags; these are the rest.
enum : uint32_t {
  // The option and the copy flag in this position have opposite senses, so cp_main flips the bit:
  // no options turns 0 into 2 (follow links), and -d turns 2 into 0.
  CP_NO_DEREFERENCE = 1u << 1,
  CP_RECURSIVE = 1u << 2,
  CP_FOLLOW_ALL = 1u << 8,
  CP_NO_TARGET_DIRECTORY = 1u << 15,
  CP_TARGET_DIRECTORY = 1u << 16,
};

constexpr unsigned FILEOP_ALL = FILEOP_PRESERVE | FILEOP_DEREFERENCE | FILEOP_RECURSE |
                                FILEOP_FORCE | FILEOP_INTERACTIVE | FILEOP_NO_CLOBBER |
                                FILEOP_MAKE_HARDLINK | FILEOP_MAKE_SYMLINK |
                                FILEOP_DEREF_TOPLEVEL | FILEOP_UPDATE;

enum Kind { KIND_MISSING, KIND_DIRECTORY, KIND_OTHER };

// false (reported) for a failure other than a missing file.
bool kind_of(const char* path, bool follow, Kind* kind) {
  // A dangling link looked up with follow set also fails with ENOENT, so it counts as missing.
  // *kind is written only when the result is true.
  struct stat status;
  if ((follow ? stat(path, &status) : lstat(path, &status)) == 0) {
    *kind = S_ISDIR(status.st_mode) ? KIND_DIRECTORY : KIND_OTHER;
    return true;
  }
  if (errno == ENOENT) {
    *kind = KIND_MISSING;
    return true;
  }
  report_errno("can't stat '%s'", path);
  return false;
}

// Copies source under its own last component, so "a/b" into "d" becomes "d/b". The joined path is
// freed here.
int copy_into(char* source, const char* directory, unsigned flags) {
  char* destination = concat_path(directory, last_path_component_strip(source));
  int result = copy_path(source, destination, flags);
  free(destination);
  return result;
}

}  // namespace

int cp_main(int, char** argv) {
  const char* target_directory = nullptr;
  // A letter's place in the string is its bit number: T is the sixteenth, hence 1 << 15.
  // Reordering the letters would break the constants above.
  uint32_t options = scan_options(argv,
                                  "^pdRfinlsLHarPvuTt:"
                                  "\0"
                                  "-1:l--s:s--l:Pd:rRd:Rd:apdR",
                                  &target_directory);
  // -d, -P, -R, -r and -a all mean "do not follow links"; -L overrides them.
  unsigned flags = (options ^ CP_NO_DEREFERENCE) & FILEOP_ALL;
  if (options & CP_FOLLOW_ALL) flags |= FILEOP_DEREFERENCE;
  // The source is classified as it will be copied: under -d, a link to a directory is KIND_OTHER.
  const bool follow_source = flags & (FILEOP_DEREFERENCE | FILEOP_DEREF_TOPLEVEL);

  char** operands = argv + optind;
  int count = 0;
  while (operands[count]) ++count;
  int status = 0;

  // With -t every operand is a source, and one failure does not stop the rest.
  if (options & CP_TARGET_DIRECTORY) {
    for (int i = 0; i < count; ++i)
      if (copy_into(operands[i], target_directory, flags) != 0) status = 1;
    return status;
  }
  if (count < 2) show_usage();
  const char* target = operands[count - 1];
  if (count == 2) {
    Kind source_kind, target_kind;
    if (!kind_of(operands[0], follow_source, &source_kind) ||
        !kind_of(target, true, &target_kind))
      return 1;
    // A missing source also ends here when the target is an existing directory.
    if ((options & CP_NO_TARGET_DIRECTORY) && target_kind == KIND_DIRECTORY &&
        source_kind != KIND_DIRECTORY)
      die("'%s' is a directory", target);
    // A file onto a missing name or another file uses the target as given, as does a directory
    // copied with -R to a missing name. A file or directory given an existing directory goes
    // inside it, unless -T is set.
    bool to_target_itself =
        (source_kind != KIND_DIRECTORY && target_kind != KIND_DIRECTORY) ||
        ((options & CP_RECURSIVE) && source_kind == KIND_DIRECTORY &&
         target_kind == KIND_MISSING) ||
        (options & CP_NO_TARGET_DIRECTORY);
    if (to_target_itself) return copy_path(operands[0], target, flags) == 0 ? 0 : 1;
    return copy_into(operands[0], target, flags) == 0 ? 0 : 1;
  }
  // -T names a single destination, so it cannot serve several sources.
  if (options & CP_NO_TARGET_DIRECTORY) show_usage();
  for (int i = 0; i < count - 1; ++i)
    if (copy_into(operands[i], target, flags) != 0) status = 1;
  return status;
}
