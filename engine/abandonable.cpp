#include "engine/abandonable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace gleaner {

namespace {

std::atomic<int> g_abandoned{0};

}  // namespace

// One helper thread, reused from call to call while no call of it was abandoned.
struct PendingCall::Helper {
  std::mutex m;
  std::condition_variable cv;
  std::function<void()> task;
  bool pending = false;
  bool done = false;
  bool abandoned = false;
};

namespace {

using Helper = PendingCall::Helper;

void HelperLoop(std::shared_ptr<Helper> h) {
  std::unique_lock lk(h->m);
  for (;;) {
    h->cv.wait(lk, [&] { return h->pending; });
    std::function<void()> task = std::move(h->task);
    lk.unlock();
    task();
    task = nullptr;  // what the task holds goes now, on this thread
    lk.lock();
    h->pending = false;
    h->done = true;
    h->cv.notify_all();
    if (h->abandoned) {
      g_abandoned.fetch_sub(1);
      return;  // the caller took another helper long ago
    }
  }
}

std::mutex g_idleMutex;
std::shared_ptr<Helper> g_idle;  // at most one helper waits for work

std::shared_ptr<Helper> TakeHelper() {
  {
    std::lock_guard g(g_idleMutex);
    if (g_idle) return std::move(g_idle);
  }
  auto h = std::make_shared<Helper>();
  std::thread(HelperLoop, h).detach();
  return h;
}

void GiveBack(std::shared_ptr<Helper> h) {
  std::lock_guard g(g_idleMutex);
  if (!g_idle) g_idle = std::move(h);
  // A second idle helper (two callers at once) is simply never used again;
  // its thread keeps waiting, which costs nothing.
}

}  // namespace

PendingCall::PendingCall(std::function<void()> task) : started_(std::chrono::steady_clock::now()) {
  if (g_abandoned.load() >= kMaxAbandoned) return;
  helper_ = TakeHelper();
  std::lock_guard lk(helper_->m);
  helper_->task = std::move(task);
  helper_->done = false;
  helper_->pending = true;
  helper_->cv.notify_all();
}

PendingCall::~PendingCall() {
  if (!helper_) return;
  std::unique_lock lk(helper_->m);
  if (helper_->done) {
    lk.unlock();
    GiveBack(std::move(helper_));
    return;
  }
  helper_->abandoned = true;
  g_abandoned.fetch_add(1);
}

CallOutcome PendingCall::Wait(int64_t timeoutMs, const std::function<bool()>& stop) {
  if (!helper_) return CallOutcome::TooManyAbandoned;
  const auto deadline = started_ + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  std::shared_ptr<Helper>& h = helper_;
  std::unique_lock lk(h->m);
  for (;;) {
    h->cv.wait_for(lk, std::chrono::milliseconds(50), [&] { return h->done; });
    if (h->done) {
      lk.unlock();
      GiveBack(std::move(h));
      return CallOutcome::Done;
    }
    CallOutcome why = CallOutcome::Done;
    if (timeoutMs > 0 && std::chrono::steady_clock::now() >= deadline) {
      why = CallOutcome::TimedOut;
    } else if (stop) {
      lk.unlock();
      const bool stopNow = stop();
      lk.lock();
      if (h->done) continue;
      if (stopNow) why = CallOutcome::Stopped;
    }
    if (why != CallOutcome::Done) {
      h->abandoned = true;
      g_abandoned.fetch_add(1);
      lk.unlock();
      h.reset();  // abandoned: never waited for again
      return why;
    }
  }
}

CallOutcome CallAbandonable(std::function<void()> task, int64_t timeoutMs, const std::function<bool()>& stop) {
  PendingCall call(std::move(task));
  return call.Wait(timeoutMs, stop);
}

int AbandonedCalls() { return g_abandoned.load(); }

}  // namespace gleaner
