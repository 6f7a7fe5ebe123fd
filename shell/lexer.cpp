// The shell's lexer: cuts input into tokens and builds words as marked text
// (ordinary bytes plus the marker bytes that expansion interprets), reads
// here-document bodies and substitutes aliases.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "shell.h"
#include "vorbix/text.h"

// Turns characters from the input layer into tokens, which the parser pulls through read_token;
// that adds keyword and alias handling to lex_token. read_word and lex_text collect words in a
// Word and call lex_dollar and lex_backquote for substitutions, which can start the parser again
// on a nested command. Beyond the token kind, results travel in globals: word_text, word_quoted
// and word_substs for a word, redir_node for a redirection. Bodies queued in pending_heredocs are
// read when the next newline or the end of input is lexed. lexer_reset drops state left over from
// an abandoned parse.
int token_pushed_back;
// The token read_token returned last. Setting token_pushed_back makes the next call deliver it
// again, with the word or redirection globals still in place.
int last_token;
char* word_text;
bool word_quoted;
NodeList* word_substs;
RedirNode* redir_node;
// Extra CHECK_ flags for the next token: read_token merges them into its argument and clears them,
// so they act once.
int check_bits;
HeredocEntry* pending_heredocs;

namespace {

struct Keyword {
  const char* text;
  int token;
};

// Sorted by strcmp for the bisection in keyword_token.
constexpr Keyword keywords[] = {
    {"!", T_NOT},       {"case", T_CASE},   {"do", T_DO},       {"done", T_DONE},
    {"elif", T_ELIF},   {"else", T_ELSE},   {"esac", T_ESAC},   {"fi", T_FI},
    {"for", T_FOR},     {"function", T_FUNCTION}, {"if", T_IF}, {"in", T_IN},
    {"then", T_THEN},   {"until", T_UNTIL}, {"while", T_WHILE}, {"{", T_BEGIN},
    {"}", T_END},
};

// Checked at compile time because a misplaced entry would make the bisection miss keywords
// silently. Comparing as unsigned char matches the order of strcmp, and duplicates fail as well.
constexpr bool keywords_sorted() {
  for (size_t i = 1; i < sizeof keywords / sizeof keywords[0]; ++i) {
    const char* a = keywords[i - 1].text;
    const char* b = keywords[i].text;
    while (*a && *a == *b) ++a, ++b;
    if ((unsigned char)*a >= (unsigned char)*b) return false;
  }
  return true;
}
static_assert(keywords_sorted(), "keyword table must be sorted");

// Indexed by token number, so the order has to follow the T_ constants from 0 to T_END.
constexpr const char* token_texts[] = {
    "end of file", "newline", "redirection", "word", "\";\"", "\"&\"", "\"&&\"", "\"||\"",
    "\"|\"", "\"(\"", "\")\"", "\";;\"", "\"`\"", "\"!\"", "\"case\"", "\"do\"", "\"done\"",
    "\"elif\"", "\"else\"", "\"esac\"", "\"fi\"", "\"for\"", "\"function\"", "\"if\"", "\"in\"",
    "\"then\"", "\"until\"", "\"while\"", "\"{\"", "\"}\"",
};

// Set after a newline and acted on when a further token is asked for, so the continuation prompt
// appears only if the command really goes on.
bool need_prompt;
bool lexing_delimiter;  // here-document delimiter: $ and ` are plain

// Nesting of quotes, ${...} operands and arithmetic inside one word, so that
// hostile input ends in an error rather than a stack overflow.
int lex_depth;
constexpr int MAX_LEX_DEPTH = 1000;

class LexDepthGuard {
 public:
  LexDepthGuard() {
    // No destructor runs for an object whose constructor throws, so this increment would stay. The
    // count is zeroed instead, and the outer guards skip their decrement at 0 while they unwind.
    if (++lex_depth > MAX_LEX_DEPTH) {
      lex_depth = 0;
      raise_syntax_error("nested too deeply");
    }
  }
  ~LexDepthGuard() {
    if (lex_depth > 0) --lex_depth;
  }
  LexDepthGuard(const LexDepthGuard&) = delete;
  LexDepthGuard& operator=(const LexDepthGuard&) = delete;
};

// A word being built. Nested substitutions parse recursively, each with its
// own builder, so nothing here is shared between levels.
struct Word {
  std::string text;
  NodeList* substs = nullptr;
  // Points into this object while the list is empty, so a Word must not be copied or moved.
  NodeList** substs_tail = &substs;
  bool quoted = false;

