// tar: archives made here, by GNU tar, bsdtar and Python's tarfile read and
// extract the same in each; the header encodings (long names, pax,
// base-256) decode; hostile names and links stay inside the extraction
// folder; bad archives give their message and a failure status, and leave
// the directories already made with their own modes and times.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using vxt::AppletCase;
using vxt::RunOptions;
using vxt::RunResult;

// ---- building archives by hand --------------------------------------------

struct Member {
  std::string name{};
  char type = '0';
  std::string data{};
  std::string link{};
  std::string prefix{};
  const char* magic = "ustar";  // 6 bytes at 257 ("ustar\0", then version "00")
  unsigned mode = 0644;
  unsigned long long mtime = 1000000000;
};

void put_octal(std::string& h, size_t at, size_t width, unsigned long long v) {
  char text[32];
  snprintf(text, sizeof text, "%0*llo", (int)width - 1, v);
  h.replace(at, width - 1, text, width - 1);
}

void set_checksum(std::string& h) {
  h.replace(148, 8, 8, ' ');
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char text[8];
  snprintf(text, sizeof text, "%06o", sum);
  h.replace(148, 7, text, 7);
}

std::string header(const Member& m) {
  std::string h(512, '\0');
  h.replace(0, m.name.size() < 100 ? m.name.size() : 100, m.name.substr(0, 100));
  put_octal(h, 100, 8, m.mode);
  put_octal(h, 108, 8, 0);
  put_octal(h, 116, 8, 0);
  put_octal(h, 124, 12, m.data.size());
  put_octal(h, 136, 12, m.mtime);
  h[156] = m.type;
  h.replace(157, m.link.size(), m.link);
  // "ustar" is the POSIX magic and version ("ustar\0" "00"); any other text
  // (GNU's "ustar  ", or junk) goes in as it is.
  std::string magic = strcmp(m.magic, "ustar") == 0 ? std::string("ustar\0" "00", 8) : m.magic;
  magic.resize(8, '\0');
  h.replace(257, 8, magic);
  h.replace(345, m.prefix.size(), m.prefix);
  set_checksum(h);
  return h;
}

std::string padded(const std::string& data) {
  return data + std::string((512 - data.size() % 512) % 512, '\0');
}

std::string archive(const std::vector<Member>& members, bool end = true) {
  std::string out;
  for (const Member& m : members) out += header(m) + padded(m.data);
  if (end) out += std::string(1024, '\0');
  return out;
}

std::string pax_record(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  size_t n = body.size() + 1;
  while (std::to_string(n).size() + body.size() != n) ++n;
  return std::to_string(n) + body;
}

struct TarTest : ::testing::Test {
  vxt::TempDir& dir = vxt::test_dir();

  RunResult tar(std::vector<std::string> args, const std::string& in = {}, std::string cwd = {}) {
    RunOptions o;
    o.args = std::move(args);
    o.args.insert(o.args.begin(), "tar");
    o.in = in;
    o.cwd = cwd;
    return vxt::run(o);
  }
  RunResult gnu(std::vector<std::string> args, std::string cwd = {}) {
    RunOptions o;
    o.args = std::move(args);
    o.args.insert(o.args.begin(), "tar");
    o.system_program = true;
    o.cwd = cwd;
    return vxt::run(o);
  }
  // A tree with the kinds of entries that need care.
  void make_tree(const std::string& top) {
    dir.write(top + "/a.txt", "hello\n");
    dir.write(top + "/sub/deep/b.bin", std::string(70000, 'b') + "end");
    dir.write(top + "/sub/x.o", "object");
    dir.write(top + "/" + std::string(120, 'n'), "long name\n");
    dir.mkdir(top + "/" + std::string(99, 'd'));  // fits with its '/'
    dir.mkdir(top + "/empty");
    dir.symlink("a.txt", top + "/link");
    dir.symlink(std::string(150, 't'), top + "/longlink");
    ASSERT_EQ(link(dir.file(top + "/a.txt").c_str(), dir.file(top + "/hard").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file(top + "/fifo").c_str(), 0600), 0);
  }
};

