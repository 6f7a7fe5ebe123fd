// awk evaluator: walks node chains (statements follow their next links,
// branches and loops pick theirs, an expression node ends the walk with its
// value), calls user functions with by-reference arrays, and runs BEGIN, the
// record loop and END.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "text/awk/awk.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"

namespace {

// A for-in walk: the keys as they were when the loop started. Kept by the
// invocation that runs the loop's statements, keyed by the loop's step node,
// so that break, recursion and nesting each see their own list.
struct Walk {
  // Identifies the loop: the start node finds it as its next link, the step node is it.
  AwkNode* step;
  std::string keys;  // each followed by a NUL
  size_t next;
};

// The keys of t in table order (buckets from 0, each chain from its head),
// each followed by a NUL. Chains of a big table are scattered over memory;
// walking eight of them in turn lets their cache misses overlap.
void collect_keys(AwkTable* t, std::string* out) {
  constexpr uint32_t LANES = 8;
  out->clear();
  out->reserve(t->name_total);
  std::string lane[LANES];
  // One text per bucket: each round below takes one item from every chain, and joining the texts
  // in bucket order afterwards gives the same order as walking the chains one by one.
  for (uint32_t b = 0; b < t->buckets; b += LANES) {
    uint32_t lanes = t->buckets - b < LANES ? t->buckets - b : LANES;
    AwkItem* at[LANES];
    bool more = false;
    for (uint32_t k = 0; k < lanes; ++k) {
      at[k] = t->bucket[b + k];
      more = more || at[k];
    }
    if (!more) continue;
    if (lanes == 1 || (!at[1] && !at[2] && !at[3] && !at[4] && !at[5] && !at[6] && !at[7])) {
      for (AwkItem* item = at[0]; item; item = item->chain)
        out->append(item->name(), item->name_length + 1);
      for (uint32_t k = 1; k < lanes; ++k)
        for (AwkItem* item = at[k]; item; item = item->chain)
          out->append(item->name(), item->name_length + 1);
      continue;
    }
    for (uint32_t k = 0; k < lanes; ++k) lane[k].clear();
    while (more) {
      more = false;
      for (uint32_t k = 0; k < lanes; ++k) {
        if (AwkItem* item = at[k]) {
          lane[k].append(item->name(), item->name_length + 1);
          at[k] = item->chain;
          more = more || at[k];
        }
      }
    }
    for (uint32_t k = 0; k < lanes; ++k) out->append(lane[k]);
  }
}

// Nodes whose evaluation changes nothing: a text taken from the left
// operand stays valid while they run.
inline bool is_simple(const AwkNode* n) {
  if (!n) return true;
  uint32_t cls = w_class(n->word);
  if ((cls == C_VARIABLE || cls == C_PARAM) && !n->right.node) return true;
  // $1 or $i passes, $(i++) does not, and neither does a[i], because a reference to an element may
  // create it.
  if (cls == C_FIELD) {
    const AwkNode* r = n->right.node;
    return r && w_class(r->word) == C_VARIABLE && !r->right.node;
  }
  return cls == C_REGEX;
}

// Operations that still read the left value after the right operand ran:
// a variable or field there may be changed or re-split by it.
inline bool needs_stable_left(uint32_t cls) {
  return cls == C_COMMA || cls == C_CONCAT || cls == C_COMPARE || cls == C_IN || cls == C_MATCH ||
         cls == C_GETLINE || cls == C_PIPE_GETLINE;
}

// Moves a temporary into the result, or copies a variable's value.
void deliver(AwkValue* result, AwkValue* v, bool temporary) {
  if (v == result) return;
  if (temporary) {
    awk_clear_value(result);
    *result = *v;
    // The text has changed owner, so v is emptied; clearing it later must not free what result now
    // holds.
    v->flags = 0;
    v->text = nullptr;
    v->extra.table = nullptr;
    return;
  }
  awk_clear_value(result);
  // Only the flags that describe the value are copied. VF_CONSTANT and the like belong to the
  // variable's place and would make the copy unwritable.
  result->flags = v->flags & (VF_NUMBER | VF_CACHED | VF_INPUT | VF_ASSIGNED);
  result->number = v->number;
  result->text = v->text ? strdup_or_die(v->text) : nullptr;
}

// A value computed in one of a frame's temporaries moves to the caller's
// result before they go. Kept out of line: the compiler cannot follow that
// the temporaries are never returned.
__attribute__((noinline)) AwkValue* settle(AwkValue* ret, AwkValue* result, AwkValue* a,
                                           AwkValue* b) {
  // A result outside the two temporaries is a reference to a variable, element or field, or result
  // itself, and is passed on as it is.
  if (ret != a && ret != b) return ret;
  deliver(result, ret, true);
  return result;
}

// Writes to literals go to a scratch copy.
AwkValue* writable(AwkValue* v, AwkValue* scratch) {
  if (!(v->flags & VF_CONSTANT)) return v;
  deliver(scratch, v, false);
  return scratch;
}

void assign_from(AwkValue* target, AwkValue* source, bool temporary) {
  // A temporary's text is handed over instead of being copied. That needs a text the temporary
  // owns, so field texts, constants and arrays take the copying path.
  if (temporary && source->text && !(source->flags & (VF_FIELD_TEXT | VF_CONSTANT)) &&
      !(source->flags & VF_ARRAY)) {
    char* text = source->text;
    source->text = nullptr;
    uint32_t kept = source->flags & (VF_NUMBER | VF_CACHED | VF_INPUT);
    double number = source->number;
    awk_take_text(target, text);
    if (kept) {
      // awk_take_text ran the special rule with the text; redo it with the
      // number flags in place.
      target->flags |= kept;
      target->number = number;
      if (target->flags & VF_SPECIAL) awk_apply_special(target);
    }
    return;
  }
  awk_copy_value(target, source);
}

// Turns an untyped value into an array and creates the element if it is missing, so merely reading
// a["x"] adds the key. The C_IN case looks it up directly to avoid that.
AwkValue* element(AwkValue* array_value, const char* key) {
  return &awk_table_find_or_add(awk_make_array(array_value), key)->value;
}

AwkValue* integer_element(AwkValue* array_value, long long subscript) {
  return &awk_table_find_or_add_integer(awk_make_array(array_value), subscript)->value;
}

// The frame has a slot for each parameter or argument, whichever are more. Parameters without an
// argument start out zeroed, which is how awk functions get their local variables.
AwkValue* call_function(AwkNode* node, AwkValue* result) {
  AwkFunction* f = node->right.function;
  if (!f->defined) awk_runtime_error("Call to undefined function");
  awk_check_stack();
  uint32_t params = f->params;
  uint32_t args = 0;
  for (AwkNode* a = node->left.node; a; a = w_class(a->word) == C_COMMA ? a->right.node : nullptr)
    ++args;
  uint32_t slots = params > args ? params : args;
  AwkValue* frame = static_cast<AwkValue*>(zalloc_or_die(sizeof(AwkValue) * (slots ? slots : 1)));
  AwkValue* temps = static_cast<AwkValue*>(zalloc_or_die(sizeof(AwkValue) * (args ? args : 1)));
  // Freed however the call ends: in the fuzz target's sandbox an error or
  // exit unwinds through here instead of ending the process.
  struct Owned {
    AwkValue* frame;
    uint32_t slots;
    AwkValue* temps;
    uint32_t args;
    ~Owned() {
      for (uint32_t i = 0; i < slots; ++i) awk_clear_value(&frame[i]);
      for (uint32_t i = 0; i < args; ++i) awk_clear_value(&temps[i]);
      free(frame);
      free(temps);
    }
  } owned{frame, slots, temps, args};
  AwkNode* a = node->left.node;
  for (uint32_t i = 0; i < args; ++i) {
    AwkNode* arg = w_class(a->word) == C_COMMA ? a->left.node : a;
    a = w_class(a->word) == C_COMMA ? a->right.node : nullptr;
    // Every argument is evaluated in the caller's frame, as awk.frame changes only after this
    // loop. Surplus arguments are evaluated for their effects and then dropped.
    AwkValue* v = awk_run_operand(arg, &temps[i]);
    if (i >= params) continue;
    AwkValue* p = &frame[i];
    // The parameter gets its own copy of the scalar, so assigning it leaves the caller's variable
    // alone, and a link to the original, through which an array can be reached. The link may point
    // into temps, so these must live as long as the frame.
    p->flags = (v->flags & (VF_NUMBER | VF_CACHED | VF_INPUT | VF_ASSIGNED)) | VF_ALIAS;
    p->number = v->number;
    p->text = v->text && !(v->flags & VF_ARRAY) ? strdup_or_die(v->text) : nullptr;
    p->extra.target = v;
  }
  AwkValue* saved_frame = awk.frame;
  const char* saved_name = awk.program_name;
  awk.frame = frame;
  AwkValue* r = awk_run_node(f->body.first, result);
  // The value may be a variable of this frame, which is freed on return, so it is copied out
  // first.
  if (r != result) deliver(result, r, false);
  awk.frame = saved_frame;
  // The body may have come from another program file and changed the name on its way.
  awk.program_name = saved_name;
  return result;
}

void write_value(std::string* out, AwkValue* v) {
  if (v->flags & VF_NUMBER) {
    // Whole numbers are written as integers and ignore OFMT; other numbers use OFMT here, not the
    // conversion awk_text makes. 24 bytes hold a 64-bit integer with its sign.
    if (awk_is_integral(v->number)) {
      char digits[24];
      out->append(digits, awk_format_integer((long long)v->number, digits));
      return;
    }
    std::string text;
    awk_number_to_text(v->number, awk_text(awk.ofmt), &text);
    *out += text;
  } else {
    *out += awk_text(v);
  }
}

void print_statement(AwkNode* node, const char* destination) {
  // The destination is opened before the operands are evaluated. The operator kept in the node is
  // the mode that awk_output_stream expects.
  FILE* f = destination ? awk_output_stream(destination, (int)w_subop(node->word)) : stdout;
  // Buffers reused from print to print, one per nesting level: an operand
  // may call a function that prints.
  constexpr int POOL = 4;
  static std::string* pool[POOL];
  static int depth;
  // An object rather than a plain decrement at the end, so the depth is also restored when an
  // error or exit unwinds through this print.
  struct Level {
    Level() { ++depth; }
    ~Level() { --depth; }
  } level;
  std::string own;
  std::string* buffer = &own;
  // The first four levels share the pool; a deeper print uses its own string. Without the levels,
  // a print inside a called function would clear the line being built here.
  if (depth <= POOL) {
    if (!pool[depth - 1]) pool[depth - 1] = new std::string;
    buffer = pool[depth - 1];
  }
  std::string& line = *buffer;
  line.clear();
  if (w_class(node->word) == C_PRINTF) {
    awk_format_printf(node->left.node, &line);
  } else {
    AwkNode* a = node->left.node;
    if (!a) {
      line = awk_text(awk.record);
    } else {
      bool first = true;
      while (a) {
        AwkNode* arg = a;
        if (w_class(a->word) == C_COMMA) {
          arg = a->left.node;
          a = a->right.node;
        } else {
          a = nullptr;
        }
        AwkValue tmp{};
        AwkValue* v = awk_run_operand(arg, &tmp);
        // OFS as it is now: the operand may have assigned it (print 1, OFS = "-", 2).
        if (!first) line += awk_text(awk.ofs);
        first = false;
        write_value(&line, v);
        awk_clear_value(&tmp);
      }
    }
    line += awk_text(awk.ors);
  }
  // Every print reaches its destination at once (live logs are piped
  // through awk), so the stream's own buffer is always empty and the line
  // goes straight to the descriptor: one write per print.
  if (awk.limits) {
    AwkLimits* limits = awk.limits;
    // Output past the limit is dropped without an error: with a limit of 10 and 8 bytes stored,
    // "abcd" adds "ab".
    if (limits->output.size() < limits->output_limit)
      limits->output.append(line, 0, limits->output_limit - limits->output.size());
    return;
  }
  // The first failure on standard output is remembered and awk_finish reports it at the end. A
  // short write may leave errno at 0, hence EIO.
  if (full_write(fileno(f), line.data(), line.size()) < (ssize_t)line.size() && f == stdout &&
      !awk.stdout_error)
    awk.stdout_error = errno ? errno : EIO;
}

int compare_values(AwkValue* l, AwkValue* r, uint32_t subop) {
  // The low bit says whether the outcome stands or is negated; the rest picks greater, greater or
  // equal, or equal. So 3 is >= and 2, its negation, is <.
  bool keep = subop & 1;
  uint32_t test = subop & ~1u;
  bool outcome;
  // Numbers are compared only if both sides are numeric. Otherwise both become text, where "10"
  // sorts before "9".
  if (awk_is_numeric(l) && awk_is_numeric(r)) {
    double a = l->number, b = r->number;
    outcome = test == 0 ? a > b : test == 2 ? a >= b : a == b;
  } else {
    const char* a = awk_text(l);
    const char* b = awk_text(r);
    int c = awk.ignore_case ? strcasecmp(a, b) : strcmp(a, b);
    outcome = test == 0 ? c > 0 : test == 2 ? c >= 0 : c == 0;
  }
  return keep ? outcome : !outcome;
}

double arithmetic(uint32_t op, double a, double b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/':
      if (b == 0) awk_runtime_error("Division by zero");
      return a / b;
    case '%': {
      if (b == 0) awk_runtime_error("Division by zero");
      double q = a / b;
      // An infinite divisor leaves a finite left alone (5 % inf is 5).
      if (!isfinite(q) || !isfinite(b) || fabs(q) >= 9223372036854775808.0) return fmod(a, b);
      // Removes the whole multiples, truncated toward zero, so the sign follows the left side: for
      // -7 % 3, q is -2.33, cut to -2, and the result is -7 + 6 = -1. The test above sends
      // quotients too large for long long to fmod, since that cast would be undefined.
      return a - (double)(long long)q * b;
    }
    case '&': return pow(a, b);
  }
  awk_runtime_error("Possible syntax error");
}

