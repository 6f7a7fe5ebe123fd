// The signal-name table. It is built at compile time from the platform's SIG*
// constants, so that MIPS (where USR1 is 16 and 7 is the emulator trap) and
// x86 or ARM get their own numbering from the same source.
#include "vorbix/signals.h"

#include <signal.h>
#include <strings.h>

namespace {

// Translates between signal numbers and short names through an array indexed by number. The pair
// list is expanded into that array during compilation, and the build stops if a number lies
// outside the array or occurs twice. Both lookups read the finished array, which is constant.
// Slots without a name hold "" instead of null, so they can be handed to strcasecmp like the
// others.
struct NamedSignal {
  const char* name;
  int number;
};

constexpr NamedSignal named_signals[] = {
    {"EXIT", 0},
    {"HUP", SIGHUP},
    {"INT", SIGINT},
    {"QUIT", SIGQUIT},
    {"ILL", SIGILL},
    {"TRAP", SIGTRAP},
    {"ABRT", SIGABRT},
    {"FPE", SIGFPE},
    {"KILL", SIGKILL},
    {"BUS", SIGBUS},
    {"SEGV", SIGSEGV},
#ifdef SIGSYS
    {"SYS", SIGSYS},
#endif
    {"PIPE", SIGPIPE},
    {"ALRM", SIGALRM},
    {"TERM", SIGTERM},
    {"USR1", SIGUSR1},
    {"USR2", SIGUSR2},
    {"CHLD", SIGCHLD},
#ifdef SIGPWR
    {"PWR", SIGPWR},
#endif
    {"WINCH", SIGWINCH},
    {"URG", SIGURG},
#if defined(SIGPOLL)
    {"POLL", SIGPOLL},
#elif defined(SIGIO)
    {"POLL", SIGIO},
#endif
    {"STOP", SIGSTOP},
    {"TSTP", SIGTSTP},
    {"CONT", SIGCONT},
    {"TTIN", SIGTTIN},
    {"TTOU", SIGTTOU},
    {"VTALRM", SIGVTALRM},
    {"PROF", SIGPROF},
    {"XCPU", SIGXCPU},
    {"XFSZ", SIGXFSZ},
};

struct NameTable {
  const char* names[SIGNAL_NAME_COUNT];
};

constexpr NameTable make_name_table() {
  NameTable table{};
  for (const char*& name : table.names) name = "";
  for (const NamedSignal& s : named_signals) table.names[s.number] = s.name;
  return table;
}

// Needed because make_name_table would let a second entry with the same number silently overwrite
// the first.
constexpr bool numbers_fit_and_differ() {
  bool seen[SIGNAL_NAME_COUNT] = {};
  for (const NamedSignal& s : named_signals) {
    if (s.number < 0 || s.number >= SIGNAL_NAME_COUNT || seen[s.number]) return false;
    seen[s.number] = true;
  }
  return true;
}
static_assert(numbers_fit_and_differ(), "a signal name would be lost from the table");

constexpr NameTable signal_names = make_name_table();

}  // namespace

const char* signal_name(int number) {
  if (number < 0 || number >= SIGNAL_NAME_COUNT) return "";
  return signal_names.names[number];
}

int signal_number_from_name(const char* text) {
  const char* p = text;
  // Stopping at 128 keeps value from overflowing: "99999" ends at 999 with digits left over and is
  // refused as a number.
  int value = 0;
  while (*p >= '0' && *p <= '9' && value < 128) value = value * 10 + (*p++ - '0');
  // A number is accepted even if it has no name. Empty text or "9x" goes on to the name search.
  if (p != text && !*p && value < 128) return value;

  if (strncasecmp(text, "SIG", 3) == 0) text += 3;
  // "SIG" alone is empty by now and would equal the "" of an unnamed slot.
  if (!*text) return -1;  // empty names never match
  for (int number = 0; number < SIGNAL_NAME_COUNT; ++number)
    if (strcasecmp(text, signal_names.names[number]) == 0) return number;
  return -1;
}
