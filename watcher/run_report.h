// The one journal line that says what came of a run: which caller was
// listed on which node, or why nobody was.
//
//   C:\TRIBBS\NODE1: listed JOHN DOE on node 1
//   C:\TRIBBS\NODE1: not listed: the same caller again
//   C:\TRIBBS\NODE1: not listed: the caller's security level is outside the node's range
//   C:\TRIBBS\NODE1: not listed: an error (File Error: C:\CFG\NODE1.CFG File Not Found)
//
// caldex's exit status is 0 whatever happened and its console lines stay
// as they are, so the outcome is read from what the watcher sees anyway: a
// list that changed was written by the run, whose newest record names the
// caller; otherwise the run's own lines tell a repeat caller ("Duplicate
// User, Aborting...") and an error ("File Error: ..." other than a file
// being created, or a refused configuration), and a run that said neither
// stopped at the security range, the one check that ends a run without a
// word.
#ifndef CALDEX_WATCHER_RUN_REPORT_H_
#define CALDEX_WATCHER_RUN_REPORT_H_

#include <string_view>

#include "list/list_file_state.h"
#include "watcher/line_relay.h"
#include "watcher/supervised_child.h"

namespace caldex {

class RunReport : public LineObserver {
 public:
  void Start();
  void Saw(std::string_view line) override;
  // The outcome, after the node's prefix.
  void Compose(const ChildEnd& end, const ListFileState& before, const ListFileState& after,
               LineBuilder* line) const;

 private:
  bool duplicate_ = false;
  LineBuilder first_error_;
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_RUN_REPORT_H_
