// What Tab completes (the word found under shell quoting and where it
// stands in the command) and the backslash escapes of prompts.
#include <pwd.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "lineedit.h"

namespace {

using vxt::test_dir;

// Calls the completion and prompt functions directly, with no terminal, and compares what they
// return with tables of cases. The code under test reaches the shell through callbacks in
// LineEditState: fake_lookup answers from the three globals here, and fake_commands supplies
// builtin names. The globals keep their values between tests, so a test sets those it depends on
// before the call. Completion also reads real folders, so its test builds a small tree and makes
// it the current folder.
const char* fake_home;
const char* fake_pwd;
std::string fake_path;

const char* fake_lookup(const char* name) {
  if (!strcmp(name, "HOME")) return fake_home;
  if (!strcmp(name, "PWD")) return fake_pwd;
  // An empty fake_path stands for an unset PATH.
  if (!strcmp(name, "PATH")) return fake_path.empty() ? nullptr : fake_path.c_str();
  return nullptr;
}

void fake_commands(const char* prefix, std::vector<std::string>* names) {
  // An empty prefix compares zero characters and so matches every name.
  for (const char* b : {"cd", "echo", "exit", "export"})
    if (!strncmp(b, prefix, strlen(prefix))) names->push_back(b);
}

// Makes path the current folder while the object lives, so that relative words such as "al" are
// looked up there, then goes back. The checks are EXPECT_EQ because ASSERT_EQ returns from the
// function, which a constructor or destructor does not allow.
class InFolder {
 public:
  explicit InFolder(const std::string& path) {
    char* old = getcwd(nullptr, 0);
    old_ = old ? old : "/";
    free(old);
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

struct CompleteCase {
  const char* name;
  std::string line;  // the cursor is at its end
  std::string word;
  // Compared as a whole vector, so the order counts too.
  std::vector<std::string> candidates;
};

TEST(LineEditComplete, WordsAndCandidates) {
  vxt::TempDir& d = test_dir();
  d.write("alpha.txt", "");
  d.write("my file.txt", "");
  d.write(".hidden", "");
  d.write("sub/inner", "");
  d.write("sub/idle", "");
  d.write("home/notes", "");
  // Three names share the prefix "zz", but zzdata lacks the execute bits and zzfolder is a folder,
  // which leaves zzprog.
  d.write("bin/zzprog", "", 0755);
  d.write("bin/zzdata", "", 0644);
  d.mkdir("bin/zzfolder");
  std::string home = d.file("home");
  // Borrows the buffer of home, which must stay alive and unchanged through the calls below.
  fake_home = home.c_str();
  // The empty element between the colons means the current folder, and the last element names a
  // folder that does not exist.
  fake_path = d.file("bin") + "::/nonexistent";
  InFolder here(d.path());
  LineEditState st{};
  st.lookup_variable = fake_lookup;
  st.add_command_names = fake_commands;
  const CompleteCase cases[] = {
      {"command: builtins and programs, not data or folders", "zz", "zz", {"zzprog"}},
      {"command: builtins", "ex", "ex", {"exit", "export"}},
      {"command after a pipe", "ls | ech", "ech", {"echo"}},
      {"command after ;", "true;ech", "ech", {"echo"}},
      {"command after an assignment", "A=1 ech", "ech", {"echo"}},
      {"command with a / is a file", "sub/i", "sub/i", {"sub/idle", "sub/inner"}},
      {"argument is a file", "echo al", "al", {"alpha.txt"}},
      {"empty prefix hides dot files", "cat ", "",
       {"alpha.txt", "bin/", "home/", "my file.txt", "sub/"}},
      {"a dot shows them, . and .. too", "cat .", ".", {"../", "./", ".hidden"}},
      {"cd offers folders only", "cd ", "", {"bin/", "home/", "sub/"}},
      {"double quotes", "cat \"my f", "my f", {"my file.txt"}},
      {"single quotes", "cat 'my f", "my f", {"my file.txt"}},
      {"backslash", "cat my\\ f", "my f", {"my file.txt"}},
      {"redirection target", "echo x >al", "al", {"alpha.txt"}},
      {"after 2>&1", "ls 2>&1 al", "al", {"alpha.txt"}},
      {"option value", "ls --file=al", "al", {"alpha.txt"}},
      {"assignment value", "X=al", "al", {"alpha.txt"}},
      {"home folder", "cat ~/no", "~/no", {"~/notes"}},
      {"nothing", "cat zzz", "zzz", {}},
  };
  for (const CompleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Completion r = complete_word(&st, c.line, c.line.size());
    EXPECT_EQ(r.word, c.word);
    EXPECT_EQ(r.candidates, c.candidates);
  }
  // The text is 9 bytes long, so the cursor is at its end; the quote is at index 4 and the m at 5.
  Completion r = complete_word(&st, "cat \"my f", 9);
  EXPECT_EQ(r.word_start, 4u) << "the opening quote is part of the word replaced";
  r = complete_word(&st, "cat sub/i", 9);
  EXPECT_EQ(r.display, (std::vector<std::string>{"idle", "inner"})) << "listed without the folder";
}

TEST(LineEditComplete, Quoting) {
  EXPECT_EQ(quote_for_shell("a b'c\"d\\e#f$g~h?i*j[k{l(m)n&o;p|q<r>s`t"),
            "a\\ b\\'c\\\"d\\\\e\\#f\\$g\\~h\\?i\\*j\\[k\\{l\\(m\\)n\\&o\\;p\\|q\\<r\\>s\\`t");
  EXPECT_EQ(quote_for_shell("plain-name_1.txt"), "plain-name_1.txt");
  // quote_for_shell would write \~ here, and the shell would then take the tilde literally.
  EXPECT_EQ(quote_completion("~/my file"), "~/my\\ file") << "the tilde still expands";
}

struct PromptCase {
  const char* name;
  const char* home;
  const char* pwd;
  const char* prompt;
  std::string out;
  unsigned width;
};

TEST(LineEditPrompt, Escapes) {
  // The width is in cells, not bytes. For \X100 the digits 1 and 0 give 0x10; a third would give
  // 0x100, which is 256, so the last 0 stays as text and is the one cell counted, the control byte
  // taking none. In the case with an accent, the wide character takes 2 cells, e takes 1, the
  // accent 0 and > 1, which makes 4.
  const PromptCase cases[] = {
      {"home prefix", "/home/al", "/home/al/src", "\\w", "~/src", 5},
      {"home itself", "/home/al", "/home/al", "\\w", "~", 1},
      {"prefix not on a component boundary", "/home/al", "/home/alice", "\\w", "/home/alice", 11},
      {"HOME with a trailing slash", "/home/al/", "/home/al/x", "\\w", "~/x", 3},
      {"HOME of / is not abbreviated", "/", "/etc", "\\w", "/etc", 4},
      {"no HOME", nullptr, "/etc", "\\w", "/etc", 4},
      {"last component", "/home/al", "/home/al/src/deep", "\\W", "deep", 4},
      {"last component at home", "/home/al", "/home/al", "\\W", "~", 1},
      {"last component of /", "/home/al", "/", "\\W", "/", 1},
      {"invisible parts are not counted", nullptr, "/", "\\[\\e[1m\\]$ \\[\\e[0m\\]",
       "\x1b[1m$ \x1b[0m", 2},
      {"only the last line counts", nullptr, "/", "first line\\nab", "first line\nab", 2},
      {"\\X with hexadecimal digits", nullptr, "/", "\\X41\\X7e", "A~", 2},
      {"\\X stops below 256", nullptr, "/", "\\X100", "\x10" "0", 1},
      {"\\X of 0 is ?", nullptr, "/", "\\X0", "?", 1},
      {"octal", nullptr, "/", "\\101", "A", 1},
      {"bell is not a cell", nullptr, "/", "\\a>", "\a>", 1},
      {"unknown escape is the character", nullptr, "/", "\\q\\\\", "q\\", 2},
      {"trailing backslash", nullptr, "/", "a\\", "a\\", 2},
      {"UTF-8: cells by character", nullptr, "/", "\xc3\xa9>", "\xc3\xa9>", 2},
      {"wide characters and an accent", nullptr, "/", "\xe6\x97\xa5" "e\xcc\x81>",
       "\xe6\x97\xa5" "e\xcc\x81>", 4},
      {"an invalid byte is a cell", nullptr, "/", "\xff>", "\xff>", 2},
  };
  LineEditState st{};
  st.lookup_variable = fake_lookup;
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake_home = c.home;
    fake_pwd = c.pwd;
    std::string out;
    unsigned width = expand_prompt_escapes(&st, c.prompt, &out);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(width, c.width);
  }
}

TEST(LineEditPrompt, UserHostAndTime) {
  LineEditState st{};
  st.lookup_variable = fake_lookup;
  fake_home = nullptr;
  fake_pwd = "/";
  utsname u;
  ASSERT_EQ(uname(&u), 0);
  std::string full = u.nodename;
  std::string user = getpwuid(geteuid())->pw_name;
  std::string out;
  expand_prompt_escapes(&st, "\\u@\\h|\\H\\$", &out);
  // Without a dot in the node name, find gives npos and substr keeps the whole name, so \h and \H
  // then agree.
  EXPECT_EQ(out, user + "@" + full.substr(0, full.find('.')) + "|" + full +
                     (geteuid() == 0 ? "#" : "$"));
  for (const char* t : {"\\t", "\\T", "\\A", "\\@"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(expand_prompt_escapes(&st, t, &out), 5u);
    // out still held the text of the previous call, so a size of 5 also shows that the function
    // replaces it rather than appending. The check is fatal because the next one indexes up to
    // out[4].
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(isdigit(out[0]) && isdigit(out[1]) && out[2] == ':' && isdigit(out[3]) &&
                isdigit(out[4]))
        << out;
  }
}

}  // namespace
