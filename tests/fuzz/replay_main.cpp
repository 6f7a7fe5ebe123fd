// Runs a fuzz target without libFuzzer: every file of its seed corpus, then a
// fixed number of deterministic mutations of those seeds. Under the
// sanitizers this is the regression run of the fuzz targets; with clang the
// same targets also build as real libFuzzer programs (VORBIX_FUZZ=ON).
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> read_corpus(const char* dir) {
  std::vector<std::string> seeds;
  DIR* d = opendir(dir);
  if (!d) return seeds;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string path = std::string(dir) + "/" + e->d_name;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) continue;
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    fclose(f);
    seeds.push_back(data);
  }
  closedir(d);
  return seeds;
}

uint64_t next_random(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> seeds = argc > 1 ? read_corpus(argv[1]) : std::vector<std::string>{};
  if (seeds.empty()) seeds.push_back("");
  long rounds = argc > 2 ? strtol(argv[2], nullptr, 10) : 20000;
  for (const std::string& s : seeds) LLVMFuzzerTestOneInput((const uint8_t*)s.data(), s.size());
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (long i = 0; i < rounds; ++i) {
    std::string input = seeds[next_random(state) % seeds.size()];
    int edits = 1 + next_random(state) % 8;
    for (int k = 0; k < edits; ++k) {
      uint64_t r = next_random(state);
      size_t at = input.empty() ? 0 : r % (input.size() + 1);
      switch ((r >> 32) % 4) {
        case 0:  // flip a byte
          if (!input.empty()) input[at % input.size()] ^= (char)(1 << ((r >> 40) % 8));
          break;
        case 1:  // insert a byte
          input.insert(input.begin() + at, (char)(r >> 48));
          break;
        case 2:  // erase a run
          if (!input.empty()) input.erase(at % input.size(), 1 + (r >> 44) % 8);
          break;
        default:  // duplicate a run from another seed
          const std::string& other = seeds[(r >> 20) % seeds.size()];
          if (!other.empty()) {
            size_t from = (r >> 8) % other.size();
            input.insert(at, other, from, 1 + (r >> 52) % 16);
          }
      }
      if (input.size() > 65536) input.resize(65536);
    }
    LLVMFuzzerTestOneInput((const uint8_t*)input.data(), input.size());
  }
  printf("%zu seeds, %ld mutations: no finding\n", seeds.size(), rounds);
  return 0;
}
