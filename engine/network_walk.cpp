// The network task's walk: each file with reconnection attempts at the set
// interval, and the task's figures.

#include "engine/link_copy.h"
#include "engine/file_error.h"
#include "engine/incomplete_copy.h"
#include "engine/paths.h"
#include "engine/network_copy.h"
#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

namespace {

// An unreachable share is retried without limit, so the rows, events and log
// lines of failed attempts must not grow with their number: the first ones
// are each reported, after that only attempts 16, 32, 64, ... (the row's
// counter and the errors label always show the exact count).
bool ReportAttempt(int32_t n) {
  constexpr int32_t kEachReported = 10;
  return n <= kEachReported || (n & (n - 1)) == 0;
}

class NetworkTask : public TaskWalk {
 public:
  explicit NetworkTask(RunWorker& w) : w_(w), st_(w.State()), events_(w.Events()), files_(w.Files()) {}

  void Begin() override;
  bool Records(RunWorker& w) override;
  bool Step(int index) override;
  std::vector<std::string> ClosingFigures() override;

 private:
  bool ProcessWaiting(int index, FileRecord& rec);  // false when cancelled
  // The path of the record's own partial copy, when it is still the file
  // that record's copy made (else "", and the record forgets it).
  std::string OwnPartialCopy(FileRecord& rec);
  void NoteCopyLeft(FileRecord& rec, const std::string& path);
  // A copy that did not end complete (paused, cancelled, failed) is "!_" +
  // its name with a map whose missing part is '?'; an empty one this run
  // made is removed. Returns the copy's path now.
  // written: how far this run wrote the copy (forced to the disk here
  // before the journal's position and the map vouch for it).
  std::string LeaveIncomplete(int index, FileRecord& rec, const std::string& copy, bool created, int64_t written);
  void MakeWrittenDurable(FileRecord& rec, const std::string& copy, int64_t written);
  // A marked copy completed: its clean name back when that is free, its map gone.
  std::string GiveNameBack(const std::string& copy, const std::string& plain);
  void ReportError(int index, const FileRecord& rec, const std::string& reason);

