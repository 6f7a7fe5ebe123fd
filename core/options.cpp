// scan_options: getopt_long driven by a compact specification string, plus
// the constraints between options that the string's second section declares.
//
//   "^" options "\0" constraints      e.g. "^fiRrv" "\0" "f-i:i-f"
//
// Result bit n belongs to the n-th option letter (then long-only options).
#include "vorbix/options.h"

#include <getopt.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/numbers.h"

// Turns a specification string into a table of option bits, runs getopt_long over argv, then
// checks the declared constraints. scan reads the variadic pointers in a fixed order: short
// options with arguments, new long options with arguments, then counters from the constraints.
// Each parsed option updates the result bits and stores its argument; a violation shows the usage
// or returns ~0u. This variable changes only after a successful scan.
uint32_t last_option_bits;

// Walks the link pointers, not the nodes, so an empty list needs no special case. The text is not
// copied and must outlive the list.
void strlist_append(StrList** list, char* text) {
  while (*list) list = &(*list)->next;
  StrList* node = (StrList*)alloc_or_die(sizeof(StrList));
  node->next = nullptr;
  node->text = text;
  *list = node;
}

void strlist_push(StrList** list, char* text) {
  StrList* node = (StrList*)alloc_or_die(sizeof(StrList));
  node->next = *list;
  node->text = text;
  *list = node;
}

// Frees the node but not its text; an empty list gives null.
char* strlist_pop(StrList** list) {
  StrList* node = *list;
  if (!node) return nullptr;
  char* text = node->text;
  *list = node->next;
  free(node);
  return text;
}

void reset_option_parser() {
  // In glibc, 0 instead of 1 also resets getopt's hidden scanning state, which a new argv needs.
  optind = 0;
}

namespace {

// One option per bit of the uint32_t result.
constexpr int MAX_OPTIONS = 32;

enum ArgumentKind : uint8_t { ARG_TEXT, ARG_LIST, ARG_NUMBER };

// on and off are the bits to set and clear when the option is seen. exclusive is tested at that
// moment against the bits already set, requires_one after the last option.
struct OptionEntry {
  unsigned char letter;
  uint8_t kind;
  uint32_t bit;
  uint32_t on;  // always holds bit
  uint32_t off;
  uint32_t exclusive;
  uint32_t requires_one;
  void* destination;
  int* counter;
};

class OptionTable {
 public:
  OptionEntry* find(unsigned char letter) {
    for (int i = 0; i < count_; ++i)
      if (entries_[i].letter == letter) return &entries_[i];
    return nullptr;
  }
  // Bits follow the order of adding, so the third option gets 1 << 2 = 4. A full table gives null.
  OptionEntry* add(unsigned char letter) {
    if (count_ == MAX_OPTIONS) return nullptr;
    OptionEntry* e = &entries_[count_];
    *e = OptionEntry{letter, ARG_TEXT, 1u << count_, 1u << count_, 0, 0, 0, nullptr, nullptr};
    ++count_;
    return e;
  }
  int size() const { return count_; }
  OptionEntry& operator[](int i) { return entries_[i]; }

