// The shell's conformance corpus: every tests/shell/cases/NAME.sh runs as
// "sh NAME.sh" in a fresh folder of its own, and its standard output,
// standard error and exit status must equal NAME.out, NAME.err (missing:
// empty) and NAME.status (missing: 0; -N: killed by signal N); NAME.in,
// when present, is standard input. Where the expected files came from is
// told in cases/regen-from-dash.sh and in each hand-written case.
//
// Cases named in cases/KNOWN_FAILING ("NAME reason" per line) are run but
// not counted as failures while they fail; once one passes, the test fails
// so that the list is shortened.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "harness/run.h"
#include "harness/tempdir.h"

namespace {

constexpr std::string_view kCasesDir = "tests/shell/cases";

std::string case_file(const std::string& name, std::string_view suffix) {
  return vxt::source_path(kCasesDir) + "/" + name + std::string(suffix);
}

// Names of all NAME.sh cases, sorted; the helper script is not a case.
std::vector<std::string> all_cases() {
  std::vector<std::string> names;
  std::string dir = vxt::source_path(kCasesDir);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    ADD_FAILURE() << "can't open " << dir << ": " << strerror(errno);
    return names;
  }
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n.size() > 3 && n.substr(n.size() - 3) == ".sh" && n != "regen-from-dash.sh")
      names.emplace_back(n.substr(0, n.size() - 3));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// KNOWN_FAILING: name -> reason. Blank lines and lines starting with '#'
// are skipped; a line without a reason is a mistake in the list.
std::map<std::string, std::string> known_failing() {
  std::map<std::string, std::string> known;
  std::string text;
  if (!vxt::read_file_if_exists(case_file("KNOWN_FAILING", ""), &text)) return known;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t blank = line.find_first_of(" \t");
    size_t reason = blank == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", blank);
    if (reason == std::string::npos) {
      ADD_FAILURE() << "KNOWN_FAILING: no reason given for \"" << line << "\"";
      continue;
    }
    known[line.substr(0, blank)] = line.substr(reason);
  }
  return known;
}

struct Expected {
  std::string out, err, in;
  int status = 0;
  bool has_in = false;
};

Expected expected_for(const std::string& name) {
  Expected e;
  if (!vxt::read_file_if_exists(case_file(name, ".out"), &e.out))
    ADD_FAILURE() << name << ": no " << name << ".out";
  vxt::read_file_if_exists(case_file(name, ".err"), &e.err);
  e.has_in = vxt::read_file_if_exists(case_file(name, ".in"), &e.in);
  std::string status;
  if (vxt::read_file_if_exists(case_file(name, ".status"), &status)) {
    char* end = nullptr;
    long v = strtol(status.c_str(), &end, 10);
    if (end == status.c_str() || v < -64 || v > 255)
      ADD_FAILURE() << name << ".status: not a status: " << vxt::escape(status);
    e.status = static_cast<int>(v);
  }
  return e;
}

vxt::RunResult run_case(const std::string& name, const Expected& e) {
  vxt::TempDir dir;
  dir.write(name + ".sh", vxt::read_file(case_file(name, ".sh")));
  vxt::RunOptions o;
  o.args = {"sh", name + ".sh"};
  o.cwd = dir.path();
  // The system's tools, so that a case depends only on the shell under test.
  o.env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path()};
  if (e.has_in) {
    o.in = e.in;
  } else {
    o.stdin_mode = vxt::IN_DEV_NULL;
  }
  o.timeout_ms = 30000;
  return vxt::run(o);
}

bool matches(const vxt::RunResult& r, const Expected& e) {
  bool status_ok = e.status < 0 ? r.signal == -e.status : r.signal == 0 && r.status == e.status;
  return !r.timed_out && r.setup_error.empty() && status_ok && r.out == e.out && r.err == e.err;
}

// Groups of cases by the prefix of their names, one TEST each; the last
// group takes every case no other group claims.
struct CaseGroup {
  const char* prefixes[8];
};
constexpr CaseGroup kExpansions = {
    {"split-", "param-", "params-", "quote-", "arith-", "cmdsub-", "tilde-", "glob-"}};
constexpr CaseGroup kHereDocuments = {{"heredoc-"}};
constexpr CaseGroup kMarkerBytes = {{"utf8-"}};
constexpr CaseGroup kSyntaxErrors = {{"syntax-"}};
constexpr const CaseGroup* kGroups[] = {&kExpansions, &kHereDocuments, &kMarkerBytes, &kSyntaxErrors};

bool in_group(const std::string& name, const CaseGroup& g) {
  for (const char* p : g.prefixes)
    if (p && name.compare(0, strlen(p), p) == 0) return true;
  return false;
}

void run_group(const CaseGroup* group) {
  std::map<std::string, std::string> known = known_failing();
  int ran = 0;
  for (const std::string& name : all_cases()) {
    bool mine = false;
    if (group) {
      mine = in_group(name, *group);
    } else {
      mine = std::none_of(std::begin(kGroups), std::end(kGroups),
                          [&](const CaseGroup* g) { return in_group(name, *g); });
    }
    if (!mine) continue;
    SCOPED_TRACE(name + ".sh");
    ++ran;
    Expected e = expected_for(name);
    vxt::RunResult r = run_case(name, e);
    auto k = known.find(name);
    if (k == known.end()) {
      vxt::expect_result(r, "case " + name + ": " + r.command, e.out, e.err, e.status);
    } else if (matches(r, e)) {
      ADD_FAILURE() << name << " passes now: remove it from tests/shell/cases/KNOWN_FAILING";
    } else {
      printf("[  KNOWN   ] %s: %s\n", name.c_str(), k->second.c_str());
    }
  }
  EXPECT_GT(ran, 0) << "no cases in this group";
}

TEST(ShellCases, Expansions) { run_group(&kExpansions); }
TEST(ShellCases, HereDocuments) { run_group(&kHereDocuments); }
TEST(ShellCases, MarkerBytes) { run_group(&kMarkerBytes); }
TEST(ShellCases, SyntaxErrors) { run_group(&kSyntaxErrors); }
TEST(ShellCases, CommandsBuiltinsTraps) { run_group(nullptr); }

// Every listed name must be a case, so the list cannot keep stale entries.
TEST(ShellCases, KnownFailingNamesExist) {
  std::vector<std::string> cases = all_cases();
  for (const auto& [name, reason] : known_failing()) {
    EXPECT_TRUE(std::binary_search(cases.begin(), cases.end(), name))
        << "KNOWN_FAILING names " << name << ", which is not a case";
  }
}

}  // namespace
