#include "ui/job_list_builder.h"

#include "engine/file_layer.h"

namespace gleaner {

JobListHooks JobListBuilder::Hooks() {
  JobListHooks hooks;
  hooks.progress = pump;
  hooks.progressInterval = pumpInterval;
  hooks.cancelled = [this] { return cancelled_; };
  hooks.added = [this](RunMode mode, const FileRecord& rec) {
    view_.Publish({.what = ev::FileListed{.status = FileStatus::Waiting, .size = rec.Size, .name = rec.SourcePath}, .mode = mode});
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

RetryCopyCheck JobListBuilder::BuildRetryJobList(const std::vector<RetryCopy>& copies) {
  auto files = MakePosixFileLayer();
  RetryCopyCheck refused = gleaner::BuildRetryJobList(*files, copies, jobs_);
  if (refused.refusal != RetryRefusal::None) return refused;
  for (int i = 0; i < jobs_.Count(); ++i) {
    const FileRecord& rec = jobs_.At(i);
    view_.Publish({.what = ev::FileListed{.status = FileStatus::Waiting, .size = rec.Size, .name = rec.CopyPath}, .mode = RunMode::Copy});
  }
  return refused;
}

}  // namespace gleaner
