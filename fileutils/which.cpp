// which: where a command would be found in PATH.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vorbix/options.h"
#include "vorbix/text.h"

namespace {

enum { WHICH_ALL = 1 << 0 };

// X_OK on a directory means search permission, so access alone would accept one; the S_ISREG test
// rules it out. stat follows symbolic links, so a link to an executable file passes.
bool is_executable_file(const char* path) {
  struct stat st;
  return access(path, X_OK) == 0 && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool find_in_path(const char* path, const char* name, bool all) {
  bool found = false;
  for (const char* p = path;;) {
    const char* colon = strchr(p, ':');
    std::string element(p, colon ? (size_t)(colon - p) : strlen(p));
    // An empty element means the current directory: "/bin::/sbin" yields "/bin", "." and "/sbin",
    // and an empty PATH yields just ".".
    if (element.empty()) element.push_back('.');
    char* candidate = concat_path(element.c_str(), name);
    if (is_executable_file(candidate)) {
      puts(candidate);
      found = true;
    }
    free(candidate);
    // The last element has no colon after it; without all, the first hit ends the search too.
    if (!colon || (found && !all)) break;
    p = colon + 1;
  }
  return found;
}

}  // namespace

int which_main(int, char** argv) {
  uint32_t opts = scan_options(argv, "^a" "\0" "-1");
  const char* path = getenv("PATH");
  if (!path) path = "/sbin:/usr/sbin:/bin:/usr/bin";
  int status = 0;
  for (char** name = argv + optind; *name; ++name) {
    bool found;
    if (strchr(*name, '/')) {
      found = is_executable_file(*name);
      if (found) puts(*name);
    } else {
      found = find_in_path(path, *name, opts & WHICH_ALL);
    }
    if (!found) status = 1;
  }
  return status;
}
