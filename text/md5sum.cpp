// md5sum, sha256sum: print message digests of files, or check them against
// a list of "digest  name" lines.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "digest.h"
#include "filter_io.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/numbers.h"
#include "vorbix/options.h"

namespace {

// Prints one digest per named file, or reads lists and checks the digests in them. md5sum_main
// chooses the algorithm once and allocates one block buffer that every read shares. It then passes
// each name to digest_file or, with c, to check_list, which calls digest_file for the names in its
// list. A failure in one file or list raises the exit status and the remaining names are still
// processed.
enum : uint32_t { OPT_s = 1 << 0, OPT_c = 1 << 1, OPT_w = 1 << 2 };

constexpr size_t BLOCK = 64 * 1024;

enum Algorithm { ALGORITHM_MD5, ALGORITHM_SHA256 };

// Hex text of the digest of one file, in `hex` (65 bytes); false when the
// file could not be opened or read (already reported).
bool digest_file(const char* name, Algorithm algorithm, char* block, char hex[65]) {
  int fd = open_input(name);
  if (fd < 0) return false;
  Md5State md5;
  Sha256State sha256;
  if (algorithm == ALGORITHM_MD5)
    md5_begin(&md5);
  else
    sha256_begin(&sha256);
  bool ok = true;
  for (;;) {
    long n = filter::read_block(fd, block, BLOCK);
    if (n < 0) {
      report_errno("can't read '%s'", name);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (algorithm == ALGORITHM_MD5)
      md5_update(&md5, block, (size_t)n);
    else
      sha256_update(&sha256, block, (size_t)n);
  }
  if (fd != 0) close(fd);
  if (!ok) return false;
  // Sized for the longer digest: SHA-256 fills 32 bytes, so 64 hex digits plus the NUL need the 65
  // bytes of hex; MD5 uses 16 of them and gives 32 digits.
  uint8_t digest[32];
  size_t size = 32;
  if (algorithm == ALGORITHM_MD5) {
    md5_end(&md5, digest);
    size = 16;
  } else {
    sha256_end(&sha256, digest);
  }
  *hex_encode(hex, digest, size) = '\0';
  return true;
}

int check_list(const char* list_name, Algorithm algorithm, uint32_t bits, char* block) {
  FILE* list = fopen_input_or_exit(list_name);
  bool silent = bits & OPT_s;
  unsigned long lines = 0, failed = 0;
  char* line;
  while ((line = read_line(list)) != nullptr) {
    ++lines;
    char* blank = strchr(line, ' ');
    if (!blank) {
      if (bits & OPT_w) report_error("invalid format");
      ++failed;
      free(line);
      continue;
    }
    *blank = '\0';
    const char* name = blank + 1;
    // "digest  name" (text mode) and "digest *name" (binary mode).
    if (*name == ' ' || *name == '*') ++name;
    char hex[65];
    // An unreadable file counts as failed, and the && keeps strcmp away from hex, which is unset
    // in that case.
    bool good = digest_file(name, algorithm, block, hex) && strcmp(hex, line) == 0;
    if (!good) ++failed;
    if (!silent) printf("%s: %s\n", name, good ? "OK" : "FAILED");
    free(line);
  }
  close_stream(list);
  if (failed && !silent)
    report_error("WARNING: %lu of %lu computed checksums did NOT match", failed, lines);
  // A list without lines fails although nothing mismatched; malformed lines do count here, and in
  // failed as well.
  if (!lines) {
    report_error("%s: no checksum lines found", list_name);
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

int md5sum_main(int, char** argv) {
  uint32_t bits = scan_options(argv, "^scwbt\0s?c:w?c");
  // The fourth character decides: "sha256sum" has '2' there, "md5sum" has 's'. The three tests
  // before it keep a shorter name from being read past its end.
  Algorithm algorithm = running_applet_name[0] && running_applet_name[1] &&
                                running_applet_name[2] && running_applet_name[3] == '2'
                            ? ALGORITHM_SHA256
                            : ALGORITHM_MD5;
  static char dash[] = "-";
  static char* const standard_input[] = {dash, nullptr};
  char* const* names = argv + optind;
  if (!*names) names = standard_input;

  char* block = (char*)alloc_or_die(BLOCK);
  int status = 0;
  for (; *names; ++names) {
    if (bits & OPT_c) {
      status |= check_list(*names, algorithm, bits, block);
      continue;
    }
    char hex[65];
    if (!digest_file(*names, algorithm, block, hex)) {
      status = 1;
      continue;
    }
    printf("%s  %s\n", hex, *names);
  }
  free(block);
  flush_stdout_and_exit(status);
}
