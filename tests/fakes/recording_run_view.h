#pragma once
// A run view that keeps every request in order as a readable line, e.g.
//   "SetRowStatus 2 Copying", "AddChildRow 0 Bad sector 10240 - 10752 bytes|50%|512 Byte(s)",
//   "AddEvent copy T Started:", "EnableButton Next 1".
// Progress requests (row percent, overall progress) may be left out of the
// list (the latest value is still kept), so big copies stay cheap.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/services.h"

namespace gleaner::fakes {

class RecordingRunView : public RunView {
 public:
  explicit RecordingRunView(bool keepProgress = true) : keepProgress_(keepProgress) {}

  std::vector<std::string> Entries() const;
  // Entries that start with prefix, in order.
  std::vector<std::string> EntriesStartingWith(const std::string& prefix) const;
  bool Has(const std::string& entry) const;
  // Event texts of the event list (without the mode and time marks).
  std::vector<std::string> Events() const;
  void Clear();
  int64_t LastRowPercent(int record) const;
  int64_t LastOverallProgress() const;
  // Blocks until an entry starting with prefix exists (or the timeout passes).
  bool WaitForEntry(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  void AddFileRow(RunMode mode, const std::string& name, FileStatus state, int64_t size) override;
  void SetRowStatus(int record, const Message& status) override;
  void SetRowIcon(int record, int icon) override;
  void SetRowPercent(int record, int64_t percent) override;
  void SetRowCount(int record, int64_t n) override;
  void SetRowExport(int record, int64_t bytes) override;
  void RestyleRow(int record) override;
  void AddChildRow(int record, const ChildRow& row) override;
  void ScrollRowIntoView(int record) override;
  void SetOverallProgress(RunMode mode, int64_t percent) override;
  void SetProgressLabel(RunMode mode, const std::string& text) override;
  void SetTotalsLine(RunMode mode, const std::string& text) override;
  void SetBadSectorsLine(const std::string& text) override;
  void SetErrorCount(int64_t n) override;
  void SetExportTotal(int64_t bytes) override;
  void ShowRunStarted(RunMode mode) override;
  void ShowRunFinished(RunMode mode) override;
  void SetTimeLine(RunMode mode, const std::string& text) override;
  void SetSpeedLine(RunMode mode, const std::string& text) override;
  void EnableButton(RunButton button, bool enabled) override;
  void StartMeters() override;
  void StopMeters() override;
  void AddEvent(RunMode mode, const std::string& text, bool withTime) override;

  static std::string ModeName(RunMode mode);

 private:
  void Add(std::string entry);
  bool keepProgress_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> entries_;
  std::vector<std::string> events_;
  std::map<int, int64_t> rowPercent_;
  int64_t overall_ = -1;
};

}  // namespace gleaner::fakes
