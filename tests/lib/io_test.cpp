// Descriptor and stream helpers: complete reads and writes, copying with and
// without sendfile, inputs named "-", lines, whole files, the terminal size,
// yes/no answers, pid files, links, the working directory and the clock.
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vorbix/diag.h"
#include "vorbix/io.h"

// The library's copy loop calls sendfile; this definition takes the C
// library's place in the test program so a test can count the calls and make
// the first ones fail the way they do on descriptors the kernel cannot splice.
namespace {
// Counts calls of the definition below, failed ones included. Cases sets it to zero before each
// copy.
int sendfile_calls;
// How many of the next calls are to fail. It must be back at zero after a test, or later copies
// would fail too.
int sendfile_failures_left;
}  // namespace

extern "C" ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count) {
  ++sendfile_calls;
  if (sendfile_failures_left > 0) {
    --sendfile_failures_left;
    errno = EINVAL;
    return -1;
  }
  // Goes to the kernel directly: a call to sendfile by name would come back to this function.
  return syscall(SYS_sendfile, out_fd, in_fd, offset, count);
}

namespace {

using ::testing::HasSubstr;

// The statement runs in a child that must exit with status 1. Eq compares the whole of standard
// error, so extra output fails as well.
#define EXPECT_DIES_WITH(statement, line) \
  EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), ::testing::Eq(std::string(line)))

// Every byte value appears, so nothing that treats the data as text passes.
std::string pattern(size_t size) {
  std::string data(size, '\0');
  // 131 is odd, so 256 successive bytes take all 256 values; i / 256 shifts each further block by
  // one, so that blocks put in the wrong order show. Bytes 0, 1, 2 and 256 are 0, 131, 6 and 1. A
  // byte depends on its index alone, so pattern(10) is the start of pattern(2000).
  for (size_t i = 0; i < size; ++i) data[i] = char((i * 131 + i / 256) & 0xff);
  return data;
}

// Stops at end of file and at a read error alike, and returns what it has by then.
std::string read_all(int fd) {
  std::string data;
  char block[4096];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) data.append(block, size_t(n));
  return data;
}

// A file that cannot be opened gives a text no test expects, so the comparison fails with a
// readable message.
std::string file_contents(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string data = read_all(fd);
  close(fd);
  return data;
}

void write_file(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
  close(fd);
}

// A pipe whose write end a child fills with data and closes; bigger than the
// pipe's capacity, the data arrives in several reads.
struct PipeFeeder {
  // Owned by the feeder and closed by its destructor; users read from it but must not close it. It
  // stays -1 when the pipe cannot be made.
  int fd = -1;
  pid_t pid = -1;
  explicit PipeFeeder(const std::string& data) {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid = fork();
    if (pid == 0) {
      // While the child held a read end itself, its writes could never fail, and it would block
      // for good once the reader stopped early.
      close(ends[0]);
      size_t done = 0;
      // write may take fewer bytes than offered, so the loop continues at done.
      while (done < data.size()) {
        ssize_t n = write(ends[1], data.data() + done, data.size() - done);
        if (n <= 0) _exit(1);
        done += size_t(n);
      }
      // _exit leaves the stdio buffers and exit handlers copied from the test program alone; exit
      // could print buffered text twice.
      _exit(0);
    }
    // The reader sees end of file when the last write end is closed, so the parent must give up
    // its copy.
    close(ends[1]);
    fd = ends[0];
  }
  ~PipeFeeder() {
    // Closing comes before waiting. If a test reads 70000 of 200000 bytes, the child may be
    // blocked on a full pipe; losing the reader makes its write fail, and waitpid can return.
    if (fd >= 0) close(fd);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// Sets a variable for one scope, or removes it when value is null, and puts the earlier state back
// at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    // Copied, because the setenv or unsetenv below can invalidate the text getenv returned.
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // The pointer is kept, not the text, so the name must outlive the object; the callers pass
  // literals.
  const char* name_;
  // Tells a variable that was unset from one that was set to an empty text, which old_ alone could
  // not.
  bool had_;
  std::string old_;
};

// Callback for nftw. A nonzero result from remove ends the walk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

// Each test runs in a fresh folder of its own, which is also the working
// directory.
class IoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-io-XXXXXX";
    // mkdtemp writes the final name into its argument, so it gets a writable, NUL-terminated copy.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name.data();
    char cwd[4096];
    // Must be read before the chdir below, since TearDown returns to it.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    // FTW_DEPTH visits a folder after its contents, so it is empty when remove reaches it.
    // FTW_PHYS removes symbolic links themselves instead of following them.
    nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
  // An absolute path, so it still works in a test that changes the working directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::string old_cwd_;
};

