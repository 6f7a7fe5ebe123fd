// Shell arithmetic: an operator-precedence evaluator that works directly on
// the text with an operand stack and an operator stack. Both stacks start in
// a small buffer and move to the heap when an expression needs more, so a long
// expression costs memory, never call stack. Variables are operands that keep
// their name; their value is fetched (and evaluated as an expression in turn)
// only when an operator needs it. There is deliberately no short-circuit
// evaluation: both sides of && || and ?: are always evaluated, so assignments
// in a branch that is not taken still happen.
#include "arith.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <type_traits>

#include "vorbix/diag.h"

namespace {

constexpr char SYNTAX_ERROR[] = "arithmetic syntax error";
constexpr char MALFORMED_TERNARY[] = "malformed ?: operator";
constexpr char NEGATIVE_EXPONENT[] = "exponent less than 0";
constexpr char DIVIDE_BY_ZERO[] = "divide by zero";
constexpr char RECURSION_LOOP[] = "expression recursion loop detected";
constexpr char NESTED_TOO_DEEPLY[] = "expression nested too deeply";

// An operator code: the low five bits are the precedence, the high three tell
// apart the operators of one precedence.
constexpr uint8_t op_code(unsigned precedence, unsigned id) {
  return (uint8_t)(id << 5 | precedence);
}
constexpr unsigned precedence_of(uint8_t op) {
  return op & 0x1f;
}

enum : uint8_t {
  OP_LPAREN = op_code(0, 0),
  OP_COMMA = op_code(1, 0),
  OP_ASSIGN = op_code(2, 0),
  OP_AND_ASSIGN = op_code(2, 1),
  OP_OR_ASSIGN = op_code(2, 2),
  OP_XOR_ASSIGN = op_code(2, 3),
  OP_ADD_ASSIGN = op_code(2, 4),
  OP_SUB_ASSIGN = op_code(2, 5),
  OP_SHL_ASSIGN = op_code(2, 6),
  OP_SHR_ASSIGN = op_code(2, 7),
  // Eleven assignments do not fit in three bits: these three are coded one
  // level up and reduced as if they were at level 2.
  OP_MUL_ASSIGN = op_code(3, 0),
  OP_DIV_ASSIGN = op_code(3, 1),
  OP_MOD_ASSIGN = op_code(3, 2),
  OP_QUESTION = op_code(4, 0),
  OP_COLON = op_code(4, 1),
  OP_OR_OR = op_code(5, 0),
  OP_AND_AND = op_code(6, 0),
  OP_BIT_OR = op_code(7, 0),
  OP_BIT_XOR = op_code(8, 0),
  OP_BIT_AND = op_code(9, 0),
  OP_EQ = op_code(10, 0),
  OP_NE = op_code(10, 1),
  OP_LT = op_code(11, 0),
  OP_GT = op_code(11, 1),
  OP_GE = op_code(11, 2),
  OP_LE = op_code(11, 3),
  OP_SHL = op_code(12, 0),
  OP_SHR = op_code(12, 1),
  OP_ADD = op_code(13, 0),
  OP_SUB = op_code(13, 1),
  OP_MUL = op_code(14, 0),
  OP_DIV = op_code(14, 1),
  OP_MOD = op_code(14, 2),
  OP_POWER = op_code(15, 0),
  OP_BIT_NOT = op_code(16, 0),
  OP_NOT = op_code(16, 1),
  OP_NEGATE = op_code(17, 0),
  OP_PLUS = op_code(17, 1),
  OP_PRE_INC = op_code(18, 0),
  OP_PRE_DEC = op_code(18, 1),
  OP_POST_INC = op_code(19, 0),
  OP_POST_DEC = op_code(19, 1),
  OP_RPAREN = op_code(20, 0),
};

struct OperatorText {
  char text[4];
  uint8_t length;  // of text, so that matching needs no strlen
  uint8_t op;
};

// Searched in order: where two operators share a prefix the longer comes
// first. "++" and "--" stand for the postfix forms here; after an operator
// they become the prefix forms.
constexpr OperatorText operator_texts[] = {
    {"<<=", 3, OP_SHL_ASSIGN}, {">>=", 3, OP_SHR_ASSIGN}, {"<<", 2, OP_SHL},
    {">>", 2, OP_SHR}, {"||", 2, OP_OR_OR}, {"&&", 2, OP_AND_AND},
    {"!=", 2, OP_NE}, {"<=", 2, OP_LE}, {">=", 2, OP_GE},
    {"==", 2, OP_EQ}, {"|=", 2, OP_OR_ASSIGN}, {"&=", 2, OP_AND_ASSIGN},
    {"*=", 2, OP_MUL_ASSIGN}, {"/=", 2, OP_DIV_ASSIGN}, {"%=", 2, OP_MOD_ASSIGN},
    {"+=", 2, OP_ADD_ASSIGN}, {"-=", 2, OP_SUB_ASSIGN}, {"--", 2, OP_POST_DEC},
    {"^=", 2, OP_XOR_ASSIGN}, {"++", 2, OP_POST_INC}, {"**", 2, OP_POWER},
    {"!", 1, OP_NOT}, {"<", 1, OP_LT}, {">", 1, OP_GT},
    {"=", 1, OP_ASSIGN}, {"|", 1, OP_BIT_OR}, {"&", 1, OP_BIT_AND},
    {"*", 1, OP_MUL}, {"/", 1, OP_DIV}, {"%", 1, OP_MOD},
    {"+", 1, OP_ADD}, {"-", 1, OP_SUB}, {"^", 1, OP_BIT_XOR},
    {"~", 1, OP_BIT_NOT}, {",", 1, OP_COMMA}, {"?", 1, OP_QUESTION},
    {":", 1, OP_COLON}, {")", 1, OP_RPAREN}, {"(", 1, OP_LPAREN},
};

constexpr bool operator_table_is_prefix_safe() {
  // An entry that is a prefix of a later entry would hide it.
  constexpr size_t count = sizeof operator_texts / sizeof operator_texts[0];
  for (size_t i = 0; i < count; ++i)
    for (size_t j = i + 1; j < count; ++j) {
      const char* a = operator_texts[i].text;
      const char* b = operator_texts[j].text;
      size_t k = 0;
      while (a[k] && a[k] == b[k]) ++k;
      if (!a[k]) return false;
    }
  return true;
}
static_assert(operator_table_is_prefix_safe());

constexpr bool operator_lengths_are_right() {
  for (const OperatorText& entry : operator_texts) {
    size_t k = 0;
    while (entry.text[k]) ++k;
    if (k != entry.length) return false;
  }
  return true;
}
static_assert(operator_lengths_are_right());

unsigned binding_level(uint8_t op) {
  unsigned level = precedence_of(op);
  return level == 3 ? 2 : level;
}

bool is_right_associative(unsigned level) {
  return level == 2 || level == 4 || level == 15;
}

// Operators that come before their operand: pushed without reducing anything.
bool is_prefix_operator(uint8_t op) {
  unsigned level = precedence_of(op);
  return op == OP_LPAREN || level == 16 || level == 17 || level == 18;
}

bool is_assignment(uint8_t op) {
  unsigned level = precedence_of(op);
  return level == 2 || level == 3;
}

// The plain operator behind a compound assignment.
uint8_t compound_base(uint8_t op) {
  switch (op) {
    case OP_AND_ASSIGN: return OP_BIT_AND;
    case OP_OR_ASSIGN: return OP_BIT_OR;
    case OP_XOR_ASSIGN: return OP_BIT_XOR;
    case OP_ADD_ASSIGN: return OP_ADD;
    case OP_SUB_ASSIGN: return OP_SUB;
    case OP_SHL_ASSIGN: return OP_SHL;
    case OP_SHR_ASSIGN: return OP_SHR;
    case OP_MUL_ASSIGN: return OP_MUL;
    case OP_DIV_ASSIGN: return OP_DIV;
    case OP_MOD_ASSIGN: return OP_MOD;
    default: return op;
  }
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9');
}

unsigned digit_value(char c) {
  if (c >= '0' && c <= '9') return (unsigned)(c - '0');
  if (c >= 'a' && c <= 'z') return (unsigned)(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return (unsigned)(c - 'A' + 10);
  return 99;
}

// Like strtoull in base 0 (0x hexadecimal, a leading 0 octal, else decimal),
// bounded by the text; an out-of-range value gives 0. *at starts on a digit
// and ends after the number.
int64_t read_number(std::string_view text, size_t* at) {
  size_t i = *at;
  unsigned base = 10;
  if (text[i] == '0') {
    base = 8;
    if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digit_value(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    }
  }
  uint64_t value = 0;
  bool overflow = false;
  for (unsigned d; i < text.size() && (d = digit_value(text[i])) < base; ++i) {
    if (value > (UINT64_MAX - d) / base) overflow = true;
    value = value * base + d;
  }
  *at = i;
  return overflow ? 0 : (int64_t)value;
}

// Most variable values are plain decimal numbers (the shell stores results
// as "%lld"): those skip the nested evaluation and its copy of the text.
bool read_plain_decimal(const char* text, int64_t* value) {
  bool negative = *text == '-';
  if (negative) ++text;
  if (*text == '0') {
    if (text[1] || negative) return false;
    *value = 0;
    return true;
  }
  uint64_t magnitude = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (++digits > 18) return false;
    magnitude = magnitude * 10 + (uint64_t)(*text - '0');
  }
  if (*text || digits == 0) return false;
  *value = negative ? -(int64_t)magnitude : (int64_t)magnitude;
  return true;
}

// All arithmetic wraps around: it is done on the unsigned type.
int64_t wrap_add(int64_t a, int64_t b) {
  return (int64_t)((uint64_t)a + (uint64_t)b);
}
int64_t wrap_sub(int64_t a, int64_t b) {
  return (int64_t)((uint64_t)a - (uint64_t)b);
}
int64_t wrap_mul(int64_t a, int64_t b) {
  return (int64_t)((uint64_t)a * (uint64_t)b);
}

// Squaring gives the same wrapped product as repeated multiplication without
// looping a huge exponent's count of times.
int64_t wrap_power(int64_t base, int64_t exponent) {
  uint64_t result = 1, factor = (uint64_t)base;
  for (uint64_t e = (uint64_t)exponent; e; e >>= 1) {
    if (e & 1) result *= factor;
    factor *= factor;
  }
  return (int64_t)result;
}

// A stack that starts in an inline buffer and moves to the heap when it
// outgrows it. Elements are trivially copyable.
template <class T, size_t INLINE>
class SpillStack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SpillStack() = default;
  ~SpillStack() {
    if (data_ != inline_) free(data_);
  }
  SpillStack(const SpillStack&) = delete;
  SpillStack& operator=(const SpillStack&) = delete;

