// awk parser: operator-precedence climbing over the lexer's tokens into trees
// of AwkNodes, and the statement builder that threads statements, branches
// and loops into the BEGIN, main, END and function-body sequences.
//
// While an expression is built, a node's next link is its parent. Operands
// hang as right children; an operator that arrives climbs from the newest
// operand while the parent binds tighter (an odd precedence also climbs over
// its equal, which makes it left-associative), then takes the place of the
// node it stopped at and adopts it as its left child.
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "text/awk/awk.h"
#include "vorbix/diag.h"
#include "vorbix/text.h"

namespace {

// Token classes are single bits, so a set of acceptable tokens is an OR of them and membership is
// one AND. These sets are also what the lexer is handed as the classes it may return.
constexpr uint32_t OPERAND = T_LPAREN | T_REGEX | T_PREFIX | T_UNARY | T_BUILTIN | T_LENGTH |
                             T_GETLINE | T_VARIABLE | T_ARRAY | T_CALL | T_STRING | T_NUMBER;
// T_REGEX is left out because a '/' after a complete operand has to be a division, not the start
// of a regex literal.
constexpr uint32_t AFTER_OPERAND =
    (OPERAND & ~T_REGEX) | T_POSTFIX | T_BINARY | T_IN | T_COMMA | T_PIPE;
constexpr uint32_t STATEMENT_START =
    OPERAND | T_LBRACE | T_SEMICOLON | T_NEWLINE | T_STATEMENT | T_WHILE;
constexpr uint32_t STATEMENT_END = T_SEMICOLON | T_NEWLINE | T_RBRACE;
constexpr uint32_t RULE_START = OPERAND | T_LBRACE | T_NEWLINE | T_FUNCTION | T_BEGIN | T_END | T_EOF;

// Everything the compiler allocates is chained here so that the fuzz target
// can release a compiled program; the applet itself never frees it.
enum : uint8_t { BLOCK_PLAIN, BLOCK_CONSTANT, BLOCK_REGEX };
// Header in front of each compiler allocation. The kind tells awk_free_compiled which heap members
// the payload owns beyond the block itself.
struct Block {
  Block* next;
  uint8_t kind;
};
// The header is rounded up to a multiple of 16, so the payload keeps the alignment of the
// allocation: a header of 9 to 16 bytes takes 16.
constexpr size_t BLOCK_HEADER = (sizeof(Block) + 15) & ~(size_t)15;
Block* blocks;

void* block_data(Block* b) { return reinterpret_cast<char*>(b) + BLOCK_HEADER; }

// Code here counts on the memory arriving zeroed: null operands, a null sequence start and
// AwkRegex::compiled == 0 are all tested without being set first.
void* compiler_alloc(size_t size, uint8_t kind) {
  Block* b = static_cast<Block*>(zalloc_or_die(BLOCK_HEADER + size));
  b->kind = kind;
  b->next = blocks;
  blocks = b;
  return block_data(b);
}

AwkNode* new_node(uint32_t word) {
  AwkNode* n = static_cast<AwkNode*>(compiler_alloc(sizeof(AwkNode), BLOCK_PLAIN));
  n->word = word;
  n->line = awk.token_line;
  return n;
}

AwkValue* new_constant() {
  AwkValue* v = static_cast<AwkValue*>(compiler_alloc(sizeof(AwkValue), BLOCK_CONSTANT));
  v->flags = VF_ASSIGNED | VF_CONSTANT;
  return v;
}

// One flag, so only the latest token can be returned. The next awk_lex_token call delivers it
// again, and that call must accept its class.
void push_back() { awk.pushed_back = true; }

// The last node of a sequence is an unused C_DONE placeholder. Filling turns it into the real
// statement in place and hangs a fresh placeholder behind it, so pointers taken to the old last
// node now reach this statement.
AwkNode* fill_last(AwkSequence* s, uint32_t word) {
  AwkNode* n = s->last;
  n->word = word;
  n->line = awk.token_line;
  n->next = new_node(make_word(0, C_DONE, 0, 0));
  s->last = n->next;
  return n;
}

// Adds a statement to the current sequence. Because the placeholder exists beforehand,
// awk.sequence->last is the address of whatever statement comes next, which is how branches and
// loops obtain forward jump targets.
AwkNode* append(uint32_t word) {
  AwkSequence* s = awk.sequence;
  if (!s->first) s->first = s->last = new_node(make_word(0, C_DONE, 0, 0));
  // Compares pointers, not text. A sequence that receives statements from a different source gets
  // a C_SOURCE marker first; a jump aimed at the old placeholder lands on the marker and flows on
  // to the statement. The name must stay valid as long as the program does.
  if (s->program_name != awk.program_name) {
    s->program_name = awk.program_name;
    AwkNode* marker = fill_last(s, make_word(0, C_SOURCE, 0, 0));
    marker->left.name = awk.program_name;
  }
  return fill_last(s, word);
}

// Returns the one record for a name, creating it on first mention. A call may therefore come
// before the definition: the node keeps the pointer and build_function fills in the same record
// later.
AwkFunction* function_record(const char* name) {
  AwkItem* item = awk_table_find_or_add(awk.functions, name);
  if (!item->value.extra.function) {
    AwkFunction* f = static_cast<AwkFunction*>(compiler_alloc(sizeof(AwkFunction), BLOCK_PLAIN));
    f->name = item->name();
    item->value.extra.function = f;
  }
  return item->value.extra.function;
}

// The message is the shared "bad regex" one, composed here so that nothing
// is left allocated when the failure unwinds (the fuzz target).
void compile_or_die(regex_t* re, const char* text, int flags) {
  awk_check_regex_size(text);
  int rc = regcomp(re, text, flags);
  if (rc == 0) return;
  char message[256];
  regerror(rc, re, message, sizeof message);
  die("bad regex '%s': %s", text, message);
}

// Builds both the case-sensitive and the case-insensitive form of a regex literal, so neither has
// to be compiled while the program runs.
AwkRegex* compile_literal(const char* text) {
  AwkRegex* r = static_cast<AwkRegex*>(compiler_alloc(sizeof(AwkRegex), BLOCK_REGEX));
  r->source = strdup_or_die(text);
  compile_or_die(&r->plain, text, REG_EXTENDED);
  // Each bit is set only after its regcomp succeeded. If the second compilation dies,
  // awk_free_compiled sees 1 and calls regfree on the first form alone.
  r->compiled = 1;
  compile_or_die(&r->folded, text, REG_EXTENDED | REG_ICASE);
  r->compiled = 3;
  r->fixed = awk_fixed_string(text, &r->fixed_length);
  r->fast_plain = awk_matcher_new(text, false);
  r->fast_folded = awk_matcher_new(text, true);
  return r;
}

AwkNode* build_expression(uint32_t terminators);

// A name token becomes a parameter reference inside a function that has
// the name as a parameter, else a reference to the global variable.
AwkNode* name_node(const char* name) {
  if (awk.params) {
    if (AwkItem* p = awk_table_find(awk.params, name)) {
      AwkNode* n = new_node(make_word(0, C_PARAM, 0, 0));
      // Parameters are stored by position, not by name, so the table in awk.params can be freed
      // once the body is built.
      n->left.index = (uintptr_t)p->value.number;
      return n;
    }
  }
  AwkNode* n = new_node(make_word(0, C_VARIABLE, 0, 0));
  n->left.value = awk_global(name);
  return n;
}

// Reads up to and including a token in terminators and returns the root, or null when the
// terminator comes first. The terminator stays in awk.token_class, where callers look to see what
// ended the expression. Brackets, parentheses and argument lists recurse with their own
// terminators.
AwkNode* build_expression(uint32_t terminators) {
  ++awk.parse_depth;
  awk_check_stack();
  AwkNode sentinel{};
  // The sentinel stands above the root with the loosest precedence, 127, so a climb by an operator
  // of 126 or less ends below it. The finished tree is its right child.
  sentinel.word = make_word(127, 0, 0, 0);
  AwkNode* current = &sentinel;
  uint32_t expected = OPERAND | terminators;
  AwkNode* pending_getline = nullptr;
  bool have_operand = false;
  for (;;) {
    uint32_t tc = awk_lex_token(expected);
    if (tc & terminators) break;
    uint32_t word = awk.token_word;

    // The first '<' after a plain getline, with or without a target in between, introduces the
    // input file instead of a comparison; subop 2 is "<" in COMPARE_NAMES. The file expression
    // hangs on the getline's left under a concatenation whose left side is empty. At precedence
    // 37, operators up to 36 stay inside the file name and looser ones climb out.
    if (pending_getline && tc == T_BINARY && w_class(word) == C_COMPARE && w_subop(word) == 2) {
      AwkNode* file = new_node(make_word(37, C_CONCAT, W_EVAL_LEFT | W_EVAL_RIGHT | W_LEFT_TEXT |
                                                          W_RIGHT_TEXT, 0));
      pending_getline->left.node = file;
      file->next = pending_getline;
      current = file;
      expected = OPERAND & ~T_REGEX;
      pending_getline = nullptr;
      have_operand = false;
      continue;
    }

    if (tc & (T_BINARY | T_IN | T_COMMA | T_PIPE | T_POSTFIX)) {
      uint32_t prec = w_prec(word);
      bool colon = w_class(word) == C_COLON;
      AwkNode* v = current;
      for (;;) {
        AwkNode* parent = v->next;
        // Only the sentinel has no parent, so this is an operator that arrived before any operand.
        if (!parent) awk_syntax_error("Unexpected token");
        // Clearing the parent's low bit decides ties: an arriving 37 passes a parent of 37 because
        // 36 < 37, while an arriving 36 stops below a parent of 36. A ':' also moves on from a ':'
        // it has reached, since that one already has its '?'; in "a ? b ? c : d : e" the second
        // ':' thus leaves the inner conditional and settles under the outer one.
        if ((w_prec(parent->word) & ~1u) < prec || (colon && w_class(v->word) == C_COLON)) {
          v = parent;
          continue;
        }
        break;
      }
      // The climb above used the token's own precedence; the node is stored six looser, so that
      // its ':' and operators inside its branches stop below it instead of climbing past.
      if (w_class(word) == C_CONDITIONAL) word += 6u << 24;
      AwkNode* n = new_node(word);
      AwkNode* parent = v->next;
      parent->right.node = n;
      n->next = parent;
      v->next = n;
      current = n;
      if (tc & T_POSTFIX) {
        // A postfix operator keeps its operand on the right, like a prefix one. It needs nothing
        // more, so the expression may end here.
        n->right.node = v;
        expected = (AFTER_OPERAND & ~T_POSTFIX) | terminators;
        have_operand = true;
      } else if (tc & T_PIPE) {
        n->left.node = v;
        // The command has been adopted by now, so the precedence is cleared to make the node act
        // as an operand. An operator after "cmd | getline x" then climbs from x over this node
        // rather than becoming part of the target.
        n->word &= ~(0x7fu << 24);
        awk_lex_token(T_GETLINE);
        expected = (AFTER_OPERAND & ~T_POSTFIX) | terminators;
        have_operand = true;
      } else {
        n->left.node = v;
        expected = OPERAND;
        have_operand = false;
      }
      continue;
    }

    // An operand or a prefix operator: it hangs below the current node,
    // which must be an operator still waiting for its operand (or a getline
    // taking its target).
    if (have_operand) {
      uint32_t cls = w_class(current->word);
      if (!((cls == C_GETLINE || cls == C_PIPE_GETLINE) && !current->right.node))
        awk_syntax_error("Unexpected token");
    }
    AwkNode* n = nullptr;
    uint32_t next_expected = AFTER_OPERAND | terminators;
    bool operand = true;
    switch (tc) {
      case T_PREFIX:
      case T_UNARY:
        n = new_node(word);
        operand = false;
        // Prefix ++ and -- need something assignable, so only a variable, an array element or
        // another prefix operator may follow; the remaining prefix and unary operators accept any
        // operand.
        next_expected = (tc == T_PREFIX && w_class(word) == C_UNARY)
                            ? (T_PREFIX | T_VARIABLE | T_ARRAY)
                            : OPERAND;
        break;
      case T_NUMBER: {
        n = new_node(make_word(0, C_VARIABLE, 0, 0));
        AwkValue* c = new_constant();
        c->flags |= VF_NUMBER;
        c->number = awk.token_number;
        n->left.value = c;
        break;
      }
      case T_STRING: {
        n = new_node(make_word(0, C_VARIABLE, 0, 0));
        AwkValue* c = new_constant();
        // An empty string constant keeps a null text; dump_value prints it as "".
        if (*awk.token_text) c->text = strdup_or_die(awk.token_text);
        n->left.value = c;
        // A string cannot be incremented, so a following ++ or -- is not offered to the lexer as a
        // postfix operator.
        next_expected &= ~T_POSTFIX;
        break;
      }
      case T_VARIABLE:
        n = name_node(awk.token_text);
        break;
      case T_ARRAY:
        n = name_node(awk.token_text);
        // The T_ARRAY token already covers the '[', so the subscript is read straight away. A
        // non-null right child is what separates an element from a plain variable.
        n->word |= W_EVAL_RIGHT | W_RIGHT_TEXT;
        n->right.node = build_expression(T_RBRACKET);
        if (!n->right.node) awk_syntax_error("Empty sequence");
        break;
      case T_REGEX:
        n = new_node(make_word(0, C_REGEX, 0, 0));
        n->left.regex = compile_literal(awk.token_text);
        break;
      case T_CALL: {
        n = new_node(make_word(0, C_CALL, 0, 0));
        n->right.function = function_record(awk.token_text);
        // T_CALL covers the opening parenthesis as well. A call without arguments leaves a null
        // left child.
        n->left.node = build_expression(T_RPAREN);
        break;
      }
      case T_LPAREN:
        // The group's root is hung in like a single operand. A later climb starts at that root and
        // looks only at its parents, so no outer operator can split the group.
        n = build_expression(T_RPAREN);
        if (!n) awk_syntax_error("Empty sequence");
        break;
      case T_BUILTIN:
        n = new_node(word);
        awk_lex_token(T_LPAREN);
        n->left.node = build_expression(T_RPAREN);
        break;
      case T_LENGTH:
        n = new_node(word);
        // What may follow is read with the operand classes expected too, so
        // that "length $0" becomes a concatenation; a program that is just
        // "length" (or "length { ... }") also works.
        if (awk_lex_token(T_LPAREN | T_BINARY | T_COMMA | T_RBRACE | T_SEMICOLON | T_NEWLINE |
                          T_EOF | T_LBRACE | (OPERAND & ~T_REGEX)) == T_LPAREN)
          n->left.node = build_expression(T_RPAREN);
        else if (awk.token_class & (OPERAND & ~T_LPAREN))
          awk_syntax_error("Unexpected token");
        else
          push_back();
        break;
      case T_GETLINE:
        n = new_node(word);
        pending_getline = n;
        next_expected = (AFTER_OPERAND & ~T_POSTFIX) | terminators;
        break;
      default:
        awk_syntax_error("Unexpected token");
    }
    current->right.node = n;
    n->next = current;
    current = n;
    expected = next_expected;
    have_operand = operand;
  }
  --awk.parse_depth;
  AwkNode* result = sentinel.right.node;
  // The root still links to the sentinel, which lives in this stack frame, so the link must be
  // cleared before returning.
  if (result) result->next = nullptr;
  return result;
}

AwkNode* parenthesized() {
  awk_lex_token(T_LPAREN);
  return build_expression(T_RPAREN);
}

void build_statement();

// Expects the '{' to be consumed already and consumes the matching '}'. Statements that end at
// that brace push it back so that this loop can see it.
void build_block() {
  for (;;) {
    uint32_t tc = awk_lex_token(STATEMENT_START | T_RBRACE);
    if (tc == T_NEWLINE) continue;
    if (tc == T_RBRACE) return;
    push_back();
    build_statement();
  }
}

// Also handles the empty statement: a lone ';' gives a C_EVAL with a null expression.
void simple_statement(uint32_t word) {
  AwkNode* s = append(word);
  s->left.node = build_expression(STATEMENT_END);
  if ((word & W_REQUIRED) && !s->left.node) awk_syntax_error("Too few arguments");
  // In "{ x }" one brace ends both the statement and the block, so it is handed back for
  // build_block.
  if (awk.token_class == T_RBRACE) push_back();
}

// Lays out test, body, step. The step jumps back to the test, and the test's right child is the
// exit just past the step. Returns the test with its left side unset; the caller adds the
// condition or changes the node's kind.
AwkNode* build_loop(AwkNode* increment) {
  AwkNode* saved_break = awk.break_target;
  AwkNode* saved_continue = awk.continue_target;
  AwkNode* test = append(make_word(0, C_BRANCH, W_EVAL_LEFT, 0));
  // The step and the exit do not exist while the body is built, so break and continue jump to
  // these two empty nodes, which are not part of the sequence. Their next links are set once the
  // body is complete.
  AwkNode* continue_target = new_node(make_word(0, C_EVAL, 0, 0));
  AwkNode* break_target = new_node(make_word(0, C_EVAL, 0, 0));
  awk.continue_target = continue_target;
  awk.break_target = break_target;
  build_statement();
  AwkNode* step = append(make_word(0, C_EVAL, W_EVAL_LEFT, 0));
  step->left.node = increment;
  step->next = test;
  continue_target->next = step;
  test->right.node = awk.sequence->last;
  break_target->next = awk.sequence->last;
  // Restores the enclosing loop's targets, or null outside loops, so that a break after an inner
  // loop leaves the outer one.
  awk.break_target = saved_break;
  awk.continue_target = saved_continue;
  return test;
}

// break and continue take no operand; a ';' or newline after them belongs
// to them, so that "if (x) break; else ..." still finds its else.
void end_of_bare_statement() {
  uint32_t tc = awk_lex_token(STATEMENT_START | T_RBRACE | T_ELSE | T_EOF);
  if (tc != T_SEMICOLON && tc != T_NEWLINE) push_back();
}

void build_statement() {
  awk_check_stack();
  uint32_t tc;
  do tc = awk_lex_token(STATEMENT_START);
  while (tc == T_NEWLINE);
  if (tc == T_LBRACE) {
    build_block();
    return;
  }
  if (tc & (OPERAND | T_SEMICOLON)) {
    push_back();
    simple_statement(make_word(0, C_EVAL, W_EVAL_LEFT, 0));
    return;
  }
  uint32_t word = awk.token_word;
  switch (w_class(word)) {
    case C_IF: {
      AwkNode* branch = append(make_word(0, C_BRANCH, W_EVAL_LEFT, 0));
      branch->left.node = parenthesized();
      build_statement();
      // The empty jump ends the taken branch. For "if (x) a; else b" the order is branch, a, jump,
      // b, with the branch's right side at b and the jump leading past b. Without an else the jump
      // simply falls through to the next statement.
      AwkNode* jump = append(make_word(0, C_EVAL, 0, 0));
      branch->right.node = awk.sequence->last;
      if (awk_lex_token(STATEMENT_START | T_RBRACE | T_ELSE | T_EOF) == T_ELSE) {
        build_statement();
        jump->next = awk.sequence->last;
      } else {
        push_back();
      }
      return;
    }
    case C_WHILE: {
      AwkNode* condition = parenthesized();
      build_loop(nullptr)->left.node = condition;
      return;
    }
    case C_DO: {
      AwkNode* jump = append(make_word(0, C_EVAL, 0, 0));
      AwkNode* test = build_loop(nullptr);
      // test->next is the start of the body, so the first pass enters there and skips the test.
      // The condition is attached afterwards, because it follows the body in the source.
      jump->next = test->next;
      awk_lex_token(T_WHILE);
      test->left.node = parenthesized();
      return;
    }
    case C_FOR: {
      awk_lex_token(T_LPAREN);
      AwkNode* first = build_expression(T_SEMICOLON | T_RPAREN);
      // A ')' with no ';' before it can only be the "for (key in array)" form, so the expression
      // must have an "in" at its root. That node is taken apart: its left side is the loop
      // variable, its right side the array.
      if (awk.token_class == T_RPAREN) {
        if (!first || w_class(first->word) != C_IN) awk_syntax_error("Unexpected token");
        AwkNode* start = append(make_word(0, C_WALK_START, W_EVAL_LEFT | W_EVAL_RIGHT, 0));
        start->left.node = first->left.node;
        start->right.node = first->right.node;
        AwkNode* test = build_loop(nullptr);
        // build_loop made a branch; it becomes the walk's step, while its links to the body and
        // the exit stay as they are.
        test->word = make_word(0, C_WALK_STEP, W_EVAL_LEFT, 0);
        test->left.node = first->left.node;
      } else {
        AwkNode* init = append(make_word(0, C_EVAL, W_EVAL_LEFT, 0));
        init->left.node = first;
        // Condition and increment are parsed before the body but belong around it, so the
        // increment is passed on for build_loop to place in the step.
        AwkNode* condition = build_expression(T_SEMICOLON);
        AwkNode* increment = build_expression(T_RPAREN);
        AwkNode* test = build_loop(increment);
        test->left.node = condition;
        // With no condition the test becomes an empty evaluation that always falls into the body,
        // as in "for (;;)"; only a jump out ends the loop.
        if (!condition) test->word = make_word(0, C_EVAL, 0, 0);
      }
      return;
    }
    case C_BREAK:
    case C_CONTINUE: {
      bool is_break = w_class(word) == C_BREAK;
      AwkNode* target = is_break ? awk.break_target : awk.continue_target;
      if (!target)
        awk_syntax_error(is_break ? "'break' not in a loop" : "'continue' not in a loop");
      // Replaces the link to the following statement with the jump target; the sequence itself
      // still grows from its placeholder.
      append(make_word(0, C_EVAL, 0, 0))->next = target;
      end_of_bare_statement();
      return;
    }
    case C_PRINT:
    case C_PRINTF: {
      AwkNode* p = append(word);
      // At this level an output redirection ends the list. Inside parentheses the nested call does
      // not have it as a terminator, so in "print (a > b)" the '>' is a comparison.
      p->left.node = build_expression(STATEMENT_END | T_OUT_REDIR);
      if (awk.token_class == T_OUT_REDIR) {
        // The redirection token's subop tells which kind of output it is, and its flags say how
        // the target on the right is evaluated.
        p->word |= awk.token_word & (W_EVAL_RIGHT | W_RIGHT_TEXT | W_SUBOP_MASK);
        p->right.node = build_expression(STATEMENT_END);
        if (!p->right.node) awk_syntax_error("Unexpected token");  // "print >" names no file
      }
      if (awk.token_class == T_RBRACE) push_back();
      return;
    }
    default:
      simple_statement(word);
  }
}

// Reads the parameters and the body. awk.params is set before the body so that name_node can
// resolve its names, and must be null again afterwards so that rules see globals.
void build_function() {
  awk_lex_token(T_CALL);
  AwkFunction* f = function_record(awk.token_text);
  if (f->defined) awk_syntax_error("Duplicate function");
  f->defined = true;
  awk.params = awk_table_new();
  uint32_t count = 0;
  for (;;) {
    if (awk_lex_token(T_VARIABLE | T_RPAREN) == T_RPAREN) {
      // A ')' here is valid only for an empty list; after a comma, as in "f(a,)", another name has
      // to follow.
      if (count) awk_syntax_error("Unexpected token");
      break;
    }
    AwkItem* p = awk_table_find_or_add(awk.params, awk.token_text);
    p->value.number = count++;
    if (awk_lex_token(T_COMMA | T_RPAREN) == T_RPAREN) break;
  }
  f->params = count;
  awk.sequence = &f->body;
  // Newlines may separate the parameter list from the opening brace.
  while (awk_lex_token(T_NEWLINE | T_LBRACE) == T_NEWLINE) {
  }
  build_block();
  awk_table_free(awk.params);
  awk.params = nullptr;
}

}  // namespace