// ---- copy_fd_limited ----

enum class Source { File, Pipe, Directory, None };
// ClosedPipe is a pipe without a reader, where every write fails with EPIPE. None passes -1 as the
// descriptor.
enum class Destination { File, ClosedPipe, None };

struct CopyCase {
  const char* name;
  Source source;
  size_t source_size;
  Destination destination;
  // 0 means no limit. A negative value copies its absolute value and also goes on counting after a
  // write error: -10 into a closed pipe returns 10, while 10 returns -1.
  int64_t limit;
  int failing_sendfiles;  // the first calls of sendfile fail with EINVAL
  int64_t result;
  // Separate from result because counted bytes need not be written: without a destination, 100
  // bytes are counted and none are copied.
  size_t copied;               // bytes that must reach a file destination
  // A 100-byte file takes 2 calls: the first moves everything, the second returns 0 for end of
  // file. After a failed first call the count must stay 1, which shows that the copy went on with
  // plain reads and writes.
  int sendfile_calls;          // exact count, or -1 for "any"
  const char* diagnostic;      // substring of standard error, "" for none
};

const CopyCase kCopy[] = {
    {"no limit copies everything", Source::File, 100, Destination::File, 0, 0, 100, 100, -1, ""},
    {"sendfile is tried first", Source::File, 100, Destination::File, 0, 0, 100, 100, 2, ""},
    {"limit 10 of a 100-byte file", Source::File, 100, Destination::File, 10, 0, 10, 10, -1, ""},
    {"limit beyond the end stops at end of file", Source::File, 100, Destination::File, 1000, 0,
     100, 100, -1, ""},
    {"negative limit copies its absolute value", Source::File, 100, Destination::File, -10, 0, 10,
     10, -1, ""},
    {"no destination only counts", Source::File, 100, Destination::None, 0, 0, 100, 0, 0, ""},
    {"no destination with a limit", Source::File, 100, Destination::None, 10, 0, 10, 0, 0, ""},
    {"negative limit into a closed pipe still counts", Source::File, 100, Destination::ClosedPipe,
     -10, 0, 10, 0, -1, ""},
    // A write error without the negative limit ends the copy.
    {"closed pipe is a write error", Source::File, 100, Destination::ClosedPipe, 10, 0, -1, 0, -1,
     "write error: Broken pipe"},
    // 10000 bytes take three plain reads; a retried sendfile would copy the
    // rest in one call and be counted.
    {"failed sendfile is not tried again", Source::File, 10000, Destination::File, 0, 1, 10000,
     10000, 1, ""},
    {"failed sendfile with a limit", Source::File, 10000, Destination::File, 5000, 1, 5000, 5000,
     1, ""},
    {"from a pipe", Source::Pipe, 200000, Destination::File, 0, 0, 200000, 200000, -1, ""},
    {"from a pipe with a limit", Source::Pipe, 200000, Destination::File, 70000, 0, 70000, 70000,
     -1, ""},
    {"unreadable source", Source::Directory, 0, Destination::File, 0, 0, -1, 0, -1,
     "read error: Is a directory"},
    {"no source", Source::None, 0, Destination::File, 0, 0, -1, 0, 0, ""},
};

class IoCopy : public IoTest {};

TEST_F(IoCopy, Cases) {
  // By default a write to the closed pipe would kill the test program; with the signal ignored it
  // returns EPIPE, which copy_fd_limited has to handle.
  void (*old_sigpipe)(int) = signal(SIGPIPE, SIG_IGN);
  for (const CopyCase& c : kCopy) {
    SCOPED_TRACE(c.name);
    const std::string data = pattern(c.source_size);
    write_file(path("in"), data);

    int from = -1;
    // Allocated on the heap because one kind of source needs it, and it has to live past the
    // switch until the copy is done.
    PipeFeeder* feeder = nullptr;
    switch (c.source) {
      case Source::File: from = open(path("in").c_str(), O_RDONLY); break;
      case Source::Pipe:
        feeder = new PipeFeeder(data);
        from = feeder->fd;
        break;
      // A directory can be opened for reading, but read fails with EISDIR, which gives a read
      // error without special devices.
      case Source::Directory: from = open(dir_.c_str(), O_RDONLY | O_DIRECTORY); break;
      case Source::None: break;
    }
    int to = -1;
    int pipe_ends[2] = {-1, -1};
    switch (c.destination) {
      case Destination::File:
        to = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case Destination::ClosedPipe:
        ASSERT_EQ(pipe(pipe_ends), 0);
        close(pipe_ends[0]);
        to = pipe_ends[1];
        break;
      case Destination::None: break;
    }

    // Reset right before the copy, so that each row counts its own calls.
    sendfile_calls = 0;
    sendfile_failures_left = c.failing_sendfiles;
    testing::internal::CaptureStderr();
    int64_t result = copy_fd_limited(from, to, c.limit);
    std::string diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, c.result);
    if (c.destination == Destination::File) {
      // Compares the whole file, so bytes written beyond the limit fail the row just as missing
      // ones do.
      EXPECT_EQ(file_contents(path("out")), data.substr(0, c.copied));
    }
    if (c.sendfile_calls >= 0) {
      EXPECT_EQ(sendfile_calls, c.sendfile_calls);
    }
    if (*c.diagnostic) {
      EXPECT_THAT(diagnostics, HasSubstr(c.diagnostic));
    } else {
      EXPECT_EQ(diagnostics, "");
    }

    // The feeder closes its own descriptor, which from merely repeats; closing both would close it
    // twice.
    if (feeder)
      delete feeder;
    else if (from >= 0)
      close(from);
    if (to >= 0) close(to);
  }
  sendfile_failures_left = 0;
  signal(SIGPIPE, old_sigpipe);
}

