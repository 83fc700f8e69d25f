// The copy task's walk: each record's destination, the conflict steps, the
// copy in one pass or in three over the task (good data first) and its "!_"
// mark; the closing figures and the checksum list.
#include <cerrno>
#include <functional>
#include <map>
#include <string>

#include "engine/checksum_list.h"
#include "engine/copy_checks.h"
#include "engine/copy_looks.h"
#include "engine/copy_map.h"
#include "engine/damaged_copy.h"
#include "engine/file_error.h"
#include "engine/incomplete_copy.h"
#include "engine/job_list_builder.h"
#include "engine/link_copy.h"
#include "engine/paths.h"
#include "engine/rescue_core.h"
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

// The copy task: each record's destination, the conflict steps, the copy and
// its "!_" mark. With good data first, a record whose first pass left areas
// waits for the later passes over the task; its row is completed then.
class CopyTask : public TaskWalk {
 public:
  explicit CopyTask(RunWorker& w) : w_(w) {}
  void Begin() override { BeginCopyFigures(w_, w_.State().BytesTotal.load()); }
  bool Records(RunWorker& w) override;
  bool Step(int record) override {
    if (later_.count(record) != 0) return true;  // waits for a later pass
    return CopyRecord(record, w_.Settings().good_first ? CopyPasses::First : CopyPasses::One);
  }
  std::vector<std::string> ClosingFigures() override { return CopyClosingFigures(w_); }

 private:
  // Where a record's copy goes and what its row's completion needs.
  struct Row {
    std::string name;       // the source's file name
    std::string dest;       // the destination the conflict steps met (a marked copy's name)
    std::string current;    // the copy as it is written (after a rename)
    std::string plainDest;  // the usual destination, unmarked
    bool onMarked = false;  // the copy continues or overwrites an earlier marked one
    bool keepName = false;  // a name the user chose in place of a marked one
    bool started = false;   // the walk entered the record waiting
    bool wrote = false;     // this run wrote into the copy (never a file it only found there)
    bool created = false;   // this run made the copy
    // A resume goes on in a copy marked under another name than "!_" + the
    // usual one (a name Rename gave, the next free marked name).
    bool resumedMarked = false;
  };
  // A record the first or second pass left areas of.
  struct Later {
    Row row;
    DamagedCopyParams params;
    RescueMap map;
    std::vector<MapRange> knownBad;  // the bad ranges its map carried from before the task
    WrittenPieces pieces;            // what its passes wrote (with verify on)
    bool hadBadBefore = false;
  };

  // One call of the copy in a record's step and what it left.
  struct Attempt {
    std::string sum;  // the SHA-256 of what the last call read, when the list is kept
    CopyResult result = CopyResult::Failed;
    Later later;
    bool called = false;      // the copy was under way in this step
    std::string createdPath;  // the copy this step made (not one it found there)
    CopyLeft left;            // what the call knows of the copy it completed
  };

