// The copy task's walk: each record's destination, the conflict steps, the
// copy and its "!_" mark; the closing figures and the checksum list.
#include <cerrno>
#include <functional>
#include <string>

#include "engine/checksum_list.h"
#include "engine/copy_checks.h"
#include "engine/copy_map.h"
#include "engine/damaged_copy.h"
#include "engine/file_error.h"
#include "engine/job_list_builder.h"
#include "engine/link_copy.h"
#include "engine/paths.h"
#include "engine/rescue_map.h"
#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

// The copy task's figures and closing; the retry task shares them.
void BeginCopyFigures(RunWorker& w, int64_t total) {
  RunState& s = w.State();
  // Files a resumed task completed before are not left.
  int32_t left = s.FilesTotal.load();
  const JobList& jobs = *w.Ctx().jobs;
  for (int i = 0; i < jobs.Count() && i < s.FilesTotal.load(); ++i) {
    if (jobs.At(i).Status.load() != FileStatus::Complete) continue;
    left -= 1;
    total -= jobs.At(i).Size;
  }
  s.RunBadSectors = 0;
  w.Books().SetLeft(left, total);
}

std::vector<std::string> CopyClosingFigures(RunWorker& w) {
  RunState& s = w.State();
  std::vector<std::string> lines = {FormatText(msg::FilesCopied, s.FilesCopied.load()),
                                    FormatText(msg::FileWithBadSectors, s.FilesWithBadSectors.load()),
                                    FormatText(msg::BadSectors, s.BadSectors.load())};
  if (const int n = NotExaminedCount(*w.Ctx().jobs, s); n > 0) lines.push_back(FormatText(msg::SourcesNotExamined, n));
  return lines;
}

class CopyTask : public TaskWalk {
 public:
  explicit CopyTask(RunWorker& w) : w_(w) {}
  void Begin() override { BeginCopyFigures(w_, w_.State().BytesTotal.load()); }
  bool Records(RunWorker& w) override {
    if (w_.settings_.keep_copy) w_.MakeEmptyFolders(w_.settings_.copy_directory);
    if (!TaskWalk::Records(w)) return false;
    w_.WriteSums(sums_);
    return true;
  }
  bool Step(int record) override { return w_.CopyRecord(record, sums_); }
  std::vector<std::string> ClosingFigures() override { return CopyClosingFigures(w_); }

 private:
  RunWorker& w_;
  // Clean copies that are not at their record's usual destination: (path,
  // SHA-256). The others keep their sum in their record.
  std::vector<std::pair<std::string, std::string>> sums_;
};

std::unique_ptr<TaskWalk> MakeCopyWalk(RunWorker& w) { return std::make_unique<CopyTask>(w); }

