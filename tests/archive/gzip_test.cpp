// Inflate, deflate and the gzip container, against Debian's gzip as the
// reference: its streams at several levels decode here, ours decode there,
// and small inputs compress to exactly its bytes. Malformed streams are
// built bit by bit so each row breaks one rule.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "inflate.h"
#include "vorbix/gzip.h"

namespace {

using vxt::AppletCase;
using vxt::RunOptions;
using vxt::RunResult;

// ---- inputs ---------------------------------------------------------------

std::string random_bytes(size_t n, uint64_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    s[i] = (char)(seed >> 24);
  }
  return s;
}

std::string text_lines(size_t n) {
  std::string s;
  for (unsigned i = 0; s.size() < n; ++i)
    s += "line " + std::to_string(i) + " of the text, value " + std::to_string(i * 7919 % 1000) + "\n";
  s.resize(n);
  return s;
}

// Runs of one byte of varying length, and a pattern with a short period:
// overlapping copies (distance below length) all over.
std::string runs(size_t n) {
  std::string s;
  for (unsigned i = 0; s.size() < n; ++i) s.append(1 + i % 300, (char)('a' + i % 3));
  s.resize(n);
  return s;
}

struct Sample {
  const char* name;
  std::string data;
};

std::vector<Sample> corpus() {
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"text", text_lines(200000)},
      {"random", random_bytes(150000, 1)},
      {"zeros", std::string(300000, '\0')},
      {"runs", runs(100000)},
      // Sizes at the window and buffer boundaries.
      {"32767", text_lines(32767)},
      {"32768 random", random_bytes(32768, 2)},
      {"32769", text_lines(32769)},
      {"65536", runs(65536)},
      {"65537", text_lines(65537)},
      {"mixed 1.2 MB", text_lines(500000) + random_bytes(300000, 3) + runs(400000)},
  };
}

std::string gzip_with_system(const std::string& data, const char* level) {
  RunResult r = vxt::run_program({"gzip", level, "-n", "-c"}, data);
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
  return r.out;
}

int64_t inflate_memory(const std::string& gz, std::string* out, size_t chunk = 0) {
  UnpackJob job{};
  job.memory_limit = 64 << 20;
  int64_t n = gzip_decompress_memory((const uint8_t*)gz.data(), gz.size(), &job, chunk);
  out->assign(job.memory_output ? job.memory_output : "", job.memory_length);
  free(job.memory_output);
  return n;
}

// ---- building streams by hand ---------------------------------------------

struct BitWriter {
  std::string bytes;
  unsigned bits = 0, count = 0;
  void put(unsigned value, unsigned n) {  // least significant bit first
    for (unsigned i = 0; i < n; ++i) {
      bits |= ((value >> i) & 1) << count;
      if (++count == 8) bytes += (char)bits, bits = 0, count = 0;
    }
  }
  // Huffman codes go most significant bit first.
  void code(unsigned value, unsigned n) {
    for (unsigned i = n; i-- > 0;) put((value >> i) & 1, 1);
  }
  void align() {
    if (count) put(0, 8 - count);
  }
  std::string done() {
    align();
    return bytes;
  }
};

uint32_t crc_of(const std::string& s) {
  return ~crc32_update(~0u, s.data(), s.size());
}

std::string le32(uint32_t v) {
  return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

const std::string kHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);

std::string member(const std::string& deflate, const std::string& plain) {
  return kHeader + deflate + le32(crc_of(plain)) + le32((uint32_t)plain.size());
}

// Fixed-code literal (RFC 1951 3.2.6): 0..143 are 8 bits from 0x30.
void fixed_literal(BitWriter& w, unsigned c) {
  if (c < 144) w.code(0x30 + c, 8);
  else w.code(0x190 + c - 144, 9);
}

// "ab" in a fixed block (final or not).
void fixed_ab(BitWriter& w, bool last) {
  w.put(last, 1);
  w.put(1, 2);
  fixed_literal(w, 'a');
  fixed_literal(w, 'b');
  w.code(0, 7);  // end of block
}