TEST_F(IoCopy, CopyAllAndPrintFiles) {
  write_file(path("a"), "first\n");
  // The explicit length keeps the bytes after the NUL, where a plain literal would end. It shows
  // that files are copied as bytes, not as text.
  write_file(path("b"), std::string("sec\0ond\n", 8));
  int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);

  int in = open(path("a").c_str(), O_RDONLY);
  EXPECT_EQ(copy_fd_all(in, out), 6);
  close(in);

  // Output written through stdio before the call must come first.
  fflush(stdout);
  // Descriptor 1 itself is redirected, because the copied files and the flushed stdio text must
  // meet in one file to show their order.
  int saved_stdout = dup(1);
  dup2(out, 1);
  char a[] = "a", missing[] = "missing", b[] = "b";
  // The list of names ends with a null pointer, as argv does.
  char* names[] = {a, missing, b, nullptr};
  testing::internal::CaptureStderr();  // flushes all streams: print after it
  fputs("before\n", stdout);
  int status = print_files_to_stdout(names);
  std::string diagnostics = testing::internal::GetCapturedStderr();
  // Text still buffered has to reach out before descriptor 1 points back to the old output.
  fflush(stdout);
  dup2(saved_stdout, 1);
  close(saved_stdout);
  close(out);

  EXPECT_EQ(status, 1);  // the missing file fails, the others are still copied
  // The first "first" comes from copy_fd_all. Both copies share the offset of out, so the rest
  // follows it: the stdio text, then files a and b.
  EXPECT_EQ(file_contents(path("out")), "first\nbefore\nfirst\n" + std::string("sec\0ond\n", 8));
  EXPECT_EQ(diagnostics, "vorbix: can't open 'missing': No such file or directory\n");
}

// ---- reads and writes ----

class IoReadWrite : public IoTest {};

TEST_F(IoReadWrite, FullReadGathersPipeData) {
  const std::string data = pattern(200000);
  PipeFeeder feeder(data);
  std::string buffer(300000, '\0');
  // More than the pipe holds: several reads, then end of file.
  ASSERT_EQ(full_read(feeder.fd, buffer.data(), 150000), 150000);
  // 50000 of the 200000 bytes are left. End of file ends the read early with the short count, and
  // not with an error.
  ASSERT_EQ(full_read(feeder.fd, buffer.data() + 150000, 150000), 50000);
  EXPECT_EQ(buffer.substr(0, 200000), data);
  EXPECT_EQ(full_read(feeder.fd, buffer.data(), 10), 0);
  EXPECT_EQ(full_read(-1, buffer.data(), 10), -1);
}

