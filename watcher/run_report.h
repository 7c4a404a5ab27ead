// The one journal line that says what came of a run: which caller was
// listed on which node, or why nobody was, or why the call stays queued.
//
//   C:\TRIBBS\NODE1: listed JOHN DOE on node 1
//   C:\TRIBBS\NODE1: listed JOHN DOE on node 1, but a file was not written (File Error:
//   C:\BLT\LASTTEN.ANS) C:\TRIBBS\NODE1: not listed: the same caller again C:\TRIBBS\NODE1: not
//   listed: the caller's security level is outside the node's range C:\TRIBBS\NODE1: not listed:
//   refused (File Error: C:\CFG\NODE1.CFG) C:\TRIBBS\NODE1: queued: File Error: CALDEX.DAT; tried
//   again in 2 seconds
//
// The watcher runs caldex with --outcome-status, whose exit status tells a
// call that is over (0), refused (65) and one to try again (75,
// common/run_outcome.h); the board's own runs keep 0. A list that changed
// was written by the run, whose newest record names the caller; the run's
// own lines tell a repeat caller ("Duplicate User, Aborting...") and the
// error that stopped it ("File Error: ..." other than a file being created,
// or a refused configuration), and a run that said neither stopped at the
// security range, the one check that ends a run without a word. A run that
// was killed, ended by a signal or with another status without changing
// the list is kept for the sysop like a refused one: it would do so again.
#ifndef CALDEX_WATCHER_RUN_REPORT_H_
#define CALDEX_WATCHER_RUN_REPORT_H_

#include <string_view>

#include "list/list_file_state.h"
#include "watcher/line_relay.h"
#include "watcher/supervised_child.h"

namespace caldex {

// What is done with the call after its run.
enum class RunOutcome {
  kDone,     // over for good: the request is removed
  kRefused,  // kept aside for the sysop
  kForNow,   // stays queued, tried again later
};

class RunReport : public LineObserver {
 public:
  void Start();
  void Saw(std::string_view line) override;
  // The outcome, and its line after the node's prefix (for kForNow without
  // when it is tried again).
  RunOutcome Compose(const ChildEnd& end, const ListFileState& before, const ListFileState& after,
                     LineBuilder* line) const;

 private:
  bool duplicate_ = false;
  LineBuilder first_error_;
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_RUN_REPORT_H_