 private:
  OptionEntry entries_[MAX_OPTIONS];
  int count_ = 0;
};

struct Limits {
  int min_operands = 0;
  int max_operands = -1;
  uint32_t required_any = 0;
  uint32_t initial = 0;
};

// Reads the option section; returns the text handed to getopt_long.
std::vector<char> read_option_section(const char* spec, OptionTable& table, va_list* args) {
  std::vector<char> text;
  const char* s = spec;
  // A leading + or - is an ordering flag for getopt, so it takes no bit.
  if (*s == '+' || *s == '-') text.push_back(*s++);
  while (*s) {
    unsigned char letter = *s;
    text.push_back(*s++);
    OptionEntry* e = table.add(letter);
    if (*s != ':') continue;
    text.push_back(*s++);
    if (*s == ':') {
      text.push_back(*s++);  // optional argument, attached only
    } else if (*s == '*' || *s == '+') {
      // The * and + are dropped from the getopt text: "ab:n:+" becomes "ab:n:", with bits 1, 2 and
      // 4 and an int destination for n.
      if (e) e->kind = *s == '*' ? ARG_LIST : ARG_NUMBER;
      ++s;
    }
    if (e) e->destination = va_arg(*args, void*);
  }
  text.push_back('\0');
  return text;
}

// Long-option table: name NUL, has-argument byte, value byte; ends with an empty name.
std::vector<option> read_long_options(const char* longs, OptionTable& table, va_list* args) {
  std::vector<option> result;
  while (longs && *longs) {
    const char* name = longs;
    longs += strlen(longs) + 1;
    int has_arg = (unsigned char)longs[0];
    unsigned char value = longs[1];
    longs += 2;
    // The name points into longs, which has to stay alive during the parse.
    result.push_back(option{name, has_arg, nullptr, value});
    if (table.find(value)) continue;  // another name of a short option
    OptionEntry* e = table.add(value);
    // Only a long option with a value not seen before consumes a pointer; an alias shares the
    // destination of its short option.
    if (e && has_arg) e->destination = va_arg(*args, void*);
  }
  result.push_back(option{nullptr, 0, nullptr, 0});
  return result;
}

void read_constraints(const char* s, OptionTable& table, Limits& limits, va_list* args) {
  while (*s) {
    char c = *s;
    if (c == ':') {
      ++s;
      continue;
    }
    // One digit only: "?3" allows at most three operands, "-1" asks for at least one.
    if (c == '?' || c == '-') {
      ++s;
      if (*s >= '0' && *s <= '9') {
        (c == '?' ? limits.max_operands : limits.min_operands) = *s - '0';
        ++s;
      }
      continue;
    }
    if (c == '=') {
      ++s;
      if (!*s) break;
      limits.min_operands = limits.max_operands = *s - '0';
      ++s;
      continue;
    }
    OptionEntry* e = table.find((unsigned char)c);
    if (!e) die("NO OPT %c!", c);
    ++s;
    if (s[0] == ':' && s[1] == ':') {
      e->kind = ARG_LIST;
      s += 2;
      continue;
    }
    if (*s == ':' || !*s) {
      // Letters that stand alone are pooled: with "a:b" either option satisfies the rule.
      limits.required_any |= e->bit;
      continue;
    }
    if ((*s == '+' || *s == '-') && (s[1] == ':' || !s[1])) {
      if (*s == '+') {
        e->kind = ARG_NUMBER;
      } else {
        limits.initial |= e->bit;
        e->exclusive |= e->bit;
      }
      ++s;
      continue;
    }
    // A doubled letter, as in "vv", asks for a counter and takes an int pointer.
    if ((unsigned char)*s == e->letter) {
      e->counter = va_arg(*args, int*);
      ++s;
    }
    uint32_t* target = &e->on;
    for (; *s && *s != ':'; ++s) {
      if (*s == '-') {
        // One dash selects the bits to clear, a second one the forbidden bits: "f-i" makes f clear
        // i, "f--i" rejects f once i is set. The opposite order needs its own "i--f".
        target = target == &e->on ? &e->off : &e->exclusive;
      } else if (*s == '?') {
        target = &e->requires_one;
      } else if (OptionEntry* other = table.find((unsigned char)*s)) {
        *target |= other->bit;
      }
    }
  }
}

uint32_t scan(char** argv, const char* spec, const char* longs, va_list* args) {
  const char* constraints = nullptr;
  if (*spec == '^') {
    ++spec;
    // The second section starts just past the NUL that ends the first, so it is read only when ^
    // announces it.
    constraints = spec + strlen(spec) + 1;
  }
  bool return_on_violation = *spec == '!';
  if (return_on_violation) ++spec;

  OptionTable table;
  Limits limits;
  std::vector<char> getopt_text = read_option_section(spec, table, args);
  std::vector<option> long_options = read_long_options(longs, table, args);
  if (constraints) read_constraints(constraints, table, limits, args);

  int argc = 0;
  while (argv[argc]) ++argc;
  uint32_t result = limits.initial;
  bool violated = false;
  reset_option_parser();
  int c;
  while ((c = getopt_long(argc, argv, getopt_text.data(), long_options.data(), nullptr)) != -1) {
    OptionEntry* e = table.find((unsigned char)c);
    // getopt_long returns '?' for an unknown option or a missing argument, which normally has no
    // table entry.
    if (!e || (result & e->exclusive)) {
      violated = true;
      break;
    }
    uint32_t both = e->on & e->off;
    // Bits in both on and off are flipped, the others set or cleared. With "f-i:i-f", f has bit 1
    // and i bit 2, so "-f -i" goes 0, 1, 2 and the last one wins; "a-a" toggles a.
    result = ((result & ~(e->off ^ both)) | (e->on ^ both)) ^ both;
    // Counts up from the caller's value, so the caller must initialise it.
    if (e->counter) ++*e->counter;
    // An optional argument that was left out gives a null optarg, and the destination keeps its
    // default.
    if (optarg && e->destination) {
      if (e->kind == ARG_LIST)
        strlist_append((StrList**)e->destination, optarg);
      else if (e->kind == ARG_NUMBER)
        *(int*)e->destination = (int)parse_decimal_range_or_die(optarg, 0, INT_MAX);
      else
        *(char**)e->destination = optarg;
    }
  }
  // Done after parsing, so the order of the options on the command line does not matter.
  for (int i = 0; !violated && i < table.size(); ++i) {
    OptionEntry& e = table[i];
    if ((result & e.bit) && e.requires_one && !(result & e.requires_one)) violated = true;
  }
  if (limits.required_any && !(result & limits.required_any)) violated = true;
  // By default getopt_long has moved the operands to the end of argv, so those from optind on are
  // what remains.
  int operands = argc - optind;
  if (operands < limits.min_operands) violated = true;
  if (limits.max_operands >= 0 && operands > limits.max_operands) violated = true;

  if (violated) {
    // ~0u equals a result with all 32 bits set, so a caller using ! has to test for it before
    // looking at single bits.
    if (return_on_violation) return ~0u;
    show_usage();
  }
  last_option_bits = result;
  return result;
}

}  // namespace

// argv must end with a null pointer and may be reordered in place.
uint32_t scan_options(char** argv, const char* spec, ...) {
  va_list args;
  va_start(args, spec);
  uint32_t r = scan(argv, spec, nullptr, &args);
  va_end(args);
  return r;
}

uint32_t scan_options_long(char** argv, const char* spec, const char* long_options, ...) {
  va_list args;
  va_start(args, long_options);
  uint32_t r = scan(argv, spec, long_options, &args);
  va_end(args);
  return r;
}
