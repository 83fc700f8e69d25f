#include "ui/job_list_builder.h"

namespace gleaner {

JobListHooks JobListBuilder::Hooks() {
  JobListHooks hooks;
  hooks.progress = pump;
  hooks.progressInterval = pumpInterval;
  hooks.cancelled = [this] { return cancelled_; };
  hooks.added = [this](RunMode mode, const TFileInf& rec) {
    view_.Publish({.kind = RunEventKind::FileListed, .mode = mode, .status = fsWaiting, .a = rec.Size, .text = rec.SourcePath});
  };
  return hooks;
}

bool JobListBuilder::BuildCopyJobList(RunMode mode, const std::vector<std::string>& checked, SourceList kind) {
  cancelled_ = false;
  const bool ok = gleaner::BuildCopyJobList(checked, mode, kind, jobs_, Hooks());
  cancelled_ = false;
  return ok;
}

void JobListBuilder::BuildMergeJobList(const std::vector<std::string>& files) {
  gleaner::BuildMergeJobList(files, jobs_, Hooks());
}

}  // namespace gleaner
