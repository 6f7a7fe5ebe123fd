// Operations on whole paths and trees: copying and removing with the cp and
// rm semantics, making directories with their parents, walking a tree with
// callbacks, remembering files already seen, and chmod-style mode texts.
//
// None of these routines exits: each reports its own failures and returns a
// failure value. The tree routines keep going after a failing entry and work
// on trees of any depth: they reach entries relative to open directories
// (at most a bounded number of them open at once), so a path longer than
// PATH_MAX is no obstacle.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// cp's option letters are ordered so that its result bits are these flags.
enum FileOpFlags : unsigned {
  FILEOP_PRESERVE = 0x1,         // permission bits (unmasked), owner, group, times
  FILEOP_DEREFERENCE = 0x2,      // follow symbolic links (stat, not lstat)
  FILEOP_RECURSE = 0x4,          // descend; recreate special files instead of reading them
  FILEOP_FORCE = 0x8,            // remove: no questions, a missing path is no error
  FILEOP_INTERACTIVE = 0x10,     // ask before overwriting or removing
  FILEOP_NO_CLOBBER = 0x20,      // copy: leave an existing destination alone
  FILEOP_MAKE_HARDLINK = 0x40,   // copy: hard links instead of copies
  FILEOP_MAKE_SYMLINK = 0x80,    // copy: symbolic links instead of copies
  FILEOP_DEREF_TOPLEVEL = 0x200, // copy: follow the named source only, not links inside it
  FILEOP_UPDATE = 0x4000,        // copy: skip when the destination is not older
};

// 0 on success or when skipped, -1 on failure (a message was printed).
int copy_path(const char* source, const char* destination, unsigned flags);
int remove_path(const char* path, unsigned flags);
// mode -1 leaves the mode to the umask. 0 or -1.
int make_directory(const char* path, long mode, bool parents);
// After a failed creation of destination (errno says why): asks first with
// FILEOP_INTERACTIVE, then unlinks. 1: gone, try again; 0: the user said no;
// -1: failure, reported as "can't create '<destination>'" with the creation's
// error.
int ask_and_unlink(const char* destination, unsigned flags);

// The new mode for a chmod-style text (octal, or clauses like u+x,go-w)
// applied to current, which includes the file-type bits (kept unchanged by
// the symbolic forms; an octal text gives just its number). -1 for a text
// that is not a mode.
long parse_mode(const char* text, mode_t current);

// Files already seen, by device, inode and whether they are directories; one
// table for the whole process. add stores a name (null is stored as ""); find
// gives the name of the latest matching record, or null. Records are never
// removed, except by inode_table_clear (for programs that run several
// independent copies in one process, such as tests).
void inode_table_add(const struct stat* status, const char* name);
const char* inode_table_find(const struct stat* status);
void inode_table_clear();

enum : unsigned {
  WALK_RECURSE = 0x1,
  WALK_FOLLOW_LINKS = 0x2,     // stat everything; a directory that is its own ancestor fails (ELOOP)
  WALK_FOLLOW_TOPLEVEL = 0x4,  // stat the starting path only
  WALK_DEPTH_FIRST = 0x8,      // directory action after the directory's entries
  WALK_QUIET = 0x10,           // no "<path>: <error>" lines from the walk itself
  WALK_DANGLING_OK = 0x20,     // a dangling link is given to the file action
  // Entries whose type the directory listing gives are not stat'ed unless
  // the walk needs it (directories still are): the file action then gets a
  // null status and finds the type in WalkState::type; walk_stat fetches the
  // rest on demand.
  WALK_LAZY_STAT = 0x40,
};
// Action results: 0 failure, 1 success, and for a directory action called
// before the entries WALK_SKIP: success without descending.
enum : int { WALK_SKIP = 2 };

struct WalkState;
using WalkAction = int (*)(WalkState* state, const char* path, const struct stat* status);

struct WalkState {
  unsigned flags;
  int depth;  // 0 for the starting path
  WalkAction file_action;  // null counts as success
  WalkAction dir_action;   // null counts as success
  void* user_data;
  // Valid during an action: the entry is dir_fd/name, where dir_fd is an
  // open directory (AT_FDCWD at depth 0, where name is the whole path). Use
  // them with the *at calls; path may be longer than the kernel accepts.
  int dir_fd;
  const char* name;
  // Null: descend into every directory. Otherwise asked, with the
  // directory's status, before its entries are read, in either order;
  // WALK_SKIP keeps the walk out (a depth-first directory action is still
  // called, at once). Its other results are ignored.
  WalkAction enter_check;
  // Valid during an action: the entry's S_IFMT bits, 0 when unknown. Filled
  // by the walk; not to be set by callers.
  mode_t type;
  const struct stat* status;  // the entry's status once known, else null
  struct stat status_buffer;
};

// 1 on success, 0 when anything failed.
int walk_tree(WalkState* state, const char* path);

// During an action: the entry's status as the walk would have stat'ed it
// (the same link following), fetched once per entry. Null with errno set
// when the stat fails; nothing is printed.
const struct stat* walk_stat(WalkState* state);
