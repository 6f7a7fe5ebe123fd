// tar: the command line (with the old bundled form), the include and
// exclude lists, and the name rules shared by reading and creation.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tar.h"
#include "vorbix/diag.h"
#include "vorbix/gzip.h"
#include "vorbix/io.h"
#include "vorbix/options.h"

namespace {

// Turns the command line into a TarArchive and hands it to tar_create_archive or tar_read_archive,
// whose result becomes the exit status. List files are read and the archive is opened before the
// change of directory, so their relative paths start from the caller's folder, while members are
// resolved in the new one. The name helpers cut or detect the parts of a member name that lead out
// of the extraction folder.
enum : uint32_t {
  OPT_t = 1 << 0,
  OPT_x = 1 << 1,
  OPT_C = 1 << 2,
  OPT_f = 1 << 3,
  OPT_O = 1 << 4,
  OPT_o = 1 << 5,
  OPT_p = 1 << 6,
  OPT_v = 1 << 7,
  OPT_k = 1 << 8,
  OPT_c = 1 << 9,
  OPT_h = 1 << 10,
  OPT_T = 1 << 11,
  OPT_X = 1 << 12,
  OPT_z = 1 << 13,
  OPT_a = 1 << 14,
};

// A lone "/" is kept, and just one slash goes: "dir//" becomes "dir/".
std::string without_trailing_slash(const char* text) {
  std::string s = text;
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void add_lines_of(const char* file, std::vector<TarPattern>* list) {
  FILE* f = fopen_input(file);
  if (!f) exit_with_failure_code();
  while (char* line = read_line(f)) {
    list->push_back(TarPattern{without_trailing_slash(line)});
    free(line);
  }
  if (f != stdin) fclose(f);
}

// No dot is needed: "a.tgz" and "a.gz" match, and so does "logz" without its "lo" counterpart
// "lo".
bool ends_in_gz(const char* name) {
  size_t n = strlen(name);
  return n >= 2 && strcmp(name + n - 2, "gz") == 0;
}

}  // namespace

// Descriptors 0 to 2 belong to the process and stay open. The reader resets root_fd and the kept
// folders after closing them, so nothing is closed twice here.
TarArchive::~TarArchive() {
  if (fd > 2) close(fd);
  if (root_fd >= 0) close(root_fd);
  for (int kept : parent_fds) close(kept);
  if (deep_fd >= 0) close(deep_fd);
}

std::string strip_unsafe_prefix(TarArchive& a, const std::string& name) {
  std::string s = name;
  // Each cut can expose another prefix, so the tests repeat until none applies: "/../a/../b"
  // becomes "../a/../b", then "a/../b", then "b". Every pass removes at least one byte, so the
  // loop ends.
  for (;;) {
    size_t cut = 0;
    while (cut < s.size() && s[cut] == '/') ++cut;
    if (!cut && s.compare(0, 3, "../") == 0) cut = 3;
    if (!cut) {
      size_t p = s.rfind("/../");
      if (p != std::string::npos) cut = p + 4;
    }
    if (!cut) return s;
    if (!a.warned_prefix) {
      report_error("removing leading '%.*s' from member names", (int)cut, s.c_str());
      a.warned_prefix = true;
    }
    s.erase(0, cut);
  }
}

bool has_dotdot_component(const std::string& name) {
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    size_t end = slash == std::string::npos ? name.size() : slash;
    // The whole component must be two dots: "a/.." matches, "a..b/c" does not.
    if (end - start == 2 && name.compare(start, 2, "..") == 0) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

int tar_main(int, char** argv) {
  // Old style: "tar xzf a.tgz" is "tar -xzf a.tgz", with f moved last so
  // that it takes the next argument.
  std::string bundle;
  if (argv[1] && argv[1][0] != '-') {
    const char* letters = argv[1];
    bool has_f = false;
    // Room for the dash and every letter: "xfz" becomes "-xzf". Only the first f moves; another
    // one stays in place. The string must outlive option parsing, as argv[1] points into it.
    bundle.assign(strlen(letters) + 1, '-');
    size_t n = 1;
    for (const char* p = letters; *p; ++p) {
      if (*p == 'f' && !has_f) {
        has_f = true;
        continue;
      }
      bundle[n++] = *p;
    }
    if (has_f) bundle[n++] = 'f';
    bundle.resize(n);
    argv[1] = bundle.data();
  }

  char* directory = nullptr;
  char* archive_name = nullptr;
  StrList* include_files = nullptr;
  StrList* exclude_files = nullptr;
  int t_count = 0, v_count = 0;
  uint32_t opts = scan_options(argv, "^txC:f:OopvkchT:*X:*za\0tt:vv:c:t:x:c--tx:t--cx:x--ct",
                               &directory, &archive_name, &include_files, &exclude_files, &t_count,
                               &v_count);
  TarArchive a;
  // The sum picks what is printed for a member when reading: 0 nothing, 1 its name, 2 or more the
  // long form.
  a.verbosity = t_count + v_count;
  if (opts & OPT_c) a.flags |= TAR_CREATE;
  if (opts & OPT_x) a.flags |= TAR_EXTRACT;
  if (opts & OPT_t) a.flags |= TAR_LIST;
  if (opts & OPT_O) a.flags |= TAR_TO_STDOUT;
  if (opts & OPT_o) a.flags |= TAR_NO_OWNER;
  if (opts & OPT_k) a.flags |= TAR_KEEP_OLD;
  if (opts & OPT_h) a.flags |= TAR_DEREFERENCE;
  if (geteuid() == 0) a.flags |= TAR_RESTORE_MODE;
  bool stdio_archive = !archive_name || is_stdin_name(archive_name);
  // The name decides only when creating a named archive; reading needs -z to start the
  // decompressor.
  if ((opts & OPT_z) || ((opts & OPT_a) && (a.flags & TAR_CREATE) && !stdio_archive &&
                         ends_in_gz(archive_name)))
    a.flags |= TAR_GZIP;

  for (StrList* l = include_files; l; l = l->next) add_lines_of(l->text, &a.include);
  for (StrList* l = exclude_files; l; l = l->next) add_lines_of(l->text, &a.exclude);
  for (char** p = argv + optind; *p; ++p) a.include.push_back(TarPattern{without_trailing_slash(*p)});

  if (a.flags & TAR_CREATE) {
    a.fd = stdio_archive ? 1 : open_or_die(archive_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (directory) chdir_or_die(directory);
    flush_stdout_and_exit(tar_create_archive(a, stdio_archive));
  }

  a.fd = stdio_archive ? 0 : open_or_die(archive_name, O_RDONLY);
  // Standard input is read, never seeked: it may be shared with the caller.
  a.can_seek = !stdio_archive;
  if (directory) chdir_or_die(directory);
  if (a.flags & TAR_GZIP) {
    a.child = start_decompressor_child(a.fd, 0, gzip_decompress_stream);
    // The archive bytes now come from the child, so skipped data has to be read through instead of
    // seeked over.
    a.can_seek = false;
  }
  flush_stdout_and_exit(tar_read_archive(a));
}
