// The small text routines: escapes, packed word lists, path pieces,
// whitespace, regular expressions and the growing array.
#include <regex.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "vorbix/text.h"

namespace {

// One escape sequence after its backslash. A used count of 0 means nothing was recognised: the
// backslash stands for itself and the text after it is read as ordinary characters.
struct EscapeCase {
  const char* name;
  const char* text;  // what follows the backslash
  int byte;
  int used;          // characters consumed
};

// An octal digit is taken only while the value stays below 256. For "777" two digits give 63, and
// a third would make 63 * 8 + 7 = 511, so it is left in the text. "377" reaches exactly 255 and
// uses all three.
const EscapeCase kEscapes[] = {
    {"octal", "101", 'A', 3},
    {"octal stops after three digits", "1234", 0123, 3},
    {"octal stops before reaching 256", "777", 077, 2},
    {"octal 400 is 256: two digits used", "400", 040, 2},
    {"octal top byte", "377", 0377, 3},
    {"octal zero", "0", 0, 1},
    {"octal stops at a non-octal digit", "18", 1, 1},
    {"hexadecimal", "x41", 'A', 3},
    {"hexadecimal either case", "xAf", 0xaf, 3},
    {"hexadecimal one digit", "x4g", 4, 2},
    {"hexadecimal at most two digits", "x414", 0x41, 3},
    // A lone x is read again as an ordinary character.
    {"x without digits", "xg", '\\', 0},
    {"x at the end", "x", '\\', 0},
    {"newline", "n", '\n', 1},
    {"escape", "e", 27, 1},
    {"alert", "a", 7, 1},
    {"vertical tab", "v", 11, 1},
    {"backslash", "\\", '\\', 1},
    {"unknown letter", "q", '\\', 0},
    {"double quote is not an escape", "\"", '\\', 0},
    {"end of the text", "", '\\', 0},
};

TEST(DecodeEscape, Cases) {
  for (const EscapeCase& c : kEscapes) {
    SCOPED_TRACE(c.name);
    // decode_escape moves this copy forward, and c.text keeps the start for measuring how far it
    // went.
    const char* p = c.text;
    // Where char is signed, byte 0377 would compare as -1 instead of 255 without the cast.
    EXPECT_EQ((unsigned char)decode_escape(&p), c.byte);
    EXPECT_EQ(p - c.text, c.used);
  }
}

TEST(StartsWith, Cases) {
  const char* text = "--help";
  // A match returns the place just after the prefix, so callers get the rest of the text directly.
  // An empty prefix matches and returns the text itself.
  EXPECT_EQ(starts_with(text, "--"), text + 2);
  EXPECT_EQ(starts_with(text, "--help"), text + 6);
  EXPECT_EQ(starts_with(text, ""), text);
  EXPECT_EQ(starts_with("-", "--"), nullptr);  // text shorter than the prefix
  EXPECT_EQ(starts_with(text, "-x"), nullptr);
}

// A word looked up in a packed list in two ways. Both columns hold the zero-based index of the
// entry, or -1 when the word is missing or, for the prefix search, ambiguous.
struct KeywordCase {
  const char* name;
  const char* list;
  const char* word;
  int exact;
  int prefix;
};

// Each word ends in a zero byte, and the literal's own terminator adds an empty word that marks
// the end. Without the last written \0 that end mark would be missing and a search could run past
// the array.
constexpr char kLinkList[] = "link\0list\0local\0";
constexpr char kIpObjects[] = "address\0route\0r\0link\0rule\0neigh\0";

// The prefix search stops at an exact entry or at the second abbreviation, whichever comes first.
// For "r", route is one abbreviation, then the exact entry at index 2 wins before rule is seen.
// "li" fits both link and list and gives -1.
const KeywordCase kKeywords[] = {
    {"abbreviation of two entries", kLinkList, "li", -1, -1},
    {"unique abbreviation", kLinkList, "lo", -1, 2},
    {"exact middle entry", kLinkList, "list", 1, 1},
    {"exact entry that abbreviates nothing else", kLinkList, "link", 0, 0},
    {"word longer than every entry", kLinkList, "links", -1, -1},
    {"unknown word", kLinkList, "x", -1, -1},
    {"empty word", kLinkList, "", -1, -1},
    // "route" is abbreviated by "r" before the exact "r" is reached.
    {"exact entry after one abbreviation", kIpObjects, "r", 2, 2},
    {"abbreviation beside a shorter exact", kIpObjects, "ro", -1, 1},
    {"abbreviation of the last entry", kIpObjects, "n", -1, 5},
    // Two abbreviations decide before the exact "a" is reached.
    {"ambiguity wins over a later exact entry", "ab\0abc\0a\0", "a", 2, -1},
    {"empty list", "", "x", -1, -1},
};

TEST(Keywords, Cases) {
  for (const KeywordCase& c : kKeywords) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_keyword(c.list, c.word), c.exact);
    EXPECT_EQ(find_keyword_prefix(c.list, c.word), c.prefix);
  }
}

