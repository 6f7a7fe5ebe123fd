// awk values: the hash table behind variables, arrays, functions and
// streams; numbers, texts and numeric input strings with their cached
// conversions; assignment and the side effects of the special variables.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "text/awk/awk.h"
#include "vorbix/diag.h"
#include "vorbix/text.h"

namespace {

// Bucket counts after each growth; a table never grows past the last.
constexpr uint32_t TABLE_SIZES[] = {251, 1021, 4093, 16381, 65521};
constexpr uint32_t FIRST_TABLE_SIZE = 61;
constexpr double TWO_63 = 9223372036854775808.0;

// Tables of many items also get an index: a second, growing bucket array
// with chains of its own through index_next. Below this size the order
// chains are short enough to search.
constexpr uint32_t INDEX_THRESHOLD = 256;
constexpr uint64_t GOLDEN = 0x9E3779B97F4A7C15ull;

// The index key of a name: a decimal integer (what counting loops use as
// subscripts) is its own value, so that consecutive subscripts land in
// consecutive index buckets and their items are visited in memory order;
// any other name is its spread hash.
uint64_t index_key(const char* name, uint32_t hash) {
  const char* p = name;
  bool negative = *p == '-';
  if (negative) ++p;
  if (*p >= '1' && *p <= '9') {
    uint64_t v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 18) {
      v = v * 10 + (uint64_t)(*p++ - '0');
      ++digits;
    }
    if (!*p) return negative ? ~v : v;
  } else if (p[0] == '0' && !p[1] && !negative) {
    return 0;
  }
  return (uint64_t)hash * GOLDEN;
}

// Low bits as they are (dense ranges stay dense), the high part mixed in
// (strided subscripts still spread).
inline uint32_t index_bucket(const AwkTable* t, uint64_t key) {
  return (uint32_t)((key + (key >> t->index_bits) * GOLDEN) & t->index_mask);
}

void index_put(AwkTable* t, AwkItem* item) {
  AwkItem** head = &t->index[index_bucket(t, index_key(item->name(), item->hash))];
  item->index_next = *head;
  *head = item;
}

void index_resize(AwkTable* t, uint32_t bits) {
  AwkItem** old = t->index;
  uint32_t old_size = old ? t->index_mask + 1 : 0;
  t->index = static_cast<AwkItem**>(zalloc_or_die(sizeof(AwkItem*) << bits));
  t->index_bits = bits;
  t->index_mask = (1u << bits) - 1;
  if (old) {
    for (uint32_t i = 0; i < old_size; ++i) {
      for (AwkItem* item = old[i]; item;) {
        AwkItem* next = item->index_next;
        index_put(t, item);
        item = next;
      }
    }
    free(old);
  } else {
    for (uint32_t b = 0; b < t->buckets; ++b)
      for (AwkItem* item = t->bucket[b]; item; item = item->chain) index_put(t, item);
  }
}

void index_remove(AwkTable* t, AwkItem* item) {
  AwkItem** link = &t->index[index_bucket(t, index_key(item->name(), item->hash))];
  while (*link != item) link = &(*link)->index_next;
  *link = item->index_next;
}

inline AwkItem* find_indexed(AwkTable* t, const char* name, size_t length, uint32_t h,
                             uint64_t key) {
  for (AwkItem* item = t->index[index_bucket(t, key)]; item; item = item->index_next)
    if (item->hash == h && item->name_length == length && memcmp(item->name(), name, length) == 0)
      return item;
  return nullptr;
}

