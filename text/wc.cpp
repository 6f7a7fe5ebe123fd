// wc: counts of lines, words, characters, bytes and the longest line width.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filter_io.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"

namespace {

constexpr size_t BLOCK = 128 * 1024;

// Counts in output order; 64-bit so that files above 4 GiB count right.
enum { COUNT_LINES, COUNT_WORDS, COUNT_CHARS, COUNT_BYTES, COUNT_LONGEST, COUNT_KINDS };

// Byte classes for the word count: a word is a run that starts at a
// printable non-blank and ends at white space; other bytes change nothing.
enum : uint8_t { CLASS_OTHER, CLASS_SPACE, CLASS_NEWLINE, CLASS_WORD };

struct ByteClasses {
  uint8_t of[256];
};

constexpr ByteClasses make_classes() {
  // Zero initialization makes each byte not set below CLASS_OTHER, which covers the remaining
  // control bytes and everything from 0x7f up.
  ByteClasses t{};
  for (int c = 0x21; c < 0x7f; ++c) t.of[c] = CLASS_WORD;
  t.of[(int)' '] = CLASS_SPACE;
  t.of[(int)'\t'] = CLASS_SPACE;
  t.of[(int)'\v'] = CLASS_SPACE;
  t.of[(int)'\f'] = CLASS_SPACE;
  t.of[(int)'\r'] = CLASS_SPACE;
  t.of[(int)'\n'] = CLASS_NEWLINE;
  return t;
}
constexpr ByteClasses byte_classes = make_classes();

struct Counts {
  uint64_t value[COUNT_KINDS] = {};
};

// Returns false after a read error (already reported).
bool count_fd(int fd, unsigned selected, Counts* c, char* block) {
  // Bytes alone of a regular file: its size says it all.
  if (selected == (1u << COUNT_BYTES)) {
    struct stat st;
    off_t here = lseek(fd, 0, SEEK_CUR);
    // The descriptor may already stand partway into the file, so only the rest counts: size 100 at
    // offset 30 gives 70. A pipe fails lseek and goes on to the read loop. So does a file that
    // reports size 0, because files such as those in /proc can still have content.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && here >= 0 && st.st_size > 0) {
      c->value[COUNT_BYTES] = st.st_size > here ? (uint64_t)(st.st_size - here) : 0;
      return true;
    }
  }
  // The longest line needs the byte classes too, so it also rules out the quicker loop that looks
  // for newlines alone.
  bool need_words = selected & ((1u << COUNT_WORDS) | (1u << COUNT_LONGEST));
  // This flag and the column outlive a block, so a word or line cut by a block boundary is still
  // measured as one.
  bool in_word = false;
  uint64_t lines = 0, words = 0, bytes = 0, longest = 0, column = 0;
  for (;;) {
    long n = filter::read_block(fd, block, BLOCK);
    if (n < 0) {
      report_errno("read error");
      return false;
    }
    if (n == 0) break;
    bytes += (uint64_t)n;
    if (!need_words) {
      lines += filter::count_newlines(block, (size_t)n);
      continue;
    }
    const unsigned char* p = (const unsigned char*)block;
    const unsigned char* end = p + n;
    if (!(selected & (1u << COUNT_LONGEST))) {
      for (; p < end; ++p) {
        uint8_t k = byte_classes.of[*p];
        if (k == CLASS_WORD) {
          // Adds 1 only at the first byte of a word: "ab cd" counts at 'a' and at 'c'.
          words += !in_word;
          in_word = true;
        } else if (k != CLASS_OTHER) {
          in_word = false;
          lines += k == CLASS_NEWLINE;
        }
      }
      continue;
    }
    for (; p < end; ++p) {
      uint8_t k = byte_classes.of[*p];
      if (k == CLASS_WORD) {
        words += !in_word;
        in_word = true;
        ++column;
      } else if (k == CLASS_NEWLINE) {
        in_word = false;
        ++lines;
        if (column > longest) longest = column;
        column = 0;
      } else if (k == CLASS_SPACE) {
        in_word = false;
        // A tab moves to the next multiple of 8: column 3 becomes 8, and column 8 becomes 16.
        if (*p == '\t')
          column = (column + 8) & ~(uint64_t)7;
        else if (*p == ' ')
          ++column;
      }
    }
  }
  // The last line may end without a newline, and then the loop has not yet compared its width.
  if (column > longest) longest = column;
  // Results are stored only after a complete read; an error return leaves the caller's counts as
  // they were.
  c->value[COUNT_LINES] = lines;
  c->value[COUNT_WORDS] = words;
  c->value[COUNT_CHARS] = bytes;
  c->value[COUNT_BYTES] = bytes;
  c->value[COUNT_LONGEST] = longest;
  return true;
}

void print_counts(const Counts& c, unsigned selected, bool bare, const char* name) {
  const char* format = bare ? "%llu" : "%9llu";
  for (int k = 0; k < COUNT_KINDS; ++k) {
    if (!(selected & (1u << k))) continue;
    printf(format, (unsigned long long)c.value[k]);
    // Only the first count can go without padding; later ones need the leading space as a
    // separator.
    format = " %9llu";
  }
  if (name == STDIN_NAME)
    putchar('\n');
  else
    printf(" %s\n", name);
}

}  // namespace

int wc_main(int, char** argv) {
  // The option letters are in count order, so the bits select the counts.
  unsigned selected = scan_options(argv, "lwmcL");
  if (!selected) selected = (1u << COUNT_LINES) | (1u << COUNT_WORDS) | (1u << COUNT_BYTES);
  // Clearing the lowest set bit leaves zero only if one bit was set: 8 & 7 is 0, but 10 & 9 is 8.
  // The default above ensures that selected is not zero here.
  bool single_count = (selected & (selected - 1)) == 0;

  char* const* names = filter::input_names(argv + optind);
  bool many = names[1] != nullptr;

  char* block = (char*)alloc_or_die(BLOCK);
  Counts total;
  int status = 0;
  for (; *names; ++names) {
    int fd = open_input(*names);
    if (fd < 0) {
      status = 1;
      continue;
    }
    Counts c;
    if (!count_fd(fd, selected, &c, block)) status = 1;
    if (fd != 0) close(fd);
    print_counts(c, selected, single_count && !many, *names);
    // Relies on COUNT_LONGEST being the last kind: the ones before it are summed, while the total
    // for the width is the maximum over the inputs.
    for (int k = 0; k < COUNT_LONGEST; ++k) total.value[k] += c.value[k];
    if (c.value[COUNT_LONGEST] > total.value[COUNT_LONGEST])
      total.value[COUNT_LONGEST] = c.value[COUNT_LONGEST];
  }
  if (many) print_counts(total, selected, false, "total");
  free(block);
  flush_stdout_and_exit(status);
}
