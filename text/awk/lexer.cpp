// awk lexer: one table of every fixed lexeme with its finished instruction
// word, searched in order; the parser says which token classes it accepts
// next, which decides regular expression versus division, redirection versus
// comparison, and where an implicit concatenation goes.
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include "text/awk/awk.h"
#include "vorbix/diag.h"
#include "vorbix/text.h"

// Turns awk program text into tokens, working inside the source buffer itself. Strings and regular
// expressions are decoded over their own source. A name is ended by a NUL written into the
// program, and the character it covers is put back when the next token is scanned. Each call to
// awk_lex_token takes a mask of acceptable classes and leaves its result in the shared awk state
// as class, word, text and number, so the parser must use a token's text before asking for
// another. The string decoder also serves name=value assignments, and the error helpers end the
// run with a program name and line.
AwkState awk;

namespace {

// token_class is shifted into a one-bit mask and compared with the T_ constants, so the two
// numberings must agree.
struct TokenEntry {
  const char* lexeme;
  uint8_t token_class;  // bit number
  uint32_t word;
};

constexpr uint32_t EB = W_EVAL_LEFT | W_EVAL_RIGHT;

// A class-17 builtin keeps its argument descriptor where others keep the
// precedence.
constexpr uint32_t builtin_word(uint32_t descriptor, uint32_t subop) {
  // The subop must stay below 256, or it would run into the class that starts at bit 8.
  return (descriptor << 24) | (C_BUILTIN << 8) | subop;
}
constexpr uint32_t LN = W_LEFT_NUMBER;

// The classes in bit order, each class's lexemes left to right: the first
// acceptable match wins, so "==" precedes "=", "+=" precedes "+", "**="
// precedes "**" and "*", ">>" precedes ">".
constexpr TokenEntry TOKENS[] = {
    {"(", 0, 0},
    {")", 1, 0},
    {"/", 2, 0},
    {">>", 3, make_word(0, 0, W_EVAL_RIGHT | W_RIGHT_TEXT, 'a')},
    {">", 3, make_word(0, 0, W_EVAL_RIGHT | W_RIGHT_TEXT, 'w')},
    {"|", 3, make_word(0, 0, W_EVAL_RIGHT | W_RIGHT_TEXT, '|')},
    {"++", 4, make_word(9, C_UNARY, W_EVAL_RIGHT, 'p')},
    {"--", 4, make_word(9, C_UNARY, W_EVAL_RIGHT, 'm')},
    {"++", 5, make_word(9, C_UNARY, W_EVAL_RIGHT, 'P')},
    {"--", 5, make_word(9, C_UNARY, W_EVAL_RIGHT, 'M')},
    {"$", 5, make_word(5, C_FIELD, W_EVAL_RIGHT, 0)},
    {"==", 6, make_word(39, C_COMPARE, EB, 5)},
    {"=", 6, make_word(74, C_ASSIGN, EB, 0)},
    {"+=", 6, make_word(74, C_COMPOUND, EB | LN, '+')},
    {"-=", 6, make_word(74, C_COMPOUND, EB | LN, '-')},
    {"*=", 6, make_word(74, C_COMPOUND, EB | LN, '*')},
    {"/=", 6, make_word(74, C_COMPOUND, EB | LN, '/')},
    {"%=", 6, make_word(74, C_COMPOUND, EB | LN, '%')},
    {"^=", 6, make_word(74, C_COMPOUND, EB | LN, '&')},
    {"+", 6, make_word(29, C_ARITH, EB | LN, '+')},
    {"-", 6, make_word(29, C_ARITH, EB | LN, '-')},
    {"**=", 6, make_word(74, C_COMPOUND, EB | LN, '&')},
    {"**", 6, make_word(15, C_ARITH, EB | LN, '&')},
    {"/", 6, make_word(25, C_ARITH, EB | LN, '/')},
    {"%", 6, make_word(25, C_ARITH, EB | LN, '%')},
    {"^", 6, make_word(15, C_ARITH, EB | LN, '&')},
    {"*", 6, make_word(25, C_ARITH, EB | LN, '*')},
    {"!=", 6, make_word(39, C_COMPARE, EB, 4)},
    {">=", 6, make_word(39, C_COMPARE, EB, 3)},
    {"<=", 6, make_word(39, C_COMPARE, EB, 0)},
    {">", 6, make_word(39, C_COMPARE, EB, 1)},
    {"<", 6, make_word(39, C_COMPARE, EB, 2)},
    {"!~", 6, make_word(45, C_MATCH, W_EVAL_LEFT | W_LEFT_TEXT, '!')},
    {"~", 6, make_word(45, C_MATCH, W_EVAL_LEFT | W_LEFT_TEXT, '~')},
    {"&&", 6, make_word(55, C_AND, W_EVAL_LEFT, 0)},
    {"||", 6, make_word(59, C_OR, W_EVAL_LEFT, 0)},
    {"?", 6, make_word(64, C_CONDITIONAL, W_EVAL_LEFT, '?')},
    {":", 6, make_word(67, C_COLON, 0, ':')},
    {"in", 7, make_word(49, C_IN, EB | W_LEFT_TEXT, 0)},
    {",", 8, make_word(80, C_COMMA, EB | W_LEFT_TEXT | W_RIGHT_TEXT, 0)},
    {"|", 9, make_word(37, C_PIPE_GETLINE, EB | W_LEFT_TEXT, 0)},
    {"+", 10, make_word(19, C_UNARY, W_EVAL_RIGHT, '+')},
    {"-", 10, make_word(19, C_UNARY, W_EVAL_RIGHT, '-')},
    {"!", 10, make_word(19, C_UNARY, W_EVAL_RIGHT, '!')},
    {"]", 11, 0},
    {"{", 12, 0},
    {"}", 13, 0},
    {";", 14, 0},
    {"\n", 15, 0},
    {"if", 16, make_word(0, C_IF, 0, 0)},
    {"do", 16, make_word(0, C_DO, 0, 0)},
    {"for", 16, make_word(0, C_FOR, 0, 0)},
    {"break", 16, make_word(0, C_BREAK, 0, 0)},
    {"continue", 16, make_word(0, C_CONTINUE, 0, 0)},
    {"delete", 16, make_word(0, C_DELETE, W_REQUIRED, 0)},
    {"print", 16, make_word(0, C_PRINT, 0, 0)},
    {"printf", 16, make_word(0, C_PRINTF, 0, 0)},
    {"next", 16, make_word(0, C_NEXT, 0, 0)},
    {"nextfile", 16, make_word(0, C_NEXTFILE, 0, 0)},
    {"return", 16, make_word(0, C_RETURN, W_EVAL_LEFT, 0)},
    {"exit", 16, make_word(0, C_EXIT, W_EVAL_LEFT | LN, 0)},
    {"while", 17, make_word(0, C_WHILE, 0, 0)},
    {"else", 18, 0},
    // Descriptor builtins: bits 24-31 hold the argument descriptor.
    {"and", 19, builtin_word(0x83, B_AND)},
    {"compl", 19, builtin_word(0x41, B_COMPL)},
    {"lshift", 19, builtin_word(0x83, B_LSHIFT)},
    {"or", 19, builtin_word(0x83, B_OR)},
    {"rshift", 19, builtin_word(0x83, B_RSHIFT)},
    {"xor", 19, builtin_word(0x83, B_XOR)},
    {"close", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | W_LEFT_TEXT | W_REQUIRED, B_CLOSE)},
    {"system", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | W_LEFT_TEXT | W_REQUIRED, B_SYSTEM)},
    {"fflush", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | W_LEFT_TEXT, B_FFLUSH)},
    {"atan2", 19, builtin_word(0x83, B_ATAN2)},
    {"cos", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | LN | W_REQUIRED, B_COS)},
    {"exp", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | LN | W_REQUIRED, B_EXP)},
    {"int", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | LN | W_REQUIRED, B_INT)},
    {"log", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | LN | W_REQUIRED, B_LOG)},
    {"rand", 19, make_word(0, C_SIMPLE_BUILTIN, 0, B_RAND)},
    {"sin", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | LN | W_REQUIRED, B_SIN)},
    {"sqrt", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | LN | W_REQUIRED, B_SQRT)},
    {"srand", 19, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | LN, B_SRAND)},
    {"gensub", 19, builtin_word(0xd6, B_GENSUB)},
    {"gsub", 19, builtin_word(0xb6, B_GSUB)},
    {"index", 19, builtin_word(0x9b, B_INDEX)},
    {"match", 19, builtin_word(0x89, B_MATCH)},
    {"split", 19, builtin_word(0x8b, B_SPLIT)},
    {"sprintf", 19, make_word(0, C_SPRINTF, 0, 0)},
    {"sub", 19, builtin_word(0xb6, B_SUB)},
    {"substr", 19, builtin_word(0x8f, B_SUBSTR)},
    {"systime", 19, make_word(0, C_SIMPLE_BUILTIN, 0, B_SYSTIME)},
    {"strftime", 19, builtin_word(0x0b, B_STRFTIME)},
    {"mktime", 19, builtin_word(0x0b, B_MKTIME)},
    {"tolower", 19, builtin_word(0x49, B_TOLOWER)},
    {"toupper", 19, builtin_word(0x49, B_TOUPPER)},
    {"length", 20, make_word(0, C_SIMPLE_BUILTIN, W_EVAL_LEFT | W_LEFT_TEXT, B_LENGTH)},
    {"getline", 21, make_word(0, C_GETLINE, EB | W_LEFT_TEXT, 0)},
    {"func", 22, 0},
    {"function", 22, 0},
    {"BEGIN", 23, 0},
    {"END", 24, 0},
};


