// chmod-style mode texts: an octal number, or clauses such as u+x,go-w,a=r.
#include <string.h>
#include <sys/stat.h>

#include "vorbix/filetree.h"

namespace {

// Pairs a letter with the bits it selects. A clause ORs its who letters into a mask and its
// permission letters into bits, and the AND of the two is what gets applied: u+s is 06000 & 04700
// = 04000.
struct ModeLetter {
  char letter;
  mode_t bits;
};

constexpr ModeLetter who_letters[] = {
    {'a', 07777}, {'u', 04700}, {'g', 02070}, {'o', 00007},
};
constexpr ModeLetter permission_letters[] = {
    {'r', 0444}, {'w', 0222}, {'x', 0111}, {'X', 0111}, {'s', 06000}, {'t', 01000},
};

template <size_t N>
const ModeLetter* find_letter(const ModeLetter (&table)[N], char c) {
  if (c == '\0') return nullptr;
  for (const ModeLetter& entry : table)
    if (entry.letter == c) return &entry;
  return nullptr;
}

bool is_operator(char c) {
  return c == '+' || c == '-' || c == '=';
}

// The bits of one class of mode (u, g or o) spread over all three classes.
mode_t copy_class(mode_t mode, char letter) {
  // For 0750 and 'g' the class digit is 5, giving 0555; the caller's who mask then cuts that down,
  // so o=g yields 0005.
  int shift = letter == 'u' ? 6 : letter == 'g' ? 3 : 0;
  mode_t bits = (mode >> shift) & 7;
  mode_t result = 0;
  if (bits & 4) result |= 0444;
  if (bits & 2) result |= 0222;
  if (bits & 1) result |= 0111;
  return result;
}

long parse_octal_mode(const char* text) {
  long value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '7') return -1;
    value = value * 8 + (*text - '0');
    // Checked per digit, so a long text cannot overflow value.
    if (value > 07777) return -1;
  }
  return value;
}

}  // namespace

// Returns -1 for malformed text. Clauses keep the file-type bits of current and empty text returns
// it unchanged, while an octal text ignores current.
long parse_mode(const char* text, mode_t current) {
  if (*text >= '0' && *text <= '7') return parse_octal_mode(text);

  mode_t mode = current;
  // Read only when a clause without who letters needs it.
  bool have_umask = false;
  mode_t process_umask = 0;
  const char* p = text;
  while (*p) {
    if (*p == ',') {
      ++p;
      continue;
    }
    mode_t who = 0;
    for (const ModeLetter* w; (w = find_letter(who_letters, *p)); ++p) who |= w->bits;
    if (!is_operator(*p)) return -1;
    while (is_operator(*p)) {
      char op = *p++;
      // Taken before '=' clears anything, so u=u still copies the old bits.
      mode_t before = mode;
      if (op == '=') mode &= ~(who ? who : mode_t(07777));
      mode_t bits = 0;
      if (*p == 'u' || *p == 'g' || *p == 'o') {
        bits = copy_class(before, *p++);
        if (*p && *p != ',' && !is_operator(*p)) return -1;
      } else {
        for (const ModeLetter* l; (l = find_letter(permission_letters, *p)); ++p) {
          // X looks at the mode as changed so far: u+x,g+X turns 0644 into 0754.
          if (l->letter == 'X' && !S_ISDIR(current) && !(before & 0111)) continue;
          bits |= l->bits;
        }
      }
      if (who) {
        bits &= who;
      } else {
        if (!have_umask) {
          // umask can only be read by setting it, so it is put back at once.
          process_umask = umask(0);
          umask(process_umask);
          have_umask = true;
        }
        // Under umask 022, a plain +w adds only 0200.
        bits &= ~process_umask & 07777;
      }
      if (op == '-')
        mode &= ~bits;
      else
        mode |= bits;
    }
    if (*p && *p != ',') return -1;
  }
  return long(mode);
}
