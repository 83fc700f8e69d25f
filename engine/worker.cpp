// The worker of one run: the run skeleton shared by every mode and the
// helpers the walks share.
#include "engine/worker.h"

#include <algorithm>
#include <ctime>

#include "engine/job_list_builder.h"
#include "engine/paths.h"
#include "engine/run_lines.h"
#include "engine/run_log.h"
#include "util/utils.h"

namespace gleaner {

RunWorker::RunWorker(EngineContext ctx, ConflictHandshake& handshake, RunMode mode, JobSettings settings)
    : ctx_(ctx), handshake_(handshake), mode_(mode == RunMode::CD ? RunMode::Copy : mode), settings_(std::move(settings)) {
  if (!ctx_.waiter) {
    ownWaiter_ = MakeRealWaiter();
    ctx_.waiter = ownWaiter_.get();
  }
  // A run that writes below one folder reaches everything below it from a
  // descriptor held on it, never through a link (a retry writes where the
  // copies are; a merge writes one named file).
  if (ctx_.files) {
    const std::string& folder = mode_ == RunMode::Network                    ? settings_.lan_directory
                                : mode_ == RunMode::Copy && !settings_.retry ? settings_.copy_directory
                                                                             : std::string();
    if (!folder.empty()) beneath_ = ctx_.files->Beneath(folder);
    if (beneath_) ctx_.files = beneath_.get();
  }
  sideFiles_ = ctx_.files;
  // Room for every destination at once: the run's memory stays as it starts.
  if (ctx_.jobs) claims_.Reserve(static_cast<std::size_t>(ctx_.jobs->Count()));
  if (ctx_.files && ctx_.holdGoneDrive && mode_ == RunMode::Copy) {
    DriveHoldLayer::Hooks hooks;
    hooks.stopping = [this] { return Stopping(); };
    hooks.say = [this](const std::string& text) { LogMessage(text); };
    holdFiles_ = std::make_unique<DriveHoldLayer>(*ctx_.files, std::move(hooks));
    ctx_.files = holdFiles_.get();
  }
  if (ctx_.files && ctx_.state) {
    runFiles_ = std::make_unique<RunFiles>(*ctx_.files, *ctx_.state, ctx_.jobs, &gate_, mode_,
                                           [this] { return Stopping(); });
    ctx_.files = runFiles_.get();
  }
  if (ctx_.state)
    books_ = std::make_unique<RunBooks>(*ctx_.state, gate_, mode_, [this](const std::string& line) { LogLine(line); });
}

// A mode without a walk gives null, and Execute then goes straight from StartOfRun to EndOfRun.
std::unique_ptr<TaskWalk> RunWorker::MakeWalk() {
  switch (mode_) {
    case RunMode::Copy: return settings_.retry ? MakeRetryWalk(*this) : MakeCopyWalk(*this);
    case RunMode::Network: return MakeNetworkWalk(*this);
    case RunMode::Merge: return MakeMergeWalk(*this);
    default: return nullptr;
  }
}

void RunWorker::Execute() {
  StartOfRun();
  if (std::unique_ptr<TaskWalk> walk = MakeWalk()) {
    OpenRun(*walk);
    // A cancelled run ends without its closing and end steps: the cancel
    // itself writes the lines and resets the buttons.
    if (!walk->Records(*this)) return;
    // Must come before CloseRun: a failed flush turns completed records into errors and corrects
    // the counters that the closing figures report.
    FlushDestinations();
    CloseRun(*walk);
  }
  // Asked again because a cancel may arrive during the flush or the closing lines; then neither
  // RunEnded nor the end hook follows.
  if (Cancelled()) return;
  EndOfRun();
}

// ---- the walk skeleton ----

std::string TaskWalk::ProgressLabel() const { return TranslatedText(msg::ProgressPrefix) + "[0%]"; }

bool TaskWalk::Records(RunWorker& w) {
  return w.WalkRecords([this](int record) { return Step(record); });
}

void RunWorker::OpenRun(TaskWalk& walk) {
  RunState& s = State();
  Event(TranslatedText(msg::ProcessStart), true);
  LogLine(" ");
  Publish({.what = ev::RunStarted{walk.ProgressLabel()}});
  int64_t total = 0;
  for (int i = 0; i < ctx_.jobs->Count(); ++i) total += ctx_.jobs->At(i).Size;
  s.BytesTotal = total;
  const std::string m = FormatText(walk.FilesLine(), s.FilesTotal.load(), FormatSize(total));
  Event(m, false);
  LogLine(m);
  LogLine(" ");
  walk.Begin();
  PublishTotals();
  ReportNotices();
}

void RunWorker::CloseRun(TaskWalk& walk) {
  Event(TranslatedText(msg::ProcessEnded), true);
  LogLine(" ");
  LogLine(TranslatedText(msg::ProcessEnded));
  for (const std::string& m : walk.ClosingFigures()) {
    Event(m, false);
    LogLine(m);
  }
  for (const std::string& line : RunEndLines()) LogLine(line);
  Publish({.what = ev::RunFinished{}});
}

bool RunWorker::WalkRecords(const std::function<bool(int)>& step) {
  RunState& s = State();
  int record = 0;
  // Both limits are read anew on each pass, so the index stays inside the job list even if
  // FilesTotal is larger than the list.
  while (record < s.FilesTotal.load() && record < ctx_.jobs->Count()) {
    if (Cancelled()) return false;
    s.CurrentRecord = &ctx_.jobs->At(record);
    if (!step(record)) return false;
    // The exchange reads and clears the request in one step, so one Resume causes one restart. It
    // comes before the loop condition is tested: with 5 records, a Resume during record 4, the
    // last, sets the index to 0 instead of 5 and the walk begins again.
    record = s.RestartRequested.exchange(false) ? 0 : record + 1;
  }
  return true;
}

bool RunWorker::EnterRecord(int record) {
  if (ctx_.jobs->At(record).Status.load() != FileStatus::Waiting) return false;
  Publish({.what = ev::FileStarted{TranslatedText(msg::ProcessStart) + TimeText()}, .record = record});
  return true;
}

FileCopyContext RunWorker::CopyContextFor(FileRecord& record) {
  return FileCopyContext{
      .files = Files(),
      .sideFiles = SideFiles(),
      .books = Books(),
      .record = record,
      .cancelled = [this] { return Cancelled(); },
      .stopping = [this] { return Stopping(); },
      .wait = [this](int64_t ms) { return Wait(ms); },
      .logMessage = [this](const std::string& text) { LogMessage(text); },
      .logDetail = [this](const std::string& text) { LogDetail(text); },
      .publish = [this](RunEvent e) { Publish(std::move(e)); },
      .failStep = [this](int r, const FileError& e) { MarkFileError(r, e); },
      .failWith = [this](int r, const std::string& m) { MarkFileError(r, m); },
      .refuseSameFile = [this](int r, const std::string& a, const std::string& b) { return RefuseSameFile(r, a, b); },
      .conflict = [this](std::string* dest, const std::string& source) -> std::optional<ConflictAnswer> {
        ConflictAnswer answer = LastAnswer();
        if (answer != ConflictAnswer::SkipAll && answer != ConflictAnswer::OverwriteAll) {
          AskConflict(*dest, source);
          if (Cancelled()) return std::nullopt;
          answer = LastAnswer();
        }
        if (answer == ConflictAnswer::Rename) *dest = State().CurrentDestination();
        return answer;
      },
  };
}

void RunWorker::LeaveRecord(int record, bool started) {
  // Where the record's copy is: the file it wrote (under its final name), or
  // for a skipped one the existing file it was skipped for.
  std::string copy = runFiles_ ? runFiles_->CopyOf(record) : std::string();
  if (copy.empty() && ctx_.jobs->At(record).Status.load() == FileStatus::Skipped) copy = State().CurrentDestination();
  Publish({.what = ev::FileLeft{started ? TranslatedText(msg::ProcessEnded) + TimeText() : std::string(), std::move(copy)},
           .record = record});
}


void RunWorker::StartOfRun() {
  RunState& s = State();
  s.SetMergeOutputName({});
  s.BytesTotal = 0;
  s.FilesTotal = ctx_.jobs->Count();
  s.RestartRequested = false;
  runStart_ = std::chrono::steady_clock::now();
  questionMsAtStart_ = s.QuestionMs.load();
  movedAtStart_ = s.BytesMoved.load();
}

void RunWorker::EndOfRun() {
  RunState& s = State();
  // The run's own clock, not the front end's meters: the time passed, and the
  // speed over the time the run could read (a conflict question's wait left out).
  const int64_t elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - runStart_).count();
  const int64_t readMs = std::max<int64_t>(elapsedMs - (s.QuestionMs.load() - questionMsAtStart_), 1);
  const int64_t moved = std::max<int64_t>(s.BytesMoved.load() - movedAtStart_, 0);
  const int64_t average = readMs >= 1000 ? moved * 1000 / readMs : moved;  // under a second: what it moved
  const std::string elapsed = ElapsedClockText(elapsedMs / 1000);
  s.SetElapsedText(elapsed);
  s.AverageSpeed = average;
  ev::RunEnded ended{.timeLine = FormatText(msg::TimeCountProgress, elapsed, std::string("0:00:00"))};
  if (mode_ != RunMode::Merge) ended.speedLine = FormatText(msg::TransferSpeed, FormatSize(average), FormatSize(0));
  // Published before the end hook, which may let a resumed record's next run
  // start: that run's events come after this one's end.
  Publish({.what = std::move(ended)});
  if (endHook_) {
    endHook_();
  } else {
    s.JobRunning = false;
  }
}

