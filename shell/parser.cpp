// The shell's recursive-descent parser: lists, and-or lists, pipelines,
// compound commands, simple commands and function definitions, built as a
// tree on the scratch stack.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shell.h"

// Builds the command tree from the tokens of read_token. parse_command_line resets the lexer and
// asks parse_list for one line; control then passes through parse_and_or and parse_pipeline to
// parse_command, and compound commands call parse_list again for their bodies. The functions share
// the lexer's globals: the current word in word_text, word_quoted and word_substs, the current
// redirection in redir_node, and token_pushed_back, which makes the next read_token deliver the
// last token again. A word must therefore be taken before another token is read. When input ends
// before any command, the result is the address of end_of_file_node.
ShellNode end_of_file_node = {N_KIND_COUNT};

ShellNode* parse_and_or();

namespace {

constexpr int CHECK_COMMAND = CHECK_KEYWORD | CHECK_ALIAS;

// Nesting of compound commands and substitutions, so that hostile input ends
// in an error rather than a stack overflow.
int parse_depth;
// Both parse_command and parse_list count a level, so each "(" costs two. With one level for the
// line and one for its first command, 499 nested groups around a simple command reach exactly 1000
// and pass, while 500 reach 1002 and raise the error.
constexpr int MAX_PARSE_DEPTH = 1000;

class DepthGuard {
 public:
  DepthGuard() {
    if (++parse_depth > MAX_PARSE_DEPTH) {
      // A constructor that raises gets no matching destructor call, so the count is reset here by
      // hand before the error leaves.
      parse_depth = 0;
      raise_syntax_error("nested too deeply");
    }
  }
  ~DepthGuard() {
    // After that reset, guards further out may still be destroyed; the test keeps them from taking
    // the count below zero.
    if (parse_depth > 0) --parse_depth;
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// A negative expected means that no single token would have fitted, and the message then names
// only the token found. snprintf cuts a long message to the buffer.
[[noreturn]] void unexpected(int token, int expected) {
  char message[64];
  if (expected >= 0)
    snprintf(message, sizeof message, "unexpected %s (expecting %s)", token_text(token),
             token_text(expected));
  else
    snprintf(message, sizeof message, "unexpected %s", token_text(token));
  raise_syntax_error(message);
}

// Consumes the token that must come next, after optional newlines. CHECK_KEYWORD is needed because
// closers such as "done" are reserved words, which would otherwise arrive as plain words.
void expect(int token) {
  int t = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
  if (t != token) unexpected(t, token);
}

// Tokens that close some enclosing construct. parse_list stops at them without consuming them, and
// the caller decides whether the one found is the one it needs.
bool ends_nested_list(int t) {
  switch (t) {
    case T_EOF:
    case T_RPAREN:
    case T_DSEMI:
    case T_BACKQUOTE:
    case T_DO:
    case T_DONE:
    case T_ELIF:
    case T_ELSE:
    case T_ESAC:
    case T_FI:
    case T_THEN:
    case T_END:
      return true;
    default:
      return false;
  }
}

// The parser relies on link fields of a new node starting out null: lists are built by writing
// through tail pointers with no terminator added, and tests such as !n->assigns read fields that
// nothing has set yet.
template <class T>
T* new_node(int kind) {
  T* n = scratch_new<T>();
  n->kind = NodeKind(kind);
  return n;
}

ShellNode* binary(int kind, ShellNode* left, ShellNode* right) {
  auto* n = new_node<BinaryNode>(kind);
  n->left = left;
  n->right = right;
  return n;
}

// Captures the lexer's current word, so it has to run before the next read_token replaces
// word_text and word_substs.
WordNode* make_word() {
  auto* w = new_node<WordNode>(N_WORD);
  w->text = word_text;
  w->substs = word_substs;
  return w;
}

// True for a name directly followed by "=": "a1=x" passes, while "1a=x", "=x" and "a+=x" do not.
bool is_assignment_word(const char* text) {
  const char* p = text;
  if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_')) return false;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_' ||
         (*p >= '0' && *p <= '9'))
    ++p;
  return *p == '=';
}

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// After a T_REDIR token: reads the operand into redir_node.
RedirNode* parse_redirection() {
  RedirNode* r = redir_node;
  if (r->kind == N_HEREDOC) {
    // For a here-document source_fd arrives carrying a flag, where 1 asks for tabs to be stripped.
    // The flag is moved to the entry, and the field is set to -1 so that it isn't taken for a
    // descriptor.
    bool strip = r->source_fd == 1;
    r->source_fd = -1;
    int t = read_token(CHECK_HEREDOC_DELIMITER);
    if (t != T_WORD) unexpected(t, -1);
    bool quoted = word_quoted;
    char* delimiter = word_text;
    // Quoting seen by the lexer or removed from the delimiter here has the same effect: the body
    // becomes literal.
    if (strip_delimiter_quoting(delimiter)) quoted = true;
    if (quoted) r->kind = N_HEREDOC_LITERAL;
    auto* h = static_cast<HeredocEntry*>(scratch_alloc(sizeof(HeredocEntry)));
    h->next = nullptr;
    h->redir = r;
    h->delimiter = delimiter;
    h->strip_tabs = strip;
    // The new entry goes to the end, so pending here-documents stay in the order in which their
    // operators appeared.
    HeredocEntry** tail = &pending_heredocs;
    while (*tail) tail = &(*tail)->next;
    *tail = h;
    return r;
  }
  int t = read_token(0);
  if (t != T_WORD) unexpected(t, -1);
  if (r->kind == N_DUP_OUT || r->kind == N_DUP_IN) {
    // At most nine digits keeps the value within a 32-bit int for atoi. ">&2" stores 2 and "-"
    // stores -1; anything else, such as a word with an expansion or a longer number, is kept as
    // the target word.
    if (!word_quoted && all_digits(word_text) && strlen(word_text) <= 9) {
      r->source_fd = atoi(word_text);
      return r;
    }
    if (!word_quoted && strcmp(word_text, "-") == 0) {
      r->source_fd = -1;
      return r;
    }
  }
  r->target = make_word();
  return r;
}

ShellNode* parse_command();

// Optional redirections after a compound command.
ShellNode* attach_redirections(ShellNode* n, int line) {
  RedirNode* head = nullptr;
  RedirNode** tail = &head;
  for (;;) {
    int t = read_token(0);
    if (t != T_REDIR) {
      // The token that ends the redirections belongs to the caller, for example the "|" or ";"
      // after "fi".
      token_pushed_back = 1;
      break;
    }
    RedirNode* r = parse_redirection();
    *tail = r;
    tail = &r->next;
  }
  if (!head) return n;
  // A subshell node already has room for redirections. Other compound nodes do not, so they are
  // wrapped in an N_REDIRECTED node, and only when there is something to attach.
  if (n->kind == N_SUBSHELL) {
    static_cast<RedirectedNode*>(n)->redirs = head;
    return n;
  }
  auto* r = new_node<RedirectedNode>(N_REDIRECTED);
  r->line = line;
  r->body = n;
  r->redirs = head;
  return r;
}

bool is_special_builtin_name(const char* name) {
  const Builtin* b = find_builtin(name);
  return b && (b->flags & BUILTIN_SPECIAL);
}

// Checked before the body is read, so that the error has the name's line.
void check_function_name(const char* name_text, bool quoted) {
  if (quoted || !is_valid_name(name_text) || is_special_builtin_name(name_text))
    raise_syntax_error("bad function name");
}

ShellNode* make_function(const char* name_text, int line, ShellNode* body) {
  auto* f = new_node<FunctionNode>(N_FUNCTION);
  f->line = line;
  // The node keeps the caller's pointer rather than a copy, so the name must live as long as the
  // tree.
  f->name = const_cast<char*>(name_text);
  f->body = body;
  return f;
}

ShellNode* parse_function_body() {
  // Reading with CHECK_NEWLINES and pushing the token back lets the body start on a later line;
  // parse_command's own read does not ask for newlines to be skipped.
  int t = read_token(CHECK_COMMAND | CHECK_NEWLINES);
  token_pushed_back = 1;
  (void)t;
  return parse_command();
}

ShellNode* parse_simple_command() {
  auto* n = new_node<SimpleNode>(N_SIMPLE);
  n->line = input_line();
  WordNode** assign_tail = &n->assigns;
  WordNode** arg_tail = &n->args;
  RedirNode** redir_tail = &n->redirs;
  int args = 0;
  bool double_bracket = false;
  bool any_redirs = false;
  for (;;) {
    // Aliases are checked until the first argument is stored, so the command word after
    // assignments still qualifies, as "ll" does in "a=1 ll". Later words are read without any
    // checks.
    int t = read_token(args == 0 ? CHECK_ALIAS : 0);
    if (t == T_WORD) {
      WordNode* w = make_word();
      // Only words before the command name are assignments: in "a=1 env b=2", "a=1" goes to
      // assigns while "b=2" is an ordinary argument.
      if (args == 0 && is_assignment_word(word_text)) {
        *assign_tail = w;
        assign_tail = &w->next;
        continue;
      }
      if (args == 0 && !word_quoted && strcmp(word_text, "[[") == 0) double_bracket = true;
      else if (double_bracket && !word_quoted && strcmp(word_text, "]]") == 0)
        double_bracket = false;
      *arg_tail = w;
      arg_tail = &w->next;
      ++args;
      continue;
    }
    if (t == T_REDIR) {
      RedirNode* r = parse_redirection();
      *redir_tail = r;
      redir_tail = &r->next;
      any_redirs = true;
      continue;
    }
    // Between "[[" and "]]" these operators are turned into words, so "[[ a && b ]]" stays one
    // command with five arguments. This test must come before the function test below, or "[[ ("
    // would be read as the definition of a function called "[[".
    if (double_bracket && (t == T_AND || t == T_OR || t == T_LPAREN || t == T_RPAREN)) {
      const char* text = t == T_AND ? "&&" : t == T_OR ? "||" : t == T_LPAREN ? "(" : ")";
      word_text = scratch_strdup(text);
      word_substs = nullptr;
      WordNode* w = make_word();
      *arg_tail = w;
      arg_tail = &w->next;
      ++args;
      continue;
    }
    // One plain word followed by "(" starts a definition, and ")" must come next. An assignment or
    // redirection before it rules this out, and the "(" is then left for the caller.
    if (t == T_LPAREN && args == 1 && !n->assigns && !any_redirs) {
      int u = read_token(0);
      if (u != T_RPAREN) unexpected(u, T_RPAREN);
      WordNode* name = n->args;
      bool quoted = false;
      // The name was read several tokens ago, so its quoting is judged from the marker bytes
      // stored in its text, not from word_quoted.
      for (const char* p = name->text; *p; ++p)
        if ((unsigned char)*p >= MARK_ESCAPE && (unsigned char)*p <= MARK_PROC_SUBST_IN)
          quoted = true;
      check_function_name(name->text, quoted);
      return make_function(name->text, n->line, parse_function_body());
    }
    token_pushed_back = 1;
    break;
  }
  // Assignments alone or redirections alone do form a command; only a command with none of the
  // three parts is an error. The offending token was pushed back above and is named through
  // last_token.
  if (args == 0 && !n->assigns && !any_redirs) unexpected(last_token, -1);
  return n;
}

// Each elif becomes an if node in the else branch of the one before; they
// are read in a loop so that a long chain does not recurse.
ShellNode* parse_if() {
  ShellNode* result = nullptr;
  // slot points at the field that receives the next if node: first result, then the else_part of
  // the node before. For "if a; then b; elif c; then d; fi" the second node lands in the first
  // one's else_part, and the single "fi" closes both.
  ShellNode** slot = &result;
  for (;;) {
    auto* n = new_node<IfNode>(N_IF);
    *slot = n;
    n->condition = parse_list(0);
    expect(T_THEN);
    n->then_part = parse_list(0);
    int t = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
    if (t == T_ELIF) {
      slot = &n->else_part;
      continue;
    }
    if (t == T_ELSE) {
      n->else_part = parse_list(0);
      t = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
    }
    if (t != T_FI) unexpected(t, T_FI);
    return result;
  }
}

ShellNode* parse_for(int line) {
  int t = read_token(0);
  if (t != T_WORD || word_quoted || !is_valid_name(word_text))
    raise_syntax_error("bad for loop variable");
  auto* n = new_node<ForNode>(N_FOR);
  n->line = line;
  n->variable = word_text;
  t = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
  if (t == T_IN) {
    WordNode** tail = &n->words;
    for (;;) {
      t = read_token(0);
      if (t != T_WORD) break;
      WordNode* w = make_word();
      *tail = w;
      tail = &w->next;
    }
    if (t != T_NEWLINE && t != T_SEMI) unexpected(t, -1);
  } else {
    // Without "in" the loop runs over a quoted "$@", written here in the lexer's own marked form,
    // so that later stages see the same kind of word as one typed by the user.
    static const char dollar_at[] = {char(MARK_QUOTE), char(MARK_VAR_BEGIN), char(SUBST_PLAIN),
                                     '@', '=', char(MARK_QUOTE), 0};
    auto* w = new_node<WordNode>(N_WORD);
    w->text = scratch_strdup(dollar_at);
    n->words = w;
    // A ";" after the variable is consumed; any other token, normally "do", is read again below.
    if (t != T_SEMI) token_pushed_back = 1;
  }
  t = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
  if (t != T_DO) unexpected(t, T_DO);
  n->body = parse_list(0);
  expect(T_DONE);
  return n;
}

ShellNode* parse_case(int line) {
  int t = read_token(0);
  if (t != T_WORD) unexpected(t, T_WORD);
  auto* n = new_node<CaseNode>(N_CASE);
  n->line = line;
  n->subject = make_word();
  t = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
  if (t != T_IN) unexpected(t, T_IN);
  CaseItem** tail = &n->items;
  for (;;) {
    t = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
    // A bare "esac" ends the command, so this test comes before the optional "(" is skipped. After
    // "(" the pattern is read without the keyword check.
    if (t == T_ESAC) break;
    auto* item = new_node<CaseItem>(N_CASE_ITEM);
    if (t == T_LPAREN) t = read_token(0);
    WordNode** ptail = &item->patterns;
    for (;;) {
      // Reserved words are ordinary patterns here.
      if (t != T_WORD && !(t >= T_NOT && t <= T_END)) unexpected(t, T_WORD);
      WordNode* w = make_word();
      *ptail = w;
      ptail = &w->next;
      t = read_token(0);
      if (t == T_PIPE) {
        t = read_token(0);
        continue;
      }
      if (t != T_RPAREN) unexpected(t, T_RPAREN);
      break;
    }
    // Mode 2 permits an empty body, as in "a) ;;". The last item may leave out ";;" and be closed
    // by "esac" directly.
    item->body = parse_list(2);
    *tail = item;
    tail = &item->next;
    t = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
    if (t == T_ESAC) break;
    if (t != T_DSEMI) unexpected(t, T_ESAC);
  }
  return n;
}

ShellNode* parse_command() {
  DepthGuard depth;
  // Taken before the first token is read, so that a compound command carries the line where it
  // starts and not the one where it ends.
  int line = input_line();
  int t = read_token(CHECK_COMMAND);
  ShellNode* n;
  switch (t) {
    case T_IF:
      n = parse_if();
      break;
    case T_WHILE:
    case T_UNTIL: {
      ShellNode* cond = parse_list(0);
      int u = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
      if (u != T_DO) unexpected(u, T_DO);
      ShellNode* body = parse_list(0);
      expect(T_DONE);
      n = binary(t == T_WHILE ? N_WHILE : N_UNTIL, cond, body);
      break;
    }
    case T_FOR:
      n = parse_for(line);
      break;
    case T_CASE:
      n = parse_case(line);
      break;
    case T_LPAREN: {
      auto* s = new_node<RedirectedNode>(N_SUBSHELL);
      s->line = line;
      s->body = parse_list(0);
      expect(T_RPAREN);
      n = s;
      break;
    }
    // The group gets no node of its own: the list's tree is returned as it is, and is wrapped only
    // if redirections follow.
    case T_BEGIN:
      n = parse_list(0);
      expect(T_END);
      break;
    case T_FUNCTION: {
      int u = read_token(0);
      if (u != T_WORD) unexpected(u, T_WORD);
      char* name = word_text;
      check_function_name(name, word_quoted);
      u = read_token(CHECK_KEYWORD | CHECK_NEWLINES);
      if (u == T_LPAREN) {
        u = read_token(0);
        if (u != T_RPAREN) unexpected(u, T_RPAREN);
        // Function definitions return without attach_redirections, because the parse_command call
        // for the body has already taken any redirections that follow it. They become part of the
        // body.
        return make_function(name, line, parse_function_body());
      }
      // Without "()", the body must open with one of these compound commands or "[[", so that
      // "function f echo" is refused. The token is then pushed back for parse_command to read
      // again.
      bool ok = u == T_CASE || u == T_FOR || u == T_IF || u == T_UNTIL || u == T_WHILE ||
                u == T_BEGIN || (u == T_WORD && !word_quoted && strcmp(word_text, "[[") == 0);
      if (!ok) unexpected(u, -1);
      token_pushed_back = 1;
      return make_function(name, line, parse_command());
    }
    case T_WORD:
    case T_REDIR:
      token_pushed_back = 1;
      return parse_simple_command();
    default:
      unexpected(t, -1);
  }
  return attach_redirections(n, line);
}

ShellNode* parse_pipeline() {
  // One "!" at most: a second one is an unexpected token of the command.
  int t = read_token(CHECK_COMMAND);
  bool negate = t == T_NOT;
  if (!negate) token_pushed_back = 1;
  ShellNode* n = parse_command();
  t = read_token(0);
  if (t == T_PIPE) {
    auto* p = new_node<PipelineNode>(N_PIPELINE);
    auto* cell = static_cast<PipeCell*>(scratch_zalloc(sizeof(PipeCell)));
    cell->command = n;
    p->cells = cell;
    do {
      // Reads ahead only to skip newlines after "|", then returns the token, so a pipeline can
      // continue on the next line.
      read_token(CHECK_COMMAND | CHECK_NEWLINES);
      token_pushed_back = 1;
      auto* next = static_cast<PipeCell*>(scratch_zalloc(sizeof(PipeCell)));
      next->command = parse_command();
      cell->next = next;
      cell = next;
      t = read_token(0);
    } while (t == T_PIPE);
    n = p;
  }
  token_pushed_back = 1;
  // The negation wraps the finished pipeline, so "! a | b" negates the whole of "a | b" and not
  // just "a".
  if (negate) {
    auto* x = new_node<NotNode>(N_NOT);
    x->command = n;
    n = x;
  }
  return n;
}

// A pipeline takes a flag, and an N_REDIRECTED node is changed in place since the background node
// has the same type. Everything else is wrapped, including "! a | b", whose top node is N_NOT.
ShellNode* make_background(ShellNode* n) {
  if (n->kind == N_PIPELINE) {
    static_cast<PipelineNode*>(n)->background = true;
    return n;
  }
  if (n->kind == N_REDIRECTED) {
    n->kind = N_BACKGROUND;
    return n;
  }
  auto* b = new_node<RedirectedNode>(N_BACKGROUND);
  b->line = input_line();
  b->body = n;
  return b;
}

}  // namespace

ShellNode* parse_and_or() {
  ShellNode* n = parse_pipeline();
  for (;;) {
    int t = read_token(0);
    if (t != T_AND && t != T_OR) {
      token_pushed_back = 1;
      return n;
    }
    read_token(CHECK_COMMAND | CHECK_NEWLINES);
    token_pushed_back = 1;
    // "&&" and "||" have equal rank and group to the left: "a && b || c" becomes OR(AND(a, b), c).
    n = binary(t == T_AND ? N_AND : N_OR, n, parse_pipeline());
  }
}

// The commands of a list joined by sequence nodes into a balanced tree
// rather than a left-nested chain: evaluation order is the same, but a
// function or group of thousands of commands nests only logarithmically
// deep, so walking it cannot exhaust the call stack. Works like a binary
// counter: entry i holds a tree of 2^k commands, sizes falling upwards.
namespace {

class SequenceBuilder {
 public:
  // Merges trees of equal size as a binary counter carries. After three commands the orders are 1,
  // 0; the fourth joins the third, then that pair joins the first pair, leaving one tree of order
  // 2. A fifth gives 2, 0. The older tree is always the left child, which preserves the order of
  // execution.
  void add(ShellNode* n) {
    uint8_t order = 0;  // the tree holds 2^order commands
    while (count_ > 0 && orders_[count_ - 1] == order) {
      --count_;
      n = binary(N_SEQUENCE, trees_[count_], n);
      ++order;
    }
    trees_[count_] = n;
    orders_[count_] = order;
    ++count_;
  }
  bool empty() const { return count_ == 0; }
  // Joins the remaining trees from the right, smallest first: seven commands leave trees of 4, 2
  // and 1, giving SEQ(4, SEQ(2, 1)). With no commands the result is null.
  ShellNode* finish() const {
    if (count_ == 0) return nullptr;
    ShellNode* n = trees_[count_ - 1];
    for (int i = count_ - 2; i >= 0; --i) n = binary(N_SEQUENCE, trees_[i], n);
    return n;
  }

