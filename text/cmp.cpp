// cmp: compares two files byte by byte.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filter_io.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"

namespace {

enum : uint32_t { OPT_s = 1 << 0, OPT_l = 1 << 1, OPT_n = 1 << 2 };

constexpr size_t BLOCK = 64 * 1024;

// Long option table: name, NUL, has-argument, the short letter it stands for.
constexpr char cmp_long_options[] = "bytes\0\1n";

int open_operand(const char* name) {
  int fd = open_input(name);
  if (fd < 0) exit_with_failure_code();
  return fd;
}

// Fills up to `want` bytes unless input ends first; dies on a read error.
size_t fill(int fd, const char* name, char* buffer, size_t want) {
  size_t got = 0;
  while (got < want) {
    long n = filter::read_block(fd, buffer + got, want - got);
    if (n < 0) die_errno("can't read '%s'", name);
    if (n == 0) break;
    got += (size_t)n;
  }
  return got;
}

// Every way out frees the buffers first.
[[noreturn]] void finish(char* a, char* b, int status) {
  free(a);
  free(b);
  flush_stdout_and_exit(status);
}

}  // namespace

int cmp_main(int, char** argv) {
  // Trouble (a missing file, a read error, a usage error) is status 2;
  // 1 means the files differ.
  failure_exit_code = 2;
  int limit_option = 0;
  uint32_t bits = scan_options_long(argv, "^sln:+\0-1:?2", cmp_long_options, &limit_option);
  if (bits & OPT_s) diagnostic_mode = 0;
  uint64_t limit = (bits & OPT_n) ? (uint64_t)limit_option : UINT64_MAX;
  const char* name1 = argv[optind];
  const char* name2 = argv[optind + 1] ? argv[optind + 1] : "-";
  if (!strcmp(name1, name2)) flush_stdout_and_exit(0);

  int fd1 = open_operand(name1);
  int fd2 = open_operand(name2);
  const char* shown1 = is_stdin_name(name1) ? "-" : name1;
  const char* shown2 = is_stdin_name(name2) ? "-" : name2;

  char* a = (char*)alloc_or_die(BLOCK);
  char* b = (char*)alloc_or_die(BLOCK);
  uint64_t offset = 0;  // bytes compared before the current block
  uint64_t line = 1;
  int status = 0;
  while (offset < limit) {
    size_t want = limit - offset < BLOCK ? (size_t)(limit - offset) : BLOCK;
    size_t n1 = fill(fd1, name1, a, want);
    size_t n2 = fill(fd2, name2, b, want);
    size_t common = n1 < n2 ? n1 : n2;
    size_t start = 0;
    while (start < common) {
      if (!memcmp(a + start, b + start, common - start)) {
        start = common;
        break;
      }
      size_t i = start;
      while (a[i] == b[i]) ++i;
      if (!(bits & OPT_l)) {
        line += filter::count_newlines(a, i);
        if (!(bits & OPT_s))
          printf("%s %s differ: char %llu, line %llu\n", shown1, shown2,
                 (unsigned long long)(offset + i + 1), (unsigned long long)line);
        finish(a, b, 1);
      }
      printf("%llu %3o %3o\n", (unsigned long long)(offset + i + 1), (unsigned char)a[i],
             (unsigned char)b[i]);
      status = 1;
      start = i + 1;
    }
    if (!(bits & OPT_l)) line += filter::count_newlines(a, common);
    offset += common;
    if (n1 != n2) {
      // The shorter one ended first.
      fflush(stdout);
      if (!(bits & OPT_s)) {
        char message[512];
        snprintf(message, sizeof message, "cmp: EOF on %s\n", n1 < n2 ? shown1 : shown2);
        write_string_to_stderr(message);
      }
      finish(a, b, 1);
    }
    if (n1 < want) break;
  }
  finish(a, b, status);
}
