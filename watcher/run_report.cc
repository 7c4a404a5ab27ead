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
  // caldex's first error line, or how it ended.
  LineBuilder why;
  if (!first_error_.view().empty()) {
    why.Add(first_error_.view());
  } else {
    why.Format(kCaldexEnded, {end.exit_status});
  }
  // Said by caldex itself: nobody was listed, whatever happened to the
  // list's file (a run creates an empty list before it fails to save it).
  if (!end.timed_out && end.exit_status == kOutcomeForNow) {
    line->Add(why.view());
    return RunOutcome::kForNow;
  }
  if (!end.timed_out && end.exit_status == kOutcomeRefused) {
    line->Format(kNotListedRefused, {why.view()});
    return RunOutcome::kRefused;
  }
  if (ListFileChanged(before, after)) {
    if (!after.newest_known) {
      line->Format(kNewestUnreadable);
      return RunOutcome::kDone;
    }
    const LinePart name = LinePart::Printable(after.newest.name.view());
    // What stopped the run after the list was saved: a bulletin or
    // LASTCALL.FD, and the files after it, stayed as they were.
    if (first_error_.view().empty()) {
      line->Format(kListed, {name, after.newest.node});
    } else {
      line->Format(kListedNotAllWritten, {name, after.newest.node, first_error_.view()});
    }
    return RunOutcome::kDone;
  }
  // Anything else that ends a run without listing the caller is kept for
  // the sysop: a run that hangs or dies would do so again.
  if (end.timed_out) {
    line->Format(kNotListedKilled);
    return RunOutcome::kRefused;
  }
  if (end.exit_status < 0) {
    line->Format(kNotListedSignal, {end.signal});
    return RunOutcome::kRefused;
  }
  if (end.exit_status != kOutcomeDone) {
    line->Format(kNotListedExit, {end.exit_status});
    return RunOutcome::kRefused;
  }
  if (duplicate_) {
    line->Format(kNotListedSameCaller);
  } else if (!first_error_.view().empty()) {
    line->Format(kNotListedError, {first_error_.view()});
  } else {
    line->Format(kNotListedOutsideRange);
  }
  return RunOutcome::kDone;
}

}  // namespace caldex
