// The awk interpreter's shared types: the instruction word of a node, the
// tree nodes and their sequences, values and the hash table that holds
// variables, array elements, functions and streams, and the interpreter state
// that the lexer, parser, value layer, record reader and evaluator share.
#pragma once

#include <regex.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

// ---------------------------------------------------------------------------
// Instruction word
//
//   31    24 23 22 21 20 19 18 17 16 15     8 7 6      0
//  +--------+--+--+--+--+--+--+--+--+--------+-+--------+
//  | prec   |  |RQ|RG|LN|RT|LT|ER|EL| class  | | sub-op |
//  +--------+--+--+--+--+--+--+--+--+--------+-+--------+
//  class 17 keeps the builtin's argument descriptor in bits 24-31 instead.

enum : uint32_t {
  W_SUBOP_MASK = 0x7f,
  W_EVAL_LEFT = 1u << 16,
  W_EVAL_RIGHT = 1u << 17,
  W_LEFT_TEXT = 1u << 18,
  W_RIGHT_TEXT = 1u << 19,
  W_LEFT_NUMBER = 1u << 20,
  W_RANGE_ACTIVE = 1u << 21,
  W_REQUIRED = 1u << 22,
};

constexpr uint32_t w_class(uint32_t word) { return (word >> 8) & 0xff; }
constexpr uint32_t w_prec(uint32_t word) { return (word >> 24) & 0x7f; }
constexpr uint32_t w_subop(uint32_t word) { return word & W_SUBOP_MASK; }
constexpr uint32_t make_word(uint32_t prec, uint32_t cls, uint32_t flags, uint32_t subop) {
  return (prec << 24) | (cls << 8) | flags | subop;
}

// Operation classes. Below C_BRANCH the walk follows the next link; from
// C_BRANCH to C_WALK_STEP the operation picks the next node; from C_ARITH up
// the node is an expression and its value ends the walk.
enum : uint32_t {
  C_DELETE = 1,
  C_EVAL = 2,
  C_SOURCE = 3,
  C_PRINT = 4,
  C_PRINTF = 5,
  C_WALK_START = 6,
  C_BRANCH = 7,
  C_BREAK = 8,
  C_CONTINUE = 9,
  C_EXIT = 10,
  C_NEXT = 11,
  C_NEXTFILE = 12,
  C_PATTERN = 13,
  C_WALK_STEP = 14,
  C_ARITH = 16,
  C_BUILTIN = 17,
  C_COLON = 18,
  C_COMMA = 19,
  C_COMPARE = 20,
  C_CONCAT = 21,
  C_SIMPLE_BUILTIN = 22,
  C_FIELD = 23,
  C_PARAM = 24,
  C_CALL = 25,
  C_GETLINE = 26,
  C_IN = 27,
  C_AND = 28,
  C_OR = 29,
  C_MATCH = 30,
  C_ASSIGN = 31,
  C_PIPE_GETLINE = 32,
  C_REGEX = 33,
  C_COMPOUND = 34,
  C_RETURN = 35,
  C_SPRINTF = 36,
  C_CONDITIONAL = 37,
  C_UNARY = 38,
  C_VARIABLE = 39,
  C_DONE = 40,
  C_IF = 48,
  C_DO = 49,
  C_FOR = 50,
  C_WHILE = 51,
};

// Simple builtins (class 22) and descriptor builtins (class 17).
enum : uint32_t {
  B_INT = 0, B_RAND, B_COS, B_EXP, B_LOG, B_SIN, B_SQRT, B_SRAND, B_SYSTIME, B_LENGTH,
  B_SYSTEM, B_FFLUSH, B_CLOSE,
};
enum : uint32_t {
  B_ATAN2 = 0, B_INDEX, B_MATCH, B_SPLIT, B_SUBSTR, B_STRFTIME, B_MKTIME, B_TOLOWER,
  B_TOUPPER, B_GENSUB, B_GSUB, B_SUB, B_AND, B_COMPL, B_LSHIFT, B_OR, B_RSHIFT, B_XOR,
};

