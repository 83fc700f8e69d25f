#pragma once
// Scripted conflict answers, a waiter that never sleeps, and a temporary
// folder with a run log that can be read back.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_control.h"
#include "engine/run_log.h"
#include "engine/services.h"
#include "fakes/temp_dir.h"

namespace gleaner::fakes {

// One scripted reply to a conflict question.
struct ConflictReply {
  ConflictReply(ConflictAnswer a = ConflictAnswer::Skip, std::string rename = {}, bool cancelRun = false)
      : answer(a), renameTo(std::move(rename)), cancel(cancelRun) {}
  ConflictAnswer answer = ConflictAnswer::Skip;
  std::string renameTo;  // full new destination for ConflictAnswer::Rename
  bool cancel = false;   // a confirmed cancel from the dialog
};

// Answers conflict questions from a script, either at once on the asking
// thread or from a thread of its own (like a dialog on the UI thread). An
// exhausted script answers Skip.
class FakeConflictPresenter : public ConflictPresenter {
 public:
  explicit FakeConflictPresenter(ConflictHandshake* handshake = nullptr, bool fromOtherThread = false)
      : handshake_(handshake), otherThread_(fromOtherThread) {}
  ~FakeConflictPresenter() override;
  void SetHandshake(ConflictHandshake* h) { handshake_ = h; }
  void Script(std::vector<ConflictReply> replies);
  // (destination, source) of every question, in order.
  std::vector<std::pair<std::string, std::string>> Questions() const;

  void PresentConflict(const std::string& destination, const std::string& source) override;

 private:
  ConflictHandshake* handshake_;
  bool otherThread_;
  mutable std::mutex mutex_;
  std::deque<ConflictReply> script_;
  std::vector<std::pair<std::string, std::string>> questions_;
  std::vector<std::thread> threads_;
};

// Records every wait and returns at once (false when cancelled). Holds are
// waited out by yielding until the hold is lifted or the run cancelled.
class FakeWaiter : public Waiter {
 public:
  bool WaitMs(int64_t ms, const std::atomic<bool>& cancel) override;
  void WaitWhileHeld(const std::atomic<bool>& hold, const std::atomic<bool>& cancel) override;
  void Wake() override { wakes_++; }
  std::vector<int64_t> Waits() const;
  int Wakes() const { return wakes_.load(); }
  int HoldWaits() const { return holds_.load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<int64_t> waits_;
  std::atomic<int> wakes_{0};
  std::atomic<int> holds_{0};
};

// Reads a text file back as lines split at CR LF (a line without CR LF at
// the end is returned as it stands).
std::vector<std::string> ReadCrLfLines(const std::string& path);
using testing::ReadWholeFile;
using testing::WriteWholeFile;

}  // namespace gleaner::fakes