// A dynamic block whose literal/length code has just 'a' and end-of-block
// (one bit each); dist_lens are the distance code lengths sent (HDIST + 1 of
// them); codelen_lens give the code-length code for symbols 18, 0 and 1.
std::string dynamic_block(const std::vector<unsigned>& dist_lens, unsigned len18 = 1,
                          unsigned len0 = 2, unsigned len1 = 2) {
  BitWriter w;
  w.put(1, 1);
  w.put(2, 2);
  w.put(0, 5);                          // HLIT: 257 codes
  w.put((unsigned)dist_lens.size() - 1, 5);  // HDIST
  w.put(14, 4);                         // HCLEN: 18 code-length codes, up to symbol 1
  // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
  unsigned cl[18] = {0, 0, len18, len0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, len1};
  for (unsigned v : cl) w.put(v, 3);
  // Canonical code-length code for lengths 18:1, 0:2, 1:2: 18 = 0, 0 = 10, 1 = 11.
  auto zeros = [&](unsigned n) {
    while (n >= 11) {
      unsigned k = n > 138 ? 138 : n;
      w.code(0, 1);
      w.put(k - 11, 7);
      n -= k;
    }
    while (n--) w.code(2, 2);
  };
  zeros('a');
  w.code(3, 2);  // 'a': length 1
  zeros(256 - 'a' - 1);
  w.code(3, 2);  // end of block: length 1
  for (unsigned len : dist_lens) w.code(len ? 3 : 2, 2);
  // Data: 'a' = 0, 'a' = 0, end = 1 (canonical: 'a' before 256).
  w.code(0, 1);
  w.code(0, 1);
  w.code(1, 1);
  return w.done();
}

// ---- inflate --------------------------------------------------------------

TEST(Inflate, DecodesDebianGzipAtEveryLevel) {
  for (const Sample& s : corpus()) {
    for (const char* level : {"-1", "-6", "-9"}) {
      SCOPED_TRACE(std::string(s.name) + " " + level);
      std::string out;
      EXPECT_EQ(inflate_memory(gzip_with_system(s.data, level), &out), (int64_t)s.data.size());
      EXPECT_TRUE(out == s.data);
    }
  }
}

// A pipe may hand over any number of bytes per read: headers, the end of
// the deflate data, trailers and the magic of the next member may all be
// split. One byte per read is the extreme.
TEST(Inflate, OneBytePerRead) {
  std::string a = text_lines(40000), b = runs(5000);
  std::string gz = gzip_with_system(a, "-6") + gzip_with_system(b, "-1") + std::string(7, '\0');
  std::string out;
  EXPECT_EQ(inflate_memory(gz, &out, 1), (int64_t)(a.size() + b.size()));
  EXPECT_TRUE(out == a + b);
}

// Python's zlib, writing gzip, with a flush of the given kind after every
// 3000 bytes and two in a row at the end: each flush ends in an empty
// stored block, Z_FULL_FLUSH also forgets the history.
std::string python_flushing(const char* kind) {
  return std::string(
             "import sys, zlib\n"
             "data = sys.stdin.buffer.read()\n"
             "c = zlib.compressobj(6, zlib.DEFLATED, 31)\n"
             "out = []\n"
             "for i in range(0, len(data), 3000):\n"
             "    out += [c.compress(data[i:i + 3000]), c.flush(zlib.") +
         kind + ")]\n" + "out += [c.flush(zlib." + kind + "), c.flush()]\n" +
         "sys.stdout.buffer.write(b''.join(out))\n";
}

std::string encode_with(const std::vector<std::string>& args, const std::string& data) {
  RunOptions o;
  o.args = args;
  o.in = data;
  o.system_program = true;
  o.timeout_ms = 120000;  // zopfli is slow, more so on a loaded machine
  RunResult r = vxt::run(o);
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r);
  return r.out;
}

