// test, [ and [[: evaluate a condition given as arguments and answer with
// the exit status (0 true, 1 false, 2 error). The shell runs this entry in
// its own process for its test, [ and [[ builtins, so the form is taken from
// argv[0], never from the process-wide applet name, and nothing survives a
// call.
#include <errno.h>
#include <fnmatch.h>
#include <regex.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "vorbix/diag.h"
#include "vorbix/text.h"

namespace {

// Evaluates the words of a condition and turns the result into an exit status. test_main picks the
// form from argv[0], removes the closing bracket and runs a TestEvaluator over the remaining
// words. evaluate settles short conditions by their word count and gives the others to a recursive
// descent parser: or_expression calls and_expression, which calls not_expression, which calls
// primary. These methods share position_, the index of the next unread word, and compute values as
// they parse. Malformed conditions end through die, so the parser passes no error values back.
enum TestForm : uint8_t { FORM_TEST, FORM_BRACKET, FORM_DOUBLE_BRACKET };

// The order matters: is_unary treats every kind up to UNARY_STRING as taking one operand, so a new
// unary kind belongs before the binary ones.
enum OperatorKind : uint8_t {
  UNARY_FILE,
  UNARY_TERMINAL,
  UNARY_STRING,
  BINARY_STRING,
  BINARY_REGEX,
  BINARY_INTEGER,
  BINARY_FILE,
};

enum OperatorId : uint8_t {
  T_READABLE,
  T_WRITABLE,
  T_EXECUTABLE,
  T_EXISTS,
  T_REGULAR,
  T_DIRECTORY,
  T_CHAR_DEVICE,
  T_BLOCK_DEVICE,
  T_FIFO,
  T_SOCKET,
  T_SYMLINK,
  T_SETUID,
  T_SETGID,
  T_STICKY,
  T_NOT_EMPTY,
  T_OWNED_BY_USER,
  T_OWNED_BY_GROUP,
  T_TERMINAL,
  T_EMPTY_STRING,
  T_NONEMPTY_STRING,
  T_EQUAL,
  T_NOT_EQUAL,
  T_LESS,
  T_GREATER,
  T_REGEX,
  T_EQ,
  T_NE,
  T_GE,
  T_GT,
  T_LE,
  T_LT,
  T_NEWER,
  T_OLDER,
  T_SAME_FILE,
};

// text is padded with zero bytes, which find_operator relies on when it compares all four. An
// operator can have at most three characters, as the literal's terminator needs the fourth.
struct TestOperator {
  char text[4];
  OperatorKind kind;
  OperatorId id;
};

constexpr TestOperator test_operators[] = {
    {"-r", UNARY_FILE, T_READABLE},
    {"-w", UNARY_FILE, T_WRITABLE},
    {"-x", UNARY_FILE, T_EXECUTABLE},
    {"-e", UNARY_FILE, T_EXISTS},
    {"-f", UNARY_FILE, T_REGULAR},
    {"-d", UNARY_FILE, T_DIRECTORY},
    {"-c", UNARY_FILE, T_CHAR_DEVICE},
    {"-b", UNARY_FILE, T_BLOCK_DEVICE},
    {"-p", UNARY_FILE, T_FIFO},
    {"-S", UNARY_FILE, T_SOCKET},
    {"-h", UNARY_FILE, T_SYMLINK},
    {"-L", UNARY_FILE, T_SYMLINK},
    {"-u", UNARY_FILE, T_SETUID},
    {"-g", UNARY_FILE, T_SETGID},
    {"-k", UNARY_FILE, T_STICKY},
    {"-s", UNARY_FILE, T_NOT_EMPTY},
    {"-O", UNARY_FILE, T_OWNED_BY_USER},
    {"-G", UNARY_FILE, T_OWNED_BY_GROUP},
    {"-t", UNARY_TERMINAL, T_TERMINAL},
    {"-z", UNARY_STRING, T_EMPTY_STRING},
    {"-n", UNARY_STRING, T_NONEMPTY_STRING},
    {"=", BINARY_STRING, T_EQUAL},
    {"==", BINARY_STRING, T_EQUAL},
    {"!=", BINARY_STRING, T_NOT_EQUAL},
    {"<", BINARY_STRING, T_LESS},
    {">", BINARY_STRING, T_GREATER},
    {"=~", BINARY_REGEX, T_REGEX},
    {"-eq", BINARY_INTEGER, T_EQ},
    {"-ne", BINARY_INTEGER, T_NE},
    {"-ge", BINARY_INTEGER, T_GE},
    {"-gt", BINARY_INTEGER, T_GT},
    {"-le", BINARY_INTEGER, T_LE},
    {"-lt", BINARY_INTEGER, T_LT},
    {"-nt", BINARY_FILE, T_NEWER},
    {"-ot", BINARY_FILE, T_OLDER},
    {"-ef", BINARY_FILE, T_SAME_FILE},
};

// Parentheses nest through recursion; far more than any script writes ends
// with an error instead of exhausting the stack.
constexpr unsigned MAX_PAREN_DEPTH = 1000;

bool is_unary(const TestOperator& op) {
  return op.kind <= UNARY_STRING;
}

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return,
// whatever the locale.
bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// strtoll, with blanks allowed on both sides.
int64_t parse_integer(const char* text) {
  errno = 0;
  char* end;
  long long value = strtoll(text, &end, 10);
  const char* rest = end;
  while (is_space(*rest)) ++rest;
  // end == text catches text without digits, the empty string included. " 12 " gives 12, while
  // "12x" is refused because of the 'x'.
  if (end == text || *rest) die("%s: %s", text, "bad number");
  if (errno == ERANGE) die("%s: %s", text, "out of range");
  return value;
}

bool in_group(gid_t gid) {
  if (gid == getgid() || gid == getegid()) return true;
  // The first call only asks for the number of groups and the second fills the vector. If the
  // second fails, count is -1 and the loop does not run.
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups((size_t)count);
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[(size_t)i] == gid) return true;
  return false;
}

