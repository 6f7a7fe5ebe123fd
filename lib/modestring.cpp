// The mode text of ls -l and tar tv.
#include "vorbix/modestring.h"

#include <sys/stat.h>

namespace {

// Indexed by the file-type bits of the mode (mode >> 12).
constexpr char TYPE_LETTERS[] = "?pc?d?b?-?l?s???";
constexpr char RWX[] = "rwxrwxrwx";

}  // namespace

void mode_to_text(mode_t mode, char out[11]) {
  out[0] = TYPE_LETTERS[(mode >> 12) & 15];
  for (int i = 0; i < 9; ++i) out[1 + i] = (mode & (0400 >> i)) ? RWX[i] : '-';
  if (mode & S_ISUID) out[3] = (mode & S_IXUSR) ? 's' : 'S';
  if (mode & S_ISGID) out[6] = (mode & S_IXGRP) ? 's' : 'S';
  if (mode & S_ISVTX) out[9] = (mode & S_IXOTH) ? 't' : 'T';
  out[10] = '\0';
}
