// sync: flushes every file system's buffers.
#include <unistd.h>

int sync_main(int, char**) {
  sync();
  return 0;
}
