// The line editor's test driver (see lineedit_driver.h). It lives inside the
// test program: started with VXT_LINEEDIT_DRIVER in its environment, the
// program runs the driver before main and never reaches the tests.
#include "lineedit_driver.h"

#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "lineedit.h"

namespace {

// Turns the test program into a small interactive program around edit_line, and starts it that way
// for the tests. start_line_editor runs the same executable with a marker variable set; the
// constructor sees it and enters run_driver, which does not return. A signal travels from
// note_usr2 through usr2_arrived to driver_pending_signal, which the editor calls, and on through
// signal_handed_over to the label of the report.
volatile sig_atomic_t usr2_arrived;
bool signal_handed_over;

extern "C" void note_usr2(int) {
  usr2_arrived = 1;
}

int driver_pending_signal() {
  if (!usr2_arrived) return 0;
  // Cleared on handing over, so one arrival does not end the next read as well. Several arrivals
  // before this point count as one.
  usr2_arrived = 0;
  signal_handed_over = true;
  return SIGUSR2;
}

const char* driver_lookup(const char* name) {
  return getenv(name);
}

constexpr const char* driver_builtins[] = {"alias", "cd", "echo", "exit", "export"};

void driver_command_names(const char* prefix, std::vector<std::string>* names) {
  for (const char* b : driver_builtins)
    if (strncmp(b, prefix, strlen(prefix)) == 0) names->push_back(b);
}

const char* terminal_mode() {
  termios t;
  // Fails when standard input is a pipe, for instance.
  if (tcgetattr(0, &t) != 0) return "none";
  const tcflag_t cooked = ICANON | ECHO | ISIG;
  // All three bits must be set, so a terminal only partly restored is reported as raw.
  return (t.c_lflag & cooked) == cooked ? "cooked" : "raw";
}

[[noreturn]] void run_driver() {
  // One state serves all the calls of edit_line, so lines entered earlier can be recalled even
  // without a history file.
  LineEditState state{};
  const char* flags = getenv("LE_FLAGS");
  if (!flags) flags = "hci";
  if (strchr(flags, 'h')) state.flags |= LINE_EDIT_HISTORY;
  if (strchr(flags, 'c')) state.flags |= LINE_EDIT_COMPLETION;
  if (strchr(flags, 'i')) state.flags |= LINE_EDIT_INTERRUPTIBLE;
  state.input_fd = 0;
  state.output_fd = 1;
  state.lookup_variable = driver_lookup;
  state.add_command_names = driver_command_names;
  state.pending_signal = driver_pending_signal;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_usr2;  // no SA_RESTART: reads see EINTR, as in the shell
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, nullptr);
  const char* prompt = getenv("LE_PROMPT");
  if (!prompt) prompt = "$ ";
  for (;;) {
    std::string line;
    signal_handed_over = false;
    int n = edit_line(&state, prompt, &line);
    const char* mode = terminal_mode();
    if (n > 0) {
      // An empty line arrives as a lone newline and is reported as ACCEPT[].
      if (line.back() == '\n') line.pop_back();
      printf("%s[%s] %s\n", signal_handed_over ? "SIGNALLED" : "ACCEPT", line.c_str(), mode);
    } else if (n == 0) {
      printf("EOF %s\n", mode);
      // _exit does not flush stdio, so without this the report could be lost.
      fflush(stdout);
      _exit(0);
    } else if (n == LINE_EDIT_INTERRUPT) {
      printf("INTERRUPT %s\n", mode);
    } else {
      printf("ERROR %s\n", mode);
      fflush(stdout);
      _exit(1);
    }
    // Into a pipe stdout is fully buffered; this puts the report out before edit_line is called
    // again.
    fflush(stdout);
  }
}

__attribute__((constructor)) void run_driver_when_asked() {
  // The variable only has to exist; its value is not looked at.
  if (getenv("VXT_LINEEDIT_DRIVER")) run_driver();
}

std::string this_program() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink does not end the path with a null byte, so its length comes from n.
  return std::string(path, size_t(n));
}

}  // namespace

namespace vxt {

bool start_line_editor(Terminal& term, const std::vector<std::string>& env) {
  RunOptions o;
  o.args = {this_program()};
  o.system_program = true;
  o.env = env;
  o.env.push_back("VXT_LINEEDIT_DRIVER=1");
  return term.start(o);
}

bool start_line_editor(TmuxScreen& screen, const std::vector<std::string>& env) {
  RunOptions o;
  o.args = {this_program()};
  o.system_program = true;
  o.env = env;
  o.env.push_back("VXT_LINEEDIT_DRIVER=1");
  return screen.start(o);
}

}  // namespace vxt
