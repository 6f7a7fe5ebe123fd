// Unit cases for scan_options, mostly with the option strings of real applets.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "vorbix/diag.h"
#include "vorbix/options.h"

namespace {

// A mutable argv (getopt reorders it) that owns its texts.
class Argv {
 public:
  // Pointers are taken in a second pass, once all texts are stored: a growing vector moves its
  // strings, and short ones keep their characters inside the object. The closing null is the end
  // mark argv needs.
  Argv(std::initializer_list<const char*> args) {
    for (const char* a : args) texts_.emplace_back(a);
    for (std::string& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }
  // Meaningful only after a scan, which leaves optind at the first operand. For cp -a x y that is
  // 4 - 2 = 2.
  int operands() const { return (int)texts_.size() - optind; }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Options take their bits in the order of their letters in the specification, from 0; colons and
// other marks don't count. n must stay below 32.
constexpr uint32_t bit(int n) {
  return 1u << n;
}

// The constraint section follows the NUL; spell it out as two literals.
const char CP[] = "^pdRfinlsLHarPvuTt:" "\0" "-1:l--s:s--l:Pd:rRd:Rd:apdR";
// A single dash clears the other option, so the later one wins; a double dash, as in cp's l--s,
// makes the pair a violation.
const char RM[] = "^!fiRrv" "\0" "f-i:i-f";
// ?1 allows at most one operand, and r?ugG lets -r stand only with one of u, g or G.
const char ID[] = "^!rnugG" "\0" "?1:u--g:g--u:G--u:u--G:g--G:G--g:r?ugG:n?ugG";
// Each letter also excludes itself, so repeating -b is a violation just like combining it with -f.
const char CUT[] = "^!b:c:f:d:O:sDn" "\0" "b--bcf:c--bcf:f--bcf";
const char TAR[] = "^!txC:f:OopvkchT:*X:*za" "\0" "tt:vv:c:t:x:c--tx:t--cx:x--ct";
// =0 forbids operands, dd counts how often -d is given, and wn makes -w set -n as well.
const char NTPD[] = "^!nqNxwp:*S:d46aAbgL" "\0" "=0:dd:wn";

TEST(Options, CpImplications) {
  const char* target = nullptr;
  Argv a{"cp", "-a", "x", "y"};
  uint32_t r = scan_options(a.get(), CP, &target);
  // -a sets p, d and R besides its own bit 10.
  EXPECT_EQ(r, bit(10) | bit(0) | bit(1) | bit(2));
  EXPECT_EQ(last_option_bits, r);
  EXPECT_EQ(a.operands(), 2);

  Argv b{"cp", "-r", "-t", "dir", "x"};
  // -r brings in R and d through rRd. t is the 17th letter, so it has bit 16, and its argument
  // goes to target.
  r = scan_options(b.get(), CP, &target);
  EXPECT_EQ(r, bit(11) | bit(2) | bit(1) | bit(16));
  EXPECT_STREQ(target, "dir");
  // -P is bit 12 and also sets d: the option's own bit is not the lowest one.
  Argv c{"cp", "-P", "x"};
  EXPECT_EQ(scan_options(c.get(), CP, &target), bit(12) | bit(1));
}

TEST(Options, ViolationsShowUsage) {
  const char* target = nullptr;
  Argv one{"cp", "-l", "-s", "x"};  // -l and -s exclude each other
  // Without "!" a violation ends the process with status 1 instead of returning. The empty pattern
  // accepts whatever is printed.
  EXPECT_EXIT(scan_options(one.get(), CP, &target), ::testing::ExitedWithCode(1), "");
  Argv none{"cp"};  // at least one operand
  EXPECT_EXIT(scan_options(none.get(), CP, &target), ::testing::ExitedWithCode(1), "");
}

TEST(Options, LaterOfForceAndInteractiveWins) {
  Argv a{"rm", "-i", "-f", "x"};
  EXPECT_EQ(scan_options(a.get(), RM), bit(0));
  Argv b{"rm", "-f", "-i", "x"};
  EXPECT_EQ(scan_options(b.get(), RM), bit(1));
}

TEST(Options, ReturnsAllOnesWithBang) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    const char* spec;
    bool violation;
  };
  const Case cases[] = {
      {"id: -u with -g", {"id", "-u", "-g"}, ID, true},
      {"id: -r needs -u, -g or -G", {"id", "-r"}, ID, true},
      {"id: -r with -u", {"id", "-r", "-u"}, ID, false},
      {"id: two operands", {"id", "a", "b"}, ID, true},
      {"id: one operand", {"id", "a"}, ID, false},
      {"cut: -b twice", {"cut", "-b1", "-b2"}, CUT, true},
      {"cut: -b with -f", {"cut", "-b1", "-f2"}, CUT, true},
      {"cut: -f once", {"cut", "-f2"}, CUT, false},
      {"tar: one of -c -t -x is required", {"tar", "-v"}, TAR, true},
      {"tar: -c with -x", {"tar", "-cx"}, TAR, true},
      {"ntpd: no operands", {"ntpd", "-n", "x"}, NTPD, true},
      {"unknown option", {"rm", "-Z"}, RM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts(c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    const char* s1 = nullptr;
    const char* s2 = nullptr;
    const char* s3 = nullptr;
    StrList* l1 = nullptr;
    StrList* l2 = nullptr;
    int n1 = 0, n2 = 0;
    // An arbitrary mark, to tell an untouched global from one that was written.
    last_option_bits = 12345;
    uint32_t r;
    // The specification decides the number and types of the pointers: arguments and lists in
    // option order, then counters. The table stores these same arrays, so comparing addresses is
    // enough. The last call serves CUT's five arguments, with s3 taking three of them;
    // specifications that need none ignore the extras.
    if (c.spec == TAR)
      r = scan_options(argv.data(), c.spec, &s1, &s2, &l1, &l2, &n1, &n2);
    else if (c.spec == NTPD)
      r = scan_options(argv.data(), c.spec, &l1, &s1, &n1);
    else
      r = scan_options(argv.data(), c.spec, &s1, &s2, &s3, &s3, &s3);
    if (c.violation) {
      EXPECT_EQ(r, ~0u);
      EXPECT_EQ(last_option_bits, 12345u);  // not updated on a violation
    } else {
      EXPECT_NE(r, ~0u);
      EXPECT_EQ(last_option_bits, r);
    }
  }
}

TEST(Options, CountersListsAndImpliedBits) {
  const char* dir = nullptr;
  const char* file = nullptr;
  StrList* include = nullptr;
  StrList* exclude = nullptr;
  int t_count = 0, v_count = 0;
  Argv a{"tar", "-tvv", "-T", "a", "-T", "b", "-Tc", "-f", "x.tar"};
  uint32_t r = scan_options(a.get(), TAR, &dir, &file, &include, &exclude, &t_count, &v_count);
  EXPECT_EQ(t_count, 1);
  EXPECT_EQ(v_count, 2);
  EXPECT_STREQ(file, "x.tar");
  EXPECT_TRUE(r & bit(0));
  ASSERT_NE(include, nullptr);
  // The list gives its entries back in command-line order, whether the argument was separate or
  // attached as in -Tc. Once empty it yields null.
  EXPECT_STREQ(strlist_pop(&include), "a");
  EXPECT_STREQ(strlist_pop(&include), "b");
  EXPECT_STREQ(strlist_pop(&include), "c");
  EXPECT_EQ(strlist_pop(&include), nullptr);

  StrList* peers = nullptr;
  const char* prog = nullptr;
  int debug = 0;
  Argv b{"ntpd", "-w", "-dd", "-p", "p1", "-p", "p2"};
  r = scan_options(b.get(), NTPD, &peers, &prog, &debug);
  EXPECT_EQ(debug, 2);
  EXPECT_EQ(r & bit(0), bit(0));  // -w (bit 4) also sets -n
  EXPECT_STREQ(strlist_pop(&peers), "p1");
  EXPECT_STREQ(strlist_pop(&peers), "p2");
  EXPECT_EQ(peers, nullptr);
}

TEST(Options, PlusStopsAtFirstOperand) {
  Argv a{"flock", "-s", "file", "-x", "cmd"};
  // "+" ends the scan at "file", so -x is left for the command: optind is 2, and 5 - 2 = 3
  // operands remain.
  uint32_t r = scan_options(a.get(), "^+sxnu" "\0" "-1");
  EXPECT_EQ(r, bit(0));
  EXPECT_EQ(a.operands(), 3);
  EXPECT_STREQ(a.get()[optind + 1], "-x");
}

TEST(Options, NumbersAndInitialBits) {
  int n = -1;
  Argv a{"x", "-n", "42"};
  // The plus makes the argument a number. It may follow the option directly, or stand in the
  // constraint section as n+.
  EXPECT_EQ(scan_options(a.get(), "n:+", &n), bit(0));
  EXPECT_EQ(n, 42);
  Argv b{"x", "-n", "42"};
  scan_options(b.get(), "^n:" "\0" "n+", &n);
  EXPECT_EQ(n, 42);
  // The whole argument must be a number; the leading 4 is not accepted on its own.
  Argv bad{"x", "-n", "4x"};
  EXPECT_EXIT(scan_options(bad.get(), "^n:" "\0" "n+", &n), ::testing::ExitedWithCode(1),
              "invalid number '4x'");
  // x- : present from the start, and giving it is a violation.
  Argv c{"x"};
  EXPECT_EQ(scan_options(c.get(), "^!ab" "\0" "b-"), bit(1));
  Argv d{"x", "-b"};
  EXPECT_EQ(scan_options(d.get(), "^!ab" "\0" "b-"), ~0u);
}

TEST(Options, ThirtyThirdLetterHasNoBit) {
  // 26 small letters and 7 capitals make 33. F takes the last bit, 31, and G is treated like an
  // unknown option.
  const char spec[] = "!abcdefghijklmnopqrstuvwxyzABCDEFG";  // G is the 33rd
  Argv a{"x", "-F"};
  EXPECT_EQ(scan_options(a.get(), spec), bit(31));
  Argv b{"x", "-G"};
  EXPECT_EQ(scan_options(b.get(), spec), ~0u);
}

TEST(Options, LongOptions) {
  // mv-like aliases, and a long-only option with value byte 0xff and an argument.
  const char longs[] = "force\0\0f" "target-directory\0\1t" "color\0\2\xff";
  const char* target = nullptr;
  const char* color = nullptr;
  Argv a{"mv", "--force", "--target-directory=d", "--color=never", "x"};
  // f, i and t have bits 0 to 2; color has no letter and takes the next one, 3. The pointers are
  // filled in the same order.
  uint32_t r = scan_options_long(a.get(), "fit:", longs, &target, &color);
  EXPECT_EQ(r, bit(0) | bit(2) | bit(3));
  EXPECT_STREQ(target, "d");
  EXPECT_STREQ(color, "never");
}

TEST(Options, ConstraintNamingNoOption) {
  Argv a{"x"};
  // The constraint names c, but only a and b are declared. This is found even though no option is
  // given.
  EXPECT_EXIT(scan_options(a.get(), "^ab" "\0" "c"), ::testing::ExitedWithCode(1), "NO OPT c!");
}

}  // namespace
