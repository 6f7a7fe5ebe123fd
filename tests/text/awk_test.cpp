// awk: units for the hash table order, number-to-text, field splitting,
// the substitution engine and the parser's trees; then program tables
// (grammar corners, special variables, getline forms, pipes, builtins,
// errors) run through the applet, and a set compared with mawk, gawk and
// original-awk.
#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "awk/awk.h"
#include "harness/harness.h"
#include "vorbix/regex_search.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

void fresh_state() {
  awk_reset_state();
  awk_init_state();
}

// ---------------------------------------------------------------------------
// Units

TEST(AwkTable, HashAndBucketOrder) {
  fresh_state();
  EXPECT_EQ(awk_hash("a"), 97u);
  EXPECT_EQ(awk_hash("ab"), 97u * 63 + 98);
  EXPECT_EQ(awk_hash(""), 0u);
  // Unsigned bytes: 0xff counts as 255, not -1.
  EXPECT_EQ(awk_hash("\xff"), 255u);

  // "1" (49) and "n" (110) share bucket 49 of 61; the newer heads the chain.
  // "10" hashes to 3135, bucket 24, so it comes first of all.
  AwkTable* t = awk_table_new();
  for (const char* k : {"1", "n", "10", "2"}) awk_table_find_or_add(t, k);
  std::vector<std::string> order;
  for (uint32_t b = 0; b < t->buckets; ++b)
    for (AwkItem* i = t->bucket[b]; i; i = i->chain) order.push_back(i->name());
  EXPECT_EQ(order, (std::vector<std::string>{"10", "n", "1", "2"}));
  awk_table_remove(t, "n");
  EXPECT_EQ(t->count, 3u);
  EXPECT_EQ(t->name_total, 2u + 3u + 2u);
  EXPECT_EQ(awk_table_find(t, "n"), nullptr);
  awk_table_free(t);
}

TEST(AwkTable, GrowthSteps) {
  fresh_state();
  AwkTable* t = awk_table_new();
  char key[16];
  // Growth happens when the count passes eight items per bucket.
  for (int i = 0; i < 488; ++i) {
    snprintf(key, sizeof key, "k%d", i);
    awk_table_find_or_add(t, key);
  }
  EXPECT_EQ(t->buckets, 61u);
  awk_table_find_or_add(t, "one more");
  EXPECT_EQ(t->buckets, 251u);
  for (int i = 0; i < 8 * 251; ++i) {
    snprintf(key, sizeof key, "x%d", i);
    awk_table_find_or_add(t, key);
  }
  EXPECT_EQ(t->buckets, 1021u);
  for (int i = 0; i < 488; ++i) {
    snprintf(key, sizeof key, "k%d", i);
    ASSERT_NE(awk_table_find(t, key), nullptr) << key;
  }
  awk_table_free(t);
}

// A table of many items (past every growth step and through several index
// resizes) against a plain model of the hash order: chains of vectors with
// the newest first, regrown by the same rule. Keys of every kind the index
// treats differently: dense and strided integers, negative ones, texts
// that only look like integers, and words.
TEST(AwkTable, ManyItemsAgainstModel) {
  fresh_state();
  const uint32_t sizes[] = {61, 251, 1021, 4093, 16381, 65521};
  std::vector<std::vector<std::string>> model(61);
  uint32_t growth = 0;
  size_t count = 0;
  auto model_find = [&](const std::string& k) -> std::vector<std::string>::iterator {
    auto& chain = model[awk_hash(k.c_str()) % model.size()];
    for (auto it = chain.begin(); it != chain.end(); ++it)
      if (*it == k) return it;
    return chain.end();
  };
  auto model_add = [&](const std::string& k) {
    auto& chain = model[awk_hash(k.c_str()) % model.size()];
    if (model_find(k) != chain.end()) return;
    if (++count > 8 * model.size() && growth < 5) {
      std::vector<std::vector<std::string>> fresh(sizes[++growth]);
      for (auto& old : model)
        for (auto& key : old) {
          auto& to = fresh[awk_hash(key.c_str()) % fresh.size()];
          to.insert(to.begin(), key);
        }
      model.swap(fresh);
    }
    auto& to = model[awk_hash(k.c_str()) % model.size()];
    to.insert(to.begin(), k);
  };
  AwkTable* t = awk_table_new();
  uint64_t seed = 99;
  auto next = [&](uint32_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(seed >> 33) % n;
  };
  auto key = [&](uint32_t i) {
    switch (next(8)) {
      case 0: return std::to_string(i);
      case 1: return std::to_string((uint64_t)i << 20);
      case 2: return "-" + std::to_string(i);
      case 3: return "0" + std::to_string(i);
      case 4: return std::to_string(i) + "x";
      // Past 18 digits an integer is hashed like a word.
      case 5: return std::to_string(1000000000000000000ull + i * 7919ull);
      // Names too long for the small item slots.
      case 6: return std::string(70 + i % 40, 'w') + std::to_string(i);
      default: return "k" + std::to_string(i * 2654435761u);
    }
  };
  std::vector<std::string> added;
  for (uint32_t i = 0; i < 250000; ++i) {
    std::string k = key(i);
    bool created = false;
    // Subscripts that are the text of an integer also come in as numbers,
    // which must find the same items.
    char* end;
    errno = 0;
    long long as_integer = strtoll(k.c_str(), &end, 10);
    bool integral = !*end && errno == 0 && std::to_string(as_integer) == k;
    AwkItem* item = integral && next(2) ? awk_table_find_or_add_integer(t, as_integer, &created)
                                        : awk_table_find_or_add(t, k.c_str(), &created);
    ASSERT_STREQ(item->name(), k.c_str());
    ASSERT_EQ(created, model_find(k) == model[awk_hash(k.c_str()) % model.size()].end()) << k;
    if (created) {
      awk_set_number(&item->value, i);
      added.push_back(k);
    }
    model_add(k);
    if (i % 7 == 0 && !added.empty()) {
      std::string gone = added[next((uint32_t)added.size())];
      auto it = model_find(gone);
      if (it != model[awk_hash(gone.c_str()) % model.size()].end()) {
        model[awk_hash(gone.c_str()) % model.size()].erase(it);
        --count;
        awk_table_remove(t, gone.c_str());
        ASSERT_EQ(awk_table_find(t, gone.c_str()), nullptr) << gone;
      }
    }
  }
  ASSERT_EQ(t->count, count);
  ASSERT_EQ(t->buckets, 65521u);  // every growth step taken
  ASSERT_EQ(t->buckets, model.size());
  std::vector<std::string> order, expected;
  for (uint32_t b = 0; b < t->buckets; ++b)
    for (AwkItem* i = t->bucket[b]; i; i = i->chain) order.push_back(i->name());
  for (auto& chain : model) expected.insert(expected.end(), chain.begin(), chain.end());
  ASSERT_EQ(order, expected);
  for (const std::string& k : expected) ASSERT_NE(awk_table_find(t, k.c_str()), nullptr) << k;
  awk_table_free(t);
}

