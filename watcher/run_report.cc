#include "watcher/run_report.h"

#include "watcher/messages.h"

namespace caldex {
namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A line that tells the run ended without listing anyone. A file that is
// not found and created (LASTCALL.FD, a bulletin) is no such error.
bool IsErrorLine(std::string_view line) {
  if (StartsWith(line, "File Error: ")) return !EndsWith(line, "Creating New File...");
  return StartsWith(line, "Configuration ") && EndsWith(line, "checked, not run.");
}

}  // namespace

void RunReport::Start() {
  duplicate_ = false;
  first_error_.Clear();
}

void RunReport::Saw(std::string_view line) {
  if (line == "Duplicate User, Aborting...") duplicate_ = true;
  if (first_error_.view().empty() && IsErrorLine(line)) first_error_.Add(line);
}

void RunReport::Compose(const ChildEnd& end, const ListFileState& before,
                        const ListFileState& after, LineBuilder* line) const {
  if (ListFileChanged(before, after)) {
    if (!after.newest_known) {
      line->Add(kNewestUnreadable);
      return;
    }
    line->Add(kListed)
        .AddPrintable(after.newest.name.view())
        .Add(kOnNode)
        .AddNumber(after.newest.node);
    return;
  }
  line->Add(kNotListed);
  if (end.timed_out) {
    line->Add(kCaldexKilled);
  } else if (end.exit_status < 0) {
    line->Add(kCaldexSignal).AddNumber(end.signal);
  } else if (end.exit_status != 0) {
    line->Add(kCaldexExit).AddNumber(end.exit_status);
  } else if (duplicate_) {
    line->Add(kSameCaller);
  } else if (!first_error_.view().empty()) {
    line->Add(kAnError).Add(first_error_.view()).Add(")");
  } else {
    line->Add(kOutsideRange);
  }
}

}  // namespace caldex
