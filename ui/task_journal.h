#pragma once
// The window's side of the task journal: a copy task started in the window
// keeps the same journal as one of the command line, sampled from a timer of
// the UI thread (the writing happens on the journal's own thread, so a slow
// disk never holds the window). A task whose every file ended removes it; a
// cancelled, paused or killed one leaves it for the resume offer at the next
// start.
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "engine/job_model.h"
#include "engine/run_journal.h"

namespace gleaner {

class TaskJournal : public QObject {
  Q_OBJECT
 public:
  TaskJournal(QObject* parent, const JobList& jobs, const RunState& state);
  ~TaskJournal() override;

  // A copy task starts: its journal is written in folder (JournalFolder()
  // unless a test gives another).
  void Begin(const JournalTask& task, const std::string& folder);
  // The task's list is about to go (a new task, the summary, closing): a task
  // whose every file ended loses its journal, any other keeps it.
  void End();
  bool Active() const { return journal_.Active(); }
  const std::string& Path() const { return journal_.Path(); }
  // The mark beside a journal that tells its task was cancelled by the user
  // (not cut short by a crash): the resume offer says so.
  static std::string CancelledMark(const std::string& journalPath) { return journalPath + ".cancelled"; }
  static bool WasCancelled(const std::string& journalPath);
  static void Forget(const std::string& journalPath);  // the journal and its mark
  // Blocks until the journal's writes are done (tests).
  void Wait() { journal_.Wait(); }
  // The first error of the writing (errno), 0 while none.
  int Error() const { return journal_.Error(); }

  // True while a worker of the task runs (the window's controller).
  std::function<bool()> workerBusy;
  // Said once when the journal cannot be written.
  std::function<void(int err)> onError;

 private:
  void Tick();
  bool AllEnded() const;
  // Leaves the journal for a resume: marked when the user cancelled the run.
  void Keep();

  const JobList& jobs_;
  const RunState& state_;
  std::unique_ptr<FileLayer> files_;  // the journal is on the real disk, whatever the run copies through
  RunJournal journal_;
  QTimer timer_;
  bool errorSaid_ = false;
  bool settled_ = false;  // the worker ended and its last position is written
};

}  // namespace gleaner
