// md5sum and sha256sum: the digest routines against the RFC 1321 and NIST
// vectors and the padding boundaries, piecewise feeding; the applets'
// compute and check modes and their bad inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest.h"
#include "harness/harness.h"
#include "vorbix/numbers.h"

namespace {

using vxt::AppletCase;
using vxt::ERR_SUBSTRING;

// Feeds the data through begin, update and end, in steps of piece bytes, and returns lower-case
// hexadecimal. A piece of 0 means everything in one call; a last piece that is shorter is cut to
// what remains, so "abc" with piece 7 is one call of 3 bytes.
std::string md5_hex(const std::string& data, size_t piece = 0) {
  Md5State s;
  md5_begin(&s);
  // The step must not be 0. For empty data the loop is never entered, so the digest comes from
  // begin and end alone.
  if (!piece) piece = data.size() ? data.size() : 1;
  for (size_t i = 0; i < data.size(); i += piece)
    md5_update(&s, data.data() + i, std::min(piece, data.size() - i));
  uint8_t d[16];
  md5_end(&s, d);
  // Two digits for each of the 16 bytes plus the terminator. hex_encode returns the position after
  // the last digit, which is where the NUL is stored.
  char hex[33];
  *hex_encode(hex, d, 16) = '\0';
  return hex;
}

// Takes the same steps as md5_hex, but the digest is 32 bytes, so the text needs 64 digits and a
// terminator.
std::string sha256_hex(const std::string& data, size_t piece = 0) {
  Sha256State s;
  sha256_begin(&s);
  if (!piece) piece = data.size() ? data.size() : 1;
  for (size_t i = 0; i < data.size(); i += piece)
    sha256_update(&s, data.data() + i, std::min(piece, data.size() - i));
  uint8_t d[32];
  sha256_end(&s, d);
  char hex[65];
  *hex_encode(hex, d, 32) = '\0';
  return hex;
}

// The digest is compared as text with what md5_hex or sha256_hex returns, so it has to be written
// in lower case and at full length.
struct Vector {
  std::string message;
  const char* digest;
};

// RFC 1321, appendix A.5.
const Vector kMd5[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
};

// FIPS 180-2 appendix B and the NIST example values.
const Vector kSha256[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
     "mnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Digest, StandardVectors) {
  for (const Vector& v : kMd5) {
    // Cut to 40 characters so that the message of a million letters does not flood a failure
    // report.
    SCOPED_TRACE(v.message.substr(0, 40));
    EXPECT_EQ(md5_hex(v.message), v.digest);
    // Neither 7 nor 13 divides the 64-byte block. Nine pieces of 7 fill 63 bytes and the tenth
    // straddles the boundary; with 13, the fifth piece does.
    EXPECT_EQ(md5_hex(v.message, 7), v.digest);  // partial blocks carried between calls
  }
  for (const Vector& v : kSha256) {
    SCOPED_TRACE(v.message.substr(0, 40));
    EXPECT_EQ(sha256_hex(v.message), v.digest);
    EXPECT_EQ(sha256_hex(v.message, 13), v.digest);
  }
}

// Lengths where the padding needs one or two extra blocks, against the
// system's tools on the same bytes.
TEST(Digest, PaddingBoundariesSameAsCoreutils) {
  REQUIRE_COMMAND("md5sum");
  REQUIRE_COMMAND("sha256sum");
  // Padding adds one marker byte and an eight-byte length. 55 + 9 = 64 still fits one block, while
  // 56 spills into a second; 119 and 120 are the same edge one block later. The other lengths lie
  // on or beside a full block.
  for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u}) {
    std::string data;
    // 37 is odd, so the values do not repeat within 256 bytes and all bytes of one input differ. A
    // byte dropped or swapped would change the digest.
    for (size_t i = 0; i < n; ++i) data += (char)(i * 37 + 11);
    SCOPED_TRACE(n);
    for (const char* tool : {"md5sum", "sha256sum"}) {
      // Both tools read standard input, so both print the name as "-" and whole lines can be
      // compared.
      vxt::RunResult ours = vxt::run_applet({tool}, data);
      vxt::RunResult theirs = vxt::run_program({tool}, data);
      EXPECT_EQ(ours.out, theirs.out) << tool;
    }
    // Byte-by-byte feeding is checked only against feeding in one call; the comparison with the
    // system's tools above ties the result to the right value.
    EXPECT_EQ(md5_hex(data, 1), md5_hex(data));
    EXPECT_EQ(sha256_hex(data, 1), sha256_hex(data));
  }
}