  void put(int c) { text.push_back(char(c)); }
  void put_escaped(int c) {
    text.push_back(char(MARK_ESCAPE));
    text.push_back(char(c));
  }
  // An input byte that happens to equal a marker would later be taken for one, so it gets an
  // escape in front.
  void put_literal(int c) {
    if (is_marker((unsigned char)c)) put_escaped(c);
    else put(c);
  }
  // Appending at the tail keeps the trees in the same order as their markers in text; callers add
  // a tree and its marker together.
  void add_subst(ShellNode* tree) {
    auto* n = static_cast<NodeList*>(scratch_alloc(sizeof(NodeList)));
    n->next = nullptr;
    n->node = tree;
    *substs_tail = n;
    substs_tail = &n->next;
  }
};

// Contexts of lex_text.
enum Context { CTX_DQUOTE, CTX_OPERAND, CTX_ARITH, CTX_HEREDOC };

// Set while a prompt is lexed: "\$" keeps its backslash there so that the
// line editor can still turn it into "#" or "$".
bool lexing_prompt;

// Command substitutions inside a prompt are ordinary shell text.
class PromptLexingOff {
 public:
  // Restoring in the destructor also covers an error thrown by the nested parser.
  PromptLexingOff() : saved_(lexing_prompt) { lexing_prompt = false; }
  ~PromptLexingOff() { lexing_prompt = saved_; }
  PromptLexingOff(const PromptLexingOff&) = delete;
  PromptLexingOff& operator=(const PromptLexingOff&) = delete;

