// The handful of libm functions the executable calls (awk's arithmetic and
// builtins; some compilers fold nextafter away, others call it), bound on
// their first call. With glibc the math functions are a library of their
// own: mapping and relocating it is about a fifth of every applet's start-up
// time and 300 kB of resident pages, although only awk ever calls into it.
// Defined here, the names resolve inside the executable, the linker
// (--as-needed) leaves libm off the needed list, and the first call loads
// it. A new libm function used elsewhere simply brings libm back as an
// ordinary dependency (slower start-up, nothing breaks).
//
// CMake defines VORBIX_LIBM_ON_DEMAND only for dynamic glibc links where a
// check program builds; with musl (math in the C library) or a static link
// this file is empty.
#if defined(VORBIX_LIBM_ON_DEMAND)
#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <math.h>

#include "vorbix/diag.h"

namespace {

void* libm_function(const char* name) {
  static void* handle;
  if (!handle) handle = dlopen(LIBM_SO, RTLD_LAZY | RTLD_LOCAL);
  void* f = handle ? dlsym(handle, name) : nullptr;
  if (!f) {
    const char* why = dlerror();
    die("can't load %s from %s: %s", name, LIBM_SO, why ? why : "not found");
  }
  return f;
}

using Unary = double (*)(double);
using Binary = double (*)(double, double);

Unary unary_function(Unary* slot, const char* name) {
  if (!*slot) *slot = reinterpret_cast<Unary>(libm_function(name));
  return *slot;
}

Binary binary_function(Binary* slot, const char* name) {
  if (!*slot) *slot = reinterpret_cast<Binary>(libm_function(name));
  return *slot;
}

Unary sin_slot, cos_slot, exp_slot, log_slot, sqrt_slot;
Binary atan2_slot, fmod_slot, nextafter_slot, pow_slot;

}  // namespace

extern "C" {

double sin(double x) noexcept { return unary_function(&sin_slot, "sin")(x); }
double cos(double x) noexcept { return unary_function(&cos_slot, "cos")(x); }
double exp(double x) noexcept { return unary_function(&exp_slot, "exp")(x); }
double log(double x) noexcept { return unary_function(&log_slot, "log")(x); }
double sqrt(double x) noexcept { return unary_function(&sqrt_slot, "sqrt")(x); }
double atan2(double y, double x) noexcept { return binary_function(&atan2_slot, "atan2")(y, x); }
double fmod(double x, double y) noexcept { return binary_function(&fmod_slot, "fmod")(x, y); }
double nextafter(double x, double y) noexcept {
  return binary_function(&nextafter_slot, "nextafter")(x, y);
}
double pow(double x, double y) noexcept { return binary_function(&pow_slot, "pow")(x, y); }

}  // extern "C"
#endif
