#pragma once
// Turns the user's selection into the JobList: one record and one progress
// row per file, folders expanded breadth-first. Runs on the UI thread and
// keeps the window alive through `pump`. Plain C++ on byte paths.
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/job_model.h"
#include "engine/services.h"

namespace gleaner {

// Absolute, with no "." or ".." parts and no doubled or trailing "/".
// Symbolic links are not resolved.
std::string NormalisePath(const std::string& path);

class JobListBuilder {
 public:
  JobListBuilder(JobList& jobs, RunEvents& view) : jobs_(jobs), view_(view) {}

  // Fills the list from the checked paths (tree order) for rmCopy or
  // rmNetwork. Returns false when the build was cancelled.
  bool BuildCopyJobList(RunMode mode, const std::vector<std::string>& checked);
  // One record per path (the merge rows), in order.
  void BuildMergeJobList(const std::vector<std::string>& files);

  // Raised by the wait screen's Cancel; noticed at the next check.
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }

  // Processes the window's events; called at most every pumpInterval.
  std::function<void()> pump;
  std::chrono::milliseconds pumpInterval{20};

 private:
  void AddJobRecord(RunMode mode, const std::string& path, int64_t size);
  void ScanFolder(RunMode mode, const std::string& folder);
  void MaybePump(bool force = false);

  JobList& jobs_;
  RunEvents& view_;
  bool cancelled_ = false;
  std::vector<std::string> queue_;  // FolderQueue
  size_t readPos_ = 0;
  std::set<std::pair<uint64_t, uint64_t>> seenFolders_;  // device, inode
  std::chrono::steady_clock::time_point lastPump_{};
  unsigned sinceCheck_ = 0;
};

}  // namespace gleaner