TEST(AwkValues, NumberToText) {
  fresh_state();
  struct Row {
    double number;
    const char* format;
    const char* text;
  } rows[] = {
      {3.0, "%.6g", "3"},
      {0.1, "%.6g", "0.1"},
      {-0.0, "%.6g", "0"},
      {2.5, "%d", "2"},
      {255.5, "%x", "ff"},
      {123456789.25, "%.6g", "1.23457e+08"},
      {9007199254740992.0, "%.6g", "9007199254740992"},
      // Integral but past 2^63: not an integer conversion, the format rules.
      {1e20, "%.6g", "1e+20"},
      // Integer formats go through 64 bits and clamp.
      {1e19 + 0.5, "%d", "9223372036854775807"},
      {-1e30, "%d", "-9223372036854775808"},
      {INFINITY, "%d", "inf"},
      {3.25, "%5.1f", "  3.2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::string out;
    awk_number_to_text(r.number, r.format, &out);
    EXPECT_EQ(out, r.text);
  }
  // The integer writer against the C formatter, at every change of the
  // digit count and at the ends of the range.
  std::vector<long long> integers = {0, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (long long p = 1;; p *= 10) {
    for (long long v : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) integers.push_back(v);
    if (p > INT64_MAX / 10) break;
  }
  for (long long v : integers) {
    char mine[24], theirs[32];
    size_t n = awk_format_integer(v, mine);
    snprintf(theirs, sizeof theirs, "%lld", v);
    EXPECT_STREQ(mine, theirs);
    EXPECT_EQ(n, strlen(theirs));
  }
  EXPECT_FALSE(awk_is_integral(9223372036854775808.0));
  EXPECT_FALSE(awk_is_integral(-9223372036854775808.0));
  EXPECT_TRUE(awk_is_integral(-9223372036854774784.0));
  EXPECT_FALSE(awk_is_integral(NAN));
  EXPECT_FALSE(awk_is_integral(-INFINITY));
  EXPECT_FALSE(awk_is_integral(0.5));
  EXPECT_EQ(awk_to_int64(NAN), 0);
  EXPECT_EQ(awk_to_int64(1e300), INT64_MAX);
  EXPECT_EQ(awk_int(-3.7), -3);
  EXPECT_TRUE(isnan(awk_int(NAN)));
}

TEST(AwkValues, NumericInputStrings) {
  fresh_state();
  struct Row {
    const char* text;
    bool numeric;
    double number;
  } rows[] = {
      {"10", true, 10},   {" 10 ", true, 10}, {"1e3", true, 1000}, {"-2.5", true, -2.5},
      {"10x", false, 10}, {"", false, 0},     {"abc", false, 0},   {".", false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    AwkValue v{};
    awk_set_input_text(&v, r.text, strlen(r.text));
    EXPECT_EQ(awk_is_numeric(&v), r.numeric);
    EXPECT_EQ(awk_number(&v), r.number);
    awk_clear_value(&v);
  }
  AwkValue never{};
  EXPECT_TRUE(awk_is_numeric(&never));  // an unset value is both 0 and ""
  EXPECT_STREQ(awk_text(&never), "");
}

std::vector<std::string> split(const char* text, const char* separator, bool paragraph = false) {
  AwkSeparator sep{};
  awk_compile_separator(&sep, separator);
  awk.paragraph_mode = paragraph;
  char* buffer = nullptr;
  size_t size = 0;
  uint32_t n = awk_split_text(text, &sep, &buffer, &size);
  std::vector<std::string> fields;
  for (uint32_t i = 0; i < n; ++i) fields.push_back(buffer + awk.split_starts[i]);
  free(buffer);
  awk_free_separator(&sep);
  awk.paragraph_mode = false;
  return fields;
}

TEST(AwkFields, SplitText) {
  fresh_state();
  using V = std::vector<std::string>;
  EXPECT_EQ(split("  a \t b\n c  ", " "), (V{"a", "b", "c"}));
  EXPECT_EQ(split("", " "), V{});
  EXPECT_EQ(split("a|b||c|", "|"), (V{"a", "b", "", "c", ""}));
  EXPECT_EQ(split("", ":"), V{});
  EXPECT_EQ(split("abc", ""), (V{"a", "b", "c"}));
  EXPECT_EQ(split("a--", "--"), (V{"a", ""}));
  EXPECT_EQ(split("a--b", "--"), (V{"a", "b"}));
  EXPECT_EQ(split("1, 2,3", ", "), (V{"1", "2,3"}));
  // Empty matches are skipped, not separators.
  EXPECT_EQ(split("axxb", "x*"), (V{"a", "b"}));
  // Paragraph mode: a newline separates in every mode.
  EXPECT_EQ(split("a:b\nc", ":", true), (V{"a", "b", "c"}));
  EXPECT_EQ(split("a:b\nc:d", "[:]+", true), (V{"a", "b", "c", "d"}));
  // A long record with a regex separator stays one pass over it.
  std::string long_record;
  for (int i = 0; i < 200000; ++i) long_record += "ab, ";
  EXPECT_EQ(split(long_record.c_str(), ", +").size(), 200001u);
}

TEST(AwkReplace, Matches) {
  fresh_state();
  struct Row {
    const char* name;
    const char* pattern;
    const char* replacement;
    long occurrence;
    bool groups;
    const char* source;
    const char* out;
    int count;
  } rows[] = {
      {"empty matches around every character", "x*", "-", 0, false, "abc", "-a-b-c-", 4},
      // Replacing all, an empty match where a match ended does not count.
      {"no empty match right after a match", "x*", "-", 0, false, "axxb", "-a-b-", 3},
      {"runs and the gaps between them", "b*", "X", 0, false, "abbc", "XaXcX", 3},
      {"trailing blanks give one replacement", " *$", ".", 0, false, "abc  ", "abc.", 1},
      {"a run at the end", "b*$", "X", 0, false, "abb", "aX", 1},
      {"the whole text is one run", "b*", "X", 0, false, "bb", "X", 1},
      {"end anchor", "$", "!", 0, false, "abc", "abc!", 1},
      {"empty text", "x*", "-", 0, false, "", "-", 1},
      // Counting to one occurrence, it does (gensub's third argument).
      {"the third match is the empty one after the run", "x*", "-", 3, true, "axxb", "axx-b", 3},
      {"the fourth match is at the end", "b*", "X", 4, true, "abbc", "abbcX", 4},
      {"ampersand is the match", "b", "[&]", 1, false, "abc", "a[b]c", 1},
      {"escaped ampersand is literal", "b", "\\&", 1, false, "abc", "a&c", 1},
      {"double backslash then the match", "b", "\\\\&", 1, false, "abc", "a\\bc", 1},
      {"other backslashes stay", "b", "\\q", 1, false, "abc", "a\\qc", 1},
      {"group references swap", "(a)(b)", "\\2\\1", 0, true, "abab", "baba", 2},
      {"group digit without groups is literal", "(a)", "\\1", 0, false, "a", "\\1", 1},
      {"even backslashes keep the digit", "(a)", "\\\\1", 0, true, "a", "\\1", 1},
      {"second occurrence only", "o", "0", 2, true, "foo boo", "fo0 boo", 2},
      {"no match copies", "z", "y", 0, false, "abc", "abc", 0},
      {"anchor matches once", "^a", "X", 0, false, "aaa", "Xaa", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    regex_t re;
    ASSERT_EQ(regcomp(&re, r.pattern, REG_EXTENDED), 0);
    std::string out;
    int n = awk_replace_matches(&re, r.replacement, r.occurrence, r.source, &out, r.groups);
    EXPECT_EQ(out, r.out);
    EXPECT_EQ(n, r.count);
    regfree(&re);
  }
}

TEST(AwkReplace, LongLineStaysLinear) {
  fresh_state();
  regex_t re;
  ASSERT_EQ(regcomp(&re, "[0-9]", REG_EXTENDED), 0);
  std::string source;
  for (int i = 0; i < 100000; ++i) source += "ab1c";
  std::string out;
  EXPECT_EQ(awk_replace_matches(&re, "#", 0, source.c_str(), &out, false), 100000);
  EXPECT_EQ(out.size(), source.size());
  EXPECT_EQ(out.substr(0, 8), "ab#cab#c");
  regfree(&re);
}

// The matcher must give regexec's answer (leftmost, then longest) for every
// expression it takes: hand-picked ones for each feature, then random ones
// built from the same pieces, against random texts, starts and REG_NOTBOL.
TEST(AwkMatcher, SameAsRegexec) {
  // Expressions the matcher must take (else the comparison below is empty).
  const char* simple[] = {
      "abc", "[0-9]", "[ \t]+", "^a", "b$", "^$", "", "a*", "x?y+z*", "[^a-c]", "[]a]",
      "[^]a]", "[a-]", "\\.", "[[:digit:][:upper:]]", "a{2,3}", "a{2,}", ".b.", "[\\]", "a]",
  };
  // And those it must leave to regexec.
  const char* complex[] = {
      "(a)", "a|b", "\\1", "\\w", "\\<a", "[[.a.]]", "[[=a=]]", "a^b", "a$b", "a**", "a{0}",
  };
  for (const char* p : simple)
    for (bool folded : {false, true}) {
      AwkMatcher* m = awk_matcher_new(p, folded);
      EXPECT_NE(m, nullptr) << p;
      awk_matcher_free(m);
    }
  for (const char* p : complex) {
    AwkMatcher* m = awk_matcher_new(p, false);
    EXPECT_EQ(m, nullptr) << p;
    awk_matcher_free(m);
  }

  uint64_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(seed >> 33) % n;
  };
  const char* atoms[] = {
      "a", "b", "A", ".", "x", "1", "-", " ", "[ab]", "[^a]", "[a-c]", "[A-C]", "[[:digit:]]",
      "[[:alpha:]]", "[^[:space:]]", "[]a]", "[a-]", "[^]]", "\\.", "\\]", "[\\]", "[0-9]",
      "[@-B]", "[ \t]", "[^b-x]", "\\-", "]", "\n", "[^\n]", "\xe9", "[\x80-\xff]", "[Z-z]",
  };
  const char* quantifiers[] = {"", "", "", "*", "+", "?", "{2}", "{1,2}", "{0,}", "{2,}"};
  std::vector<std::string> patterns(simple, simple + sizeof simple / sizeof simple[0]);
  patterns.push_back("[^\x01-\xff]");  // only NUL: not a fixed string
  for (int i = 0; i < 600; ++i) {
    std::string p = next(5) == 0 ? "^" : "";
    for (uint32_t k = 1 + next(4); k > 0; --k) {
      p += atoms[next(sizeof atoms / sizeof atoms[0])];
      p += quantifiers[next(sizeof quantifiers / sizeof quantifiers[0])];
    }
    if (next(5) == 0) p += "$";
    patterns.push_back(p);
  }
  const char alphabet[] = "aAbB1 .x-]\\\tc\nZ_\xe9";
  int compared = 0;
  for (const std::string& p : patterns) {
    for (bool folded : {false, true}) {
      regex_t re;
      if (regcomp(&re, p.c_str(), REG_EXTENDED | (folded ? REG_ICASE : 0)) != 0) continue;
      AwkMatcher* m = awk_matcher_new(p.c_str(), folded);
      if (!m) {
        regfree(&re);
        continue;
      }
      for (int t = 0; t < 60; ++t) {
        std::string text;
        for (uint32_t n = next(14); n > 0; --n) text += alphabet[next(sizeof alphabet - 1)];
        if (regex_search_sees_nul() && !text.empty() && next(8) == 0) text[next((uint32_t)text.size())] = '\0';
        size_t start = next(3) == 0 ? next((uint32_t)text.size() + 1) : 0;
        int eflags = next(4) == 0 ? REG_NOTBOL : 0;
        regmatch_t want[1];
        bool expected = regex_search(&re, text.c_str(), text.size(), start, want, 1, eflags);
        size_t so = 0, eo = 0;
        bool got = awk_matcher_search(m, text.c_str(), text.size(), start, eflags, &so, &eo);
        SCOPED_TRACE("pattern '" + p + "'" + (folded ? " folded" : "") + " text '" + text +
                     "' start " + std::to_string(start) + (eflags ? " notbol" : ""));
        ASSERT_EQ(got, expected);
        if (got) {
          ASSERT_EQ(so, (size_t)want[0].rm_so);
          ASSERT_EQ(eo, (size_t)want[0].rm_eo);
        }
        ++compared;
      }
      awk_matcher_free(m);
      regfree(&re);
    }
  }
  EXPECT_GT(compared, 40000);
}

// The literal search behind fixed patterns against find_bytes, on texts
// around the sizes where its last window moves back.
TEST(AwkMatcher, FindLiteralSameAsFindBytes) {
  uint64_t seed = 7;
  auto next = [&](uint32_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(seed >> 33) % n;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text(next(70), 'a'), needle(1 + next(6), 'a');
    for (char& c : text) c = (char)('a' + next(3));
    for (char& c : needle) c = (char)('a' + next(3));
    size_t start = next((uint32_t)text.size() + 2);
    size_t want = find_bytes(text.data(), text.size(), start, needle.data(), needle.size());
    size_t got = awk_find_literal(text.data(), text.size(), start, needle.data(), needle.size());
    ASSERT_EQ(got, want) << "text " << text << " needle " << needle << " from " << start;
  }
}

std::string dump(const char* program) {
  fresh_state();
  std::string text = program;
  awk_compile_program(&text[0], "cmd. line");
  return awk_dump_program();
}

// The expected trees follow the precedence table: ^ is left-associative at
// this level (2^3^2 is 64), assignment and ?: are right-associative, the
// binary minus is tried before the unary one.
TEST(AwkParser, ExpressionTrees) {
  struct Row {
    const char* program;
    const char* statement;  // the line of the BEGIN sequence after the marker
  } rows[] = {
      {"BEGIN{x = y z}", "eval (= x (cat y z))"},
      {"BEGIN{x = y -1}", "eval (= x (- y 1))"},
      {"BEGIN{x = y !z}", "eval (= x (cat y (! z)))"},
      {"BEGIN{x = f (x)}", "eval (= x (cat f x))"},
      {"BEGIN{x = 2^3^2}", "eval (= x (^ (^ 2 3) 2))"},
      {"BEGIN{x = -2^2}", "eval (= x (neg (^ 2 2)))"},
      {"BEGIN{a = b = 1}", "eval (= a (= b 1))"},
      {"BEGIN{x = a ? b : c ? d : e}", "eval (= x (? a (: b (? c (: d e)))))"},
      {"BEGIN{x = a ? b ? c : d : e}", "eval (= x (? a (: (? b (: c d)) e)))"},
      {"BEGIN{x = a < b c}", "eval (= x (< a (cat b c)))"},
      {"BEGIN{x = $i++}", "eval (= x (post++ ($ i)))"},
      {"BEGIN{x = $NF-1}", "eval (= x (- ($ NF) 1))"},
      {"BEGIN{x = a / b / c}", "eval (= x (/ (/ a b) c))"},
      {"BEGIN{x = a ~ /re/ && b || c}", "eval (= x (|| (&& (~ a /re/) b) c))"},
      {"BEGIN{x = (k, j) in arr}", "eval (= x (in (, k j) arr))"},
      {"BEGIN{\"cmd\" | getline v}", "eval (|getline \"cmd\" v)"},
      {"BEGIN{getline v < \"a\" \"b\"}", "eval (getline (file - (cat \"a\" \"b\")) v)"},
      {"BEGIN{while ((getline line < f) > 0) n++}", "branch (> (getline (file - f) line) 0) else=3"},
      {"BEGIN{print a > \"out\" \".txt\"}", "print a >w (cat \"out\" \".txt\")"},
      {"BEGIN{print (a > b)}", "print (> a b)"},
      {"BEGIN{print a, b > \"f\"}", "print (, a b) >w \"f\""},
      {"BEGIN{print a | \"sort\"}", "print a >| \"sort\""},
      {"BEGIN{x = length + length($1)}", "eval (= x (+ (length -) (length ($ 1))))"},
      {"BEGIN{x = length $0}", "eval (= x (cat (length -) ($ 0)))"},
      {"BEGIN{x = a[1, 2]++}", "eval (= x (post++ (elem a (, 1 2))))"},
      {"BEGIN{x = substr(s, 2) sprintf(\"%d\", 3)}",
       "eval (= x (cat (substr (, s 2)) (sprintf (, \"%d\" 3))))"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.program);
    std::string d = dump(r.program);
    std::string want = "1: " + std::string(r.statement);
    EXPECT_NE(d.find(want), std::string::npos) << d;
  }
}

TEST(AwkParser, StatementShapes) {
  // A rule with a pattern tests, runs its action and falls into the next
  // rule; a pattern alone prints the record.
  EXPECT_EQ(dump("/a/ { n++ }\nNR > 1"),
            "MAIN\n0: source cmd. line\n1: pattern /a/ else=3\n2: eval (post++ n)\n"
            "3: pattern (> NR 1) else=5\n4: print\n5: done\n");
  // for-in: the walk start, then the step node that owns the loop.
  EXPECT_EQ(dump("BEGIN { for (k in a) print k }"),
            "BEGIN\n0: source cmd. line\n1: walk k in a\n2: step k else=4\n3: print k next=5\n"
            "4: done\n5: eval - next=2\n");
  // Functions may be called before they are defined; "function f (a)" with
  // a blank declares.
  std::string d = dump("BEGIN { f(1) } function f (a) { return a * 2 }");
  EXPECT_NE(d.find("1: eval (call f 1)"), std::string::npos) << d;
  EXPECT_NE(d.find("function f/1\n0: source cmd. line\n1: return (* $p0 2)"), std::string::npos)
      << d;
}

// ---------------------------------------------------------------------------
// Programs through the applet

AppletCase awk_case(const char* name, std::vector<std::string> args, std::string in,
                    std::string out, std::string err = {}, int status = 0) {
  args.insert(args.begin(), "awk");
  return AppletCase{name, args, in, out, err, status, err.empty() ? vxt::ERR_EXACT : ERR_SUBSTRING};
}

TEST(Awk, Grammar) {
  const AppletCase cases[] = {
      awk_case("implicit concatenation", {"BEGIN { y = \"a\"; z = \"b\"; print y z, y -1, y !z }"},
               "", "ab -1 a0\n"),
      awk_case("name blank paren is a concatenation", {"BEGIN { f = \"F\"; x = 2; print f (x) }"},
               "", "F2\n"),
      awk_case("regex versus division", {"{ print $1/2, /4/ ? \"y\" : \"n\" }"}, "8 4\n", "4 y\n"),
      awk_case("division after a parenthesis", {"BEGIN { a = 6; print (a)/2/1 }"}, "", "3\n"),
      awk_case("newline after && and comma", {"BEGIN { if (1 &&\n 1) print 1,\n 2 }"}, "",
               "1 2\n"),
      awk_case("backslash newline continues", {"BEGIN { x = 1 + \\\n 2; print x }"}, "", "3\n"),
      awk_case("semicolons and newlines between rules",
               {"BEGIN { printf \"a\" } ; BEGIN { printf \"b\" }\n\nEND { print \"\" }"}, "",
               "ab\n"),
      awk_case("comments end at the newline", {"BEGIN { x = 1 # c\n print x }"}, "", "1\n"),
      awk_case("power is left-associative", {"BEGIN { print 2^3^2, -2^2, 2**3 }"}, "",
               "64 -4 8\n"),
      awk_case("conditional nests to the right",
               {"BEGIN { print 1 ? \"a\" : 0 ? \"b\" : \"c\"; print 0 ? 1 ? 2 : 3 : 4 }"}, "",
               "a\n4\n"),
      awk_case("print redirection versus comparison",
               {"BEGIN { a = 2; b = 1; print (a > b); print a, b > \"o\" \".txt\"; close(\"o.txt\");"
                " while ((getline l < \"o.txt\") > 0) print \"got\", l }"},
               "", "1\ngot 2 1\n"),
      awk_case("append redirection", {"BEGIN { print 1 > \"f\"; close(\"f\"); print 2 >> \"f\";"
                                      " close(\"f\"); while ((getline x < \"f\") > 0) print x }"},
               "", "1\n2\n"),
      awk_case("output pipe", {"BEGIN { print \"b\" | \"sort\"; print \"a\" | \"sort\";"
                               " close(\"sort\"); print \"done\" }"},
               "", "a\nb\ndone\n"),
      awk_case("if else with break and continue",
               {"BEGIN { for (i = 0; i < 10; i++) { if (i == 2) continue; else if (i == 5) break;"
                " printf \"%d\", i }; print \"\" }"},
               "", "0134\n"),
      awk_case("do while runs the body first", {"BEGIN { do { n++ } while (n < 0); print n }"}, "",
               "1\n"),
      awk_case("for without condition loops until break",
               {"BEGIN { for (;;) if (++n > 3) break; print n }"}, "", "4\n"),
      awk_case("while with getline", {"{ while ((getline line) > 0) n++ } END { print n, NR }"},
               "a\nb\nc\n", "2 3\n"),
      awk_case("functions before definition and recursion",
               {"BEGIN { print fact(5) } function fact(n) { return n <= 1 ? 1 : n * fact(n - 1) }"},
               "", "120\n"),
      awk_case("arrays by reference, scalars by value",
               {"function f(a, s) { a[\"k\"] = 1; s = 5 } BEGIN { f(arr, x); print length(arr), x \"|\" }"},
               "", "1 |\n"),
      awk_case("untouched variable becomes the caller's array",
               {"function fill(a) { a[1] = \"x\" } function g(b) { fill(b) } BEGIN { g(z); print z[1] }"},
               "", "x\n"),
      awk_case("local arrays are fresh per call",
               {"function f(n,  loc) { loc[n] = n; return length(loc) } BEGIN { print f(1), f(2) }"}, "",
               "1 1\n"),
      awk_case("next inside a function", {"function skip() { next } NR == 1 { skip() } { print }"},
               "a\nb\n", "b\n"),
      awk_case("exit inside a function still runs END",
               {"function stop() { exit 3 } { stop() } END { print \"end\", NR }"}, "a\nb\n",
               "end 1\n", "", 3),
      awk_case("range patterns", {"/b/,/d/ { print NR \":\" $0 }"}, "a\nb\nc\nd\nb\n",
               "2:b\n3:c\n4:d\n5:b\n"),
      awk_case("range that ends on its first record", {"/b/,/b/"}, "a\nb\nc\n", "b\n"),
      awk_case("for-in follows the hash order",
               {"BEGIN { for (i = 1; i <= 10; i++) a[i]; a[\"n\"]; for (k in a) printf \"%s \", k; print \"\" }"},
               "", "10 n 1 2 3 4 5 6 7 8 9 \n"),
      awk_case("for-in walks a snapshot",
               {"BEGIN { a[1]; a[2]; a[3]; for (k in a) { delete a; n++ } print n, length(a) }"}, "",
               "3 0\n"),
      awk_case("delete element and in", {"BEGIN { a[1]; a[2]; delete a[1]; print (1 in a), (2 in a), ((1,2) in a) }"},
               "", "0 1 0\n"),
      awk_case("multi-dimensional subscripts use SUBSEP",
               {"BEGIN { a[1,2] = 3; SUBSEP = \":\"; b[1,2] = 4; for (k in b) print k }"}, "",
               "1:2\n"),
      awk_case("length forms", {"{ print length, length($0), length(), length $0 }"}, "abc\n",
               "3 3 3 3abc\n"),
      awk_case("length alone is a pattern", {"length"}, "a\n\nb\n", "a\nb\n"),
      awk_case("increments", {"BEGIN { x = 5; print x++, x, ++x, x--, --x; $0 = \"1 2\"; $2++; print }"},
               "", "5 6 7 7 5\n1 3\n"),
      awk_case("compound assignments", {"BEGIN { x = 7; x += 1; x -= 2; x *= 3; x /= 4; x %= 3; x ^= 2; print x }"},
               "", "2.25\n"),
      awk_case("string and number comparisons",
               {"BEGIN { x = \"10\"; y = 9; print (x < y), (x + 0 < y) } { print ($1 < 9), ($1 == 10), ($2 == 0), ($2 == \"\") }"},
               "10 \n", "1 0\n0 1 1 1\n"),
      awk_case("constants are never assigned", {"BEGIN { \"a\" = 1; print \"a\" }"}, "", "a\n"),
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Awk, SpecialVariables) {
  const AppletCase cases[] = {
      awk_case("NF rebuilds the record", {"{ NF = 2; print; print NF }"}, "a b c\n", "a b\n2\n"),
      awk_case("assigning past NF", {"BEGIN { OFS = \"-\" } { $5 = \"e\"; print; print NF }"},
               "a b c\n", "a-b-c--e\n5\n"),
      awk_case("assigning a field rebuilds with OFS", {"{ OFS = \":\"; $1 = $1; print }"},
               "a b c\n", "a:b:c\n"),
      awk_case("a field beyond NF is empty and does not grow NF",
               {"{ x = $7; print NF, x \"|\" }"}, "a b\n", "2 |\n"),
      awk_case("NF negative fails", {"{ NF = -1 }"}, "a\n", "",
               "awk: cmd. line:1: NF set to negative value\n", 1),
      awk_case("FS applies from the next record", {"{ FS = \":\"; print $1 }"}, "a:b c\nd:e f\n",
               "a:b\nd\n"),
      awk_case("-F with a trailing separator", {"-F--", "{ print NF, length($NF) }"}, "a--\n",
               "2 0\n"),
      awk_case("-F is decoded", {"-F", "\\t", "{ print $2 }"}, "a\tb c\n", "b c\n"),
      awk_case("single-character FS is literal", {"-F|", "{ print $2 }"}, "a|b|c\n", "b\n"),
      awk_case("a dot FS is literal too", {"-F.", "{ print $2 }"}, "1.2.3\n", "2\n"),
      awk_case("empty FS splits characters", {"BEGIN { FS = \"\" } { print NF, $2 }"}, "abc\n",
               "3 b\n"),
      awk_case("regex FS", {"BEGIN { FS = \", *\" } { print $2 }"}, "a,  b,c\n", "b\n"),
      awk_case("IGNORECASE affects FS letters and matches",
               {"BEGIN { IGNORECASE = 1; FS = \"x\" } { print $2, /B/ }"}, "aXbxc\n", "b 1\n"),
      awk_case("paragraph mode", {"BEGIN { RS = \"\" } { print NR \": \" $1 \"|\" $NF \"|\" NF }"},
               "\n\na b\nc\n\n\n\nd\ne f\n\n", "1: a|c|3\n2: d|f|3\n"),
      awk_case("paragraph mode RT", {"BEGIN { RS = \"\" } { printf \"[%s]\", RT } END { print \"\" }"},
               "a\n\n\nb\n", "[\n\n\n][\n]\n"),
      awk_case("regex RS sets RT", {"BEGIN { RS = \"[0-9]+\" } { print $0 \"|\" RT }"},
               "a12b3c", "a|12\nb|3\nc|\n"),
      awk_case("regex RS waits for the whole terminator", {"BEGIN { RS = \"\\n+\" } { print NR, $0 }"},
               "a\n\n\nb\n", "1 a\n2 b\n"),
      awk_case("single-character RS", {"BEGIN { RS = \";\" } { print NR, $0, RT }"}, "a;b",
               "1 a ;\n2 b \n"),
      // The newline is looked for first; a NUL ends a record only where no
      // newline follows, and otherwise just cuts the text.
      awk_case("NUL ends a record", {"{ print NR \":\" $0 }"}, std::string("a\0b", 3),
               "1:a\n2:b\n"),
      awk_case("NUL before a newline cuts the record", {"{ print NR \":\" $0 }"},
               std::string("a\0b\nc\n", 6), "1:a\n2:c\n"),
      awk_case("NR and FNR over files", {"{ print FILENAME, NR, FNR }", "f1", "f2"}, "", ""),
      awk_case("ARGV editing", {"BEGIN { ARGV[1] = \"\"; ARGV[2] = \"x=5\"; ARGC = 3 } END { print x, NR }",
                                "missing", "ignored"},
               "l1\n", "5 1\n"),
      awk_case("VAR=VAL operands run when reached", {"{ print v, $0 }", "v=1", "-", "v=2"}, "a\n",
               "1 a\n"),
      awk_case("-v is input text and decoded", {"-v", "x=10", "-v", "y=a\\tb", "BEGIN { print (x < 9), y }"},
               "", "0 a\tb\n"),
      awk_case("ENVIRON", {"BEGIN { print ENVIRON[\"AWKTEST\"] }"}, "", ""),
      awk_case("CONVFMT for texts, OFMT for print",
               {"BEGIN { CONVFMT = \"%.2f\"; OFMT = \"%.1f\"; x = 3.14159; y = x \"\"; print x, y, 3.0, 0.1 }"},
               "", "3.1 3.14 3 0.1\n"),
      awk_case("CONVFMT %d", {"BEGIN { CONVFMT = \"%d\"; x = 2.5 \"\"; print x }"}, "", "2\n"),
      awk_case("OFMT %s is rejected", {"BEGIN { OFMT = \"%s\"; print 3.5 }"}, "", "",
               "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_case("OFMT with two conversions is rejected", {"BEGIN { OFMT = \"%.2f%s\"; print 3.5 }"},
               "", "", "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_case("CONVFMT with $ is rejected", {"BEGIN { CONVFMT = \"%1$f\"; x = 0.5 \"\" }"}, "",
               "", "awk: cmd. line:1: %n$ formats are not supported\n", 1),
  };
  vxt::TempDir& dir = vxt::test_dir();
  dir.write("f1", "a\nb\n");
  dir.write("f2", "c\n");
  for (AppletCase c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "NR and FNR over files") c.out = "f1 1 1\nf1 2 2\nf2 3 1\n";
    if (std::string(c.name) == "ENVIRON") {
      vxt::RunOptions o;
      o.env = {"AWKTEST=from env"};
      c.out = "from env\n";
      vxt::expect_applet(c, o);
      continue;
    }
    vxt::expect_applet(c);
  }
}

TEST(Awk, Getline) {
  vxt::TempDir& dir = vxt::test_dir();
  dir.write("data", "d1\nd2\n");
  dir.write("ab", "from ab\n");
  const AppletCase cases[] = {
      awk_case("plain getline sets $0 NR FNR", {"NR == 1 { getline; print $0, NR, FNR, NF }"},
               "a\nb c\n", "b c 2 2 2\n"),
      awk_case("getline var keeps $0", {"NR == 1 { getline v; print $0, v, NR }"}, "a\nb\n",
               "a b 2\n"),
      awk_case("getline < file leaves NR", {"BEGIN { while ((getline < \"data\") > 0) print $0, NR }"},
               "", "d1 0\nd2 0\n"),
      awk_case("getline var < file", {"BEGIN { getline x < \"data\"; getline y < \"data\"; print x, y, NR }"},
               "", "d1 d2 0\n"),
      awk_case("file name is a concatenation", {"BEGIN { getline l < \"a\" \"b\"; print l }"}, "",
               "from ab\n"),
      awk_case("cmd | getline does not change NR",
               {"BEGIN { \"echo x y\" | getline; print $2, NR; \"echo z\" | getline v; print v, NR }"},
               "", "y 0\nz 0\n"),
      awk_case("missing file gives -1 and ERRNO",
               {"BEGIN { r = (getline l < \"missing\"); print r, (ERRNO > 0) }"}, "", "-1 1\n"),
      awk_case("plain getline stops at the end of the file",
               {"FNR == 1 { r = getline; s = getline; print FILENAME, r, s }", "data", "ab"}, "",
               "data 1 0\nab 0 0\n"),
      awk_case("getline in BEGIN opens the first input", {"BEGIN { getline; print \"B\", $0 } { print }"},
               "x\ny\n", "B x\ny\n"),
      awk_case("close returns the raw wait status",
               {"BEGIN { \"exit 3\" | getline; print close(\"exit 3\"), close(\"never\") }"}, "",
               "768 0\n"),
      awk_case("reading twice after close starts over",
               {"BEGIN { getline a < \"data\"; close(\"data\"); getline b < \"data\"; print a, b }"}, "",
               "d1 d1\n"),
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// $0 lives in the input buffer and gsub's result in a second record
// buffer; these cases reach every point where that could leave $0
// pointing at overwritten or freed text. Then the programs that take the
// matcher instead of regexec, with the answers regexec gives.
TEST(Awk, RecordBuffersAndMatcher) {
  vxt::TempDir& dir = vxt::test_dir();
  dir.write("data", "d1\nd2\n");
  dir.write("empty", "");
  // Far more than one read of input after the first record.
  std::string many = "first\n";
  for (int i = 0; i < 20000; ++i) many += "xxxxxxxxxxxxxxxxxxxx\n";
  const AppletCase cases[] = {
      awk_case("$0 survives getline var refilling the buffer",
               {"NR == 1 { while ((getline v) > 0) n++; print $0, n, v }"}, many,
               "first 20000 xxxxxxxxxxxxxxxxxxxx\n"),
      awk_case("$0 from a file survives its close",
               {"BEGIN { getline < \"data\"; close(\"data\"); getline x < \"data\"; print $0, x }"}, "",
               "d1 d1\n"),
      awk_case("$0 of the last record survives an empty next file", {"END { print $0, NR }", "data", "empty"},
               "", "d2 2\n"),
      awk_case("gsub twice on $0, fields split again", {"{ gsub(/a/, \"b\"); gsub(/b/, \"c\"); print; print $1, NF }"},
               "ab ab\n", "cc cc\ncc 2\n"),
      // The new $0 is text, not input: "10" < 9 compares as strings.
      awk_case("gsub leaves $0 text", {"{ print ($0 < 9); gsub(/z/, \"\"); print ($0 < 9) }"}, "10\n",
               "0\n1\n"),
      awk_case("a NUL ends the record", {"{ print length($0), $0 }"}, std::string("a\0b\nc\n", 6),
               "1 a\n1 c\n"),
      awk_case("print inside an operand of print",
               {"function f(x) { print \"in\", x; return x * 2 } BEGIN { print \"out\", f(1), f(f(2)) }"}, "",
               "in 1\nin 2\nin 4\nout 2 8\n"),
      awk_case("anchored gsub", {"{ gsub(/^ */, \"\"); sub(/ *$/, \".\"); print }"}, "  a b  \n", "a b.\n"),
      awk_case("folded one-byte gsub", {"BEGIN { IGNORECASE = 1 } { print gsub(/x/, \"_\"), $0 }"}, "XxAx\n",
               "3 __A_\n"),
      awk_case("ampersand in a one-byte gsub", {"{ print gsub(/[0-9]/, \"<&>\"), $0 }"}, "a1b22\n",
               "3 a<1>b<2><2>\n"),
      awk_case("runs replaced", {"{ n = gsub(/a+/, \"-\"); print n, $0 }"}, "caaab a\n", "2 c-b -\n"),
      awk_case("match is leftmost then longest", {"{ print match($0, /b+c?/), RSTART, RLENGTH }"}, "abbbcd\n",
               "2 2 4\n"),
      awk_case("regex FS with a leading separator", {"BEGIN { FS = \"[ \\t]+\" } { print NF, $2 }"},
               " a\t b\n", "3 a\n"),
      awk_case("regex RS", {"BEGIN { RS = \"--+\" } { print NR, $0, RT }"}, "a--b---c", "1 a --\n2 b ---\n3 c \n"),
      awk_case("dynamic pattern that is a bracket", {"-v", "p=[0-9]$", "$0 ~ p { n++ } END { print n }"},
               "a1\nb\nc2\n", "2\n"),
      // Matching $0 as read skips its strlen; every change of $0 must still
      // be seen (assignment, sub, a field, getline moving $0 out).
      awk_case("matches see $0 as it is now",
               {"-v", "p=ERROR", "{ a = ($0 ~ p); $0 = \"x\"; b = ($0 ~ p); sub(/x/, \"an ERROR\"); c = /ERROR/;"
                " $2 = \"ok\"; print a, b, c, ($0 ~ p), /ERROR/, $0 }"},
               "a long enough line that ends in ERROR\nERROR\n",
               "1 0 1 0 0 an ok\n1 0 1 0 0 an ok\n"),
      awk_case("a match after getline var moved $0 out of the buffer",
               {"-v", "p=first line", "NR == 1 { while ((getline v) > 0) n++; print ($0 ~ p), /line$/, ($0 ~ \"xx\") }"},
               "the first line\n" + many.substr(6), "1 1 0\n"),
      awk_case("many integer subscripts",
               {"BEGIN { for (i = 0; i < 5000; i++) a[i] = i; for (i = 0; i < 5000; i++) if (a[i] != i) bad++;"
                " for (k in a) n++; delete a[17]; print n, bad + 0, length(a), (17 in a), (18 in a) }"},
               "", "5000 0 4999 0 1\n"),
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

TEST(Awk, Builtins) {
  const AppletCase cases[] = {
      awk_case("substr corners",
               {"BEGIN { print substr(\"hello\", 0, 2), substr(\"hello\", 2), substr(\"hello\", 9) \"|\","
                " substr(\"hello\", 2, -1) \"|\", substr(\"hello\", 1.5, 2.7) }"},
               "", "he ello | | he\n"),
      awk_case("index and match", {"BEGIN { print index(\"foobar\", \"bar\"), index(\"a\", \"\"),"
                                   " match(\"xxabbc\", /ab+/), RSTART, RLENGTH, match(\"x\", /y/), RLENGTH }"},
               "", "4 0 3 3 3 0 -1\n"),
      awk_case("split forms",
               {"BEGIN { n = split(\"a:b:c\", arr, \":\"); m = split(\"a1b22c\", r, /[0-9]+/);"
                " k = split(\"  x  y \", w); print n, arr[3], m, r[3], k, w[1] w[2] }"},
               "", "3 c 3 c 2 xy\n"),
      // A text replacing one of about its length reuses its storage, also
      // when the new text is a piece of the old one.
      awk_case("texts assigned over their own storage",
               {"BEGIN { s = \"abcdefgh\"; s = substr(s, 3); t = s; s = substr(s, 2, 3);"
                " a[\"xy\"]; a[\"a much longer key\"];"
                " for (k in a) { v = k; w = v; u = u v \"|\" w \";\" }"
                " print s, t, length(u) }"},
               "", "def cdefgh 42\n"),
      awk_case("split elements are input text", {"BEGIN { split(\"10 9\", a); print (a[1] > a[2]) }"},
               "", "1\n"),
      awk_case("sub and gsub", {"{ n = gsub(/o/, \"0\"); sub(/l/, \"[&]\"); print n, $0 }"},
               "hello world\n", "2 he[l]l0 w0rld\n"),
      awk_case("gsub with empty matches", {"BEGIN { s = \"abc\"; gsub(/x*/, \"-\", s); print s }"},
               "", "-a-b-c-\n"),
      // As gawk: "g" skips the empty match after a run, a count includes it.
      awk_case("gensub with empty matches",
               {"BEGIN { print gensub(/b*/, \"X\", \"g\", \"abbc\"), gensub(/x*/, \"-\", 3, \"axxb\") }"},
               "", "XaXcX axx-b\n"),
      awk_case("gsub on a field rebuilds $0", {"{ gsub(/a/, \"A\", $2); print; print NF }"},
               "xa ya za\n", "xa yA za\n3\n"),
      awk_case("sub without a match still assigns the target",
               {"BEGIN { OFS = \"-\" } { sub(/z/, \"y\", $1); print }"}, "a b\n", "a-b\n"),
      awk_case("ampersand escapes", {"BEGIN { s = \"abc\"; sub(/b/, \"\\\\&\", s); print s }"}, "",
               "a&c\n"),
      awk_case("gensub swaps groups and leaves the source",
               {"BEGIN { s = \"ab ab\"; print gensub(/(a)(b)/, \"\\\\2\\\\1\", \"g\", s), s;"
                " print gensub(/b/, \"B\", 2, s) }"},
               "", "ba ba ab ab\nab aB\n"),
      awk_case("dynamic regex from a string", {"BEGIN { re = \"^a.c$\" } $0 ~ re { print } $0 !~ \"b\" { print \"nob\", $0 }"},
               "abc\nadc\nxyz\n", "abc\nadc\nnob adc\nnob xyz\n"),
      awk_case("sprintf and printf conversions",
               {"BEGIN { printf \"%d|%5.2f|%-4s|%c|%c|%x|%o|%e|%%|%i\\n\", \"42abc\", 3.14159, \"ab\", 65, \"hi\", 255, 8, 1234.5, 7 }"},
               "", "42| 3.14|ab  |A|h|ff|10|1.234500e+03|%|7\n"),
      awk_case("printf through 64 bits", {"BEGIN { printf \"%d %d %x %u\\n\", 2^31 + 5, -2^40, 2^40, 2^63 }"},
               "", "2147483653 -1099511627776 10000000000 9223372036854775808\n"),
      awk_case("printf clamps and keeps NaN", {"BEGIN { printf \"%d %d %d\\n\", 1e30, -1e30, log(-1) }"},
               "", "9223372036854775807 -9223372036854775808 -nan\n"),
      awk_case("printf with missing arguments", {"BEGIN { printf \"%s|%d|\\n\" }"}, "", "|0|\n"),
      awk_case("printf %c of 0 is a NUL byte", {"BEGIN { printf \"%c\", 0 }"}, "", std::string(1, '\0')),
      awk_case("printf lone percent", {"BEGIN { printf \"%5\" }"}, "", "%5"),
      awk_case("sprintf keeps text to the first NUL", {"BEGIN { s = sprintf(\"a%cb\", 0); print length(s) }"},
               "", "1\n"),
      awk_case("math", {"BEGIN { printf \"%.4f %.4f %.4f %.4f %.4f %d %d\\n\", atan2(0, -1), exp(1), log(10), sin(1), cos(0), sqrt(49), int(-3.9) }"},
               "", "3.1416 2.7183 2.3026 0.8415 1.0000 7 -3\n"),
      awk_case("int and modulo survive huge values",
               {"BEGIN { print int(1e30) == 1e30, 7 % 3, -7 % 3, (2^70 % 3 >= 0), 5.5 % 2 }"}, "",
               "1 1 -1 1 1.5\n"),
      awk_case("srand returns the previous seed",
               {"BEGIN { a = srand(5); b = srand(7); x = rand(); srand(5); y = rand(); srand(5); z = rand(); print a, b, (y == z), (x >= 0 && x < 1) }"},
               "", "1 5 1 1\n"),
      awk_case("bit operations", {"BEGIN { print and(12, 10), or(12, 10), xor(12, 10), lshift(1, 33), rshift(256, 4), compl(0), and(-1, 255) }"},
               "", "8 14 6 2 16 4294967295 255\n"),
      awk_case("case conversion", {"BEGIN { print toupper(\"abC1\"), tolower(\"ABc1\") }"}, "",
               "ABC1 abc1\n"),
      awk_case("strftime and mktime in UTC",
               {"BEGIN { t = mktime(\"2024 02 29 12 30 45\"); print t, strftime(\"%Y-%m-%d %H:%M:%S\", t), mktime(\"1800 1 1 0 0 0\"), mktime(\"2024 0 1 0 0 0\") }"},
               "", "1709209845 2024-02-29 12:30:45 -1 -1\n"),
      awk_case("systime is now", {"BEGIN { print (systime() > 1600000000) }"}, "", "1\n"),
      awk_case("system flushes and returns the status",
               {"BEGIN { printf \"a\"; r = system(\"echo b; exit 3\"); print r, system(\"\") }"}, "",
               "ab\n3 0\n"),
      awk_case("system of a signalled command", {"BEGIN { print system(\"kill -9 $$\") }"}, "",
               "265\n"),
      awk_case("fflush forms", {"BEGIN { printf \"x\" > \"/dev/stderr\"; print fflush(), fflush(\"\"), fflush(\"/dev/stderr\") }"},
               "", "0 0 0\n", "x"),
      awk_case("length of an array", {"BEGIN { a[1]; a[2]; print length(a) }"}, "", "2\n"),
      awk_case("simple builtins of fields, variables and parameters",
               {"function f(a, n) { return length(a) \"/\" int(n) } { x[1]; x[2]; v = \"four\";"
                " print length, length(), length($0), length($2), int($1), sqrt(16), length(NF), length(v), f(x, $1) }"},
               "9.5 abc\n", "7 7 7 3 9 4 1 4 2/9\n"),
      awk_case("dynamic regex falls back to a basic expression",
               {"BEGIN { print match(\"a{b\", \"a{\") }"}, "", "1\n"),
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// Away from UTC (a zone five hours west, no zone files needed), so that the
// UTC flags of mktime and strftime (as in gawk) change the results.
TEST(Awk, TimeFunctionsAndUtcFlags) {
  const AppletCase cases[] = {
      awk_case("local time and UTC",
               {"BEGIN { s = \"2024 02 29 12 30 45\"; print mktime(s), mktime(s, 0), mktime(s, 1),"
                " mktime(s, \"x\") }"},
               "", "1709227845 1709227845 1709209845 1709209845\n"),
      awk_case("UTC fields are normalised as mktime does",
               {"BEGIN { print mktime(\"2023 14 31 25 61 61\", 1), mktime(\"1900 1 1 0 0 0\", 1),"
                " mktime(\"1969 12 31 23 59 59\", 1) }"},
               "", "1709431321 -2208988800 -1\n"),
      awk_case("what is not a time gives -1, also without an argument",
               {"BEGIN { print mktime(), mktime(\"\"), mktime(\"2024 1 1 0 0\"), mktime(\"1899 1 1 0 0 0\"),"
                " mktime(\"2024 0 1 0 0 0\", 1) }"},
               "", "-1 -1 -1 -1 -1\n"),
      awk_case("strftime in local time or UTC",
               {"BEGIN { print strftime(\"%H:%M %Z\", 3600), strftime(\"%H\", 3600, 0),"
                " strftime(\"%Y-%m-%d %H:%M\", 3600, 1), strftime(\"%H\", 0, \"yes\") }"},
               "", "20:00 ABC 20 1970-01-01 01:00 00\n"),
      awk_case("strftime results that do not fit are empty",
               {"BEGIN { print length(strftime(sprintf(\"%300s\", \"x\"), 0)), length(strftime()) }"},
               "", "0 28\n"),
  };
  vxt::RunOptions o;
  o.env = {"TZ=ABC5"};
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c, o);
  }
}

TEST(Awk, ErrorsAndOptions) {
  vxt::TempDir& dir = vxt::test_dir();
  dir.write("lib.awk", "function twice(x) {\n  return x * 2\n}\nfunction bad() {\n  return 1 / 0\n}\n");
  dir.write("broken.awk", "BEGIN {\n  x = (1\n}\n");
  const AppletCase cases[] = {
      // Each bad program: what is wrong with it is in the name.
      awk_case("number with two dots", {"BEGIN { x = 1.2.3 }"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_case("newline between BEGIN and its brace", {"BEGIN\n{ }"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_case("carriage return in the program", {"BEGIN { x = 1 }\r\n"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_case("trailing comma in parameters", {"function f(a,) {}"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_case("function defined twice", {"function f() {}\nfunction f() {}"}, "", "", "awk: cmd. line:2: Duplicate function\n", 1),
      awk_case("break outside a loop", {"BEGIN { break }"}, "", "", "awk: cmd. line:1: 'break' not in a loop\n", 1),
      awk_case("continue outside a loop", {"{ continue }"}, "", "", "awk: cmd. line:1: 'continue' not in a loop\n", 1),
      awk_case("delete without operand", {"BEGIN { delete }"}, "", "", "awk: cmd. line:1: Too few arguments\n", 1),
      awk_case("unterminated string", {"BEGIN { x = \"abc\n}"}, "", "", "awk: cmd. line:1: Unexpected end of string\n", 1),
      awk_case("unterminated regex", {"BEGIN { x = /abc }"}, "", "", "awk: cmd. line:1: Unexpected end of string\n", 1),
      awk_case("missing closing brace", {"BEGIN { print 1\n"}, "", "", "awk: cmd. line:2: Unexpected end of string\n", 1),
      awk_case("length in parentheses", {"BEGIN { print (length) }"}, "", "", "awk: cmd. line:1: Unexpected token\n", 1),
      awk_case("empty parentheses", {"BEGIN { x = () }"}, "", "", "awk: cmd. line:1: Empty sequence\n", 1),
      awk_case("invalid regex literal", {"BEGIN { x = /a(/ }"}, "", "", "awk: bad regex 'a(': ", 1),
      awk_case("invalid dynamic regex", {"BEGIN { x = \"a\" ~ \"[\" }"}, "", "", "awk: bad regex '[': ", 1),
      awk_case("division by zero names the line", {"BEGIN {\n x = 0\n print 1 / x\n}"}, "", "", "awk: cmd. line:3: Division by zero\n", 1),
      awk_case("modulo by zero", {"BEGIN { print 1 % 0 }"}, "", "", "awk: cmd. line:1: Division by zero\n", 1),
      awk_case("negative field", {"{ print $(-1) }"}, "a\n", "", "awk: cmd. line:1: Access to negative field\n", 1),
      awk_case("huge field number", {"{ print $(2^31) }"}, "a\n", "", "awk: out of memory\n", 1),
      awk_case("undefined function", {"BEGIN { nosuch() }"}, "", "", "awk: cmd. line:1: Call to undefined function\n", 1),
      awk_case("too few arguments", {"BEGIN { substr(\"a\") }"}, "", "", "awk: cmd. line:1: Too few arguments\n", 1),
      awk_case("too many arguments", {"BEGIN { x = int(1, 2) }"}, "", "", "awk: cmd. line:1: Too many arguments\n", 1),
      awk_case("rand takes no argument", {"BEGIN { x = rand(1) }"}, "", "", "awk: cmd. line:1: Too many arguments\n", 1),
      awk_case("systime takes no argument", {"BEGIN { x = systime(1) }"}, "", "", "awk: cmd. line:1: Too many arguments\n", 1),
      awk_case("gensub needs three arguments", {"BEGIN { x = gensub(/a/, \"b\") }"}, "", "",
               "awk: cmd. line:1: Too few arguments\n", 1),
      awk_case("star width", {"BEGIN { printf \"%*d\", 3, 4 }"}, "", "", "awk: cmd. line:1: %*x formats are not supported\n", 1),
      awk_case("length modifier", {"BEGIN { printf \"%ld\", 1 }"}, "", "", "awk: cmd. line:1: Invalid format specifier\n", 1),
      awk_case("positional argument", {"BEGIN { printf \"%2$s\", 1, 2 }"}, "", "", "awk: cmd. line:1: %n$ formats are not supported\n", 1),
      awk_case("scalar used as array", {"BEGIN { x = 1; delete 3 }"}, "", "", "awk: cmd. line:1: Not an array\n", 1),
      awk_case("deep recursion ends with a message",
               {"function f(n) { return f(n + 1) + 1 } BEGIN { f(1) }"}, "", "",
               "awk: cmd. line:1: Recursion too deep\n", 1),
      awk_case("missing input file", {"{ print }", "nosuch"}, "", "", "awk: can't open 'nosuch': No such file or directory\n", 1),
      awk_case("missing program file", {"-f", "nosuch.awk"}, "", "", "awk: can't open 'nosuch.awk': No such file or directory\n", 1),
      awk_case("messages name the -f file", {"-f", "lib.awk", "-e", "BEGIN { bad() }"}, "", "", "awk: lib.awk:5: Division by zero\n", 1),
      awk_case("syntax error in a -f file", {"-f", "broken.awk"}, "", "", "awk: broken.awk:2: Unexpected token\n", 1),
      awk_case("-f and -e share functions", {"-f", "lib.awk", "-e", "BEGIN { print twice(21) }"}, "", "42\n"),
      awk_case("several -e texts", {"-e", "BEGIN { x = 1 }", "-e", "BEGIN { print x + 1 }"}, "", "2\n"),
      awk_case("-W only warns", {"-W", "posix", "-W", "x", "BEGIN { print 1 }"}, "", "1\n", "awk: warning: option -W is ignored\n"),
      awk_case("-v without assignment", {"-v", "novalue", "BEGIN { }"}, "", "", "Usage: awk", 1),
      awk_case("no program", {}, "", "", "Usage: awk", 1),
      awk_case("exit code keeps 8 bits and END runs", {"BEGIN { exit 257 } END { print \"end\" }"}, "", "end\n", "", 1),
      awk_case("exit inside END ends at once", {"END { print 1; exit 2; print 3 }"}, "", "1\n", "", 2),
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// Where POSIX fixes the result, the reference awks agree with us.
TEST(Awk, SameAsOtherAwks) {
  const char* input =
      "root:x:0:0:root:/root:/bin/sh\ndaemon:x:1:1::/usr/sbin:/bin/false\n"
      "alice:x:1000:1000:Alice A,,,:/home/alice:/bin/bash\n\nlast line 42 17.5\n";
  const std::vector<std::vector<std::string>> programs = {
      {"-F:", "{ print NR, NF, $1, $NF }"},
      {"-F:", "$3 >= 1000 { print $1 \" is a user\" }"},
      {"{ for (i = NF; i > 0; i--) printf \"%s%s\", $i, (i > 1 ? OFS : ORS) }"},
      {"{ n += NF; w[NR] = length($0) } END { print n, w[1], w[5] }"},
      {"-F:", "{ sub(/x/, \"X\"); n = gsub(/o/, \"0\"); print n, $0 }"},
      {"/^$/ { empty++ } END { print empty + 0 }"},
      {"{ s = s $1 } END { print length(s), substr(s, 3, 4), index(s, \"alice\") }"},
      {"BEGIN { printf \"%5.1f|%-5d|%05d|%s|%c\\n\", 3.14159, 42, 7, \"str\", 66 }"},
      {"BEGIN { x = 1; x = x \"\" 2; print x + 1, -x, !x, !\"\", (1 == 1.0), (\"a\" < \"b\") }"},
      {"{ $2 = \"\"; print NF }"},
      {"BEGIN { print toupper(substr(\"hello\", 2, 3)), 10 % 4, 2 ^ 10, int(7 / 2) }"},
      {"-F:", "NR == 2, NR == 3 { print NR }"},
      {"{ a[$1]++ } END { n = 0; for (k in a) n += a[k]; print n }"},
      {"BEGIN { n = split(\"a b c\", arr); print n, arr[1] arr[2] arr[3] }"},
      {"{ if (match($0, /[0-9]+/)) print RSTART, RLENGTH; else print 0 }"},
      {"BEGIN { while (i < 3) { i++; if (i == 2) continue; print i } }"},
      {"-v", "OFS=-", "{ $1 = $1; print }"},
      {"END { print NR, $0 }"},
      // Empty matches: where one may stand, and not right after a match.
      {"BEGIN { s = \"axxb\"; n = gsub(/x*/, \"-\", s); t = \"abc  \"; m = gsub(/ *$/, \".\", t);"
       " print n, s, m, t }"},
      {"{ n = gsub(/b*/, \"X\"); print n, $0 }"},
      {"BEGIN { s = t = u = \"abc\"; gsub(/$/, \"!\", s); gsub(/^/, \">\", t); sub(/x*/, \"-\", u);"
       " v = \"\"; gsub(/x*/, \"-\", v); print s, t, u, v }"},
      {"BEGIN { n = split(\"a12b\", a, /[0-9]*/); m = split(\"abc\", b, /x*/);"
       " print n, a[1], a[2], m, b[1] }"},
  };
  const std::vector<std::string> peers = {"mawk", "gawk", "original-awk"};
  for (const std::string& peer : peers) REQUIRE_COMMAND(peer);
  for (const auto& args : programs) {
    std::vector<std::string> mine = {"awk"};
    mine.insert(mine.end(), args.begin(), args.end());
    SCOPED_TRACE(vxt::quote_args(mine));
    vxt::RunResult ours = vxt::run_applet(mine, input);
    for (const std::string& peer : peers) {
      std::vector<std::string> theirs = {peer};
      theirs.insert(theirs.end(), args.begin(), args.end());
      vxt::RunResult ref = vxt::run_program(theirs, input);
      EXPECT_EQ(ours.out, ref.out) << peer;
      EXPECT_EQ(ours.status, ref.status) << peer;
    }
  }
}

}  // namespace
