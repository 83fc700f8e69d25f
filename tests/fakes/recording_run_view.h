#pragma once
// Run events kept in order, each also as a readable line, e.g.
//   "FileWorking 2", "BadRange 0 10240 512 52% 1/1 Bad sector 10240 - 10752 bytes",
//   "Note copy T Started:", "FileFinished 0 Complete", "RunEnded copy Passed ...|Average ...".
// Progress events (BytesPassed) may be left out of the list (the latest
// values are still kept), so big copies stay cheap.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_events.h"

namespace gleaner::fakes {

class RecordingRunView : public RunEvents {
 public:
  explicit RecordingRunView(bool keepProgress = true) : keepProgress_(keepProgress) {}

  void Publish(RunEvent event) override;

  std::vector<std::string> Entries() const;
  std::vector<RunEvent> Published() const;  // the events themselves, in order (progress as kept)
  // Entries that start with prefix, in order.
  std::vector<std::string> EntriesStartingWith(const std::string& prefix) const;
  bool Has(const std::string& entry) const;
  // The rows the list builders published (FileListed events), in order.
  struct ListedRow {
    RunMode mode;
    std::string name;
    FileStatus status;
    int64_t size;
  };
  std::vector<ListedRow> ListedRows() const;
  // The events of one kind, in order (progress as kept).
  std::vector<RunEvent> PublishedOf(RunEventKind kind) const;
  // A row's status as the view shows it: Copying once it works, the status
  // it finished with, Waiting before either.
  FileStatus LastRowStatus(int record) const;
  // Texts of the event list rows (Note events), in order.
  std::vector<std::string> Events() const;
  void Clear();
  int64_t LastRowPercent(int record) const;
  // The record's map as last shown live (null: never).
  std::shared_ptr<const LiveMap> LiveMapOf(int record) const {
    std::lock_guard lock(mutex_);
    auto it = liveMaps_.find(record);
    return it == liveMaps_.end() ? nullptr : it->second;
  }
  int64_t LastOverallProgress() const;
  // Blocks until an entry starting with prefix exists (or the timeout passes).
  bool WaitForEntry(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  static std::string ModeName(RunMode mode);
  static std::string StatusName(FileStatus status);
  static const char* KindName(RunEventKind kind);  // "FileStarted"...
  // The readable line of an event.
  static std::string Describe(const RunEvent& e);

 private:
  bool keepProgress_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> entries_;
  std::vector<RunEvent> published_;
  std::vector<std::string> events_;
  std::map<int, int64_t> rowPercent_;
  std::map<int, std::shared_ptr<const LiveMap>> liveMaps_;
  int64_t overall_ = -1;
};

}  // namespace gleaner::fakes