// Recognised even when not expected, so keywords never read as names.
constexpr uint32_t ALWAYS = T_IN | T_NEWLINE | T_STATEMENT | T_WHILE | T_ELSE | T_BUILTIN |
                            T_LENGTH | T_GETLINE | T_FUNCTION | T_BEGIN | T_END;
// These lexemes are made of letters and match only when no word character follows. The newline is
// left out because a letter may well come straight after it.
constexpr uint32_t WORDS = ALWAYS & ~T_NEWLINE;

// A newline after these is not a token.
constexpr uint32_t NEWLINE_SKIPPED_AFTER = T_BINARY | T_IN | T_COMMA | T_PIPE | T_LBRACE |
                                           T_RBRACE | T_SEMICOLON | T_NEWLINE;
// Tokens that can end an operand. T_LENGTH is here and in CONCAT_BEFORE because length may stand
// without parentheses.
constexpr uint32_t CONCAT_AFTER = T_RPAREN | T_POSTFIX | T_RBRACKET | T_LENGTH | T_VARIABLE |
                                  T_STRING | T_NUMBER;
constexpr uint32_t CONCAT_BEFORE = T_LPAREN | T_PREFIX | T_UNARY | T_BUILTIN | T_LENGTH |
                                   T_GETLINE | T_VARIABLE | T_ARRAY | T_CALL | T_STRING |
                                   T_NUMBER;
