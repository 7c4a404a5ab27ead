// caldex-convert: upgrades the caller list CALDEX.DAT of a 1.x version to the
// record form of version 2. Takes no arguments and asks nothing.
#include "common/console.h"
#include "common/program_info.h"
#include "converter/run.h"

namespace {

constexpr char kUsage[] =
    "Usage: caldex-convert\n"
    "Converts the caller list C:\\TRIBBS\\MWORK\\CALDEX.DAT of caldex 1.x (67-byte\n"
    "records) to the 79-byte records of version 2, once. A list already in the\n"
    "new form is left as it is; one that fits neither form is deleted.\n"
    "\n"
    "Environment:\n"
    "  CALDEX_DRIVE_C=DIR  host directory of drive C\n"
    "\n"
    "Screen lines go to standard error; the exit status is always 0.\n"
#ifdef _WIN32
    // The zip holds the manual as text beside the program.
    "See caldex-convert.txt, the manual beside caldex-convert.exe.\n";
#else
    "See caldex-convert(1).\n";
#endif

}  // namespace

int main(int argc, char** argv) {
  caldex::AnswerHelpOrVersion(argc, argv, "caldex-convert", kUsage);
  caldex::PrepareProcess();
  caldex::TheConsole().Attach(2);
  caldex::RunConverter();
}