// Token classes, one bit each.
enum : uint32_t {
  T_LPAREN = 1u << 0,
  T_RPAREN = 1u << 1,
  T_REGEX = 1u << 2,
  T_OUT_REDIR = 1u << 3,
  T_POSTFIX = 1u << 4,
  T_PREFIX = 1u << 5,
  T_BINARY = 1u << 6,
  T_IN = 1u << 7,
  T_COMMA = 1u << 8,
  T_PIPE = 1u << 9,
  T_UNARY = 1u << 10,
  T_RBRACKET = 1u << 11,
  T_LBRACE = 1u << 12,
  T_RBRACE = 1u << 13,
  T_SEMICOLON = 1u << 14,
  T_NEWLINE = 1u << 15,
  T_STATEMENT = 1u << 16,
  T_WHILE = 1u << 17,
  T_ELSE = 1u << 18,
  T_BUILTIN = 1u << 19,
  T_LENGTH = 1u << 20,
  T_GETLINE = 1u << 21,
  T_FUNCTION = 1u << 22,
  T_BEGIN = 1u << 23,
  T_END = 1u << 24,
  T_EOF = 1u << 25,
  T_VARIABLE = 1u << 26,
  T_ARRAY = 1u << 27,
  T_CALL = 1u << 28,
  T_STRING = 1u << 29,
  T_NUMBER = 1u << 30,
};

// ---------------------------------------------------------------------------
// Values and tables

enum : uint32_t {
  VF_NUMBER = 0x0001,
  VF_ARRAY = 0x0002,
  VF_CACHED = 0x0100,
  VF_INPUT = 0x0200,
  VF_SPECIAL = 0x0400,
  VF_WALKING = 0x0800,
  VF_FIELD_TEXT = 0x1000,
  VF_ALIAS = 0x2000,
  VF_ASSIGNED = 0x4000,
  // A literal of the program: writes to it go to a scratch copy instead.
  VF_CONSTANT = 0x8000,
};

struct AwkTable;
struct AwkValue;
struct AwkFunction;

struct AwkValue {
  uint32_t flags;
  char* text;
  double number;
  union {
    AwkTable* table;   // VF_ARRAY
    AwkValue* target;  // VF_ALIAS: the caller's value
    AwkFunction* function;
    void* stream;
    uintptr_t index;   // a field's number
  } extra;
};

struct AwkItem {
  AwkValue value;
  AwkItem* chain;
  AwkItem* index_next;  // chain of the table's index, when it has one
  uint32_t hash;
  uint32_t name_length;
  const char* name() const { return reinterpret_cast<const char*>(this + 1); }
};

struct AwkTable {
  uint32_t count;
  uint32_t buckets;
  uint32_t growth;
  size_t name_total;
  AwkItem** bucket;
  // The chains give the order for-in sees; lookups in a table of many
  // items go through this index of the same items instead, which keeps
  // growing after the bucket array has stopped.
  AwkItem** index;
  uint32_t index_mask;
  uint32_t index_bits;
};

uint32_t awk_hash(const char* name);
AwkTable* awk_table_new();
AwkItem* awk_table_find(AwkTable* table, const char* name);
AwkItem* awk_table_find_or_add(AwkTable* table, const char* name, bool* created = nullptr);
// The element whose name is the decimal text of value (an integer
// subscript), without the caller writing the text out first.
AwkItem* awk_table_find_or_add_integer(AwkTable* table, long long value, bool* created = nullptr);
void awk_table_remove(AwkTable* table, const char* name);
void awk_table_clear(AwkTable* table);
void awk_table_free(AwkTable* table);

// ---------------------------------------------------------------------------
// Nodes and sequences

// The matcher for simple expressions (matcher.cpp): a sequence of at most
// 32 byte sets, each once, optional or repeated, with optional anchors.
enum : uint8_t { MATCH_STATES, MATCH_LITERAL, MATCH_FOLDED_LITERAL, MATCH_ONE, MATCH_RUN };

struct AwkMatcher {
  uint64_t masks[256];    // bit i: the byte belongs to element i's set
  uint64_t closure[33];   // states reachable from state i without input
  uint64_t star;          // elements that repeat
  uint8_t first[256];     // bytes that can begin a match
  int first_byte;         // the only such byte, or -1
  uint32_t count;
  uint8_t shape;
  bool bol, eol;          // anchored by '^' and '$'
  bool can_be_empty;
  char* literal;          // MATCH_LITERAL and MATCH_FOLDED_LITERAL
  size_t literal_length;
};

