// Parse trees turned back into source-like text (job listings, the test
// dump), and the long-lived copies of function bodies.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "shell.h"

namespace {

// Walks a ShellNode tree for two purposes: writing it out as shell-like text, and copying it into
// memory of its own. Printing goes through print_node, which hands words to print_marked, where
// marker bytes become quotes, expansions and nested commands; a nested command calls print_tree
// again. Copying goes through copy_node, which takes its memory from one Arena, so
// release_function can free a body as a list of blocks with no second walk. Both walks follow
// left-nested lists and else-if chains in loops, which keeps stack depth from growing with their
// length.
void put(ByteBuffer& out, const char* text) {
  out.append(text);
}

void print_words(ByteBuffer& out, const WordNode* w, const char* separator);
void print_redirs(ByteBuffer& out, const RedirNode* r);

// The mask drops flags such as SUBST_COLON, which print_marked writes itself. Kinds with no
// operator, such as SUBST_LENGTH, give an empty string.
const char* subst_operator(int subtype) {
  switch (subtype & SUBST_KIND_MASK) {
    case SUBST_DEFAULT: return "-";
    case SUBST_ALTERNATE: return "+";
    case SUBST_ERROR: return "?";
    case SUBST_ASSIGN: return "=";
    case SUBST_TRIM_SUFFIX: return "%";
    case SUBST_TRIM_SUFFIX_LONGEST: return "%%";
    case SUBST_TRIM_PREFIX: return "#";
    case SUBST_TRIM_PREFIX_LONGEST: return "##";
    case SUBST_SUBSTRING: return ":";
    case SUBST_REPLACE: return "/";
    case SUBST_REPLACE_ALL: return "//";
    default: return "";
  }
}

// Prints marked text up to its end or a MARK_VAR_END at depth 0; returns the
// position after what it consumed.
const char* print_marked(ByteBuffer& out, const char* p, const NodeList** substs, bool operand) {
  // substs is a cursor shared with the nested calls: each command marker takes the next tree, so
  // the trees must be in the order of their markers in the text.
  while (*p) {
    unsigned char c = (unsigned char)*p++;
    switch (c) {
      case MARK_ESCAPE:
        // A trailing escape with nothing after it ends the text; returning here keeps p from
        // passing the NUL.
        if (!*p) return p;
        c = (unsigned char)*p++;
        if (c == '"' || c == '$' || c == '\'' || c == '\\' || c == '`') out.put('\\');
        out.put(char(c));
        break;
      case MARK_QUOTE:
        out.put('"');
        break;
      // The layout is a subtype byte, the name, '=', then the operand up to MARK_VAR_END. With
      // SUBST_DEFAULT and SUBST_COLON, name x and operand y, the pieces written are ${, x, :, -, y
      // and }, giving ${x:-y}.
      case MARK_VAR_BEGIN: {
        int subtype = (unsigned char)*p++;
        put(out, "${");
        if ((subtype & SUBST_KIND_MASK) == SUBST_LENGTH) out.put('#');
        while (*p && *p != '=') out.put(*p++);
        if (*p) ++p;
        // A plain expansion has no operand, so the brace closes here and no MARK_VAR_END is looked
        // for.
        if ((subtype & SUBST_KIND_MASK) == SUBST_PLAIN) {
          out.put('}');
          break;
        }
        if ((subtype & SUBST_COLON) != 0) out.put(':');
        put(out, subst_operator(subtype));
        p = print_marked(out, p, substs, true);
        out.put('}');
        break;
      }
      case MARK_VAR_END:
        if (operand) return p;
        break;
      case MARK_COMMAND_SUBST:
      case MARK_PROC_SUBST_IN:
      case MARK_PROC_SUBST_OUT:
        put(out, c == MARK_COMMAND_SUBST ? "$(" : c == MARK_PROC_SUBST_IN ? "<(" : ">(");
        if (*substs) {
          print_tree(out, (*substs)->node);
          *substs = (*substs)->next;
        }
        out.put(')');
        break;
      case MARK_ARITH_BEGIN:
        put(out, "$((");
        break;
      case MARK_ARITH_END:
        put(out, "))");
        break;
      default:
        // Quote characters and backslashes that reach here are literal text, since quoting itself
        // is held in MARK_QUOTE; the backslash keeps them from reading as syntax.
        if (c == '"' || c == '\'' || c == '\\') out.put('\\');
        out.put(char(c));
        break;
    }
  }
  return p;
}

void print_word(ByteBuffer& out, const WordNode* w) {
  const NodeList* substs = w->substs;
  print_marked(out, w->text, &substs, false);
}

void print_words(ByteBuffer& out, const WordNode* w, const char* separator) {
  for (bool first = true; w; w = w->next, first = false) {
    if (!first) put(out, separator);
    print_word(out, w);
  }
}

void print_redirs(ByteBuffer& out, const RedirNode* r) {
  for (; r; r = r->next) {
    // The space keeps the descriptor number off the word before it: echo a with 2>f would
    // otherwise read echo a2>f.
    if (out.length && out.data[out.length - 1] != ' ' && out.data[out.length - 1] != '(')
      out.put(' ');
    char fd[16];
    snprintf(fd, sizeof fd, "%d", r->fd);
    put(out, fd);
    switch (r->kind) {
      case N_REDIR_OUT: put(out, ">"); break;
      case N_REDIR_BOTH: put(out, ">&"); break;
      case N_REDIR_CLOBBER: put(out, ">|"); break;
      case N_REDIR_IN: put(out, "<"); break;
      case N_REDIR_INOUT: put(out, "<>"); break;
      case N_REDIR_APPEND: put(out, ">>"); break;
      case N_DUP_OUT: put(out, ">&"); break;
      case N_DUP_IN: put(out, "<&"); break;
      // Other kinds print as a bare marker, and continue skips the target.
      default: put(out, "<<..."); continue;
    }
    if (r->kind == N_DUP_OUT || r->kind == N_DUP_IN) {
      // The word wins when present; else a negative source_fd means close, as in 2>&-, and the
      // rest is a plain number.
      if (r->target) {
        print_word(out, r->target);
      } else if (r->source_fd < 0) {
        out.put('-');
      } else {
        snprintf(fd, sizeof fd, "%d", r->source_fd);
        put(out, fd);
      }
    } else if (r->target) {
      print_word(out, r->target);
    }
  }
}

bool is_list_kind(int kind) {
  return kind == N_AND || kind == N_OR || kind == N_SEQUENCE;
}

// The list nodes down the left of n, outermost first, and the first node
// that is not one: the chain's first command.
const ShellNode* left_spine(const ShellNode* n, std::vector<const BinaryNode*>* spine) {
  // For a && b || c the spine is the || node, then the && node, and a is returned. Callers go
  // through it backwards to meet the operators in reading order.
  while (n && is_list_kind(n->kind)) {
    spine->push_back(static_cast<const BinaryNode*>(n));
    n = spine->back()->left;
  }
  return n;
}

// Both forms print a final &, which already separates commands, so no ; may follow.
bool ends_in_ampersand(const ShellNode* n) {
  return n && (n->kind == N_BACKGROUND ||
               (n->kind == N_PIPELINE && static_cast<const PipelineNode*>(n)->background));
}

void print_node(ByteBuffer& out, const ShellNode* n) {
  if (!n) return;
  switch (n->kind) {
    case N_SIMPLE: {
      auto* s = static_cast<const SimpleNode*>(n);
      print_words(out, s->assigns, " ");
      if (s->assigns && s->args) out.put(' ');
      print_words(out, s->args, " ");
      print_redirs(out, s->redirs);
      break;
    }
    case N_PIPELINE: {
      auto* p = static_cast<const PipelineNode*>(n);
      for (const PipeCell* c = p->cells; c; c = c->next) {
        print_node(out, c->command);
        if (c->next) put(out, " | ");
      }
      if (p->background) put(out, " &");
      break;
    }
    case N_REDIRECTED:
    case N_BACKGROUND: {
      auto* r = static_cast<const RedirectedNode*>(n);
      print_node(out, r->body);
      print_redirs(out, r->redirs);
      if (n->kind == N_BACKGROUND) put(out, " &");
      break;
    }
    case N_SUBSHELL: {
      auto* r = static_cast<const RedirectedNode*>(n);
      out.put('(');
      print_node(out, r->body);
      out.put(')');
      print_redirs(out, r->redirs);
      break;
    }
    case N_AND:
    case N_OR:
    case N_SEQUENCE: {
      // Long && / || chains nest to the left: walk that spine without
      // recursion.
      std::vector<const BinaryNode*> spine;
      const ShellNode* first = left_spine(n, &spine);
      print_node(out, first);
      // The text printed last came from the next inner node's right side, or from first for the
      // innermost, and that decides the separator: a & b, not a &; b.
      for (size_t i = spine.size(); i-- > 0;) {
        int kind = spine[i]->kind;
        // "a & b" is a sequence whose left part already ends in "&".
        const ShellNode* before = i + 1 < spine.size() ? spine[i + 1]->right : first;
        put(out, kind == N_AND ? " && " : kind == N_OR ? " || " : ends_in_ampersand(before) ? " " : "; ");
        print_node(out, spine[i]->right);
      }
      break;
    }
    case N_IF: {
      // An elif chain nests through the else branches: printed in a loop.
      auto* i = static_cast<const IfNode*>(n);
      // Counts the ifs written, since each needs its own fi: if a; then b; elif c; then d; fi
      // prints as if a; then b; else if c; then d; fi; fi.
      int open = 0;
      for (;;) {
        put(out, "if ");
        print_node(out, i->condition);
        put(out, "; then ");
        print_node(out, i->then_part);
        ++open;
        if (!i->else_part) break;
        put(out, "; else ");
        if (i->else_part->kind != N_IF) {
          print_node(out, i->else_part);
          break;
        }
        i = static_cast<const IfNode*>(i->else_part);
      }
      while (open-- > 0) put(out, "; fi");
      break;
    }
    case N_WHILE:
    case N_UNTIL: {
      auto* b = static_cast<const BinaryNode*>(n);
      put(out, n->kind == N_WHILE ? "while " : "until ");
      print_node(out, b->left);
      put(out, "; do ");
      print_node(out, b->right);
      put(out, "; done");
      break;
    }
    case N_FOR: {
      auto* f = static_cast<const ForNode*>(n);
      put(out, "for ");
      put(out, f->variable);
      put(out, " in ");
      print_words(out, f->words, " ");
      put(out, "; do ");
      print_node(out, f->body);
      put(out, "; done");
      break;
    }
    case N_CASE: {
      auto* c = static_cast<const CaseNode*>(n);
      put(out, "case ");
      print_word(out, c->subject);
      put(out, " in");
      for (const CaseItem* i = c->items; i; i = i->next) {
        out.put(' ');
        print_words(out, i->patterns, "|");
        put(out, ") ");
        print_node(out, i->body);
        put(out, ";;");
      }
      put(out, " esac");
      break;
    }
    case N_FUNCTION: {
      auto* f = static_cast<const FunctionNode*>(n);
      put(out, f->name);
      put(out, "() { ");
      print_node(out, f->body);
      put(out, "; }");
      break;
    }
    case N_NOT:
      put(out, "! ");
      print_node(out, static_cast<const NotNode*>(n)->command);
      break;
    case N_WORD:
      print_word(out, static_cast<const WordNode*>(n));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Function bodies live in an arena of their own, freed with the last reference.

struct ArenaBlock {
  ArenaBlock* prev;
  size_t left;
  char* top;
};

// Bump allocator whose pieces are not freed singly. It has no destructor: the block list passes to
// FunctionStorage in copy_function_body.
struct Arena {
  ArenaBlock* blocks;
  void* take(size_t n) {
    n = (n + 7) & ~size_t(7);
    if (!blocks || blocks->left < n) {
      // A piece over 2048 bytes gets a block of exactly its size. The rest of the previous block
      // goes unused, as take looks at the newest block alone.
      size_t size = n > 2048 ? n : 2048;
      auto* b = static_cast<ArenaBlock*>(alloc_or_die(sizeof(ArenaBlock) + size));
      b->prev = blocks;
      b->left = size;
      b->top = reinterpret_cast<char*>(b + 1);
      blocks = b;
    }
    void* p = blocks->top;
    blocks->top += n;
    blocks->left -= n;
    return p;
  }
  char* copy_text(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    char* p = static_cast<char*>(take(n));
    memcpy(p, text, n);
    return p;
  }
  // Copies the bytes alone, so pointers in the result still lead to the source. Callers replace
  // each link that must belong to the copy.
  template <class T>
  T* clone(const T* src) {
    T* d = static_cast<T*>(take(sizeof(T)));
    memcpy(static_cast<void*>(d), src, sizeof(T));
    return d;
  }
};

static_assert(sizeof(ArenaBlock) % 8 == 0, "arena payload must stay 8-aligned");

ShellNode* copy_node(Arena& a, const ShellNode* n);

// Rebuilds the list in order through tail, which points at the link to fill next; an empty list
// gives null.
WordNode* copy_words(Arena& a, const WordNode* w) {
  WordNode* head = nullptr;
  WordNode** tail = &head;
  for (; w; w = w->next) {
    WordNode* d = a.clone(w);
    d->text = a.copy_text(w->text);
    NodeList* substs = nullptr;
    NodeList** stail = &substs;
    // The order is kept, since print_marked matches trees to markers by position.
    for (const NodeList* l = w->substs; l; l = l->next) {
      NodeList* c = a.clone(l);
      c->node = copy_node(a, l->node);
      c->next = nullptr;
      *stail = c;
      stail = &c->next;
    }
    d->substs = substs;
    d->next = nullptr;
    *tail = d;
    tail = &d->next;
  }
  return head;
}

RedirNode* copy_redirs(Arena& a, const RedirNode* r) {
  RedirNode* head = nullptr;
  RedirNode** tail = &head;
  for (; r; r = r->next) {
    RedirNode* d = a.clone(r);
    d->target = copy_words(a, r->target);
    d->next = nullptr;
    *tail = d;
    tail = &d->next;
  }
  return head;
}

// Deep copy: null gives null, as does a kind with no case here. After clone the fields of d still
// hold the source's pointers, so they can be read as the input for their own replacement.
ShellNode* copy_node(Arena& a, const ShellNode* n) {
  if (!n) return nullptr;
  switch (n->kind) {
    case N_SIMPLE: {
      auto* d = a.clone(static_cast<const SimpleNode*>(n));
      d->assigns = copy_words(a, d->assigns);
      d->args = copy_words(a, d->args);
      d->redirs = copy_redirs(a, d->redirs);
      return d;
    }
    case N_PIPELINE: {
      auto* d = a.clone(static_cast<const PipelineNode*>(n));
      PipeCell** tail = &d->cells;
      for (const PipeCell* c = static_cast<const PipelineNode*>(n)->cells; c; c = c->next) {
        PipeCell* e = a.clone(c);
        e->command = copy_node(a, c->command);
        e->next = nullptr;
        *tail = e;
        tail = &e->next;
      }
      return d;
    }
    case N_REDIRECTED:
    case N_BACKGROUND:
    case N_SUBSHELL: {
      auto* d = a.clone(static_cast<const RedirectedNode*>(n));
      d->body = copy_node(a, d->body);
      d->redirs = copy_redirs(a, d->redirs);
      return d;
    }
    case N_AND:
    case N_OR:
    case N_SEQUENCE: {
      // As in print_node: the left spine is copied without recursion.
      std::vector<const BinaryNode*> spine;
      ShellNode* left = copy_node(a, left_spine(n, &spine));
      // Built from the inside out: for a && b || c, left is first the copy of a, then the && node
      // over it, then the || node, which is returned.
      for (size_t i = spine.size(); i-- > 0;) {
        auto* d = a.clone(spine[i]);
        d->left = left;
        d->right = copy_node(a, spine[i]->right);
        left = d;
      }
      return left;
    }
    case N_WHILE:
    case N_UNTIL: {
      auto* d = a.clone(static_cast<const BinaryNode*>(n));
      d->left = copy_node(a, d->left);
      d->right = copy_node(a, d->right);
      return d;
    }
    case N_IF: {
      // elif chains without recursion, as in print_node.
      ShellNode* result = nullptr;
      // slot is the link the next copy goes into: result first, then each else_part in turn. After
      // the loop it takes the final else, or null when there is none.
      ShellNode** slot = &result;
      const ShellNode* p = n;
      while (p && p->kind == N_IF) {
        auto* src = static_cast<const IfNode*>(p);
        auto* d = a.clone(src);
        d->condition = copy_node(a, src->condition);
        d->then_part = copy_node(a, src->then_part);
        d->else_part = nullptr;
        *slot = d;
        slot = &d->else_part;
        p = src->else_part;
      }
      *slot = copy_node(a, p);
      return result;
    }
    case N_FOR: {
      auto* d = a.clone(static_cast<const ForNode*>(n));
      d->words = copy_words(a, d->words);
      d->body = copy_node(a, d->body);
      d->variable = a.copy_text(d->variable);
      return d;
    }
    case N_CASE: {
      auto* d = a.clone(static_cast<const CaseNode*>(n));
      d->subject = copy_words(a, d->subject);
      CaseItem** tail = &d->items;
      for (const CaseItem* i = static_cast<const CaseNode*>(n)->items; i; i = i->next) {
        CaseItem* e = a.clone(i);
        e->patterns = copy_words(a, i->patterns);
        e->body = copy_node(a, i->body);
        e->next = nullptr;
        *tail = e;
        tail = &e->next;
      }
      return d;
    }
    case N_FUNCTION: {
      auto* d = a.clone(static_cast<const FunctionNode*>(n));
      d->name = a.copy_text(d->name);
      d->body = copy_node(a, d->body);
      return d;
    }
    case N_NOT: {
      auto* d = a.clone(static_cast<const NotNode*>(n));
      d->command = copy_node(a, d->command);
      return d;
    }
    case N_WORD:
      return copy_words(a, static_cast<const WordNode*>(n));
    default:
      return nullptr;
  }
}

// function must stay the first member, because release_function casts a FunctionBody pointer back
// to the whole storage. blocks owns the memory that the body lies in.
struct FunctionStorage {
  FunctionBody function;
  ArenaBlock* blocks;
};

}  // namespace

void print_tree(ByteBuffer& out, const ShellNode* node) {
  print_node(out, node);
}

void print_job_text(ByteBuffer& out, const ShellNode* node) {
  // The job table shows a background command without its "&", whatever
  // form the command has.
  if (node && node->kind == N_BACKGROUND) {
    auto* r = static_cast<const RedirectedNode*>(node);
    print_node(out, r->body);
    print_redirs(out, r->redirs);
    return;
  }
  print_node(out, node);
}

// With an empty list of trees, command and process substitutions print without their contents, for
// example $().
void print_word_text(ByteBuffer& out, const char* text) {
  const NodeList* none = nullptr;
  print_marked(out, text, &none, false);
}

// The caller gets the one reference and gives it up through release_function. A null body gives a
// null copy and no blocks.
FunctionBody* copy_function_body(const ShellNode* body) {
  InterruptHold hold;
  Arena arena{nullptr};
  ShellNode* copy = copy_node(arena, body);
  auto* storage = static_cast<FunctionStorage*>(alloc_or_die(sizeof(FunctionStorage)));
  storage->function.references = 1;
  storage->function.body = copy;
  storage->blocks = arena.blocks;
  return &storage->function;
}

void release_function(FunctionBody* function) {
  // Null is allowed, and a count that stays above zero ends the call here; going from 1 to 0 frees
  // the arena and the storage.
  if (!function || --function->references > 0) return;
  InterruptHold hold;
  auto* storage = reinterpret_cast<FunctionStorage*>(function);
  for (ArenaBlock* b = storage->blocks; b;) {
    // Read before the free, as prev lies in the block being freed.
    ArenaBlock* prev = b->prev;
    free(b);
    b = prev;
  }
  free(storage);
}