// Compiles one program text. Lexer state and jump targets are reset, but the sequences and the
// function table are not, so calling it again with another text adds to the same program.
void awk_compile_program(char* text, const char* program_name) {
  awk.program_name = program_name;
  awk.lex_line = 1;
  awk.token_line = 1;
  awk.position = text;
  awk.saved_char_at = nullptr;
  awk.token_class = 0;
  awk.previous_class = 0;
  awk.pushed_back = false;
  awk.concat_pending = false;
  awk.break_target = awk.continue_target = nullptr;
  uint32_t tc = awk_lex_token(RULE_START);
  for (;;) {
    if (tc == T_EOF) break;
    if (tc == T_NEWLINE) {
      tc = awk_lex_token(RULE_START);
      continue;
    }
    if (tc == T_FUNCTION) {
      build_function();
    } else if (tc == T_BEGIN || tc == T_END) {
      // Repeated BEGIN or END rules append to one sequence and so run in source order.
      awk.sequence = tc == T_BEGIN ? &awk.begin : &awk.end;
      awk_lex_token(T_LBRACE);
      build_block();
    } else {
      awk.sequence = &awk.main;
      if (tc == T_LBRACE) {
        build_block();
      } else {
        push_back();
        // The pattern's right side is the node after the rule, taken when its actions are
        // complete. A pattern without a block gets a print with no arguments as its action.
        AwkNode* test = append(make_word(0, C_PATTERN, 0, 0));
        test->left.node = build_expression(T_SEMICOLON | T_NEWLINE | T_EOF | T_LBRACE);
        if (awk.token_class == T_LBRACE)
          build_block();
        else
          append(make_word(0, C_PRINT, 0, 0));
        test->right.node = awk.sequence->last;
      }
    }
    tc = awk_lex_token(RULE_START | T_SEMICOLON);
    // One ';' may separate rules; a second one is not in RULE_START.
    if (tc == T_SEMICOLON) tc = awk_lex_token(RULE_START);
  }
  // Puts back the character the lexer recorded as displaced in the text, so the caller's buffer
  // does not keep the change.
  if (awk.saved_char_at) {
    *awk.saved_char_at = awk.saved_char;
    awk.saved_char_at = nullptr;
  }
}