// A compiled expression and, when it is simple, its matcher; searching
// gives the same answers either way.
struct AwkPattern {
  const regex_t* re;
  const AwkMatcher* fast;
};

struct AwkRegex {
  regex_t plain;
  regex_t folded;
  char* source;
  uint8_t compiled;  // 1: plain, 2: folded
  // When the expression matches exactly one fixed string, that string:
  // match tests then search for it directly.
  char* fixed;
  size_t fixed_length;
  AwkMatcher* fast_plain;
  AwkMatcher* fast_folded;
};

struct AwkNode {
  uint32_t word;
  uint32_t line;
  union {
    AwkNode* node;
    AwkValue* value;
    uintptr_t index;
    AwkRegex* regex;
    const char* name;
  } left;
  union {
    AwkNode* node;
    AwkFunction* function;
  } right;
  AwkNode* next;
};

struct AwkSequence {
  AwkNode* first;
  AwkNode* last;
  const char* program_name;
};

struct AwkFunction {
  bool defined;
  uint32_t params;
  AwkSequence body;
  const char* name;
};

// ---------------------------------------------------------------------------
// Separators and streams

struct AwkSeparator {
  char single;                // one character, or 0 for the empty separator
  bool owned;                 // the storage and the matchers belong to it
  const regex_t* plain;       // null unless the separator is a regex
  const regex_t* folded;
  const AwkMatcher* fast_plain;
  const AwkMatcher* fast_folded;
  regex_t plain_storage;
  regex_t folded_storage;
};

struct AwkStream {
  FILE* file;
  int fd;           // -1: not open
  char* buffer;
  size_t offset;    // unread data starts here
  size_t unread;
  size_t size;
  size_t searched;  // bytes of the unread data already searched for RS
  bool pipe;
  bool eof;
  bool writing;
  bool nul_free;    // the unread data holds no NUL byte
};

// ---------------------------------------------------------------------------
// Interpreter state

struct AwkState {
  // Lexer and parser.
  uint32_t token_class;
  uint32_t token_word;
  const char* token_text;
  double token_number;
  uint32_t previous_class;
  bool pushed_back;
  bool concat_pending;
  uint32_t saved_class;
  uint32_t saved_word;
  char* position;
  char saved_char;
  char* saved_char_at;
  uint32_t lex_line;
  uint32_t token_line;
  const char* program_name;  // of the text being compiled, then of the code being run
  AwkSequence* sequence;
  AwkNode* break_target;
  AwkNode* continue_target;
  AwkTable* params;  // while a function body is parsed
  int parse_depth;

  AwkSequence begin, main, end;
  AwkTable* globals;
  AwkTable* functions;
  AwkTable* streams;

  // Special variables (items of globals).
  AwkValue *convfmt, *ofmt, *fs, *ofs, *ors, *rs, *rt, *filename, *subsep, *record, *argind,
      *argc, *argv, *errno_var, *fnr, *nr, *nf, *ignorecase, *environ, *rstart, *rlength;

  // Fields $1...: chunks of FIELD_CHUNK values that never move.
  AwkValue** field_chunks;
  uint32_t field_chunk_count;
  uint32_t field_count;
  uint32_t field_capacity;
  bool record_split;
  char* field_buffer;
  size_t field_buffer_size;
  // Where each field of the last awk_split_text begins in its buffer.
  uint32_t* split_starts;
  size_t split_starts_capacity;
  // $0 as read: reused from record to record, never owned by the value.
  char* record_buffer;
  size_t record_buffer_size;
  char* record_spare;  // the other of the two buffers $0 alternates between
  size_t record_spare_size;
  // $0 as the last read left it, and its length: matching needs no strlen
  // while $0 is still that text (see awk_text_length).
  const char* record_read_text;
  size_t record_read_length;

  AwkSeparator fs_separator;
  AwkSeparator rs_separator;
  AwkSeparator split_separator;
  char* split_separator_text;  // what split_separator was compiled from

