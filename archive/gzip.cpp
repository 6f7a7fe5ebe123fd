// gzip, gunzip and zcat: the applet entries over the shared per-file driver.
#include <string.h>
#include <unistd.h>

#include "vorbix/diag.h"
#include "vorbix/gzip.h"
#include "vorbix/options.h"

namespace {

// Result bits shared by both option strings ("cfkvqdtn" ...).
enum : uint32_t {
  OPT_C = 1 << 0,
  OPT_F = 1 << 1,
  OPT_K = 1 << 2,
  OPT_D = 1 << 5,
  OPT_T = 1 << 6,
};

unsigned driver_flags(uint32_t opts) {
  unsigned flags = 0;
  if (opts & OPT_C) flags |= UNPACK_TO_STDOUT;
  if (opts & OPT_F) flags |= UNPACK_FORCE;
  if (opts & OPT_K) flags |= UNPACK_KEEP;
  if (opts & OPT_T) flags |= UNPACK_TEST;
  return flags;
}

}  // namespace

int gunzip_main(int, char** argv) {
  // -v, -q, -d and -n are accepted and change nothing.
  uint32_t opts = scan_options(argv, "cfkvqdtn");
  unsigned flags = driver_flags(opts);
  const char* name = strrchr(argv[0], '/');
  name = name ? name + 1 : argv[0];
  if (name[0] && name[1] == 'c') flags |= UNPACK_TO_STDOUT | UNPACK_SEAMLESS;  // zcat
  if (flags & UNPACK_TEST) flags &= ~UNPACK_SEAMLESS;
  return unpack_files(argv + optind, gzip_decompress_stream, gunzip_output_name, flags);
}

int gzip_main(int argc, char** argv) {
  // The digits are accepted: there is one parameter set.
  uint32_t opts = scan_options(argv, "cfkvqdtn123456789");
  if (opts & (OPT_D | OPT_T)) {
    // gunzip parses the line again with its own options.
    reset_option_parser();
    return gunzip_main(argc, argv);
  }
  return unpack_files(argv + optind, gzip_compress_stream, gzip_output_name, driver_flags(opts));
}