// Precedence 35 lies between addition (29) and comparison (39), and lower numbers bind tighter: "a
// b + c" joins a to the sum, and "a b == c" compares the joined text with c.
constexpr uint32_t CONCAT_WORD = make_word(35, C_CONCAT, EB | W_LEFT_TEXT | W_RIGHT_TEXT, 0);

// NUL is not a word character, so scans built on this stop at the end of the text.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// After this the previous name is no longer terminated in the buffer. Clearing the pointer makes a
// second call do nothing.
void restore_saved_char() {
  if (awk.saved_char_at) {
    *awk.saved_char_at = awk.saved_char;
    awk.saved_char_at = nullptr;
  }
}

// Reads a regular expression after the opening '/', in place.
void read_regex() {
  char* in = awk.position;
  // out never passes in, because an escape takes at least two characters and writes at most two,
  // so decoding in place cannot overwrite unread text.
  char* out = in;
  awk.token_text = in;
  for (;;) {
    char c = *in;
    if (c == '\0' || c == '\n') awk_syntax_error("Unexpected end of string");
    // A bare slash ends the expression even inside brackets: in /[/]/ the text stops after "[".
    if (c == '/') break;
    if (c == '\\') {
      if (in[1] == '\0') awk_syntax_error("Unexpected end of string");
      // An escaped backslash stays a pair. Reduced to one, it would escape whatever follows it
      // when the expression is compiled.
      if (in[1] == '\\') {
        *out++ = '\\';
        *out++ = '\\';
        in += 2;
        continue;
      }
      const char* p = in + 1;
      // decode_escape moves p only when it decoded something, so an unmoved p means the escape is
      // unknown.
      char decoded = decode_escape(&p);
      if (p == in + 1) {
        // Not an escape the decoder knows: the regex compiler sees both.
        *out++ = '\\';
        *out++ = in[1];
        in += 2;
      } else {
        *out++ = decoded;
        in = const_cast<char*>(p);
      }
      continue;
    }
    *out++ = c;
    ++in;
  }
  // The terminator lands on the closing slash or before it, never on text still to be lexed.
  awk.position = in + 1;
  *out = '\0';
}

}  // namespace