AwkValue* getline_operation(AwkNode* node, const char* source, AwkValue* right,
                            AwkValue* result) {
  uint32_t cls = w_class(node->word);
  AwkStream* s;
  bool plain = false;
  if (cls == C_PIPE_GETLINE) {
    s = awk_stream(source, '|');
  } else if (node->left.node) {
    s = awk_stream(source, 'r');
  } else {
    plain = true;
    // Plain getline reads on in the same input as the record loop, and may be what opens it when
    // used in BEGIN. With no input left the answer is 0 and the target stays as it was.
    s = awk.main_input_open ? &awk.main_input : awk_open_next_input();
    if (!s) {
      awk_set_number(result, 0);
      return result;
    }
  }
  AwkValue* target = node->right.node ? writable(right, result) : awk.record;
  int r;
  if (!s) {
    awk_set_errno(errno);
    r = -1;
  } else {
    r = awk_read_record(s, target);
    // Only the plain form counts records; reading from a named file or command leaves NR and FNR
    // alone.
    if (r > 0 && plain) {
      awk_set_number(awk.nr, awk_number(awk.nr) + 1);
      awk_set_number(awk.fnr, awk_number(awk.fnr) + 1);
    }
  }
  // Set last, because for a constant target the record was read into result itself and has to give
  // way to the status.
  awk_set_number(result, r);
  return result;
}

}  // namespace

