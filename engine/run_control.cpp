/*
 * Runs the worker threads behind the front end's start, pause, resume and cancel calls, and
 * carries the destination question between worker and front end. Start and Resume launch a thread
 * that waits for slot_, checks that it is still wanted and then walks the list in a RunWorker; its
 * end hook either clears JobRunning or launches another worker. mutex_ guards the threads,
 * counters, mode and settings, while the flags in RunState are atomics read on both sides. A flag
 * is set first and its waiter woken afterwards, so the woken side finds the new value.
 */
#include "engine/run_control.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "engine/worker.h"
#include "i18n/catalogue.h"
#include "util/utils.h"

namespace gleaner {

namespace {

class RealWaiter final : public Waiter {
 public:
  // The steady clock keeps the wait its length when the wall clock is changed. A negative ms
  // counts as 0, so the call only reports whether cancel is set.
  bool WaitMs(int64_t ms, const std::atomic<bool>& cancel) override {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, until, [&] { return cancel.load(); });
    return !cancel.load();
  }
  void WaitWhileHeld(const std::atomic<bool>& hold, const std::atomic<bool>& cancel) override {
    std::unique_lock lock(mutex_);
    // The timeout is a safety net only: Wake() ends the wait at once.
    while (hold.load() && !cancel.load()) cv_.wait_for(lock, std::chrono::milliseconds(200));
  }
  void Wake() override {
    // Taking the mutex means a waiter is either before its flag check or already asleep, so a flag
    // set before this call is not missed.
    std::lock_guard lock(mutex_);
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace

std::unique_ptr<Waiter> MakeRealWaiter() { return std::make_unique<RealWaiter>(); }

// ---- ConflictHandshake ----

void ConflictHandshake::Ask(ConflictPresenter& presenter, const std::string& destination, const std::string& source,
                            const std::atomic<bool>* cancel) {
  {
    // The question is opened before it is presented, and the lock is released for the presenter,
    // so an answer given from inside PresentConflict is accepted and ends the wait below at once.
    std::lock_guard lock(mutex_);
    answered_ = false;
    state_.AwaitingAnswer = true;
  }
  const auto asked = std::chrono::steady_clock::now();
  presenter.PresentConflict(destination, source);
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return answered_ || state_.CancelRequested.load() || (cancel && cancel->load()); });
  state_.AwaitingAnswer = false;
  // The time the question stood open adds up over all questions of the state, whether it ended by
  // an answer or a cancel.
  state_.QuestionMs += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
}

void ConflictHandshake::Answer(ConflictAnswer answer, const std::string& newDestination) {
  std::lock_guard lock(mutex_);
  // Only the first answer to an open question counts; a second click finds answered_ set and
  // changes nothing.
  if (!state_.AwaitingAnswer.load() || answered_) return;
  FileRecord* rec = state_.CurrentRecord.load();
  switch (answer) {
    case ConflictAnswer::Overwrite:
      if (rec) rec->ResumeOffset = 0;
      break;
    case ConflictAnswer::Append: {
      // With 4096 bytes at the destination the record resumes at 4096; an empty file or a negative
      // size gives 0, a copy from the start.
      int64_t size = files_ ? files_->FileSize(state_.CurrentDestination()) : FileSizeOf(state_.CurrentDestination());
      if (rec) rec->ResumeOffset = size > 0 ? size : 0;
      break;
    }
    case ConflictAnswer::Rename:
      state_.SetCurrentDestination(newDestination);
      break;
    default:
      break;
  }
  state_.ConflictAnswerValue = answer;
  answered_ = true;
  state_.AwaitingAnswer = false;
  cv_.notify_all();
}

void ConflictHandshake::Cancel() {
  std::lock_guard lock(mutex_);
  // Marking the question answered as well makes an Answer that arrives after the cancel do
  // nothing.
  state_.CancelRequested = true;
  state_.AwaitingAnswer = false;
  answered_ = true;
  cv_.notify_all();
}

void ConflictHandshake::WakeAll() {
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

// ---- RunController ----

RunController::RunController(EngineContext ctx) : ctx_(ctx), handshake_(*ctx.state, ctx.files) {
  if (!ctx_.waiter) {
    ownWaiter_ = MakeRealWaiter();
    ctx_.waiter = ownWaiter_.get();
  }
}

RunController::~RunController() {
  {
    // The cancel also raises cancels_, so a worker still waiting for slot_ returns without walking
    // the list. WaitIdle then joins the threads before the members they use are destroyed.
    std::lock_guard lock(mutex_);
    if (!threads_.empty()) CancelAllLocked();
  }
  handshake_.WakeAll();
  ctx_.waiter->Wake();
  WaitIdle();
}

void RunController::Start(RunMode mode, const JobSettings& settings) {
  std::lock_guard lock(mutex_);
  mode_ = mode == RunMode::CD ? RunMode::Copy : mode;
  settings_ = settings;
  ctx_.state->JobRunning = true;
  LaunchLocked();
}

void RunController::PublishRowEvent(RunEventData what, int record) {
  RunEvent e{.what = std::move(what), .record = record};
  {
    // mutex_ is held only to read the mode and is free again during Publish. Callers must not hold
    // it, which is why Resume locks only after publishing.
    std::lock_guard lock(mutex_);
    e.mode = mode_;
  }
  if (ctx_.events) ctx_.events->Publish(std::move(e));
}

bool RunController::Pause(int record) {
  if (record < 0 || record >= ctx_.jobs->Count()) return false;
  FileRecord& rec = ctx_.jobs->At(record);
  FileStatus s = rec.Status.load();
  // A failed exchange reloads s, so a move from Waiting to Copying in between is tried again,
  // while a record that has meanwhile finished ends the loop and stays as it is.
  while (s == FileStatus::Waiting || s == FileStatus::Copying) {
    if (rec.Status.compare_exchange_weak(s, FileStatus::Paused)) {
      PublishRowEvent(ev::FilePaused{}, record);
      return true;
    }
  }
  return false;
}

bool RunController::Resume(int record) {
  if (record < 0 || record >= ctx_.jobs->Count()) return false;
  FileRecord& rec = ctx_.jobs->At(record);
  FileStatus expected = FileStatus::Paused;
  if (!rec.Status.compare_exchange_strong(expected, FileStatus::Waiting)) return false;
  PublishRowEvent(ev::FileResumed{}, record);
  // Setting the restart flag and testing JobRunning under the lock the worker
  // takes for its last look at the flag: a resumed file always gets a worker.
  std::lock_guard lock(mutex_);
  ctx_.state->RestartRequested = true;
  if (!ctx_.state->JobRunning.load()) {
    ctx_.state->JobRunning = true;
    LaunchLocked();
  }
  return true;
}

void RunController::CancelAllLocked() {
  ctx_.state->CancelRequested = true;
  ++cancels_;
  for (auto& w : threads_) w.cancel->store(true);
}

void RunController::Cancel() {
  {
    std::lock_guard lock(mutex_);
    CancelAllLocked();
    ctx_.state->JobRunning = false;
  }
  // Both kinds of wait are woken: a worker blocked on the conflict question and one sleeping or
  // held in the waiter.
  handshake_.WakeAll();
  ctx_.waiter->Wake();
}

void RunController::SetHold(bool hold) {
  ctx_.state->HoldRequested = hold;
  ctx_.waiter->Wake();
}

void RunController::WaitIdle() {
  for (;;) {
    std::vector<WorkerThread> taken;
    {
      // The threads are taken out under the lock but joined without it, since an ending worker
      // needs mutex_ in WorkerEnded. The loop looks again because that worker may have launched
      // another.
      std::lock_guard lock(mutex_);
      taken.swap(threads_);
    }
    if (taken.empty()) return;
    for (auto& w : taken) {
      if (w.thread.get_id() == std::this_thread::get_id()) {
        w.thread.detach();  // cannot join itself; it is ending anyway
      } else if (w.thread.joinable()) {
        w.thread.join();
      }
    }
  }
}

bool RunController::WorkerAlive() const {
  std::lock_guard lock(mutex_);
  for (const auto& w : threads_) {
    if (!w.done->load()) return true;
  }
  return false;
}

void RunController::JoinFinishedLocked() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    // WorkerEnded can reach this on a worker's own thread, which must not join itself.
    if (it->done->load() && it->thread.get_id() != std::this_thread::get_id()) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void RunController::LaunchLocked() {
  JoinFinishedLocked();
  // A worker launching its successor from WorkerEnded has not set done yet, so it counts as busy
  // here.
  bool busy = false;
  for (const auto& w : threads_) busy = busy || !w.done->load();
  // With no worker stopping, the cancel of the last run is cleared now;
  // otherwise the new worker clears it once the old one has ended.
  if (!busy) ctx_.state->CancelRequested = false;
  uint64_t gen = ++generation_;
  // The count is remembered to tell old cancels from new ones: launched after one cancel, the
  // worker holds 1 and runs while cancels_ is 1, but gives up if a second cancel makes it 2 before
  // its turn.
  uint64_t cancels = cancels_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The lambda keeps its own references to done and cancel, so both stay valid after the entry has
  // left threads_.
  std::thread t([this, gen, cancels, done, cancel] {
    WorkerBody(gen, cancels, cancel.get());
    done->store(true);
    if (stoppedHook_) stoppedHook_();
  });
  threads_.push_back({std::move(t), std::move(done), std::move(cancel)});
}

void RunController::WorkerBody(uint64_t generation, uint64_t cancelsAtLaunch, const std::atomic<bool>* cancel) {
  // Waiting here without mutex_ lets the previous worker finish through WorkerEnded, which needs
  // that lock.
  std::lock_guard slot(slot_);
  RunMode mode;
  JobSettings settings;
  {
    std::lock_guard lock(mutex_);
    // A newer worker supersedes this one; a cancel since the launch ends it.
    if (generation != generation_ || cancels_ != cancelsAtLaunch) return;
    ctx_.state->CancelRequested = false;
    mode = mode_;
    settings = settings_;
  }
  // The copy yields to everything else on the machine.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
  EngineContext ctx = ctx_;
  ctx.cancel = cancel;
  RunWorker worker(ctx, handshake_, mode, settings);
  worker.SetEndHook([this, generation] { WorkerEnded(generation); });
  worker.Execute();
}

void RunController::WorkerEnded(uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;  // a newer worker owns JobRunning
  if (ctx_.state->RestartRequested.load() && !ctx_.state->CancelRequested.load()) {
    // A record was resumed after the walk's last look: it gets a new run.
    LaunchLocked();
    return;
  }
  ctx_.state->JobRunning = false;
}

}  // namespace gleaner
