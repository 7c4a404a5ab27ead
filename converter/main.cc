// caldex-convert: upgrades the caller list CALDEX.DAT of a 1.x version to the
// record form of version 2. Takes no arguments and asks nothing.
#include "common/console.h"
#include "converter/conversion.h"

int main() {
  caldex::PrepareProcess();
  caldex::TheConsole().Open(2);
  caldex::RunConverter();
}
