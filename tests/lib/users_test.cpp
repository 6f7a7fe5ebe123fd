// User and group lookups: the dying forms, the numeric fallbacks, the
// id-to-name cache and texts that are a number or a name. Only root (0) is
// assumed to exist; 4000000000 is checked to have no account.
#include <grp.h>
#include <pwd.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "vorbix/numbers.h"
#include "vorbix/users.h"

namespace {

constexpr unsigned NO_SUCH_ID = 4000000000u;

#define EXPECT_DIES_WITH(statement, line) \
  EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), ::testing::Eq(std::string(line)))

TEST(UserLookup, Root) {
  ASSERT_NE(getpwnam_or_die("root"), nullptr);
  EXPECT_EQ(getpwnam_or_die("root")->pw_uid, 0u);
  EXPECT_EQ(user_id_or_die("root"), 0u);
  EXPECT_STREQ(getpwuid_or_die(0)->pw_name, "root");
  EXPECT_EQ(group_id_or_die("root"), 0u);
  EXPECT_STREQ(uid_to_name(0), "root");
  EXPECT_STREQ(gid_to_name(0), "root");
}

TEST(UserLookup, UnknownNamesAndIdsDie) {
  EXPECT_DIES_WITH(getpwnam_or_die("vx-no-such-user"), "vorbix: unknown user vx-no-such-user\n");
  EXPECT_DIES_WITH(user_id_or_die("vx-no-such-user"), "vorbix: unknown user vx-no-such-user\n");
  ASSERT_EQ(getpwuid(NO_SUCH_ID), nullptr);
  EXPECT_DIES_WITH(getpwuid_or_die(NO_SUCH_ID), "vorbix: unknown uid 4000000000\n");
  EXPECT_DIES_WITH(group_id_or_die("vx-no-such-group"), "vorbix: unknown group vx-no-such-group\n");
}

TEST(UserLookup, IdsWithoutEntriesGiveTheirNumber) {
  ASSERT_EQ(getpwuid(NO_SUCH_ID), nullptr);
  ASSERT_EQ(getgrgid(NO_SUCH_ID), nullptr);
  EXPECT_STREQ(uid_to_name(NO_SUCH_ID), "4000000000");
  EXPECT_STREQ(gid_to_name(NO_SUCH_ID), "4000000000");
}

TEST(UserNameCache, KeepsTheNumberPastTheSharedBuffer) {
  ASSERT_EQ(getpwuid(NO_SUCH_ID), nullptr);
  const char* cached = id_to_name_cached(ID_KIND_USER, NO_SUCH_ID, uid_to_name);
  EXPECT_STREQ(cached, "4000000000");
  unsigned_to_text(7);  // overwrites what uid_to_name returned
  EXPECT_STREQ(cached, "4000000000");
  EXPECT_EQ(id_to_name_cached(ID_KIND_USER, NO_SUCH_ID, uid_to_name), cached);
  EXPECT_STREQ(id_to_name_cached(ID_KIND_GROUP, 0, gid_to_name), "root");
}

// Lookups that count their calls and give names no account database has.
int fake_calls;
const char* long_name(unsigned) {
  ++fake_calls;
  return "a-name-that-is-far-longer-than-the-field-holds";
}
const char* name_by_id(unsigned id) {
  ++fake_calls;
  static char text[32];
  snprintf(text, sizeof text, "n%u", id);
  return text;
}

TEST(UserNameCache, LongNamesAreCut) {
  fake_calls = 0;
  const unsigned id = 3900000001u;
  const char* cached = id_to_name_cached(ID_KIND_USER, id, long_name);
  EXPECT_STREQ(cached, "a-name-that-is-far-longer-t");
  EXPECT_EQ(strlen(cached), ID_NAME_CACHED_MAX);
  EXPECT_EQ(id_to_name_cached(ID_KIND_USER, id, long_name), cached);
  EXPECT_EQ(fake_calls, 1);
}

TEST(UserNameCache, EarlierNamesSurviveGrowth) {
  // Many misses grow each list several times; every name returned earlier
  // must still read the same, and hits must not ask the lookup again.
  fake_calls = 0;
  const unsigned base = 3800000000u;
  const char* first[40];
  for (unsigned i = 0; i < 40; ++i) first[i] = id_to_name_cached(ID_KIND_GROUP, base + i, name_by_id);
  EXPECT_EQ(fake_calls, 40);
  for (unsigned i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(first[i], std::string("n") + std::to_string(base + i));
    EXPECT_EQ(id_to_name_cached(ID_KIND_GROUP, base + i, name_by_id), first[i]);
  }
  EXPECT_EQ(fake_calls, 40);
  // The same id of the other kind is a separate entry.
  EXPECT_STREQ(id_to_name_cached(ID_KIND_USER, base, long_name), "a-name-that-is-far-longer-t");
}

// Records the texts that went to the name lookup.
std::string looked_up;
unsigned fake_name_to_id(const char* name) {
  looked_up = name;
  return 4242;
}

struct NumberOrNameCase {
  const char* name;
  const char* text;
  unsigned expected;
  const char* lookup;  // the text handed to the name lookup, null when none
};

const NumberOrNameCase kNumberOrName[] = {
    {"zero is a number", "0", 0, nullptr},
    {"largest 32-bit number", "4294967295", 4294967295u, nullptr},
    {"digits then letters is a name", "12ab", 4242, "12ab"},
    {"a name", "daemon", 4242, "daemon"},
    // Too big for an id: not a number, so it can only be a name.
    {"beyond 32 bits", "4294967296", 4242, "4294967296"},
    {"sign is not a number", "+5", 4242, "+5"},
    {"empty text", "", 4242, ""},
};

TEST(UserNumberOrName, Cases) {
  for (const NumberOrNameCase& c : kNumberOrName) {
    SCOPED_TRACE(c.name);
    looked_up = "<none>";
    EXPECT_EQ(number_or_name(c.text, fake_name_to_id), c.expected);
    EXPECT_EQ(looked_up, c.lookup ? c.lookup : "<none>");
  }
  EXPECT_EQ(number_or_name("root", user_id_or_die), 0u);
  EXPECT_EQ(number_or_name("root", group_id_or_die), 0u);
  EXPECT_DIES_WITH(number_or_name("vx-no-such-user", user_id_or_die),
                   "vorbix: unknown user vx-no-such-user\n");
}

}  // namespace