// Decided from the mode bits for the effective user, as the kernel would
// for an ordinary file (the super-user may read and write anything and needs
// one execute bit to execute).
bool may_access(const struct stat& st, unsigned bit) {
  uid_t euid = geteuid();
  if (euid == 0) return bit != 1 || (st.st_mode & 0111);
  // Just one class of bits is consulted: owner, else group, else others. For a file of mode 0040
  // owned by the effective user, reading tests 4 << 6, which is 0400, and is denied although the
  // group bit is set.
  unsigned shift = st.st_uid == euid ? 6 : in_group(st.st_gid) ? 3 : 0;
  return st.st_mode & (bit << shift);
}

bool file_test(OperatorId id, const char* path) {
  struct stat st;
  // lstat looks at the link itself, whereas stat below follows it. A dangling link is therefore
  // true for -h and -L but false for -e.
  if (id == T_SYMLINK) return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
  if (stat(path, &st) != 0) return false;
  switch (id) {
    case T_READABLE: return may_access(st, 4);
    case T_WRITABLE: return may_access(st, 2);
    case T_EXECUTABLE: return may_access(st, 1);
    case T_EXISTS: return true;
    case T_REGULAR: return S_ISREG(st.st_mode);
    case T_DIRECTORY: return S_ISDIR(st.st_mode);
    case T_CHAR_DEVICE: return S_ISCHR(st.st_mode);
    case T_BLOCK_DEVICE: return S_ISBLK(st.st_mode);
    case T_FIFO: return S_ISFIFO(st.st_mode);
    case T_SOCKET: return S_ISSOCK(st.st_mode);
    case T_SETUID: return st.st_mode & S_ISUID;
    case T_SETGID: return st.st_mode & S_ISGID;
    case T_STICKY: return st.st_mode & S_ISVTX;
    case T_NOT_EMPTY: return st.st_size > 0;
    case T_OWNED_BY_USER: return st.st_uid == geteuid();
    case T_OWNED_BY_GROUP: return st.st_gid == getegid();
    default: return false;
  }
}

// Modification times, seconds first, then nanoseconds.
int compare_mtime(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec < b.st_mtim.tv_sec ? -1 : 1;
  if (a.st_mtim.tv_nsec != b.st_mtim.tv_nsec) return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec ? -1 : 1;
  return 0;
}

class TestEvaluator {
 public:
  TestEvaluator(char** args, int count, TestForm form) : args_(args), count_(count), form_(form) {}
  bool evaluate();

 private:
  const TestOperator* find_operator(const char* text) const;
  const TestOperator* binary_operator(const char* text) const;
  const TestOperator* unary_operator(const char* text) const;
  bool is_and(const char* text) const;
  bool is_or(const char* text) const;
  bool or_expression();
  bool and_expression();
  bool not_expression();
  bool primary();
  bool unary(const TestOperator& op, const char* operand) const;
  bool binary(const char* left, const TestOperator& op, const char* right) const;

