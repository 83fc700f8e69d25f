#pragma once
// The window's side of the job-list build: runs the engine's builder on the
// UI thread behind the wait screen, keeping the window alive through `pump`
// and adding one progress row per record.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/job_list_builder.h"
#include "engine/job_model.h"
#include "engine/paths.h"
#include "engine/retry_job_list.h"
#include "engine/services.h"

namespace gleaner {

class JobListBuilder {
 public:
  JobListBuilder(JobList& jobs, RunEvents& view) : jobs_(jobs), view_(view) {}

  // Fills the list from the checked paths (tree order) for RunMode::Copy or
  // RunMode::Network. Returns false when the build was cancelled. A resumed task
  // builds its list as the interrupted one did (kind).
  bool BuildCopyJobList(RunMode mode, const std::vector<std::string>& checked,
                        SourceList kind = SourceList::CheckedTree);
  // One record per path (the merge rows), in order.
  void BuildMergeJobList(const std::vector<std::string>& files);
  // One record per earlier copy (its row shows the copy); stops at the first
  // copy that cannot be retried and returns its check.
  RetryCopyCheck BuildRetryJobList(const std::vector<RetryCopy>& copies);

  // Raised by the wait screen's Cancel; noticed at the next check.
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }

  // Processes the window's events; called at most every pumpInterval.
  std::function<void()> pump;
  std::chrono::milliseconds pumpInterval{20};

 private:
  JobListHooks Hooks();

  JobList& jobs_;
  RunEvents& view_;
  bool cancelled_ = false;
};

}  // namespace gleaner