TEST(Keywords, NthName) {
  constexpr char list[] = "a\0bb\0c\0";
  EXPECT_STREQ(nth_name(list, 0), "a");
  EXPECT_STREQ(nth_name(list, 1), "bb");
  EXPECT_STREQ(nth_name(list, 2), "c");
  // Past the end: the final empty word, which is inside the list.
  EXPECT_EQ(nth_name(list, 3), list + sizeof list - 1);
  EXPECT_EQ(nth_name(list, 100), list + sizeof list - 1);
}

struct PathCase {
  const char* path;
  const char* last;
  const char* keep_root;
  const char* strip;
};

// The three functions differ only on trailing slashes. The plain one returns the empty text after
// the last slash, keep_root makes an exception for exactly "/", and strip ignores the trailing
// slashes but still gives "/" when there is nothing else.
const PathCase kPaths[] = {
    {"a/b", "b", "b", "b"},
    {"b", "b", "b", "b"},
    {"/usr/bin", "bin", "bin", "bin"},
    {"a/b/", "", "", "b"},
    {"a/b//", "", "", "b"},
    {"/", "", "/", "/"},
    {"///", "", "", "/"},
    {"//a", "a", "a", "a"},
    {"", "", "", ""},
};

TEST(PathComponents, Cases) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(last_path_component(c.path), c.last);
    EXPECT_STREQ(last_path_component_keep_root(c.path), c.keep_root);
    // The strip form takes a writable path, so it gets a fresh copy; changing a string literal is
    // undefined.
    std::string copy = c.path;
    EXPECT_STREQ(last_path_component_strip(copy.data()), c.strip);
  }
}

struct ConcatCase {
  const char* name;
  const char* directory;
  const char* leaf;
  const char* expected;  // null: no path
};

// Exactly one slash joins the parts, however many they bring. A missing or empty directory still
// gives that slash, so "x" becomes an absolute path.
const ConcatCase kConcat[] = {
    {"root and absolute name", "/", "/etc", "/etc"},
    {"plain", "a", "b", "a/b"},
    {"directory ending in slash", "a/", "b", "a/b"},
    {"all leading slashes of the name dropped", "a", "//b", "a/b"},
    {"no directory", nullptr, "x", "/x"},
    {"empty directory", "", "x", "/x"},
    {"empty name", "a", "", "a/"},
};

TEST(ConcatPath, Cases) {
  for (const ConcatCase& c : kConcat) {
    SCOPED_TRACE(c.name);
    char* joined = concat_path(c.directory, c.leaf);
    EXPECT_STREQ(joined, c.expected);
    // The joined path is allocated for the caller, who must free it.
    free(joined);
  }
}

TEST(ConcatPath, SubpathSkipsDotEntries) {
  EXPECT_EQ(concat_subpath("d", "."), nullptr);
  EXPECT_EQ(concat_subpath("d", ".."), nullptr);
  for (const char* leaf : {"...", ".x", "..x"}) {
    SCOPED_TRACE(leaf);
    char* joined = concat_subpath("d", leaf);
    // Building a std::string from null is undefined, so a wrongly skipped name is turned into a
    // readable failure.
    EXPECT_EQ(std::string(joined ? joined : "(null)"), std::string("d/") + leaf);
    free(joined);
  }
}

TEST(CopyBounded, Cases) {
  char buffer[8];
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(copy_bounded(buffer, "abcdef", 0), buffer);
  EXPECT_EQ(buffer[0], '#');  // size 0 writes nothing

  // The size counts the terminator, so 4 leaves room for three characters and the rest is cut.
  EXPECT_STREQ(copy_bounded(buffer, "abcdef", 4), "abc");
  EXPECT_EQ(buffer[4], '#');  // nothing past the size

  EXPECT_STREQ(copy_bounded(buffer, "ab", sizeof buffer), "ab");
  EXPECT_STREQ(copy_bounded(buffer, "abcdefgh", sizeof buffer), "abcdefg");
  EXPECT_STREQ(copy_bounded(buffer, "x", 1), "");
}