  RunWorker& w_;
  RunState& st_;
  RunEvents& events_;
  FileLayer& files_;
};

void NetworkTask::Begin() {
  st_.BytesDone = 0;
  // A run started by Resume keeps the figures the earlier run of the task left.
  st_.RunNetworkErrors = 0;
  if (st_.NetworkFilesLeft == 0) {
    // A new run, or one resumed from its journal: the files that journal
    // called complete are not left.
    int32_t files = st_.FilesTotal.load();
    int64_t bytes = st_.BytesTotal.load();
    const JobList& jobs = *w_.Ctx().jobs;
    for (int i = 0; i < jobs.Count() && i < st_.FilesTotal.load(); ++i)
      if (jobs.At(i).Status.load() == FileStatus::Complete) {
        files -= 1;
        bytes -= jobs.At(i).Size;
      }
    w_.Books().SetLeft(files, bytes);
  } else {
    w_.Books().SetLeft(st_.NetworkFilesLeft.load(),
                       st_.NetworkBytesLeft == 0 ? st_.BytesTotal.load() : st_.NetworkBytesLeft.load());
  }
}

bool NetworkTask::Records(RunWorker& w) {
  const JobSettings& set = w_.Settings();
  if (set.keep_lan) w_.MakeEmptyFolders(set.lan_directory);
  return TaskWalk::Records(w);
}

bool NetworkTask::Step(int index) {
  const JobSettings& set = w_.Settings();
  w_.Books().BeginFile(index);
  FileRecord& rec = w_.Ctx().jobs->At(index);
  const bool started = w_.EnterRecord(index);
  const std::string destination = w_.DestinationFor(rec.SourcePath, set.lan_directory, set.keep_lan);
  st_.SetCurrentDestination(destination);
  int dirErr = 0;
  const bool folderMade = files_.MakeDirs(RunWorker::FolderOf(destination), &dirErr);

  if (rec.IsLink) {
    if (!folderMade && rec.Status == FileStatus::Waiting) w_.MarkFolderError(index, RunWorker::FolderOf(destination), dirErr);
    if (rec.Status == FileStatus::Waiting && !CopyLinkRecord(w_.CopyContextFor(rec), index, destination)) return false;
  } else {
    if (rec.Status == FileStatus::Error)
      w_.LogMessage(FormatText(msg::FileInUse, RunWorker::FileNameOf(rec.SourcePath)));
    if (!folderMade && rec.Status == FileStatus::Waiting) w_.MarkFolderError(index, RunWorker::FolderOf(destination), dirErr);
    if (rec.Status == FileStatus::Waiting && !ProcessWaiting(index, rec)) return false;
  }

  w_.LeaveRecord(index, started);
  return true;
}

bool NetworkTask::ProcessWaiting(int index, FileRecord& rec) {
  const std::string& source = rec.SourcePath;
  const std::string name = RunWorker::FileNameOf(source);
  std::string destination = st_.CurrentDestination();
  const std::string plain = destination;

  // Checked before the conflict question: its Overwrite answer deletes the
  // destination, which must never be the source under another name.
  if (source == destination) {
    ReportError(index, rec, TranslatedText(msg::CopyToItself));
    return true;
  }
  if (w_.RefuseSameFile(index, source, destination)) return true;

  // The record's own partial copy (an earlier attempt, or the interrupted
  // run a resume continues: its journal named it) goes on where it is,
  // never asked about; anything else at its path is someone else's now.
  const std::string own = OwnPartialCopy(rec);
  if (!own.empty()) {
    destination = own;
    st_.SetCurrentDestination(destination);
  } else if (const std::string marked = RunWorker::FolderOf(plain) + "!_" + name;
             w_.Settings().mark && !files_.EntryExists(plain) && files_.IsRegularFile(marked) &&
             !w_.ProducedByAnother(marked, index)) {
    // The copy an earlier run left incomplete counts as the existing
    // destination: the policy (or the question) says whether it goes on.
    destination = marked;
    st_.SetCurrentDestination(destination);
  }
  // The copy is marked only where its name is the run's: never a file a
  // Rename answer named after the mark.
  bool onMarked = destination != plain;
  // Two sources of this run with one destination: asked whatever the last answer.
  const bool collision = w_.ClaimDestination(destination, index);
  if (!own.empty()) {
    w_.LogMessage(FormatText(msg::LanAppendingFile, name, source));
  } else if (files_.Exists(destination)) {
    ConflictAnswer answer = w_.LastAnswer();
    if (collision) w_.LogMessage(FormatText(msg::SameDestination, source, destination));
    if ((collision || (answer != ConflictAnswer::SkipAll && answer != ConflictAnswer::OverwriteAll)) && rec.ResumeOffset == 0) {
      w_.AskConflict(destination, source);
      if (w_.Cancelled()) return false;
      answer = w_.LastAnswer();
    }
    switch (answer) {
      case ConflictAnswer::Overwrite:
      case ConflictAnswer::OverwriteAll:
        w_.LogMessage(FormatText(msg::LanOverwriteFile, name, RunWorker::FolderOf(source),
                                 RunWorker::FolderOf(destination)));
        if (!files_.Remove(destination) && files_.EntryExists(destination)) {
          // Not deleted: emptied instead, or the file fails with the reason
          // (never continued as if it were a part of this source).
          int err = 0;
          std::unique_ptr<DestFile> emptied = files_.OpenDest(destination, DestOpen::CreateTruncate, &err);
          if (!emptied || !emptied->Close(&err)) {
            ReportError(index, rec, FormatText(msg::OverwriteFailed, destination, ErrnoText(err)));
            return true;
          }
        }
        break;
      case ConflictAnswer::Rename:
        destination = st_.CurrentDestination();
        onMarked = false;
        w_.LogMessage(FormatText(msg::LanRenamingFile, name, RunWorker::FileNameOf(destination)));
        break;
      case ConflictAnswer::Append:
        w_.LogMessage(FormatText(msg::LanAppendingFile, name, source));
        break;
      case ConflictAnswer::Skip:
      case ConflictAnswer::SkipAll:
        w_.LogMessage(FormatText(msg::LanSkippingFile, name));
        w_.Books().Skip(index, rec);
        break;
    }
  } else {
    w_.LogMessage(FormatText(msg::LanCopyingFile, name, RunWorker::FolderOf(source), RunWorker::FolderOf(destination)));
  }
  if (rec.Status == FileStatus::Skipped) return true;

  const bool created = !files_.EntryExists(destination);
  const FileCopyContext context = w_.CopyContextFor(rec);
  NetworkCopy copy(context,
                   {.readTimeoutMs = int64_t{w_.Settings().lan_timeout} * 1000,
                    .durableEveryMs = w_.Ctx().journal ? NetworkCopy::kDurableEveryMs : 0},
                   index);
  AttemptResult result = copy.Attempt(source, destination);
  while (result == AttemptResult::FailedAttempt && !w_.Cancelled()) {
    const int32_t n = st_.FileNetworkErrors;
    if (ReportAttempt(n)) {
      const std::string text = FormatText(msg::LanErrorCode, n);
      w_.LogDetail(text);
      w_.Publish({.what = ev::AttemptLogged{.text = text, .time = w_.TimeText()}, .record = index});
    }
    if (!w_.Wait(w_.Settings().lan_interval)) break;
    result = copy.Attempt(source, destination);
  }
  if (w_.Cancelled()) {
    LeaveIncomplete(index, rec, destination, created, copy.Written());
    return false;
  }
  if (result == AttemptResult::Error) ReportError(index, rec, copy.ErrorText());
  if (rec.Status == FileStatus::Complete) {
    if (onMarked) destination = GiveNameBack(destination, plain);
    NoteCopyLeft(rec, destination);
  } else {
    LeaveIncomplete(index, rec, destination, created, copy.Written());
  }
  return true;
}

std::string NetworkTask::LeaveIncomplete(int index, FileRecord& rec, const std::string& copy, bool created,
                                         int64_t written) {
  const std::shared_ptr<const CopyMade> made = rec.Copy();
  // The record's own copy, or one this run wrote into; a failure on someone
  // else's file (one longer than the source) leaves that file as it was.
  const bool ours = made && !made->finished && made->path == copy;
  if (!ours && (rec.Status == FileStatus::Error || !w_.WroteCopy(index, copy))) return copy;
  if (!files_.IsRegularFile(copy)) return copy;
  MakeWrittenDurable(rec, copy, written);
  if (created && rec.ResumeOffset.load() == 0 && files_.FileSize(copy) == 0) {
    // Stopped before a byte arrived: nothing to keep under either name.
    if (files_.Remove(copy)) {
      rec.ReleaseCopy();
      return {};
    }
  }
  if (!w_.Settings().mark) return copy;
  SaveIncompleteMap(w_, rec, copy, {.lookAtSource = false, .replace = true});
  if (RunWorker::FileNameOf(copy).rfind("!_", 0) == 0) return copy;
  const std::string marked = MarkCopyName(w_, copy, RunWorker::FileNameOf(rec.SourcePath));
  if (marked == copy) return copy;
  // The same file under its new name: a later attempt, a resume (its
  // journal names it by this path and inode) goes on in it.
  CopyMade moved{.path = marked};
  if (!files_.Identify(marked, &moved.copy)) moved.copy = {};
  rec.SetCopy(std::make_shared<const CopyMade>(std::move(moved)));
  st_.SetCurrentDestination(marked);
  return marked;
}

void NetworkTask::MakeWrittenDurable(FileRecord& rec, const std::string& copy, int64_t written) {
  if (written <= rec.ResumeOffset.load() || rec.Status == FileStatus::Error) return;
  int err = 0;
  std::unique_ptr<DestFile> f = files_.OpenDest(copy, DestOpen::OpenExisting, &err);
  const bool synced = f && f->Sync(&err);
  if (f) f->Close(&err);
  if (synced) rec.ResumeOffset = std::max(rec.ResumeOffset.load(), std::min(written, files_.FileSize(copy)));
}

std::string NetworkTask::GiveNameBack(const std::string& copy, const std::string& plain) {
  // Complete: nothing is left to read, so its map says nothing more.
  if (const std::string map = MapPathFor(copy); files_.EntryExists(map)) w_.SideFiles().Remove(map);
  if (files_.EntryExists(plain) || !files_.Rename(copy, plain)) return copy;
  st_.SetCurrentDestination(plain);
  return plain;
}

std::string NetworkTask::OwnPartialCopy(FileRecord& rec) {
  const std::shared_ptr<const CopyMade> made = rec.Copy();
  if (rec.ResumeOffset <= 0 || !made || made->finished || made->path.empty()) return {};
  FileIdentity now{};
  if (!files_.Identify(made->path, &now) || now.inode != made->copy.inode || now.device != made->copy.device) {
    // Replaced or gone since: not this record's to continue.
    rec.ReleaseCopy();
    rec.ResumeOffset = 0;
    return {};
  }
  return made->path;
}

// The copy as this run leaves it, for the journal: a resume trusts only this
// file at this path.
void NetworkTask::NoteCopyLeft(FileRecord& rec, const std::string& path) {
  if (!w_.Ctx().journal) {
    rec.ReleaseCopy();
    return;
  }
  CopyMade made{.path = path, .finished = true};
  if (!files_.Identify(path, &made.copy)) made.copy = {};
  rec.SetCopy(std::make_shared<const CopyMade>(std::move(made)));
}

// The row shows the failure and the log says why, instead of a row left
// "Copying" with nothing said.
void NetworkTask::ReportError(int index, const FileRecord& rec, const std::string& reason) {
  w_.MarkFileError(index, FormatText(msg::LanFileError, RunWorker::FileNameOf(rec.SourcePath), reason));
}

std::vector<std::string> NetworkTask::ClosingFigures() {
  return {FormatText(msg::LanFilesCopied, st_.FilesCopied.load()),
          FormatText(msg::LanErrors, st_.NetworkErrors.load())};
}

}  // namespace

std::unique_ptr<TaskWalk> MakeNetworkWalk(RunWorker& w) { return std::make_unique<NetworkTask>(w); }

}  // namespace gleaner