// Items of short names come from slabs, one free list per slot size: a
// table of millions of subscripts then costs no allocator call and no
// allocator header per element. Slabs live as long as the process (or until
// awk_reset_state); a freed item goes back to its list. The address
// sanitizer sees every item on its own instead, so that it still catches a
// use after free.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool POOL_ITEMS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool POOL_ITEMS = false;
#else
constexpr bool POOL_ITEMS = true;
#endif
#else
constexpr bool POOL_ITEMS = true;
#endif
constexpr size_t SLOT_STEP = 16;
// The smallest slot holds an item with a name of up to 7 bytes.
constexpr size_t SLOT_BASE = (sizeof(AwkItem) + 8 + SLOT_STEP - 1) / SLOT_STEP * SLOT_STEP;
constexpr size_t SLOT_CLASSES = 4;
constexpr size_t SLOT_LARGEST = SLOT_BASE + (SLOT_CLASSES - 1) * SLOT_STEP;
// Slabs start small (a short program touches a few dozen items) and double
// up to the largest size.
constexpr size_t FIRST_SLAB_BYTES = 8 * 1024;
constexpr size_t LARGEST_SLAB_BYTES = 256 * 1024;
static_assert(SLOT_BASE % alignof(AwkItem) == 0 && SLOT_STEP % alignof(AwkItem) == 0);

struct FreeSlot {
  FreeSlot* next;
};
struct Slab {
  Slab* next;
  // Slots follow, from SLAB_HEADER on.
};
constexpr size_t SLAB_HEADER = (sizeof(Slab) + SLOT_STEP - 1) / SLOT_STEP * SLOT_STEP;

struct ItemPool {
  FreeSlot* free[SLOT_CLASSES];
  Slab* slabs;
  char* bump;
  size_t left;
  size_t next_slab_bytes;
};
ItemPool item_pool;

// The slot class of an item with this name length, or SLOT_CLASSES when
// the item is allocated on its own.
inline size_t slot_class(size_t name_length) {
  size_t bytes = sizeof(AwkItem) + name_length + 1;
  if (!POOL_ITEMS || bytes > SLOT_LARGEST) return SLOT_CLASSES;
  return bytes <= SLOT_BASE ? 0 : (bytes - SLOT_BASE + SLOT_STEP - 1) / SLOT_STEP;
}

AwkItem* allocate_item(size_t name_length) {
  size_t c = slot_class(name_length);
  if (c == SLOT_CLASSES)
    return static_cast<AwkItem*>(zalloc_or_die(sizeof(AwkItem) + name_length + 1));
  void* slot;
  if (FreeSlot* f = item_pool.free[c]) {
    item_pool.free[c] = f->next;
    slot = f;
  } else {
    size_t bytes = SLOT_BASE + c * SLOT_STEP;
    if (item_pool.left < bytes) {
      size_t slab_bytes = item_pool.next_slab_bytes ? item_pool.next_slab_bytes : FIRST_SLAB_BYTES;
      if (slab_bytes < LARGEST_SLAB_BYTES) item_pool.next_slab_bytes = slab_bytes * 2;
      Slab* slab = static_cast<Slab*>(alloc_or_die(slab_bytes));
      slab->next = item_pool.slabs;
      item_pool.slabs = slab;
      item_pool.bump = reinterpret_cast<char*>(slab) + SLAB_HEADER;
      item_pool.left = slab_bytes - SLAB_HEADER;
    }
    slot = item_pool.bump;
    item_pool.bump += bytes;
    item_pool.left -= bytes;
  }
  memset(slot, 0, sizeof(AwkItem));
  return static_cast<AwkItem*>(slot);
}

void free_item(AwkItem* item) {
  awk_clear_value(&item->value);
  size_t c = slot_class(item->name_length);
  if (c == SLOT_CLASSES) {
    free(item);
    return;
  }
  FreeSlot* f = reinterpret_cast<FreeSlot*>(item);
  f->next = item_pool.free[c];
  item_pool.free[c] = f;
}

void release_item_pool() {
  for (Slab* slab = item_pool.slabs; slab;) {
    Slab* next = slab->next;
    free(slab);
    slab = next;
  }
  item_pool = ItemPool{};
}

void grow_table(AwkTable* t);

// awk_hash, and the length of the name on the way.
inline uint32_t hash_and_length(const char* name, size_t* length) {
  uint32_t h = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  for (; *p; ++p) h = h * 63 + *p;
  *length = (size_t)(p - reinterpret_cast<const unsigned char*>(name));
  return h;
}