  char** args_;
  int count_;
  // Relative to args_. evaluate moves args_ and count_ only before parsing starts, while this is
  // still 0.
  int position_ = 0;
  unsigned depth_ = 0;
  TestForm form_;
};

const TestOperator* TestEvaluator::find_operator(const char* text) const {
  // Every operator fits in the 4-byte field: compare whole fields, not strings
  // (this runs for each word of every test in a shell loop).
  size_t length = strnlen(text, sizeof(TestOperator::text));
  if (length == 0 || length == sizeof(TestOperator::text)) return nullptr;
  char key[sizeof(TestOperator::text)] = {};
  memcpy(key, text, length);
  for (const TestOperator& op : test_operators)
    if (memcmp(op.text, key, sizeof key) == 0) {
      // Outside [[ the word "=~" is not an operator and is treated as an ordinary word.
      if (op.kind == BINARY_REGEX && form_ != FORM_DOUBLE_BRACKET) return nullptr;
      return &op;
    }
  return nullptr;
}

const TestOperator* TestEvaluator::binary_operator(const char* text) const {
  const TestOperator* op = find_operator(text);
  return op && !is_unary(*op) ? op : nullptr;
}

const TestOperator* TestEvaluator::unary_operator(const char* text) const {
  const TestOperator* op = find_operator(text);
  return op && is_unary(*op) ? op : nullptr;
}

// Each form knows only its own spelling, so within [[ the word "-a" does not join conditions.
bool TestEvaluator::is_and(const char* text) const {
  return strcmp(text, form_ == FORM_DOUBLE_BRACKET ? "&&" : "-a") == 0;
}

bool TestEvaluator::is_or(const char* text) const {
  return strcmp(text, form_ == FORM_DOUBLE_BRACKET ? "||" : "-o") == 0;
}

bool TestEvaluator::evaluate() {
  bool invert = false;
  for (;;) {
    if (count_ == 0) return invert;
    // A lone word is true if it is not empty, even if it looks like an operator: "-f" or "!" alone
    // is true.
    if (count_ == 1) return invert != (args_[0][0] != '\0');
    // The outer parentheses are dropped by moving args_ and setting count_ to 2, which leaves ")"
    // out of reach. "( ! x )" becomes "! x", then "x" with invert set, and the result is false.
    if (count_ == 4 && strcmp(args_[0], "(") == 0 && strcmp(args_[3], ")") == 0) {
      ++args_;
      count_ = 2;
      continue;
    }
    if (count_ == 3) {
      // A binary operator in the middle is tried before a leading "!" is taken as negation, so "!
      // = x" compares "!" with "x".
      const TestOperator* op = binary_operator(args_[1]);
      if (op) return invert != binary(args_[0], *op, args_[2]);
    }
    if (strcmp(args_[0], "!") != 0) break;
    invert = !invert;
    ++args_;
    --count_;
  }
  bool result = or_expression();
  // Words left over are an error: in "a b" the parser consumes "a" and then stops at "b".
  if (position_ < count_) die("%s: unknown operand", args_[position_]);
  return invert != result;
}

// Both sides are always parsed; evaluating them has no side effects.
bool TestEvaluator::or_expression() {
  bool result = and_expression();
  while (position_ < count_ && is_or(args_[position_])) {
    ++position_;
    // The right side is computed before it is combined, because short-circuiting would leave its
    // words unread and position_ wrong. It also means that a bad number on the right is an error
    // even if the left side is already true.
    bool right = and_expression();
    result = result || right;
  }
  return result;
}

bool TestEvaluator::and_expression() {
  bool result = not_expression();
  while (position_ < count_ && is_and(args_[position_])) {
    ++position_;
    bool right = not_expression();
    result = result && right;
  }
  return result;
}

bool TestEvaluator::not_expression() {
  bool invert = false;
  // Each "!" flips the result, so two in a row cancel out.
  while (position_ < count_ && strcmp(args_[position_], "!") == 0) {
    invert = !invert;
    ++position_;
  }
  return invert != primary();
}

