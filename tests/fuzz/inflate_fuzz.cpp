// Fuzz target: the gzip container and inflate over arbitrary bytes, with the
// output collected in memory (bounded), and once more with one-byte reads so
// the refill and push-back paths see every split.
#include <stdint.h>
#include <stdlib.h>

#include "archive/inflate.h"
#include "vorbix/diag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  diagnostic_mode = 0;  // the messages are expected; only crashes count
  static constexpr size_t chunks[] = {0, 1};
  for (size_t chunk : chunks) {
    if (chunk == 1 && size > 4096) break;
    UnpackJob job{};
    job.memory_limit = 1 << 22;
    gzip_decompress_memory(data, size, &job, chunk);
    free(job.memory_output);
  }
  return 0;
}
