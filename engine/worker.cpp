// The worker of one run: the run skeleton shared by every mode and the
// helpers the walks share.
#include "engine/worker.h"

#include <cstring>
#include <ctime>

#include "engine/job_list_builder.h"
#include "engine/paths.h"
#include "engine/run_log.h"
#include "util/utils.h"

namespace gleaner {

copier::copier(EngineContext ctx, ConflictHandshake& handshake, RunMode mode, JobSettings settings)
    : ctx_(ctx), handshake_(handshake), mode_(mode == rmCD ? rmCopy : mode), settings_(std::move(settings)) {
  if (!ctx_.waiter) {
    ownWaiter_ = MakeRealWaiter();
    ctx_.waiter = ownWaiter_.get();
  }
  sideFiles_ = ctx_.files;
  if (ctx_.files && ctx_.state) {
    runFiles_ = std::make_unique<RunFiles>(*ctx_.files, *ctx_.state, ctx_.jobs, &gate_, mode_,
                                           [this] { return Stopping(); });
    ctx_.files = runFiles_.get();
  }
}

void copier::Execute() {
  StartOfRun();
  switch (mode_) {
    case rmCopy:
      CopyOpening();
      if (!(settings_.retry ? RetryWalk(*this) : CopyWalk())) return;
      FlushDestinations();
      CopyClosing();
      break;
    case rmNetwork:
      NetworkWalk(*this);
      break;
    case rmMerge:
      MergeWalk(*this);
      break;
    default:
      break;
  }
  // A cancelled run ends without its closing and end steps: the cancel
  // itself writes the lines and resets the buttons.
  if (Cancelled()) return;
  EndOfRun();
}

void copier::StartOfRun() {
  RunState& s = State();
  s.SetMergeOutputName({});
  s.BytesTotal = 0;
  s.FilesTotal = ctx_.jobs->Count();
  s.RestartRequested = false;
}

void copier::EndOfRun() {
  RunState& s = State();
  // A run shorter than the first meter tick has no elapsed text yet.
  std::string elapsed = s.ElapsedText();
  if (elapsed.empty()) elapsed = "0:00:00";
  RunEvent ended{.kind = RunEventKind::RunEnded};
  ended.text = FormatText(msg::strTimeCountProgress, elapsed, std::string("0:00:00"));
  if (mode_ != rmMerge)
    ended.text2 = FormatText(msg::strTransferSpeed, FormatSize(s.AverageSpeed.load()), FormatSize(0));
  // Published before the end hook, which may let a resumed record's next run
  // start: that run's events come after this one's end.
  Publish(std::move(ended));
  if (endHook_) {
    endHook_();
  } else {
    s.JobRunning = false;
  }
}

// ---- helpers ----

void copier::LogMessage(const std::string& text) {
  Event(text, true);
  LogLine("### " + text);
}

void copier::LogDetail(const std::string& text) {
  Event(text, true);
  LogLine("   # " + text);
}

void copier::Event(const std::string& text, bool withTime) {
  Publish({.kind = RunEventKind::Note, .withTime = withTime, .text = text});
}

void copier::Publish(RunEvent event) {
  event.mode = mode_;
  gate_.Publish(std::move(event));
}

// A worker told to stop publishes nothing further: what it would say belongs
// to a run the user has left. The network and merge copies publish through
// the same gate.
void copier::StoppingGate::Publish(RunEvent event) {
  if (!owner_.Stopping()) owner_.ctx_.events->Publish(std::move(event));
}

void copier::LogLine(const std::string& text) {
  if (ctx_.log && !Stopping()) ctx_.log->WriteLine(text);
}

bool copier::Stopping() const {
  if (stopSeen_.load()) return true;
  // The shared flag is cleared when a newer run begins; this worker's own
  // cancel never is, and a cancel seen once is kept.
  if ((ctx_.cancel && ctx_.cancel->load()) || ctx_.state->CancelRequested.load()) stopSeen_ = true;
  return stopSeen_.load();
}

bool copier::Cancelled() {
  RunState& s = State();
  const std::atomic<bool>& cancel = ctx_.cancel ? *ctx_.cancel : s.CancelRequested;
  if (s.HoldRequested.load() && !Stopping()) ctx_.waiter->WaitWhileHeld(s.HoldRequested, cancel);
  return Stopping();
}

bool copier::Wait(int64_t ms) {
  if (Stopping()) return false;
  return ctx_.waiter->WaitMs(ms, ctx_.cancel ? *ctx_.cancel : State().CancelRequested) && !Stopping();
}

void copier::AskConflict(const std::string& destination, const std::string& source) {
  if (!ctx_.conflicts) {
    // No one to ask: the safe answer keeps the existing file.
    State().ConflictAnswerValue = caSkip;
    return;
  }
  handshake_.Ask(*ctx_.conflicts, destination, source, ctx_.cancel);
}

ConflictAnswer copier::LastAnswer() const {
  return static_cast<ConflictAnswer>(ctx_.state->ConflictAnswerValue.load());
}

std::string copier::FileNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string copier::FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string copier::DestinationFor(const std::string& source, const std::string& folder, bool keep) {
  const std::string src = NormalisePath(source);
  return gleaner::DestinationFor(src, folder, keep, keep ? Files().MountPointOf(src) : std::string("/"));
}

std::string copier::TimeText() const { return RunLog::TimeText(); }

void copier::MarkFileError(int record, const std::string& message) {
  ctx_.jobs->At(record).Status = fsError;
  Publish({.kind = RunEventKind::FileFinished, .record = record, .status = fsError});
  if (!message.empty()) LogMessage(message);
}

void copier::FlushDestinations() {
  if (!runFiles_) return;
  const std::vector<RunFiles::Written> written = runFiles_->Destinations();
  if (written.empty()) return;
  std::vector<std::string> paths;
  for (const auto& w : written) paths.push_back(w.path);
  std::vector<int> errors;
  Files().SyncFileSystems(paths, &errors);
  RunState& s = State();
  for (std::size_t i = 0; i < written.size() && i < errors.size(); ++i) {
    if (errors[i] == 0) continue;
    for (int record : written[i].records) {
      TFileInf& rec = ctx_.jobs->At(record);
      if (rec.Status.load() != fsComplete) continue;
      // Not on the disk: never called complete.
      MarkFileError(record, FormatText(msg::strErrDestWrite, written[i].path, std::string(std::strerror(errors[i]))));
      if (mode_ == rmMerge) {
        s.MergeFilesLeft += 1;
        if (s.FilesMerged.load() > 0) s.FilesMerged -= 1;
      } else {
        s.FilesCopied -= 1;
      }
    }
  }
}

void copier::MarkFolderError(int record, const std::string& folder, int err) {
  std::string path = folder;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  MarkFileError(record, FormatText(msg::strErrDestFolder, path, std::string(std::strerror(err ? err : EIO))));
}

void copier::MakeEmptyFolders(const std::string& destination) {
  for (const std::string& folder : ctx_.jobs->EmptyFolders()) {
    const std::string dest = DestinationFor(folder, destination, true);
    int err = 0;
    if (!Files().MakeDirs(dest, &err))
      LogMessage(FormatText(msg::strErrDestFolder, dest, std::string(std::strerror(err ? err : EIO))));
  }
}

void copier::ReportNotices() {
  if (ctx_.log) {
    if (std::string why = ctx_.log->TakeFailureNotice(); !why.empty()) Event(why, true);
  }
  if (ctx_.jobs->LeftOutEntries().empty() || !ctx_.jobs->TakeLeftOutReport()) return;
  for (const LeftOut& e : ctx_.jobs->LeftOutEntries()) LogMessage(LeftOutText(e));
}

bool copier::RefuseSameFile(int record, const std::string& source, const std::string& destination) {
  if (!Files().SameFile(source, destination)) return false;
  MarkFileError(record, FormatText(msg::strErrSameFile, source));
  return true;
}

}  // namespace gleaner
