// The catalog rows shared by the dispatcher and the catalog itself.
#pragma once

#include <stdint.h>

#include "vorbix/applets.h"

struct AppletRow {
  const char* name;
  AppletMain entry;
  uint8_t run_mode;  // RUN_IN_PROCESS, FORK_WITHOUT_EXEC
  // "\x08": no help; a leading '\n': no synopsis; otherwise synopsis first.
  const char* help;
};

extern const AppletRow applet_table[APPLET_COUNT];

// Fixed indices: the scan start points, and the applets exempt from --help.
constexpr int APPLET_ECHO = 26;
constexpr int APPLET_FALSE = 30;
constexpr int APPLET_FGREP = 31;
constexpr int APPLET_MOUNT = 62;
constexpr int APPLET_SORT = 93;
constexpr int APPLET_TEST = 104;
constexpr int APPLET_TRUE = 111;

constexpr const char BANNER[] = "Vorbix v1.36.0 (2025-09-16 07:53:39 UTC)";