// Forms are tried in a fixed order: parenthesis, unary operator, binary operator, plain word. In a
// longer condition "-n = x" therefore applies -n to "=" and leaves "x" over.
bool TestEvaluator::primary() {
  if (position_ >= count_) die("argument expected");
  const char* word = args_[position_];
  if (strcmp(word, "(") == 0) {
    if (++depth_ > MAX_PAREN_DEPTH) die("expression nested too deeply");
    ++position_;
    bool result = or_expression();
    if (position_ >= count_ || strcmp(args_[position_], ")") != 0) die("closing paren expected");
    ++position_;
    // Only the successful path has to lower the depth, since die does not return.
    --depth_;
    return result;
  }
  if (const TestOperator* op = unary_operator(word)) {
    if (position_ + 1 >= count_) die("argument expected");
    position_ += 2;
    return unary(*op, args_[position_ - 1]);
  }
  // A binary operator counts only if a word follows it; otherwise the current word is taken as a
  // plain string.
  if (position_ + 2 < count_) {
    if (const TestOperator* op = binary_operator(args_[position_ + 1])) {
      position_ += 3;
      return binary(word, *op, args_[position_ - 1]);
    }
  }
  ++position_;
  return *word != '\0';
}

bool TestEvaluator::unary(const TestOperator& op, const char* operand) const {
  switch (op.kind) {
    case UNARY_FILE: return file_test(op.id, operand);
    case UNARY_TERMINAL: {
      int64_t fd = parse_integer(operand);
      // The range is checked before the cast, which could otherwise turn a large number into some
      // other descriptor.
      return fd >= 0 && fd <= INT32_MAX && isatty((int)fd);
    }
    default: return op.id == T_EMPTY_STRING ? *operand == '\0' : *operand != '\0';
  }
}

bool TestEvaluator::binary(const char* left, const TestOperator& op, const char* right) const {
  switch (op.kind) {
    case BINARY_STRING:
      switch (op.id) {
        case T_EQUAL:
        case T_NOT_EQUAL: {
          // In [[ the right side is a pattern, so "abc" equals "a*" there; the other forms compare
          // the text exactly. With flags of 0, "*" also matches slashes.
          bool equal = form_ == FORM_DOUBLE_BRACKET ? fnmatch(right, left, 0) == 0
                                                    : strcmp(left, right) == 0;
          // For "!=" the comparison with T_EQUAL is false, so the result is true just when equal
          // is false.
          return equal == (op.id == T_EQUAL);
        }
        case T_LESS: return strcmp(left, right) < 0;
        default: return strcmp(left, right) > 0;
      }
    case BINARY_REGEX: {
      regex_t compiled;
      regcomp_or_die(&compiled, right, REG_EXTENDED | REG_NOSUB);
      // The expression may match anywhere in the left side unless it is anchored: "xaby" matches
      // "ab". Only the yes or no is needed, hence REG_NOSUB.
      bool matched = regexec(&compiled, left, 0, nullptr, 0) == 0;
      regfree(&compiled);
      return matched;
    }
    case BINARY_INTEGER: {
      int64_t a = parse_integer(left);
      int64_t b = parse_integer(right);
      switch (op.id) {
        case T_EQ: return a == b;
        case T_NE: return a != b;
        case T_GE: return a >= b;
        case T_GT: return a > b;
        case T_LE: return a <= b;
        default: return a < b;
      }
    }
    default: {
      struct stat a, b;
      // If either file cannot be examined, the answer is false for all three operators, -nt and
      // -ot included.
      if (stat(left, &a) != 0 || stat(right, &b) != 0) return false;
      // The device and inode pair also recognises hard links, and symbolic links that lead to the
      // same file.
      if (op.id == T_SAME_FILE) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
      int order = compare_mtime(a, b);
      // Files with equal times are neither newer nor older, so both operators answer false.
      return op.id == T_NEWER ? order > 0 : order < 0;
    }
  }
}

}  // namespace

int test_main(int argc, char** argv) {
  // Every error, usage errors included, answers 2: 1 means "false".
  failure_exit_code = 2;
  // Only the last component counts, so a path ending in "/[" selects the bracket form.
  const char* name = last_path_component(argv[0]);
  TestForm form = strcmp(name, "[") == 0    ? FORM_BRACKET
                  : strcmp(name, "[[") == 0 ? FORM_DOUBLE_BRACKET
                                            : FORM_TEST;
  char** args = argv + 1;
  int count = argc - 1;
  if (form != FORM_TEST) {
    const char* closing = form == FORM_BRACKET ? "]" : "]]";
    // The zero check comes first because args[count - 1] would otherwise be the program name. "[
    // ]" passes with no words left, and evaluate then answers false.
    if (count == 0 || strcmp(args[count - 1], closing) != 0)
      die(form == FORM_BRACKET ? "missing ]" : "missing ]]");
    --count;
  }
  return TestEvaluator(args, count, form).evaluate() ? 0 : 1;
}
