// hexdump: displays input through format strings. The built-in displays are
// format strings too: a compiler turns every format into units of display
// items, and one loop runs all formats over each block of input.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "hexdump.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace hexdump {

namespace {

// Formats the diagnostic into *error; false, for the callers to return.
bool fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool fail(std::string* error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf only measures and uses up args, so the second pass needs its own copy,
  // taken before that.
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  error->assign(n > 0 ? (size_t)n : 0, '\0');
  // The length n + 1 lets the closing NUL land on the string's own terminator; a size of n would
  // cut the last character.
  if (n > 0) vsnprintf(error->data(), (size_t)n + 1, format, again);
  va_end(again);
  return false;
}

// Caps the counts read from a format as well as the block size, so both fit an int.
constexpr int64_t MAX_BLOCK = 0x7fffffff;

// Item sizes are at most a field width each, and a unit holds no more items
// than its text has bytes, so the sums below stay far from overflowing.
int64_t unit_size(const Unit& u) {
  // A given byte count replaces the sum of the items. In 8/2 "%04x " the unit takes 2 bytes, not
  // the 4 that %x takes by default, and its 8 iterations cover 16.
  if (u.bytes_given) return u.bytes;
  int64_t size = 0;
  for (const Item& i : u.items) size += i.bytes;
  return size;
}

// -1 once the block would exceed MAX_BLOCK.
int64_t format_size(const Format& f) {
  int64_t size = 0;
  for (const Unit& u : f.units) {
    size += unit_size(u) * u.iterations;
    if (size > MAX_BLOCK) return -1;
  }
  return size;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// A decimal count; false once it passes 2^31 - 1.
bool read_count(const char** p, int* count) {
  // The limit is tested after each digit, so value cannot overflow. On failure *count keeps its
  // old value. Text without digits reads as 0, so callers look for a digit first.
  int64_t value = 0;
  while (**p >= '0' && **p <= '9') {
    value = value * 10 + (*(*p)++ - '0');
    if (value > MAX_BLOCK) return false;
  }
  *count = (int)value;
  return true;
}

// Width and precision digits stop counting at a million.
void add_digit(int* field, char digit) {
  // 1234567 becomes 123456: once six digits are in, further ones are passed over. This also bounds
  // the text that float_format builds.
  if (*field < 100000) *field = *field * 10 + (digit - '0');
}

// The conversion for snprintf, from the parsed fields rather than the text,
// so that it holds only what was checked.
std::string float_format(const Conversion& c) {
  char text[40];
  // At most five flags, six digits each for width and precision, and the letter, which fits text
  // with room to spare. A missing width prints as 0, which printf takes as a flag with nothing to
  // pad; a missing precision becomes printf's default of 6.
  snprintf(text, sizeof text, "%%%s%s%s%s%s%d.%d%c", c.alternate ? "#" : "", c.left ? "-" : "",
           c.plus ? "+" : "", c.space ? " " : "", c.zero ? "0" : "", c.width,
           c.precision < 0 ? 6 : c.precision, c.letter);
  return text;
}

// Escapes of the quoted text, as in the shell's printf.
std::string decode_text(std::string_view raw) {
  std::string out;
  // The view ends inside a longer string, while decode_escape walks a C string, so the piece is
  // copied to get its own terminator.
  std::string copy(raw);
  const char* p = copy.c_str();
  while (*p) {
    if (*p == '\\' && p[1]) {
      ++p;
      const char* before = p;
      char c = decode_escape(&p);
      // An unmoved p means that no escape was recognised. The backslash is kept, and the character
      // after it is handled by the next turn of the loop.
      if (p == before) {
        out += '\\';
        continue;
      }
      out += c;
      continue;
    }
    out += *p++;
  }
  return out;
}

// Keeps the sizes to those print_item can load: load_unsigned and load_signed treat anything but 1
// and 2 as 4, and a float is read as either 4 or 8 bytes.
bool allowed_count(ItemKind kind, int bytes) {
  switch (kind) {
    case ITEM_CHAR:
    case ITEM_ESCAPED:
    case ITEM_PRINTABLE:
    case ITEM_NAMED:
      return bytes == 1;
    case ITEM_SIGNED:
    case ITEM_UNSIGNED:
      return bytes == 1 || bytes == 2 || bytes == 4;
    case ITEM_FLOAT:
      return bytes == 4 || bytes == 8;
    case ITEM_STRING:
      return bytes > 0;
    default:
      return false;
  }
}

// Splits the text of one unit at each '%' into items.
bool compile_unit(Unit* u, const std::string& text, std::string* error) {
  const char* p = text.c_str();
  int conversions = 0;
  const char* plain = p;
  while (*p && *p != '%') ++p;
  // Text before the first '%' has no conversion to hang on to, so it becomes an item of its own. "
  // %04x " gives a text item " " and a number item whose text is " ".
  if (p > plain) {
    Item t;
    t.kind = ITEM_TEXT;
    t.text.assign(plain, (size_t)(p - plain));
    u->items.push_back(t);
  }
  while (*p) {
    const char* start = p++;  // at '%'
    Item item;
    Conversion& c = item.conversion;
    // strchr would also match the terminating NUL, hence the test of *p first.
    for (; *p && strchr("#-+ 0123456789", *p); ++p) {
      switch (*p) {
        case '#': c.alternate = true; break;
        case '-': c.left = true; break;
        case '+': c.plus = true; break;
        case ' ': c.space = true; break;
        case '0':
          // A 0 is the padding flag only while no width has been read. In "%010d" the first 0 sets
          // the flag, and 1 and 0 then make a width of 10.
          if (c.width == 0) {
            c.zero = true;
            break;
          }
          [[fallthrough]];
        default:
          add_digit(&c.width, *p);
      }
    }
    if (*p == '.') {
      // A '.' without digits means precision 0, which differs from the -1 of no precision at all.
      c.precision = 0;
      for (++p; *p >= '0' && *p <= '9'; ++p) add_digit(&c.precision, *p);
    }
    const char* letter_at = p;
    char letter = *p;
    if (!letter) return fail(error, "bad conversion character %%%s", start + 1);
    ++p;
    // "%%" becomes plain text. It is not counted as a conversion, so it may stand beside one in a
    // unit with a byte count.
    if (letter == '%') {
      item.kind = ITEM_TEXT;
      item.text = "%";
    } else if (letter == '_') {
      char second = *p;
      if (!second) return fail(error, "bad conversion character %%%s", letter_at);
      ++p;
      if (second == 'a' || second == 'A') {
        char base = *p;
        if (base != 'd' && base != 'o' && base != 'x')
          return fail(error, "bad conversion character %%%s", letter_at);
        ++p;
        item.kind = second == 'a' ? ITEM_ADDRESS : ITEM_END_ADDRESS;
        // The base letter takes the place of a printf letter, so put_integer can print addresses
        // like other numbers.
        c.letter = base;
        // Marks the whole unit: show_block passes over it and print_end_addresses prints it after
        // the last block.
        if (second == 'A') u->has_end_address = true;
      } else if (second == 'c') {
        item.kind = ITEM_ESCAPED;
        item.bytes = 1;
      } else if (second == 'p') {
        item.kind = ITEM_PRINTABLE;
        item.bytes = 1;
      } else if (second == 'u') {
        item.kind = ITEM_NAMED;
        item.bytes = 1;
      } else {
        return fail(error, "bad conversion character %%%s", letter_at);
      }
      ++conversions;
    } else {
      // An l is accepted and dropped. The size still comes from the byte count or the default of
      // 4, so %ld reads as much as %d.
      if (letter == 'l') {
        letter = *p;
        if (!letter || !strchr("diouxX", letter))
          return fail(error, "bad conversion character %%%s", letter_at);
        ++p;
      }
      c.letter = letter;
      switch (letter) {
        case 'c': item.kind = ITEM_CHAR; item.bytes = 1; break;
        case 'd':
        case 'i': item.kind = ITEM_SIGNED; item.bytes = 4; break;
        case 'o':
        case 'u':
        case 'x':
        case 'X': item.kind = ITEM_UNSIGNED; item.bytes = 4; break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
          item.kind = ITEM_FLOAT;
          item.bytes = 8;
          // Must come after the flags, width, precision and letter are all set, since the string
          // is built from them.
          c.float_format = float_format(c);
          break;
        case 's':
          item.kind = ITEM_STRING;
          // Without a byte count the precision says how much input to take: "%.5s" consumes 5
          // bytes. With one, as in 1/8 "%.3s", 8 bytes are consumed and at most 3 shown.
          item.bytes = c.precision > 0 ? c.precision : 0;
          break;
        default:
          return fail(error, "bad conversion character %%%s", letter_at);
      }
      ++conversions;
    }
    // Text and addresses consume no input, so the byte count neither applies to them nor is
    // checked against them.
    if (item.kind != ITEM_TEXT && item.kind != ITEM_ADDRESS && item.kind != ITEM_END_ADDRESS &&
        u->bytes_given) {
      if (!allowed_count(item.kind, u->bytes))
        return fail(error, "bad byte count for conversion character %s", letter_at);
      item.bytes = u->bytes;
    }
    if (item.kind == ITEM_STRING && item.bytes == 0)
      return fail(error, "%%s needs precision or byte count");
    // Plain text up to the next '%' belongs to this item.
    const char* plain_start = p;
    while (*p && *p != '%') ++p;
    // Appended, not assigned, because the item for "%%" already holds its '%'.
    item.text.append(plain_start, (size_t)(p - plain_start));
    u->items.push_back(item);
  }
  // The byte count belongs to a single conversion and cannot be divided. Addresses count as
  // conversions here too.
  if (u->bytes_given && conversions > 1)
    return fail(error, "byte count with multiple conversion characters");
  return true;
}

}  // namespace

bool add_format(std::vector<Format>* formats, const char* whole, std::string* error) {
  // Built aside and added to *formats only at the end, so a failure halfway leaves the caller's
  // list untouched. A blank string still adds a format, one without units.
  Format f;
  const char* p = whole;
  for (;;) {
    while (is_blank(*p) || *p == '\n') ++p;
    if (!*p) break;
    Unit u;
    bool good = true;
    // An iteration count must be followed by a blank or '/'. Left out, it stays 1, so /2 "%x" is
    // accepted.
    if (*p >= '0' && *p <= '9')
      good = read_count(&p, &u.iterations) && (is_blank(*p) || *p == '/');
    while (good && is_blank(*p)) ++p;
    if (good && *p == '/') {
      ++p;
      while (is_blank(*p)) ++p;
      // The byte count needs a digit after the slash and a blank after the number: 8/2 "%x"
      // passes, 8/2"%x" is refused.
      good = *p >= '0' && *p <= '9' && read_count(&p, &u.bytes) && is_blank(*p);
      u.bytes_given = true;
      while (good && is_blank(*p)) ++p;
    }
    if (!good || *p != '"') return fail(error, "bad format {%s}", whole);
    const char* text_start = ++p;
    while (*p && *p != '"') {
      // Steps over the character after a backslash so that \" does not end the text. The escapes
      // themselves are decoded only once the end is known.
      if (*p == '\\' && p[1]) ++p;
      ++p;
    }
    if (*p != '"') return fail(error, "bad format {%s}", whole);
    std::string text = decode_text(std::string_view(text_start, (size_t)(p - text_start)));
    ++p;
    if (!compile_unit(&u, text, error)) return false;
    f.units.push_back(std::move(u));
  }
  formats->push_back(std::move(f));
  return true;
}

bool finish_formats(std::vector<Format>* formats, int* block_size, std::string* error) {
  int64_t block = 0;
  // The block is the size of the largest format. All sizes must be known before any format can be
  // stretched, hence two passes.
  for (const Format& f : *formats) {
    int64_t size = format_size(f);
    if (size < 0) return fail(error, "bad format: block too large");
    block = std::max(block, size);
  }
  for (Format& f : *formats) {
    int64_t size = format_size(f);
    if (!f.units.empty() && size < block) {
      Unit& last = f.units.back();
      // Only the last unit is stretched, and only when it has no byte count. With a block of 16, a
      // lone "%08x " takes 4 bytes, gains (16 - 4) / 4 = 3 iterations and covers the block. The
      // division rounds down, so a format never reads past the block's end.
      int64_t each = unit_size(last);
      // Units of size 0 (addresses, plain text) take no data to repeat over.
      if (!last.bytes_given && each > 0) last.iterations += (int)((block - size) / each);
    }
    for (Unit& u : f.units) {
      // Done after the stretching, which may have raised iterations above 1. For 8/2 "%04x " the
      // first seven words keep their blank and the eighth drops it. A newline is not a blank and
      // stays.
      if (u.iterations > 1 && !u.items.empty()) {
        Item& i = u.items.back();
        size_t n = i.text.size();
        while (n > 0 && is_blank(i.text[n - 1])) --n;
        i.trimmed_length = n;
      }
    }
  }
  *block_size = (int)block;
  return true;
}

namespace {

// printf's integer rules: precision as minimum digits, '#' prefixes, sign
// flags, zero or blank padding to the width.
void put_integer(filter::Output& out, const Conversion& c, bool negative, uint64_t magnitude) {
  // 64 bits take 22 digits in octal, the longest of the three bases.
  char digits[32];
  char* end = digits + sizeof digits;
  char* p = end;
  unsigned base = c.letter == 'o' ? 8 : (c.letter == 'x' || c.letter == 'X') ? 16 : 10;
  const char* set = c.letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits are stored from the end of the buffer backwards. Zero produces none; it gets its one
  // '0' from the default precision of 1 below, while an explicit precision of 0 prints no digit,
  // as in printf.
  for (uint64_t v = magnitude; v; v /= base) *--p = set[v % base];
  int length = (int)(end - p);
  int precision = c.precision;
  if (precision < 0 && length == 0) precision = 1;
  int zeros = precision > length ? precision - length : 0;
  const char* prefix = "";
  if (c.letter == 'd' || c.letter == 'i') {
    prefix = negative ? "-" : c.plus ? "+" : c.space ? " " : "";
  } else if (c.alternate && c.letter == 'o') {
    // For octal, '#' asks for a leading 0, added only if the precision has not already supplied
    // one.
    if (zeros == 0 && (length == 0 || *p != '0')) zeros = 1;
  } else if (c.alternate && magnitude && base == 16) {
    prefix = c.letter == 'X' ? "0X" : "0x";
  }
  int prefix_length = (int)strlen(prefix);
  int total = prefix_length + zeros + length;
  int pad = c.width > total ? c.width - total : 0;
  // Zero padding gives way to '-' or to a precision. It goes between sign and digits: -42 with
  // "%06d" has a total of 3 and a pad of 3, which gives -00042.
  if (c.zero && !c.left && c.precision < 0) {
    zeros += pad;
    pad = 0;
  }
  if (!c.left)
    for (int i = 0; i < pad; ++i) out.put(' ');
  out.put(std::string_view(prefix, (size_t)prefix_length));
  for (int i = 0; i < zeros; ++i) out.put('0');
  out.put(std::string_view(p, (size_t)length));
  if (c.left)
    for (int i = 0; i < pad; ++i) out.put(' ');
}

void put_string(filter::Output& out, const Conversion& c, const char* s, size_t length) {
  // The precision cuts the text first; the width then pads what is left.
  if (c.precision >= 0 && (size_t)c.precision < length) length = (size_t)c.precision;
  size_t pad = c.width > 0 && (size_t)c.width > length ? (size_t)c.width - length : 0;
  if (!c.left)
    for (size_t i = 0; i < pad; ++i) out.put(' ');
  out.put(std::string_view(s, length));
  if (c.left)
    for (size_t i = 0; i < pad; ++i) out.put(' ');
}

// Text conversions ignore a precision meant for the original conversion.
void put_text_field(filter::Output& out, const Conversion& c, const char* s, size_t length) {
  // Without this, "%.1_c" would cut the three octal digits of byte 200, 310, to a single 3.
  Conversion plain = c;
  plain.precision = -1;
  put_string(out, plain, s, length);
}

constexpr const char* control_names[32] = {
    "nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs", "ht",  "lf",
    "vt",  "ff",  "cr",  "so",  "si",  "dle", "dc1", "dc2", "dc3", "dc4", "nak",
    "syn", "etb", "can", "em",  "sub", "esc", "fs",  "gs",  "rs",  "us",
};

// Integers are read in the host's byte order, as the data lies in memory.
uint64_t load_unsigned(const unsigned char* p, int bytes) {
  // memcpy because items may start at any offset in the block, where a direct load could be
  // misaligned. The default case relies on compile_unit letting no sizes but 1, 2 and 4 through.
  switch (bytes) {
    case 1: return p[0];
    case 2: { uint16_t v; memcpy(&v, p, 2); return v; }
    default: { uint32_t v; memcpy(&v, p, 4); return v; }
  }
}

int64_t load_signed(const unsigned char* p, int bytes) {
  switch (bytes) {
    // The cast brings in the sign: byte 0xff becomes -1.
    case 1: return (int8_t)p[0];
    case 2: { int16_t v; memcpy(&v, p, 2); return v; }
    default: { int32_t v; memcpy(&v, p, 4); return v; }
  }
}

// Reads the inputs as one continuous stream and shows it block by block. The public fields are set
// before run, which is called once: skip, length_limit and the list of names are used up on the
// way. block_size must be what finish_formats worked out for these formats, since show_block walks
// the buffers by the formats' own sizes.
class Dumper {
 public:
  Dumper(std::vector<Format> formats, int block_size, filter::Output& out)
      : formats_(std::move(formats)), block_size_(block_size), out_(out) {
    current_.assign((size_t)block_size, 0);
    previous_.assign((size_t)block_size, 0);
  }
  // Input may stop before the end of a file (-n).
  ~Dumper() {
    // Standard input is not closed here or in open_next.
    if (fd_ > 0) close(fd_);
  }
  Dumper(const Dumper&) = delete;
  Dumper& operator=(const Dumper&) = delete;

