// The interactive line editor: one call reads one line from the terminal
// with cursor and control keys, history (kept across sessions in a file),
// reverse incremental search, Tab completion of commands and file names and
// the backslash escapes of prompts. It knows nothing of the shell: what it
// needs from it comes through the callbacks of LineEditState.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// The history, allocated on first use. Entries are the editor's own: they
// never hold control bytes and never exceed LINE_EDIT_MAX bytes.
struct LineEditHistory {
  std::vector<std::string> entries;  // oldest first
  std::string file;                  // the history file file_lines counts
  size_t file_lines;                 // non-empty lines it is known to hold
  bool loaded;                       // the file was read (or there was none)
};

enum : unsigned {
  LINE_EDIT_HISTORY = 1,        // keep a history (and the history file)
  LINE_EDIT_COMPLETION = 2,     // Tab completes
  LINE_EDIT_INTERRUPTIBLE = 4,  // a signal the shell recorded ends the read
};

// The longest line the editor takes (more keys ring the bell and are
// refused, so a line is never cut short behind the user's back).
inline constexpr size_t LINE_EDIT_MAX = 510;
// The most edit_line returns at once: a full line and its newline.
inline constexpr size_t LINE_EDIT_RESULT_MAX = LINE_EDIT_MAX + 1;
inline constexpr unsigned LINE_EDIT_HISTORY_MAX = 256;

// One per shell. Zero it, then set what is wanted. Only plain data, so the
// shell may keep it as a global; the history is allocated on first use.
struct LineEditState {
  unsigned flags;
  int input_fd;   // the terminal, normally 0
  int output_fd;  // where the prompt and echo go: set it (1, or 2 like the shell's prompts)
  // The shell's variables: PATH (command completion), HOME and PWD (\w, ~
  // in completion), HISTFILE (the history file, empty or unset: none) and
  // HISTSIZE (entries kept, at most LINE_EDIT_HISTORY_MAX). Null: nothing is
  // set. The text is only read before the next call.
  const char* (*lookup_variable)(const char* name);
  // Adds the names of builtins, functions and aliases that start with
  // prefix (duplicates are fine). Null: only PATH is searched.
  void (*add_command_names)(const char* prefix, std::vector<std::string>* names);
  // The signal the shell has recorded and wants to act on, or 0; asked when
  // a read is interrupted and LINE_EDIT_INTERRUPTIBLE is set.
  int (*pending_signal)();
  LineEditHistory* history;
};

enum : int {
  LINE_EDIT_ERROR = -1,      // a read error, errno set
  LINE_EDIT_INTERRUPT = -2,  // the interrupt key: the line was discarded
};

// Shows prompt (already expanded by the shell; its backslash escapes are
// done here), reads a line and stores it in *line. Returns its length: the
// line ends in "\n" when Enter ended it (a lone "\n" after an interrupted
// read, see pending_signal); 0 at end of input (the end-of-file key on an
// empty line); LINE_EDIT_ERROR; or LINE_EDIT_INTERRUPT after "^C\n" was
// written, when the shell sets $? to 130 and prompts again (or runs its INT
// trap). Never more than LINE_EDIT_RESULT_MAX bytes. When input_fd is not a
// terminal, or echo is off, the prompt is written and what one read gives
// (at most LINE_EDIT_RESULT_MAX bytes) is returned as it came: a longer line
// comes in pieces over several calls, never cut. The terminal's settings are
// restored on every way out, a fatal signal included. The terminal is taken
// to speak UTF-8 (see vorbix/keys.h): the cursor moves and deletes whole
// characters. While the editor waits for a key, SIGWINCH is caught (unless
// the shell has a handler of its own) and a new width redraws the line.
int edit_line(LineEditState* state, const char* prompt, std::string* line);

// Frees the history (nothing else of the state is owned).
void line_edit_free(LineEditState* state);

// ---- Parts exposed for the tests and for the shell's own use -------------

// edit_line without a terminal, for tests and fuzzing: the keys are read from
// input_fd whatever it is and no terminal mode is changed; the screen is
// width columns wide (0: as the terminal says, 80 when it cannot; asked
// again on Ctrl-L and after a signal only then), the
// interrupt, end-of-file and erase keys are Ctrl-C, Ctrl-D and DEL, and rows
// end in "\r\n". The results are those of edit_line.
int edit_line_keys(LineEditState* state, const char* prompt, std::string* line, unsigned width);

// The prompt after its backslash escapes: out gets what is written, and the
// result is the width of the last line (after the last newline, without the
// \[ ... \] parts), which *last_visible gets when given.
unsigned expand_prompt_escapes(const LineEditState* state, const char* prompt, std::string* out,
                               std::string* last_visible = nullptr);
// text with each of the shell's special characters preceded by a backslash.
std::string quote_for_shell(const std::string& text);

// The history entries, oldest first (loading the history file first when the
// history is empty).
const std::vector<std::string>& line_edit_history(LineEditState* state);
// What accepting a line does to the history: appended unless empty or equal
// to the newest entry, then appended to the history file, which is
// rewritten to the newest entries once it holds four times as many lines.
void line_edit_remember(LineEditState* state, const std::string& line);
// Reads the newest `keep` usable lines of a history file (lines that are
// empty, longer than LINE_EDIT_MAX or hold control bytes are skipped) and
// counts its non-empty lines. False when it cannot be read.
bool read_history_file(const char* path, size_t keep, std::vector<std::string>* entries,
                       size_t* line_count);
// Replaces the file by one holding entries, through a temporary file created
// exclusively beside it, written, synced and renamed over it. False (the old
// file untouched, the temporary removed) on any failure.
bool rewrite_history_file(const char* path, const std::vector<std::string>& entries);

// What Tab would complete: the word that ends at the cursor and the names
// it could become.
struct Completion {
  size_t word_start;  // where the word begins in the line (its quotes included)
  std::string word;   // the word without its quoting
  // Whole replacement words without quoting, sorted, no duplicates; a
  // directory ends in "/". A leading "~/" stays as typed.
  std::vector<std::string> candidates;
  std::vector<std::string> display;  // the same as listed: the last path component
};
Completion complete_word(const LineEditState* state, const std::string& line, size_t cursor);
// A candidate as it goes into the line: quoted, "~/" left as it is.
std::string quote_completion(const std::string& candidate);