// Releases each block with the members its kind owns. The sequences and function records in awk
// are not cleared and still point at freed nodes, so they must be reset before anything uses them
// again.
void awk_free_compiled() {
  while (blocks) {
    Block* b = blocks;
    blocks = b->next;
    if (b->kind == BLOCK_CONSTANT) {
      AwkValue* v = static_cast<AwkValue*>(block_data(b));
      free(v->text);
    } else if (b->kind == BLOCK_REGEX) {
      AwkRegex* r = static_cast<AwkRegex*>(block_data(b));
      // Only the forms whose bit is set were compiled, and regfree may not be called on the
      // others.
      if (r->compiled & 1) regfree(&r->plain);
      if (r->compiled & 2) regfree(&r->folded);
      free(r->source);
      free(r->fixed);
      awk_matcher_free(r->fast_plain);
      awk_matcher_free(r->fast_folded);
    }
    free(b);
  }
}

// ---------------------------------------------------------------------------
// Test-only dump: statements one per line with their targets, expressions
// as prefix forms.

namespace {

// These tables are indexed by the subop in the node's word, so their order must match the
// numbering of the operations; the modulo in dump_expression keeps an index inside the table.
const char* const BUILTIN_NAMES[] = {"int",  "rand",    "cos",    "exp",   "log",
                                     "sin",  "sqrt",    "srand",  "systime", "length",
                                     "system", "fflush", "close"};
const char* const DESCRIPTOR_NAMES[] = {
    "atan2",   "index",   "match",  "split", "substr", "strftime", "mktime", "tolower", "toupper",
    "gensub",  "gsub",    "sub",    "and",   "compl",  "lshift",   "or",     "rshift",  "xor"};
const char* const COMPARE_NAMES[] = {"<=", ">", "<", ">=", "!=", "=="};

void dump_expression(const AwkNode* n, std::string* out);

void dump_pair(const char* name, const AwkNode* n, std::string* out) {
  *out += '(';
  *out += name;
  *out += ' ';
  dump_expression(n->left.node, out);
  *out += ' ';
  dump_expression(n->right.node, out);
  *out += ')';
}

void dump_value(const AwkValue* v, std::string* out) {
  // A value that is not a constant is the one embedded in a global variable's table item. The cast
  // back to AwkItem relies on the value being the item's first member.
  if (!(v->flags & VF_CONSTANT)) {
    *out += reinterpret_cast<const AwkItem*>(v)->name();
  } else if (v->flags & VF_NUMBER) {
    char text[40];
    // Seventeen significant digits tell any two doubles apart; 0.1 prints as 0.10000000000000001.
    snprintf(text, sizeof text, "%.17g", v->number);
    *out += text;
  } else {
    *out += '"';
    if (v->text) *out += v->text;
    *out += '"';
  }
}

void dump_expression(const AwkNode* n, std::string* out) {
  if (!n) {
    *out += '-';
    return;
  }
  uint32_t w = n->word;
  // For many operators the subop is the character itself, so it doubles as a one-letter string;
  // C_COMPOUND appends '=' to turn '+' into "+=". Subop '&' is shown as '^'.
  char op[4] = {(char)w_subop(w), 0, 0, 0};
  if (op[0] == '&') op[0] = '^';
  switch (w_class(w)) {
    case C_VARIABLE:
    case C_PARAM:
      if (n->right.node) *out += "(elem ";
      if (w_class(w) == C_PARAM) {
        *out += "$p" + std::to_string(n->left.index);
      } else {
        dump_value(n->left.value, out);
      }
      if (n->right.node) {
        *out += ' ';
        dump_expression(n->right.node, out);
        *out += ')';
      }
      return;
    case C_ARITH: return dump_pair(op, n, out);
    case C_COMPOUND: op[1] = '='; return dump_pair(op, n, out);
    case C_COMPARE: return dump_pair(COMPARE_NAMES[w_subop(w) % 6], n, out);
    // Precedence 37 marks the node that build_expression puts above a getline's file name.
    case C_CONCAT: return dump_pair(w_prec(w) == 37 ? "file" : "cat", n, out);
    case C_COMMA: return dump_pair(",", n, out);
    case C_ASSIGN: return dump_pair("=", n, out);
    case C_AND: return dump_pair("&&", n, out);
    case C_OR: return dump_pair("||", n, out);
    case C_IN: return dump_pair("in", n, out);
    case C_MATCH: return dump_pair(op[0] == '!' ? "!~" : "~", n, out);
    case C_CONDITIONAL: return dump_pair("?", n, out);
    case C_COLON: return dump_pair(":", n, out);
    case C_GETLINE: return dump_pair("getline", n, out);
    case C_PIPE_GETLINE: return dump_pair("|getline", n, out);
    case C_REGEX:
      *out += '/';
      *out += n->left.regex->source;
      *out += '/';
      return;
    case C_FIELD:
      *out += "($ ";
      dump_expression(n->right.node, out);
      *out += ')';
      return;
    case C_UNARY: {
      static const char* const names[] = {"pre++", "pre--", "post++", "post--"};
      const char* name = op;
      switch (w_subop(w)) {
        case 'P': name = names[0]; break;
        case 'M': name = names[1]; break;
        case 'p': name = names[2]; break;
        case 'm': name = names[3]; break;
        case '-': name = "neg"; break;
      }
      *out += '(';
      *out += name;
      *out += ' ';
      dump_expression(n->right.node, out);
      *out += ')';
      return;
    }
    case C_CALL:
      *out += "(call ";
      *out += n->right.function->name;
      *out += ' ';
      dump_expression(n->left.node, out);
      *out += ')';
      return;
    case C_SIMPLE_BUILTIN:
    case C_BUILTIN:
    case C_SPRINTF: {
      const char* name = w_class(w) == C_SPRINTF         ? "sprintf"
                         : w_class(w) == C_SIMPLE_BUILTIN ? BUILTIN_NAMES[w_subop(w) % 13]
                                                          : DESCRIPTOR_NAMES[w_subop(w) % 18];
      *out += '(';
      *out += name;
      *out += ' ';
      dump_expression(n->left.node, out);
      *out += ')';
      return;
    }
    default:
      *out += "(?" + std::to_string(w_class(w)) + ")";
  }
}

const char* statement_name(uint32_t cls) {
  switch (cls) {
    case C_DELETE: return "delete";
    case C_EVAL: return "eval";
    case C_SOURCE: return "source";
    case C_PRINT: return "print";
    case C_PRINTF: return "printf";
    case C_WALK_START: return "walk";
    case C_BRANCH: return "branch";
    case C_EXIT: return "exit";
    case C_NEXT: return "next";
    case C_NEXTFILE: return "nextfile";
    case C_PATTERN: return "pattern";
    case C_WALK_STEP: return "step";
    case C_RETURN: return "return";
    case C_DONE: return "done";
  }
  return "?";
}

// Walks the statements by following links from the first one, so it prints what jumps can reach,
// including the break and continue nodes outside the sequence, and omits statements nothing leads
// to.
void dump_sequence(const char* title, const AwkSequence& s, std::string* out) {
  if (!s.first) return;
  *out += title;
  *out += '\n';
  std::map<const AwkNode*, int> ids;
  std::vector<const AwkNode*> order;
  // Numbers are given in order of discovery, not of source. A branch numbers its next statement
  // first and its else target second, so a 0 can lead to 1 and 2, and statement 1 then continues
  // at 3.
  auto id_of = [&](const AwkNode* n) {
    auto it = ids.find(n);
    if (it != ids.end()) return it->second;
    int id = (int)order.size();
    ids[n] = id;
    order.push_back(n);
    return id;
  };
  id_of(s.first);
  // The list grows while it is walked, as id_of appends newly met nodes, hence the index instead
  // of an iterator.
  for (size_t i = 0; i < order.size(); ++i) {
    const AwkNode* n = order[i];
    uint32_t cls = w_class(n->word);
    std::string line = std::to_string(i) + ": " + statement_name(cls);
    if (cls == C_SOURCE) {
      line += ' ';
      line += n->left.name;
    } else if (cls != C_DONE) {
      // A statement flagged to evaluate its left side is printed even when that side is null, as
      // '-'.
      if (n->left.node || (n->word & W_EVAL_LEFT)) {
        line += ' ';
        dump_expression(n->left.node, &line);
      }
      if (cls == C_PRINT || cls == C_PRINTF || cls == C_WALK_START) {
        if (n->right.node) {
          line += cls == C_WALK_START ? " in " : std::string(" >") + (char)w_subop(n->word) + ' ';
          dump_expression(n->right.node, &line);
        }
      }
    }
    if (cls != C_DONE && n->next) {
      int next = id_of(n->next);
      // A link to the very next number is left out, so each printed next= marks a real departure
      // from the listed order.
      if (next != (int)i + 1) line += " next=" + std::to_string(next);
    }
    if ((cls == C_BRANCH || cls == C_PATTERN || cls == C_WALK_STEP) && n->right.node)
      line += " else=" + std::to_string(id_of(n->right.node));
    *out += line;
    *out += '\n';
  }
}

}  // namespace

std::string awk_dump_program() {
  std::string out;
  dump_sequence("BEGIN", awk.begin, &out);
  dump_sequence("MAIN", awk.main, &out);
  dump_sequence("END", awk.end, &out);
  std::vector<const AwkItem*> functions;
  // Functions come out in hash bucket order, not in the order they were defined.
  for (uint32_t b = 0; awk.functions && b < awk.functions->buckets; ++b)
    for (AwkItem* i = awk.functions->bucket[b]; i; i = i->chain) functions.push_back(i);
  for (const AwkItem* i : functions) {
    const AwkFunction* f = i->value.extra.function;
    // A function that is called but has no definition also has a record, and is skipped.
    if (f && f->defined)
      dump_sequence(("function " + std::string(i->name()) + "/" + std::to_string(f->params)).c_str(),
                    f->body, &out);
  }
  return out;
}
