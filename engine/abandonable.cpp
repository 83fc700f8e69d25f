#include "engine/abandonable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
  bool retired = false;  // more helpers idle than are kept: the thread ends
};

namespace {

using Helper = PendingCall::Helper;

void HelperLoop(std::shared_ptr<Helper> h) {
  std::unique_lock lk(h->m);
  for (;;) {
    h->cv.wait(lk, [&] { return h->pending || h->retired; });
    if (!h->pending) return;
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

// Helpers waiting for work: a copy keeps a few calls in flight at once, and
// a thread made per call would cost more than many small reads.
constexpr std::size_t kMaxIdle = 8;
std::mutex g_idleMutex;
std::vector<std::shared_ptr<Helper>> g_idle;

std::shared_ptr<Helper> TakeHelper() {
  {
    std::lock_guard g(g_idleMutex);
    if (!g_idle.empty()) {
      std::shared_ptr<Helper> h = std::move(g_idle.back());
      g_idle.pop_back();
      return h;
    }
  }
  auto h = std::make_shared<Helper>();
  std::thread(HelperLoop, h).detach();
  return h;
}

void GiveBack(std::shared_ptr<Helper> h) {
  {
    std::lock_guard g(g_idleMutex);
    if (g_idle.size() < kMaxIdle) {
      g_idle.push_back(std::move(h));
      return;
    }
  }
  std::lock_guard lk(h->m);
  h->retired = true;
  h->cv.notify_all();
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

bool PendingCall::Done() const {
  if (!helper_) return true;
  std::lock_guard lk(helper_->m);
  return helper_->done;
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
