// The ten-character mode text that ls -l and tar tv show ("drwxr-xr-x").
#pragma once

#include <sys/types.h>

// The file type letter (- d l c b p s, ? for an unknown type), then rwx for
// owner, group and others, with s/S for the set-user and set-group bits and
// t/T for the sticky bit (lower case when the execute bit is also set).
// out receives the ten characters and a NUL.
void mode_to_text(mode_t mode, char out[11]);
