// caldex: updates the board's list of the last ten callers, its two
// bulletins and LASTCALL.FD, once per caller. See caldex(1).
#include "common/console.h"
#include "updater/run.h"

int main(int argc, char** argv) {
  caldex::PrepareProcess();
  caldex::TheConsole().Open(2);
  caldex::RunUpdater(argc, argv);
}
