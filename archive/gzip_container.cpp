// The gzip container around inflate: member headers and trailers, members
// following each other, and the decompressor child that tar and zcat read
// through a pipe.
//
//   +---+---+----+-----+-------+-----+----+  ... optional fields ...
//   |ID1|ID2| CM | FLG | MTIME | XFL | OS |  FEXTRA: len(2) + data
//   +---+---+----+-----+-------+-----+----+  FNAME, FCOMMENT: NUL-terminated
//    1f  8b   8         4 bytes LE            FHCRC: 2 bytes
//   ... deflate data ... | CRC32 (4, LE) | ISIZE (4, LE) |
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "inflate.h"
#include "vorbix/diag.h"
#include "vorbix/io.h"

namespace {

enum : uint8_t { FLAG_HCRC = 0x02, FLAG_EXTRA = 0x04, FLAG_NAME = 0x08, FLAG_COMMENT = 0x10 };

// Makes n bytes (n <= the buffer) available at the input position, reading
// as often as it takes: a pipe may deliver a header in pieces. False when
// the input ends first.
bool want_bytes(InflateState* s, size_t n) {
  size_t have = s->input_end - s->input_pos;
  if (have >= n) return true;
  memmove(s->input + INFLATE_PUSHBACK, s->input + s->input_pos, have);
  s->input_pos = INFLATE_PUSHBACK;
  s->input_end = INFLATE_PUSHBACK + have;
  while (s->input_end - s->input_pos < n && !s->input_ended) {
    ssize_t got = inflate_read_source(s, s->input + s->input_end, INFLATE_INPUT_SIZE - s->input_end);
    if (got <= 0) {
      if (got < 0) {
        report_errno("read error");
        s->read_failed = true;
      }
      s->input_ended = true;
      break;
    }
    s->input_end += (size_t)got;
  }
  return s->input_end - s->input_pos >= n;
}

uint32_t load_le32(const uint8_t* p) {
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Skips a NUL-terminated header string.
bool skip_string(InflateState* s) {
  for (;;) {
    if (!want_bytes(s, 1)) return false;
    if (s->input[s->input_pos++] == 0) return true;
  }
}

bool skip_bytes(InflateState* s, size_t n) {
  while (n) {
    if (!want_bytes(s, 1)) return false;
    size_t have = s->input_end - s->input_pos;
    size_t step = have < n ? have : n;
    s->input_pos += step;
    n -= step;
  }
  return true;
}

// The fields after the magic, up to the deflate data.
bool read_member_header(InflateState* s, UnpackJob* job) {
  if (!want_bytes(s, 8)) return false;
  const uint8_t* h = s->input + s->input_pos;
  if (h[0] != 8) return false;
  uint8_t flags = h[1];
  job->mtime = load_le32(h + 2);
  s->input_pos += 8;
  if (flags & FLAG_EXTRA) {
    if (!want_bytes(s, 2)) return false;
    size_t length = s->input[s->input_pos] | s->input[s->input_pos + 1] << 8;
    s->input_pos += 2;
    if (!skip_bytes(s, length)) return false;
  }
  if ((flags & FLAG_NAME) && !skip_string(s)) return false;
  if ((flags & FLAG_COMMENT) && !skip_string(s)) return false;
  if ((flags & FLAG_HCRC) && !skip_bytes(s, 2)) return false;
  return true;
}

int64_t decompress_members(InflateState* s, UnpackJob* job) {
  if (!job->magic_consumed) {
    if (!want_bytes(s, 2) || s->input[s->input_pos] != 0x1f || s->input[s->input_pos + 1] != 0x8b) {
      report_error("invalid magic");
      return -1;
    }
    s->input_pos += 2;
  }
  int64_t total = 0;
  bool failed = false;
  for (;;) {
    if (!read_member_header(s, job)) {
      report_error("corrupted data");
      return -1;
    }
    int64_t n = inflate_stream(s, job);
    if (n < 0) return -1;
    if (!want_bytes(s, 8)) {
      report_error("corrupted data");
      return -1;
    }
    const uint8_t* t = s->input + s->input_pos;
    if (load_le32(t) != ~s->crc) {
      report_error("crc error");
      return -1;
    }
    if (load_le32(t + 4) != (uint32_t)n) {
      report_error("incorrect length");
      failed = true;
    }
    s->input_pos += 8;
    total += n;
    // Another member, or the end: trailing data that is not a member (zero
    // padding of tapes and the like) ends the stream without complaint.
    if (!want_bytes(s, 2)) break;
    if (s->input[s->input_pos] != 0x1f || s->input[s->input_pos + 1] != 0x8b) break;
    s->input_pos += 2;
  }
  // Trailing data after the last member is left unread, but a read that
  // failed while looking for it does not count as a clean end.
  if (s->read_failed) return -1;
  return failed ? -1 : total;
}

int64_t run_decompression(InflateState* s, UnpackJob* job) {
  s->input = (uint8_t*)alloc_or_die(INFLATE_INPUT_SIZE);
  s->input_pos = s->input_end = INFLATE_PUSHBACK;
  int64_t result = decompress_members(s, job);
  free(s->input);
  free(s);
  return result;
}

}  // namespace

int64_t gzip_decompress_stream(UnpackJob* job) {
  InflateState* s = (InflateState*)zalloc_or_die(sizeof(InflateState));
  s->source_fd = job->source_fd;
  return run_decompression(s, job);
}

int64_t gzip_decompress_memory(const uint8_t* data, size_t size, UnpackJob* job, size_t chunk) {
  InflateState* s = (InflateState*)zalloc_or_die(sizeof(InflateState));
  s->source_fd = -1;
  s->memory_input = data;
  s->memory_left = size;
  s->memory_chunk = chunk;
  return run_decompression(s, job);
}

UnpackJob open_gzip_or_die(int fd) {
  unsigned char magic[2];
  read_exact_or_die(fd, magic, 2);
  if (magic[0] != 0x1f || magic[1] != 0x8b) die("no gzip magic");
  UnpackJob job{};
  job.magic_consumed = 2;
  job.source_fd = fd;
  return job;
}

pid_t start_decompressor_child(int fd, int magic_consumed, Decompressor decompressor) {
  int pipe_fds[2];
  pipe_or_die(pipe_fds);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) die_errno("fork");
  if (pid == 0) {
    close(pipe_fds[0]);
    // The reader may stop early (tar t of a big archive); that is no error
    // worth a message from us.
    signal(SIGPIPE, SIG_DFL);
    UnpackJob job{};
    job.magic_consumed = magic_consumed;
    job.source_fd = fd;
    job.destination_fd = pipe_fds[1];
    _exit(decompressor(&job) < 0 ? 1 : 0);
  }
  close(pipe_fds[1]);
  move_fd_or_die(pipe_fds[0], fd);
  return pid;
}