namespace {

// A variable, or an element whose subscript is a leaf, or any other leaf;
// null for other shapes. Evaluates what awk_run_node would, in its order.
AwkValue* quick_reference(AwkNode* node) {
  uint32_t cls = w_class(node->word);
  AwkNode* subscript = node->right.node;
  if ((cls != C_VARIABLE && cls != C_PARAM) || !subscript) return awk_leaf_value(node);
  AwkValue* v = cls == C_VARIABLE ? node->left.value : &awk.frame[node->left.index];
  // NF needs the record to be split first, which the evaluator does.
  if (v == awk.nf) return nullptr;
  awk.line = node->line;
  AwkValue* s = awk_leaf_value(subscript);
  if (!s) return nullptr;
  if ((s->flags & (VF_NUMBER | VF_CACHED)) == VF_NUMBER && awk_is_integral(s->number))
    return integer_element(v, (long long)s->number);
  return element(v, awk_text(s));
}

}  // namespace

// Sends common shapes past the evaluator's loop. While a next is pending nothing may be evaluated,
// so everything goes to awk_run_node, which then returns result without running the node.
AwkValue* awk_run_operand_slow(AwkNode* node, AwkValue* result) {
  if (node && !awk.next_record) {
    uint32_t cls = w_class(node->word);
    if (cls == C_VARIABLE || cls == C_PARAM || cls == C_FIELD) {
      if (AwkValue* v = quick_reference(node)) return v;
    } else if (cls == C_COMPARE || cls == C_MATCH || cls == C_REGEX || cls == C_UNARY ||
               cls == C_ASSIGN || cls == C_SIMPLE_BUILTIN) {
      if (AwkValue* v = awk_quick_node(node, result)) return v;
    } else if (cls == C_BUILTIN) {
      // The builtin evaluates its own arguments; the evaluator's frame
      // would add nothing but its cost. Arguments nest, so the depth check
      // stays.
      awk_check_depth();
      awk.line = node->line;
      return awk_call_builtin(node, result);
    }
  }
  return awk_run_node(node, result);
}