  int64_t skip = 0;
  // Negative means no limit. fill_block counts it down, and 0 means that no more input may be
  // read.
  int64_t length_limit = -1;
  bool show_all = false;

  int run(char** names);

 private:
  // DUP_FIRST: nothing to compare with yet. DUP_WAITING: the last block was shown, so an equal one
  // prints the "*". DUP_SUPPRESSING: the "*" is out and further equal blocks print nothing. With
  // show_all the state stays at DUP_FIRST.
  enum DupState { DUP_FIRST, DUP_WAITING, DUP_SUPPRESSING };

  bool open_next();
  size_t fill_block();
  void show_block(uint64_t address, uint64_t end_address);
  void print_item(const Item& item, const unsigned char* data, uint64_t address, bool beyond,
                  bool last_repetition);
  void print_end_addresses();

  std::vector<Format> formats_;
  int block_size_;
  filter::Output& out_;
  // previous_ holds the last full block for the comparison; the two trade places after each block.
  std::vector<unsigned char> current_, previous_;
  char** names_ = nullptr;
  bool reading_stdin_only_ = false;
  int fd_ = -1;
  const char* name_ = nullptr;
  // Address of the block being filled, with skipped bytes counted in.
  uint64_t address_ = 0;
  // Set only when the input ends inside a block; end_address_ then lies within that block.
  bool end_set_ = false;
  uint64_t end_address_ = 0;
  DupState dup_ = DUP_FIRST;
  int status_ = 0;
};

// Opens the next input and applies what is left of the skip count.
bool Dumper::open_next() {
  for (;;) {
    if (fd_ > 0) close(fd_);
    fd_ = -1;
    if (reading_stdin_only_) {
      // With no operands, a name_ already set shows that standard input has had its turn.
      if (name_) return false;
      name_ = "stdin";
      fd_ = 0;
    } else {
      if (!*names_) return false;
      name_ = *names_++;
      if (is_stdin_name(name_)) {
        fd_ = 0;
      } else {
        fd_ = open(name_, O_RDONLY);
        if (fd_ < 0) {
          // Flushed first so that the message appears after the output of the earlier inputs. The
          // remaining operands are still tried.
          out_.flush();
          report_errno("%s", name_);
          status_ = 1;
          continue;
        }
      }
    }
    if (skip > 0) {
      struct stat st;
      // A regular file no longer than the rest of the skip is passed over unread. With a skip of
      // 150 and two files of 100 bytes, the first leaves 50 and address 100; the second is entered
      // at offset 50, address 150.
      if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= skip) {
        skip -= st.st_size;
        address_ += (uint64_t)st.st_size;
        continue;
      }
      if (lseek(fd_, (off_t)skip, SEEK_CUR) < 0) {
        // Only ESPIPE leads to reading past the data; any other seek error ends the program.
        if (errno != ESPIPE) die_errno("%s", fd_ == 0 ? "stdin" : name_);
        // A pipe can only be read past.
        char discard[4096];
        while (skip > 0) {
          long n = filter::read_block(fd_, discard, skip < (int64_t)sizeof discard ? (size_t)skip : sizeof discard);
          if (n < 0) die_errno("%s", fd_ == 0 ? "stdin" : name_);
          if (n == 0) break;
          skip -= n;
          address_ += (uint64_t)n;
        }
        // The input ended before the skip was used up, so the rest carries over to the next one.
        if (skip > 0) continue;
      } else {
        address_ += (uint64_t)skip;
        skip = 0;
      }
    }
    return true;
  }
}

// Reads until the block is full, the length limit is used up or input ends.
size_t Dumper::fill_block() {
  size_t have = 0;
  // The loop runs on from one input into the next, so a block may hold the end of one file and the
  // start of another.
  while (have < (size_t)block_size_) {
    if (length_limit == 0) break;
    if (fd_ < 0 && !open_next()) break;
    size_t want = (size_t)block_size_ - have;
    // With a block of 16 and a limit of 20, the first call takes 16 bytes and the second asks for
    // 4, then stops with a short block.
    if (length_limit > 0 && (int64_t)want > length_limit) want = (size_t)length_limit;
    long n = filter::read_block(fd_, current_.data() + have, want);
    if (n < 0) {
      out_.flush();
      report_errno("%s", name_);
      status_ = 1;
      // A read error is reported and then treated as the end of that input, so the rest are still
      // shown.
      n = 0;
    }
    if (n == 0) {
      if (!open_next()) break;
      continue;
    }
    have += (size_t)n;
    if (length_limit > 0) length_limit -= n;
  }
  return have;
}

void Dumper::print_item(const Item& item, const unsigned char* data, uint64_t address, bool beyond,
                        bool last_repetition) {
  const Conversion& c = item.conversion;
  // An item past the end of the data prints blanks to its width, which keeps later columns in
  // line: "%04x " gives five blanks, four from the width and one from its text. Addresses and text
  // have no bytes and print as usual.
  if (beyond && item.bytes > 0) {
    put_text_field(out_, c, "", 0);
  } else {
    switch (item.kind) {
      case ITEM_ADDRESS:
      case ITEM_END_ADDRESS:
        put_integer(out_, c, false, address);
        break;
      case ITEM_CHAR: {
        char ch = (char)data[0];
        put_text_field(out_, c, &ch, 1);
        break;
      }
      case ITEM_PRINTABLE: {
        char ch = data[0] >= 32 && data[0] <= 126 ? (char)data[0] : '.';
        put_text_field(out_, c, &ch, 1);
        break;
      }
      case ITEM_ESCAPED: {
        unsigned char b = data[0];
        const char* escape = nullptr;
        switch (b) {
          case 0: escape = "\\0"; break;
          case 7: escape = "\\a"; break;
          case 8: escape = "\\b"; break;
          case 9: escape = "\\t"; break;
          case 10: escape = "\\n"; break;
          case 11: escape = "\\v"; break;
          case 12: escape = "\\f"; break;
          case 13: escape = "\\r"; break;
        }
        char text[8];
        if (escape) {
          // Each escape in the table is two characters long.
          put_text_field(out_, c, escape, 2);
        } else if (b >= 32 && b <= 126) {
          text[0] = (char)b;
          put_text_field(out_, c, text, 1);
        } else {
          snprintf(text, sizeof text, "%03o", b);
          put_text_field(out_, c, text, 3);
        }
        break;
      }
      case ITEM_NAMED: {
        unsigned char b = data[0];
        if (b < 32) {
          put_text_field(out_, c, control_names[b], strlen(control_names[b]));
        } else if (b == 127) {
          put_text_field(out_, c, "del", 3);
        } else if (b < 127) {
          char ch = (char)b;
          put_text_field(out_, c, &ch, 1);
        } else {
          // Bytes from 128 up have no name and appear in hex. The copy changes only the letter, so
          // the width and flags still apply.
          Conversion hex = c;
          hex.letter = 'x';
          put_integer(out_, hex, false, b);
        }
        break;
      }
      case ITEM_SIGNED: {
        int64_t v = load_signed(data, item.bytes);
        // The magnitude is formed in unsigned arithmetic: -5 gives 5, and the sign travels
        // separately.
        put_integer(out_, c, v < 0, v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v);
        break;
      }
      case ITEM_UNSIGNED:
        put_integer(out_, c, false, load_unsigned(data, item.bytes));
        break;
      case ITEM_FLOAT: {
        double v;
        // A float is widened to double, the type that snprintf's floating conversions expect.
        if (item.bytes == 4) {
          float f;
          memcpy(&f, data, 4);
          v = f;
        } else {
          memcpy(&v, data, 8);
        }
        // Widths and precisions are bounded, but may pass any fixed buffer.
        char text[512];
        int n = snprintf(text, sizeof text, c.float_format.c_str(), v);
        // snprintf returns the length it needed, so a result of 512 or more was cut and is
        // formatted again into a buffer of that size.
        if (n > 0 && (size_t)n < sizeof text) {
          out_.put(std::string_view(text, (size_t)n));
        } else if (n > 0) {
          std::string wide((size_t)n + 1, '\0');
          snprintf(wide.data(), wide.size(), c.float_format.c_str(), v);
          out_.put(std::string_view(wide.data(), (size_t)n));
        }
        break;
      }
      case ITEM_STRING: {
        // Never past the byte count, and no further than a NUL.
        const void* nul = memchr(data, 0, (size_t)item.bytes);
        // Only the display stops at the NUL; show_block still moves on by the full item.bytes.
        size_t n = nul ? (size_t)((const unsigned char*)nul - data) : (size_t)item.bytes;
        put_string(out_, c, (const char*)data, n);
        break;
      }
      case ITEM_TEXT:
        break;
    }
  }
  if (last_repetition && item.trimmed_length != std::string::npos)
    out_.put(std::string_view(item.text).substr(0, item.trimmed_length));
  else
    out_.put(item.text);
}

void Dumper::show_block(uint64_t address, uint64_t end_address) {
  for (const Format& f : formats_) {
    // Each format starts again at the head of the block. That is how -C prints the same 16 bytes
    // first in hex and then as characters.
    const unsigned char* data = current_.data();
    uint64_t at = address;
    for (const Unit& u : f.units) {
      if (u.has_end_address) continue;
      for (int r = 0; r < u.iterations; ++r) {
        bool last = r == u.iterations - 1;
        for (size_t k = 0; k < u.items.size(); ++k) {
          const Item& item = u.items[k];
          // end_address has meaning only once end_set_ is true; for full blocks run passes 0 and
          // it is ignored.
          bool beyond = end_set_ && at >= end_address;
          bool last_item = k + 1 == u.items.size();
          print_item(item, data, at, beyond, last && last_item);
          // data and at must move together, or addresses and the beyond test would no longer match
          // the bytes shown.
          data += item.bytes;
          at += (uint64_t)item.bytes;
        }
      }
    }
  }
}

void Dumper::print_end_addresses() {
  // After a short last block address_ still points at its start, so the end comes from
  // end_address_: 20 bytes in blocks of 16 leave address_ at 16 and end at 20. After a full last
  // block address_ is already the end.
  uint64_t address = end_set_ ? end_address_ : address_;
  // With no input and no skip, no end address is printed.
  if (!end_set_ && address == 0) return;
  for (const Format& f : formats_) {
    for (const Unit& u : f.units) {
      if (!u.has_end_address) continue;
      for (const Item& item : u.items) {
        if (item.kind == ITEM_END_ADDRESS || item.kind == ITEM_TEXT) {
          if (item.kind == ITEM_END_ADDRESS) put_integer(out_, item.conversion, false, address);
          out_.put(item.text);
        }
      }
    }
  }
}

int Dumper::run(char** names) {
  names_ = names;
  reading_stdin_only_ = !*names;
  // Must be handled apart: with a block of size 0 fill_block would return at once without reading.
  if (block_size_ == 0) {
    // Nothing but addresses and text: the input is only counted.
    size_t total = 0;
    if (open_next()) {
      char buffer[4096];
      for (;;) {
        long n = filter::read_block(fd_, buffer, sizeof buffer);
        if (n > 0) {
          // Counts no more of the last read than the limit still allows.
          if (length_limit >= 0 && total + (size_t)n > (size_t)length_limit) n = length_limit - (long)total;
          total += (size_t)n;
          if (length_limit >= 0 && (int64_t)total >= length_limit) break;
          continue;
        }
        if (!open_next()) break;
      }
    }
    // Added rather than assigned, since open_next has already counted the skipped bytes.
    address_ += total;
    print_end_addresses();
    out_.flush();
    return status_;
  }
  for (;;) {
    size_t have = fill_block();
    if (have < (size_t)block_size_) {
      if (have > 0) {
        if (dup_ == DUP_WAITING && !show_all && !memcmp(current_.data(), previous_.data(), have))
          out_.put("*\n");
        // After the swaps the tail still holds bytes of an older block. Zeros replace them, so an
        // item that straddles the end shows only real data: with 3 bytes and 2-byte items, the
        // second item is the third byte and a 0.
        memset(current_.data() + have, 0, (size_t)block_size_ - have);
        end_set_ = true;
        end_address_ = address_ + have;
        show_block(address_, end_address_);
      }
      break;
    }
    // Three equal blocks print the first, then "*", then nothing. The next different block is
    // shown and sets the state back to DUP_WAITING.
    bool equal = !show_all && dup_ != DUP_FIRST &&
                 !memcmp(current_.data(), previous_.data(), (size_t)block_size_);
    if (show_all || dup_ == DUP_FIRST) {
      show_block(address_, 0);
      if (!show_all) dup_ = DUP_WAITING;
    } else if (equal) {
      if (dup_ == DUP_WAITING) {
        out_.put("*\n");
        dup_ = DUP_SUPPRESSING;
      }
    } else {
      show_block(address_, 0);
      dup_ = DUP_WAITING;
    }
    // Suppressed blocks count as well, so the address after a "*" is the true one.
    address_ += (uint64_t)block_size_;
    // Makes this block the one to compare with, without copying; the old buffer is overwritten by
    // the next fill.
    current_.swap(previous_);
  }
  print_end_addresses();
  out_.flush();
  return status_;
}

}  // namespace