// Other encoders make choices Debian's gzip never does: zopfli's (pigz -11)
// and libdeflate's optimal parses and long dynamic headers, pigz's empty
// stored blocks between its chunks, flushes at any point of the stream.
TEST(Inflate, DecodesOtherEncoders) {
  REQUIRE_COMMAND("pigz");
  REQUIRE_COMMAND("libdeflate-gzip");
  REQUIRE_COMMAND("python3");
  struct Encoder {
    const char* name;
    std::vector<std::string> args;
  };
  const Encoder encoders[] = {
      {"pigz -11 (zopfli)", {"pigz", "-11", "-n", "-c"}},
      {"pigz -6, 64 KiB chunks", {"pigz", "-6", "-n", "-b", "64", "-c"}},
      {"libdeflate -12", {"libdeflate-gzip", "-12", "-c"}},
      {"libdeflate -1", {"libdeflate-gzip", "-1", "-c"}},
      {"zlib Z_SYNC_FLUSH", {"python3", "-c", python_flushing("Z_SYNC_FLUSH")}},
      {"zlib Z_FULL_FLUSH", {"python3", "-c", python_flushing("Z_FULL_FLUSH")}},
  };
  const Sample samples[] = {
      {"empty", ""},
      {"text", text_lines(120000)},
      {"random", random_bytes(70000, 4)},
      {"zeros", std::string(200000, '\0')},
      {"runs", runs(80000)},
      {"text + random + runs", text_lines(90000) + random_bytes(40000, 5) + runs(60000)},
  };
  // Every stream also goes into one file of concatenated members, each
  // from another encoder, which must decode as the concatenation.
  std::string all_gz, all_plain;
  for (const Encoder& e : encoders) {
    for (const Sample& s : samples) {
      SCOPED_TRACE(std::string(e.name) + ", " + s.name);
      std::string gz = encode_with(e.args, s.data), out;
      EXPECT_EQ(inflate_memory(gz, &out), (int64_t)s.data.size());
      EXPECT_TRUE(out == s.data);
      all_gz += gz;
      all_plain += s.data;
    }
  }
  std::string out;
  EXPECT_EQ(inflate_memory(all_gz, &out, 1000), (int64_t)all_plain.size());
  EXPECT_TRUE(out == all_plain);
  RunResult r = vxt::run_applet({"zcat"}, all_gz);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(r.out == all_plain);
}

