// The executable's entry: everything else starts from the applet catalog.
#include "vorbix/applets.h"

int main(int argc, char** argv) {
  vorbix_entry(argc, argv);
}