// Decodes escapes in place and returns the end of the result, from which a caller can take the
// length. With terminator 0 the text runs to its NUL and newlines are ordinary characters;
// otherwise a bare newline or NUL before the terminator counts as unterminated.
char* awk_decode_text(char* text, char terminator, bool* unterminated) {
  char* in = text;
  char* out = text;
  if (unterminated) *unterminated = false;
  for (;;) {
    char c = *in;
    if (c == terminator && terminator) break;
    if (c == '\0' || (terminator && c == '\n')) {
      if (unterminated) *unterminated = terminator != 0;
      break;
    }
    if (c != '\\') {
      *out++ = c;
      ++in;
      continue;
    }
    const char* p = in + 1;
    // There are three outcomes besides the end of the text: a known escape gives its character, a
    // backslash before a newline vanishes together with it, and any other backslash is dropped
    // while the next character stays. read_regex differs in the last case, where it keeps both.
    char decoded = decode_escape(&p);
    if (p != in + 1) {
      *out++ = decoded;
      in = const_cast<char*>(p);
    } else if (in[1] == '\0') {
      // A backslash before the end yields the end.
      in += 1;
      if (unterminated) *unterminated = terminator != 0;
      break;
    } else if (in[1] == '\n') {
      in += 2;
    } else {
      *out++ = in[1];
      in += 2;
    }
  }
  *out = '\0';
  // Only text with a terminator comes from the program being lexed. Assignments decode a separate
  // copy and must leave the lexer's position alone.
  if (terminator && !(unterminated && *unterminated)) awk.position = in + 1;
  return out;
}

// This must not return, since awk_lex_token ends with a call to it and has no value to give back.
void awk_syntax_error(const char* message) {
  die("%s:%u: %s", awk.program_name ? awk.program_name : "cmd. line", awk.token_line, message);
}

// Uses awk.line because token_line belongs to the lexer and stays at the last token scanned.
void awk_runtime_error(const char* message) {
  die("%s:%u: %s", awk.program_name ? awk.program_name : "cmd. line", awk.line, message);
}

void awk_over_limit(const char* what) { awk_runtime_error(what); }

// Deep recursion of the program (or deeply nested source) must end with a
// message, not with the interpreter's own stack overflowing.
void awk_check_stack() {
  // The frame address stands for the current depth. The distance from stack_base is taken in
  // whichever direction is positive, so the way the stack grows does not matter.
  char* here = static_cast<char*>(__builtin_frame_address(0));
  // Without a recorded base there is nothing to measure from, and the check is off.
  if (!awk.stack_base) return;
  size_t used = here < awk.stack_base ? (size_t)(awk.stack_base - here)
                                       : (size_t)(here - awk.stack_base);
  if (used > awk.stack_limit) {
    if (!awk.running) awk_syntax_error("Nesting too deep");
    awk_runtime_error("Recursion too deep");
  }
}

