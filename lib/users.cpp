// User and group lookups over the C library's account database, and the
// id-to-name cache used by listings.
#include "vorbix/users.h"

#include <string.h>

#include <type_traits>

#include "vorbix/diag.h"
#include "vorbix/numbers.h"

// The lookup pointer types name the ids as unsigned so that uid_to_name and
// gid_to_name fit one type.
static_assert(std::is_same_v<uid_t, unsigned> && std::is_same_v<gid_t, unsigned>);

namespace {

struct IdNameEntry {
  uint32_t id;
  char name[ID_NAME_CACHED_MAX + 1];
};

// Entries come in blocks of ID_CACHE_STEP that never move once allocated, so a
// returned name stays valid while later misses grow the list; only the array
// of block pointers is reallocated.
constexpr unsigned ID_CACHE_STEP = 4;

struct IdNameList {
  IdNameEntry** blocks;
  unsigned count;
};

// Index ID_KIND_USER and ID_KIND_GROUP. Entries are never removed.
IdNameList id_name_cache[2];

IdNameEntry& entry_at(const IdNameList& list, unsigned index) {
  return list.blocks[index / ID_CACHE_STEP][index % ID_CACHE_STEP];
}

}  // namespace

struct passwd* getpwnam_or_die(const char* name) {
  struct passwd* account = getpwnam(name);
  if (!account) die("unknown user %s", name);
  return account;
}

uid_t user_id_or_die(const char* name) {
  return getpwnam_or_die(name)->pw_uid;
}

struct passwd* getpwuid_or_die(uid_t uid) {
  struct passwd* account = getpwuid(uid);
  if (!account) die("unknown uid %u", unsigned(uid));
  return account;
}

gid_t group_id_or_die(const char* name) {
  struct group* group = getgrnam(name);
  if (!group) die("unknown group %s", name);
  return group->gr_gid;
}

const char* uid_to_name(uid_t uid) {
  struct passwd* account = getpwuid(uid);
  if (account && account->pw_name && account->pw_name[0]) return account->pw_name;
  return unsigned_to_text(uid);
}

const char* gid_to_name(gid_t gid) {
  struct group* group = getgrgid(gid);
  if (group && group->gr_name && group->gr_name[0]) return group->gr_name;
  return unsigned_to_text(gid);
}

const char* id_to_name_cached(IdKind kind, unsigned id, IdToName lookup) {
  IdNameList& list = id_name_cache[kind == ID_KIND_GROUP ? 1 : 0];
  for (unsigned i = 0; i < list.count; ++i)
    if (entry_at(list, i).id == id) return entry_at(list, i).name;
  if (list.count % ID_CACHE_STEP == 0) {
    unsigned block = list.count / ID_CACHE_STEP;
    list.blocks = static_cast<IdNameEntry**>(
        realloc_or_die(list.blocks, (block + 1) * sizeof(IdNameEntry*)));
    list.blocks[block] =
        static_cast<IdNameEntry*>(alloc_or_die(ID_CACHE_STEP * sizeof(IdNameEntry)));
  }
  IdNameEntry& entry = entry_at(list, list.count++);
  entry.id = id;
  const char* name = lookup(id);
  size_t length = strnlen(name, ID_NAME_CACHED_MAX);
  memcpy(entry.name, name, length);
  entry.name[length] = '\0';
  return entry.name;
}

unsigned number_or_name(const char* text, NameToId lookup) {
  uint64_t value = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 + unsigned(*c - '0');
    if (value > UINT32_MAX) break;
  }
  if (c != text && *c == '\0') return unsigned(value);
  return lookup(text);
}