bool RunWorker::CopyRecord(int record, std::vector<std::pair<std::string, std::string>>& sums) {
  RunState& s = State();
  const int sectorsPerBlock = SectorsPerBlock(settings_.damages);
  Books().BeginFile(record);
  FileRecord& rec = ctx_.jobs->At(record);
  const bool started = EnterRecord(record);
  const std::string source = NormalisePath(rec.SourcePath);
  std::string dest = DestinationFor(source, settings_.copy_directory, settings_.keep_copy);
  const std::string plainDest = dest;
  // A resumed copy goes on in the file the interrupted run wrote (the one
  // the journal names, a renamed one too), never in another at the usual name.
  const std::string resumedPath = ResumedCopyPath(rec);
  if (!resumedPath.empty()) dest = resumedPath;
  int dirErr = 0;
  const bool folderMade = Files().MakeDirs(FolderOf(dest), &dirErr);
  const std::string name = FileNameOf(source);
  if (rec.IsLink) {
    s.SetCurrentDestination(dest);
    if (!folderMade && rec.Status.load() == FileStatus::Waiting) MarkFolderError(record, FolderOf(dest), dirErr);
    if (rec.Status.load() == FileStatus::Waiting && !CopyLinkRecord(*this, record, rec, dest)) return false;
    LeaveRecord(record, started);
    return true;
  }
  // Two sources of this run with one destination name: a conflict, always
  // asked, never settled by an earlier "all" answer.
  const bool collision = rec.Status.load() == FileStatus::Waiting && ClaimDestination(dest, record);
  // The marked copy an earlier run (or the colliding file) left counts as
  // the existing destination: skip, append and overwrite apply to it. A
  // file of that name that another source of this run gave is no mark.
  const std::string markedDest = FolderOf(dest) + "!_" + FileNameOf(dest);
  bool onMarked = !resumedPath.empty() && resumedPath == markedDest;
  // Only a file: a link someone put at the marked name is no copy of ours.
  EntryInfo marked;
  if (resumedPath.empty() && rec.Status.load() == FileStatus::Waiting && settings_.mark && !Files().Exists(dest) &&
      Files().Inspect(markedDest, &marked) && marked.kind == EntryInfo::Kind::File &&
      (collision || !ProducedByAnother(markedDest, record))) {
    dest = markedDest;
    onMarked = true;
  }
  s.SetCurrentDestination(dest);
  if (rec.Status.load() == FileStatus::Error) LogMessage(FormatText(msg::FileInUse, name));
  // Said with its real reason, not as the copy's "No such file" later.
  if (!folderMade && rec.Status.load() == FileStatus::Waiting) MarkFolderError(record, FolderOf(dest), dirErr);
  int sector = Files().SectorSize(source);
  if (sector <= 0) sector = 512;

  if (const int err = Files().Examine(source); err != 0) {
    // Every file is named: gone since the list was made, or a look that
    // failed (an I/O error is no "no such file").
    if (rec.Status.load() == FileStatus::Waiting) {
      s.SourcesNotExamined += 1;
      MarkFileError(record, err == ENOENT ? FormatText(msg::SourceVanished, source)
                                          : FormatText(msg::SourceUnexaminable, source, ErrnoText(err)));
    } else {
      MarkFileError(record, std::string());  // said in the walk that met it
    }
  } else if (rec.Status.load() == FileStatus::Waiting) {
    RefuseSameFile(record, source, dest);
  }

  DamagedCopyParams p;
  p.source = source;
  p.attempts = settings_.copy_count < 1 ? 1 : settings_.copy_count;
  p.record = record;
  p.sectorSize = sector;
  p.blockSize = static_cast<int64_t>(sector) * sectorsPerBlock;
  p.readWaitMs = 50;
  p.retryPauseMs = settings_.copy_interval;
  p.copyAsIs = settings_.copy_mode;
  p.skipBlock = settings_.skipblock;
  p.keepMap = settings_.rescue_map;
  p.verify = settings_.verify;
  std::string lastSum;  // the SHA-256 of what the last call read, when the list is kept
  CopyResult lastResult = CopyResult::Failed;
  auto copy = [&]() -> bool {
    p.destination = s.CurrentDestination();
    p.size = rec.Size;
    if (auto made = rec.Copy(); !made || made->path != p.destination || made->finished)
      rec.SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = p.destination}));
    lastSum.clear();
    p.sum = settings_.checksum_list ? &lastSum : nullptr;
    lastResult = DamagedCopy(*this, p);
    return lastResult != CopyResult::Cancelled;
  };

  ConflictAnswer answer = LastAnswer();
  bool asked = false;
  bool keepName = false;  // a name the user chose in place of a marked one
  if (Files().Exists(dest) && rec.Status.load() == FileStatus::Waiting) {
    if (collision) LogMessage(FormatText(msg::SameDestination, source, dest));
    if (!CopyConflict(record, rec, collision, &asked)) return false;
    answer = LastAnswer();
    if (answer == ConflictAnswer::Rename) {
      keepName = onMarked;
      onMarked = false;
    }
    if (answer == ConflictAnswer::Append && onMarked) rec.HadBadRanges = true;  // it continues a damaged copy
    p.checkContinuation = asked && answer == ConflictAnswer::Append;
  } else if (rec.Status.load() == FileStatus::Waiting) {
    LogMessage(FormatText(msg::CopyingFile, name, FolderOf(source), FolderOf(dest)));
    p.checkContinuation = false;
    if (!copy()) return false;
  }
  if (rec.Status.load() == FileStatus::Waiting && answer != ConflictAnswer::Skip && answer != ConflictAnswer::SkipAll) {
    if (!copy()) return false;
  }

  // Completion of the row: a damaged copy always gets its mark.
  std::string finalDest = s.CurrentDestination();
  if (rec.Status.load() == FileStatus::Complete) {
    if (settings_.mark && s.FileHadBadSectors.load() && !onMarked && !keepName) {
      finalDest = MarkDamagedCopy(finalDest, name);
    } else if (onMarked && !s.FileHadBadSectors.load() && !Files().Exists(FolderOf(dest) + FileNameOf(dest).substr(2))) {
      // The damaged copy of an earlier run was overwritten by a clean one.
      const std::string plain = FolderOf(dest) + FileNameOf(dest).substr(2);
      if (Files().Rename(finalDest, plain)) {
        CopyMapKeeper::FollowRename(SideFiles(), finalDest, plain);
        finalDest = plain;
      }
    }
    if (lastResult == CopyResult::Complete && !lastSum.empty() && !s.FileHadBadSectors.load()) {
      // In the record, where the list and the journal find it (a resumed
      // task lists it too: it finds it again at its usual name); the few
      // copies at another name aside.
      if (finalDest == plainDest) rec.SetSum(lastSum);
      else sums.emplace_back(finalDest, lastSum);
    }
  }
  if (rec.Status.load() == FileStatus::Complete) NoteCopyLeft(rec, finalDest);
  if (rec.Status.load() != FileStatus::Skipped && rec.Status.load() != FileStatus::Error) NoteProduced(finalDest, record);
  Books().EndFile();
  LeaveRecord(record, started);
  return true;
}

// The path of the copy a resume continues (its journal named it), or "".
std::string RunWorker::ResumedCopyPath(const FileRecord& rec) {
  if (rec.Status.load() != FileStatus::Waiting || rec.ResumeOffset.load() <= 0) return {};
  const std::shared_ptr<const CopyMade> made = rec.Copy();
  return made && !made->finished ? made->path : std::string();
}

