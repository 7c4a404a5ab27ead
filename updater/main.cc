// caldex: updates the board's list of the last ten callers, its two
// bulletins and LASTCALL.FD, once per caller. See caldex(1).
#include "common/console.h"
#include "common/program_info.h"
#include "updater/run.h"

namespace {

constexpr char kUsage[] =
    "Usage: caldex CONFIG-FILE\n"
    "   or: caldex [--logoff-time HH:MM] [--drop-file FILE] [--dos-directory D:\\DIR]\n"
    "              [--] CONFIG-FILE\n"
    "Adds the caller who has just been on line to the board's list of the last\n"
    "ten callers, rewrites the plain and the ANSI bulletin and LASTCALL.FD.\n"
    "CONFIG-FILE is the node's seven-line configuration file, a DOS name\n"
    "(C:\\TRIBBS\\CALDEX\\NODE1.CFG) or a host path.\n"
    "\n"
    "For a run that caldex-watch starts (a call that CALDEX.COM took a snapshot of):\n"
    "  --logoff-time HH:MM      the logoff time to record instead of the clock's\n"
    "  --drop-file FILE         the TRIBBS.SYS to read instead of line 1's\n"
    "  --dos-directory D:\\DIR   the call's DOS directory: names without a drive are\n"
    "                           under it, and every path is a DOS path on a mapped\n"
    "                           drive (host paths open nothing)\n"
    "\n"
    "Environment:\n"
    "  CALDEX_DRIVE_C=DIR       host directory of drive C (likewise for A to Z)\n"
    "  CALDEX_LOCK_TIMEOUT=SEC  longest wait for the other nodes' run (10)\n"
    "  NO_COLOR=1               no colours on the screen lines\n"
    "  CALDEX_OUTCOME_STATUS=1  exit status 0 done, 65 refused, 75 to run again\n"
    "\n"
    "Screen lines go to standard error; the exit status is 0 unless asked.\n"
#ifdef _WIN32
    // The zip holds the manual as text beside the program.
    "See caldex.txt, the manual beside caldex.exe.\n";
#else
    "See caldex(1).\n";
#endif

}  // namespace

int main(int argc, char** argv) {
  caldex::AnswerHelpOrVersion(argc, argv, "caldex", kUsage);
  caldex::PrepareProcess();
  caldex::TheConsole().Attach(2);
  caldex::RunUpdater(argc, argv);
}
