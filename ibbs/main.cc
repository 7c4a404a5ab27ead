// caldex-ibbs: the board on an InterBBS last-callers network. See
// caldex-ibbs(1).
#include "ibbs/ibbs.h"

int main(int argc, char** argv) {
  return caldex::RunIbbs(argc, argv);
}