int dump(std::vector<Format> formats, int block, const DumpOptions& options, char** names,
         filter::Output& out) {
  Dumper dumper(std::move(formats), block, out);
  dumper.skip = options.skip;
  dumper.length_limit = options.length_limit;
  dumper.show_all = options.show_all;
  return dumper.run(names);
}

}  // namespace hexdump

namespace {

using hexdump::Format;

struct BuiltIn {
  char option;
  // Unused places hold nullptr and are passed over.
  const char* formats[3];
};

// The display options, as the format strings they stand for.
constexpr BuiltIn built_ins[] = {
    {'b', {"\"%07.7_Ax\\n\"", "\"%07.7_ax \"16/1 \"%03o \"\"\\n\"", nullptr}},
    {'c', {"\"%07.7_Ax\\n\"", "\"%07.7_ax \"16/1 \"%3_c \"\"\\n\"", nullptr}},
    {'d', {"\"%07.7_Ax\\n\"", "\"%07.7_ax \"8/2 \"  %05u \"\"\\n\"", nullptr}},
    {'o', {"\"%07.7_Ax\\n\"", "\"%07.7_ax \"8/2 \" %06o \"\"\\n\"", nullptr}},
    {'x', {"\"%07.7_Ax\\n\"", "\"%07.7_ax \"8/2 \"   %04x \"\"\\n\"", nullptr}},
    {'C',
     {"\"%08.8_Ax\\n\"", "\"%08.8_ax  \"8/1 \"%02x \"\"  \"8/1 \"%02x \"",
      "\"  |\"16/1 \"%_p\"\"|\\n\""}},
};

// Used when no option supplied a format: one format for the closing address, one for eight 2-byte
// hex words a line.
constexpr const char* default_formats[] = {"\"%07.7_Ax\\n\"", "\"%07.7_ax \"8/2 \"%04x \"\"\\n\""};

// A bad format ends the applet with its diagnostic.
void add_format_or_die(std::vector<Format>* formats, const char* text) {
  std::string error;
  if (!hexdump::add_format(formats, text, &error)) die_text(error.c_str());
}

void add_format_file(std::vector<Format>* formats, const char* path) {
  FILE* f = fopen_or_die(path, "r");
  char* line;
  while ((line = read_line(f)) != nullptr) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    // The whole line is passed, leading blanks included, so a diagnostic quotes it as written.
    // Blank lines and lines starting with '#' are left out.
    if (*p && *p != '#') add_format_or_die(formats, line);
    // Compiled formats keep their own copies of the text, so the line can be freed at once.
    free(line);
  }
  fclose(f);
}

}  // namespace