// Null means the shape is not handled here and the caller evaluates the node again from the start.
// So each path must give up before it has done anything that cannot be repeated.
AwkValue* awk_quick_node(AwkNode* node, AwkValue* result) {
  uint32_t cls = w_class(node->word);
  if (cls == C_SIMPLE_BUILTIN) {
    // length($0), int($3), srand() ...: an operand that needs no evaluation
    // goes straight to the builtin, which makes the checks the evaluator
    // would (a missing operand, too many of them).
    AwkNode* operand = node->left.node;
    if (!operand || !(node->word & W_EVAL_LEFT)) {
      awk.line = node->line;
      if (!operand && (node->word & W_EVAL_LEFT) && (node->word & W_REQUIRED))
        awk_runtime_error("Too few arguments");
      AwkValue empty{};
      return awk_simple_builtin(node, &empty, result);
    }
    // A null here leaves operands that need real evaluation to the evaluator, before the builtin
    // has run.
    AwkValue* v = awk_leaf_value(operand);
    if (!v) return nullptr;
    awk.line = node->line;
    return awk_simple_builtin(node, v, result);
  }
  if (cls == C_UNARY) {
    awk.line = node->line;
    AwkNode* operand = node->right.node;
    if (!operand) return nullptr;
    AwkValue* v = quick_reference(operand);
    if (!v) return nullptr;
    uint32_t op = w_subop(node->word);
    if (op == '!') {
      awk_set_number(result, awk_truth(v) ? 0 : 1);
    } else if (op == '-' || op == '+') {
      double n = awk_number(v);
      awk_set_number(result, op == '-' ? -n : n);
    } else {
      if (v->flags & VF_CONSTANT) return nullptr;  // the evaluator's scratch copy
      double old = awk_number(v);
      double now = old + ((op == 'P' || op == 'p') ? 1 : -1);
      awk_set_number(v, now);
      // Capital letters are the prefix forms, which give the new value; small ones give the old
      // value, already converted to a number, so x++ on "abc" gives 0 and leaves 1.
      awk_set_number(result, (op == 'P' || op == 'M') ? now : old);
    }
    return result;
  }
  if (cls == C_ASSIGN) {
    awk.line = node->line;
    if (!node->left.node || !node->right.node) return nullptr;
    AwkValue* target = quick_reference(node->left.node);
    if (!target || (target->flags & VF_CONSTANT)) return nullptr;
    AwkValue* source = quick_reference(node->right.node);
    if (!source) {
      // s = substr($0, 5, 10): the builtin's value moves into the target,
      // in the evaluator's order (target first, then the value).
      uint32_t rc = w_class(node->right.node->word);
      // Other right sides go back unevaluated. The target's element may have been created by now,
      // but the second evaluation just finds it again.
      if (rc != C_BUILTIN && rc != C_SIMPLE_BUILTIN) return nullptr;
      AwkValue temporary{};
      AwkValue* value = awk_run_operand(node->right.node, &temporary);
      assign_from(target, value, value == &temporary);
      awk_clear_value(&temporary);
      return target;
    }
    awk_copy_value(target, source);
    return target;
  }
  if (cls == C_REGEX) {
    awk.line = node->line;
    const char* text = awk_text(awk.record);
    bool matched = awk_regex_literal_test(node->left.regex, text, awk_text_length(awk.record, text));
    awk_set_number(result, matched ? 1 : 0);
    return result;
  }
  AwkNode* left = node->left.node;
  AwkNode* right = node->right.node;
  if (!left || !right) return nullptr;
  if (cls == C_MATCH) {
    // The right operand is a literal or a plain variable: evaluating it
    // cannot change the left text.
    uint32_t rc = w_class(right->word);
    if (!(rc == C_REGEX || ((rc == C_VARIABLE || rc == C_PARAM) && !right->right.node)))
      return nullptr;
    awk.line = node->line;
    AwkValue* l = awk_leaf_value(left);
    if (!l) return nullptr;
    const char* text = awk_text(l);
    bool matched = awk_regex_test(right, text, awk_text_length(l, text));
    // The operator inverts the outcome for !~ by being unequal to it: a match gives 1 for ~ and 0
    // for !~.
    awk_set_number(result, matched != (w_subop(node->word) == '!') ? 1 : 0);
    return result;
  }
  // A comparison.
  awk.line = node->line;
  AwkValue* l = awk_leaf_value(left);
  if (!l) return nullptr;
  AwkValue* r = awk_leaf_value(right);
  if (!r) return nullptr;
  awk_set_number(result, compare_values(l, r, w_subop(node->word)));
  return result;
}

