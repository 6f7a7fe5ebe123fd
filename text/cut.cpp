// cut: selected bytes or fields of each line.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "filter_io.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

// The bits follow the order of the letters in the option string of cut_main: b comes first, s
// sixth and D seventh. Moving a letter there means moving its constant here. The eighth letter, n,
// is accepted but has no constant.
enum : uint32_t {
  OPT_b = 1 << 0,
  OPT_c = 1 << 1,
  OPT_f = 1 << 2,
  OPT_d = 1 << 3,
  OPT_O = 1 << 4,
  OPT_s = 1 << 5,
  OPT_D = 1 << 6,
};

constexpr size_t NO_END = SIZE_MAX;

struct Range {
  size_t first;  // 1-based
  size_t last;   // inclusive; NO_END: to the end of the line
};

// Positions 1..limit are looked up in `chosen`; every position from
// open_from on is selected.
struct Selection {
  // Indexed directly by the 1-based position, so slot 0 exists but stands for nothing.
  std::vector<uint8_t> chosen;
  size_t open_from = NO_END;

  bool has(size_t position) const {
    return position >= open_from || (position < chosen.size() && chosen[position]);
  }
};

size_t parse_position(const char* text, const char* end) {
  if (text == end) return 0;
  size_t value = 0;
  for (const char* p = text; p < end; ++p) {
    if (*p < '0' || *p > '9') die("invalid number '%.*s'", (int)(end - text), text);
    // Tested before the multiplication, so the value cannot wrap. With a 64-bit size_t the largest
    // number that passes is SIZE_MAX - 6, which also keeps a typed number from being mistaken for
    // NO_END.
    if (value > (SIZE_MAX - 9) / 10) die("invalid number '%.*s'", (int)(end - text), text);
    value = value * 10 + (size_t)(*p - '0');
  }
  if (value == 0) die("fields and positions are numbered from 1");
  return value;
}

// Splits the list at commas and each item at its first dash. Empty items are skipped, so "1,,3"
// means 1 and 3, while a list with nothing but commas dies. A second dash ends up in the text of
// the upper bound and is rejected there as an invalid number.
std::vector<Range> parse_list(const char* list, bool keep_order) {
  std::vector<Range> ranges;
  const char* p = list;
  for (;;) {
    const char* item_end = strchr(p, ',');
    if (!item_end) item_end = p + strlen(p);
    const char* dash = (const char*)memchr(p, '-', (size_t)(item_end - p));
    if (p != item_end) {
      Range r;
      if (!dash) {
        r.first = r.last = parse_position(p, item_end);
      } else {
        // A missing end takes the line's own edge: "-3" becomes 1 to 3 and "4-" becomes 4 to
        // NO_END.
        r.first = dash == p ? 1 : parse_position(p, dash);
        r.last = dash + 1 == item_end ? NO_END : parse_position(dash + 1, item_end);
        if (dash == p && dash + 1 == item_end) die("invalid range with no endpoint: -");
        if (r.last < r.first) die("%zu<%zu", r.last, r.first);
      }
      ranges.push_back(r);
    }
    if (!*item_end) break;
    p = item_end + 1;
  }
  if (ranges.empty()) die("missing list of positions");
  if (!keep_order)
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.first < b.first; });
  return ranges;
}

// The first pass finds the table size and the second marks the slots. For "2,4-6" the limit is 6,
// so seven slots are made and 2, 4, 5 and 6 are set. Overlapping or repeated closed ranges merge,
// since marking a slot twice changes nothing.
Selection make_selection(const std::vector<Range>& ranges) {
  Selection s;
  size_t limit = 0;
  for (const Range& r : ranges) {
    if (r.last == NO_END)
      s.open_from = std::min(s.open_from, r.first);
    else
      limit = std::max(limit, r.last);
  }
  // Positions beyond the open range need no table.
  if (s.open_from != NO_END) limit = std::min(limit, s.open_from);
  s.chosen.assign(limit + 1, 0);
  for (const Range& r : ranges) {
    size_t last = std::min(r.last, limit);
    for (size_t i = r.first; i <= last; ++i) s.chosen[i] = 1;
  }
  return s;
}

struct CutOptions {
  Selection selection;
  bool fields = false;
  bool only_delimited = false;
  char delimiter = '\t';
  std::string_view output_delimiter;
};

void cut_bytes(std::string_view line, const CutOptions& opt, filter::Output& out) {
  const Selection& s = opt.selection;
  // Stops at the shorter of line and table, so a short line is never read past its end. The
  // subtraction cannot wrap because make_selection always creates at least slot 0.
  size_t table_end = std::min(line.size(), s.chosen.size() - 1);
  for (size_t i = 1; i <= table_end; ++i)
    if (s.chosen[i]) out.put(line[i - 1]);
  if (s.open_from != NO_END && s.open_from > table_end && s.open_from <= line.size())
    out.put(line.substr(s.open_from - 1));
  out.put('\n');
}