TEST_F(TarTest, OurArchiveReadsTheSameInGnuTar) {
  make_tree("src");
  RunResult r = tar({"cf", "ours.tar", "src"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  RunResult ours = tar({"tf", "ours.tar"});
  RunResult theirs = gnu({"tf", "ours.tar"});
  ASSERT_TRUE(theirs.exited(0)) << theirs.err;
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_NE(ours.out.find("src/" + std::string(120, 'n') + "\n"), std::string::npos);
  EXPECT_NE(ours.out.find("src/" + std::string(99, 'd') + "/\n"), std::string::npos);

  // GNU tar extracts it into the same tree.
  dir.mkdir("out");
  ASSERT_TRUE(gnu({"xf", "../ours.tar"}, dir.file("out")).exited(0));
  EXPECT_EQ(dir.read("out/src/sub/deep/b.bin"), dir.read("src/sub/deep/b.bin"));
  struct stat a {}, h {};
  stat(dir.file("out/src/a.txt").c_str(), &a);
  stat(dir.file("out/src/hard").c_str(), &h);
  EXPECT_EQ(a.st_ino, h.st_ino);
  char target[300] = {};
  readlink(dir.file("out/src/longlink").c_str(), target, sizeof target - 1);
  EXPECT_EQ(std::string(target), std::string(150, 't'));
}

TEST_F(TarTest, GnuArchivesOfEachFormatExtractHere) {
  make_tree("src");
  for (const char* format : {"gnu", "ustar", "pax", "oldgnu"}) {
    SCOPED_TRACE(format);
    std::string name = std::string(format) + ".tar";
    RunResult made = gnu({"--format=" + std::string(format), "-cf", name, "src"});
    if (std::string(format) == "ustar") {
      // ustar cannot hold the 150-byte link target; GNU tar says so and
      // leaves that member out.
      EXPECT_EQ(made.status, 2);
    } else {
      ASSERT_TRUE(made.exited(0)) << made.err;
    }
    bool ustar = std::string(format) == "ustar";
    EXPECT_EQ(tar({"tf", name}).out, gnu({"tf", name}).out);
    std::string out = std::string("x-") + format;
    dir.mkdir(out);
    RunResult x = tar({"xf", "../" + name}, {}, dir.file(out));
    EXPECT_TRUE(x.exited(0)) << x.err;
    if (!ustar) {  // ustar has no form for the 120-byte name either
      EXPECT_EQ(dir.read(out + "/src/" + std::string(120, 'n')), "long name\n");
    }
    EXPECT_TRUE(dir.exists(out + "/src/" + std::string(99, 'd')));  // ustar: in the prefix
    EXPECT_EQ(dir.read(out + "/src/sub/deep/b.bin"), dir.read("src/sub/deep/b.bin"));
    struct stat st {};
    ASSERT_EQ(lstat(dir.file(out + "/src/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(dir.file(out + "/src/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    struct stat a {}, h {};
    stat(dir.file(out + "/src/a.txt").c_str(), &a);
    stat(dir.file(out + "/src/hard").c_str(), &h);
    EXPECT_EQ(a.st_ino, h.st_ino);
  }
}

// Everything an extraction leaves, one line per entry (name, type, mode,
// owner, size, link count, link target, and the time in seconds of what is
// not a folder or a symlink), then a digest of the file contents: two trees
// compare as two strings. Folder times depend on the order of the members
// (and are tested on their own); symlink times are not restored.
std::string describe_tree(const std::string& top) {
  RunResult r = vxt::run_program(
      {"sh", "-c",
       "cd \"$1\" && { find . -mindepth 1 \\( -type d -o -type l \\) -printf '%p %y %m %U:%G %s %n %l\\n' && "
       "find . -mindepth 1 ! -type d ! -type l -printf '%p %y %m %U:%G %s %n %Ts\\n'; } | sort && "
       "find . -type f | sort | while IFS= read -r f; do cat \"$f\"; done | md5sum",
       "sh", top});
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
  return r.out;
}

// bsdtar (libarchive) writes and reads its own way: its archives extract
// here as they do there, and ours extract there as here.
TEST_F(TarTest, BsdtarBothWays) {
  REQUIRE_COMMAND("bsdtar");
  make_tree("src");
  auto bsdtar = [&](std::vector<std::string> args, std::string cwd = {}) {
    RunOptions o;
    o.args = std::move(args);
    o.args.insert(o.args.begin(), "bsdtar");
    o.system_program = true;
    o.cwd = cwd;
    return vxt::run(o);
  };
  const struct {
    const char* name;
    std::vector<std::string> create;  // the archive is "a.tar"
    bool ours;                        // made by us (else by bsdtar)
    bool gzip;
  } cases[] = {
      {"bsdtar default (restricted pax)", {"-cf", "a.tar", "src"}, false, false},
      {"bsdtar pax", {"--format=pax", "-cf", "a.tar", "src"}, false, false},
      {"bsdtar gzip", {"-czf", "a.tar", "src"}, false, true},
      {"ours", {"cf", "a.tar", "src"}, true, false},
      {"ours gzip", {"czf", "a.tar", "src"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(dir.file("a.tar").c_str());
    RunResult made = c.ours ? tar(c.create) : bsdtar(c.create);
    ASSERT_TRUE(made.exited(0)) << made.err;
    const char* list = c.gzip ? "tzf" : "tf";
    const char* extract = c.gzip ? "xzf" : "xf";
    RunResult ours = tar({list, "a.tar"});
    RunResult theirs = bsdtar({std::string("-") + list, "a.tar"});
    ASSERT_TRUE(ours.exited(0)) << ours.err;
    ASSERT_TRUE(theirs.exited(0)) << theirs.err;
    EXPECT_EQ(vxt::sorted_lines(ours.out), vxt::sorted_lines(theirs.out));
    vxt::remove_tree(dir.file("x-ours"));
    vxt::remove_tree(dir.file("x-bsd"));
    dir.mkdir("x-ours");
    dir.mkdir("x-bsd");
    RunResult x = tar({extract, "../a.tar"}, {}, dir.file("x-ours"));
    EXPECT_TRUE(x.exited(0)) << x.err;
    x = bsdtar({std::string("-") + extract, "../a.tar"}, dir.file("x-bsd"));
    EXPECT_TRUE(x.exited(0)) << x.err;
    EXPECT_EQ(describe_tree(dir.file("x-ours")), describe_tree(dir.file("x-bsd")));
    EXPECT_EQ(dir.read("x-ours/src/sub/deep/b.bin"), dir.read("src/sub/deep/b.bin"));
  }
}

// Python's tarfile writes each format its own way (where to split a ustar
// name, when to use a pax record, base-256 for a big uid). The script
// writes the members its format can hold and prints their names as a
// listing shows them.
const char kPythonTar[] = R"PY(
import sys, tarfile, io
fmt = {"gnu": tarfile.GNU_FORMAT, "ustar": tarfile.USTAR_FORMAT, "pax": tarfile.PAX_FORMAT}[sys.argv[1]]
long_dir = "long/" + "n" * 150
long_file = long_dir + "/" + "f" * 80
# pax would put a big uid in a record, and of the records only path and
# linkpath are read: its owner stays within the octal field.
big = (4242, 4343) if fmt == tarfile.PAX_FORMAT else (3000000, 2500000)
members = [
    ("d", tarfile.DIRTYPE, "", b""),
    (long_file, tarfile.REGTYPE, "", b"in a long folder\n"),
    ("g" * 180, tarfile.REGTYPE, "", b"long base name\n"),
    ("d/sym", tarfile.SYMTYPE, "t" * 150, b""),
    ("d/hard", tarfile.LNKTYPE, long_file, b""),
    ("\u00fcn\u00ef/\u0444\u0430\u0439\u043b.txt", tarfile.REGTYPE, "",
     "\u0442\u0435\u043a\u0441\u0442\n".encode()),
    ("d/biguid", tarfile.REGTYPE, "", b"owned\n"),
]
with tarfile.open(sys.argv[2], "w", format=fmt, encoding="utf-8") as t:
    for name, kind, link, data in members:
        i = tarfile.TarInfo(name)
        i.type, i.linkname, i.size = kind, link, len(data)
        i.mode = 0o750 if kind == tarfile.DIRTYPE else 0o640
        i.mtime = 1234567890
        i.uid, i.gid = big if name == "d/biguid" else (0, 0)
        i.uname = i.gname = ""
        try:
            i.tobuf(fmt, "utf-8", "surrogateescape")
        except ValueError:
            continue  # not in this format
        t.addfile(i, io.BytesIO(data))
        sys.stdout.write(name + ("/" if kind == tarfile.DIRTYPE else "") + "\n")
)PY";

TEST_F(TarTest, PythonTarfileFormats) {
  REQUIRE_COMMAND("python3");
  const struct {
    const char* format;
    unsigned members;  // how many the format can hold
    const char* owner;
  } cases[] = {{"gnu", 7, "3000000/2500000"}, {"pax", 7, "4242/4343"}, {"ustar", 3, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string name = std::string(c.format) + ".tar";
    RunResult made = vxt::run_program({"python3", "-c", kPythonTar, c.format, dir.file(name)});
    ASSERT_TRUE(made.exited(0)) << vxt::describe(made);
    EXPECT_EQ((unsigned)std::count(made.out.begin(), made.out.end(), '\n'), c.members) << made.out;
    RunResult list = tar({"tf", name});
    EXPECT_TRUE(list.exited(0)) << list.err;
    EXPECT_EQ(list.out, made.out);
    EXPECT_EQ(gnu({"--quoting-style=literal", "-tf", name}).out, made.out);
    if (c.members == 7) {
      RunResult verbose = tar({"tvf", name});
      std::string owner_line =
          "-rw-r----- " + std::string(c.owner) + "         6 2009-02-13 23:31:30 d/biguid\n";
      EXPECT_NE(verbose.out.find(owner_line), std::string::npos) << verbose.out;
      EXPECT_NE(verbose.out.find("lrw-r----- 0/0         0 2009-02-13 23:31:30 d/sym -> " +
                                 std::string(150, 't') + "\n"),
                std::string::npos)
          << verbose.out;
    }
    std::string ours = std::string("ours-") + c.format, theirs = std::string("gnu-") + c.format;
    dir.mkdir(ours);
    dir.mkdir(theirs);
    RunResult x = tar({"xf", "../" + name}, {}, dir.file(ours));
    EXPECT_TRUE(x.exited(0)) << x.err;
    x = gnu({"xf", "../" + name}, dir.file(theirs));
    EXPECT_TRUE(x.exited(0)) << x.err;
    EXPECT_EQ(describe_tree(dir.file(ours)), describe_tree(dir.file(theirs)));
    EXPECT_EQ(dir.read(ours + "/long/" + std::string(150, 'n') + "/" + std::string(80, 'f')),
              "in a long folder\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.file(ours + "/d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567890);
  }
}

TEST_F(TarTest, GzipBothWays) {
  make_tree("src");
  ASSERT_TRUE(tar({"czf", "a.tgz", "src"}).exited(0));
  RunResult theirs = gnu({"tzf", "a.tgz"});
  ASSERT_TRUE(theirs.exited(0)) << theirs.err;
  EXPECT_EQ(tar({"tzf", "a.tgz"}).out, theirs.out);
  ASSERT_TRUE(gnu({"czf", "g.tgz", "src"}).exited(0));
  EXPECT_EQ(tar({"-tzf", "g.tgz"}).out, gnu({"tzf", "g.tgz"}).out);
  // -a compresses by the name.
  ASSERT_TRUE(tar({"-caf", "b.tar.gz", "src/a.txt"}).exited(0));
  EXPECT_EQ(gnu({"tzf", "b.tar.gz"}).out, "src/a.txt\n");
  // A corrupt compressed archive: the decompressor's failure is ours.
  std::string bad = dir.read("a.tgz");
  bad[bad.size() - 6] ^= 0x55;  // the CRC
  dir.write("bad.tgz", bad);
  RunResult r = tar({"tzf", "bad.tgz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tar: crc error"), std::string::npos) << r.err;
}

TEST_F(TarTest, ListingLongForm) {
  std::string a = archive({{"dir/", '5'}, {"dir/f", '0', "12345"}, {"dir/l", '2', "", "f"}});
  RunResult r = tar({"tv"}, a);
  EXPECT_EQ(r.out,
            "drw-r--r-- 0/0         0 2001-09-09 01:46:40 dir/\n"
            "-rw-r--r-- 0/0         5 2001-09-09 01:46:40 dir/f\n"
            "lrw-r--r-- 0/0         0 2001-09-09 01:46:40 dir/l -> f\n");
  EXPECT_EQ(tar({"t"}, a).out, "dir/\ndir/f\ndir/l\n");
}

TEST_F(TarTest, HeaderEncodings) {
  std::string long_name(300, 'L');
  std::string pax = pax_record("path", "pax/" + long_name) + pax_record("linkpath", "target");
  // Base-256 size: 0x80, then the value big-endian.
  std::string b256 = header({"big", '0', ""});
  b256.replace(124, 12, std::string("\x80\0\0\0\0\0\0\0\0\0\0\x05", 12));
  set_checksum(b256);
  const struct {
    const char* name;
    std::string tar;
    std::string listing;
  } cases[] = {
      {"ustar prefix", archive({{"file", '0', "x", "", "some/prefix"}}), "some/prefix/file\n"},
      {"GNU long name", archive({{"././@LongLink", 'L', long_name + std::string(1, '\0')}, {"cut", '0', "x"}}),
       long_name + "\n"},
      {"pax path", archive({{"PaxHeaders/x", 'x', pax}, {"cut", '0', "x"}}), "pax/" + long_name + "\n"},
      {"pax global header ignored", archive({{"g", 'g', pax_record("path", "no")}, {"f", '0'}}), "f\n"},
      {"base-256 size", b256 + padded("abcde") + std::string(1024, '\0'), "big\n"},
      {"GNU magic", archive({{"g", '0', "", "", "", "ustar  "}}), "g\n"},
      {"only end blocks", std::string(1024, '\0'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = tar({"t"}, c.tar);
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.out, c.listing);
  }
  dir.mkdir("b");
  ASSERT_TRUE(tar({"x"}, b256 + padded("abcde") + std::string(1024, '\0'), dir.file("b")).exited(0));
  EXPECT_EQ(dir.read("b/big"), "abcde");
}

TEST_F(TarTest, BadArchives) {
  std::string good = archive({{"f", '0', "data"}});
  std::string bad_sum = good;
  bad_sum[0] = 'g';  // checksum no longer fits
  std::string bad_octal = header({"f"});
  bad_octal.replace(124, 12, std::string("12x45678901\0", 12));
  set_checksum(bad_octal);
  std::string negative = header({"f"});
  negative.replace(124, 12, std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe", 12));
  set_checksum(negative);
  const AppletCase cases[] = {
      {"empty input", {"tar", "t"}, "", "", "tar: short read\n", 1},
      {"bad checksum", {"tar", "t"}, bad_sum, "", "tar: invalid tar header checksum\n", 1},
      {"no magic", {"tar", "t"}, archive({{"f", '0', "", "", "", "nope"}}), "", "tar: invalid tar magic\n", 1},
      {"letter in an octal field", {"tar", "t"}, bad_octal + std::string(1024, '\0'), "",
       "tar: corrupted octal value in tar header\n", 1},
      {"negative base-256 size", {"tar", "t"}, negative + std::string(1024, '\0'), "",
       "tar: corrupted octal value in tar header\n", 1},
      {"unknown typeflag", {"tar", "t"}, archive({{"f", 'Q'}}), "", "tar: unknown typeflag: 0x51\n", 1},
      {"long name too long", {"tar", "t"}, archive({{"././@LongLink", 'L', std::string(5000, 'a')}}), "",
       "tar: bad archive\n", 1},
      {"cut inside the data", {"tar", "t"}, header({"f", '0', std::string(2000, 'x')}) + std::string(600, 'x'),
       "f\n", "tar: short read\n", 1},
      {"no end blocks", {"tar", "t"}, archive({{"f", '0', "data"}}, false), "f\n", "tar: short read\n", 1},
      {"one end block", {"tar", "t"}, archive({{"f", '0', "data"}}, false) + std::string(512, '\0'), "f\n",
       "tar: short read\n", 1},
      {"malformed pax record", {"tar", "t"}, archive({{"p", 'x', "99 path=x\n"}, {"f", '0'}}), "f\n",
       "tar: malformed extended header, skipped\n", 0},
      {"volume header skipped", {"tar", "t"}, archive({{"V", 'V'}, {"f", '0'}}), "f\n",
       "tar: warning: skipping header 'V'\n", 0},
      {"missing member", {"tar", "t", "nothere"}, good, "", "tar: nothere: not found in archive\n", 1},
      {"no mode letter", {"tar", "-v"}, "", "", "", 1, vxt::ERR_ANY},
      {"two mode letters", {"tar", "-tx"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

// Nothing in an archive may reach outside the extraction folder.
TEST_F(TarTest, HostileNamesStayInside) {
  dir.mkdir("victim");
  dir.write("secret", "do not touch\n");
  dir.mkdir("x");
  const std::string inside = dir.file("x");
  std::string t = archive({
      {"../escape1", '0', "1"},         // stripped to "escape1"
      {"a/../../escape2", '0', "2"},    // stripped to "escape2"
      {"/abs", '0', "3"},               // stripped to "abs"
      {"..", '5'},                      // refused
      {"d/..", '5'},                    // refused
      {"evil", '2', "", "../victim"},   // symlink out, made last
      {"evil/planted", '0', "4"},       // must not go through the symlink
      {"hl", '1', "", "../secret"},     // hard link target sanitised to "secret"
      {"ok", '0', "fine"},
  });
  RunResult r = tar({"x"}, t, inside);
  EXPECT_EQ(r.status, 1) << r.err;  // the refused members count as failures
  EXPECT_EQ(dir.read("x/escape1"), "1");
  EXPECT_EQ(dir.read("x/escape2"), "2");
  EXPECT_EQ(dir.read("x/abs"), "3");
  EXPECT_EQ(dir.read("x/ok"), "fine");
  EXPECT_FALSE(dir.exists("escape1"));
  EXPECT_FALSE(dir.exists("victim/planted"));
  EXPECT_EQ(dir.read("secret"), "do not touch\n");
  struct stat st {};
  ASSERT_EQ(stat(dir.file("secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);  // not linked into the folder
  EXPECT_NE(r.err.find("removing leading '../' from member names"), std::string::npos) << r.err;

  // A symlink already in the folder is not followed either.
  dir.symlink("../victim", "x/pre");
  r = tar({"x"}, archive({{"pre/file", '0', "5"}}), inside);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dir.exists("victim/file"));
}

// A directory's times and mode are set after everything inside it is
// extracted, so its members do not leave it with the time of the
// extraction, and a directory without write permission still receives them.
TEST_F(TarTest, DirectoryTimesAndModesSetLast) {
  const struct {
    const char* name;
    time_t mtime;
    mode_t mode;
  } dirs[] = {
      {"t", 100000, 0755}, {"t/sub", 200000, 0700}, {"t/sub/deep", 250000, 0750},
      {"t/ro", 400000, 0555}, {"t/ro/in", 450000, 0500},
  };
  dir.write("t/a", "a");
  dir.write("t/sub/deep/f", "f");
  dir.write("t/ro/in/g", "g");
  dir.write("t/ro/h", "h");
  for (size_t i = sizeof dirs / sizeof dirs[0]; i-- > 0;) {  // deepest first
    ASSERT_EQ(chmod(dir.file(dirs[i].name).c_str(), dirs[i].mode), 0);
    struct timespec times[2] = {{dirs[i].mtime, 0}, {dirs[i].mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file(dirs[i].name).c_str(), times, 0), 0);
  }
  ASSERT_TRUE(gnu({"cf", "t.tar", "t"}).exited(0));
  dir.mkdir("ours");
  dir.mkdir("gnu");
  RunResult r = tar({"xf", "../t.tar"}, {}, dir.file("ours"));
  ASSERT_TRUE(r.exited(0)) << r.err;
  r = gnu({"xf", "../t.tar"}, dir.file("gnu"));
  ASSERT_TRUE(r.exited(0)) << r.err;
  for (const auto& d : dirs) {
    SCOPED_TRACE(d.name);
    struct stat ours {}, theirs {};
    ASSERT_EQ(lstat(dir.file(std::string("ours/") + d.name).c_str(), &ours), 0);
    ASSERT_EQ(lstat(dir.file(std::string("gnu/") + d.name).c_str(), &theirs), 0);
    EXPECT_EQ(ours.st_mtime, d.mtime);
    EXPECT_EQ(ours.st_mtime, theirs.st_mtime);
    EXPECT_EQ(ours.st_mode, theirs.st_mode);
    if (geteuid() == 0) {
      EXPECT_EQ(ours.st_mode & 07777, d.mode);
    }
  }
  EXPECT_EQ(dir.read("ours/t/ro/in/g"), "g");

  // A member far behind its directory, and a link made after the archive:
  // the directory keeps its time all the same (GNU tar gives it the time of
  // the extraction here).
  std::string late = archive({
      {.name = "d/", .type = '5', .mode = 0755, .mtime = 100000},
      {.name = "e/", .type = '5', .mode = 0755, .mtime = 300000},
      {.name = "d/late", .data = "late", .mtime = 600000},
      {.name = "e/abs", .type = '2', .link = "/nonexistent/target"},  // deferred
  });
  dir.mkdir("late");
  r = tar({"x"}, late, dir.file("late"));
  ASSERT_TRUE(r.exited(0)) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(dir.file("late/d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 100000);
  ASSERT_EQ(stat(dir.file("late/e").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 300000);
  ASSERT_EQ(lstat(dir.file("late/e/abs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A fatal error part way through still gives the directories made so far
// their modes and times: none is left opened up to its owner.
TEST_F(TarTest, FatalErrorStillRestoresDirectories) {
  std::string dirs = archive({
                         {.name = "ro/", .type = '5', .mode = 0555, .mtime = 100000},
                         {.name = "ro/in/", .type = '5', .mode = 0500, .mtime = 200000},
                         {.name = "ro/in/f", .data = "f", .mtime = 300000},
                     },
                     false);
  std::string bad_sum = header({"ro/h", '0'}) + std::string(1024, '\0');
  bad_sum[1] = 'q';
  const struct {
    const char* name;
    std::string tail;
    const char* message;
  } cases[] = {
      {"unknown typeflag", archive({{"ro/q", 'Q'}}), "tar: unknown typeflag: 0x51\n"},
      {"cut inside the data", header({"ro/g", '0', std::string(2000, 'x')}) + std::string(600, 'x'),
       "tar: short read\n"},
      {"bad checksum", bad_sum, "tar: invalid tar header checksum\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string top = std::string("x-") + c.name;
    dir.mkdir(top);
    RunResult r = tar({"x"}, dirs + c.tail, dir.file(top));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(dir.read(top + "/ro/in/f"), "f");
    const struct {
      const char* name;
      mode_t mode;
      time_t mtime;
    } expect[] = {{"/ro", 0555, 100000}, {"/ro/in", 0500, 200000}};
    for (const auto& e : expect) {
      struct stat st {};
      ASSERT_EQ(lstat(dir.file(top + e.name).c_str(), &st), 0) << e.name;
      EXPECT_EQ(st.st_mode & 07777, e.mode) << e.name;
      EXPECT_EQ(st.st_mtime, e.mtime) << e.name;
    }
  }
}

// Extraction keeps the folders of the last member open: members that go
// back to an earlier folder, up and down the tree, and paths deeper than
// the folders it keeps all land where their names say.
TEST_F(TarTest, MembersInAndOutOfKeptFolders) {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "d" + std::to_string(i) + "/";
  std::string shallower = deep.substr(0, deep.size() - 8);  // "d38/d39/" off
  // The deep folders go in the 155-byte prefix field.
  std::string t = archive({
      {.name = "a/b/c/one", .data = "1"},
      {.name = "a/x/two", .data = "2"},
      {.name = "a/b/c/three", .data = "3"},
      {.name = "./a/./b//four", .data = "4"},
      {.name = "five", .data = "5", .prefix = deep.substr(0, deep.size() - 1)},
      {.name = "six", .data = "6", .prefix = shallower.substr(0, shallower.size() - 1)},
      {.name = "seven", .data = "7", .prefix = deep.substr(0, deep.size() - 1)},
      {.name = "top", .data = "8"},
      {.name = "././@LongLink", .type = 'K', .data = deep + "five" + std::string(1, '\0')},
      {.name = "a/b/c/hard", .type = '1'},
  });
  dir.mkdir("out");
  RunResult r = tar({"x"}, t, dir.file("out"));
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(dir.read("out/a/b/c/one"), "1");
  EXPECT_EQ(dir.read("out/a/x/two"), "2");
  EXPECT_EQ(dir.read("out/a/b/c/three"), "3");
  EXPECT_EQ(dir.read("out/a/b/four"), "4");
  EXPECT_EQ(dir.read("out/" + deep + "five"), "5");
  EXPECT_EQ(dir.read("out/" + shallower + "six"), "6");
  EXPECT_EQ(dir.read("out/" + deep + "seven"), "7");
  EXPECT_EQ(dir.read("out/top"), "8");
  EXPECT_EQ(dir.read("out/a/b/c/hard"), "5");
}

TEST_F(TarTest, ExtractOptions) {
  std::string t = archive({{"d/f", '0', "new"}, {"d/g", '0', "gee"}, {"skip/me", '0', "s"}});
  dir.write("e/d/f", "old");
  // Replaced by default.
  EXPECT_TRUE(tar({"-x", "-C", dir.file("e")}, t).exited(0));
  EXPECT_EQ(dir.read("e/d/f"), "new");
  // -k: the existing file ends the run.
  dir.write("e/d/f", "old");
  RunResult r = tar({"-xk", "-C", dir.file("e")}, t);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tar: can't open 'd/f': File exists\n");
  EXPECT_EQ(dir.read("e/d/f"), "old");
  // -O: data to standard output.
  EXPECT_EQ(tar({"-xO", "d"}, t).out, "newgee");
  // -X with a list entry covers the leading components.
  dir.write("ex", "skip\nd/g\n");
  dir.mkdir("x");
  r = tar({"-xv", "-X", dir.file("ex"), "-C", dir.file("x")}, t);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.out, "d/f\n");
  // -T adds names to look for.
  dir.write("in", "skip/\n");
  EXPECT_EQ(tar({"-t", "-T", dir.file("in")}, t).out, "skip/me\n");
}

TEST_F(TarTest, CreateOptions) {
  make_tree("src");
  // Exclude on creation tries every component start.
  dir.write("ex", "*.o\n");
  RunResult r = tar({"-c", "-X", dir.file("ex"), "-f", "a.tar", "src/sub"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(vxt::sorted_lines(gnu({"tf", "a.tar"}).out), "src/sub/\nsrc/sub/deep/\nsrc/sub/deep/b.bin\n");
  // Leading '/' is dropped with one warning.
  r = tar({"-cf", "abs.tar", dir.file("src/a.txt"), dir.file("src/hard")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.err, "tar: removing leading '/' from member names\n");
  // -C applies after the archive is opened; -v goes to stdout, or stderr
  // when the archive is stdout.
  r = tar({"-cvf", "c.tar", "-C", dir.file("src"), "a.txt", "empty"});
  EXPECT_EQ(r.out, "a.txt\nempty/\n");
  r = tar({"-cv", "-C", dir.file("src"), "a.txt"});
  EXPECT_EQ(r.err, "a.txt\n");
  EXPECT_EQ(gnu({"tf", "c.tar"}).out, "a.txt\nempty/\n");
  r = tar({"-cf", "none.tar"});
  EXPECT_EQ(r.err, "tar: empty archive\n");
  r = tar({"-cf", "m.tar", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tar: error exit delayed from previous errors"), std::string::npos) << r.err;
}

TEST_F(TarTest, DevicesAsRoot) {
  REQUIRE_ROOT();
  ASSERT_EQ(mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(chmod(dir.file("null").c_str(), 0666), 0);  // past the umask
  ASSERT_TRUE(tar({"cf", "d.tar", "null"}).exited(0));
  EXPECT_NE(gnu({"tvf", "d.tar"}).out.find("crw-rw-rw-"), std::string::npos);
  dir.mkdir("o");
  ASSERT_TRUE(tar({"xf", "../d.tar"}, {}, dir.file("o")).exited(0));
  struct stat st {};
  ASSERT_EQ(lstat(dir.file("o/null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  // A node that cannot be made is reported, and the status says so.
  RunResult r = tar({"xkf", "../d.tar"}, {}, dir.file("o"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tar: can't create node null"), std::string::npos) << r.err;
}

}  // namespace