  // One record's first (or only) pass; false when the run was cancelled.
  bool CopyRecord(int record, CopyPasses passes);
  // The destination the conflict steps meet: the usual one (or the resumed
  // copy), or the marked copy an earlier run left in its place; looked at once.
  void ChooseDestination(int record, const FileRecord& rec, const std::string& dest, const std::string& plainDest,
                         const std::string& resumedPath, bool collision, RecordLooks& l);
  std::string MarkedNameOf(const std::string& plainDest);
  DamagedCopyParams ParamsFor(int record, const FileRecord& rec, const std::string& source, CopyPasses passes);
  // The conflict steps when something is at the destination, then the copy
  // unless skipped; false when the run was cancelled.
  bool ConflictAndCopy(int record, FileRecord& rec, RecordLooks& l, bool collision, DamagedCopyParams& p, Attempt& a,
                       bool* keepName);
  // One call of the copy to the current destination; false when cancelled.
  bool Copy(int record, FileRecord& rec, RecordLooks& l, DamagedCopyParams& p, Attempt& a);
  // The later pass over every record waiting for it; false when cancelled.
  bool LaterPass(CopyPasses pass);
  // One record's later pass; false when cancelled. The record leaves the
  // waiting ones when its copy is through (or it was paused meanwhile).
  bool LaterStep(int record, CopyPasses pass);
  // The records waiting with this usual destination are finished now: the
  // copy of another source must never be written under a copy not done yet.
  bool FinishWaitingAt(const std::string& plainDest);
  // Says a pass of the task: event row, log line, the progress line.
  void AnnouncePass(int pass);
  // The copy is through: its "!_" mark (or the mark of an earlier copy
  // dropped), the checksum list; then the walk leaves it.
  // left: what the copy's call knows of the copy it completed (may be null).
  void CompleteRow(int record, const Row& row, CopyResult result, const std::string& sum, const CopyLeft* left);
  // The record waits for `pass`: its map and its plan kept.
  void Defer(int record, Later later, int pass);
  void WriteSums();
  // The conflict steps; false when the run was cancelled. A collision (two
  // sources of this run with one destination) is asked whatever the last
  // answer; *asked tells whether the question was put.
  bool CopyConflict(int record, FileRecord& rec, bool collision, bool* asked);
  // Renames a damaged copy to "!_" + its name, or the next free marked name
  // (logged); returns the name it has now.
  std::string MarkDamagedCopy(const std::string& copy, const std::string& sourceName);
  // A copy that did not end complete (paused, cancelled, failed, waiting for
  // a later pass when the run stopped) gets the "!_" mark and a map of what
  // it holds; a resume, or the same task after a pause, goes on in it.
  // Returns the name it has now.
  std::string MarkIncompleteCopy(int record, const std::string& copy, const std::string& sourceName);
  // An incomplete copy this run made that holds nothing yet (stopped or
  // failed before its first write) is removed: no empty file keeps the
  // clean name, and the next run makes it anew. True when it was removed.
  bool DropEmptyCopy(int record, const std::string& copy);
  // The run was cancelled: no copy waiting for a later pass keeps the clean
  // name (it holds only the data read easily).
  void MarkWaitingCopies();
  // The walk over the records in one pass or three; false when cancelled.
  bool Passes(RunWorker& w);
  std::string UnmarkedName(const std::string& marked, const std::string& plainDest);
  // The copy a resume continues where the interrupted run wrote it ("" when none).
  static std::string ResumedCopyPath(const FileRecord& rec);
  // Notes on the record the copy at path as the run leaves it (the journal's identity).
  void NoteCopyLeft(FileRecord& rec, const std::string& path, const CopyLeft* left);

  RunWorker& w_;
  // Clean copies that are not at their record's usual destination: (path,
  // SHA-256). The others keep their sum in their record.
  std::vector<std::pair<std::string, std::string>> sums_;
  std::map<int, Later> later_;  // records waiting for a later pass, in list order
  ReadRate rate_;               // the medium's read rate as the first pass measures it
};

bool CopyTask::Records(RunWorker& w) {
  if (w_.Settings().keep_copy) w_.MakeEmptyFolders(w_.Settings().copy_directory);
  if (!Passes(w)) {
    MarkWaitingCopies();
    return false;
  }
  WriteSums();
  return true;
}

bool CopyTask::Passes(RunWorker& w) {
  if (!w_.Settings().good_first) {
    if (!TaskWalk::Records(w)) return false;
  } else {
    // Every file's easy data first, then what the first pass skipped, then
    // the sectors of what the second gave up whole. A file resumed by the
    // user while the later passes ran starts again with the first.
    do {
      AnnouncePass(1);
      if (!TaskWalk::Records(w)) return false;
      if (!later_.empty()) AnnouncePass(2);
      if (!LaterPass(CopyPasses::Second)) return false;
      if (!later_.empty()) AnnouncePass(3);
      if (!LaterPass(CopyPasses::Third)) return false;
    } while (w_.State().RestartRequested.exchange(false));
  }
  return true;
}

bool CopyTask::DropEmptyCopy(int record, const std::string& copy) {
  FileRecord& rec = w_.Ctx().jobs->At(record);
  if (rec.ResumeOffset.load() != 0 || !w_.WroteCopy(record, copy) || !w_.Files().IsRegularFile(copy) ||
      w_.Files().FileSize(copy) != 0 || w_.Files().Exists(MapPathFor(copy)))
    return false;
  return w_.Files().Remove(copy);
}

void CopyTask::MarkWaitingCopies() {
  for (const auto& [record, later] : later_)
    if (later.row.wrote) MarkIncompleteCopy(record, later.row.current, later.row.name);
  later_.clear();
}