TEST(Whitespace, Skips) {
  EXPECT_STREQ(skip_whitespace(" \t\n\v\f\rx y"), "x y");
  EXPECT_STREQ(skip_whitespace(""), "");
  EXPECT_STREQ(skip_non_whitespace("ab\vc"), "\vc");
  EXPECT_STREQ(skip_non_whitespace("abc"), "");
}

struct TrimCase {
  const char* text;
  const char* expected;
};

const TrimCase kTrims[] = {
    {"  a b \n", "a b"}, {"\t\r\fx", "x"}, {"x \v", "x"}, {"   ", ""}, {"", ""}, {"x", "x"},
};

TEST(Whitespace, Trim) {
  for (const TrimCase& c : kTrims) {
    SCOPED_TRACE(c.text);
    // Trimming works in place, moving the text to the front of its buffer, so each row needs its
    // own writable copy.
    std::string copy = c.text;
    char* end = trim_whitespace(copy.data());
    EXPECT_STREQ(copy.c_str(), c.expected);
    // The returned end gives the new length without another scan; for text that is all whitespace
    // it is the start of the buffer.
    EXPECT_EQ(end - copy.data(), (long)strlen(c.expected));
    EXPECT_EQ(*end, '\0');
  }
}

TEST(LastCharIs, Cases) {
  const char* text = "abc";
  EXPECT_EQ(last_char_is(text, 'c'), text + 2);
  EXPECT_EQ(last_char_is(text, 'b'), nullptr);
  EXPECT_EQ(last_char_is("", '\0'), nullptr);  // the terminator is not a character
  EXPECT_EQ(last_char_is("", '/'), nullptr);
}

TEST(RegcompOrDie, CompilesAndDies) {
  regex_t re;
  regcomp_or_die(&re, "^a+b$", REG_EXTENDED | REG_NOSUB);
  EXPECT_EQ(regexec(&re, "aab", 0, nullptr, 0), 0);
  EXPECT_NE(regexec(&re, "ba", 0, nullptr, 0), 0);
  regfree(&re);

  // The library's own words follow the pattern.
  regex_t probe;
  // Compiles the same bad pattern directly to get the error wording, which differs between C
  // libraries and so cannot be written into the test.
  int code = regcomp(&probe, "a[", REG_EXTENDED);
  ASSERT_NE(code, 0);
  char library_text[256];
  regerror(code, &probe, library_text, sizeof library_text);
  EXPECT_EXIT(regcomp_or_die(&re, "a[", REG_EXTENDED), ::testing::ExitedWithCode(1),
              ::testing::Eq(std::string("vorbix: bad regex 'a[': ") + library_text + "\n"));
}

TEST(EndOfIdentifier, Cases) {
  struct {
    const char* text;
    int length;
  } const cases[] = {
      {"abc_1 x", 5}, {"_x", 2}, {"Z9", 2}, {"a-b", 1}, {"1a", 0}, {"", 0}, {"-a", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The scan stops at the first character that cannot belong to a name. A digit may follow but
    // not begin one, so "Z9" gives 2 and "1a" gives 0.
    EXPECT_EQ(end_of_identifier(c.text) - c.text, c.length);
  }
}

TEST(GrowArray, AlwaysAZeroedElementAfterTheLast) {
  int* array = nullptr;
  for (size_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    // Growing may move the array, so the result has to replace the old pointer.
    array = grow_array(array, 8, i);
    // Both the slot about to be used and the one after it exist and are zero
    // (out-of-bounds reads here are caught by the sanitizer build).
    EXPECT_EQ(array[i], 0);
    EXPECT_EQ(array[i + 1], 0);
    // Storing i + 1 keeps each used element nonzero, so the last loop can tell kept values from
    // freshly cleared ones.
    array[i] = (int)i + 1;
  }
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(array[i], (int)i + 1);
  free(array);
}

TEST(GrowArray, UnchangedBetweenChunks) {
  // The element type is spelled out because a null pointer constant gives the template nothing to
  // deduce it from.
  int* array = grow_array<int>(nullptr, 4, 0);
  EXPECT_EQ(grow_array(array, 4, 1), array);
  EXPECT_EQ(grow_array(array, 4, 3), array);
  free(array);
}

}  // namespace