 private:
  bool saved_;
};

// Characters that need an escape in quoted text so that globbing and tilde
// expansion later take them literally.
bool needs_escape_quoted(int c) {
  // strchr also finds the terminating zero, hence the extra test.
  return strchr("!*-:=?[]~", c) != nullptr && c != 0;
}

void lex_text(Word& w, int context, bool in_dquote, int subtype);
void lex_dollar(Word& w, bool in_dquote, bool in_heredoc);

void lex_single_quoted(Word& w) {
  for (;;) {
    int c = next_char();
    if (c == END_OF_INPUT) raise_syntax_error("unterminated quoted string");
    if (c == '\'') return;
    if (c == '\n') {
      add_input_lines(1);
      if (prompting) set_prompt(2);
    }
    // A backslash has no power inside single quotes, so it is escaped along with the pattern
    // characters to remain plain text later.
    if (c == '\\' || needs_escape_quoted(c) || is_marker((unsigned char)c)) w.put_escaped(c);
    else w.put(c);
  }
}

bool is_hex(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// $'...': single-quoted text with C escapes.
void lex_ansi_c(Word& w) {
  w.put(MARK_QUOTE);
  for (;;) {
    int c = next_char();
    if (c == END_OF_INPUT) raise_syntax_error("unterminated quoted string");
    if (c == '\'') break;
    if (c == '\n') add_input_lines(1);
    if (c == '\\') {
      int d = next_char();
      if (d == END_OF_INPUT) raise_syntax_error("unterminated quoted string");
      // Collects the escape as C text for decode_escape, which starts behind the backslash: \x41
      // and \101 are passed as "x41" and "101", both the letter A. The zeros after the digits end
      // the string.
      char pair[8] = {'\\', char(d), 0, 0, 0, 0, 0, 0};
      bool decode = strchr("nrbtfav\\", d) != nullptr || (d >= '0' && d <= '7');
      if (d == 'x') {
        int h1 = next_char();
        if (is_hex(h1)) {
          pair[2] = char(h1);
          int h2 = next_char();
          if (is_hex(h2)) pair[3] = char(h2);
          else push_back_char();
          decode = true;
        } else {
          // \x without a hex digit is no escape: the character goes back to the input, and the
          // backslash and the x are kept as text.
          push_back_char();
        }
      } else if (d >= '0' && d <= '7') {
        // One octal digit is already in pair[1], so two more make the limit of three.
        for (int i = 2; i < 4; ++i) {
          int o = next_char();
          if (o >= '0' && o <= '7') {
            pair[i] = char(o);
          } else {
            push_back_char();
            break;
          }
        }
      }
      if (d == '\'' || d == '"') {
        c = d;
      } else if (decode) {
        const char* p = pair + 1;
        c = (unsigned char)decode_escape(&p);
        // Words are handled as zero-terminated strings, so an escape that yields a zero byte adds
        // nothing.
        if (c == 0) continue;
      } else {
        // An unknown escape keeps its backslash, and the character after it goes through the
        // common code below.
        w.put_escaped('\\');
        c = d;
        if (c == '\n') add_input_lines(1);
      }
    }
    if (c == '\\' || needs_escape_quoted(c) || is_marker((unsigned char)c)) w.put_escaped(c);
    else w.put(c);
  }
  w.put(MARK_QUOTE);
}

// `...`: the text is collected with the backquote's own backslash rules and
// then parsed as a list of its own.
void lex_backquote(Word& w, bool in_dquote) {
  std::string text;
  for (;;) {
    int c = next_char();
    if (c == END_OF_INPUT) raise_syntax_error("EOF in backquote substitution");
    if (c == '`') break;
    if (c == '\\') {
      int d = next_char();
      if (d == '\n') {
        add_input_lines(1);
        continue;
      }
      // One level of backslashes is removed because the collected text is lexed again: \$x is
      // gathered as $x, while \n stays two characters. Before a double quote the backslash goes
      // only if the substitution itself is inside double quotes.
      if (d == '$' || d == '`' || d == '\\' || (in_dquote && d == '"')) {
        text.push_back(char(d));
        continue;
      }
      text.push_back('\\');
      if (d == END_OF_INPUT) raise_syntax_error("EOF in backquote substitution");
      c = d;
    }
    if (c == '\n') add_input_lines(1);
    text.push_back(char(c));
  }
  char* copy = scratch_strndup(text.data(), text.size());
  int line = input_line();
  ShellNode* tree;
  {
    // The guard is confined to this block so that the outer input is back in place before the word
    // goes on, also when the nested parse fails.
    InputGuard guard;
    push_string_source(copy);
    set_input_line(line);
    PromptLexingOff off;
    tree = parse_nested_substitution(true, in_dquote);
  }
  w.add_subst(tree);
  w.put(MARK_COMMAND_SUBST);
}

void lex_command_subst(Word& w, int marker, bool in_dquote) {
  // The nested parser reads on from the same input right behind the opening parenthesis, so quotes
  // and parentheses in the command need no counting here.
  ShellNode* tree;
  {
    PromptLexingOff off;
    tree = parse_nested_substitution(false, in_dquote);
  }
  w.add_subst(tree);
  w.put(marker);
}

bool is_name_start(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_name_char(int c) {
  return is_name_start(c) || (c >= '0' && c <= '9');
}
bool is_special_param(int c) {
  return c != 0 && strchr("!#$*-?@", c) != nullptr;
}

// After "${": name, operator and operand.
void lex_braced(Word& w, bool in_dquote) {
  // The word gets a begin marker, a subtype byte, the name, '=', and then the operand and an end
  // marker where there are any. The subtype is known only after the operator, so its place is
  // remembered as an index, which stays right when the string grows.
  size_t type_pos = w.text.size() + 1;
  w.put(MARK_VAR_BEGIN);
  w.put(SUBST_PLAIN);
  int subtype = SUBST_PLAIN;
  int c = next_char_joining_lines();
  if (c == '#') {
    // One character of lookahead tells ${#}, the parameter #, from ${#x}, the length of x. In the
    // first case c stays '#' and is taken as the name below.
    int d = next_char_joining_lines();
    push_back_char();
    if (d != '}') {
      subtype = SUBST_LENGTH;
      c = next_char_joining_lines();
    }
  }
  bool named = false;
  if (is_name_start(c)) {
    while (is_name_char(c)) {
      w.put(c);
      c = next_char_joining_lines();
    }
    named = true;
  } else if (c >= '0' && c <= '9') {
    // Braces admit several digits, so ${12} is parameter 12, whereas lex_dollar takes one digit
    // and reads $12 as $1 followed by a 2.
    while (c >= '0' && c <= '9') {
      w.put(c);
      c = next_char_joining_lines();
    }
    named = true;
  } else if (is_special_param(c)) {
    w.put(c);
    c = next_char_joining_lines();
    named = true;
  }
  w.put('=');
  if (!named) subtype = SUBST_BAD;
  if (subtype == SUBST_LENGTH) {
    // A length takes no operator, so ${#x%y} is bad.
    if (c != '}') subtype = SUBST_BAD;
  } else if (subtype != SUBST_BAD) {
    switch (c) {
      case '}':
        break;
      case ':': {
        // For ${x:-y} the colon flag is set and c becomes '-', so the shared case below handles it
        // like ${x-y} and keeps the flag. Any other character starts an offset, as in ${x:1:2},
        // and goes back to be read as the operand.
        int d = next_char_joining_lines();
        if (d == '-' || d == '+' || d == '?' || d == '=') {
          c = d;
          subtype = SUBST_COLON;
        } else {
          push_back_char();
          subtype = SUBST_SUBSTRING;
          break;
        }
      }
        [[fallthrough]];
      case '-':
      case '+':
      case '?':
      case '=':
        subtype = (subtype & SUBST_COLON) | (c == '-' ? SUBST_DEFAULT : c == '+' ? SUBST_ALTERNATE
                   : c == '?' ? SUBST_ERROR : SUBST_ASSIGN);
        break;
      case '%':
      case '#': {
        // A doubled operator asks for the longest match; a different character already belongs to
        // the pattern and is put back.
        int d = next_char_joining_lines();
        bool twice = d == c;
        if (!twice) push_back_char();
        if (c == '%') subtype = twice ? SUBST_TRIM_SUFFIX_LONGEST : SUBST_TRIM_SUFFIX;
        else subtype = twice ? SUBST_TRIM_PREFIX_LONGEST : SUBST_TRIM_PREFIX;
        break;
      }
      case '/': {
        int d = next_char_joining_lines();
        if (d == '/') subtype = SUBST_REPLACE_ALL;
        else push_back_char(), subtype = SUBST_REPLACE;
        break;
      }
      default:
        subtype = SUBST_BAD;
        break;
    }
  }
  w.text[type_pos] = char(subtype);
  // The plain form ends at '=' without an end marker, exactly as lex_dollar writes $x, so ${x} and
  // $x look the same from here on.
  if (subtype == SUBST_PLAIN) return;
  if (subtype == SUBST_LENGTH) {
    w.put(MARK_VAR_END);
    return;
  }
  if (subtype == SUBST_BAD) {
    // Keep reading to the closing brace so the rest of the input stays in step.
    int depth = 0;
    while (c != END_OF_INPUT && !(c == '}' && depth == 0)) {
      // Inner braces are counted: in ${x!{a}b} the first '}' only closes the inner pair and the
      // second one ends the skipping.
      if (c == '{') ++depth;
      if (c == '}') --depth;
      c = next_char_joining_lines();
    }
    if (c == END_OF_INPUT) raise_syntax_error("missing '}'");
    // An unclosed brace is the only error raised here. Otherwise the skipped text is dropped and
    // the SUBST_BAD byte in the word is what tells of the mistake.
    w.put(MARK_VAR_END);
    return;
  }
  // The colon flag is masked off so that kinds can be compared. The range test below needs the
  // trim constants to be consecutive.
  int kind = subtype & SUBST_KIND_MASK;
  // Patterns stay patterns inside double quotes.
  bool pattern = kind >= SUBST_TRIM_SUFFIX && kind <= SUBST_TRIM_PREFIX_LONGEST;
  pattern = pattern || kind == SUBST_REPLACE || kind == SUBST_REPLACE_ALL;
  // In "${x%*.c}" the operand is lexed as unquoted, so the * stays a wildcard, while in "${x:-*}"
  // it gets an escape.
  lex_text(w, CTX_OPERAND, in_dquote && !pattern, kind);
  w.put(MARK_VAR_END);
}

void lex_arith(Word& w) {
  w.put(MARK_ARITH_BEGIN);
  // lex_text also consumes the two closing parentheses.
  lex_text(w, CTX_ARITH, false, 0);
  w.put(MARK_ARITH_END);
}

// After '$'.
void lex_dollar(Word& w, bool in_dquote, bool in_heredoc) {
  int c = next_char_joining_lines();
  if (c == '(') {
    // Two parentheses in a row are taken as arithmetic without a second try, so a subshell at the
    // start of a substitution needs a blank: $( (cmd) ).
    int d = next_char_joining_lines();
    if (d == '(') {
      lex_arith(w);
      return;
    }
    push_back_char();
    lex_command_subst(w, MARK_COMMAND_SUBST, in_dquote || in_heredoc);
    return;
  }
  if (c == '{') {
    lex_braced(w, in_dquote);
    return;
  }
  if (is_name_start(c)) {
    w.put(MARK_VAR_BEGIN);
    w.put(SUBST_PLAIN);
    while (is_name_char(c)) {
      w.put(c);
      c = next_char_joining_lines();
    }
    // The character that ended the name belongs to the text after it.
    push_back_char();
    w.put('=');
    return;
  }
  if ((c >= '0' && c <= '9') || is_special_param(c)) {
    w.put(MARK_VAR_BEGIN);
    w.put(SUBST_PLAIN);
    w.put(c);
    w.put('=');
    return;
  }
  if (c == '\'' && !in_dquote && !in_heredoc) {
    w.quoted = true;
    lex_ansi_c(w);
    return;
  }
  // A dollar sign that introduces nothing stands for itself, and the character after it is put
  // back to be lexed in its own right.
  w.put('$');
  push_back_char();
}

// Quoted text, ${...} operands, arithmetic and here-document bodies. Returns
// at the context's closing character (consumed) or, for here-documents, at
// the end of the input.
void lex_text(Word& w, int context, bool in_dquote, int subtype) {
  LexDepthGuard depth;
  // Double-quote rules also hold in here-document bodies and in operands of expansions that are
  // themselves quoted.
  bool dq = context == CTX_DQUOTE || context == CTX_HEREDOC || in_dquote;
  int paren_depth = 0;
  (void)subtype;
  for (;;) {
    int c = next_char_joining_lines();
    switch (c) {
      case END_OF_INPUT:
        if (context == CTX_HEREDOC) return;
        if (context == CTX_ARITH) raise_syntax_error("missing '))'");
        if (context == CTX_OPERAND) raise_syntax_error("missing '}'");
        raise_syntax_error("unterminated quoted string");
      case '\n':
        add_input_lines(1);
        if (prompting && context != CTX_HEREDOC) set_prompt(2);
        w.put(c);
        continue;
      case '\\': {
        int d = next_char();
        w.quoted = true;
        // A backslash at the very end stands for itself. The end is put back so that the next
        // round meets it and returns or reports the open construct.
        if (d == END_OF_INPUT) {
          w.put_escaped('\\');
          push_back_char();
          continue;
        }
        // In an unquoted operand the backslash quotes whatever follows it.
        if (!dq && context != CTX_ARITH) {
          w.put_escaped(d);
          continue;
        }
        // Inside double quotes the backslash quotes only the characters that
        // are special there.
        bool drop = (d == '$' && !(lexing_prompt && context == CTX_HEREDOC)) || d == '\\' ||
                    d == '`';
        if (context == CTX_DQUOTE) drop = drop || d == '"';
        if (context == CTX_OPERAND) drop = drop || d == '"' || d == '}';
        // Before an ordinary character the backslash is kept, so "a\qb" still has it, while "\$x"
        // becomes a literal $x. What remains is written with escapes so that it has no special
        // meaning later.
        if (!drop) w.put_escaped('\\');
        w.put_escaped(d);
        continue;
      }
      case '\'':
        // In a quoted operand a single quote is an ordinary character, as in "${x:-it's}".
        if (context == CTX_OPERAND && !in_dquote) {
          w.quoted = true;
          w.put(MARK_QUOTE);
          lex_single_quoted(w);
          w.put(MARK_QUOTE);
          continue;
        }
        break;
      case '"':
        if (context == CTX_DQUOTE) return;
        if (context == CTX_OPERAND) {
          w.quoted = true;
          if (in_dquote) {
            // "${x:-"a}b"}": the inner quotes change nothing but hide the '}'.
            lex_text(w, CTX_DQUOTE, false, 0);
            continue;
          }
          w.put(MARK_QUOTE);
          lex_text(w, CTX_DQUOTE, false, 0);
          w.put(MARK_QUOTE);
          continue;
        }
        break;
      case '$':
        lex_dollar(w, dq, context == CTX_HEREDOC);
        continue;
      case '`':
        lex_backquote(w, dq);
        continue;
      case '}':
        if (context == CTX_OPERAND) return;
        break;
      case '(':
        if (context == CTX_ARITH) ++paren_depth;
        break;
      case ')':
        if (context == CTX_ARITH) {
          // In $(( (1+2)*3 )) the inner pair raises and lowers the depth. At depth 0 two closing
          // parentheses end the expression, and a single one is kept as text.
          if (paren_depth > 0) {
            --paren_depth;
            break;
          }
          int d = next_char_joining_lines();
          if (d == ')') return;
          push_back_char();
        }
        break;
      default:
        break;
    }
    // Pattern and tilde characters are escaped where double-quote rules hold and stay active
    // elsewhere. Here-document text is exempt from that, but marker bytes are escaped in every
    // context.
    if (is_marker((unsigned char)c) || (dq && context != CTX_HEREDOC && needs_escape_quoted(c)))
      w.put_escaped(c);
    else if (context == CTX_HEREDOC && is_marker((unsigned char)c))
      w.put_escaped(c);
    else
      w.put(c);
  }
}

RedirNode* new_redirection(int kind, int fd) {
  auto* n = scratch_new<RedirNode>();
  n->kind = NodeKind(kind);
  n->fd = fd;
  n->source_fd = -1;
  return n;
}

// The operator after an fd number (or none): c is '<' or '>'.
int lex_redirection(int c, int fd) {
  int kind;
  bool strip = false;
  if (c == '>') {
    int d = next_char_joining_lines();
    if (d == '>') kind = N_REDIR_APPEND;
    else if (d == '|') kind = N_REDIR_CLOBBER;
    else if (d == '&') kind = N_DUP_OUT;
    else push_back_char(), kind = N_REDIR_OUT;
    // fd is -1 when no number was written: >file then means descriptor 1, and an input operator
    // means 0.
    if (fd < 0) fd = 1;
  } else {
    int d = next_char_joining_lines();
    if (d == '&') {
      kind = N_DUP_IN;
    } else if (d == '>') {
      kind = N_REDIR_INOUT;
    } else if (d == '<') {
      kind = N_HEREDOC;
      int e = next_char_joining_lines();
      // The flag is handed on in source_fd: 1 after <<-, 0 after <<.
      if (e == '-') strip = true;
      else push_back_char();
    } else {
      push_back_char();
      kind = N_REDIR_IN;
    }
    if (fd < 0) fd = 0;
  }
  redir_node = new_redirection(kind, fd);
  // The parser reads the delimiter and queues the body.
  redir_node->source_fd = strip ? 1 : 0;
  return T_REDIR;
}

bool all_digits(const std::string& s) {
  // Nine digits always fit an int, so the atoi in read_word cannot overflow; a longer number is
  // treated as an ordinary word.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int read_word(int c) {
  // c is the first character, already taken from the input. The word ends at an unquoted blank,
  // newline or operator, which goes back for the next token.
  Word w;
  for (;; c = next_char_joining_lines()) {
    switch (c) {
      case END_OF_INPUT:
        push_back_char();
        goto done;
      case ' ':
      case '\t':
      case '\n':
      case '&':
      case ';':
      case '|':
      case '(':
      case ')':
        push_back_char();
        goto done;
      case '<':
      case '>': {
        int d = next_char_joining_lines();
        if (d == '(' && !lexing_delimiter) {
          lex_command_subst(w, c == '<' ? MARK_PROC_SUBST_IN : MARK_PROC_SUBST_OUT, false);
          continue;
        }
        // Two characters go back, the lookahead and the operator itself, so that the check after
        // the loop meets the operator again. The input layer has to allow that much.
        push_back_char();
        push_back_char();
        goto done;
      }
      case '\\': {
        int d = next_char();
        w.quoted = true;
        if (d == END_OF_INPUT) {
          w.put_escaped('\\');
          push_back_char();
          continue;
        }
        w.put_escaped(d);
        continue;
      }
      case '\'':
        // Markers are written even around nothing, so '' still leaves a word with some text and
        // the quoted flag set.
        w.quoted = true;
        w.put(MARK_QUOTE);
        lex_single_quoted(w);
        w.put(MARK_QUOTE);
        continue;
      case '"':
        w.quoted = true;
        w.put(MARK_QUOTE);
        lex_text(w, CTX_DQUOTE, true, 0);
        w.put(MARK_QUOTE);
        continue;
      case '$':
        // In a here-document delimiter the character falls through to put_literal, so <<$x waits
        // for a line reading $x.
        if (lexing_delimiter) break;
        lex_dollar(w, false, false);
        continue;
      case '`':
        if (lexing_delimiter) break;
        lex_backquote(w, false);
        continue;
      default:
        break;
    }
    w.put_literal(c);
  }
done:
  // A number directly before < or > is a descriptor, so 2>file gives fd 2, and a bare > comes here
  // with empty text and gives -1. a>file returns the word a and leaves the operator for the next
  // token. A quoted number, as in \2>file, stays a word.
  if (!w.quoted) {
    int t = next_char_joining_lines();
    if ((t == '<' || t == '>') && (w.text.empty() || all_digits(w.text))) {
      int fd = w.text.empty() ? -1 : atoi(w.text.c_str());
      return lex_redirection(t, fd);
    }
    push_back_char();
  }
  word_text = scratch_strndup(w.text.data(), w.text.size());
  word_quoted = w.quoted;
  word_substs = w.substs;
  return T_WORD;
}

// One token, without keyword or alias processing.
int lex_token() {
  if (need_prompt) {
    need_prompt = false;
    set_prompt(2);
  }
  for (;;) {
    int c = next_char_joining_lines();
    switch (c) {
      case ' ':
      case '\t':
        continue;
      // A comment can start only where a token could, so a#b remains one word. The newline is put
      // back so that it is counted and returned as a token.
      case '#':
        while ((c = next_char()) != '\n' && c != END_OF_INPUT) {
        }
        push_back_char();
        continue;
      case '\n':
        add_input_lines(1);
        // Bodies begin on the line after their operator, so they have to be taken from the input
        // before any further token is lexed.
        if (pending_heredocs) read_pending_heredocs();
        need_prompt = prompting;
        return T_NEWLINE;
      case END_OF_INPUT:
        if (pending_heredocs) read_pending_heredocs();
        return T_EOF;
      case '&': {
        int d = next_char_joining_lines();
        if (d == '&') return T_AND;
        if (d == '>') {
          redir_node = new_redirection(N_REDIR_BOTH, 1);
          return T_REDIR;
        }
        push_back_char();
        return T_BACKGROUND;
      }
      case '|': {
        int d = next_char_joining_lines();
        if (d == '|') return T_OR;
        push_back_char();
        return T_PIPE;
      }
      case ';': {
        int d = next_char_joining_lines();
        if (d == ';') return T_DSEMI;
        push_back_char();
        return T_SEMI;
      }
      case '(':
        return T_LPAREN;
      case ')':
        return T_RPAREN;
      default:
        return read_word(c);
    }
  }
}

// Bytes that make an expanding here-document body more than literal text.
bool needs_expansion(const char* body, size_t n) {
  // A backslash counts because it can quote a character or join lines. The length is tested first
  // since an empty buffer may have no data pointer.
  return n && (memchr(body, '$', n) || memchr(body, '`', n) || memchr(body, '\\', n));
}

// Marker bytes all have the top bit set: plain ASCII text (the usual case)
// is ruled out eight bytes at a time.
size_t count_markers(const char* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    // Copying avoids any demand on the alignment of p.
    memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080u) break;
  }
  size_t markers = 0;
  // Starts at the block that failed the test, or at the up to seven bytes left over, and goes byte
  // by byte from there.
  for (; i < n; ++i) markers += is_marker(static_cast<unsigned char>(p[i]));
  return markers;
}

// The body as it is read: a heap buffer, freed whichever way reading ends
// unless it was handed over to the scratch stack.
struct HeredocBody {
  ByteBuffer text{};
  HeredocBody() = default;
  ~HeredocBody() { text.release(); }
  HeredocBody(const HeredocBody&) = delete;
  HeredocBody& operator=(const HeredocBody&) = delete;
};

// Reads one here-document body from the input.
void read_heredoc(HeredocEntry* h) {
  HeredocBody holder;
  ByteBuffer& body = holder.text;
  const char* delim = h->delimiter;
  size_t dlen = strlen(delim);
  bool expanding = h->redir->kind == N_HEREDOC;
  // Taken before the body is read, because its expansions are lexed afterwards and have to count
  // lines from its start.
  int start_line = input_line();
  // In an expanding body a backslash-newline joins the next line to this
  // one, so that line is neither tab-stripped nor a delimiter.
  bool continued = false;
  for (;;) {
    if (prompting) set_prompt(2);
    // An offset rather than a pointer, since appending may move the buffer.
    size_t line_start = body.length;
    int c = read_line_into(body);
    bool joined = continued;
    if (expanding) {
      size_t end = body.length;
      if (end > line_start && body.data[end - 1] == '\n') --end;
      // An odd number of trailing backslashes joins the next line: one does, while two are a
      // quoted backslash and do not. Joined lines are tested as well, so several lines can be
      // chained.
      size_t slashes = 0;
      while (end - slashes > line_start && body.data[end - slashes - 1] == '\\') ++slashes;
      continued = c == '\n' && (slashes & 1);
    }
    if (joined) {
      if (c == '\n') add_input_lines(1);
      if (c == END_OF_INPUT) break;
      continue;
    }
    // Tabs go before the delimiter test, so an indented delimiter still ends a <<- body.
    if (h->strip_tabs) {
      size_t tabs = 0;
      while (line_start + tabs < body.length && body.data[line_start + tabs] == '\t') ++tabs;
      if (tabs) {
        memmove(body.data + line_start, body.data + line_start + tabs, body.length - line_start - tabs);
        body.length -= tabs;
      }
    }
    if (c == '\n') add_input_lines(1);
    size_t n = body.length - line_start;
    if (n && body.data[body.length - 1] == '\n') --n;
    // The whole line has to match, newline aside, so EOFx does not end a body that waits for EOF.
    // An empty delimiter matches the first empty line. The delimiter line itself is cut off the
    // body.
    if (n == dlen && (dlen == 0 || memcmp(body.data + line_start, delim, dlen) == 0)) {
      body.length = line_start;
      break;
    }
    // Input that ends without the delimiter still makes a body of what was read.
    if (c == END_OF_INPUT) break;
  }
  auto* doc = scratch_new<WordNode>();
  doc->kind = N_WORD;
  size_t markers = 0;
  if (!expanding || (!needs_expansion(body.data, body.length) &&
                     (markers = count_markers(body.data, body.length)) == 0)) {
    // The text as it stands: the buffer itself goes to the scratch stack.
    doc->text = scratch_adopt(body);
  } else if (!needs_expansion(body.data, body.length)) {
    // Literal text as the lexer would give it: only marker bytes escaped.
    char* out = static_cast<char*>(scratch_alloc(body.length + markers + 1));
    doc->text = out;
    for (size_t i = 0; i < body.length; ++i) {
      char c = body.data[i];
      if (is_marker((unsigned char)c)) *out++ = char(MARK_ESCAPE);
      *out++ = c;
    }
    *out = '\0';
  } else {
    // The input layer takes the body as a zero-terminated string.
    body.put('\0');
    Word w;
    // Lexed text is about as long as the body (markers add a few bytes per
    // expansion): reserved so that no regrowing copy doubles the peak.
    w.text.reserve(body.length + body.length / 16 + 256);
    {
      // The block ends before the body is released because the pushed source still points into its
      // buffer.
      InputGuard guard;
      push_string_source(body.data);
      set_input_line(start_line);
      lex_text(w, CTX_HEREDOC, true, 0);
    }
    // Only the lexed text is needed from here on.
    body.release();
    doc->text = scratch_strndup(w.text.data(), w.text.size());
    doc->substs = w.substs;
  }
  h->redir->target = doc;
}

}  // namespace

