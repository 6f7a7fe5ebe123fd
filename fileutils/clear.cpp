// clear: homes the cursor and erases the screen.
#include "vorbix/io.h"

int clear_main(int, char**) {
  return full_write(1, "\033[H\033[J", 6) == 6 ? 0 : 1;
}