// ---- helpers ----


void RunWorker::LogMessage(const std::string& text) {
  Event(text, true);
  LogLine("### " + text);
}

void RunWorker::LogDetail(const std::string& text) {
  Event(text, true);
  LogLine("   # " + text);
}

void RunWorker::Event(const std::string& text, bool withTime) {
  Publish({.what = ev::Note{.text = text, .withTime = withTime}});
}

void RunWorker::Publish(RunEvent event) {
  // The mode is stamped here, so the callers in this class leave it out.
  event.mode = mode_;
  gate_.Publish(std::move(event));
}

// A worker told to stop publishes nothing further: what it would say belongs
// to a run the user has left. The network and merge copies publish through
// the same gate.
void RunWorker::StoppingGate::Publish(RunEvent event) {
  if (!owner_.Stopping()) owner_.ctx_.events->Publish(std::move(event));
}

void RunWorker::LogLine(const std::string& text) {
  // Log lines do not pass through gate_, so the stop is tested here as well.
  if (ctx_.log && !Stopping()) ctx_.log->WriteLine(text);
}

bool RunWorker::Stopping() const {
  if (stopSeen_.load()) return true;
  // The shared flag is cleared when a newer run begins; this worker's own
  // cancel never is, and a cancel seen once is kept.
  if ((ctx_.cancel && ctx_.cancel->load()) || ctx_.state->CancelRequested.load()) stopSeen_ = true;
  return stopSeen_.load();
}