WordNode* lex_heredoc_text(bool prompt) {
  Word w;
  {
    // Used here for its saving and restoring: the old flag comes back at the end of the block, and
    // the next line sets the value wanted now. The text is whatever the current input holds, up to
    // its end.
    PromptLexingOff reset;
    lexing_prompt = prompt;
    lex_text(w, CTX_HEREDOC, true, 0);
  }
  auto* doc = scratch_new<WordNode>();
  doc->kind = N_WORD;
  doc->text = scratch_strndup(w.text.data(), w.text.size());
  doc->substs = w.substs;
  return doc;
}

const char* token_text(int kind) {
  return kind >= 0 && kind <= T_END ? token_texts[kind] : "?";
}

int keyword_token(const char* word) {
  int lo = 0;
  // hi has to be signed: for a word that sorts before the first entry it drops to -1 and ends the
  // loop.
  int hi = int(sizeof keywords / sizeof keywords[0]) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int r = strcmp(word, keywords[mid].text);
    if (r == 0) return keywords[mid].token;
    if (r < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return -1;
}

bool is_valid_name(const char* text) {
  // An empty string fails here, since its terminator cannot start a name.
  if (!is_name_start((unsigned char)*text)) return false;
  return *end_of_identifier(text) == '\0';
}

void lexer_reset() {
  token_pushed_back = 0;
  lex_depth = 0;
  // Here-documents still waiting for their bodies are forgotten along with the command that asked
  // for them.
  pending_heredocs = nullptr;
  check_bits = 0;
  need_prompt = false;
  lexing_delimiter = false;
}

void read_pending_heredocs() {
  // Detached before reading: lexing a body can run the parser on a substitution, and a newline in
  // there would otherwise start on the same list again.
  HeredocEntry* list = pending_heredocs;
  pending_heredocs = nullptr;
  for (; list; list = list->next) read_heredoc(list);
}

int read_token(int check) {
  for (;;) {
    int t;
    if (token_pushed_back) {
      token_pushed_back = 0;
      // A word that was pushed back is looked at again under the new flags, so it can become a
      // keyword now. A token already returned as a keyword stays one.
      t = last_token;
    } else {
      lexing_delimiter = (check & CHECK_HEREDOC_DELIMITER) != 0;
      t = lex_token();
      lexing_delimiter = false;
    }
    if (check & CHECK_NEWLINES)
      while (t == T_NEWLINE) t = lex_token();
    check |= check_bits;
    check_bits = 0;
    // Any quoting, as in \if or 'if', switches off both the keyword and the alias lookup.
    if (t == T_WORD && !word_quoted) {
      if (check & CHECK_KEYWORD) {
        int k = keyword_token(word_text);
        if (k >= 0) {
          last_token = k;
          return k;
        }
      }
      if (check & CHECK_ALIAS) {
        Alias* a = find_alias(word_text);
        // The alias text is pushed onto the input and lexed in place of the word, under the same
        // flags. The in-use test keeps an alias such as ls='ls -l' from expanding itself without
        // end.
        if (a && !(a->flags & ALIAS_IN_USE)) {
          push_string(a->value, a);
          continue;
        }
      }
    }
    last_token = t;
    return t;
  }
}

bool strip_delimiter_quoting(char* text) {
  // Works in place, since the output never overtakes the input. 'EOF' arrives as marker, EOF,
  // marker and leaves EOF with the result true, while a bare EOF gives false.
  bool quoted = false;
  char* out = text;
  for (char* p = text; *p; ++p) {
    unsigned char c = (unsigned char)*p;
    if (c == MARK_QUOTE) {
      quoted = true;
      continue;
    }
    if (c == MARK_ESCAPE && p[1]) {
      ++p;
      // Escapes of marker-range bytes are not quoting of the delimiter.
      if (!is_marker((unsigned char)*p)) quoted = true;
    }
    *out++ = *p;
  }
  *out = '\0';
  return quoted;
}