std::string CopyTask::MarkIncompleteCopy(int record, const std::string& copy, const std::string& sourceName) {
  FileRecord& rec = w_.Ctx().jobs->At(record);
  if (!w_.Settings().mark || !w_.WroteCopy(record, copy) || !w_.Files().IsRegularFile(copy)) return copy;
  SaveIncompleteMap(w_, rec, copy);
  if (w_.FileNameOf(copy).rfind("!_", 0) == 0) return copy;
  const std::string marked = MarkDamagedCopy(copy, sourceName);
  if (marked != copy) rec.SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = marked}));
  return marked;
}

void CopyTask::AnnouncePass(int pass) {
  static constexpr const Message* kTexts[] = {&msg::PassFirst, &msg::PassSecond, &msg::PassThird};
  const std::string text = TranslatedText(*kTexts[pass - 1]);
  w_.LogMessage(text);
  w_.Publish({.what = ev::PassStarted{.pass = pass, .passes = 3, .text = text}});
}

void CopyTask::Defer(int record, Later later, int pass) {
  w_.LogDetail(FormatText(msg::FileDeferred, later.row.name, pass));
  w_.Publish({.what = ev::FileDeferred{.pass = pass}, .record = record});
  later_.insert_or_assign(record, std::move(later));
}

bool CopyTask::LaterPass(CopyPasses pass) {
  std::vector<int> records;
  for (const auto& [record, later] : later_) records.push_back(record);
  for (int record : records) {
    if (w_.Cancelled()) return false;
    if (later_.count(record) != 0 && !LaterStep(record, pass)) return false;
  }
  return true;
}

bool CopyTask::FinishWaitingAt(const std::string& plainDest) {
  std::vector<int> records;
  for (const auto& [record, later] : later_)
    if (later.row.plainDest == plainDest) records.push_back(record);
  for (int record : records)
    for (CopyPasses pass : {CopyPasses::Second, CopyPasses::Third})
      if (later_.count(record) != 0 && !LaterStep(record, pass)) return false;
  return true;
}

bool CopyTask::LaterStep(int record, CopyPasses pass) {
  RunState& s = w_.State();
  FileRecord& rec = w_.Ctx().jobs->At(record);
  auto it = later_.find(record);
  Later& l = it->second;
  if (rec.Status.load() != FileStatus::Waiting) {
    // Paused meanwhile: a resume starts it again from its first pass, in
    // the marked copy (it holds only the data read easily).
    if (l.row.wrote) MarkIncompleteCopy(record, l.row.current, l.row.name);
    later_.erase(it);
    return true;
  }
  s.CurrentRecord = &rec;
  s.SetCurrentDestination(l.row.current);
  w_.Books().BeginFile(record);
  rec.HadBadRanges = l.hadBadBefore;
  std::string sum;
  l.params.passes = pass;
  l.params.map = &l.map;
  l.params.knownBad = &l.knownBad;
  l.params.pieces = w_.Settings().verify ? &l.pieces : nullptr;
  l.params.hadBadBefore = l.hadBadBefore;
  l.params.checkContinuation = false;
  l.params.sum = w_.Settings().checksum_list ? &sum : nullptr;
  CopyLeft left;
  l.params.left = &left;
  const CopyResult result = DamagedCopy(w_.CopyContextFor(rec), l.params);
  l.params.left = nullptr;
  if (result == CopyResult::Cancelled) return false;
  if (result == CopyResult::Later) {
    Later again = std::move(l);
    Defer(record, std::move(again), 3);
    return true;
  }
  const Row row = l.row;
  later_.erase(it);
  CompleteRow(record, row, result, sum, &left);
  return true;
}

std::unique_ptr<TaskWalk> MakeCopyWalk(RunWorker& w) { return std::make_unique<CopyTask>(w); }

