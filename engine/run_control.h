#pragma once
// The run control API that both front ends call: start a run, pause and
// resume records, cancel, hold for the exit question, and answer the
// destination-conflict question.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
  // Wakes every wait so it can look at its cancel flag again.
  virtual void Wake() = 0;
};
std::unique_ptr<Waiter> MakeRealWaiter();

// Everything a run reaches outside the engine.
struct EngineContext {
  JobList* jobs = nullptr;
  RunState* state = nullptr;
  RunView* view = nullptr;
  ConflictPresenter* conflicts = nullptr;
  RunLog* log = nullptr;
  FileLayer* files = nullptr;
  Waiter* waiter = nullptr;
};

// The worker side blocks in Ask() until the front end answers or cancels.
// One request at a time.
class ConflictHandshake {
 public:
  explicit ConflictHandshake(RunState& state) : state_(state) {}
  // Worker thread: sets AwaitingAnswer, presents the question, blocks until
  // an answer is posted or CancelRequested is set.
  void Ask(ConflictPresenter& presenter, const std::string& destination, const std::string& source);

  // Front end: the answer buttons. Overwrite sets the record's ResumeOffset to
  // 0, Append to the size of the existing destination (0 if unreadable),
  // Rename sets CurrentDestination to newDestination.
  void Answer(ConflictAnswer answer, const std::string& newDestination = {});
  // Front end: a confirmed cancel from the dialog.
  void Cancel();
  // Called by the controller when a run is cancelled or released.
  void WakeAll();

 private:
  RunState& state_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool answered_ = false;
};

class RunController {
 public:
  explicit RunController(EngineContext ctx);
  ~RunController();  // cancels and joins a running worker

  // Starts a worker for `mode` (never rmCD) with a copy of settings. Sets
  // JobRunning and clears CancelRequested first.
  void Start(RunMode mode, const JobSettings& settings);
  // fsWaiting/fsCopying -> fsPaused. Returns true when the record changed.
  bool Pause(int record);
  // fsPaused -> fsWaiting, RestartRequested; starts a new worker when none
  // runs (waiting for a cancelled one to stop first). Returns true when the
  // record changed.
  bool Resume(int record);
  // Sets CancelRequested; the worker stops at its next check. JobRunning is
  // cleared at once; progress posted afterwards may be dropped by the view.
  void Cancel();
  // Holds the worker at its next check while set (the exit question).
  void SetHold(bool hold);
  // Blocks until no worker runs.
  void WaitIdle();
  bool WorkerAlive() const;

  ConflictHandshake& Conflicts() { return handshake_; }
  const EngineContext& Context() const { return ctx_; }

 private:
  void Launch();
  EngineContext ctx_;
  ConflictHandshake handshake_;
  JobSettings settings_;
  RunMode mode_ = rmCopy;
  mutable std::mutex mutex_;  // guards RestartRequested/JobRunning decisions and the threads
  std::thread worker_;
  std::thread previous_;      // a cancelled worker still stopping
};

}  // namespace gleaner
