// The gzip format as the rest of the system sees it: the CRC-32 of RFC 1952,
// the record a decompressor works on, the decompressor that runs in a child
// behind a pipe (tar -z, zcat), and the per-file driver shared by gzip,
// gunzip and zcat.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// CRC-32 with the reflected polynomial 0xEDB88320. The register starts at all
// ones and the final value is its complement; crc32_update works on the raw
// register, so a running CRC is crc32_update(crc32_update(~0u, a), b) ... and
// the result ~register.
const uint32_t* crc32_table();  // 256 entries, built on first use
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

// One decompression (or compression) job; value-initialise before use.
struct UnpackJob {
  int magic_consumed;      // 0: the decompressor checks the magic; 2: the caller did
  int source_fd;
  int destination_fd;
  // 0: the output goes to destination_fd. Otherwise it is collected in
  // memory_output (NUL-terminated, malloc'd, owned by the caller) and more
  // than memory_limit bytes fail with "buffer %u too small".
  size_t memory_limit;
  char* memory_output;
  size_t memory_length;
  uint32_t mtime;          // MTIME of the gzip header, 0 when absent
};

// The number of plain bytes produced, or -1 after a message.
using Decompressor = int64_t (*)(UnpackJob* job);

int64_t gzip_decompress_stream(UnpackJob* job);
// Reads standard input... in the job's terms: source_fd to its end, writes
// one gzip member to destination_fd. 0, or -1 after a message.
int64_t gzip_compress_stream(UnpackJob* job);

// Runs the decompressor in a forked child whose output comes back through a
// pipe that replaces fd, so the caller keeps reading "the same" descriptor
// and gets plain data. Returns the child's pid: the caller must wait for it
// (wait_for_exit_status) to learn whether the data was sound.
pid_t start_decompressor_child(int fd, int magic_consumed, Decompressor decompressor);

// Reads and checks the two magic bytes ("short read", "no gzip magic" end
// the applet); the record says they are consumed.
UnpackJob open_gzip_or_die(int fd);

// A name rule gives the output name for an input name (a new allocation), or
// null when the name has no output form.
using NameRule = char* (*)(const char* input_name);
char* gunzip_output_name(const char* input_name);  // x.gz -> x, x.tgz -> x.tar
char* gzip_output_name(const char* input_name);    // x -> x.gz

enum : unsigned {
  UNPACK_TO_STDOUT = 0x1,  // -c
  UNPACK_FORCE = 0x2,      // -f
  UNPACK_KEEP = 0x4,       // -k
  UNPACK_TEST = 0x8,       // -t
  UNPACK_SEAMLESS = 0x10,  // zcat: decompress in a child, copy its output
};

// operands: null-terminated, may be empty (standard input to standard
// output); "-" is standard input. Returns the exit status.
int unpack_files(char** operands, Decompressor decompressor, NameRule rule, unsigned flags);
