// chmod: changes permission bits, with -R through whole trees.
#include <string.h>
#include <unistd.h>
#include <sys/stat.h>

#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/options.h"

namespace {

enum : uint32_t { CHMOD_RECURSIVE = 1u << 0 };

struct ChmodRun {
  const char* mode_text;
  int status;
};

int change_mode(WalkState* state, const char* path, const struct stat* status) {
  ChmodRun* run = static_cast<ChmodRun*>(state->user_data);
  struct stat followed;
  if (state->depth > 0) {
    // Links inside a tree are not followed out of it; their own mode means nothing.
    if (S_ISLNK(status->st_mode)) return 1;
  } else {
    if (stat(path, &followed) != 0) {
      report_errno_text(path);
      run->status = 1;
      return 1;
    }
    status = &followed;
  }
  long mode = parse_mode(run->mode_text, status->st_mode);
  if (mode < 0) die("invalid mode '%s'", run->mode_text);
  // Inside a tree the entry is reached relative to its open directory: deep
  // paths outgrow what chmod(path) accepts.
  if (fchmodat(state->dir_fd, state->name, mode_t(mode) & 07777, 0) != 0) {
    report_errno_text(path);
    run->status = 1;
  }
  return 1;
}

}  // namespace

int chmod_main(int, char** argv) {
  // A mode like -w looks like an option: hide the first such argument from
  // the option parser by making it "aw" for the while.
  char* disguised = nullptr;
  for (char** arg = argv + 1; *arg; ++arg) {
    const char* a = *arg;
    if (strcmp(a, "-") == 0 || strncmp(a, "--", 2) == 0 || strncmp(a, "-R", 2) == 0) continue;
    if (a[0] != '-') break;
    disguised = *arg;
    disguised[0] = 'a';
    break;
  }
  uint32_t options = scan_options(argv,
                                  "^R"
                                  "\0"
                                  "-2");
  if (disguised) disguised[0] = '-';

  ChmodRun run{argv[optind], 0};
  if (parse_mode(run.mode_text, 0) < 0) die("invalid mode '%s'", run.mode_text);
  WalkState walk{};
  walk.flags = (options & CHMOD_RECURSIVE) ? unsigned(WALK_RECURSE) : 0u;
  walk.file_action = change_mode;
  walk.dir_action = change_mode;
  walk.user_data = &run;
  for (char** file = argv + optind + 1; *file; ++file)
    if (!walk_tree(&walk, *file)) run.status = 1;
  return run.status;
}