// Inline in both callers: their lookups that find the item are the common
// case and cost little more than the call.
inline __attribute__((always_inline)) AwkItem* find_or_add(AwkTable* t, const char* name,
                                                           size_t length, uint32_t h,
                                                           uint64_t key, bool* created) {
  if (t->index) {
    if (AwkItem* item = find_indexed(t, name, length, h, key)) {
      if (created) *created = false;
      return item;
    }
  } else {
    for (AwkItem* item = t->bucket[h % t->buckets]; item; item = item->chain) {
      if (item->hash == h && item->name_length == length &&
          memcmp(item->name(), name, length) == 0) {
        if (created) *created = false;
        return item;
      }
    }
  }
  if (++t->count > 8 * t->buckets && t->growth < sizeof TABLE_SIZES / sizeof TABLE_SIZES[0])
    grow_table(t);
  awk_charge(sizeof(AwkItem) + length + 1);
  AwkItem* item = allocate_item(length);
  memcpy(reinterpret_cast<char*>(item + 1), name, length + 1);
  item->hash = h;
  item->name_length = (uint32_t)length;
  AwkItem** head = &t->bucket[h % t->buckets];
  item->chain = *head;
  *head = item;
  t->name_total += length + 1;
  if (!t->index) {
    if (t->count >= INDEX_THRESHOLD) index_resize(t, 10);  // sees the new item too
  } else {
    if (t->count > t->index_mask) index_resize(t, t->index_bits + 1);  // the old items
    AwkItem** slot = &t->index[index_bucket(t, key)];
    item->index_next = *slot;
    *slot = item;
  }
  if (created) *created = true;
  return item;
}

void grow_table(AwkTable* t) {
  uint32_t new_count = TABLE_SIZES[t->growth++];
  AwkItem** fresh = static_cast<AwkItem**>(zalloc_or_die(sizeof(AwkItem*) * new_count));
  // Old buckets from 0 up, each chain from its head, every item to the head
  // of its new chain: this fixes the order for-in sees.
  for (uint32_t b = 0; b < t->buckets; ++b) {
    AwkItem* item = t->bucket[b];
    while (item) {
      AwkItem* next = item->chain;
      AwkItem** head = &fresh[item->hash % new_count];
      item->chain = *head;
      *head = item;
      item = next;
    }
  }
  free(t->bucket);
  t->bucket = fresh;
  t->buckets = new_count;
}

// Writes to a value that assignment is about to replace: the text goes,
// only the lasting flags stay.
void prepare_assignment(AwkValue* v) {
  if (v->text && !(v->flags & (VF_FIELD_TEXT | VF_CONSTANT))) free(v->text);
  v->text = nullptr;
  v->flags = (v->flags & (VF_ARRAY | VF_SPECIAL | VF_WALKING | VF_ALIAS | VF_ASSIGNED)) |
             VF_ASSIGNED;
}

void after_assignment(AwkValue* v) {
  if (v->flags & VF_SPECIAL) awk_apply_special(v);
}

AwkValue* make_special(const char* name) {
  AwkValue* v = awk_global(name);
  v->flags |= VF_SPECIAL;
  return v;
}

// strtod, with plain decimal integers (the common input) done directly;
// up to 15 digits the result is exact either way.
double parse_number(const char* text, char** end) {
  const char* p = text;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  const char* digits = p;
  uint64_t value = 0;
  while (*p >= '0' && *p <= '9' && p - digits < 16) value = value * 10 + (uint64_t)(*p++ - '0');
  size_t n = (size_t)(p - digits);
  if (n == 0 || n > 15 || *p == '.' || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X' ||
      (n > 1 && *digits == '0' && (digits[1] == 'x' || digits[1] == 'X')))
    return strtod(text, end);
  *end = const_cast<char*>(p);
  double d = (double)value;
  return negative ? -d : d;
}

struct FormatCheck {
  char conversion;
  bool ok;
  const char* problem;
};

}  // namespace

bool awk_format_spec_ok(const char* spec, size_t length) {
  size_t i = 0;
  while (i < length && memchr("-+ #0", spec[i], 5)) ++i;
  for (int part = 0; part < 2; ++part) {
    if (part == 1) {
      if (i == length || spec[i] != '.') break;
      ++i;
    }
    size_t number = 0;
    for (; i < length && spec[i] >= '0' && spec[i] <= '9'; ++i) {
      number = number * 10 + (size_t)(spec[i] - '0');
      if (number > AWK_MAX_FORMAT_WIDTH) return false;
    }
  }
  return i == length;
}