int hexdump_main(int argc, char** argv) {
  std::vector<Format> formats;
  hexdump::DumpOptions options;
  int option;
  reset_option_parser();
  while ((option = getopt(argc, argv, "bcdoxCe:f:n:s:v")) != -1) {
    bool handled = false;
    for (const BuiltIn& b : built_ins) {
      // Display options are looked up in the table first; the switch sees only the others. Formats
      // add up, so -C with -e shows each block through all of them.
      if (b.option != option) continue;
      for (const char* f : b.formats)
        if (f) add_format_or_die(&formats, f);
      handled = true;
    }
    if (handled) continue;
    switch (option) {
      case 'e': add_format_or_die(&formats, optarg); break;
      case 'f': add_format_file(&formats, optarg); break;
      case 'n':
        options.length_limit = (int64_t)parse_number_or_die(optarg, 0, 0, 0x7fffffff, nullptr);
        break;
      case 's':
        // Suffixes are accepted for the skip but not for -n.
        options.skip = (int64_t)parse_number_or_die(optarg, 0, 0, 0x7fffffff, block_suffixes);
        break;
      case 'v': options.show_all = true; break;
      default: show_usage();
    }
  }
  // A -f file with nothing but comments also ends up here, while -e with an empty string does not,
  // as it adds a format without units.
  if (formats.empty())
    for (const char* f : default_formats) add_format_or_die(&formats, f);
  int block;
  std::string error;
  // Runs once all options are read, because the block size depends on every format.
  if (!hexdump::finish_formats(&formats, &block, &error)) die_text(error.c_str());

  filter::Output out;
  int status = hexdump::dump(std::move(formats), block, options, argv + optind, out);
  flush_stdout_and_exit(status);
}