  size_t size() const { return size_; }
  T& top() { return data_[size_ - 1]; }
  const T& operator[](size_t i) const { return data_[i]; }
  void push(const T& value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }
  T pop() { return data_[--size_]; }
  void truncate(size_t size) { size_ = size; }

 private:
  void grow() {
    size_t capacity = capacity_ * 2;
    T* data = (T*)alloc_or_die(capacity * sizeof(T));
    memcpy((void*)data, (const void*)data_, size_ * sizeof(T));
    if (data_ != inline_) free(data_);
    data_ = data;
    capacity_ = capacity;
  }

  T inline_[INLINE];
  T* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = INLINE;
};

struct Operand {
  int64_t value;
  // The variable the operand stands for; a null data pointer for numbers and
  // results.
  std::string_view name;
};

// One top-level evaluation. Nested evaluations of variable values share the
// stacks, each working above the part its caller uses.
struct Evaluation {
  explicit Evaluation(const ArithHooks& h) : hooks(h) {}
  const ArithHooks& hooks;
  const char* error = nullptr;
  SpillStack<Operand, 16> operands;
  SpillStack<uint8_t, 32> operators;
  // Variables whose values are being evaluated, innermost last.
  SpillStack<std::string_view, 4> in_progress;
};

// The evaluation of one text: the top-level expression or a variable's value.
class Level {
 public:
  Level(Evaluation& evaluation, std::string_view text)
      : ev_(evaluation),
        text_(text),
        operand_base_(evaluation.operands.size()),
        operator_base_(evaluation.operators.size()) {}
  ~Level() {
    ev_.operands.truncate(operand_base_);
    ev_.operators.truncate(operator_base_);
  }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  bool run(int64_t* result);
  size_t token_position() const { return token_; }