namespace {

// Exactly one conversion, and it ends the format: anything else would hand
// the C formatter arguments it does not expect.
FormatCheck check_number_format(const char* format) {
  FormatCheck r{0, false, "Invalid format specifier"};
  int conversions = 0;
  const char* last = nullptr;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    const char* spec = ++p;
    while (*p && strchr("-+ #0123456789.", *p)) ++p;
    if (!awk_format_spec_ok(spec, (size_t)(p - spec))) return r;
    if (*p == '$') {
      r.problem = "%n$ formats are not supported";
      return r;
    }
    if (*p == '*') {
      r.problem = "%*x formats are not supported";
      return r;
    }
    if (!*p) return r;
    ++conversions;
    last = p;
  }
  if (conversions != 1 || !last || last[1] != '\0' || !strchr("diouxXeEfFgGaA", *last)) return r;
  r.conversion = *last;
  r.ok = true;
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

uint32_t awk_hash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = h * 63 + *p;
  return h;
}

AwkTable* awk_table_new() {
  AwkTable* t = static_cast<AwkTable*>(zalloc_or_die(sizeof(AwkTable)));
  t->buckets = FIRST_TABLE_SIZE;
  t->bucket = static_cast<AwkItem**>(zalloc_or_die(sizeof(AwkItem*) * FIRST_TABLE_SIZE));
  return t;
}

AwkItem* awk_table_find(AwkTable* t, const char* name) {
  size_t length;
  uint32_t h = hash_and_length(name, &length);
  if (t->index) return find_indexed(t, name, length, h, index_key(name, h));
  for (AwkItem* item = t->bucket[h % t->buckets]; item; item = item->chain)
    if (item->hash == h && item->name_length == length && memcmp(item->name(), name, length) == 0)
      return item;
  return nullptr;
}

AwkItem* awk_table_find_or_add(AwkTable* t, const char* name, bool* created) {
  size_t length;
  uint32_t h = hash_and_length(name, &length);
  return find_or_add(t, name, length, h, t->index ? index_key(name, h) : 0, created);
}

AwkItem* awk_table_find_or_add_integer(AwkTable* t, long long value, bool* created) {
  char name[24];
  size_t length = awk_format_integer(value, name);
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = h * 63 + (unsigned char)name[i];
  uint64_t key = 0;
  if (t->index) {
    // index_key of the text, without reading it back: decimal integers of
    // up to 18 digits are their own key.
    unsigned long long u =
        value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
    if (u >= 1000000000000000000ull) key = index_key(name, h);
    else key = value < 0 ? ~(uint64_t)u : (uint64_t)u;
  }
  return find_or_add(t, name, length, h, key, created);
}

void awk_table_remove(AwkTable* t, const char* name) {
  uint32_t h = awk_hash(name);
  for (AwkItem** link = &t->bucket[h % t->buckets]; *link; link = &(*link)->chain) {
    AwkItem* item = *link;
    if (item->hash == h && strcmp(item->name(), name) == 0) {
      *link = item->chain;
      if (t->index) index_remove(t, item);
      --t->count;
      t->name_total -= item->name_length + 1;
      free_item(item);
      return;
    }
  }
}

void awk_table_clear(AwkTable* t) {
  for (uint32_t b = 0; b < t->buckets; ++b) {
    AwkItem* item = t->bucket[b];
    while (item) {
      AwkItem* next = item->chain;
      free_item(item);
      item = next;
    }
    t->bucket[b] = nullptr;
  }
  t->count = 0;
  t->name_total = 0;
  free(t->index);
  t->index = nullptr;
  t->index_mask = 0;
  t->index_bits = 0;
}

void awk_table_free(AwkTable* t) {
  if (!t) return;
  awk_table_clear(t);
  free(t->bucket);
  free(t);
}

// ---------------------------------------------------------------------------
// Values

AwkValue* awk_global(const char* name) {
  return &awk_table_find_or_add(awk.globals, name)->value;
}

