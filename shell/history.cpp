// The line editor's history: the entries of this session, the history file
// they are appended to (shared by every shell of the user, so it is read once
// and then only appended to), and the occasional rewrite that keeps the file
// from growing without end.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lineedit.h"
#include "vorbix/io.h"

namespace {

// The file is rewritten once it holds this many times the entries kept.
constexpr size_t FILE_SLACK_FACTOR = 4;

size_t history_size(const LineEditState* state) {
  const char* text = state->lookup_variable ? state->lookup_variable("HISTSIZE") : nullptr;
  if (!text || !*text) return LINE_EDIT_HISTORY_MAX;
  size_t n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return LINE_EDIT_HISTORY_MAX;
    n = n * 10 + size_t(*p - '0');
    if (n >= LINE_EDIT_HISTORY_MAX) return LINE_EDIT_HISTORY_MAX;
  }
  return n;
}

const char* history_file_name(const LineEditState* state) {
  const char* name = state->lookup_variable ? state->lookup_variable("HISTFILE") : nullptr;
  return name && *name ? name : nullptr;
}

LineEditHistory* history_of(LineEditState* state) {
  if (!state->history) {
    state->history = new LineEditHistory();
    state->history->file_lines = 0;
    state->history->loaded = false;
  }
  return state->history;
}

// Opens an existing regular file for reading, or an append-only descriptor
// for the history file. Never blocks on a FIFO or a device that HISTFILE
// happens to name.
int open_regular(const char* path, int flags, mode_t mode) {
  int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  clear_nonblocking(fd);
  return fd;
}

bool usable_entry(const std::string& line, bool too_long) {
  if (too_long || line.empty()) return false;
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// The newest entries, kept in a ring while the file streams past.
struct EntryRing {
  std::vector<std::string> slots;
  size_t next = 0;
  size_t stored = 0;

  explicit EntryRing(size_t keep) : slots(keep) {}
  void add(std::string& line) {
    if (slots.empty()) return;
    slots[next].swap(line);
    next = (next + 1) % slots.size();
    if (stored < slots.size()) ++stored;
  }
  void take(std::vector<std::string>* out) {
    out->clear();
    size_t first = stored < slots.size() ? 0 : next;
    for (size_t i = 0; i < stored; ++i) out->push_back(std::move(slots[(first + i) % slots.size()]));
  }
};

// Loads the file the first time a name is known; notices a new name.
void prepare_history(LineEditState* state) {
  LineEditHistory* h = history_of(state);
  const char* name = history_file_name(state);
  if (!name) return;
  if (h->file == name) return;
  std::vector<std::string> entries;
  size_t lines = 0;
  bool readable = read_history_file(name, history_size(state), &entries, &lines);
  if (!h->loaded && h->entries.empty() && readable) h->entries.swap(entries);
  h->loaded = true;
  h->file = name;
  h->file_lines = readable ? lines : 0;
}

}  // namespace

bool read_history_file(const char* path, size_t keep, std::vector<std::string>* entries,
                       size_t* line_count) {
  entries->clear();
  *line_count = 0;
  int fd = open_regular(path, O_RDONLY, 0);
  if (fd < 0) return false;
  EntryRing ring(keep);
  std::string line;
  bool too_long = false;
  size_t lines = 0;
  char block[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read_retry(fd, block, sizeof block);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = block[i];
      if (c != '\n') {
        // A line the editor could not have written is not kept, so there is
        // no need to hold more of it than the limit.
        if (line.size() < LINE_EDIT_MAX) line.push_back(c);
        else too_long = true;
        continue;
      }
      if (!line.empty() || too_long) ++lines;
      if (usable_entry(line, too_long)) ring.add(line);
      line.clear();
      too_long = false;
    }
  }
  close(fd);
  if (!line.empty() || too_long) {
    ++lines;
    if (usable_entry(line, too_long)) ring.add(line);
  }
  ring.take(entries);
  *line_count = lines;
  return ok;
}

bool rewrite_history_file(const char* path, const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) {
    text += e;
    text += '\n';
  }
  // The temporary lives beside the file so that rename replaces it in one
  // step; mkstemp creates it exclusively with mode 0600, so a name planted
  // in the folder (a link to another file) is never written through.
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  set_close_on_exec(fd);
  bool ok = fchmod(fd, 0600) == 0 &&
            full_write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path) == 0) return true;
  int saved = errno;
  unlink(temp.c_str());
  errno = saved;
  return false;
}

const std::vector<std::string>& line_edit_history(LineEditState* state) {
  prepare_history(state);
  return history_of(state)->entries;
}

void line_edit_remember(LineEditState* state, const std::string& line) {
  prepare_history(state);
  LineEditHistory* h = history_of(state);
  size_t keep = history_size(state);
  if (keep == 0 || line.empty() || line.size() > LINE_EDIT_MAX) return;
  if (!h->entries.empty() && h->entries.back() == line) return;
  h->entries.push_back(line);
  if (h->entries.size() > keep) h->entries.erase(h->entries.begin(), h->entries.end() - keep);

  const char* name = history_file_name(state);
  if (!name) return;
  int fd = open_regular(name, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  std::string record = line + '\n';
  struct stat before;
  bool sized = fstat(fd, &before) == 0;
  bool written = full_write(fd, record.data(), record.size()) == ssize_t(record.size());
  // A piece of a line (the disk filled up) would join the next one.
  if (!written && sized && ftruncate(fd, before.st_size) != 0) {
    // Nothing more can be done about it.
  }
  close(fd);
  if (!written) return;
  if (++h->file_lines <= FILE_SLACK_FACTOR * keep) return;
  // Other shells append to the same file: what is kept is read back from it.
  std::vector<std::string> newest;
  size_t lines;
  if (read_history_file(name, keep, &newest, &lines) && rewrite_history_file(name, newest))
    h->file_lines = newest.size();
  else
    h->file_lines = keep;  // try again after as many more lines
}

void line_edit_free(LineEditState* state) {
  delete state->history;
  state->history = nullptr;
}