TEST_F(IoReadWrite, FullWrite) {
  const std::string data = pattern(300000);
  int fd = open(path("f").c_str(), O_WRONLY | O_CREAT, 0644);
  EXPECT_EQ(full_write(fd, data.data(), data.size()), ssize_t(data.size()));
  close(fd);
  EXPECT_EQ(file_contents(path("f")), data);

  void (*old_sigpipe)(int) = signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // Cleared so that the EPIPE checked below must come from this write.
  errno = 0;
  EXPECT_EQ(full_write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
  signal(SIGPIPE, old_sigpipe);
}

TEST_F(IoReadWrite, ReadExactOrDie) {
  write_file(path("f"), "abc");
  int fd = open(path("f").c_str(), O_RDONLY);
  char buffer[8];
  read_exact_or_die(fd, buffer, 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  // Descriptor -1 makes any attempt to read fail, so returning at all proves the point.
  read_exact_or_die(-1, buffer, 0);  // size 0 never reads
  // One byte, "c", is left where two are asked for; end of file inside the request is fatal.
  EXPECT_DIES_WITH(read_exact_or_die(fd, buffer, 2), "vorbix: short read\n");
  close(fd);
}

TEST_F(IoReadWrite, FileToBuffer) {
  write_file(path("f"), pattern(2000));
  char buffer[100];
  EXPECT_EQ(read_file_to_buffer(path("f").c_str(), buffer, 10), 10);
  EXPECT_EQ(std::string(buffer, 10), pattern(10));
  EXPECT_EQ(read_file_to_buffer(path("missing").c_str(), buffer, 10), -1);

  write_file(path("text"), std::string(2000, 'x'));
  char small[SMALL_FILE_SIZE];
  // The 2000 bytes are cut to 1023, followed by a NUL, so the result can be used as a string.
  EXPECT_EQ(read_small_file(path("text").c_str(), small), 1023);
  EXPECT_EQ(strlen(small), 1023u);

  // Filled with 'z' first, so the empty string below proves that the function clears the buffer on
  // failure too.
  memset(small, 'z', sizeof small);
  EXPECT_EQ(read_small_file(path("missing").c_str(), small), -1);
  EXPECT_STREQ(small, "");
  memset(small, 'z', sizeof small);
  // Opening a directory works, reading it does not.
  EXPECT_EQ(read_small_file(dir_.c_str(), small), -1);
  EXPECT_STREQ(small, "");
}

// Sizes for read_whole_fd, chosen to cover no data, a size of exactly 1024, and data that needs
// the buffer to grow.
struct WholeCase {
  const char* name;
  size_t size;
  bool through_pipe;  // fstat gives no size
};

const WholeCase kWhole[] = {
    {"empty file", 0, false},
    {"below one block", 100, false},
    {"exactly one block", 1024, false},
    {"several growth steps from a file", 300000, false},
    {"empty pipe", 0, true},
    {"a megabyte from a pipe", 1 << 20, true},
};

TEST_F(IoReadWrite, WholeFd) {
  for (const WholeCase& c : kWhole) {
    SCOPED_TRACE(c.name);
    const std::string data = pattern(c.size);
    // No row has this size, so a length that was never set shows.
    size_t length = 12345;
    char* text;
    if (c.through_pipe) {
      // Lives just for this branch; its destructor closes the pipe and collects the child once the
      // data is read.
      PipeFeeder feeder(data);
      text = read_whole_fd(feeder.fd, &length);
    } else {
      write_file(path("f"), data);
      int fd = open(path("f").c_str(), O_RDONLY);
      text = read_whole_fd(fd, &length);
      close(fd);
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, c.size);
    // Built with length because the pattern starts with a NUL byte, where a string function would
    // stop.
    EXPECT_EQ(std::string(text, length), data);
    EXPECT_EQ(text[length], '\0');
    free(text);
  }
  EXPECT_EQ(read_whole_fd(-1), nullptr);
}

// From offset 4 of a 10-byte file, 6 bytes must come back, so the result cannot be sized by the
// file alone.
TEST_F(IoReadWrite, WholeFdReadsFromTheCurrentOffset) {
  write_file(path("f"), "0123456789");
  int fd = open(path("f").c_str(), O_RDONLY);
  lseek(fd, 4, SEEK_SET);
  char* text = read_whole_fd(fd);
  EXPECT_STREQ(text, "456789");
  free(text);
  close(fd);
}

// ---- lines ----

struct LineCase {
  const char* name;
  // A std::string, since some rows contain NUL bytes.
  std::string input;
  bool keep_newline;
  std::vector<std::string> lines;  // then null
};

// A NUL ends a line as a newline does, but stays in the text and in the length: "ab\0cd\n" gives a
// line of 3 bytes and then "cd".
const LineCase kLines[] = {
    {"empty stream", "", false, {}},
    {"last line without newline", "a\nbc", false, {"a", "bc"}},
    {"empty lines", "\n\n", false, {"", ""}},
    {"only one newline is removed", "a\n\n", false, {"a", ""}},
    {"a NUL byte ends the line and is kept", std::string("ab\0cd\n", 6), false,
     {std::string("ab\0", 3), "cd"}},
    {"a NUL byte first", std::string("\0\n", 2), false, {std::string("\0", 1), ""}},
    {"newline kept", "a\nb", true, {"a\n", "b"}},
    {"newline kept on empty lines", "\n\n", true, {"\n", "\n"}},
    {"carriage return is data", "a\r\n", false, {"a\r"}},
};

class IoLines : public IoTest {};

TEST_F(IoLines, Cases) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.name);
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    fwrite(c.input.data(), 1, c.input.size(), stream);
    // C requires a repositioning between writing and reading the same stream; it also puts the
    // reader at the start.
    rewind(stream);
    for (const std::string& expected : c.lines) {
      size_t length = 99999;
      char* line = c.keep_newline ? read_line_keep_newline(stream, &length) : read_line(stream, &length);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(std::string(line, length), expected);
      // The terminator comes after length bytes, so even a line that holds a NUL of its own has
      // one more.
      EXPECT_EQ(line[length], '\0');
      free(line);
    }
    // One call past the expected lines must give null, so an extra line, such as an empty one
    // after the last newline, fails the row.
    EXPECT_EQ(c.keep_newline ? read_line_keep_newline(stream) : read_line(stream), nullptr);
    fclose(stream);
  }
}

