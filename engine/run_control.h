#pragma once
// The run control API that both front ends call: start a run, pause and
// resume records, cancel, hold for the exit question, and answer the
// destination-conflict question.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_layer.h"
#include "engine/job_model.h"
#include "engine/run_log.h"
#include "engine/services.h"

namespace gleaner {

// Waiting with an injectable clock, so tests need not sleep. A wait ends at
// once when the run is cancelled.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Waits ms milliseconds or until cancel is set; returns false when cancelled.
  virtual bool WaitMs(int64_t ms, const std::atomic<bool>& cancel) = 0;
  // Waits while hold is set and cancel is not (the exit question).
  virtual void WaitWhileHeld(const std::atomic<bool>& hold, const std::atomic<bool>& cancel) = 0;
  // Wakes every wait so it can look at its flags again.
  virtual void Wake() = 0;
};
std::unique_ptr<Waiter> MakeRealWaiter();

// Everything a run reaches outside the engine.
struct EngineContext {
  JobList* jobs = nullptr;
  RunState* state = nullptr;
  RunEvents* events = nullptr;
  ConflictPresenter* conflicts = nullptr;
  RunLog* log = nullptr;
  FileLayer* files = nullptr;
  Waiter* waiter = nullptr;
  // This worker's own cancel. Once set it stays set, whatever later happens to
  // RunState::CancelRequested (a new run clears that one).
  const std::atomic<bool>* cancel = nullptr;
  // A journal reads what the run notes of each finished copy (to trust it on
  // a resume); without one the records are not made to hold it.
  bool journal = true;
  // The copy holds while its source drive no longer answers and goes on
  // when it is back (engine/drive_hold.h); the front ends set it, tests of
  // scripted faults leave it off.
  bool holdGoneDrive = false;
};

// The worker side blocks in Ask() until the front end answers or cancels.
// One request at a time.
class ConflictHandshake {
 public:
  // files answers the size query of "Append"; without it the real file system is asked.
  explicit ConflictHandshake(RunState& state, FileLayer* files = nullptr) : state_(state), files_(files) {}
  // Worker thread: sets AwaitingAnswer, presents the question, blocks until
  // an answer is posted, CancelRequested is set or the worker's own cancel is.
  void Ask(ConflictPresenter& presenter, const std::string& destination, const std::string& source,
           const std::atomic<bool>* cancel = nullptr);

  // Front end: the answer buttons. Overwrite sets the record's ResumeOffset to
  // 0, Append to the size of the existing destination (0 if unreadable),
  // Rename sets CurrentDestination to newDestination (the full new path).
  // Ignored when no question is open.
  void Answer(ConflictAnswer answer, const std::string& newDestination = {});
  // Front end: a confirmed cancel from the dialog.
  void Cancel();
  // Called by the controller when a run is cancelled or released.
  void WakeAll();

 private:
  RunState& state_;
  FileLayer* files_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool answered_ = false;
};

class RunController {
 public:
  explicit RunController(EngineContext ctx);
  ~RunController();  // cancels and joins a running worker

  // Starts a worker for `mode` (never RunMode::CD) with a copy of settings. Sets
  // JobRunning; CancelRequested is cleared once no cancelled worker is left.
  void Start(RunMode mode, const JobSettings& settings);
  // FileStatus::Waiting/FileStatus::Copying -> FileStatus::Paused, published as FilePaused.
  // Returns true when the record changed.
  bool Pause(int record);
  // FileStatus::Paused -> FileStatus::Waiting (published as FileResumed), RestartRequested; starts a
  // new worker in the last run's mode when none runs (it waits for a
  // cancelled one to stop first). Returns true when the record changed.
  bool Resume(int record);
  // Sets CancelRequested and the own cancel of every worker alive; a worker
  // stops at its next check and then copies, posts and counts nothing more.
  // JobRunning is cleared at once.
  void Cancel();
  // Holds the worker at its next check while set (the exit question).
  void SetHold(bool hold);
  // Blocks until no worker runs.
  void WaitIdle();
  bool WorkerAlive() const;
  // Called on the worker's thread each time a worker has stopped (after its
  // last event), so a front end waiting for the end is woken, not polling.
  // Set before Start.
  void SetWorkerStoppedHook(std::function<void()> hook) { stoppedHook_ = std::move(hook); }

  ConflictHandshake& Conflicts() { return handshake_; }
  const EngineContext& Context() const { return ctx_; }

 private:
  struct WorkerThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  void LaunchLocked();
  void CancelAllLocked();
  void PublishRowEvent(RunEventData what, int record);
  void WorkerBody(uint64_t generation, uint64_t cancelsAtLaunch, const std::atomic<bool>* cancel);
  void WorkerEnded(uint64_t generation);
  void JoinFinishedLocked();

  EngineContext ctx_;
  std::unique_ptr<Waiter> ownWaiter_;  // used when the context brings none
  ConflictHandshake handshake_;
  JobSettings settings_;
  RunMode mode_ = RunMode::Copy;
  mutable std::mutex mutex_;  // guards RestartRequested/JobRunning decisions and the threads
  std::mutex slot_;           // held by the worker that walks the list: one at a time
  uint64_t generation_ = 0;   // of the newest worker started
  uint64_t cancels_ = 0;      // cancels so far
  std::vector<WorkerThread> threads_;
  std::function<void()> stoppedHook_;
};

}  // namespace gleaner
