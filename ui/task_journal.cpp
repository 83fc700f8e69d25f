/*
 * Keeps a copy task's journal current from a UI timer and decides whether it stays on disk. Begin
 * starts the journal and the timer, Tick samples while the worker runs and once more by force when
 * it stops, and End settles what is left. The job list and run state are held by reference and
 * must outlive this object, because its destructor may still read them.
 */
#include "ui/task_journal.h"

#include <QFile>

namespace gleaner {

TaskJournal::TaskJournal(QObject* parent, const JobList& jobs, const RunState& state)
    : QObject(parent), jobs_(jobs), state_(state), files_(MakePosixFileLayer()), journal_(*files_) {
  // Sample throttles itself; the timer only has to come often enough.
  timer_.setInterval(RunJournal::kSyncIntervalMs / 2);
  connect(&timer_, &QTimer::timeout, this, &TaskJournal::Tick);
}

TaskJournal::~TaskJournal() { End(); }

void TaskJournal::Begin(const JournalTask& task, const std::string& folder) {
  End();
  errorSaid_ = false;
  settled_ = false;
  journal_.Start(folder, std::string(), {}, task, jobs_);
  timer_.start();
}

// Waiting, Copying and Paused are the unfinished states; a list without jobs counts as ended.
bool TaskJournal::AllEnded() const {
  for (int i = 0; i < jobs_.Count(); ++i) {
    const FileStatus st = jobs_.At(i).Status.load();
    if (st == FileStatus::Waiting || st == FileStatus::Copying || st == FileStatus::Paused) return false;
  }
  return true;
}

void TaskJournal::Tick() {
  if (!journal_.Active()) {
    timer_.stop();
    return;
  }
  if (const int err = journal_.Error(); err != 0 && !errorSaid_) {
    errorSaid_ = true;
    if (onError) onError(err);
  }
  const bool busy = workerBusy && workerBusy();
  if (busy) {
    settled_ = false;
    journal_.Sample(jobs_, state_);
    return;
  }
  // The last position is already written. The timer runs on, so a worker that starts again clears
  // settled_ and is sampled anew.
  if (settled_) return;
  // The worker has ended: what it left is written at once.
  settled_ = true;
  journal_.Sample(jobs_, state_, /*force=*/true);
  if (AllEnded()) {
    QFile::remove(QString::fromStdString(CancelledMark(journal_.Path())));
    journal_.Finish();
    timer_.stop();
  } else if (state_.CancelRequested.load()) {
    Keep();
  }
}

void TaskJournal::Keep() {
  // A task that merely paused keeps its journal without a mark, which is how WasCancelled tells
  // the two apart.
  if (!state_.CancelRequested.load()) return;
  QFile mark(QString::fromStdString(CancelledMark(journal_.Path())));
  if (!mark.exists() && mark.open(QIODevice::WriteOnly)) mark.close();
}

bool TaskJournal::WasCancelled(const std::string& journalPath) {
  return QFile::exists(QString::fromStdString(CancelledMark(journalPath)));
}

void TaskJournal::Forget(const std::string& journalPath) {
  QFile::remove(QString::fromStdString(journalPath));
  QFile::remove(QString::fromStdString(CancelledMark(journalPath)));
}

void TaskJournal::End() {
  timer_.stop();
  if (!journal_.Active()) return;
  journal_.Sample(jobs_, state_, /*force=*/true);
  if (AllEnded()) {
    QFile::remove(QString::fromStdString(CancelledMark(journal_.Path())));
    journal_.Finish();
  } else {
    Keep();
    journal_.Close();
  }
}

}  // namespace gleaner
