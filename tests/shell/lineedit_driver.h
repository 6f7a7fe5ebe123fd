// Starting the line editor's test driver: this test program itself, run
// again on a terminal, loops on edit_line and reports each result as
//   ACCEPT[<line>] <cooked|raw>   a line (SIGNALLED instead of ACCEPT when a
//                                 recorded signal ended the read)
//   INTERRUPT <cooked|raw>        the interrupt key
//   EOF <cooked|raw>              end of input, after which it exits 0
// where cooked or raw is the terminal mode it found after edit_line returned.
// Environment: LE_PROMPT (default "$ "), LE_FLAGS (letters h history,
// c completion, i interruptible; default "hci"); the variables the editor
// asks for are the driver's environment. SIGUSR2 is a signal the "shell"
// records; the builtins offered for completion are alias cd echo exit export.
#pragma once

#include <string>
#include <vector>

#include "harness/terminal.h"

namespace vxt {

bool start_line_editor(Terminal& term, const std::vector<std::string>& env = {});
// The same in a tmux pane, for looking at the screen.
bool start_line_editor(TmuxScreen& screen, const std::vector<std::string>& env = {});

}  // namespace vxt
