// The shell's pattern matcher against the C library's fnmatch (no flags, C
// locale), whose behaviour it must have: a table of the forms that differ
// between naive matchers, then a seeded run over random patterns built from
// the characters that matter.
#include <fnmatch.h>
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "shell.h"

namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool match;
};

const MatchCase kCases[] = {
    {"*", "", true},
    {"a*b*c", "aXbYbc", true},
    {"*/", "/usr/lib/", true},
    {"*.tar", "x.tar.gz", false},
    {"?", "", false},
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"a\\", "a\\", false},        // a lone backslash at the end matches nothing
    {"[a-c]x", "bx", true},
    {"[!a-c]x", "bx", false},
    {"[^a-c]x", "dx", true},
    {"[]a]", "]", true},          // ] first is a member
    {"[a-]", "-", true},          // - last is a member
    {"[a", "[a", true},           // unclosed: [ is an ordinary character
    {"[a", "a", false},
    {"[[:digit:]]*", "7up", true},
    {"[[:alpha:][:digit:]]", "_", false},
    {"[[:nosuch:]]", "n", false}, // an unknown class matches nothing
    {"[[=a=]]", "a", true},       // handed to fnmatch
    {"[\\]]", "]", true},
    {"*[", "x[", true},
    {".*", ".hidden", true},      // no special leading dot
    {"*", "a/b", true},           // and no special slash
};

TEST(ShellPattern, Table) {
  for (const MatchCase& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(pattern_match(c.pattern, c.text), c.match);
    EXPECT_EQ(fnmatch(c.pattern, c.text, 0) == 0, c.match) << "the table itself is wrong";
  }
}

// The subject is given by length: bytes after it must not take part.
TEST(ShellPattern, LengthBoundsTheText) {
  EXPECT_TRUE(pattern_match_n("ab", "abc", 2));
  EXPECT_FALSE(pattern_match_n("abc", "abc", 2));
  EXPECT_FALSE(pattern_match_n("*c", "abc", 2));
  EXPECT_TRUE(pattern_match_n("", "abc", 0));
}

TEST(ShellPattern, AgreesWithFnmatch) {
  const char pattern_bytes[] = "ab*?[]!^-\\:.z/";
  const char* pieces[] = {"[:alpha:]", "[:digit:]", "[:foo:]", "[.a.]", "[=a=]", "a-c", "[:"};
  const char text_bytes[] = "ab[]-\\:!^z/1.";
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int mismatches = 0;
  for (int i = 0; i < 200000 && mismatches < 10; ++i) {
    std::string p, t;
    for (uint32_t k = next(9); k > 0; --k) {
      if (next(10) == 0) p += pieces[next(7)];
      else p += pattern_bytes[next(sizeof pattern_bytes - 1)];
    }
    for (uint32_t k = next(7); k > 0; --k) t += text_bytes[next(sizeof text_bytes - 1)];
    bool expected = fnmatch(p.c_str(), t.c_str(), 0) == 0;
    std::string padded = t + "*x]";  // beyond the length: must be ignored
    if (pattern_match_n(p.c_str(), padded.c_str(), t.size()) != expected) {
      ++mismatches;
      ADD_FAILURE() << "pattern '" << p << "' text '" << t << "': fnmatch says " << expected;
    }
  }
}

}  // namespace