 private:
  enum Last { LAST_NOTHING, LAST_OPERATOR, LAST_OPERAND };

  bool fail(const char* message) {
    if (!ev_.error) ev_.error = message;
    return false;
  }
  bool value_of(const Operand& operand, int64_t* value);
  bool read_operator(uint8_t* op);
  bool increment_is_whole(size_t at) const;
  bool reduce_for(uint8_t op);
  bool close_paren();
  bool apply(uint8_t op);
  bool apply_unary(uint8_t op);
  bool compute(uint8_t op, int64_t left, int64_t right, int64_t* value);

  Evaluation& ev_;
  std::string_view text_;
  size_t operand_base_;
  size_t operator_base_;
  size_t at_ = 0;
  size_t token_ = 0;
  Last last_ = LAST_NOTHING;
};

bool Level::run(int64_t* result) {
  // The implicit "(" that the end of the text closes.
  ev_.operators.push(OP_LPAREN);
  for (;;) {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
    token_ = at_;
    if (at_ == text_.size()) break;
    char c = text_[at_];
    if (is_name_start(c)) {
      size_t start = at_++;
      while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
      ev_.operands.push({0, text_.substr(start, at_ - start)});
      last_ = LAST_OPERAND;
      continue;
    }
    if (c >= '0' && c <= '9') {
      ev_.operands.push({read_number(text_, &at_), {}});
      last_ = LAST_OPERAND;
      continue;
    }
    uint8_t op;
    if (!read_operator(&op)) return fail(SYNTAX_ERROR);
    if (last_ != LAST_OPERAND) {
      switch (op) {
        case OP_ADD: op = OP_PLUS; break;
        case OP_SUB: op = OP_NEGATE; break;
        case OP_POST_INC: op = OP_PRE_INC; break;
        case OP_POST_DEC: op = OP_PRE_DEC; break;
        default:
          // A binary operator or ")" with no operand before it.
          if (!is_prefix_operator(op)) return fail(SYNTAX_ERROR);
      }
    }
    if (is_prefix_operator(op)) {
      ev_.operators.push(op);
      last_ = LAST_OPERATOR;
      continue;
    }
    if (op == OP_RPAREN) {
      if (!close_paren()) return false;
      last_ = LAST_OPERAND;
      continue;
    }
    if (!reduce_for(op)) return false;
    if (op == OP_COLON &&
        (ev_.operators.size() == operator_base_ || ev_.operators.top() != OP_QUESTION))
      return fail(MALFORMED_TERNARY);
    ev_.operators.push(op);
    last_ = op == OP_POST_INC || op == OP_POST_DEC ? LAST_OPERAND : LAST_OPERATOR;
  }

  if (last_ == LAST_NOTHING) {
    *result = 0;
    return true;
  }
  if (last_ != LAST_OPERAND) return fail(SYNTAX_ERROR);
  if (!close_paren()) return false;
  // An unclosed "(" is left over, or operands followed each other without an
  // operator between them.
  if (ev_.operators.size() != operator_base_ || ev_.operands.size() != operand_base_ + 1)
    return fail(SYNTAX_ERROR);
  return value_of(ev_.operands.top(), result);
}