  AwkStream main_input;
  bool main_input_open;
  bool input_ever_opened;
  uint8_t exit_code;
  uint32_t seed;
  bool next_record;
  bool next_file;
  bool finishing;
  bool ignore_case;
  bool paragraph_mode;
  AwkValue* frame;  // current function parameters
  uint32_t line;    // of the node being run
  char* stack_base;
  size_t stack_limit;
  bool running;  // the program runs (messages name the node, not the token)
  int stdout_error;  // errno of the first failed write to standard output
  struct AwkLimits* limits;  // null: an ordinary run
};

extern AwkState awk;

// A sandboxed run (the fuzz target sets one up after awk_init_state): no
// commands, no files other than the given input, output kept in memory, and
// budgets of evaluation steps and of allocated bytes, so that an endless or
// exploding program ends with an error instead of a hang or exhaustion.
struct AwkLimits {
  uint64_t steps;       // evaluation steps left
  size_t bytes;         // bytes left for texts, elements, fields and buffers
  size_t output_limit;  // output beyond this is dropped
  std::string output;
  int input_fd;         // the main input, read once; taken over by the run
};

[[noreturn]] void awk_over_limit(const char* what);
inline void awk_count_step() {
  if (__builtin_expect(awk.limits != nullptr, 0)) {
    if (awk.limits->steps == 0) awk_over_limit("Step limit reached");
    --awk.limits->steps;
  }
}
// Charged where a text or a structure is allocated; only sandboxed runs count.
inline void awk_charge(size_t bytes) {
  if (__builtin_expect(awk.limits != nullptr, 0)) {
    if (bytes > awk.limits->bytes) {
      awk.limits->bytes = 0;  // spent: tells how the run ended
      awk_over_limit("Memory limit reached");
    }
    awk.limits->bytes -= bytes;
  }
}

constexpr uint32_t FIELD_CHUNK = 64;
constexpr uint32_t MAX_FIELDS = 16777215;

// ---------------------------------------------------------------------------
// Front end (lexer.cpp, parser.cpp)

// Decodes an awk text in place (string literals, -F, assignment values);
// returns the end of the decoded text.
char* awk_decode_text(char* text, char terminator, bool* unterminated);
uint32_t awk_lex_token(uint32_t expected);
void awk_compile_program(char* text, const char* program_name);
// The compiled sequences as text, one node per line (tests).
std::string awk_dump_program();
// Releases every node, literal and compiled expression (fuzz target).
void awk_free_compiled();
[[noreturn]] void awk_syntax_error(const char* message);
[[noreturn]] void awk_runtime_error(const char* message);
void awk_check_stack();
// The same, inline for the evaluator: a long expression (1+1+...+1) nests
// as deep as the program is long.
inline void awk_check_depth() {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (__builtin_expect(reinterpret_cast<uintptr_t>(awk.stack_base) - here > awk.stack_limit, 0))
    awk_check_stack();
}
bool awk_is_assignment(const char* text);
void awk_perform_assignment(const char* text);

// ---------------------------------------------------------------------------
// Values (values.cpp)