// The pointer returned is either result or a reference to a variable, element or field, so callers
// must read the value through it and not through result. A reference is what lets an assignment
// write to the place the left side names.
AwkValue* awk_run_node(AwkNode* node, AwkValue* result) {
  awk_check_depth();
  AwkValue lv{}, rv{};
  AwkValue* ret = result;
  std::vector<Walk>* walks = nullptr;
  // A pending next or nextfile ends the walk at every level, so one issued inside a function also
  // stops the statements of its callers.
  while (node && !awk.next_record) {
    awk.line = node->line;
    awk_count_step();
    uint32_t w = node->word;
    uint32_t cls = w_class(w);
    AwkValue* L = nullptr;
    AwkValue* R = nullptr;
    const char* ltext = nullptr;
    const char* rtext = nullptr;
    bool integer_key = false;
    long long rinteger = 0;
    double lnum = 0;
    if (w & W_EVAL_LEFT) {
      if (node->left.node) {
        L = awk_run_operand(node->left.node, &lv);
        // In x (x = "b") the left side is still needed after the right has changed x, so its value
        // is copied into lv now. Operators that write to the left side are not on the list, as
        // they need the reference itself.
        if (L != &lv && needs_stable_left(cls) && !is_simple(node->right.node)) {
          deliver(&lv, L, false);
          L = &lv;
        }
      } else {
        if (w & W_REQUIRED) awk_runtime_error("Too few arguments");
        L = &lv;
      }
      // Taken before the right operand runs: with x at 1, x += (x = 5) gives 6.
      if (w & W_LEFT_NUMBER) lnum = awk_number(L);
      if (w & W_LEFT_TEXT) ltext = awk_text(L);
    }
    if (w & W_EVAL_RIGHT) {
      R = node->right.node ? awk_run_operand(node->right.node, &rv) : &rv;
      if (w & W_RIGHT_TEXT) {
        // An integer subscript (a[i] in a counting loop) is written out
        // here instead of being cached in the variable: the next i++
        // would throw the cached text away again.
        if ((cls == C_VARIABLE || cls == C_PARAM) && (R->flags & (VF_NUMBER | VF_CACHED)) == VF_NUMBER &&
            awk_is_integral(R->number)) {
          integer_key = true;  // the element takes the number, rtext stays unset
          rinteger = (long long)R->number;
        } else {
          rtext = awk_text(R);
        }
      }
    }

    switch (cls) {
      case C_DELETE: {
        AwkNode* target = node->left.node;
        uint32_t tc = w_class(target->word);
        // The target is resolved by hand because evaluating a[k] would create the element that is
        // to be deleted.
        AwkValue* v = tc == C_PARAM ? &awk.frame[target->left.index]
                      : tc == C_VARIABLE ? target->left.value
                                          : nullptr;
        if (!v || (v->flags & VF_CONSTANT)) awk_runtime_error("Not an array");
        if (target->right.node) {
          AwkValue key{};
          AwkValue* k = awk_run_node(target->right.node, &key);
          // Copied because the key may be the text of an element in the same array, as in delete
          // a[a[1]].
          std::string name = awk_text(k);
          awk_table_remove(awk_make_array(v), name.c_str());
          awk_clear_value(&key);
        } else {
          awk_table_clear(awk_make_array(v));
        }
        node = node->next;
        break;
      }
      case C_EVAL:
        node = node->next;
        break;
      case C_SOURCE:
        awk.program_name = node->left.name;
        node = node->next;
        break;
      case C_PRINT:
      case C_PRINTF:
        print_statement(node, (w & W_EVAL_RIGHT) ? rtext : nullptr);
        node = node->next;
        break;
      case C_WALK_START: {
        if (!walks) walks = new std::vector<Walk>();
        AwkNode* step = node->next;
        Walk* walk = nullptr;
        // A loop that is started again, for instance inside another loop, reuses its entry. The
        // position is reset below because break may have left it half way.
        for (Walk& x : *walks)
          if (x.step == step) walk = &x;
        if (!walk) {
          walks->push_back(Walk{step, {}, 0});
          walk = &walks->back();
        }
        walk->next = 0;
        // The list is fixed here: keys added by the body are not visited, and deleted ones still
        // are.
        collect_keys(awk_make_array(R), &walk->keys);
        node = node->next;
        break;
      }
      case C_WALK_STEP: {
        Walk* walk = nullptr;
        if (walks)
          for (Walk& x : *walks)
            if (x.step == node) walk = &x;
        // For the keys a and bc the text is 5 bytes long; next goes from 0 to 2 to 5, where the
        // loop ends.
        if (walk && walk->next < walk->keys.size()) {
          const char* key = walk->keys.data() + walk->next;
          size_t length = strlen(key);
          walk->next += length + 1;
          awk_set_text_length(writable(L, &lv), key, length);
          node = node->next;
        } else {
          if (walk) {
            // clear alone keeps the memory, and the entry lives until this invocation ends.
            walk->keys.clear();
            walk->keys.shrink_to_fit();
          }
          node = node->right.node;
        }
        break;
      }
      case C_BRANCH:
        node = awk_truth(L) ? node->next : node->right.node;
        break;
      case C_EXIT:
        // A bare exit keeps the code set earlier, so exit in END does not undo exit 3 in a rule.
        // The code is cut to a byte: 257 becomes 1.
        if (node->left.node) awk.exit_code = (uint8_t)awk_to_int64(lnum);
        // Does not return, so control never runs on into the next case.
        awk_finish();
      case C_NEXT:
        awk.next_record = true;
        node = nullptr;
        break;
      case C_NEXTFILE:
        awk.next_file = awk.next_record = true;
        node = nullptr;
        break;
      case C_PATTERN: {
        AwkNode* pattern = node->left.node;
        bool run;
        if (pattern && w_class(pattern->word) == C_COMMA) {
          AwkValue t{};
          // While the range is open its first pattern is not evaluated. The state is kept in the
          // node itself and so carries over from record to record.
          run = (node->word & W_RANGE_ACTIVE) || awk_truth(awk_run_operand(pattern->left.node, &t));
          awk_clear_value(&t);
          if (run) {
            node->word |= W_RANGE_ACTIVE;
            // The end is tested on the record that opened the range too, so a range can be a
            // single record; the closing record still runs the action.
            if (awk_truth(awk_run_operand(pattern->right.node, &t))) node->word &= ~W_RANGE_ACTIVE;
            awk_clear_value(&t);
          }
        } else {
          AwkValue t{};
          run = !pattern || awk_truth(awk_run_operand(pattern, &t));
          awk_clear_value(&t);
        }
        node = run ? node->next : node->right.node;
        break;
      }

      // Expressions: the value ends the walk.
      case C_ARITH:
        awk_set_number(result, arithmetic(w_subop(w), lnum, awk_number(R)));
        node = nullptr;
        break;
      case C_COMPOUND: {
        double value = arithmetic(w_subop(w), lnum, awk_number(R));
        ret = writable(L, result);
        awk_set_number(ret, value);
        node = nullptr;
        break;
      }
      case C_BUILTIN:
        ret = awk_call_builtin(node, result);
        node = nullptr;
        break;
      case C_SIMPLE_BUILTIN:
        ret = awk_simple_builtin(node, L, result);
        node = nullptr;
        break;
      case C_COMMA:
      case C_CONCAT: {
        size_t a = strlen(ltext), b = strlen(rtext);
        const char* sep = cls == C_COMMA ? awk_text(awk.subsep) : "";
        size_t s = strlen(sep);
        // Charged before the allocation, so that a text doubling in a loop meets the budget first.
        awk_charge(a + s + b + 1);
        char* text = static_cast<char*>(alloc_or_die(a + s + b + 1));
        memcpy(text, ltext, a);
        memcpy(text + a, sep, s);
        // The extra byte is the right text's NUL, which ends the joined text. awk_take_text then
        // takes over the buffer.
        memcpy(text + a + s, rtext, b + 1);
        awk_take_text(result, text);
        node = nullptr;
        break;
      }
      case C_COMPARE:
        awk_set_number(result, compare_values(L, R, w_subop(w)));
        node = nullptr;
        break;
      case C_FIELD: {
        long long i = awk_to_int64(awk_number(R));
        if (i < 0) awk_runtime_error("Access to negative field");
        // $0 needs no splitting. For other fields the limit is checked before the index is
        // narrowed to 32 bits, which could otherwise wrap to a small field number.
        if (i == 0) {
          ret = awk.record;
        } else {
          if (i > (long long)MAX_FIELDS) die("out of memory");
          awk_split_record();
          ret = awk_field((uint32_t)i);
        }
        node = nullptr;
        break;
      }
      case C_PARAM: {
        AwkValue* v = &awk.frame[node->left.index];
        ret = !node->right.node ? v
              : integer_key     ? integer_element(v, rinteger)
                                : element(v, rtext);
        node = nullptr;
        break;
      }
      case C_CALL:
        ret = call_function(node, result);
        node = nullptr;
        break;
      case C_GETLINE:
      case C_PIPE_GETLINE:
        ret = getline_operation(node, ltext, R, result);
        node = nullptr;
        break;
      case C_IN: {
        AwkTable* t = awk_make_array(R);
        awk_set_number(result, awk_table_find(t, ltext) ? 1 : 0);
        node = nullptr;
        break;
      }
      case C_AND:
      case C_OR: {
        bool left = awk_truth(L);
        bool value = left;
        // The right side is needed only if the left does not settle it: true for &&, false for ||.
        // Otherwise it is never evaluated and its effects do not happen.
        if (left == (cls == C_AND)) {
          AwkValue t{};
          value = awk_truth(awk_run_operand(node->right.node, &t));
          awk_clear_value(&t);
        }
        awk_set_number(result, value ? 1 : 0);
        node = nullptr;
        break;
      }
      case C_MATCH: {
        bool matched = awk_regex_test(node->right.node, ltext, awk_text_length(L, ltext));
        awk_set_number(result, matched != (w_subop(w) == '!') ? 1 : 0);
        node = nullptr;
        break;
      }
      case C_ASSIGN:
        ret = writable(L, result);
        assign_from(ret, R, R == &rv);
        node = nullptr;
        break;
      case C_REGEX: {
        const char* text = awk_text(awk.record);
        bool matched =
            awk_regex_literal_test(node->left.regex, text, awk_text_length(awk.record, text));
        awk_set_number(result, matched ? 1 : 0);
        node = nullptr;
        break;
      }
      case C_RETURN:
        // The value is moved or copied into result because L may refer to a local of the frame
        // that call_function frees next.
        if (node->left.node) deliver(result, L, L == &lv);
        else awk_clear_value(result);
        ret = result;
        node = nullptr;
        break;
      case C_SPRINTF: {
        std::string text;
        awk_format_printf(node->left.node, &text);
        awk_set_text(result, text.c_str());
        node = nullptr;
        break;
      }
      case C_CONDITIONAL: {
        AwkNode* colon = node->right.node;
        if (!colon || w_class(colon->word) != C_COLON) awk_runtime_error("Possible syntax error");
        // Only the chosen side is evaluated, straight into result.
        ret = awk_run_operand(awk_truth(L) ? colon->left.node : colon->right.node, result);
        node = nullptr;
        break;
      }
      case C_UNARY: {
        uint32_t op = w_subop(w);
        if (op == '!') {
          awk_set_number(result, awk_truth(R) ? 0 : 1);
        } else if (op == '-' || op == '+') {
          double n = awk_number(R);
          awk_set_number(result, op == '-' ? -n : n);
        } else {
          AwkValue* t = writable(R, &lv);
          double old = awk_number(t);
          double now = old + ((op == 'P' || op == 'p') ? 1 : -1);
          awk_set_number(t, now);
          awk_set_number(result, (op == 'P' || op == 'M') ? now : old);
        }
        node = nullptr;
        break;
      }
      case C_VARIABLE: {
        AwkValue* v = node->left.value;
        // The field count is known only after splitting, so reading NF forces it.
        if (v == awk.nf) awk_split_record();
        ret = !node->right.node ? v
              : integer_key     ? integer_element(v, rinteger)
                                : element(v, rtext);
        node = nullptr;
        break;
      }
      case C_DONE:
        awk_clear_value(result);
        node = nullptr;
        break;
      default:
        awk_runtime_error("Possible syntax error");
    }
  }
  ret = settle(ret, result, &lv, &rv);
  if (lv.flags | rv.flags || lv.text || rv.text) {
    awk_clear_value(&lv);
    awk_clear_value(&rv);
  }
  delete walks;
  return ret;
}

