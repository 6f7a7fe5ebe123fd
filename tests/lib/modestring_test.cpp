// The mode text of ls -l and tar tv: type letters and the special bits.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "vorbix/modestring.h"

namespace {

TEST(ModeToText, Cases) {
  // Expected texts as GNU ls -l shows them.
  const struct {
    mode_t mode;
    const char* text;
  } cases[] = {
      {S_IFREG | 0644, "-rw-r--r--"},
      {S_IFDIR | 0755, "drwxr-xr-x"},
      {S_IFLNK | 0777, "lrwxrwxrwx"},
      {S_IFCHR | 0620, "crw--w----"},
      {S_IFBLK | 0660, "brw-rw----"},
      {S_IFIFO | 0600, "prw-------"},
      {S_IFSOCK | 0755, "srwxr-xr-x"},
      {S_IFREG | 04755, "-rwsr-xr-x"},
      {S_IFREG | 04644, "-rwSr--r--"},   // set-user without execute
      {S_IFDIR | 02750, "drwxr-s---"},
      {S_IFREG | 02640, "-rw-r-S---"},   // set-group without execute
      {S_IFDIR | 01777, "drwxrwxrwt"},
      {S_IFDIR | 01770, "drwxrwx--T"},   // sticky without execute
      {S_IFREG | 07000, "---S--S--T"},
      {0644, "?rw-r--r--"},               // no file type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[11];
    mode_to_text(c.mode, out);
    EXPECT_STREQ(out, c.text);
  }
}

}  // namespace
