// Prerequisites of a test (root, namespaces, a terminal, a system program).
// A missing one skips the test, except under VORBIX_TEST_STRICT=1 (CI),
// where it fails it: CI has them all, so a skip there would hide a gap.
//
// They are macros because only a return from the test body ends the test:
//   TEST(Ping, AcrossVeth) { REQUIRE_NAMESPACES(); REQUIRE_COMMAND("ip"); ... }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vxt {

bool strict_mode();  // VORBIX_TEST_STRICT=1 in the environment

// Each returns "" when the prerequisite holds, else why it does not.
std::string missing_root();
std::string missing_command(std::string_view name);  // on the system path
std::string missing_namespaces();  // root, and a child can make mount, network and PID namespaces
std::string missing_pty();

}  // namespace vxt

#define VXT_REQUIRE_(reason_expr)                                                       \
  do {                                                                                  \
    const std::string vxt_reason_ = (reason_expr);                                      \
    if (!vxt_reason_.empty()) {                                                         \
      if (::vxt::strict_mode()) {                                                       \
        GTEST_FAIL() << "missing prerequisite under VORBIX_TEST_STRICT=1: " << vxt_reason_; \
      } else {                                                                          \
        GTEST_SKIP() << "missing prerequisite: " << vxt_reason_;                       \
      }                                                                                 \
    }                                                                                   \
  } while (0)

#define REQUIRE_ROOT() VXT_REQUIRE_(::vxt::missing_root())
#define REQUIRE_COMMAND(name) VXT_REQUIRE_(::vxt::missing_command(name))
#define REQUIRE_NAMESPACES() VXT_REQUIRE_(::vxt::missing_namespaces())
#define REQUIRE_PTY() VXT_REQUIRE_(::vxt::missing_pty())
// Any other condition, with the reason to print when it does not hold.
#define REQUIRE_THAT(cond, why) VXT_REQUIRE_((cond) ? std::string() : std::string(why))