void awk_init_state();
// Frees everything awk_init_state and the compiler built (fuzz target).
void awk_reset_state();
AwkValue* awk_global(const char* name);
// The common cases of these are inline (they run for every operand); the
// *_slow halves do the rest.
void awk_clear_value_slow(AwkValue* v);
void awk_set_number_slow(AwkValue* v, double number);
double awk_number_slow(AwkValue* v);
const char* awk_text_slow(AwkValue* v);
// Releases the text and an array; zero value.
inline void awk_clear_value(AwkValue* v) {
  if (v->text || (v->flags & VF_ARRAY)) {
    awk_clear_value_slow(v);
    return;
  }
  v->flags = 0;
  v->number = 0;
  v->extra.table = nullptr;
}
inline void awk_set_number(AwkValue* v, double number) {
  if (v->text || (v->flags & VF_SPECIAL)) {
    awk_set_number_slow(v, number);
    return;
  }
  // What assignment keeps of the old flags (see prepare_assignment).
  v->flags = (v->flags & (VF_ARRAY | VF_WALKING | VF_ALIAS)) | VF_ASSIGNED | VF_NUMBER;
  v->number = number;
}
void awk_set_text(AwkValue* v, const char* text);
void awk_set_text_length(AwkValue* v, const char* text, size_t length);
void awk_set_input_text(AwkValue* v, const char* text, size_t length);
void awk_take_text(AwkValue* v, char* text);  // owned text moves in
void awk_copy_value(AwkValue* to, const AwkValue* from);
inline double awk_number(AwkValue* v) {
  return (v->flags & (VF_NUMBER | VF_CACHED)) ? v->number : awk_number_slow(v);
}
inline const char* awk_text(AwkValue* v) {
  if ((v->flags & (VF_NUMBER | VF_CACHED)) == VF_NUMBER) return awk_text_slow(v);
  return v->text ? v->text : "";
}
bool awk_is_numeric(AwkValue* v);
// strlen of text, the text of v; $0 as read knows its length. Reading sets
// $0 to input text in the stream's buffer (both flags), and every other
// change of $0 either takes one of the flags away or points it elsewhere.
inline size_t awk_text_length(const AwkValue* v, const char* text) {
  if (v == awk.record && text == awk.record_read_text &&
      (v->flags & (VF_FIELD_TEXT | VF_INPUT)) == (VF_FIELD_TEXT | VF_INPUT))
    return awk.record_read_length;
  return strlen(text);
}
bool awk_truth(AwkValue* v);
void awk_apply_special(AwkValue* v);
AwkTable* awk_make_array(AwkValue* v);
// Between '%' and the conversion of a format piece: flags, a width and a
// precision, in that order, each number at most AWK_MAX_FORMAT_WIDTH. The
// C formatter's reading of anything else ("%5.-d") is undefined, and a
// width of gigabytes would only exhaust memory or overflow its int count.
constexpr size_t AWK_MAX_FORMAT_WIDTH = 16777215;
bool awk_format_spec_ok(const char* spec, size_t length);
// "%lld" for integral numbers, else the format (validated) with one double.
void awk_number_to_text(double number, const char* format, std::string* out);
const char* awk_number_to_text(double number, const char* format);
// "%lld" of value into out (at least 21 bytes); returns the length.
size_t awk_format_integer(long long value, char* out);
// Integer conversions that survive NaN, infinities and huge magnitudes.
long long awk_to_int64(double d);
double awk_int(double d);
// Integral and of a magnitude below 2^63, so that it converts to long long
// exactly; NaN fails the comparisons and infinities the range.
inline bool awk_is_integral(double d) {
  return d > -9223372036854775808.0 && d < 9223372036854775808.0 && d == (double)(long long)d;
}

// ---------------------------------------------------------------------------
// Fields and input (fields.cpp)

AwkValue* awk_field(uint32_t index);  // grows the field array, not NF
void awk_split_record();
void awk_set_nf(long long n);
void awk_rebuild_record();
// Assigns text to $0 as an assignment would (no longer input, to be split
// again), keeping it in the record buffers instead of a fresh allocation.
void awk_set_record_text(const char* text, size_t length);
void awk_compile_separator(AwkSeparator* sep, const char* text);
void awk_free_separator(AwkSeparator* sep);
// Splits text into NUL-separated fields in *buffer (grown as needed).
uint32_t awk_split_text(const char* text, AwkSeparator* sep, char** buffer, size_t* size);
int awk_read_record(AwkStream* stream, AwkValue* target);
AwkStream* awk_open_next_input();
void awk_close_stream(AwkStream* s);
// $0 read from the stream points into its buffer; this moves it out, to be
// called before the buffer is changed or freed.
void awk_detach_record(AwkStream* s);

// ---------------------------------------------------------------------------
// Expression size (regex_size.cpp)

// Whether regcomp can take the expression without an explosion of memory
// (stacked repetitions, wide bounded ones); the check dies with the "bad
// regex" message when not.
bool awk_regex_fits(const char* pattern);
void awk_check_regex_size(const char* pattern);

// ---------------------------------------------------------------------------
// Simple-expression matcher (matcher.cpp)

// The matcher for an extended expression that regcomp accepted (folded: as
// with REG_ICASE), or null when the expression is not of the simple kind.
AwkMatcher* awk_matcher_new(const char* pattern, bool folded);
void awk_matcher_free(AwkMatcher* m);
// find_bytes's contract (the position, or length when absent), faster on
// the short texts records are.
size_t awk_find_literal(const char* text, size_t length, size_t start, const char* needle,
                        size_t needle_length);