// "++" and "--" are read as one operator only next to a variable: after one
// (postfix) or before one (prefix). Otherwise only one sign is taken, so that
// 1--1 is 1 minus -1.
bool Level::increment_is_whole(size_t at) const {
  if (last_ == LAST_OPERAND && ev_.operands.size() > operand_base_ &&
      ev_.operands[ev_.operands.size() - 1].name.data())
    return true;
  size_t next = at + 2;
  while (next < text_.size() && is_blank(text_[next])) ++next;
  return next < text_.size() && is_name_start(text_[next]);
}

bool Level::read_operator(uint8_t* op) {
  char c = text_[at_];
  if ((c == '+' || c == '-') && at_ + 1 < text_.size() && text_[at_ + 1] == c &&
      !increment_is_whole(at_)) {
    *op = c == '+' ? OP_ADD : OP_SUB;
    ++at_;
    return true;
  }
  size_t left = text_.size() - at_;
  const char* rest = text_.data() + at_;
  for (const OperatorText& entry : operator_texts) {
    size_t length = entry.length;
    if (entry.text[0] == c && length <= left && memcmp(rest, entry.text, length) == 0) {
      *op = entry.op;
      at_ += length;
      return true;
    }
  }
  return false;
}

// Applies the stacked operators that bind at least as tightly as op (more
// tightly for the right-associative levels). "(" stops the reduction. A ":"
// closes the ?: before it, so nested conditionals pair up.
bool Level::reduce_for(uint8_t op) {
  unsigned level = binding_level(op);
  bool right = is_right_associative(level);
  while (ev_.operators.size() > operator_base_) {
    uint8_t stacked = ev_.operators.top();
    unsigned stacked_level = binding_level(stacked);
    bool reduce = right ? stacked_level > level : stacked_level >= level;
    if (op == OP_COLON && stacked == OP_COLON) reduce = true;
    if (!reduce) break;
    ev_.operators.pop();
    if (!apply(stacked)) return false;
  }
  return true;
}

