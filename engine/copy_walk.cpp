// The copy task's walk: opening lines, one pass over the records (started
// again from the first after a Resume), the conflict steps, closing lines.
#include <string>

#include "engine/damaged_copy.h"
#include "engine/link_copy.h"
#include "engine/paths.h"
#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

namespace {

std::string TotalsLine(RunState& s) {
  return FormatText(msg::strTotalFilesProgress, s.FilesTotal.load(), FormatSize(s.BytesTotal.load()),
                    s.CopyFilesLeft.load(), FormatSize(s.CopyBytesLeft.load()));
}

}  // namespace

void copier::CopyOpening() {
  RunState& s = State();
  View().EnableButton(RunButton::CancelCopy, true);
  Event(TranslatedText(msg::strProcessStart), true);
  LogLine(" ");
  View().ShowRunStarted(rmCopy);
  View().SetProgressLabel(rmCopy, TranslatedText(msg::strProgress_) + "[0%]");
  int64_t total = 0;
  for (int i = 0; i < ctx_.jobs->Count(); ++i) total += ctx_.jobs->At(i).Size;
  s.BytesTotal = total;
  std::string m = FormatText(msg::strTotalFiles, s.FilesTotal.load(), FormatSize(total));
  Event(m, false);
  LogLine(m);
  LogLine(" ");
  s.CopyFilesLeft = s.FilesTotal.load();
  s.RunBadSectors = 0;
  s.CopyBytesLeft = total;
  View().SetTotalsLine(rmCopy, TotalsLine(s));
  ReportNotices();
}

void copier::CopyClosing() {
  RunState& s = State();
  View().SetOverallProgress(rmCopy, 100);
  Event(TranslatedText(msg::strProcessEnded), true);
  LogLine(" ");
  LogLine(TranslatedText(msg::strProcessEnded));
  for (const std::string& m : {FormatText(msg::strFilesCopied, s.FilesCopied.load()),
                               FormatText(msg::strFileWithBadSectors, s.FilesWithBadSectors.load()),
                               FormatText(msg::strBadSectors, s.BadSectors.load())}) {
    Event(m, false);
    LogLine(m);
  }
  LogLine(" ");
  LogLine(std::string(56, '#'));
  LogLine(" ");
  LogLine(" ");
  View().ShowRunFinished(rmCopy);
}

bool copier::CopyWalk() {
  RunState& s = State();
  const int sectorsPerBlock = SectorsPerBlock(settings_.damages);
  int record = 0;
  while (record < s.FilesTotal.load()) {
    if (Cancelled()) return false;
    s.FileHadBadSectors = false;
    View().RestyleRow(record);
    TFileInf& rec = ctx_.jobs->At(record);
    s.CurrentRecord = &rec;
    bool started = false;
    if (rec.Status.load() == fsWaiting) {
      View().AddChildRow(record, {TranslatedText(msg::strProcessStart) + TimeText(), {}, {}});
      started = true;
    }
    const std::string source = NormalisePath(rec.SourcePath);
    std::string dest = DestinationFor(source, settings_.copy_directory, settings_.keep_copy);
    Files().MakeDirs(FolderOf(dest));
    s.SetCurrentDestination(dest);
    const std::string name = FileNameOf(source);
    if (rec.IsLink) {
      if (rec.Status.load() == fsWaiting && !CopyLinkRecord(*this, record, rec, dest)) return false;
      if (started) View().AddChildRow(record, {TranslatedText(msg::strProcessEnded) + TimeText(), {}, {}});
      View().RestyleRow(record);
      record = s.RestartRequested.exchange(false) ? 0 : record + 1;
      continue;
    }
    if (rec.Status.load() == fsError) LogMessage(FormatText(msg::strErrorFileCopy, name));
    int sector = Files().SectorSize(source);
    if (sector <= 0) sector = 512;

    if (!Files().Exists(source)) {
      View().SetRowIcon(record, 4);
      View().SetRowStatus(record, msg::Stat_2);
      rec.Status = fsError;
    } else if (rec.Status.load() == fsWaiting) {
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

    auto copy = [&]() -> bool {
      p.destination = s.CurrentDestination();
      p.size = rec.Size;
      return DamagedCopy(*this, p) != CopyResult::Cancelled;
    };

    if (Files().Exists(dest) && rec.Status.load() == fsWaiting) {
      if (!CopyConflict(record, rec)) return false;
    } else if (rec.Status.load() == fsWaiting) {
      LogMessage(FormatText(msg::strCopyingFile, name, FolderOf(source), FolderOf(dest)));
      if (!copy()) return false;
    }
    ConflictAnswer answer = LastAnswer();
    if (rec.Status.load() == fsWaiting && answer != caSkip && answer != caSkipAll) {
      if (!copy()) return false;
    }

    // Completion of the row.
    if (settings_.mark && s.FileHadBadSectors.load()) {
      std::string finalDest = s.CurrentDestination();
      std::string marked = FolderOf(finalDest) + "!_" + FileNameOf(finalDest);
      // Like a move that fails when the target exists: an older marked copy is kept.
      if (!Files().Exists(marked)) Files().Rename(finalDest, marked);
    }
    s.FileHadBadSectors = false;
    if (started) View().AddChildRow(record, {TranslatedText(msg::strProcessEnded) + TimeText(), {}, {}});
    View().RestyleRow(record);

    if (s.RestartRequested.load()) {
      s.RestartRequested = false;
      record = 0;
    } else {
      ++record;
    }
  }
  return true;
}

bool copier::CopyConflict(int record, TFileInf& rec) {
  RunState& s = State();
  const std::string source = NormalisePath(rec.SourcePath);
  const std::string name = FileNameOf(source);
  ConflictAnswer answer = LastAnswer();
  if (answer != caSkipAll && answer != caOverwriteAll && rec.ResumeOffset.load() == 0) {
    AskConflict(s.CurrentDestination(), source);
    if (Cancelled()) return false;
    answer = LastAnswer();
  }
  const std::string dest = s.CurrentDestination();
  switch (answer) {
    case caOverwrite:
    case caOverwriteAll:
      LogMessage(FormatText(msg::strLanOverwriteFile, name, FolderOf(source), FolderOf(dest)));
      break;
    case caRename:
      LogMessage(FormatText(msg::strLanRenamingFile, name, FileNameOf(dest)));
      break;
    case caAppend:
      LogMessage(FormatText(msg::strLanAppendingFile, name, source));
      break;
    case caSkip:
    case caSkipAll:
      rec.Status = fsSkipped;
      LogMessage(FormatText(msg::strSkipingFile, name));
      View().SetRowStatus(record, msg::Stat_7);
      View().SetRowIcon(record, 4);
      break;
  }
  return true;
}

}  // namespace gleaner