bool CopyTask::CopyRecord(int record, CopyPasses passes) {
  RunState& s = w_.State();
  w_.Books().BeginFile(record);
  FileRecord& rec = w_.Ctx().jobs->At(record);
  const bool started = w_.EnterRecord(record);
  const std::string source = NormalisePath(rec.SourcePath);
  std::string dest = w_.DestinationFor(source, w_.Settings().copy_directory, w_.Settings().keep_copy);
  const std::string plainDest = dest;
  if (rec.Status.load() == FileStatus::Waiting && !later_.empty()) {
    if (!FinishWaitingAt(plainDest)) return false;
    s.CurrentRecord = &rec;
  }
  // A resumed copy goes on in the file the interrupted run wrote (the one
  // the journal names, a renamed one too), never in another at the usual name.
  const std::string resumedPath = ResumedCopyPath(rec);
  if (!resumedPath.empty()) dest = resumedPath;
  int dirErr = 0;
  const bool folderMade = w_.Files().MakeDirs(w_.FolderOf(dest), &dirErr);
  const std::string name = w_.FileNameOf(source);
  if (rec.IsLink) {
    s.SetCurrentDestination(dest);
    if (!folderMade && rec.Status.load() == FileStatus::Waiting) w_.MarkFolderError(record, w_.FolderOf(dest), dirErr);
    if (rec.Status.load() == FileStatus::Waiting && !CopyLinkRecord(w_.CopyContextFor(rec), record, dest)) return false;
    w_.LeaveRecord(record, started);
    return true;
  }
  // Two sources of this run with one destination name: a conflict, always
  // asked, never settled by an earlier "all" answer.
  const bool collision = rec.Status.load() == FileStatus::Waiting && w_.ClaimDestination(dest, record);
  RecordLooks looks;
  ChooseDestination(record, rec, dest, plainDest, resumedPath, collision, looks);
  s.SetCurrentDestination(looks.dest);
  if (rec.Status.load() == FileStatus::Error) w_.LogMessage(FormatText(msg::FileInUse, name));
  // Said with its real reason, not as the copy's "No such file" later.
  if (!folderMade && rec.Status.load() == FileStatus::Waiting) w_.MarkFolderError(record, w_.FolderOf(looks.dest), dirErr);
  LookAtSource(w_, record, rec, source, looks);

  DamagedCopyParams p = ParamsFor(record, rec, source, passes);
  Attempt a;
  bool keepName = false;  // a name the user chose in place of a marked one
  if (!ConflictAndCopy(record, rec, looks, collision, p, a, &keepName)) return false;
  Row row{name, looks.dest, s.CurrentDestination(), plainDest, looks.onMarked, keepName, started, a.called,
          a.called && a.createdPath == s.CurrentDestination()};
  row.resumedMarked = !resumedPath.empty() && !looks.onMarked && w_.FileNameOf(resumedPath).rfind("!_", 0) == 0;
  if (a.result == CopyResult::Later && rec.Status.load() == FileStatus::Waiting) {
    a.later.row = std::move(row);
    a.later.params = p;
    Defer(record, std::move(a.later), 2);
    w_.LeaveRecord(record, false);
    return true;
  }
  CompleteRow(record, row, a.result, a.sum, &a.left);
  return true;
}

void CopyTask::ChooseDestination(int record, const FileRecord& rec, const std::string& dest, const std::string& plainDest,
                                 const std::string& resumedPath, bool collision, RecordLooks& l) {
  l.plainDest = plainDest;
  l.dest = dest;
  l.resumed = !resumedPath.empty();
  l.onMarked = l.resumed && resumedPath == MarkedNameOf(plainDest);
  if (rec.Status.load() != FileStatus::Waiting) return;  // nothing is copied: no look
  // The first claim of a name in a folder this run made, for a record that
  // has no copy yet: nothing is there, no marked copy, no map.
  if (!collision && !l.resumed && !rec.Copy() && rec.ResumeOffset.load() == 0 &&
      w_.HoldsOnlyCopiesAtTheirNames(w_.FolderOf(dest))) {
    l.fresh = true;
    return;
  }
  l.LookAt(w_.Files(), dest);
  // The marked copy an earlier run (or the colliding file) left counts as
  // the existing destination: skip, append and overwrite apply to it. A
  // file of that name that another source of this run gave is no mark.
  if (!resumedPath.empty() || rec.Status.load() != FileStatus::Waiting || !w_.Settings().mark || l.destExists) return;
  RecordLooks marked;
  marked.LookAt(w_.Files(), MarkedNameOf(plainDest));
  // Only a file: a link someone put at the marked name is no copy of ours.
  if (marked.destErr == 0 && marked.entry.kind == EntryInfo::Kind::File &&
      (collision || !w_.ProducedByAnother(marked.dest, record))) {
    marked.onMarked = true;
    marked.plainDest = plainDest;
    l = std::move(marked);
  }
}

std::string CopyTask::MarkedNameOf(const std::string& plainDest) {
  return w_.FolderOf(plainDest) + "!_" + w_.FileNameOf(plainDest);
}

