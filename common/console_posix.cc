// The console's way to the system on Linux: standard error as a file
// descriptor, isatty for the colour rule, SIGINT and SIGPIPE; the standard
// streams' writes.
#include "common/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "common/file_ops.h"

namespace caldex {
namespace {

void OnBreak(int) {
  // What the run had to say is all the record of it there is.
  TheConsole().WriteOutFromSignal();
  _exit(255);
}

}  // namespace

bool WriteStandardOutput(const void* data, size_t length) {
  return WriteAll(STDOUT_FILENO, data, length);
}

bool WriteStandardError(const void* data, size_t length) {
  return WriteAll(STDERR_FILENO, data, length);
}

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}

void OpenClosedStandardDescriptors() {
  int fd = open("/dev/null", O_RDWR);
  while (fd >= 0 && fd <= 2) fd = open("/dev/null", O_RDWR);
  if (fd > 2) close(fd);
}

void Console::Attach(int fd) {
  fd_ = fd;
  used_ = 0;
  const ColourRule rule = ColourRuleFromEnvironment();
  escapes_ = rule == ColourRule::kForced || (rule == ColourRule::kOnATerminal && isatty(fd) == 1);
}

void Console::Flush() {
  // Nothing more can be shown when this fails; the run goes on.
  (void)WriteAll(fd_, buffer_, used_);
  used_ = 0;
}

unsigned ConsoleOutputCodePage() {
  return 0;
}

void Console::WriteOutFromSignal() const {
  if (used_ > 0) (void)write(fd_, buffer_, used_);
}

void EndRun() {
  EndRunWithStatus(0);
}

void EndRunWithStatus(int status) {
  Console& console = TheConsole();
  if (console.uses_escapes()) console.ResetAttributes();
  console.Flush();
  _exit(status);
}

void PrepareProcess() {
  OpenClosedStandardDescriptors();

  struct sigaction action = {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // A reader gone from a pipe makes a write fail, which every write
  // survives; the signal would end the run instead.
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace caldex