TEST(Inflate, HeaderFlagsAndContainerRules) {
  BitWriter w;
  fixed_ab(w, true);
  std::string ab = w.done();
  std::string tail = ab + le32(crc_of("ab")) + le32(2);
  struct Case {
    const char* name;
    std::string gz;
    int64_t result;
    std::string out;
  };
  const std::string fextra = std::string("\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\x03", 10) +
                             std::string("\x05\x00" "ABCDE", 7) + tail;
  const std::string fname = std::string("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03", 10) + "name.txt" +
                            std::string(1, '\0') + tail;
  const std::string all = std::string("\x1f\x8b\x08\x1e\x00\x00\x00\x00\x00\x03", 10) +
                          std::string("\x02\x00" "XY", 4) + "n" + std::string(1, '\0') + "c" +
                          std::string(1, '\0') + "\x12\x34" + tail + kHeader + tail + std::string(2, '\0');
  const Case cases[] = {
      {"plain", kHeader + tail, 2, "ab"},
      {"FEXTRA skipped", fextra, 2, "ab"},
      {"FNAME skipped", fname, 2, "ab"},
      {"FEXTRA FNAME FCOMMENT FHCRC, then a plain member", all, 4, "abab"},
      {"two members", kHeader + tail + kHeader + tail, 4, "abab"},
      {"trailing zeros ignored", kHeader + tail + std::string(100, '\0'), 2, "ab"},
      {"trailing garbage ignored", kHeader + tail + "garbage", 2, "ab"},
      {"lone 0x1f after member", kHeader + tail + "\x1f", 2, "ab"},
      // Bad rows: the stream must fail.
      {"method 7", std::string("\x1f\x8b\x07", 3) + kHeader.substr(3) + tail, -1, ""},
      {"header cut in FNAME", std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03nam", 13), -1, ""},
      {"not gzip", "PK\x03\x04", -1, ""},
      {"wrong CRC", kHeader + ab + le32(crc_of("ab") ^ 1) + le32(2), -1, "ab"},
      {"wrong ISIZE", kHeader + ab + le32(crc_of("ab")) + le32(3), -1, "ab"},
      {"trailer cut", kHeader + ab + le32(crc_of("ab")), -1, "ab"},
      {"second member bad", kHeader + tail + kHeader + ab + le32(0) + le32(2), -1, "abab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(inflate_memory(c.gz, &out), c.result);
    if (c.result >= 0) {
      EXPECT_EQ(out, c.out);
    }
  }
}

TEST(Inflate, HandMadeBlocks) {
  struct Case {
    const char* name;
    std::string deflate;
    std::string plain;  // expected output
    bool ok;
  };
  BitWriter sync;  // a non-final block, an empty stored block (sync flush), a final block
  fixed_ab(sync, false);
  sync.put(0, 3);
  sync.align();
  sync.put(0x0000, 16);
  sync.put(0xffff, 16);
  fixed_ab(sync, true);

  BitWriter stored;
  stored.put(1, 3);
  stored.align();
  stored.put(3, 16);
  stored.put(0xfffc, 16);
  std::string stored_abc = stored.done() + "abc";

  BitWriter bad_nlen;
  bad_nlen.put(1, 3);
  bad_nlen.align();
  bad_nlen.put(3, 16);
  bad_nlen.put(0xfffd, 16);  // not the complement of 3

  BitWriter overlap;  // 'a' then length 10 at distance 1: "aaaaaaaaaaa"
  overlap.put(1, 1);
  overlap.put(1, 2);
  fixed_literal(overlap, 'a');
  overlap.code(8, 7);  // length code 264: length 10
  overlap.code(0, 5);  // distance code 0: distance 1
  overlap.code(0, 7);

  BitWriter too_far;  // 'a' then a copy from distance 2: before the start of the data
  too_far.put(1, 1);
  too_far.put(1, 2);
  fixed_literal(too_far, 'a');
  too_far.code(1, 7);  // length 3
  too_far.code(1, 5);  // distance 2
  too_far.code(0, 7);

  BitWriter type3;
  type3.put(1, 1);
  type3.put(3, 2);

  BitWriter bad_lit;  // fixed literal/length code 286 exists but means nothing
  bad_lit.put(1, 1);
  bad_lit.put(1, 2);
  bad_lit.code(0xc6, 8);

  const Case cases[] = {
      {"sync flush: empty stored block between", sync.done(), "abab", true},
      {"stored block", stored_abc, "abc", true},
      {"overlapping copy", overlap.done(), std::string(11, 'a'), true},
      {"dynamic, one distance code", dynamic_block({1}), "aa", true},
      // zlib accepts a block whose distance codes are all unused.
      {"dynamic, no distance codes", dynamic_block({0}), "aa", true},
      // Bad rows.
      {"stored LEN/NLEN mismatch", bad_nlen.done() + "abc", "", false},
      {"stored data cut", stored_abc.substr(0, stored_abc.size() - 1), "", false},
      {"distance beyond the data", too_far.done(), "", false},
      {"block type 3", type3.done(), "", false},
      {"literal/length code 286", bad_lit.done(), "", false},
      {"code-length code over-subscribed", dynamic_block({1}, 1, 1, 1), "", false},
      {"code-length code incomplete", dynamic_block({1}, 1, 2, 0), "", false},
      {"distance code incomplete (two bits, one code)", dynamic_block({2}), "", false},
      {"deflate data cut", dynamic_block({1}).substr(0, 20), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    int64_t n = inflate_memory(member(c.deflate, c.plain), &out);
    if (c.ok) {
      EXPECT_EQ(n, (int64_t)c.plain.size());
      EXPECT_EQ(out, c.plain);
    } else {
      EXPECT_EQ(n, -1);
    }
  }
}

TEST(Inflate, MemoryLimit) {
  std::string gz = gzip_with_system(std::string(1000, 'z'), "-6");
  UnpackJob job{};
  job.memory_limit = 999;
  EXPECT_EQ(gzip_decompress_memory((const uint8_t*)gz.data(), gz.size(), &job), -1);
  free(job.memory_output);
  job = UnpackJob{};
  job.memory_limit = 1000;
  EXPECT_EQ(gzip_decompress_memory((const uint8_t*)gz.data(), gz.size(), &job), 1000);
  ASSERT_NE(job.memory_output, nullptr);
  EXPECT_EQ(job.memory_output[1000], '\0');
  free(job.memory_output);
}

TEST(Crc32, KnownValues) {
  // Check values of the CRC-32 used by gzip, zip and PNG.
  EXPECT_EQ(crc_of(""), 0u);
  EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // The eight-at-a-time path agrees with the byte path at every split.
  std::string r = random_bytes(100, 9);
  for (size_t split = 0; split <= r.size(); ++split) {
    uint32_t c = crc32_update(~0u, r.data(), split);
    c = crc32_update(c, r.data() + split, r.size() - split);
    ASSERT_EQ(~c, crc_of(r)) << split;
  }
}

// ---- deflate --------------------------------------------------------------

std::string our_gzip(const std::string& data) {
  RunResult r = vxt::run_applet({"gzip"}, data);
  EXPECT_TRUE(r.exited(0)) << vxt::describe(r) << r.err;
  return r.out;
}

TEST(Deflate, EmptyInputIsOneFixedBlock) {
  EXPECT_EQ(our_gzip(""), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00"
                                      "\x00\x00\x00\x00\x00\x00\x00\x00",
                                      20));
}

// Below the size where the buffer and hash sizes make a difference, our
// choices are those of Debian's gzip -6, byte for byte: the same lazy
// matching, trees, and block type decision.
TEST(Deflate, SmallInputsMatchDebianGzipExactly) {
  const Sample samples[] = {
      {"one byte", "a"},
      {"short text", "hello hello hello world\n"},
      {"text 3000", text_lines(3000)},
      {"runs 4000", runs(4000)},
      {"random 2000 (stored)", random_bytes(2000, 5)},
      {"zeros 5000", std::string(5000, '\0')},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(our_gzip(s.data) == gzip_with_system(s.data, "-6"));
  }
}

// Words of a small vocabulary in random order: short matches everywhere,
// long hash chains, and many lazy-match decisions.
std::string words(size_t n, uint64_t seed) {
  static const char* const vocabulary[] = {"a", "an", "the", "then", "there", "other", "brother",
                                           "mother", "moth", "mo", "hash", "chain", "chains",
                                           "lazy", "match", "matcher", "\n", "  ", "\t", "0123"};
  std::string s;
  while (s.size() < n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    s += vocabulary[(seed >> 20) % 20];
    s += (seed & 0x100) ? " " : "";
  }
  s.resize(n);
  return s;
}

// Random 24-byte pieces that come back at distances up to the window's
// limit: matches near 4096 and 32506 bytes back, and ones too far to use.
std::string far_repeats(size_t n, uint64_t seed) {
  std::string pool = random_bytes(40000, seed);
  std::string s;
  uint64_t r = seed * 2654435761u + 1;
  while (s.size() < n) {
    r ^= r << 13;
    r ^= r >> 7;
    r ^= r << 17;
    size_t back = 1 + (size_t)(r >> 16) % 34000;
    if (s.size() > back && (r & 3)) {
      s.append(s, s.size() - back, 3 + (size_t)(r >> 40) % 40);
    } else {
      s.append(pool, (size_t)(r >> 24) % (pool.size() - 24), 24);
    }
  }
  s.resize(n);
  return s;
}

// Speed work must not change a single decision of the compressor: these
// are the CRC-32 and size of our own output, recorded before the matcher
// and the bit writer were tuned.
TEST(Deflate, OutputBytesStayTheSame) {
  const struct {
    const char* name;
    uint32_t crc;
    size_t size;
  } expected[] = {
      {"empty", 0xc6ee70fbu, 20},
      {"one byte", 0xc3f9bc0bu, 21},
      {"text", 0xba0633eeu, 28130},
      {"random", 0x337df923u, 150113},
      {"zeros", 0x4134f61bu, 325},
      {"runs", 0xdafaecbdu, 1908},
      {"32767", 0x32f3eef2u, 5022},
      {"32768 random", 0x790fefcdu, 32806},
      {"32769", 0x28b75ee5u, 5022},
      {"65536", 0xf9dcd36cu, 1303},
      {"65537", 0xb089b05fu, 9057},
      {"mixed 1.2 MB", 0x7f3528e8u, 378602},
      {"words", 0x545c7c97u, 94466},
      {"far repeats", 0x091c9ddfu, 201090},
  };
  std::vector<Sample> samples = corpus();
  samples.push_back({"words", words(400000, 11)});
  samples.push_back({"far repeats", far_repeats(600000, 12)});
  ASSERT_EQ(samples.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i].name);
    std::string gz = our_gzip(samples[i].data);
    EXPECT_STREQ(samples[i].name, expected[i].name);
    EXPECT_EQ(crc_of(gz), expected[i].crc);
    EXPECT_EQ(gz.size(), expected[i].size);
    RunResult r = vxt::run_program({"gzip", "-d", "-c"}, gz);
    EXPECT_TRUE(r.exited(0) && r.out == samples[i].data);
  }
}