// regex_search's contract: the leftmost-longest match in text[start,
// length), '^' only at offset 0 and not with REG_NOTBOL.
bool awk_matcher_search(const AwkMatcher* m, const char* text, size_t length, size_t start,
                        int eflags, size_t* so, size_t* eo);
// gsub of a one-byte pattern with a replacement free of '&' and '\\': the
// output and the number of matches, or -1 when the matcher is of another
// shape.
long awk_matcher_replace_all(const AwkMatcher* m, const char* source, size_t length,
                             const char* replacement, size_t replacement_length,
                             std::string* out);
// regex_search through the matcher when there is one; groups then read as
// unset.
bool awk_pattern_search(const AwkPattern& p, const char* text, size_t length, size_t start,
                        regmatch_t* match, size_t nmatch, int eflags = 0);

// ---------------------------------------------------------------------------
// Evaluator and builtins (eval.cpp, builtins.cpp)

AwkValue* awk_run_node(AwkNode* node, AwkValue* result);
// The value of an operand that needs no evaluation (a plain variable or
// parameter, $ of a numeric literal), or null.
inline AwkValue* awk_leaf_value(AwkNode* node) {
  uint32_t cls = w_class(node->word);
  AwkNode* r = node->right.node;
  if (cls == C_VARIABLE && !r && node->left.value != awk.nf) {
    awk.line = node->line;
    return node->left.value;
  }
  if (cls == C_PARAM && !r) {
    awk.line = node->line;
    return &awk.frame[node->left.index];
  }
  if (cls == C_FIELD && r && w_class(r->word) == C_VARIABLE && !r->right.node &&
      (r->left.value->flags & (VF_CONSTANT | VF_NUMBER)) == (VF_CONSTANT | VF_NUMBER)) {
    // Nothing to evaluate, nothing that can fail.
    double i = r->left.value->number;
    if (i >= 0 && i < 1) {
      awk.line = node->line;
      return awk.record;
    }
    if (i >= 1 && i <= 65536) {
      awk.line = node->line;
      awk_split_record();
      return awk_field((uint32_t)i);
    }
  }
  return nullptr;
}
// Comparisons and matches of leaf operands, without the evaluator's frame;
// null when the node is of another shape.
AwkValue* awk_quick_node(AwkNode* node, AwkValue* result);
AwkValue* awk_run_operand_slow(AwkNode* node, AwkValue* result);
// awk_run_node for an operand: plain variables inline, the other quick
// shapes out of line, the rest through the evaluator.
inline AwkValue* awk_run_operand(AwkNode* node, AwkValue* result) {
  if (node && !awk.next_record && !node->right.node && w_class(node->word) == C_VARIABLE &&
      node->left.value != awk.nf) {
    awk.line = node->line;
    return node->left.value;
  }
  return awk_run_operand_slow(node, result);
}
AwkValue* awk_call_builtin(AwkNode* node, AwkValue* result);
AwkValue* awk_simple_builtin(AwkNode* node, AwkValue* left, AwkValue* result);
void awk_format_printf(AwkNode* args, std::string* out);
AwkPattern awk_regex_operand(AwkNode* node);
// Whether the operand (a literal or any expression) matches inside text.
bool awk_regex_test(AwkNode* node, const char* text, size_t length);
bool awk_regex_literal_test(const AwkRegex* r, const char* text, size_t length);
// The fixed string a pattern stands for, or null (owned by the caller).
char* awk_fixed_string(const char* pattern, size_t* length);
int awk_replace_matches(const AwkPattern& re, const char* replacement, long occurrence,
                        const char* source, size_t length, std::string* out, bool groups);
int awk_replace_matches(const regex_t* re, const char* replacement, long occurrence,
                        const char* source, std::string* out, bool groups);
AwkStream* awk_stream(const char* name, int mode);
FILE* awk_output_stream(const char* name, int mode);
void awk_flush_all();
[[noreturn]] void awk_run_program();
[[noreturn]] void awk_finish();
void awk_set_errno(int error);