bool Level::close_paren() {
  while (ev_.operators.size() > operator_base_ && ev_.operators.top() != OP_LPAREN)
    if (!apply(ev_.operators.pop())) return false;
  if (ev_.operators.size() == operator_base_) return fail(SYNTAX_ERROR);
  ev_.operators.pop();
  return true;
}

bool Level::value_of(const Operand& operand, int64_t* value) {
  if (!operand.name.data()) {
    *value = operand.value;
    return true;
  }
  for (size_t i = 0; i < ev_.in_progress.size(); ++i)
    if (ev_.in_progress[i] == operand.name) return fail(RECURSION_LOOP);
  const char* text = ev_.hooks.lookup(ev_.hooks.ctx, operand.name);
  if (!text || !*text) {
    *value = 0;
    return true;
  }
  if (read_plain_decimal(text, value)) return true;
  if (ev_.in_progress.size() >= ARITH_MAX_NESTING) return fail(NESTED_TOO_DEEPLY);
  // The variable may be assigned while its text is evaluated (a="a=1"): the
  // evaluation works on its own copy.
  std::string copy(text);
  ev_.in_progress.push(operand.name);
  bool ok;
  {
    Level nested(ev_, copy);
    ok = nested.run(value);
  }
  ev_.in_progress.pop();
  return ok;
}

bool Level::apply_unary(uint8_t op) {
  if (ev_.operands.size() == operand_base_) return fail(SYNTAX_ERROR);
  // Popped, not referenced: a nested evaluation may move the stack.
  Operand operand = ev_.operands.pop();
  int64_t value;
  if (precedence_of(op) >= 18) {
    if (!operand.name.data()) return fail(SYNTAX_ERROR);
    if (!value_of(operand, &value)) return false;
    bool up = op == OP_PRE_INC || op == OP_POST_INC;
    int64_t changed = wrap_add(value, up ? 1 : -1);
    ev_.hooks.assign(ev_.hooks.ctx, operand.name, changed);
    ev_.operands.push({precedence_of(op) == 18 ? changed : value, {}});
    return true;
  }
  if (!value_of(operand, &value)) return false;
  switch (op) {
    case OP_NEGATE: value = wrap_sub(0, value); break;
    case OP_BIT_NOT: value = ~value; break;
    case OP_NOT: value = !value; break;
    default: break;  // unary plus
  }
  ev_.operands.push({value, {}});
  return true;
}