void awk_clear_value_slow(AwkValue* v) {
  if (v->text && !(v->flags & (VF_FIELD_TEXT | VF_CONSTANT))) free(v->text);
  if ((v->flags & VF_ARRAY) && !(v->flags & VF_ALIAS)) awk_table_free(v->extra.table);
  v->flags = 0;
  v->text = nullptr;
  v->number = 0;
  v->extra.table = nullptr;
}

void awk_set_number_slow(AwkValue* v, double number) {
  prepare_assignment(v);
  v->flags |= VF_NUMBER;
  v->number = number;
  after_assignment(v);
}

void awk_set_text_length(AwkValue* v, const char* text, size_t length) {
  awk_charge(length);
  char* old = v->text;
  if (length && old && !(v->flags & (VF_FIELD_TEXT | VF_CONSTANT))) {
    // A text of about the same length (the keys a for-in loop hands its
    // variable one after the other) goes into the old text's storage; a
    // much longer old text is let go instead of pinned.
    size_t old_length = strnlen(old, length + 32);
    if (old_length >= length && old_length < length + 32) {
      memmove(old, text, length);
      old[length] = '\0';
      v->text = nullptr;
      prepare_assignment(v);
      v->text = old;
      after_assignment(v);
      return;
    }
  }
  char* copy = length ? strndup_or_die(text, length) : nullptr;
  prepare_assignment(v);
  v->text = copy;
  after_assignment(v);
}

void awk_set_text(AwkValue* v, const char* text) { awk_set_text_length(v, text, strlen(text)); }

void awk_set_input_text(AwkValue* v, const char* text, size_t length) {
  awk_charge(length);
  char* copy = length ? strndup_or_die(text, length) : nullptr;
  prepare_assignment(v);
  v->text = copy;
  v->flags |= VF_INPUT;
  after_assignment(v);
}

void awk_take_text(AwkValue* v, char* text) {
  prepare_assignment(v);
  if (text && !*text) {
    free(text);
    text = nullptr;
  }
  v->text = text;
  after_assignment(v);
}

void awk_copy_value(AwkValue* to, const AwkValue* from) {
  if (to == from) {
    // "$1 = $1" still rebuilds the record.
    after_assignment(to);
    return;
  }
  if (awk.limits && from->text) awk_charge(strlen(from->text));
  char* copy = from->text ? strdup_or_die(from->text) : nullptr;
  uint32_t kept = from->flags & ~(VF_ARRAY | VF_SPECIAL | VF_WALKING | VF_FIELD_TEXT | VF_ALIAS |
                                  VF_ASSIGNED | VF_CONSTANT);
  double number = from->number;
  prepare_assignment(to);
  to->flags |= kept;
  to->number = number;
  to->text = copy;
  after_assignment(to);
}

double awk_number_slow(AwkValue* v) {
  v->flags |= VF_CACHED;
  const char* text = v->text;
  if (!text || !*text) {
    v->flags &= ~VF_INPUT;
    v->number = 0;
    return 0;
  }
  char* end;
  v->number = parse_number(text, &end);
  if (v->flags & VF_INPUT) {
    bool numeric = end != text;
    for (; numeric && *end; ++end) {
      if (*end == ' ' || *end == '\t') continue;
      if (end[0] == '\\' && end[1] == '\n') {
        ++end;
        continue;
      }
      numeric = false;
    }
    if (!numeric) v->flags &= ~VF_INPUT;
  }
  return v->number;
}

// A number whose text is not cached yet.
const char* awk_text_slow(AwkValue* v) {
  // CONVFMT holding a number (CONVFMT = 3.5) needs a format for its own text.
  const char* format = v == awk.convfmt ? "%.6g" : awk_text(awk.convfmt);
  const char* text = awk_number_to_text(v->number, format);
  if (v->text && !(v->flags & (VF_FIELD_TEXT | VF_CONSTANT))) free(v->text);
  v->flags &= ~VF_FIELD_TEXT;
  v->text = strdup_or_die(text);
  v->flags |= VF_CACHED;
  return v->text;
}

bool awk_is_numeric(AwkValue* v) {
  awk_number(v);
  return (v->flags & (VF_NUMBER | VF_INPUT)) || !(v->flags & VF_ASSIGNED);
}