TEST_F(IoLines, MegabyteLine) {
  std::string input(1 << 20, 'x');
  input += "\nend";
  FILE* stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  fwrite(input.data(), 1, input.size(), stream);
  rewind(stream);
  size_t length = 0;
  char* line = read_line(stream, &length);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(length, size_t(1) << 20);
  EXPECT_EQ(strlen(line), size_t(1) << 20);
  EXPECT_EQ(std::string(line, length), input.substr(0, 1 << 20));
  free(line);
  // The next line comes out whole, so the long read consumed its newline and nothing beyond it.
  line = read_line(stream);
  EXPECT_STREQ(line, "end");
  free(line);
  fclose(stream);
}

// ---- inputs and streams ----

class IoInput : public IoTest {};

TEST_F(IoInput, DashAndTheStdinNameMeanStandardInput) {
  EXPECT_TRUE(is_stdin_name("-"));
  EXPECT_TRUE(is_stdin_name(STDIN_NAME));
  EXPECT_EQ(fopen_input("-"), stdin);
  EXPECT_EQ(fopen_input(STDIN_NAME), stdin);
  EXPECT_EQ(open_input("-"), 0);
  EXPECT_EQ(open_input(STDIN_NAME), 0);

  FILE* in = fopen_input("-");
  // Success is reported for standard input, yet descriptor 0 stays open, so a program can name "-"
  // and still use it later.
  EXPECT_EQ(close_stream(in), 0);
  EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input was closed";
}

TEST_F(IoInput, AFileNamedStandardInputIsAFile) {
  // The file lies in the working directory, so the bare name used below finds it.
  write_file(path("standard input"), "from the file");
  char same_text[] = "standard input";  // equal contents, another address
  EXPECT_FALSE(is_stdin_name(same_text));

  FILE* stream = fopen_input(same_text);
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(stream, stdin);
  char* line = read_line(stream);
  EXPECT_STREQ(line, "from the file");
  free(line);
  EXPECT_EQ(close_stream(stream), 0);

  int fd = open_input(same_text);
  // A descriptor above 2 shows that a file was opened and standard input was not handed back.
  ASSERT_GT(fd, 2);
  EXPECT_EQ(read_all(fd), "from the file");
  close(fd);
}

TEST_F(IoInput, OpenFailuresAreReported) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(fopen_or_warn("missing", "r"), nullptr);
  EXPECT_EQ(fopen_input("missing"), nullptr);
  EXPECT_EQ(open_input("missing"), -1);
  // The two stream openers print the name and the reason, while open_input uses the "can't open"
  // form. One message for each call also shows that none reports twice.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorbix: missing: No such file or directory\n"
            "vorbix: missing: No such file or directory\n"
            "vorbix: can't open 'missing': No such file or directory\n");
  EXPECT_EXIT(fopen_input_or_exit("missing"), ::testing::ExitedWithCode(1),
              "missing: No such file or directory");
}

TEST_F(IoInput, CloseStreamReportsTheErrorFlag) {
  write_file(path("f"), "x");
  FILE* stream = fopen(path("f").c_str(), "r");
  ASSERT_NE(stream, nullptr);
  fputc('y', stream);  // writing a read-only stream sets its error flag
  ASSERT_TRUE(ferror(stream));
  // Cleared so that EIO must come from close_stream: the error flag does not say what went wrong,
  // so a general code is set.
  errno = 0;
  EXPECT_NE(close_stream(stream), 0);
  EXPECT_EQ(errno, EIO);

  stream = fopen(path("f").c_str(), "r");
  EXPECT_EQ(close_stream(stream), 0);
}

// ---- descriptors ----

class IoDescriptor : public IoTest {};