// May block for as long as the run is held. Stopping() is asked again after the wait, because a
// cancel can be what ended it.
bool RunWorker::Cancelled() {
  RunState& s = State();
  const std::atomic<bool>& cancel = ctx_.cancel ? *ctx_.cancel : s.CancelRequested;
  if (s.HoldRequested.load() && !Stopping()) ctx_.waiter->WaitWhileHeld(s.HoldRequested, cancel);
  return Stopping();
}

bool RunWorker::Wait(int64_t ms) {
  if (Stopping()) return false;
  // The waiter watches a single flag. When the worker has its own cancel, a stop through the
  // shared CancelRequested is noticed only by the second test, after the wait.
  return ctx_.waiter->WaitMs(ms, ctx_.cancel ? *ctx_.cancel : State().CancelRequested) && !Stopping();
}

void RunWorker::AskConflict(const std::string& destination, const std::string& source) {
  if (!ctx_.conflicts) {
    // No one to ask: the safe answer keeps the existing file.
    State().ConflictAnswerValue = ConflictAnswer::Skip;
    return;
  }
  // A name chosen by Rename that another file already has is asked about in
  // turn: that file is never overwritten unasked. A few rounds at most, then
  // the safe answer keeps both files.
  std::string asked = destination;
  for (int round = 0;; ++round) {
    handshake_.Ask(*ctx_.conflicts, asked, source, ctx_.cancel);
    if (Cancelled() || LastAnswer() != ConflictAnswer::Rename) return;
    const std::string chosen = State().CurrentDestination();
    if (!Files().EntryExists(chosen) || Files().SameFile(chosen, source)) return;  // the source: refused later
    if (round == 8) {
      State().ConflictAnswerValue = ConflictAnswer::Skip;
      return;
    }
    asked = chosen;
  }
}

