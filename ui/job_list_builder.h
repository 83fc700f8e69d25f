#pragma once
// The window's side of the job-list build. The engine's builder runs on a
// thread of its own into a list of its own, so the UI thread never waits on
// a source (a share that hangs answers a look after seconds, or never); the
// UI thread adopts the list (one progress row per record) when the build
// has ended. A build given up (the wait screen's Cancel, a new task, the
// window closing) is abandoned: its thread ends whenever the kernel lets it
// go and what it made is dropped, so it never touches the next task.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/job_list_builder.h"
#include "engine/job_model.h"
#include "engine/paths.h"
#include "engine/retry_job_list.h"
#include "engine/services.h"

namespace gleaner {

// What a build made, its own until adopted.
struct BuiltList {
  JobList jobs;
  RunMode mode = RunMode::Copy;  // the progress list its rows go to
  bool rowsShowCopies = false;   // a retry's rows show the copy, the others the source
  bool finished = false;   // the work ran to its end (not cancelled)
  RetryCopyCheck refused;  // retry: the first copy that cannot be retried
  int refusedRow = -1;     // a check of named files: the first that is not one
  // Resume: the records the journal completed (none: the checks were
  // cancelled or found nothing), the figures the checks counted, and why not.
  std::optional<std::vector<int>> resumed;
  int32_t filesCopied = 0, filesWithBadSectors = 0, badSectors = 0;
  int64_t bytesDone = 0;
  ConflictAnswer answer = ConflictAnswer::Overwrite;
  std::string why;
};

class JobListBuilder {
 public:
  // Runs on the build thread; hooks.cancelled says when it was given up.
  using Work = std::function<void(BuiltList&, const JobListHooks&)>;
  // Runs on the UI thread once the work has ended (never for an abandoned build).
  using Done = std::function<void(BuiltList&)>;
  JobListBuilder(JobList& jobs, RunEvents& view) : jobs_(jobs), view_(view) {}
  ~JobListBuilder();
  JobListBuilder(const JobListBuilder&) = delete;
  JobListBuilder& operator=(const JobListBuilder&) = delete;

  // Starts work on its thread (a build still running is abandoned first).
  void Start(Work work, Done done);
  // The builds the wizard makes, each ending in done.
  void StartCopy(RunMode mode, std::vector<std::string> checked, SourceList kind, Done done);
  void StartMerge(std::vector<std::string> files, Done done);
  void StartRetry(std::vector<RetryCopy> copies, Done done);

  // Gives up the build in progress: done is not called.
  void Abandon();
  bool Busy() const { return current_ != nullptr; }
  // Records the build in progress has listed so far (the wait screen's count).
  int Listed() const;
  // Moves the built list into the task's list (empty before) and adds its rows.
  void Adopt(BuiltList& built);

  // Runs on the build thread before each build's work (tests hold a build there).
  std::function<void()> onBuildThread;

 private:
  struct Job;
  JobList& jobs_;
  RunEvents& view_;
  std::shared_ptr<Job> current_;
};

}  // namespace gleaner