TEST(Deflate, RoundTripThroughDebianGunzip) {
  for (const Sample& s : corpus()) {
    SCOPED_TRACE(s.name);
    std::string gz = our_gzip(s.data);
    RunResult r = vxt::run_program({"gzip", "-d", "-c"}, gz);
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_TRUE(r.out == s.data);
    if (s.data.size() > 10000) {
      // Compressible data gets dynamic trees (block type bits 2..1 of the
      // first byte after the header), random data stored blocks no bigger
      // than the input plus 5 bytes per block.
      unsigned type = ((unsigned char)gz[10] >> 1) & 3;
      if (strstr(s.name, "random") && !strstr(s.name, "mixed")) {
        EXPECT_EQ(type, 0u);
        EXPECT_LE(gz.size(), s.data.size() + 18 + 5 * (s.data.size() / 8000 + 1));
      } else {
        EXPECT_EQ(type, 2u);
      }
    }
  }
}

// ---- the applets ----------------------------------------------------------

TEST(Zcat, Messages) {
  BitWriter w;
  fixed_ab(w, true);
  std::string ab = w.done();
  std::string good = member(ab, "ab");
  const AppletCase cases[] = {
      {"member", {"zcat"}, good, "ab"},
      {"two members and zeros", {"zcat"}, good + good + std::string(10, '\0'), "abab"},
      {"gunzip -c", {"gunzip", "-c"}, good, "ab"},
      {"gzip -dc", {"gzip", "-dc"}, good, "ab"},
      // Bad rows: each message, and a failure status.
      {"no magic", {"zcat"}, "hello", "", "zcat: no gzip magic\n", 1},
      {"one byte", {"zcat"}, "\x1f", "", "zcat: short read\n", 1},
      {"bad CRC", {"zcat"}, kHeader + ab + le32(0) + le32(2), "ab", "zcat: crc error\n", 1},
      {"bad length", {"zcat"}, kHeader + ab + le32(crc_of("ab")) + le32(7), "ab",
       "zcat: incorrect length\n", 1},
      {"cut in the data", {"zcat"}, kHeader + ab.substr(0, 1), "", "zcat: unexpected end of file\n", 1},
      {"cut in the trailer", {"zcat"}, kHeader + ab + "\x01", "ab", "zcat: corrupted data\n", 1},
      {"cut in the header", {"zcat"}, kHeader.substr(0, 6), "", "zcat: corrupted data\n", 1},
      {"gunzip -c, bad CRC", {"gunzip", "-c"}, kHeader + ab + le32(0) + le32(2), "ab",
       "gunzip: crc error\n", 1},
      {"gunzip, not gzip", {"gunzip"}, "hello", "", "gunzip: invalid magic\n", 1},
      {"gzip -d -9 is gunzip's usage", {"gzip", "-d", "-9"}, "", "", "", 1, vxt::ERR_ANY},
  };
  for (const AppletCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxt::expect_applet(c);
  }
}

