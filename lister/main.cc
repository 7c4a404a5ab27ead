// caldex-list: the board's list of the last callers as text, JSON, CSV, a
// web page or the ANSI bulletin, read-only. See caldex-list(1).
#include "lister/lister.h"

int main(int argc, char** argv) {
  return caldex::RunLister(argc, argv);
}