bool awk_truth(AwkValue* v) {
  if (awk_is_numeric(v)) return v->number != 0;
  return v->text && *v->text;
}

AwkTable* awk_make_array(AwkValue* v) {
  while ((v->flags & VF_ALIAS) && v->extra.target) v = v->extra.target;
  if (!(v->flags & VF_ARRAY)) {
    v->flags |= VF_ARRAY;
    v->extra.table = awk_table_new();
  }
  return v->extra.table;
}

long long awk_to_int64(double d) {
  if (d != d) return 0;
  if (d >= TWO_63) return INT64_MAX;
  if (d <= -TWO_63) return INT64_MIN;
  return (long long)d;
}

double awk_int(double d) {
  if (!isfinite(d) || fabs(d) >= TWO_63) return d;
  return (double)(long long)d;
}

namespace {

// "00" to "99": two digits per division.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324"
    "25262728293031323334353637383940414243444546474849"
    "50515253545556575859606162636465666768697071727374"
    "75767778798081828384858687888990919293949596979899";

}  // namespace

size_t awk_format_integer(long long value, char* out) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  // Through the unsigned magnitude, so that INT64_MIN needs no care.
  unsigned long long u = value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
  while (u >= 100) {
    unsigned pair = (unsigned)(u % 100);
    u /= 100;
    p -= 2;
    p[0] = DIGIT_PAIRS[2 * pair];
    p[1] = DIGIT_PAIRS[2 * pair + 1];
  }
  if (u >= 10) {
    p -= 2;
    p[0] = DIGIT_PAIRS[2 * u];
    p[1] = DIGIT_PAIRS[2 * u + 1];
  } else {
    *--p = (char)('0' + u);
  }
  size_t length = 0;
  if (value < 0) out[length++] = '-';
  size_t n = (size_t)(end - p);
  memcpy(out + length, p, n);
  length += n;
  out[length] = '\0';
  return length;
}

void awk_number_to_text(double number, const char* format, std::string* out) {
  char buffer[240];
  if (awk_is_integral(number)) {
    size_t n = awk_format_integer((long long)number, buffer);
    out->assign(buffer, n);
    return;
  }
  FormatCheck check = check_number_format(format);
  if (!check.ok) awk_runtime_error(check.problem);
  if (strchr("diouxX", check.conversion)) {
    // Integer conversions go through 64 bits, clamped; what cannot be an
    // integer at all (NaN, infinities) is printed as a float.
    std::string f(format, strlen(format) - 1);
    if (!isfinite(number)) {
      f += 'f';
      snprintf(buffer, sizeof buffer, f.c_str(), number);
    } else {
      f += "ll";
      f += check.conversion;
      snprintf(buffer, sizeof buffer, f.c_str(), awk_to_int64(number));
    }
  } else {
    snprintf(buffer, sizeof buffer, format, number);
  }
  out->assign(buffer);
}

const char* awk_number_to_text(double number, const char* format) {
  static char buffer[240];
  if (awk_is_integral(number)) {
    awk_format_integer((long long)number, buffer);
    return buffer;
  }
  std::string text;
  awk_number_to_text(number, format, &text);
  copy_bounded(buffer, text.c_str(), sizeof buffer);
  return buffer;
}

void awk_apply_special(AwkValue* v) {
  if (v == awk.nf) {
    long long n = awk_to_int64(awk_number(v));
    if (n < 0) awk_runtime_error("NF set to negative value");
    awk_set_nf(n);
  } else if (v == awk.record) {
    awk.record_split = false;
  } else if (v == awk.fs) {
    if (!awk.record_split) awk_split_record();
    awk_compile_separator(&awk.fs_separator, awk_text(v));
  } else if (v == awk.rs) {
    const char* text = awk_text(v);
    awk_compile_separator(&awk.rs_separator, text);
    awk.paragraph_mode = !*text;
  } else if (v == awk.ignorecase) {
    awk.ignore_case = awk_truth(v);
  } else {
    // A field: NF grows to cover it and $0 is rebuilt either way.
    long long index = (long long)v->extra.index;
    if (!awk.record_split) awk_split_record();
    long long nf = awk_to_int64(awk_number(awk.nf));
    awk_set_nf(index > nf ? index : nf);
  }
}

