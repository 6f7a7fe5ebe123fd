// Signal names as kill, killall and the shell's trap and kill builtins show
// and accept them: the conventional names without "SIG", placed at the
// numbers the platform gives them (they differ between architectures).
#pragma once

// Names exist for the numbers 0 ("EXIT") to 31.
inline constexpr int SIGNAL_NAME_COUNT = 32;

// The name of a signal number, without "SIG"; "" for a number the platform
// has no named signal for (such as the emulator trap on some targets) and for
// numbers outside 0..31.
const char* signal_name(int number);

// A whole decimal number below 128 is returned as it is. Otherwise an optional
// "SIG" prefix (any case) is skipped and the rest compared, ignoring case,
// with the names of 0..31. -1 when nothing matches.
int signal_number_from_name(const char* text);
