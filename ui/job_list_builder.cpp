/*
 * Runs each job-list build on a detached thread and hands the result back to the UI thread. Start
 * makes a Job held jointly by the thread and by current_; the work fills the job's own list, then
 * a queued call on the application object runs the callback, whose owner can pass the list to
 * Adopt. Abandon sets a flag, drops the callback and lets go of the job, so a late thread finds
 * nobody to report to.
 */
#include "ui/job_list_builder.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <thread>

#include "engine/file_layer.h"

namespace gleaner {

struct JobListBuilder::Job {
  BuiltList built;
  std::atomic<bool> abandoned{false};
  std::atomic<int> listed{0};
  Done done;  // UI thread only
};

JobListBuilder::~JobListBuilder() { Abandon(); }

void JobListBuilder::Start(Work work, Done done) {
  Abandon();
  auto job = std::make_shared<Job>();
  // The job stays current until its end reaches the UI thread.
  job->done = [this, raw = job.get(), done = std::move(done)](BuiltList& built) {
    // The callback knows its job by a raw pointer: a shared one stored inside the job itself would
    // keep the job alive for good. Clearing current_ first leaves Busy false while done runs, so
    // done may start the next build.
    if (current_.get() == raw) current_.reset();
    if (done) done(built);
  };
  current_ = job;
  QCoreApplication* app = QCoreApplication::instance();
  // The thread holds the job, never the builder: an abandoned build outlives it harmlessly.
  std::thread([job, work = std::move(work), app, before = onBuildThread] {
    if (before) before();
    JobListHooks hooks;
    hooks.cancelled = [&job] { return job->abandoned.load(); };
    hooks.added = [&job](RunMode, const FileRecord&) { job->listed.fetch_add(1, std::memory_order_relaxed); };
    work(job->built, hooks);
    if (job->abandoned.load() || !app) return;
    QMetaObject::invokeMethod(
        app,
        [job] {
          // Checked again because Abandon can run on the UI thread after the post but before this
          // call; done holds the builder's address and must not run then.
          if (job->abandoned.load() || !job->done) return;
          Done finish = std::move(job->done);
          job->done = nullptr;
          finish(job->built);
        },
        Qt::QueuedConnection);
  }).detach();
}

void JobListBuilder::StartCopy(RunMode mode, std::vector<std::string> checked, SourceList kind, Done done) {
  Start([mode, checked = std::move(checked), kind](BuiltList& b, const JobListHooks& hooks) {
          b.mode = mode;
          b.finished = BuildCopyJobList(checked, mode, kind, b.jobs, hooks);
        },
        std::move(done));
}

void JobListBuilder::StartMerge(std::vector<std::string> files, Done done) {
  Start([files = std::move(files)](BuiltList& b, const JobListHooks& hooks) {
          b.mode = RunMode::Merge;
          BuildMergeJobList(files, b.jobs, hooks);
          b.finished = !hooks.cancelled();
        },
        std::move(done));
}

void JobListBuilder::StartRetry(std::vector<RetryCopy> copies, Done done) {
  Start([copies = std::move(copies)](BuiltList& b, const JobListHooks& hooks) {
          b.rowsShowCopies = true;
          auto files = MakePosixFileLayer();
          b.refused = BuildRetryJobList(*files, copies, b.jobs);
          b.finished = !hooks.cancelled();
        },
        std::move(done));
}

void JobListBuilder::Abandon() {
  if (!current_) return;
  current_->abandoned = true;
  current_->done = nullptr;
  current_.reset();
}

int JobListBuilder::Listed() const { return current_ ? current_->listed.load(std::memory_order_relaxed) : 0; }

void JobListBuilder::Adopt(BuiltList& built) {
  jobs_.Clear();
  // The swap hands the emptied list back to built, so no record is copied.
  jobs_.Swap(built.jobs);
  for (int i = 0; i < jobs_.Count(); ++i) {
    const FileRecord& rec = jobs_.At(i);
    view_.Publish({.what = ev::FileListed{.status = FileStatus::Waiting,
                                          .size = rec.Size,
                                          .name = built.rowsShowCopies ? std::string(rec.CopyPath) : std::string(rec.SourcePath)},
                   .mode = built.mode});
  }
}

}  // namespace gleaner
