#pragma once
// Calls into a file system that may never return (a share whose link died,
// a medium that hangs): made on a helper thread and waited for at most a
// timeout, and never past a stop request. When the wait ends first, the call
// is abandoned: it finishes on its own thread whenever the kernel lets it go,
// and the task must then drop what it produced (it owns everything it
// touches). The calls abandoned and still blocked are bounded.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace gleaner {

enum class CallOutcome {
  Done,              // the task ran to its end
  TimedOut,          // abandoned after timeoutMs
  Stopped,           // abandoned because stop() said so
  TooManyAbandoned,  // not started: kMaxAbandoned calls are still blocked
};

inline constexpr int kMaxAbandoned = 8;

// timeoutMs <= 0 waits without a time limit (still ending on stop). stop is
// looked at about every 50 ms, outside any lock (it may wait itself).
CallOutcome CallAbandonable(std::function<void()> task, int64_t timeoutMs, const std::function<bool()>& stop);

// A call started now and waited for later (a read made while the previous
// one is written): Wait has CallAbandonable's rules, its timeout counted from
// the start. Dropped without a Wait that saw it done, the call is abandoned.
class PendingCall {
 public:
  explicit PendingCall(std::function<void()> task);
  ~PendingCall();
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  CallOutcome Wait(int64_t timeoutMs, const std::function<bool()>& stop);
  // True when Wait would return at once (the call ended, or never started).
  bool Done() const;

  struct Helper;

 private:
  std::shared_ptr<Helper> helper_;  // null: not started (too many abandoned) or already given back
  std::chrono::steady_clock::time_point started_;
};

// Calls abandoned that have not come back yet.
int AbandonedCalls();

}  // namespace gleaner
