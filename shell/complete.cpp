// Tab completion for the line editor: finding the word before the cursor the
// way the shell will split it, and the commands or file names it can become.
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "lineedit.h"

namespace {

// A directory with more entries than this is not worth listing.
constexpr size_t CANDIDATES_MAX = 10000;

enum WordKind { WORD_COMMAND, WORD_FILE, WORD_DIRECTORY };

struct WordContext {
  size_t start;
  std::string word;  // unquoted
  WordKind kind;
};

bool valid_name_before_equals(const std::string& word, size_t equals) {
  if (equals == 0) return false;
  for (size_t i = 0; i < equals; ++i) {
    char c = word[i];
    bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Splits line[0, cursor) like the shell would, as far as completion cares:
// quotes and backslashes are removed from the word, operators end words, and
// the word is a command name when it starts a command (after nothing but
// assignments, or after | & ; ( or a backquote).
WordContext analyse(const std::string& line, size_t cursor) {
  WordContext w{0, {}, WORD_COMMAND};
  size_t command_words = 0;      // words of the current command before this one
  bool redirect_target = false;  // the word follows < or >
  bool after_equals = false;     // the word is the value after an unquoted =
  bool assignment = false;       // the word is name=value before the command
  bool word_has_chars = false;   // quotes count: "" is a word
  bool quoted = false;
  std::string first_word;
  bool single = false, dbl = false;
  char previous = 0;
  auto end_word = [&](size_t next_start) {
    if (word_has_chars) {
      if (!redirect_target && !assignment) {
        if (command_words == 0) first_word = w.word;
        ++command_words;
      }
      redirect_target = false;
    }
    w.word.clear();
    w.start = next_start;
    word_has_chars = after_equals = assignment = quoted = false;
  };
  for (size_t i = 0; i < cursor; previous = line[i], ++i) {
    char c = line[i];
    if (single) {
      if (c == '\'') single = false;
      else w.word += c;
      continue;
    }
    if (c == '\\') {
      if (i + 1 < cursor) {
        char n = line[++i];
        // Inside double quotes a backslash only escapes these.
        if (dbl && !strchr("$`\"\\", n)) w.word += '\\';
        w.word += n;
      }
      word_has_chars = quoted = true;
      continue;
    }
    if (dbl) {
      if (c == '"') dbl = false;
      else w.word += c;
      continue;
    }
    switch (c) {
      case '\'':
        single = word_has_chars = quoted = true;
        break;
      case '"':
        dbl = word_has_chars = quoted = true;
        break;
      case ' ':
      case '\t':
        end_word(i + 1);
        break;
      case '&':
        if (previous == '>' || previous == '<') break;  // >&2
        [[fallthrough]];
      case '|':
      case ';':
      case '(':
      case ')':
      case '`':
        end_word(i + 1);
        command_words = 0;
        first_word.clear();
        redirect_target = false;
        break;
      case '<':
      case '>':
        // "2>file": the descriptor number is not a word of the command.
        if (!quoted && all_digits(w.word)) word_has_chars = false;
        if (previous != '<' && previous != '>') end_word(i + 1);
        w.start = i + 1;
        redirect_target = true;
        break;
      case '=':
        if (!after_equals && !assignment && word_has_chars) {
          bool is_assignment = command_words == 0 && !redirect_target && !quoted &&
                               valid_name_before_equals(w.word, w.word.size());
          if (is_assignment || command_words > 0 || redirect_target) {
            // name=value before the command, or --option=value: the value
            // is completed as a file name.
            w.word.clear();
            w.start = i + 1;
            after_equals = true;
            assignment = is_assignment;
            break;
          }
        }
        w.word += c;
        word_has_chars = true;
        break;
      default:
        w.word += c;
        word_has_chars = true;
    }
  }
  if (redirect_target || after_equals || command_words > 0) {
    bool directories = first_word == "cd" && command_words > 0 && !redirect_target && !after_equals;
    w.kind = directories ? WORD_DIRECTORY : WORD_FILE;
  }
  return w;
}

const char* variable(const LineEditState* state, const char* name) {
  return state->lookup_variable ? state->lookup_variable(name) : nullptr;
}

bool has_control_bytes(const char* name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p < 0x20 || *p == 0x7f) return true;
  return false;
}

struct Match {
  std::string candidate;
  std::string display;
};

// Entries of folder starting with prefix; `shown_folder` is what goes
// before each name in the candidate.
void add_folder_entries(const std::string& folder, const std::string& shown_folder,
                        const std::string& prefix, WordKind kind, std::vector<Match>* out) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (dirent* d = readdir(dir)) {
    if (out->size() >= CANDIDATES_MAX) break;
    const char* name = d->d_name;
    if (prefix.empty() && name[0] == '.') continue;
    if (strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    // A name with a newline or other control byte cannot be typed back
    // into the line safely.
    if (has_control_bytes(name)) continue;
    std::string path = folder.empty() ? std::string(name) : folder + name;
    struct stat st;
    bool is_dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (kind == WORD_DIRECTORY && !is_dir) continue;
    if (kind == WORD_COMMAND) {
      // Along PATH only programs count.
      if (is_dir || access(path.c_str(), X_OK) != 0) continue;
    }
    std::string shown = std::string(name) + (is_dir ? "/" : "");
    out->push_back({shown_folder + shown, shown});
  }
  closedir(dir);
}

}  // namespace

Completion complete_word(const LineEditState* state, const std::string& line, size_t cursor) {
  if (cursor > line.size()) cursor = line.size();
  WordContext w = analyse(line, cursor);
  Completion result;
  result.word_start = w.start;
  result.word = w.word;
  std::vector<Match> matches;
  if (w.kind == WORD_COMMAND && w.word.find('/') == std::string::npos) {
    if (state->add_command_names) {
      std::vector<std::string> names;
      state->add_command_names(w.word.c_str(), &names);
      for (std::string& n : names)
        if (n.compare(0, w.word.size(), w.word) == 0 && !has_control_bytes(n.c_str()))
          matches.push_back({n, n});
    }
    const char* path = variable(state, "PATH");
    if (path) {
      for (const char* p = path;;) {
        const char* colon = strchr(p, ':');
        std::string folder(p, colon ? size_t(colon - p) : strlen(p));
        if (folder.empty()) folder = ".";
        folder += '/';
        add_folder_entries(folder, "", w.word, WORD_COMMAND, &matches);
        if (!colon) break;
        p = colon + 1;
      }
    }
  } else {
    size_t slash = w.word.rfind('/');
    std::string shown_folder = slash == std::string::npos ? "" : w.word.substr(0, slash + 1);
    std::string prefix = slash == std::string::npos ? w.word : w.word.substr(slash + 1);
    std::string folder = shown_folder;
    if (folder.compare(0, 2, "~/") == 0) {
      const char* home = variable(state, "HOME");
      if (home && *home) folder = std::string(home) + folder.substr(1);
    }
    add_folder_entries(folder, shown_folder, prefix, w.kind == WORD_COMMAND ? WORD_FILE : w.kind,
                       &matches);
  }
  std::sort(matches.begin(), matches.end(),
            [](const Match& a, const Match& b) { return a.candidate < b.candidate; });
  for (size_t i = 0; i < matches.size(); ++i) {
    if (i > 0 && matches[i].candidate == matches[i - 1].candidate) continue;
    result.candidates.push_back(matches[i].candidate);
    result.display.push_back(matches[i].display);
  }
  return result;
}

std::string quote_for_shell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (strchr(" \t`'\"\\#$~?*[{()&;|<>", c) && c) out += '\\';
    out += c;
  }
  return out;
}

std::string quote_completion(const std::string& candidate) {
  if (candidate.compare(0, 2, "~/") == 0) return "~/" + quote_for_shell(candidate.substr(2));
  return quote_for_shell(candidate);
}