bool Level::apply(uint8_t op) {
  unsigned level = precedence_of(op);
  if (level >= 16 && level <= 19) return apply_unary(op);
  // A "?" reached without its ":".
  if (op == OP_QUESTION) return fail(MALFORMED_TERNARY);
  if (ev_.operands.size() < operand_base_ + 2) return fail(SYNTAX_ERROR);
  Operand right = ev_.operands.pop();
  Operand left = ev_.operands.pop();
  int64_t a, b, value;

  if (op == OP_COLON) {
    if (ev_.operators.size() == operator_base_ || ev_.operators.top() != OP_QUESTION)
      return fail(MALFORMED_TERNARY);
    ev_.operators.pop();
    if (ev_.operands.size() == operand_base_) return fail(SYNTAX_ERROR);
    Operand condition = ev_.operands.pop();
    int64_t c;
    if (!value_of(condition, &c) || !value_of(left, &a) || !value_of(right, &b)) return false;
    ev_.operands.push({c ? a : b, {}});
    return true;
  }

  if (is_assignment(op)) {
    if (!left.name.data()) return fail(SYNTAX_ERROR);
    if (op == OP_ASSIGN) {
      if (!value_of(right, &value)) return false;
    } else if (!value_of(left, &a) || !value_of(right, &b) ||
               !compute(compound_base(op), a, b, &value)) {
      return false;
    }
    ev_.hooks.assign(ev_.hooks.ctx, left.name, value);
    ev_.operands.push({value, {}});
    return true;
  }

  if (!value_of(left, &a) || !value_of(right, &b) || !compute(op, a, b, &value)) return false;
  ev_.operands.push({value, {}});
  return true;
}

bool Level::compute(uint8_t op, int64_t a, int64_t b, int64_t* value) {
  switch (op) {
    case OP_MUL: *value = wrap_mul(a, b); break;
    case OP_DIV:
    case OP_MOD:
      if (b == 0) return fail(DIVIDE_BY_ZERO);
      // The smallest value divided by -1 would trap.
      if (b == -1)
        *value = op == OP_DIV ? wrap_sub(0, a) : 0;
      else
        *value = op == OP_DIV ? a / b : a % b;
      break;
    case OP_ADD: *value = wrap_add(a, b); break;
    case OP_SUB: *value = wrap_sub(a, b); break;
    // Shift counts are taken modulo 64, as the hardware of most targets does.
    case OP_SHL: *value = (int64_t)((uint64_t)a << (b & 63)); break;
    case OP_SHR: *value = a >> (b & 63); break;
    case OP_LT: *value = a < b; break;
    case OP_GT: *value = a > b; break;
    case OP_LE: *value = a <= b; break;
    case OP_GE: *value = a >= b; break;
    case OP_EQ: *value = a == b; break;
    case OP_NE: *value = a != b; break;
    case OP_BIT_AND: *value = a & b; break;
    case OP_BIT_XOR: *value = a ^ b; break;
    case OP_BIT_OR: *value = a | b; break;
    case OP_AND_AND: *value = a && b; break;
    case OP_OR_OR: *value = a || b; break;
    case OP_COMMA: *value = b; break;
    case OP_POWER:
      if (b < 0) return fail(NEGATIVE_EXPONENT);
      *value = wrap_power(a, b);
      break;
    default: return fail(SYNTAX_ERROR);
  }
  return true;
}

}  // namespace

ArithResult arith_evaluate(const ArithHooks& hooks, std::string_view text) {
  Evaluation evaluation(hooks);
  Level level(evaluation, text);
  int64_t value = 0;
  if (level.run(&value)) return {value, nullptr, 0};
  return {0, evaluation.error, level.token_position()};
}