DamagedCopyParams CopyTask::ParamsFor(int record, const FileRecord& rec, const std::string& source, CopyPasses passes) {
  const JobSettings& js = w_.Settings();
  // The device the list saw tells the volume: no look at the path for it.
  int sector = w_.Files().SectorSizeOn(rec.SourceDevice, source);
  if (sector <= 0) sector = 512;
  DamagedCopyParams p;
  p.source = source;
  p.attempts = js.copy_count < 1 ? 1 : js.copy_count;
  p.record = record;
  p.sectorSize = sector;
  p.blockSize = static_cast<int64_t>(sector) * SectorsPerBlock(js.damages);
  p.readWaitMs = 50;
  p.retryPauseMs = js.copy_interval;
  p.copyAsIs = js.copy_mode;
  p.skipBlock = js.skipblock;
  p.keepMap = js.rescue_map;
  p.verify = js.verify;
  p.passes = passes;
  p.rate = &rate_;
  return p;
}

bool CopyTask::ConflictAndCopy(int record, FileRecord& rec, RecordLooks& l, bool collision, DamagedCopyParams& p,
                               Attempt& a, bool* keepName) {
  const std::string source = NormalisePath(rec.SourcePath);
  ConflictAnswer answer = w_.LastAnswer();
  bool asked = false;
  if (l.destExists && rec.Status.load() == FileStatus::Waiting) {
    if (collision) w_.LogMessage(FormatText(msg::SameDestination, source, l.dest));
    if (!CopyConflict(record, rec, collision, &asked)) return false;
    answer = w_.LastAnswer();
    if (answer == ConflictAnswer::Rename) {
      *keepName = l.onMarked;
      l.onMarked = false;
    }
    // It continues a damaged copy (a run's own copy marked only because it
    // stopped has its bad ranges, if any, in its map).
    if (answer == ConflictAnswer::Append && l.onMarked && !l.resumed) rec.HadBadRanges = true;
    p.checkContinuation = asked && answer == ConflictAnswer::Append;
  } else if (rec.Status.load() == FileStatus::Waiting) {
    w_.LogMessage(FormatText(msg::CopyingFile, w_.FileNameOf(source), w_.FolderOf(source), w_.FolderOf(l.dest)));
    p.checkContinuation = false;
    if (!Copy(record, rec, l, p, a)) return false;
  }
  if (rec.Status.load() == FileStatus::Waiting && a.result != CopyResult::Later && answer != ConflictAnswer::Skip &&
      answer != ConflictAnswer::SkipAll) {
    if (!Copy(record, rec, l, p, a)) return false;
  }
  return true;
}

bool CopyTask::Copy(int record, FileRecord& rec, RecordLooks& l, DamagedCopyParams& p, Attempt& a) {
  RunState& s = w_.State();
  p.destination = s.CurrentDestination();
  p.size = rec.Size;
  if (auto made = rec.Copy(); !made || made->path != p.destination || made->finished)
    rec.SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = p.destination}));
  a.sum.clear();
  p.sum = w_.Settings().checksum_list ? &a.sum : nullptr;
  p.map = &a.later.map;
  p.knownBad = &a.later.knownBad;
  p.pieces = w_.Settings().verify && p.passes != CopyPasses::One ? &a.later.pieces : nullptr;
  a.later.hadBadBefore = rec.HadBadRanges.load();
  // The destination as the step looked at it, unless Rename chose another name since.
  const bool nothingThere = p.destination == l.dest ? l.destErr != 0 : !w_.Files().EntryExists(p.destination);
  if (nothingThere) a.createdPath = p.destination;
  p.destinationAbsent = l.Absent(p.destination);
  p.mapAbsent = p.destinationAbsent && l.fresh;
  p.opened = &l.source;
  a.left = {};
  p.left = &a.left;
  a.called = true;
  a.result = DamagedCopy(w_.CopyContextFor(rec), p);
  // Not for a later pass: it opens and looks for itself.
  p.opened = nullptr;
  p.left = nullptr;
  p.destinationAbsent = p.mapAbsent = false;
  // Anything but a clean copy at its usual name, without a map: the folder
  // holds more than such copies now.
  if (a.result != CopyResult::Complete || p.destination != l.plainDest || (p.keepMap && !a.left.noMap))
    w_.Untidy(w_.FolderOf(p.destination));
  // A copy cut short by the cancel keeps no clean name either.
  if (a.result == CopyResult::Cancelled &&
      !(a.createdPath == p.destination && DropEmptyCopy(record, p.destination)))
    MarkIncompleteCopy(record, p.destination, w_.FileNameOf(NormalisePath(rec.SourcePath)));
  return a.result != CopyResult::Cancelled;
}

