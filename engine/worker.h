#pragma once
// The worker thread of one run (`RunWorker`): the run skeleton, the copy walk,
// and the helpers the network and merge walks share with it.
#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/destination_claims.h"
#include "engine/drive_hold.h"
#include "engine/file_copy_context.h"
#include "engine/file_error.h"
#include "engine/job_model.h"
#include "engine/run_books.h"
#include "engine/run_control.h"
#include "engine/run_files.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

class RunWorker;

// One task's part of a run. The run itself (RunWorker::Execute) is the same for
// every task: the opening lines, Begin, the records in order (from the first
// again after a Resume), the flush, the closing lines with ClosingFigures.
class TaskWalk {
 public:
  virtual ~TaskWalk() = default;
  // The files line of the opening ("Total files in list - N \\ size").
  virtual const Message& FilesLine() const { return msg::TotalFiles; }
  // RunStarted's progress label; empty for none.
  virtual std::string ProgressLabel() const;
  // After the opening lines, before the totals line: the task's own figures.
  virtual void Begin() {}
  // The walk over the records; false when the run was cancelled.
  virtual bool Records(RunWorker& w);
  // One record; false when the run was cancelled.
  virtual bool Step(int record) = 0;
  // The figures of the closing, each a row of the event list and a log line.
  virtual std::vector<std::string> ClosingFigures() = 0;
};

class RunWorker {
 public:
  RunWorker(EngineContext ctx, ConflictHandshake& handshake, RunMode mode, JobSettings settings);
  // Runs the whole run on the calling thread (the controller gives it a thread).
  void Execute();
  // Called at the end of a run in place of clearing JobRunning; the controller
  // decides there, under its lock, whether a resumed record needs a new run.
  void SetEndHook(std::function<void()> hook) { endHook_ = std::move(hook); }

  // ---- the walk skeleton ----
  // Calls step for each record from the first, and from the first again
  // after a Resume; false when the run was cancelled.
  bool WalkRecords(const std::function<bool(int)>& step);
  // A waiting record's FileStarted ("Started:" + time); true when it was one.
  bool EnterRecord(int record);
  // The walk leaves the record: FileLeft, with "Finished:" + time when the
  // record was entered waiting.
  void LeaveRecord(int record, bool started);
  // The task's totals line as a Totals event.
  void PublishTotals() { Books().Totals(); }

  // ---- helpers shared by the walks ----
  // Destinations of this run: a second source that maps to the destination
  // of another is a conflict, never a silent overwrite or skip. Claim
  // returns true when another record claimed the path first.
  bool ClaimDestination(const std::string& path, int record);
  // Files this run wrote (their final names), and the record that wrote each.
  bool ProducedByAnother(const std::string& path, int record) const;
  void NoteProduced(const std::string& path, int record);
  // Event row with/without time in the mode's list, and the log line "### " + text.
  void LogMessage(const std::string& text);
  // "   # " + text in the log file, and an event row with time.
  void LogDetail(const std::string& text);
  void Event(const std::string& text, bool withTime);
  // Publishes an event of this run's mode.
  void Publish(RunEvent event);
  void LogLine(const std::string& text);
  // Looks at the cancel, waiting first while HoldRequested is set. Returns
  // true when the run must stop; once true it stays true for this worker.
  bool Cancelled();
  // The same without waiting on the hold: the worker has been told to stop.
  bool Stopping() const;
  // Waits ms (ends at once on cancel); returns false when cancelled.
  bool Wait(int64_t ms);
  // Asks the conflict question for the current record (blocks).
  void AskConflict(const std::string& destination, const std::string& source);
  ConflictAnswer LastAnswer() const;

  // Name part, and folder part with its trailing "/" (as the log lines show them).
  static std::string FileNameOf(const std::string& path);
  static std::string FolderOf(const std::string& path);
  // Destination for a source under `folder`, keeping the path below the
  // source's mount point when keep is set (DestinationFor of engine/paths.h).
  std::string DestinationFor(const std::string& source, const std::string& folder, bool keep);
  std::string TimeText() const;  // current time of day, as event rows show it

