// The history and its file: reading junk safely, the trim after four times
// the entries kept, and the rewrite that never loses the old file.
#include <dirent.h>
#include <string.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "lineedit.h"

namespace {

using vxt::test_dir;

// The editor's view of the shell's variables for these tests.
std::string fake_histfile;
const char* fake_histsize;

const char* fake_lookup(const char* name) {
  if (!strcmp(name, "HISTFILE")) return fake_histfile.empty() ? nullptr : fake_histfile.c_str();
  if (!strcmp(name, "HISTSIZE")) return fake_histsize;
  return nullptr;
}

struct StateGuard {
  LineEditState state{};
  StateGuard(const std::string& histfile, const char* histsize = nullptr) {
    fake_histfile = histfile;
    fake_histsize = histsize;
    state.flags = LINE_EDIT_HISTORY;
    state.lookup_variable = fake_lookup;
  }
  ~StateGuard() { line_edit_free(&state); }
};

std::vector<std::string> folder_names(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a child whose files may not grow past limit bytes, as on a
// disk that is full; the child's exit status is body's result.
bool with_file_size_limit(rlim_t limit, bool (*body)(const std::string&), const std::string& arg) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    _exit(body(arg) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LineEditHistory, ReadsJunkSafely) {
  std::string path = test_dir().file("hist");
  std::string junk = "ok1\n";
  junk += std::string("bin\0ary\x01junk\n", 13);  // control bytes: skipped
  junk += std::string(600, 'x') + "\n";            // longer than a line can be: skipped
  junk += "\n\nok2\n";                             // empty lines: not even counted
  junk += "last";                                  // no final newline
  vxt::write_file(path, junk);
  std::vector<std::string> entries;
  size_t lines = 0;
  ASSERT_TRUE(read_history_file(path.c_str(), 256, &entries, &lines));
  EXPECT_EQ(entries, (std::vector<std::string>{"ok1", "ok2", "last"}));
  EXPECT_EQ(lines, 5u);
  ASSERT_TRUE(read_history_file(path.c_str(), 2, &entries, &lines));
  EXPECT_EQ(entries, (std::vector<std::string>{"ok2", "last"})) << "the newest are kept";

  // Not a regular file: refused at once rather than waiting for a writer.
  std::string fifo = test_dir().file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_history_file(fifo.c_str(), 256, &entries, &lines));
  EXPECT_FALSE(read_history_file(test_dir().file("missing").c_str(), 256, &entries, &lines));
  StateGuard g(fifo);
  line_edit_remember(&g.state, "echo into a fifo");  // must not block
  EXPECT_EQ(line_edit_history(&g.state), (std::vector<std::string>{"echo into a fifo"}));
}

TEST(LineEditHistory, EntriesKept) {
  std::string path = test_dir().file("hist");
  StateGuard g(path, "2");
  for (const char* line : {"a", "", "b", "b", "c"}) line_edit_remember(&g.state, line);
  // Empty lines and repeats of the newest are not stored; HISTSIZE=2 keeps two.
  EXPECT_EQ(line_edit_history(&g.state), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(vxt::read_file(path), "a\nb\nc\n");
  // Only the editor's own lines are stored: a longer one never comes back cut.
  line_edit_remember(&g.state, std::string(LINE_EDIT_MAX + 1, 'y'));
  EXPECT_EQ(line_edit_history(&g.state).back(), "c");
}

TEST(LineEditHistory, FileTrimmedAfterFourTimesTheEntries) {
  std::string path = test_dir().file("hist");
  StateGuard g(path);
  for (int i = 1; i <= 1024; ++i) line_edit_remember(&g.state, "cmd " + std::to_string(i));
  std::vector<std::string> entries;
  size_t lines = 0;
  ASSERT_TRUE(read_history_file(path.c_str(), 2000, &entries, &lines));
  EXPECT_EQ(lines, 1024u) << "not trimmed yet";
  line_edit_remember(&g.state, "cmd 1025");
  ASSERT_TRUE(read_history_file(path.c_str(), 2000, &entries, &lines));
  ASSERT_EQ(entries.size(), 256u);
  EXPECT_EQ(entries.front(), "cmd 770");
  EXPECT_EQ(entries.back(), "cmd 1025");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(folder_names(test_dir().path()), (std::vector<std::string>{"hist"}))
      << "no temporary left behind";
  EXPECT_EQ(line_edit_history(&g.state).size(), 256u);
}

bool rewrite_many(const std::string& path) {
  std::vector<std::string> entries(100, std::string(40, 'n'));
  return rewrite_history_file(path.c_str(), entries);
}

TEST(LineEditHistory, FullDiskLeavesTheOldFile) {
  std::string path = test_dir().file("hist");
  std::string old = "old 1\nold 2\n";
  vxt::write_file(path, old, 0600);
  EXPECT_FALSE(with_file_size_limit(1000, rewrite_many, path)) << "the write must fail";
  EXPECT_EQ(vxt::read_file(path), old);
  EXPECT_EQ(folder_names(test_dir().path()), (std::vector<std::string>{"hist"}));
  // With room it goes through.
  EXPECT_TRUE(with_file_size_limit(100000, rewrite_many, path));
  EXPECT_EQ(vxt::read_file(path).size(), 100u * 41);
}

bool append_one(const std::string& path) {
  StateGuard g(path);
  line_edit_remember(&g.state, "a line that does not fit");
  return true;
}

TEST(LineEditHistory, FullDiskAppendLeavesNoPieceOfALine) {
  std::string path = test_dir().file("hist");
  vxt::write_file(path, "old\n", 0600);
  with_file_size_limit(10, append_one, path);
  EXPECT_EQ(vxt::read_file(path), "old\n");
}

TEST(LineEditHistory, PlantedLinkIsNotFollowed) {
  // The predictable temporary name "<file>.<pid>.new" planted as a link to
  // another file: the rewrite must neither write through it nor fail.
  vxt::TempDir& d = test_dir();
  std::string path = d.file("hist");
  d.write("victim", "precious\n");
  d.write("hist", "x\n");
  d.symlink(d.file("victim"), "hist." + std::to_string(getpid()) + ".new");
  ASSERT_TRUE(rewrite_history_file(path.c_str(), {"a", "b"}));
  EXPECT_EQ(d.read("hist"), "a\nb\n");
  EXPECT_EQ(d.read("victim"), "precious\n");
}

}  // namespace
