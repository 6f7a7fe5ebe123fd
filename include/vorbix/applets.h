// The applet catalog and the ways one applet starts another.
#pragma once

#include <stdint.h>

constexpr int APPLET_COUNT = 124;
enum : uint8_t { RUN_IN_PROCESS = 1, FORK_WITHOUT_EXEC = 2 };

using AppletMain = int (*)(int argc, char** argv);

int find_applet_index(const char* name);
const char* applet_name(int index);
uint8_t applet_run_mode(int index);
[[noreturn]] void run_applet(int index, const char* name, char** argv);
[[noreturn]] void show_usage();

// Process entry: picks the applet from argv[0] (or argv[1] under our own name).
[[noreturn]] void vorbix_entry(int argc, char** argv);

// Returns only when both execs failed (errno tells why).
void exec_applet_or_program(const char* name, char** argv);
[[noreturn]] void exec_or_die(char** argv);
int spawn_command(char** argv);
// Exit status 0..255, 0x180 + signal for a child killed by a signal, -1 on failure.
int wait_for_exit_status(int pid);
int spawn_and_wait(char** argv);
int run_applet_in_process(int index, char** argv);