  // A file that failed: record FileStatus::Error, a FileFinished event, and the
  // log message (event with time and "### " line) when message is not empty.
  void MarkFileError(int record, const std::string& message);
  // The same with the log message of a failed file step.
  void MarkFileError(int record, const FileError& error);
  // The destination folder of a file cannot be created: the file fails with
  // the reason.
  void MarkFolderError(int record, const std::string& folder, int err);
  // With the folder structure kept: the empty source folders of the job list
  // are created below `destination` too (a failure is logged).
  void MakeEmptyFolders(const std::string& destination);
  // The destination is the source itself (same device and inode): logs the
  // refusal and marks the file failed. Returns true when refused.
  bool RefuseSameFile(int record, const std::string& source, const std::string& destination);
  // Before the closing lines: what the run wrote is flushed to its disks, one
  // flush per file system; a failed flush makes the completed files it
  // covered errors.
  void FlushDestinations();
  // Says a run log that could not be written (once per log) and the entries
  // the job-list build left out (once per task: a run started again by
  // Resume does not repeat them).
  void ReportNotices();

  // The one writer of the run's counters and publisher of bytes passed, bad
  // ranges, files finished and totals.
  RunBooks& Books() { return *books_; }
  // The narrow view of this run a per-file copier gets (valid while the worker lives).
  FileCopyContext CopyContextFor(FileRecord& record);

  EngineContext& Ctx() { return ctx_; }
  RunState& State() { return *ctx_.state; }
  RunEvents& Events() { return gate_; }
  FileLayer& Files() { return *ctx_.files; }
  // Rescue maps and checksum lists: synced as they are written, so they are
  // not among the destinations the run flushes at its end.
  FileLayer& SideFiles() { return *sideFiles_; }
  const JobSettings& Settings() const { return settings_; }
  // This run wrote the record's copy at path (engine/incomplete_copy.cpp).
  bool WroteCopy(int record, const std::string& path) const;
  // A folder this run made that holds only copies at their sources' names
  // since (engine/run_files.h): what is not such a copy of this run is not there.
  bool HoldsOnlyCopiesAtTheirNames(const std::string& folder) const;
  // The run put something else into folder.
  void Untidy(const std::string& folder);
  RunMode Mode() const { return mode_; }

 private:
  void StartOfRun();
  // The opening lines: the start row, RunStarted, the run's total size and its line.
  void OpenRun(TaskWalk& walk);
  // The closing lines: the end row, the figures, the end of the run's lines, RunFinished.
  void CloseRun(TaskWalk& walk);
  std::unique_ptr<TaskWalk> MakeWalk();
  void EndOfRun();

  class StoppingGate : public RunEvents {
   public:
    explicit StoppingGate(RunWorker& owner) : owner_(owner) {}
    void Publish(RunEvent event) override;

   private:
    RunWorker& owner_;
  };

  EngineContext ctx_;
  StoppingGate gate_{*this};
  ConflictHandshake& handshake_;
  RunMode mode_;
  JobSettings settings_;
  std::function<void()> endHook_;
  // The run's own clock, for its closing lines: when it started, and the
  // question time and bytes moved of the task before it.
  std::chrono::steady_clock::time_point runStart_{};
  int64_t questionMsAtStart_ = 0;
  int64_t movedAtStart_ = 0;
  mutable std::atomic<bool> stopSeen_{false};
  std::unique_ptr<Waiter> ownWaiter_;  // used when the context brings none
  FileLayer* sideFiles_ = nullptr;       // the context's file layer itself
  std::unique_ptr<FileLayer> beneath_;   // the layer's view below the destination folder
  std::unique_ptr<DriveHoldLayer> holdFiles_;  // the sources, held while their drive is away
  std::unique_ptr<RunFiles> runFiles_;  // the context's file layer as this run sees it
  DestinationClaims claims_;  // destination name -> first record mapped to it, file written -> its writer
  std::unique_ptr<RunBooks> books_;
};

// The tasks' walks, each in its own module.
std::unique_ptr<TaskWalk> MakeCopyWalk(RunWorker& w);
std::unique_ptr<TaskWalk> MakeNetworkWalk(RunWorker& w);
std::unique_ptr<TaskWalk> MakeMergeWalk(RunWorker& w);
std::unique_ptr<TaskWalk> MakeRetryWalk(RunWorker& w);
// The copy task's own figures at its start, and its closing figures (the
// retry task has the same).
void BeginCopyFigures(RunWorker& w, int64_t total);
std::vector<std::string> CopyClosingFigures(RunWorker& w);

}  // namespace gleaner
