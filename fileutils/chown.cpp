// chown and chgrp: change the owner and group of files, with -R of trees.
// chgrp is chown with its group operand written as ":group".
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vorbix/diag.h"
#include "vorbix/filetree.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"
#include "vorbix/users.h"

namespace {

enum : uint32_t { CHOWN_RECURSIVE = 1u << 0, CHOWN_NO_DEREFERENCE = 1u << 1 };

// -1 for a part left as it is.
struct Ownership {
  uid_t uid = uid_t(-1);
  gid_t gid = gid_t(-1);
  bool no_dereference = false;
  int status = 0;
};

bool parse_decimal_id(const char* text, unsigned* id) {
  if (!*text) return false;
  *id = strtou_strict(text, nullptr, 10);
  return errno == 0;
}

// [user][:[group]]; '.' may stand for ':'.
void parse_owner(char* text, Ownership* owner) {
  // A '.' only separates when there is no ':', so "first.last:staff" keeps
  // the user name whole.
  if (!strchr(text, ':')) {
    if (char* dot = strchr(text, '.')) *dot = ':';
  }
  char* colon = strchr(text, ':');
  if (!colon) {
    owner->uid = number_or_name(text, user_id_or_die);
    return;
  }
  if (colon == text) {
    owner->gid = number_or_name(text + 1, group_id_or_die);
    return;
  }
  *colon = '\0';
  const char* user = text;
  const char* group = colon + 1;
  unsigned id;
  struct passwd* account = nullptr;
  if (parse_decimal_id(user, &id)) {
    owner->uid = id;
    account = getpwuid(id);
  } else {
    account = getpwnam(user);
    if (!account) {
      *colon = ':';
      die("unknown user/group %s", text);
    }
    owner->uid = account->pw_uid;
  }
  if (!*group) {
    // "user:" takes the user's login group; a bare number is its own group.
    owner->gid = account ? account->pw_gid : gid_t(id);
    return;
  }
  if (parse_decimal_id(group, &id)) {
    owner->gid = id;
    return;
  }
  struct group* entry = getgrnam(group);
  if (!entry) {
    *colon = ':';
    die("unknown user/group %s", text);
  }
  owner->gid = entry->gr_gid;
}

int change_owner(WalkState* state, const char* path, const struct stat*) {
  Ownership* owner = static_cast<Ownership*>(state->user_data);
  // Below the top, a link is changed itself: following it would let whoever
  // can write in the tree point root's chown at any file.
  int flags = (owner->no_dereference || state->depth > 0) ? AT_SYMLINK_NOFOLLOW : 0;
  if (fchownat(state->dir_fd, state->name, owner->uid, owner->gid, flags) != 0) {
    report_errno_text(path);
    owner->status = 1;
  }
  return 1;
}

}  // namespace

int chown_main(int, char** argv) {
  uint32_t options = scan_options(argv,
                                  "^Rh"
                                  "\0"
                                  "-2");
  Ownership owner;
  owner.no_dereference = options & CHOWN_NO_DEREFERENCE;
  parse_owner(argv[optind], &owner);

  WalkState walk{};
  walk.flags = WALK_DEPTH_FIRST | ((options & CHOWN_RECURSIVE) ? unsigned(WALK_RECURSE) : 0u);
  walk.file_action = change_owner;
  walk.dir_action = change_owner;
  walk.user_data = &owner;
  for (char** file = argv + optind + 1; *file; ++file)
    if (!walk_tree(&walk, *file)) owner.status = 1;
  return owner.status;
}

int chgrp_main(int argc, char** argv) {
  for (char** arg = argv + 1; *arg; ++arg) {
    if ((*arg)[0] == '-') continue;
    *arg = format_or_die(":%s", *arg);
    break;
  }
  return chown_main(argc, argv);
}
