// The shell's integer expression evaluator: $((...)), let, and the offset and
// length of ${name:offset:length}. It reaches shell variables only through
// the two hooks, so it can be used (and tested) without the rest of the shell.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

struct ArithHooks {
  // The value text of a variable, or null when it is unset. The text only has
  // to stay valid until the next call of either hook.
  const char* (*lookup)(void* ctx, std::string_view name);
  // Stores value as the variable's new text, written as decimal ("%lld").
  void (*assign)(void* ctx, std::string_view name, int64_t value);
  void* ctx;
};

struct ArithResult {
  int64_t value;  // meaningless when error is set
  // Null on success; otherwise one of the fixed messages ("arithmetic syntax
  // error", "divide by zero" ...), which the shell raises as a shell error.
  const char* error;
  // Byte offset in the text of the token at which the error was found (the
  // length of the text for errors found at its end).
  size_t position;
};

// Assignments made before an error has been found stay made.
ArithResult arith_evaluate(const ArithHooks& hooks, std::string_view text);

// A variable whose value refers to another variable (a=b, b=c ...) is
// evaluated through one nested call per link; a chain longer than this ends
// with an error instead of exhausting the call stack.
inline constexpr unsigned ARITH_MAX_NESTING = 1000;