struct FileTest : ::testing::Test {
  vxt::TempDir& dir = vxt::test_dir();
  RunResult run(std::vector<std::string> args) {
    RunOptions o;
    o.args = std::move(args);
    o.stdin_mode = vxt::IN_DEV_NULL;
    return vxt::run(o);
  }
  time_t mtime(const std::string& rel) {
    struct stat st {};
    EXPECT_EQ(stat(dir.file(rel).c_str(), &st), 0) << rel;
    return st.st_mtime;
  }
};

TEST_F(FileTest, GzipThenGunzip) {
  std::string data = text_lines(100000);
  dir.write("f", data, 0640);
  RunResult r = run({"gzip", "f"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_FALSE(dir.exists("f"));
  ASSERT_TRUE(dir.exists("f.gz"));
  struct stat st {};
  stat(dir.file("f.gz").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  r = run({"gunzip", "f.gz"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_FALSE(dir.exists("f.gz"));
  EXPECT_TRUE(dir.read("f") == data);

  // -k and -c keep the input; an existing output needs -f.
  EXPECT_TRUE(run({"gzip", "-k", "f"}).exited(0));
  EXPECT_TRUE(dir.exists("f"));
  r = run({"gzip", "f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gzip: can't open 'f.gz': File exists\n");
  EXPECT_TRUE(dir.exists("f"));
  EXPECT_TRUE(run({"gzip", "-f", "f"}).exited(0));
  EXPECT_FALSE(dir.exists("f"));
}

TEST_F(FileTest, GunzipRestoresMtimeAndNames) {
  // Debian's gzip stores the file's time; -n would not.
  dir.write("t", "contents\n");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, dir.file("t").c_str(), times, 0);
  ASSERT_TRUE(vxt::run_program({"gzip", dir.file("t")}).exited(0));
  RunResult r = run({"gunzip", "t.gz"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(mtime("t"), 1000000000);

  ASSERT_TRUE(vxt::run_program({"gzip", "-k", dir.file("t")}).exited(0));
  rename(dir.file("t.gz").c_str(), dir.file("a.tgz").c_str());
  EXPECT_TRUE(run({"gunzip", "-k", "a.tgz"}).exited(0));
  EXPECT_EQ(dir.read("a.tar"), "contents\n");
  rename(dir.file("a.tgz").c_str(), dir.file("a.GZ").c_str());
  r = run({"gunzip", "a.GZ"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gunzip: a.GZ: unknown suffix - ignored\n");
  r = run({"gunzip", "missing.gz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gunzip: can't open 'missing.gz': No such file or directory\n");
}

TEST_F(FileTest, FailedDecompressionKeepsInputRemovesOutput) {
  BitWriter w;
  fixed_ab(w, true);
  std::string bad = kHeader + w.done() + le32(0) + le32(2);
  dir.write("bad.gz", bad);
  dir.write("good.gz", gzip_with_system("fine\n", "-6"));
  // The failing operand does not stop the next one; the status remembers it.
  RunResult r = run({"gunzip", "bad.gz", "good.gz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gunzip: crc error\n");
  EXPECT_TRUE(dir.exists("bad.gz"));
  EXPECT_FALSE(dir.exists("bad"));
  EXPECT_EQ(dir.read("good"), "fine\n");

  r = run({"gzip", "-t", "bad.gz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dir.exists("bad"));
  // zcat waits for its decompressor child: the failure reaches the status.
  r = run({"zcat", "bad.gz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ab");
}

// Whatever is wrong with a stream, and however much output was written
// before that showed: the status says so, the partial output goes and the
// input stays.
TEST_F(FileTest, BadStreamsLeaveNoOutput) {
  std::string big = random_bytes(400000, 7);
  std::string big_gz = gzip_with_system(big, "-6");
  BitWriter too_far;  // 'a', then a copy from distance 2
  too_far.put(1, 1);
  too_far.put(1, 2);
  fixed_literal(too_far, 'a');
  too_far.code(1, 7);
  too_far.code(1, 5);
  too_far.code(0, 7);
  std::string bad_crc = big_gz;
  bad_crc[bad_crc.size() - 8] ^= 1;
  std::string bad_size = big_gz;
  bad_size[bad_size.size() - 1] ^= 1;
  const struct {
    const char* name;
    std::string gz;
    const char* message;
  } cases[] = {
      // Cut after more output than one buffer holds: some went to the file.
      {"cut in the data", big_gz.substr(0, 300000), "gunzip: unexpected end of file\n"},
      {"bad CRC", bad_crc, "gunzip: crc error\n"},
      {"bad ISIZE", bad_size, "gunzip: incorrect length\n"},
      {"over-subscribed code lengths", member(dynamic_block({1}, 1, 1, 1), "aa"), "gunzip: corrupted data\n"},
      {"distance before the data", member(too_far.done(), "aaaa"), "gunzip: corrupted data\n"},
      {"good member, then a bad one", big_gz + member(too_far.done(), "aaaa"), "gunzip: corrupted data\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("f.gz", c.gz);
    RunResult r = run({"gunzip", "f.gz"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(dir.exists("f"));
    EXPECT_TRUE(dir.read("f.gz") == c.gz);
  }
}

// An interrupted gunzip removes what it wrote and keeps its input. The
// input is a FIFO the test feeds by hand, so the run is caught half way.
TEST_F(FileTest, InterruptedGunzipRemovesPartialOutput) {
  std::string big_gz = gzip_with_system(random_bytes(600000, 8), "-6");
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(vxt::signal_name(sig));
    ASSERT_EQ(mkfifo(dir.file("slow.gz").c_str(), 0644), 0);
    vxt::PeerProcess gunzip;
    RunOptions o;
    o.args = {"gunzip", "slow.gz"};
    ASSERT_TRUE(gunzip.start(o));
    int fifo = open(dir.file("slow.gz").c_str(), O_WRONLY);  // waits for gunzip to open it
    ASSERT_GE(fifo, 0);
    // More than one output buffer, so part of the output is in the file.
    ASSERT_EQ(write(fifo, big_gz.data(), 400000), 400000);
    struct stat st {};
    for (int i = 0; i < 500 && !(stat(dir.file("slow").c_str(), &st) == 0 && st.st_size > 0); ++i)
      usleep(10000);
    ASSERT_GT(st.st_size, 0) << gunzip.log();
    ASSERT_EQ(kill(gunzip.pid(), sig), 0);
    for (int i = 0; i < 500 && gunzip.running(); ++i) usleep(10000);
    RunResult r = gunzip.stop();
    close(fifo);
    EXPECT_EQ(r.signal, sig) << vxt::describe(r);
    EXPECT_FALSE(dir.exists("slow"));
    ASSERT_EQ(lstat(dir.file("slow.gz").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(dir.file("slow.gz").c_str());
  }
}

// A directory cannot be read: the read error must not pass for the end of
// the input, or gzip would write a valid member and delete the "input".
TEST_F(FileTest, GzipReadErrorIsNotEndOfInput) {
  dir.mkdir("d");
  RunResult r = run({"gzip", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("read error"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.exists("d"));
  EXPECT_FALSE(dir.exists("d.gz"));
}

TEST(Gzip, RefusesTerminalInput) {
  REQUIRE_PTY();
  for (const char* applet : {"gzip", "gunzip"}) {
    SCOPED_TRACE(applet);
    vxt::Terminal term;
    ASSERT_TRUE(term.start_applet({applet}));
    RunResult r = term.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string(applet) +
                         ": compressed data not read from terminal, use -f to force it"),
              std::string::npos)
        << vxt::escape(r.out);
  }
}

}  // namespace