uint32_t awk_lex_token(uint32_t expected) {
  // Only a newly scanned token may trigger the concatenation test below. A delayed operand still
  // has the left operand in previous_class, so testing it again could insert a second operator.
  bool fresh = false;
  if (awk.pushed_back) {
    // The token is still in awk unchanged. It is checked against the new mask but not scanned
    // again, so a slash already read as division cannot turn into a regular expression.
    awk.pushed_back = false;
  } else if (awk.concat_pending) {
    // Second half of an implicit concatenation. The operand's text and number were never
    // overwritten, so only its class and word need restoring.
    awk.concat_pending = false;
    awk.token_class = awk.saved_class;
    awk.token_word = awk.saved_word;
  } else {
    fresh = true;
    awk.previous_class = awk.token_class;
    // Must come before any reading: in "a+b" the NUL that ends "a" sits on the "+", and would
    // otherwise be taken for the end of the program.
    restore_saved_char();
    for (;;) {
      char* p = awk.position;
      for (;;) {
        if (*p == ' ' || *p == '\t') {
          ++p;
        } else if (p[0] == '\\' && p[1] == '\n') {
          // A continued line gives no token, but still counts so that later messages name the
          // right line.
          p += 2;
          ++awk.lex_line;
        } else {
          break;
        }
      }
      // Taken before a newline token raises lex_line, so an error at the newline names the line it
      // ends.
      awk.token_line = awk.lex_line;
      // The comment stops short of its newline, which is still lexed and can end a statement.
      if (*p == '#')
        while (*p && *p != '\n') ++p;
      awk.position = p;
      awk.token_word = 0;
      awk.token_text = "";
      // position stays on the NUL, so further calls report the end again.
      if (*p == '\0') {
        awk.token_class = T_EOF;
      } else if (*p == '"') {
        bool unterminated;
        awk.token_text = p + 1;
        awk.position = p + 1;
        awk_decode_text(p + 1, '"', &unterminated);
        if (unterminated) awk_syntax_error("Unexpected end of string");
        awk.token_class = T_STRING;
      } else if (*p == '/' && (expected & T_REGEX)) {
        awk.position = p + 1;
        read_regex();
        awk.token_class = T_REGEX;
      } else if (*p == '.' || (*p >= '0' && *p <= '9')) {
        char* end;
        awk.token_number = strtod(p, &end);
        // A lone "." converts nothing, and "1.2.3" stops at its second dot; both are refused here.
        if (end == p || *end == '.') awk_syntax_error("Unexpected token");
        awk.position = end;
        awk.token_class = T_NUMBER;
      } else {
        if (*p == '\n') ++awk.lex_line;
        const TokenEntry* found = nullptr;
        for (const TokenEntry& t : TOKENS) {
          uint32_t bit = 1u << t.token_class;
          if (!(bit & (expected | ALWAYS))) continue;
          size_t n = strlen(t.lexeme);
          if (strncmp(p, t.lexeme, n) != 0) continue;
          // Rejects "in" at the start of "index". It also lets "print" stand before "printf" in
          // the table: for "printf" the shorter row fails on the following "f", so word rows need
          // no longest-first order.
          if ((bit & WORDS) && is_word_char(p[n])) continue;
          found = &t;
          break;
        }
        if (found) {
          awk.token_class = 1u << found->token_class;
          awk.token_word = found->word;
          awk.token_text = found->lexeme;
          awk.position = p + strlen(found->lexeme);
        } else {
          if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_'))
            awk_syntax_error("Unexpected token");
          char* end = p;
          while (is_word_char(*end)) ++end;
          // In a definition, blanks may separate the name from its "(". Elsewhere "f (x)" is the
          // variable f followed by a parenthesis, while "a [1]" still reads as an array when one
          // is acceptable.
          char* after = end;
          if (awk.previous_class == T_FUNCTION) {
            while (*after == ' ' || *after == '\t') ++after;
          } else if (expected & T_ARRAY) {
            char* q = end;
            while (*q == ' ' || *q == '\t') ++q;
            if (*q == '[') after = q;
          }
          awk.token_text = p;
          if (*after == '(') {
            awk.token_class = T_CALL;
            // The bracket is consumed with the name, so the parser gets no separate token for it.
            awk.position = after + 1;
          } else if (*after == '[') {
            awk.token_class = T_ARRAY;
            awk.position = after + 1;
          } else {
            awk.token_class = T_VARIABLE;
            awk.position = end;
          }
          // Saved only after the checks on *after, which may look at this very character. For a
          // plain variable, position points at it too.
          awk.saved_char = *end;
          awk.saved_char_at = end;
          *end = '\0';
        }
      }
      // previous_class still holds the token before the newline, so a whole run of blank lines
      // after "{" or "&&" disappears.
      if (awk.token_class == T_NEWLINE && (awk.previous_class & NEWLINE_SKIPPED_AFTER)) {
        restore_saved_char();
        continue;
      }
      break;
    }
  }
  // In "a b" the variable b arrives where an operator is acceptable, so the concatenation is
  // returned first and b on the next call. "length (x)" is exempt because the parenthesis opens
  // its argument.
  if (fresh && (awk.previous_class & CONCAT_AFTER) && (awk.token_class & CONCAT_BEFORE) &&
      (expected & (T_BINARY | T_IN | T_COMMA | T_PIPE)) &&
      !(awk.previous_class == T_LENGTH && awk.token_class == T_LPAREN)) {
    awk.concat_pending = true;
    awk.saved_class = awk.token_class;
    awk.saved_word = awk.token_word;
    awk.token_class = T_BINARY;
    awk.token_word = CONCAT_WORD;
  }
  if (awk.token_class & expected) return awk.token_class;
  uint32_t before = fresh ? awk.previous_class : awk.token_class;
  if (before & (T_NEWLINE | T_EOF)) awk_syntax_error("Unexpected end of string");
  awk_syntax_error("Unexpected token");
}

// "x=1" qualifies; "=1" does not, for lack of a name. In "x==1" the value is "=1".
bool awk_is_assignment(const char* text) {
  const char* end = end_of_identifier(text);
  return end != text && *end == '=';
}

// Call only when awk_is_assignment holds, since the "=" is not checked again.
void awk_perform_assignment(const char* text) {
  const char* eq = end_of_identifier(text);
  std::string name(text, eq - text);
  // Decoding writes in place and the argument is const, hence the copy. It is freed below, so
  // awk_set_input_text must not keep the pointer.
  char* value = strdup_or_die(eq + 1);
  char* end = awk_decode_text(value, 0, nullptr);
  AwkValue* v = awk_global(name.c_str());
  awk_set_input_text(v, value, (size_t)(end - value));
  free(value);
}