void CopyTask::CompleteRow(int record, const Row& row, CopyResult result, const std::string& lastSum,
                           const CopyLeft* left) {
  RunState& s = w_.State();
  FileRecord& rec = w_.Ctx().jobs->At(record);
  const std::string& name = row.name;
  const std::string& dest = row.dest;
  const std::string& plainDest = row.plainDest;
  const bool onMarked = row.onMarked, keepName = row.keepName;

  // Completion of the row: a damaged copy always gets its mark.
  std::string finalDest = s.CurrentDestination();
  const std::string completedAt = finalDest;  // where the copy's call left it
  if (rec.Status.load() == FileStatus::Complete) {
    // A damaged copy carries the mark whatever name it got (one chosen by
    // Rename too, unless that name already starts with it).
    const bool markedName = w_.FileNameOf(finalDest).rfind("!_", 0) == 0;
    if (w_.Settings().mark && s.FileHadBadSectors.load() && !onMarked && !((keepName || row.resumedMarked) && markedName)) {
      finalDest = MarkDamagedCopy(finalDest, name);
    } else if (row.resumedMarked && markedName && !s.FileHadBadSectors.load()) {
      // Marked only because an earlier run stopped: the name it had back.
      const std::string plain = UnmarkedName(finalDest, plainDest);
      if (!w_.Files().EntryExists(plain) && w_.Files().Rename(finalDest, plain)) {
        CopyMapKeeper::FollowRename(w_.SideFiles(), finalDest, plain);
        finalDest = plain;
      }
    } else if (onMarked && !s.FileHadBadSectors.load() && !w_.Files().Exists(w_.FolderOf(dest) + w_.FileNameOf(dest).substr(2))) {
      // The damaged copy of an earlier run was overwritten by a clean one.
      const std::string plain = w_.FolderOf(dest) + w_.FileNameOf(dest).substr(2);
      if (w_.Files().Rename(finalDest, plain)) {
        CopyMapKeeper::FollowRename(w_.SideFiles(), finalDest, plain);
        finalDest = plain;
      }
    }
    if (result == CopyResult::Complete && !lastSum.empty() && !s.FileHadBadSectors.load()) {
      // In the record, where the list and the journal find it (a resumed
      // task lists it too: it finds it again at its usual name); the few
      // copies at another name aside.
      if (finalDest == plainDest) rec.SetSum(lastSum);
      else sums_.emplace_back(finalDest, lastSum);
    }
  }
  // What the call saw of the copy holds while nothing renamed it since.
  if (rec.Status.load() == FileStatus::Complete) NoteCopyLeft(rec, finalDest, finalDest == completedAt ? left : nullptr);
  // Paused or failed: not complete, so not under the clean name. A failed
  // copy is marked only when this run made it (an existing file it
  // overwrote or appended to is left as the failure left it).
  const FileStatus st = rec.Status.load();
  if ((st == FileStatus::Paused || (st == FileStatus::Error && row.created)) && row.wrote &&
      result != CopyResult::Complete && !(row.created && DropEmptyCopy(record, finalDest)))
    finalDest = MarkIncompleteCopy(record, finalDest, name);
  if (rec.Status.load() != FileStatus::Skipped && rec.Status.load() != FileStatus::Error) w_.NoteProduced(finalDest, record);
  w_.Books().EndFile();
  w_.LeaveRecord(record, row.started);
}

// The name a marked copy had before its mark: the usual one for the next
// free marked name ("!_f (2).bin" of f.bin), else the name without "!_".
std::string CopyTask::UnmarkedName(const std::string& marked, const std::string& plainDest) {
  const std::string name = w_.FileNameOf(plainDest);
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  const std::string stem = "!_" + name.substr(0, dot) + " (", ext = name.substr(dot);
  const std::string got = w_.FileNameOf(marked);
  if (w_.FolderOf(marked) == w_.FolderOf(plainDest) && got.size() > stem.size() + ext.size() + 1 &&
      got.compare(0, stem.size(), stem) == 0 && got.compare(got.size() - ext.size() - 1, std::string::npos, ")" + ext) == 0)
    return plainDest;
  return w_.FolderOf(marked) + got.substr(2);
}