 private:
  // Orders strictly fall upwards, so 48 entries hold 2^48 commands, far
  // more than memory could; the arrays stay small in this recursive frame.
  ShellNode* trees_[48];
  uint8_t orders_[48];
  int count_ = 0;
};

}  // namespace

// Mode 1 reads one command line and stops at its newline; a blank line gives null. Modes 0 and 2
// read nested lists across newlines up to a closing token, which is left for the caller. Mode 0
// refuses an empty list, while mode 2 returns null for it.
ShellNode* parse_list(int mode) {
  DepthGuard depth;
  SequenceBuilder list;
  for (;;) {
    int t = read_token(CHECK_COMMAND | (mode == 1 ? 0 : CHECK_NEWLINES));
    if (mode == 1) {
      if (t == T_NEWLINE) return list.finish();
      if (t == T_EOF) {
        if (list.empty()) return &end_of_file_node;
        token_pushed_back = 1;
        return list.finish();
      }
    }
    if (mode != 1 && ends_nested_list(t)) {
      token_pushed_back = 1;
      // At the end of the input the caller names the token it expected.
      if (mode == 0 && list.empty() && t != T_EOF) unexpected(t, -1);
      return list.finish();
    }
    token_pushed_back = 1;
    ShellNode* n = parse_and_or();
    // Only a compound command leaves a word here ("fi fi"): an error then
    // names the reserved word.
    t = read_token(CHECK_KEYWORD);
    if (t == T_BACKGROUND) n = make_background(n);
    list.add(n);
    if (t == T_SEMI || t == T_BACKGROUND) continue;
    if (t == T_NEWLINE) {
      if (mode == 1) return list.finish();
      continue;
    }
    token_pushed_back = 1;
    // A whole line has no caller waiting for a closing token, so a stray ")" is an error here. In
    // a nested list the token is left for the enclosing construct to judge.
    if (mode == 1 && t != T_EOF) unexpected(t, -1);
    return list.finish();
  }
}

ShellNode* parse_nested_substitution(bool backquote, bool inside_double_quotes) {
  (void)inside_double_quotes;
  // The outer command's lexer state and pending here-documents wait while the
  // substitution is parsed from the same input.
  int saved_pushed = token_pushed_back;
  int saved_last = last_token;
  char* saved_word = word_text;
  bool saved_quoted = word_quoted;
  NodeList* saved_substs = word_substs;
  RedirNode* saved_redir = redir_node;
  int saved_check = check_bits;
  HeredocEntry* saved_heredocs = pending_heredocs;
  // The substitution starts with clean token state, so a token pushed back or check flags set by
  // the outer command cannot leak into it. parse_depth is not reset, so nested substitutions count
  // towards the same limit.
  token_pushed_back = 0;
  check_bits = 0;
  pending_heredocs = nullptr;
  ShellNode* tree = parse_list(2);
  int t = read_token(0);
  // Text in backquotes must run to T_EOF, whereas the other form must end with its own ")".
  if (backquote) {
    if (t != T_EOF) unexpected(t, -1);
  } else if (t != T_RPAREN) {
    unexpected(t, T_RPAREN);
  }
  HeredocEntry* left = pending_heredocs;
  token_pushed_back = saved_pushed;
  last_token = saved_last;
  word_text = saved_word;
  word_quoted = saved_quoted;
  word_substs = saved_substs;
  redir_node = saved_redir;
  check_bits = saved_check;
  pending_heredocs = saved_heredocs;
  // Here-documents begun inside the substitution whose bodies are still unread are queued behind
  // those of the outer command.
  if (left) {
    HeredocEntry** tail = &pending_heredocs;
    while (*tail) tail = &(*tail)->next;
    *tail = left;
  }
  return tree;
}

ShellNode* parse_command_line(bool interactive) {
  lexer_reset();
  prompting = interactive;
  if (interactive) set_prompt(1);
  return parse_list(1);
}
