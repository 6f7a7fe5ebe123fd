// libFuzzer target for the shell's arithmetic evaluator. The input is split
// at NUL bytes: the first piece is the expression, the following pieces are
// the values of the variables a, b, c ... so variable values (which are
// expressions themselves) get fuzzed too. Assignments go to the same store.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "shell/arith.h"

namespace {

constexpr int VARIABLE_COUNT = 8;

struct FuzzStore {
  std::string values[VARIABLE_COUNT];
  bool set[VARIABLE_COUNT] = {};
};

int variable_index(std::string_view name) {
  if (name.size() != 1 || name[0] < 'a' || name[0] >= 'a' + VARIABLE_COUNT) return -1;
  return name[0] - 'a';
}

const char* fuzz_lookup(void* ctx, std::string_view name) {
  auto* store = static_cast<FuzzStore*>(ctx);
  int i = variable_index(name);
  return i >= 0 && store->set[i] ? store->values[i].c_str() : nullptr;
}

void fuzz_assign(void* ctx, std::string_view name, int64_t value) {
  auto* store = static_cast<FuzzStore*>(ctx);
  int i = variable_index(name);
  if (i < 0) return;
  char text[24];
  snprintf(text, sizeof text, "%lld", (long long)value);
  store->values[i] = text;
  store->set[i] = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t end = input.find('\0');
  std::string_view expression = input.substr(0, end);
  FuzzStore store;
  for (int i = 0; i < VARIABLE_COUNT && end != std::string_view::npos; ++i) {
    size_t start = end + 1;
    end = input.find('\0', start);
    store.values[i] = std::string(input.substr(start, end == std::string_view::npos ? end : end - start));
    store.set[i] = true;
  }
  ArithHooks hooks{fuzz_lookup, fuzz_assign, &store};
  ArithResult result = arith_evaluate(hooks, expression);
  if (result.error && result.position > expression.size()) abort();
  return 0;
}