TEST(Md5sum, ComputeMode) {
  vxt::test_dir().write("abc", "abc");
  vxt::expect_applet({"standard input is -", {"md5sum"}, "abc", "900150983cd24fb0d6963f7d28e17f72  -\n"});
  vxt::expect_applet({"named as written", {"sha256sum", "./abc"}, "",
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  ./abc\n"});
  // Two blanks separate digest and name even after -b; no star is printed for binary mode.
  vxt::expect_applet({"-b and -t ignored", {"md5sum", "-b", "-t", "abc"}, "",
                      "900150983cd24fb0d6963f7d28e17f72  abc\n"});
  vxt::expect_applet({"missing file among others", {"md5sum", "nope", "abc"}, "",
                      "900150983cd24fb0d6963f7d28e17f72  abc\n",
                      "md5sum: can't open 'nope': No such file or directory\n", 1});
  // -s and -w belong to check mode. Without -c they end in the usage text, and no digest is
  // printed even though abc could be read.
  vxt::expect_applet({"-s without -c", {"md5sum", "-s", "abc"}, "", "", "Usage: md5sum", 1, ERR_SUBSTRING});
  vxt::expect_applet({"-w without -c", {"sha256sum", "-w"}, "", "", "Usage: sha256sum", 1, ERR_SUBSTRING});
}

TEST(Md5sum, CheckMode) {
  vxt::TempDir& d = vxt::test_dir();
  d.write("abc", "abc");
  // The second character after the digest may be a blank or a star, and the name starts after it
  // in both forms.
  d.write("good", "900150983cd24fb0d6963f7d28e17f72  abc\n900150983cd24fb0d6963f7d28e17f72 *abc\n");
  vxt::expect_applet({"text and binary forms", {"md5sum", "-c", "good"}, "", "abc: OK\nabc: OK\n"});
  // With -s the exit status is the only sign of the result.
  vxt::expect_applet({"-s prints nothing", {"md5sum", "-c", "-s", "good"}, "", ""});
  vxt::expect_applet({"list on standard input", {"md5sum", "-c"}, "900150983cd24fb0d6963f7d28e17f72  abc\n",
                      "abc: OK\n"});
  // Upper-case hexadecimal does not match: the comparison is exact.
  d.write("upper", "900150983CD24FB0D6963F7D28E17F72  abc\n");
  vxt::expect_applet({"upper case fails", {"md5sum", "-c", "upper"}, "", "abc: FAILED\n",
                      "md5sum: WARNING: 1 of 1 computed checksums did NOT match\n", 1});
  // A line without a blank counts as failed, with or without -w.
  d.write("mixed", "abc\n900150983cd24fb0d6963f7d28e17f72  abc\n");
  // The bad line gets no FAILED line of its own, since it names no file, but it raises both
  // numbers: 1 failed of 2.
  vxt::expect_applet({"bad line counted", {"md5sum", "-c", "mixed"}, "", "abc: OK\n",
                      "md5sum: WARNING: 1 of 2 computed checksums did NOT match\n", 1});
  // -w adds one message; the counts and the status stay as they were without it.
  vxt::expect_applet({"-w warns about it", {"md5sum", "-c", "-w", "mixed"}, "", "abc: OK\n",
                      "md5sum: invalid format\nmd5sum: WARNING: 1 of 2 computed checksums did NOT match\n", 1});
  d.write("gone", "900150983cd24fb0d6963f7d28e17f72  nope\n");
  // A listed file that cannot be opened is reported on standard error and also counted as a
  // mismatch.
  vxt::expect_applet({"named file missing", {"md5sum", "-c", "gone"}, "", "nope: FAILED\n",
                      "md5sum: can't open 'nope': No such file or directory\n"
                      "md5sum: WARNING: 1 of 1 computed checksums did NOT match\n", 1});
  d.write("empty", "");
  // An empty list is an error, not a success with nothing to check, and it has its own message
  // instead of the mismatch warning.
  vxt::expect_applet({"no lines", {"sha256sum", "-c", "empty"}, "", "",
                      "sha256sum: empty: no checksum lines found\n", 1});
  // Unlike a missing data file, a missing list stops the run: good would have printed two OK
  // lines, yet the expected output is empty.
  vxt::expect_applet({"list missing is fatal", {"md5sum", "-c", "nolist", "good"}, "", "",
                      "md5sum: nolist: No such file or directory\n", 1});
  // The length is given because the data starts with a NUL, which would otherwise make the string
  // empty.
  d.write("bin", std::string("\0\xff\n", 3));
  vxt::expect_applet({"binary list", {"md5sum", "-c", "bin"}, "", "", "did NOT match", 1, ERR_SUBSTRING});
}

}  // namespace