// Walks the line one field at a time, with p at the start of the field and sep at its end. A line
// without the delimiter is copied whole, or dropped under -s, whatever fields were asked for. A
// line that has delimiters but none of the chosen fields still yields an empty line.
void cut_fields(std::string_view line, const CutOptions& opt, filter::Output& out) {
  const char* p = line.data();
  const char* end = p + line.size();
  const char* sep = (const char*)memchr(p, opt.delimiter, line.size());
  if (!sep) {
    if (!opt.only_delimited) {
      out.put(line);
      out.put('\n');
    }
    return;
  }
  bool printed = false;
  for (size_t field = 1;; ++field) {
    if (!sep) sep = end;
    if (opt.selection.has(field)) {
      // Depends on what was printed, not on the field number: with fields 2-3 of "a:b:c" nothing
      // may precede "b".
      if (printed) out.put(opt.output_delimiter);
      out.put(std::string_view(p, (size_t)(sep - p)));
      printed = true;
    }
    // Past the last listed field nothing more can be selected.
    if (opt.selection.open_from == NO_END && field + 1 >= opt.selection.chosen.size()) break;
    if (sep == end) break;
    // After a trailing delimiter p equals end and the search covers zero bytes, so one last empty
    // field is still counted: "a:" has two fields.
    p = sep + 1;
    sep = (const char*)memchr(p, opt.delimiter, (size_t)(end - p));
  }
  out.put('\n');
}

// A newline as delimiter makes every line one field, numbered in the file.
void cut_line_numbers(int fd, const CutOptions& opt, filter::Output& out) {
  filter::LineReader reader(fd);
  std::string_view line;
  for (size_t number = 1; reader.next(&line); ++number) {
    // Numbering restarts at 1 for each operand, because the reader and the counter are local to
    // this call.
    if (!opt.selection.has(number)) continue;
    out.put(line);
    out.put('\n');
  }
  if (reader.failed()) report_errno("read error");
}

}  // namespace

int cut_main(int, char** argv) {
  char *bytes_list = nullptr, *chars_list = nullptr, *fields_list = nullptr;
  char *delimiter = nullptr, *output_delimiter = nullptr;
  uint32_t bits = scan_options(argv, "^b:c:f:d:O:sDn\0b--bcf:c--bcf:f--bcf", &bytes_list,
                               &chars_list, &fields_list, &delimiter, &output_delimiter);
  const char* list = bytes_list ? bytes_list : chars_list ? chars_list : fields_list;
  if (!list) die("expected a list of bytes, characters, or fields");
  CutOptions opt;
  opt.fields = fields_list != nullptr;
  if (!opt.fields) {
    if (bits & OPT_s) die("suppressing non-delimited lines makes sense%s", " only when operating on fields");
    if (bits & OPT_d) die("a delimiter may be specified%s", " only when operating on fields");
  }
  // Only the first byte counts. An empty argument therefore makes NUL the delimiter, and the
  // output delimiter below is then empty unless -O gives one.
  if (delimiter) opt.delimiter = *delimiter;
  opt.only_delimited = bits & OPT_s;
  static const char tab[] = "\t";
  opt.output_delimiter = output_delimiter ? std::string_view(output_delimiter)
                         : delimiter      ? std::string_view(delimiter, *delimiter ? 1 : 0)
                                          : std::string_view(tab);
  opt.selection = make_selection(parse_list(list, bits & OPT_D));

  char* const* names = filter::input_names(argv + optind);
  filter::Output out;
  int status = 0;
  for (; *names; ++names) {
    int fd = filter::open_operand(*names, out, &status);
    // open_operand has already set status to 1, so the remaining operands are still processed and
    // the failure shows in the exit status.
    if (fd < 0) continue;
    if (opt.fields && opt.delimiter == '\n') {
      cut_line_numbers(fd, opt, out);
    } else {
      filter::LineReader reader(fd);
      std::string_view line;
      while (reader.next(&line)) {
        if (opt.fields)
          cut_fields(line, opt, out);
        else
          cut_bytes(line, opt, out);
      }
      if (reader.failed()) {
        out.flush();
        report_errno("read error");
        status = 1;
      }
    }
    // Descriptor 0 stays open, so that standard input can be named again among the operands.
    if (fd != 0) close(fd);
  }
  // Needed here because exiting does not run the destructor of a local object, and the bytes still
  // gathered in out would be lost.
  out.flush();
  flush_stdout_and_exit(status | filter::read_failed);
}