TEST_F(IoDescriptor, Flags) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Both flag functions return the flags from before the change, so this value lacks O_NONBLOCK
  // while the descriptor already has it.
  int before = set_nonblocking(ends[0]);
  EXPECT_EQ(before & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(set_nonblocking(ends[0]) & O_NONBLOCK, 0);  // already set: unchanged
  // The returned flags still contain O_NONBLOCK, for they describe the state before it was
  // cleared.
  EXPECT_NE(clear_nonblocking(ends[0]) & O_NONBLOCK, 0);
  EXPECT_EQ(fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0);

  EXPECT_EQ(fcntl(ends[1], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(set_close_on_exec(ends[1]), 0);
  EXPECT_NE(fcntl(ends[1], F_GETFD) & FD_CLOEXEC, 0);
  close(ends[0]);
  close(ends[1]);
}

TEST_F(IoDescriptor, PollAndWaitingRead) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  struct pollfd wait = {ends[0], POLLIN, 0};
  // A timeout of 0 does not wait: an empty pipe gives 0, which means nothing is ready.
  EXPECT_EQ(poll_retry(&wait, 1, 0), 0);
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  EXPECT_EQ(poll_retry(&wait, 1, 1000), 1);
  EXPECT_NE(wait.revents & POLLIN, 0);
  char c;
  // Empties the pipe again, so that the read further down has nothing to take at once.
  ASSERT_EQ(read(ends[0], &c, 1), 1);

  // The writer has not written yet when the read starts: EAGAIN must turn
  // into waiting, not into a failure.
  set_nonblocking(ends[0]);
  pid_t child = fork();
  if (child == 0) {
    // 50 ms give the parent time to reach its read while the pipe is still empty.
    usleep(50000);
    _exit(write(ends[1], "late", 4) == 4 ? 0 : 1);
  }
  // Zeroed, so the four bytes read are followed by a NUL and can be compared as a string.
  char buffer[8] = {};
  EXPECT_EQ(read_wait_if_nonblocking(ends[0], buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "late");
  waitpid(child, nullptr, 0);
  close(ends[0]);
  close(ends[1]);

}

// Does nothing on purpose. An ignored signal would not interrupt poll, and the default action of
// SIGALRM would end the program.
void ignore_alarm(int) {}

// The alarm interrupts poll after about 20 ms and the child writes after about 200 ms. poll_retry
// has to absorb the EINTR and wait on until the byte arrives.
TEST_F(IoDescriptor, PollIsRepeatedAfterASignal) {
  struct sigaction action = {}, old_action;
  action.sa_handler = ignore_alarm;  // no SA_RESTART: poll fails with EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, &old_action), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pid_t child = fork();
  if (child == 0) {
    usleep(200000);
    _exit(write(ends[1], "x", 1) == 1 ? 0 : 1);
  }
  // The alarm comes while the parent waits, well before the child writes.
  struct itimerval timer = {};
  // The interval stays zero, so the timer fires once.
  timer.it_value.tv_usec = 20000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  struct pollfd wait = {ends[0], POLLIN, 0};
  EXPECT_EQ(poll_retry(&wait, 1, -1), 1);
  EXPECT_NE(wait.revents & POLLIN, 0);
  waitpid(child, nullptr, 0);
  sigaction(SIGALRM, &old_action, nullptr);
  close(ends[0]);
  close(ends[1]);
}

// ---- terminal size and answers ----

struct TerminalCase {
  const char* name;
  const char* lines;    // null: unset
  const char* columns;  // null: unset
  bool terminal;        // a pseudo-terminal with the size below, else a pipe
  // Rows come first here, but width comes first in the next field, so 33, 120 in a row is expected
  // as 120, 33.
  unsigned short rows, cols;
  unsigned width, height;
  // Whether get_terminal_size returns nonzero. Width and height are set even then, to the defaults
  // where nothing better is known.
  bool failed;
};

// Values from 2 to 29999 are accepted, and each dimension is decided by itself: COLUMNS=90 on a
// 120 by 33 terminal gives 90 by 33.
const TerminalCase kTerminal[] = {
    {"COLUMNS=1 gives 80", nullptr, "1", false, 0, 0, 80, 24, false},
    {"environment in range", "50", "100", false, 0, 0, 100, 50, false},
    {"lowest and highest accepted", "2", "29999", false, 0, 0, 29999, 2, false},
    {"30000 is out of range", "30000", "30000", false, 0, 0, 80, 24, false},
    // Not decimal numbers: the defaults apply, but the variables were set.
    {"not numbers", "x", "12a", false, 0, 0, 80, 24, false},
    {"neither terminal nor environment", nullptr, nullptr, false, 0, 0, 80, 24, true},
    {"terminal size", nullptr, nullptr, true, 33, 120, 120, 33, false},
    {"environment overrides the terminal", nullptr, "90", true, 33, 120, 90, 33, false},
    {"terminal with no rows", nullptr, nullptr, true, 0, 100, 100, 24, true},
};

class IoTerminal : public IoTest {};

TEST_F(IoTerminal, Size) {
  for (const TerminalCase& c : kTerminal) {
    SCOPED_TRACE(c.name);
    // A null in the row removes the variable, so values from the shell that runs the tests cannot
    // leak in. Both are restored at the end of each round.
    ScopedEnv lines("LINES", c.lines);
    ScopedEnv columns("COLUMNS", c.columns);
    int fd, other;
    if (c.terminal) {
      // other is the master side and fd the slave, where the size is set and read. O_NOCTTY keeps
      // the terminal from becoming the test program's controlling terminal.
      other = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(other, 0);
      ASSERT_EQ(grantpt(other), 0);
      ASSERT_EQ(unlockpt(other), 0);
      fd = open(ptsname(other), O_RDWR | O_NOCTTY);
      ASSERT_GE(fd, 0);
      struct winsize size = {};
      size.ws_row = c.rows;
      size.ws_col = c.cols;
      ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &size), 0);
    } else {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      // A pipe has no window size, so just the environment and the defaults remain.
      fd = ends[0];
      other = ends[1];
    }
    unsigned width = 0, height = 0;
    int failed = get_terminal_size(fd, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(failed != 0, c.failed);
    width = 0;
    get_terminal_size(fd, &width);  // height is optional
    EXPECT_EQ(width, c.width);
    close(fd);
    close(other);
  }
}

struct AnswerCase {
  const char* name;
  const char* input;
  bool yes;
};

// The first character after leading blanks decides, in either case, and just on the first line:
// "\ny\n" is a no although a y follows.
const AnswerCase kAnswers[] = {
    {"y", "y\n", true},
    {"Yes without newline", "Yes", true},
    {"two spaces and yes", "  yes\n", true},
    {"tab and Y", "\tY\n", true},
    {"n", "n\n", false},
    {"empty line", "\n", false},
    {"end of file", "", false},
    {"y later in the line", " x y\n", false},
    {"only the first line counts", "\ny\n", false},
};

class IoAnswer : public IoTest {};

TEST_F(IoAnswer, Yes) {
  for (const AnswerCase& c : kAnswers) {
    SCOPED_TRACE(c.name);
    write_file(path("answer"), c.input);
    // Reopening also drops what stdin had buffered, so no row reads the rest of the one before.
    ASSERT_NE(freopen(path("answer").c_str(), "r", stdin), nullptr);
    EXPECT_EQ(ask_yes(), c.yes);
  }
  // Detaches stdin from the answer file, which TearDown deletes, and gives later readers an
  // immediate end of file.
  freopen("/dev/null", "r", stdin);
}

TEST_F(IoAnswer, PromptIsFlushedFirst) {
  write_file(path("answer"), "y\n");
  ASSERT_NE(freopen(path("answer").c_str(), "r", stdin), nullptr);
  FILE* prompt = fopen(path("prompt").c_str(), "w");
  ASSERT_NE(prompt, nullptr);
  // Full buffering keeps the prompt in memory until someone flushes it.
  setvbuf(prompt, nullptr, _IOFBF, 4096);
  fputs("remove x? ", prompt);
  EXPECT_TRUE(ask_yes());
  // Read before fclose, which would flush by itself, so the text can have reached the file just
  // through ask_yes.
  EXPECT_EQ(file_contents(path("prompt")), "remove x? ");
  fclose(prompt);
  freopen("/dev/null", "r", stdin);
}

// ---- pid files ----

class IoPidfile : public IoTest {};

TEST_F(IoPidfile, Write) {
  pidfile_written = false;
  write_file(path("run.pid"), "old contents that are longer\n");
  write_pidfile(path("run.pid").c_str());
  EXPECT_TRUE(pidfile_written);
  // The old contents are longer than a pid, so equality also shows that the file was truncated.
  EXPECT_EQ(file_contents(path("run.pid")), std::to_string(getpid()) + "\n");

  write_pidfile(nullptr);  // nothing at all
  EXPECT_TRUE(pidfile_written);

  // Not a regular file: nothing written, and nothing to remove later.
  write_pidfile("/dev/null");
  // The flag was true before the call, so it is actively cleared here and not merely left unset.
  EXPECT_FALSE(pidfile_written);

  // Set by hand so that the last check can tell an untouched flag from a cleared one: a failed
  // open leaves it alone.
  pidfile_written = true;
  testing::internal::CaptureStderr();
  write_pidfile(path("no/such/folder").c_str());  // silent failure
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(pidfile_written);
}

// ---- links, paths, names, environment, clock ----

class IoPaths : public IoTest {};

TEST_F(IoPaths, ReadSymlink) {
  // Around the 80-byte growth step, and several steps.
  for (size_t size : {1u, 79u, 80u, 81u, 160u, 500u}) {
    SCOPED_TRACE(size);
    std::string target(size, 't');
    // symlink refuses a name that exists, so the link of the round before has to go. The targets
    // need not exist.
    unlink(path("link").c_str());
    ASSERT_EQ(symlink(target.c_str(), path("link").c_str()), 0);
    char* contents = read_symlink(path("link").c_str());
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents, target);
    free(contents);
  }

  write_file(path("plain"), "x");
  errno = 0;
  EXPECT_EQ(read_symlink(path("plain").c_str()), nullptr);
  // readlink gives EINVAL for a file that is no link; read_symlink_or_warn turns this code into
  // "not a symlink" and prints other errors as they are.
  EXPECT_EQ(errno, EINVAL);

  testing::internal::CaptureStderr();
  EXPECT_EQ(read_symlink_or_warn("plain"), nullptr);
  EXPECT_EQ(read_symlink_or_warn("missing"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorbix: plain: cannot read link: not a symlink\n"
            "vorbix: missing: cannot read link: No such file or directory\n");
}

TEST_F(IoPaths, CurrentDirectoryBeyondTheFirstSizes) {
  // 192 bytes first, then 64 more at a time: a path of several hundred
  // bytes needs many steps.
  std::string deep = dir_;
  for (int i = 0; i < 8; ++i) {
    // Each level adds a slash and 50 letters, so eight levels add 408 bytes, which guarantees the
    // 400 checked below.
    deep += "/" + std::string(50, char('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  char expected[4096];
  // Taken from getcwd and not from deep, since the temporary folder may itself be reached through
  // a symbolic link.
  ASSERT_NE(getcwd(expected, sizeof expected), nullptr);
  ASSERT_GT(strlen(expected), 400u);
  char* cwd = current_directory();
  ASSERT_NE(cwd, nullptr);
  EXPECT_STREQ(cwd, expected);
  free(cwd);
}

TEST_F(IoPaths, RealPath) {
  ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
  write_file(path("f"), "");
  char* resolved = real_path("d/../f");
  // The C library's answer for the plain path is the reference, because links in the name of the
  // temporary folder are resolved as well.
  char* expected = realpath(path("f").c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  EXPECT_STREQ(resolved, expected);
  EXPECT_EQ(resolved[0], '/');
  free(resolved);
  free(expected);
  EXPECT_EQ(real_path("missing/x"), nullptr);
}

TEST_F(IoPaths, HostName) {
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  char* name = host_name();
  // An empty node name is replaced by "?", so callers get a text they can print.
  EXPECT_STREQ(name, names.nodename[0] ? names.nodename : "?");
  free(name);
}

TEST_F(IoPaths, Environment) {
  // With null the variable starts out unset, and whatever it was before is put back after the
  // test.
  ScopedEnv keep_a("VX_IO_A", nullptr);
  ScopedEnv keep_b("VX_IO_B", nullptr);
  setenv_or_die("VX_IO_A", "1");
  EXPECT_STREQ(getenv("VX_IO_A"), "1");
  setenv_or_die("VX_IO_A", "2");  // overwrites
  EXPECT_STREQ(getenv("VX_IO_A"), "2");
  setenv_or_die("VX_IO_B", "x");

  // The name ends at the first '=', so VX_IO_A is removed and the second '=' belongs to the
  // ignored value.
  unsetenv_assignment("VX_IO_A=whatever=else");
  EXPECT_EQ(getenv("VX_IO_A"), nullptr);
  unsetenv_assignment("VX_IO_B");  // no '=': the whole text is the name
  EXPECT_EQ(getenv("VX_IO_B"), nullptr);

  // An empty name is refused by setenv.
  EXPECT_DIES_WITH(setenv_or_die("", "x"), "vorbix: out of memory\n");
}

// The millisecond reading lies between two microsecond readings. Division rounds down on both
// sides, so the bounds hold if both functions read the same clock and cut the fraction off: 5999
// us and 5 ms agree.
TEST_F(IoPaths, MonotonicClockUnitsAgree) {
  uint64_t before_us = monotonic_us();
  uint64_t ms = monotonic_ms();
  uint64_t after_us = monotonic_us();
  EXPECT_LE(before_us, after_us);
  EXPECT_LE(before_us / 1000, ms);
  EXPECT_LE(ms, after_us / 1000);
}

}  // namespace