void awk_set_errno(int error) { awk_set_number(awk.errno_var, error); }

void awk_init_state() {
  awk.globals = awk_table_new();
  awk.functions = awk_table_new();
  awk.streams = awk_table_new();
  awk_set_text(awk.convfmt = awk_global("CONVFMT"), "%.6g");
  awk_set_text(awk.ofmt = awk_global("OFMT"), "%.6g");
  awk_set_text(awk.fs = awk_global("FS"), " ");
  awk_set_text(awk.ofs = awk_global("OFS"), " ");
  awk_set_text(awk.ors = awk_global("ORS"), "\n");
  awk_set_text(awk.rs = awk_global("RS"), "\n");
  awk_set_text(awk.rt = awk_global("RT"), "");
  awk_set_text(awk.filename = awk_global("FILENAME"), "");
  awk_set_text(awk.subsep = awk_global("SUBSEP"), "\x1c");
  awk.record = make_special("$");
  awk.record->flags |= VF_ASSIGNED;
  const char* const zeros[] = {"ARGIND", "ARGC", "ARGV", "ERRNO", "FNR", "NR", "NF"};
  AwkValue** slots[] = {&awk.argind, &awk.argc, &awk.argv, &awk.errno_var,
                        &awk.fnr,    &awk.nr,   &awk.nf};
  for (size_t i = 0; i < sizeof zeros / sizeof zeros[0]; ++i)
    awk_set_number(*slots[i] = awk_global(zeros[i]), 0);
  awk.nf->flags |= VF_SPECIAL;
  awk_set_number(awk.ignorecase = awk_global("IGNORECASE"), 0);
  awk.ignorecase->flags |= VF_SPECIAL;
  awk_set_number(awk.environ = awk_global("ENVIRON"), 0);
  awk.rstart = awk_global("RSTART");
  awk.rlength = awk_global("RLENGTH");
  awk.fs->flags |= VF_SPECIAL;
  awk.rs->flags |= VF_SPECIAL;
  awk_compile_separator(&awk.fs_separator, " ");
  awk_compile_separator(&awk.rs_separator, "\n");
  awk.record_split = true;
  awk.seed = 1;
  awk.main_input.fd = -1;

  struct rlimit limit;
  size_t stack = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < stack)
    stack = (size_t)limit.rlim_cur;
  // Leave room for the C library (regexec, printf) below the deepest frame.
  awk.stack_limit = stack > (1u << 20) ? stack - (512u << 10) : stack / 2;
}

void awk_reset_state() {
  awk_free_compiled();
  for (uint32_t b = 0; awk.streams && b < awk.streams->buckets; ++b) {
    for (AwkItem* item = awk.streams->bucket[b]; item; item = item->chain) {
      AwkStream* s = static_cast<AwkStream*>(item->value.extra.stream);
      if (!s) continue;
      if (s->file && s->file != stdin && s->file != stdout && s->file != stderr)
        s->pipe ? pclose(s->file) : fclose(s->file);
      else if (!s->file && s->fd > 2)
        close(s->fd);
      free(s->buffer);
      free(s);
      item->value.extra.stream = nullptr;
    }
  }
  awk_table_free(awk.params);
  awk_table_free(awk.globals);
  awk_table_free(awk.functions);
  awk_table_free(awk.streams);
  release_item_pool();
  for (uint32_t i = 0; i < awk.field_chunk_count; ++i) {
    for (uint32_t j = 0; j < FIELD_CHUNK; ++j) awk_clear_value(&awk.field_chunks[i][j]);
    free(awk.field_chunks[i]);
  }
  free(awk.field_chunks);
  free(awk.field_buffer);
  awk_free_separator(&awk.fs_separator);
  awk_free_separator(&awk.rs_separator);
  awk_free_separator(&awk.split_separator);
  free(awk.split_separator_text);
  free(awk.main_input.buffer);
  free(awk.split_starts);
  free(awk.record_buffer);
  free(awk.record_spare);
  memset(&awk, 0, sizeof awk);
}
