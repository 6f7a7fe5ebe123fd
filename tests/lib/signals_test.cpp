// The signal-name table: names sit at the platform's numbers, lookups ignore
// case and a "SIG" prefix, and numbers pass through.
#include <gtest/gtest.h>
#include <ctype.h>
#include <signal.h>

#include <string>

#include "vorbix/signals.h"

namespace {

struct Named {
  const char* name;
  int number;
};

// The names the tools accept, with the host's numbers for them.
const Named kNamed[] = {
    {"EXIT", 0},         {"HUP", SIGHUP},     {"INT", SIGINT},       {"QUIT", SIGQUIT},
    {"ILL", SIGILL},     {"TRAP", SIGTRAP},   {"ABRT", SIGABRT},     {"FPE", SIGFPE},
    {"KILL", SIGKILL},   {"BUS", SIGBUS},     {"SEGV", SIGSEGV},     {"SYS", SIGSYS},
    {"PIPE", SIGPIPE},   {"ALRM", SIGALRM},   {"TERM", SIGTERM},     {"USR1", SIGUSR1},
    {"USR2", SIGUSR2},   {"CHLD", SIGCHLD},   {"PWR", SIGPWR},       {"WINCH", SIGWINCH},
    {"URG", SIGURG},     {"POLL", SIGPOLL},   {"STOP", SIGSTOP},     {"TSTP", SIGTSTP},
    {"CONT", SIGCONT},   {"TTIN", SIGTTIN},   {"TTOU", SIGTTOU},     {"VTALRM", SIGVTALRM},
    {"PROF", SIGPROF},   {"XCPU", SIGXCPU},   {"XFSZ", SIGXFSZ},
};

TEST(Signals, NamesAtThePlatformNumbers) {
  for (const Named& n : kNamed) {
    SCOPED_TRACE(n.name);
    EXPECT_STREQ(signal_name(n.number), n.name);
    EXPECT_EQ(signal_number_from_name(n.name), n.number);
    std::string lower = n.name;
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    EXPECT_EQ(signal_number_from_name(("sig" + lower).c_str()), n.number);
    EXPECT_EQ(signal_number_from_name(("SiG" + std::string(n.name)).c_str()), n.number);
  }
}

TEST(Signals, NumbersWithoutANameAreEmpty) {
  int named = 0;
  for (int number = 0; number < SIGNAL_NAME_COUNT; ++number) {
    const char* name = signal_name(number);
    if (!*name) continue;
    ++named;
    EXPECT_EQ(signal_number_from_name(name), number) << name;
  }
  EXPECT_EQ(named, (int)(sizeof kNamed / sizeof kNamed[0]));
#ifdef SIGSTKFLT
  EXPECT_STREQ(signal_name(SIGSTKFLT), "");  // x86 and ARM have it, with no name here
#endif
#ifdef SIGEMT
  EXPECT_STREQ(signal_name(SIGEMT), "");  // MIPS's emulator trap
#endif
  EXPECT_STREQ(signal_name(-1), "");
  EXPECT_STREQ(signal_name(SIGNAL_NAME_COUNT), "");
  EXPECT_STREQ(signal_name(64), "");
}

TEST(Signals, Numbers) {
  struct Row {
    const char* text;
    int number;
  } rows[] = {
      {"9", 9},
      {"0", 0},
      {"31", 31},
      {"40", 40},  // real-time signals have no name but pass as numbers
      {"127", 127},
      {"0009", 9},
      // Bad rows.
      {"128", -1},   // not below 128
      {"1000", -1},  // far beyond
      {"+9", -1},    // only plain digits are a number
      {"-9", -1},
      {" 9", -1},
      {"9x", -1},
      {"", -1},      // empty names never match the unnamed slots
      {"SIG", -1},
      {"SIGSIGKILL", -1},
      {"KIL", -1},
      {"KILLX", -1},
      {"SIG9", -1},  // the prefix is only for names
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(signal_number_from_name(r.text), r.number);
  }
}

}  // namespace
