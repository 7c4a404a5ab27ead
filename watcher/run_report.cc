#include "watcher/run_report.h"

#include "common/run_outcome.h"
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

RunOutcome RunReport::Compose(const ChildEnd& end, const ListFileState& before,
                              const ListFileState& after, LineBuilder* line) const {
  const auto why_or = [this, line](std::string_view otherwise, long number) {
    if (!first_error_.view().empty()) {
      line->Add(first_error_.view());
    } else {
      line->Add(otherwise).AddNumber(number);
    }
  };
  // Said by caldex itself: nobody was listed, whatever happened to the
  // list's file (a run creates an empty list before it fails to save it).
  if (!end.timed_out && end.exit_status == kOutcomeForNow) {
    line->Add(kQueued);
    why_or(kCaldexExit, end.exit_status);
    return RunOutcome::kForNow;
  }
  if (!end.timed_out && end.exit_status == kOutcomeRefused) {
    line->Add(kNotListed).Add(kRefusedBecause);
    why_or(kCaldexExit, end.exit_status);
    line->Add(")");
    return RunOutcome::kRefused;
  }
  if (ListFileChanged(before, after)) {
    if (!after.newest_known) {
      line->Add(kNewestUnreadable);
      return RunOutcome::kDone;
    }
    line->Add(kListed)
        .AddPrintable(after.newest.name.view())
        .Add(kOnNode)
        .AddNumber(after.newest.node);
    // What stopped the run after the list was saved: a bulletin or
    // LASTCALL.FD, and the files after it, stayed as they were.
    if (!first_error_.view().empty()) line->Add(kNotAllWritten).Add(first_error_.view()).Add(")");
    return RunOutcome::kDone;
  }
  // Anything else that ends a run without listing the caller is kept for
  // the sysop: a run that hangs or dies would do so again.
  if (end.timed_out) {
    line->Add(kNotListed).Add(kCaldexKilled);
    return RunOutcome::kRefused;
  }
  if (end.exit_status < 0) {
    line->Add(kNotListed).Add(kCaldexSignal).AddNumber(end.signal);
    return RunOutcome::kRefused;
  }
  if (end.exit_status != kOutcomeDone) {
    line->Add(kNotListed).Add(kCaldexExit).AddNumber(end.exit_status);
    return RunOutcome::kRefused;
  }
  line->Add(kNotListed);
  if (duplicate_) {
    line->Add(kSameCaller);
  } else if (!first_error_.view().empty()) {
    line->Add(kAnError).Add(first_error_.view()).Add(")");
  } else {
    line->Add(kOutsideRange);
  }
  return RunOutcome::kDone;
}

}  // namespace caldex
