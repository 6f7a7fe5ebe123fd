// The math functions the executable binds on their first call: they give
// the C library's results (called here and through awk, their one user),
// report domain errors the same way, and where the build binds them on
// demand a shell starts without libm mapped.
#include <errno.h>
#include <math.h>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace {

// Volatile inputs: the compiler must not fold the calls away.
volatile double one = 1.0, two = 2.0, ten = 10.0, seven_and_a_half = 7.5, zero = 0.0;

TEST(LibmOnDemand, ResultsOfTheMathLibrary) {
  // Expected: the correctly rounded values (as Python's math module prints them).
  struct Row {
    const char* name;
    double got;
    double want;
  } rows[] = {
      {"sin(1)", sin(one), 0.8414709848078965},
      {"cos(1)", cos(one), 0.5403023058681398},
      {"exp(1)", exp(one), 2.718281828459045},
      {"log(10)", log(ten), 2.302585092994046},
      {"sqrt(2)", sqrt(two), 1.4142135623730951},
      {"atan2(1, 2)", atan2(one, two), 0.4636476090008061},
      {"fmod(7.5, 2)", fmod(seven_and_a_half, two), 1.5},
      {"pow(2, 0.5)", pow(two, one / two), 1.4142135623730951},
      {"pow(2, 10)", pow(two, ten), 1024.0},
      {"nextafter(1, 0)", nextafter(one, zero), 0.9999999999999999},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(r.got, r.want) << r.name;
}

TEST(LibmOnDemand, DomainErrors) {
  errno = 0;
  EXPECT_TRUE(isnan(log(-one)));
  EXPECT_EQ(errno, EDOM);
  errno = 0;
  EXPECT_TRUE(isnan(sqrt(-two)));
  EXPECT_EQ(errno, EDOM);
  EXPECT_TRUE(isinf(log(zero)));
  EXPECT_TRUE(isnan(fmod(one, zero)));
}

TEST(LibmOnDemand, AwkBuiltinsAndPower) {
  // Expected values agree with gawk's for the same program.
  vxt::expect_applet({"every math builtin and ^",
                      {"awk", "BEGIN { printf \"%.6f %.6f %.6f %.6f %.6f %.6f %.6f %d\\n\", sin(1), "
                              "cos(1), exp(1), log(10), sqrt(2), atan2(1, 2), 2 ^ 0.5, 2 ^ 10 }"},
                      "",
                      "0.841471 0.540302 2.718282 2.302585 1.414214 0.463648 1.414214 1024\n"});
}

#if defined(VORBIX_LIBM_ON_DEMAND)
// The loader is not asked for libm: the executable does not name it.
TEST(LibmOnDemand, ExecutableDoesNotNeedLibm) {
  REQUIRE_COMMAND("readelf");
  vxt::RunResult r = vxt::run_program({"readelf", "-d", vxt::applet_path("sh")});
  ASSERT_TRUE(r.exited(0)) << vxt::describe(r);
  EXPECT_NE(r.out.find("(NEEDED)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libm.so"), std::string::npos) << r.out;
}

// Nor is it mapped by a running shell (the sanitizer runtime maps it for
// itself, so there only the executable's own list can be checked).
TEST(LibmOnDemand, ShellStartsWithoutLibm) {
  if constexpr (vxt::under_sanitizer) GTEST_SKIP() << "the sanitizer runtime maps libm itself";
  // Builtins only: the shell reads its own map.
  vxt::expect_applet({"no libm in the map of a shell",
                      {"sh", "-c",
                       "while read -r l; do case $l in *libm.so*) echo \"$l\";; esac; done "
                       "</proc/$$/maps; echo checked"},
                      "",
                      "checked\n"});
}
#endif

}  // namespace