// The copy as this run leaves it, for the journal: a resume trusts only
// this file at this path (and the map beside it only while it is this one).
void RunWorker::NoteCopyLeft(FileRecord& rec, const std::string& path) {
  if (!ctx_.journal) {
    rec.ReleaseCopy();  // no journal to take it: a run of millions of files keeps none
    return;
  }
  CopyMade made{.path = path, .finished = true};
  if (!Files().Identify(path, &made.copy)) made.copy = {};
  const std::string map = MapPathFor(path);
  if (Files().Identify(map, &made.map)) made.mapPath = map;
  rec.SetCopy(std::make_shared<const CopyMade>(std::move(made)));
}

void RunWorker::WriteSums(const std::vector<std::pair<std::string, std::string>>& sums) {
  if (!settings_.checksum_list) return;
  std::string base = settings_.copy_directory;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string prefix = base == "/" ? "/" : base + "/";
  // The clean copies at their usual names (this run's and those a resumed
  // task completed before), then those at other names; each path made
  // again from its record as the list is written, not kept for the run.
  auto each = [&](const std::function<void(const std::string&, const std::string&)>& emit) {
    auto add = [&](const std::string& path, const std::string& sum) {
      if (path.compare(0, prefix.size(), prefix) == 0) emit(path.substr(prefix.size()), sum);
    };
    const JobList& jobs = *ctx_.jobs;
    for (int i = 0; i < jobs.Count(); ++i) {
      const FileRecord& rec = jobs.At(i);
      if (rec.Status.load() != FileStatus::Complete) continue;
      if (std::string sum = rec.Sum(); !sum.empty())
        add(DestinationFor(NormalisePath(rec.SourcePath), settings_.copy_directory, settings_.keep_copy), sum);
    }
    for (const auto& [path, sum] : sums) add(path, sum);
  };
  if (auto why = WriteChecksumList(SideFiles(), base, each, static_cast<std::size_t>(ctx_.jobs->Count()) + sums.size()))
    LogMessage(*why);
}

bool RunWorker::CopyConflict(int record, FileRecord& rec, bool collision, bool* asked) {
  RunState& s = State();
  const std::string source = NormalisePath(rec.SourcePath);
  const std::string name = FileNameOf(source);
  ConflictAnswer answer = LastAnswer();
  *asked = false;
  if ((collision || (answer != ConflictAnswer::SkipAll && answer != ConflictAnswer::OverwriteAll)) && rec.ResumeOffset.load() == 0) {
    AskConflict(s.CurrentDestination(), source);
    if (Cancelled()) return false;
    answer = LastAnswer();
    *asked = true;
  }
  const std::string dest = s.CurrentDestination();
  switch (answer) {
    case ConflictAnswer::Overwrite:
    case ConflictAnswer::OverwriteAll:
      LogMessage(FormatText(msg::LanOverwriteFile, name, FolderOf(source), FolderOf(dest)));
      break;
    case ConflictAnswer::Rename:
      LogMessage(FormatText(msg::LanRenamingFile, name, FileNameOf(dest)));
      break;
    case ConflictAnswer::Append:
      LogMessage(FormatText(msg::LanAppendingFile, name, source));
      break;
    case ConflictAnswer::Skip:
    case ConflictAnswer::SkipAll:
      LogMessage(FormatText(msg::SkippingFile, name));
      Books().Skip(record, rec);
      break;
  }
  return true;
}

std::string RunWorker::MarkDamagedCopy(const std::string& copy, const std::string& sourceName) {
  const std::string folder = FolderOf(copy);
  const std::string name = FileNameOf(copy);
  std::string marked = folder + "!_" + name;
  // A name is taken by anything there, a link to nothing included: a link
  // planted in a shared folder is neither replaced nor a reason to stay unmarked.
  if (Files().EntryExists(marked)) {
    // Never left unmarked: the next free marked name ("!_name (2).ext").
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos) dot = name.size();
    const std::string stem = "!_" + name.substr(0, dot), ext = name.substr(dot);
    for (int n = 2;; ++n) {
      std::string candidate = folder + stem + " (" + std::to_string(n) + ")" + ext;
      if (!Files().EntryExists(candidate)) {
        LogMessage(FormatText(msg::MarkedAs, "!_" + name, sourceName, FileNameOf(candidate)));
        marked = candidate;
        break;
      }
    }
  }
  if (!Files().Rename(copy, marked)) {
    LogMessage(FormatText(msg::MarkFailed, copy, FileNameOf(marked)));
    return copy;
  }
  CopyMapKeeper::FollowRename(SideFiles(), copy, marked);  // the map follows the marked copy
  return marked;
}

bool RunWorker::ClaimDestination(const std::string& path, int record) { return claims_.Claim(path, record); }

bool RunWorker::ProducedByAnother(const std::string& path, int record) const {
  return claims_.ProducedByAnother(path, record);
}

void RunWorker::NoteProduced(const std::string& path, int record) { claims_.NoteProduced(path, record); }

}  // namespace gleaner
