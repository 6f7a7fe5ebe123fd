// Lookups in the account database: dying forms for names and ids that must
// exist, id-to-name conversions that fall back to the number, a per-process
// cache of those names for listings, and texts that are a number or a name.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <stdint.h>
#include <sys/types.h>

// These die with "unknown user %s", "unknown uid %u" or "unknown group %s".
// The records are the C library's static ones, valid until its next lookup.
struct passwd* getpwnam_or_die(const char* name);
uid_t user_id_or_die(const char* name);
struct passwd* getpwuid_or_die(uid_t uid);
gid_t group_id_or_die(const char* name);

// The name, or the decimal id when there is no entry or its name is empty.
// The text is the C library's record or the shared buffer of
// unsigned_to_text: valid until the next lookup or conversion.
const char* uid_to_name(uid_t uid);
const char* gid_to_name(gid_t gid);

enum IdKind : int { ID_KIND_USER = 0, ID_KIND_GROUP = 1 };
using IdToName = const char* (*)(unsigned id);
// Names longer than this are cut in the cache.
inline constexpr unsigned ID_NAME_CACHED_MAX = 27;
// lookup is uid_to_name or gid_to_name. The text stays valid for the whole
// process.
const char* id_to_name_cached(IdKind kind, unsigned id, IdToName lookup);

using NameToId = unsigned (*)(const char* name);
// text when the whole of it is an unsigned decimal number, else lookup(text)
// (user_id_or_die or group_id_or_die).
unsigned number_or_name(const char* text, NameToId lookup);
