// id: user and group identities of the process or of an account.
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "vorbix/diag.h"
#include "vorbix/options.h"
#include "vorbix/users.h"

namespace {

// Gathers real and effective ids and a group list, from the named account or else from the calling
// process, then prints one id, the groups or the full line. Each id goes through print_id, which
// is handed the lookup for its kind. The short forms or its results into the exit status, so a
// name missing under -n gives 1; the full line ignores them.
enum : uint32_t {
  ID_REAL = 1 << 0,
  ID_NAMES = 1 << 1,
  ID_USER = 1 << 2,
  ID_GROUP = 1 << 3,
  ID_GROUPS = 1 << 4,
};

constexpr int INITIAL_GROUPS = 64;

const char* user_name(unsigned id) {
  struct passwd* pw = getpwuid(id);
  return pw ? pw->pw_name : nullptr;
}

const char* group_name(unsigned id) {
  struct group* gr = getgrgid(id);
  return gr ? gr->gr_name : nullptr;
}

// prefix, then the number or (with -n) the name; without options the name
// follows in parentheses. Returns 1 when -n found no name.
int print_id(const char* prefix, unsigned id, const char* (*lookup)(unsigned), uint32_t opts) {
  const char* name = lookup(id);
  fputs(prefix, stdout);
  if ((opts & ID_NAMES) && name) {
    fputs(name, stdout);
    return 0;
  }
  printf("%u", id);
  // Any option drops the parentheses: id 0 named root is 0(root) in the full line but 0 under -u.
  if (!opts && name) printf("(%s)", name);
  return (opts & ID_NAMES) ? 1 : 0;
}

std::vector<gid_t> account_groups(const struct passwd* pw) {
  int count = INITIAL_GROUPS;
  std::vector<gid_t> groups(count);
  if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
    // count now says how many there are.
    groups.resize(count);
    // If the account gained groups between the calls, this can fail again; the list is then empty,
    // not partial.
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(count);
  return groups;
}

std::vector<gid_t> process_groups() {
  std::vector<gid_t> groups(INITIAL_GROUPS);
  int count = getgroups((int)groups.size(), groups.data());
  // EINVAL means more groups than the 64 slots; a size of 0 asks for the count and stores nothing.
  if (count < 0 && errno == EINVAL) {
    int needed = getgroups(0, nullptr);
    if (needed > 0) {
      groups.resize(needed);
      count = getgroups(needed, groups.data());
    }
  }
  // A count of -1 must not reach resize, where it would become a huge size.
  groups.resize(count < 0 ? 0 : count);
  return groups;
}

}  // namespace

int id_main(int, char** argv) {
  uint32_t opts = scan_options(
      argv, "^rnugG" "\0" "?1:u--g:g--u:G--u:u--G:g--G:G--g:r?ugG:n?ugG");
  const char* account = argv[optind];
  uid_t ruid, euid;
  gid_t rgid, egid;
  std::vector<gid_t> groups;
  if (account) {
    struct passwd* pw = getpwnam_or_die(account);
    // Equal real and effective ids keep euid= and egid= out of an account's full line.
    ruid = euid = pw->pw_uid;
    rgid = egid = pw->pw_gid;
    groups = account_groups(pw);
  } else {
    ruid = getuid();
    euid = geteuid();
    rgid = getgid();
    egid = getegid();
    groups = process_groups();
  }

  int status = 0;
  if (opts & ID_USER) {
    status |= print_id("", (opts & ID_REAL) ? ruid : euid, user_name, opts);
  } else if (opts & ID_GROUP) {
    status |= print_id("", (opts & ID_REAL) ? rgid : egid, group_name, opts);
  } else if (opts & ID_GROUPS) {
    status |= print_id("", rgid, group_name, opts);
    if (egid != rgid) status |= print_id(" ", egid, group_name, opts);
    // The list may repeat ids already printed: rgid and egid 100 with groups 100 and 27 give "100
    // 27".
    for (gid_t g : groups)
      if (g != rgid && g != egid) status |= print_id(" ", g, group_name, opts);
  } else {
    print_id("uid=", ruid, user_name, opts);
    print_id(" gid=", rgid, group_name, opts);
    if (euid != ruid) print_id(" euid=", euid, user_name, opts);
    if (egid != rgid) print_id(" egid=", egid, group_name, opts);
    // A process without a supplementary list still belongs to its group.
    if (groups.empty()) groups.push_back(egid);
    const char* prefix = " groups=";
    for (gid_t g : groups) {
      print_id(prefix, g, group_name, opts);
      prefix = ",";
    }
  }
  putchar('\n');
  flush_stdout_and_exit(status);
}