// The path of the copy a resume continues (its journal named it), or "".
std::string CopyTask::ResumedCopyPath(const FileRecord& rec) {
  if (rec.Status.load() != FileStatus::Waiting || rec.ResumeOffset.load() <= 0) return {};
  const std::shared_ptr<const CopyMade> made = rec.Copy();
  return made && !made->finished ? made->path : std::string();
}

// The copy as this run leaves it, for the journal: a resume trusts only
// this file at this path (and the map beside it only while it is this one).
void CopyTask::NoteCopyLeft(FileRecord& rec, const std::string& path, const CopyLeft* left) {
  if (!w_.Ctx().journal) {
    rec.ReleaseCopy();  // no journal to take it: a run of millions of files keeps none
    return;
  }
  CopyMade made{.path = path, .finished = true};
  if (left && left->known) made.copy = left->copy;
  else if (!w_.Files().Identify(path, &made.copy)) made.copy = {};
  const std::string map = MapPathFor(path);
  if (!(left && left->noMap) && w_.Files().Identify(map, &made.map)) made.mapPath = map;
  rec.SetCopy(std::make_shared<const CopyMade>(std::move(made)));
}

void CopyTask::WriteSums() {
  const JobSettings& js = w_.Settings();
  if (!js.checksum_list) return;
  std::string base = js.copy_directory;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string prefix = base == "/" ? "/" : base + "/";
  // The clean copies at their usual names (this run's and those a resumed
  // task completed before), then those at other names; each path made
  // again from its record as the list is written, not kept for the run.
  auto each = [&](const std::function<void(const std::string&, const std::string&)>& emit) {
    auto add = [&](const std::string& path, const std::string& sum) {
      if (path.compare(0, prefix.size(), prefix) == 0) emit(path.substr(prefix.size()), sum);
    };
    const JobList& jobs = *w_.Ctx().jobs;
    for (int i = 0; i < jobs.Count(); ++i) {
      const FileRecord& rec = jobs.At(i);
      if (rec.Status.load() != FileStatus::Complete) continue;
      if (std::string sum = rec.Sum(); !sum.empty())
        add(w_.DestinationFor(NormalisePath(rec.SourcePath), js.copy_directory, js.keep_copy), sum);
    }
    for (const auto& [path, sum] : sums_) add(path, sum);
  };
  if (auto why = WriteChecksumList(w_.SideFiles(), base, each,
                                   static_cast<std::size_t>(w_.Ctx().jobs->Count()) + sums_.size()))
    w_.LogMessage(*why);
}

bool CopyTask::CopyConflict(int record, FileRecord& rec, bool collision, bool* asked) {
  RunState& s = w_.State();
  const std::string source = NormalisePath(rec.SourcePath);
  const std::string name = w_.FileNameOf(source);
  ConflictAnswer answer = w_.LastAnswer();
  *asked = false;
  if ((collision || (answer != ConflictAnswer::SkipAll && answer != ConflictAnswer::OverwriteAll)) && rec.ResumeOffset.load() == 0) {
    w_.AskConflict(s.CurrentDestination(), source);
    if (w_.Cancelled()) return false;
    answer = w_.LastAnswer();
    *asked = true;
  }
  const std::string dest = s.CurrentDestination();
  switch (answer) {
    case ConflictAnswer::Overwrite:
    case ConflictAnswer::OverwriteAll:
      w_.LogMessage(FormatText(msg::LanOverwriteFile, name, w_.FolderOf(source), w_.FolderOf(dest)));
      break;
    case ConflictAnswer::Rename:
      w_.LogMessage(FormatText(msg::LanRenamingFile, name, w_.FileNameOf(dest)));
      break;
    case ConflictAnswer::Append:
      w_.LogMessage(FormatText(msg::LanAppendingFile, name, source));
      break;
    case ConflictAnswer::Skip:
    case ConflictAnswer::SkipAll:
      w_.LogMessage(FormatText(msg::SkippingFile, name));
      w_.Books().Skip(record, rec);
      break;
  }
  return true;
}

std::string CopyTask::MarkDamagedCopy(const std::string& copy, const std::string& sourceName) {
  return MarkCopyName(w_, copy, sourceName);
}

bool RunWorker::ClaimDestination(const std::string& path, int record) { return claims_.Claim(path, record); }

bool RunWorker::ProducedByAnother(const std::string& path, int record) const {
  return claims_.ProducedByAnother(path, record);
}

void RunWorker::NoteProduced(const std::string& path, int record) { claims_.NoteProduced(path, record); }

}  // namespace gleaner