void awk_run_program() {
  awk.running = true;
  AwkValue t{};
  awk_run_node(awk.begin.first, &t);
  awk_clear_value(&t);
  // With an END rule alone the input is still read, as END may use NR and the last record. BEGIN
  // may have opened the input already through getline, and then reading goes on from there.
  if (awk.main.first || awk.end.first) {
    AwkStream* in = awk.main_input_open ? &awk.main_input : awk_open_next_input();
    while (in) {
      awk.next_file = false;
      awk_set_number(awk.fnr, 0);
      for (;;) {
        int r = awk_read_record(in, awk.record);
        if (r == 0) break;
        if (r < 0) awk_runtime_error(strerror((int)awk_number(awk.errno_var)));
        // Cleared for each record, because a next in the rules leaves it set and awk_run_node
        // would then run nothing.
        awk.next_record = false;
        awk_set_number(awk.nr, awk_number(awk.nr) + 1);
        awk_set_number(awk.fnr, awk_number(awk.fnr) + 1);
        awk_run_node(awk.main.first, &t);
        awk_clear_value(&t);
        if (awk.next_file) break;
      }
      in = awk_open_next_input();
    }
  }
  awk_finish();
}

// Runs END once, closes the pipes and exits. An exit inside END comes back here with finishing set
// and goes straight on to the closing.
void awk_finish() {
  if (!awk.finishing) {
    awk.finishing = true;
    // When exit follows a pending next the flag could still be set, and END would not run.
    awk.next_record = false;
    AwkValue t{};
    awk_run_node(awk.end.first, &t);
    awk_clear_value(&t);
  }
  for (uint32_t b = 0; b < awk.streams->buckets; ++b) {
    for (AwkItem* item = awk.streams->bucket[b]; item; item = item->chain) {
      AwkStream* s = static_cast<AwkStream*>(item->value.extra.stream);
      if (s && s->pipe && s->file) {
        // Waits for each command to end, so its output is complete before awk itself exits. This
        // follows END, whose prints may still use the pipes.
        pclose(s->file);
        s->file = nullptr;
      }
    }
  }
  // A write error on standard output takes precedence over the program's own exit code.
  if (awk.stdout_error) {
    errno = awk.stdout_error;
    die_errno("standard output");
  }
  flush_stdout_and_exit(awk.exit_code);
}