ConflictAnswer RunWorker::LastAnswer() const {
  return ctx_.state->ConflictAnswerValue.load();
}

std::string RunWorker::FileNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Together with FileNameOf this splits a path without loss: /a/b.txt gives /a/ and b.txt, while a
// bare b.txt gives an empty folder and b.txt.
std::string RunWorker::FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RunWorker::DestinationFor(const std::string& source, const std::string& folder, bool keep) {
  const std::string src = NormalisePath(source);
  // The mount point is looked up only when the structure is kept. The gleaner:: prefix is needed
  // because this method hides the free function of the same name.
  return gleaner::DestinationFor(src, folder, keep, keep ? Files().MountPointOf(src) : std::string("/"));
}

std::string RunWorker::TimeText() const { return RunLog::TimeText(); }

void RunWorker::MarkFileError(int record, const std::string& message) {
  Books().Fail(record, ctx_.jobs->At(record));
  if (message.empty()) return;
  // The row says why the file failed: a front end may show it as an error too.
  Publish({.what = ev::Note{message, true, true}, .record = record});
  LogLine("### " + message);
}

void RunWorker::MarkFileError(int record, const FileError& error) { MarkFileError(record, FileErrorMessage(error)); }

void RunWorker::FlushDestinations() {
  if (!runFiles_) return;
  const std::vector<RunFiles::WrittenFolder> written = runFiles_->Destinations();
  if (written.empty()) return;
  // One flush per file system: the folders are enough to find them.
  std::vector<std::string> folders;
  for (const auto& w : written) folders.push_back(w.folder);
  std::vector<int> errors;
  Files().SyncFileSystems(folders, &errors);
  for (std::size_t i = 0; i < written.size() && i < errors.size(); ++i) {
    if (errors[i] == 0) continue;
    for (int record : written[i].records) {
      FileRecord& rec = ctx_.jobs->At(record);
      if (rec.Status.load() != FileStatus::Complete) continue;
      // Not on the disk: never called complete.
      Books().Revoke(record, rec);
      LogMessage(FileErrorMessage(FileError{FileStep::Flush, errors[i], runFiles_->WrittenPath(written[i], record)}));
    }
  }
}

void RunWorker::MarkFolderError(int record, const std::string& folder, int err) {
  MarkFileError(record, FileError{FileStep::MakeFolder, err, folder});
}

void RunWorker::MakeEmptyFolders(const std::string& destination) {
  for (const std::string& folder : ctx_.jobs->EmptyFolders()) {
    // Keep is passed as true whatever the settings say, so the caller decides whether the
    // structure is kept at all.
    const std::string dest = DestinationFor(folder, destination, true);
    int err = 0;
    // A failure marks no record as failed and does not stop the folders after it.
    if (!Files().MakeDirs(dest, &err))
      LogMessage(FileErrorMessage({FileStep::MakeFolder, err, dest}));
  }
}

void RunWorker::ReportNotices() {
  if (ctx_.log) {
    if (std::string why = ctx_.log->TakeFailureNotice(); !why.empty()) Event(why, true);
  }
  // The report is taken only when there are entries, so an empty list does not use up its one
  // showing.
  if (ctx_.jobs->LeftOutEntries().empty() || !ctx_.jobs->TakeLeftOutReport()) return;
  for (const LeftOut& e : ctx_.jobs->LeftOutEntries()) LogMessage(LeftOutText(e));
}

bool RunWorker::HoldsOnlyCopiesAtTheirNames(const std::string& folder) const {
  return runFiles_ && runFiles_->HoldsOnlyCopiesAtTheirNames(folder);
}

void RunWorker::Untidy(const std::string& folder) {
  if (runFiles_) runFiles_->Untidy(folder);
}

// Has to be asked before the destination is opened for writing, since writing to it would
// overwrite the source itself.
bool RunWorker::RefuseSameFile(int record, const std::string& source, const std::string& destination) {
  if (!Files().SameFile(source, destination)) return false;
  MarkFileError(record, FormatText(msg::ErrSameFile, source));
  return true;
}

}  // namespace gleaner
