// uniq: one line of each run of equal adjacent lines, optionally counted or
// restricted to runs that repeat or do not.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "filter_io.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"

namespace {

// The bits follow the order of the letters in the option string of uniq_main, so a new option
// needs the same position in both.
enum : uint32_t {
  OPT_c = 1 << 0,
  OPT_d = 1 << 1,
  OPT_u = 1 << 2,
  OPT_f = 1 << 3,
  OPT_s = 1 << 4,
  OPT_w = 1 << 5,
  OPT_i = 1 << 6,
  OPT_z = 1 << 7,
};

struct UniqOptions {
  int skip_fields = 0;
  int skip_chars = 0;
  int max_chars = -1;  // -1: the whole rest of the line
  bool ignore_case = false;
};

inline bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The part of the line that takes part in the comparison.
std::string_view compared_part(std::string_view line, const UniqOptions& opt) {
  size_t p = 0;
  // A field is a run of blanks and the non-blanks after it, so skipping one field of "  a b"
  // leaves " b", blank included.
  for (int f = 0; f < opt.skip_fields; ++f) {
    while (p < line.size() && is_blank(line[p])) ++p;
    while (p < line.size() && !is_blank(line[p])) ++p;
  }
  p += (size_t)opt.skip_chars;
  // substr throws when its start lies past the end. With the clamp, a line that is too short
  // compares as an empty part, equal to that of another such line.
  if (p > line.size()) p = line.size();
  std::string_view part = line.substr(p);
  if (opt.max_chars >= 0 && part.size() > (size_t)opt.max_chars) part = part.substr(0, (size_t)opt.max_chars);
  return part;
}

bool same(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  if (!ignore_case) return memcmp(a.data(), b.data(), a.size()) == 0;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    // Only ASCII letters fold: 'A' (65) becomes 97, while bytes above 127 compare unchanged.
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int uniq_main(int, char** argv) {
  UniqOptions opt;
  int max_chars = 0;
  uint32_t bits = scan_options(argv, "cduf:+s:+w:+iz", &opt.skip_fields, &opt.skip_chars, &max_chars);
  // A limit of 0 is valid and makes all lines equal, so the -1 default is replaced only when -w
  // was given.
  if (bits & OPT_w) opt.max_chars = max_chars;
  opt.ignore_case = bits & OPT_i;
  char delimiter = (bits & OPT_z) ? '\0' : '\n';

  char** operands = argv + optind;
  int in = 0;
  if (operands[0]) {
    if (operands[1] && operands[2]) show_usage();
    if (!is_stdin_name(operands[0])) {
      in = open_or_warn(operands[0], O_RDONLY, 0);
      if (in < 0) return 1;
    }
    if (operands[1]) {
      int out = open_or_die(operands[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
      move_fd_or_die(out, 1);
    }
  }

  filter::LineReader reader(in, delimiter);
  filter::Output out;
  std::string kept;  // the first line of the current run
  std::string_view kept_part;
  uint64_t run = 0;
  // Runs at the end of each run and once after the last line. The count is 0 only before the first
  // line, so empty input prints nothing. With both -d and -u no run passes.
  auto emit = [&]() {
    if (!run) return;
    if ((bits & OPT_d) && run == 1) return;
    if ((bits & OPT_u) && run > 1) return;
    if (bits & OPT_c) out.format("%7llu ", (unsigned long long)run);
    out.put(kept);
    out.put(delimiter);
  };
  std::string_view line;
  while (reader.next(&line)) {
    std::string_view part = compared_part(line, opt);
    if (run && same(part, kept_part, opt.ignore_case)) {
      ++run;
      continue;
    }
    emit();
    // The compared part points into line, so its offset is used to find the same bytes in the
    // copy. kept_part has to be set again after each assign, which may move the buffer; for the
    // same reason emit comes before it.
    size_t offset = (size_t)(part.data() - line.data());
    kept.assign(line.data(), line.size());
    kept_part = std::string_view(kept).substr(offset, part.size());
    run = 1;
  }
  emit();
  out.flush();
  if (reader.failed()) die_errno("read error");
  flush_stdout_and_exit(0);
}
