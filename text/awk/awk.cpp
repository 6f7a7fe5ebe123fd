// awk: the applet's command line. Options are applied in a fixed order
// (-F, every -v, every -f file, every -e text), the program texts are
// compiled into one program, the operands become ARGV, and the program runs.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "text/awk/awk.h"
#include "vorbix/applets.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"
#include "vorbix/options.h"

extern char** environ;

namespace {

enum : uint32_t { OPT_F = 1 << 0, OPT_v = 1 << 1, OPT_f = 1 << 2, OPT_e = 1 << 3, OPT_W = 1 << 4 };

const char* const COMMAND_LINE = "cmd. line";

char* read_program_file(const char* name) {
  int fd = strcmp(name, "-") == 0 ? 0 : open_or_die(name, O_RDONLY);
  char* text = read_whole_fd(fd);
  if (!text) die_errno("read error");
  if (fd > 0) close(fd);
  return text;
}

}  // namespace

int awk_main(int argc, char** argv) {
  (void)argc;
  awk.stack_base = static_cast<char*>(__builtin_frame_address(0));
  // The formatter's and the substitution's string buffers can ask for more
  // than there is (sprintf("%9999999s%9999999s...")): that ends as any other
  // failed allocation does, not with an abort.
  std::set_new_handler([] { die("out of memory"); });
  awk_init_state();

  AwkTable* env = awk_make_array(awk.environ);
  for (char** e = environ; e && *e; ++e) {
    const char* eq = strchr(*e, '=');
    if (!eq) continue;
    std::string name(*e, (size_t)(eq - *e));
    awk_set_input_text(&awk_table_find_or_add(env, name.c_str())->value, eq + 1, strlen(eq + 1));
  }

  char* separator = nullptr;
  StrList* assignments = nullptr;
  StrList* files = nullptr;
  StrList* texts = nullptr;
  char* ignored = nullptr;
  uint32_t opts = scan_options(argv, "+F:v:*f:*e:*W:", &separator, &assignments, &files, &texts,
                               &ignored);
  if (opts & OPT_W) report_error("warning: option -W is ignored");
  argv += optind;

  if (opts & OPT_F) {
    awk_decode_text(separator, 0, nullptr);
    awk_set_text(awk.fs, separator);
  }
  for (StrList* a = assignments; a; a = a->next) {
    if (!awk_is_assignment(a->text)) show_usage();
    awk_perform_assignment(a->text);
  }
  for (StrList* f = files; f; f = f->next) awk_compile_program(read_program_file(f->text), f->text);
  for (StrList* e = texts; e; e = e->next) awk_compile_program(strdup_or_die(e->text), COMMAND_LINE);
  if (!files && !texts) {
    if (!*argv) show_usage();
    awk_compile_program(strdup_or_die(*argv++), COMMAND_LINE);
  }

  AwkTable* args = awk_make_array(awk.argv);
  awk_set_text(&awk_table_find_or_add(args, "0")->value, "awk");
  int count = 0;
  for (; argv[count]; ++count) {
    char key[16];
    snprintf(key, sizeof key, "%d", count + 1);
    awk_set_input_text(&awk_table_find_or_add(args, key)->value, argv[count], strlen(argv[count]));
  }
  awk_set_number(awk.argc, count + 1);
  awk_run_program();
}
