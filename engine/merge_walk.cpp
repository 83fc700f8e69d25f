// The merge task's walk: every copy, in list order, merged into one output.

#include "engine/merge_copy.h"
#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

namespace {

const std::string kSeparator(56, '#');

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool Pending(const TFileInf& rec) { return rec.Status != fsComplete && rec.Status != fsError; }

class MergeRun {
 public:
  explicit MergeRun(copier& w) : w_(w), st_(w.State()), events_(w.Events()), files_(w.Files()), jobs_(*w.Ctx().jobs) {}

  void Opening();
  bool Copies();  // false when the run was cancelled
  void Closing();

 private:
  std::string TotalsLine() const {
    return FormatText(msg::strTotalMergeProgress, st_.FilesTotal.load(), FormatSize(st_.BytesTotal),
                      st_.MergeFilesLeft.load());
  }
  bool OutputIsACopy(const std::string& output);
  void ReportError(int index, const TFileInf& rec, const std::string& reason);

  copier& w_;
  RunState& st_;
  RunEvents& events_;
  FileLayer& files_;
  JobList& jobs_;
};

void MergeRun::Opening() {
  w_.Publish({.kind = RunEventKind::RunStarted});
  w_.Event(TranslatedText(msg::strProcessStart), true);
  w_.LogLine(" ");

  int64_t total = 0;
  for (int i = 0; i < jobs_.Count(); ++i) total += jobs_.At(i).Size;
  st_.BytesTotal = total;

  const std::string m = FormatText(msg::strFilesInList, st_.FilesTotal.load(), FormatSize(st_.BytesTotal));
  w_.Event(m, false);
  w_.LogLine(m);
  w_.LogLine(" ");
  w_.Publish({.kind = RunEventKind::Totals, .text = TotalsLine()});
  w_.ReportNotices();

  // Copies merged to their end (or failed) in an earlier run of this task are
  // not handed to the merge again, so they are not left either.
  int32_t left = 0;
  for (int i = 0; i < jobs_.Count(); ++i)
    if (Pending(jobs_.At(i))) ++left;
  st_.MergeFilesLeft = left;
  st_.RunExportBytes = 0;

  st_.CurrentRecord = jobs_.Count() > 0 ? &jobs_.At(0) : nullptr;
  st_.SetMergeOutputName(copier::FileNameOf(w_.Settings().merge_output_name));
}

bool MergeRun::OutputIsACopy(const std::string& output) {
  for (int i = 0; i < jobs_.Count(); ++i) {
    const std::string& copy = jobs_.At(i).SourcePath;
    if (copy == output || files_.SameFile(copy, output)) return true;
  }
  return false;
}

bool MergeRun::Copies() {
  const std::string& folder = w_.Settings().split_directory;
  int index = 0;
  while (index < st_.FilesTotal && index < jobs_.Count()) {
    if (w_.Cancelled()) return false;
    int dirErr = 0;
    const bool folderMade = files_.MakeDirs(folder, &dirErr);
    TFileInf& rec = jobs_.At(index);
    st_.CurrentRecord = &rec;

    // A copy merged to its end in this task holds nothing more to take; a
    // restarted walk passes it over instead of counting it again.
    if (Pending(rec)) {
      w_.LogMessage(FormatText(msg::strMerge_file, copier::FileNameOf(rec.SourcePath)));
      if (rec.Status == fsWaiting) w_.Publish({.kind = RunEventKind::FileStarted, .record = index});
      const std::string output = JoinPath(folder, st_.MergeOutputName());

      if (!folderMade) {
        w_.MarkFolderError(index, folder, dirErr);
      } else if (OutputIsACopy(output)) {
        ReportError(index, rec, TranslatedText(msg::strMergeOutputIsCopy));
      } else {
        MergeCopyEnv env{files_, st_, events_, [this] { return w_.Cancelled(); },
                         [this](const std::string& text) { w_.LogDetail(text); }};
        MergeCopy merge(std::move(env), rec, index);
        const MergeResult result = merge.Run(rec.SourcePath, output);
        if (w_.Cancelled()) return false;
        if (result == MergeResult::Error) ReportError(index, rec, merge.ErrorText());
      }
      if (rec.Status == fsComplete) {
        --st_.MergeFilesLeft;
        w_.Publish({.kind = RunEventKind::Totals, .text = TotalsLine()});
      }
    }

    if (st_.RestartRequested.exchange(false))
      index = 0;
    else
      ++index;
  }
  return true;
}

// Ends this copy, not the run: the other copies can still be merged.
void MergeRun::ReportError(int index, const TFileInf& rec, const std::string& reason) {
  w_.MarkFileError(index, FormatText(msg::strMergeFileError, copier::FileNameOf(rec.SourcePath), reason));
}

void MergeRun::Closing() {
  w_.Publish({.kind = RunEventKind::RunFinished});
  w_.Event(TranslatedText(msg::strProcessEnded), true);
  w_.LogLine(" ");
  w_.LogLine(TranslatedText(msg::strProcessEnded));
  const std::string m = FormatText(msg::strExport_data, FormatSize(st_.ExportBytes));
  w_.Event(m, false);
  w_.LogLine(m);
  if (st_.MergeSkippedBytes > 0) {
    // What could not be read from any copy's damaged parts is said, not hidden.
    const std::string skipped = FormatText(msg::strMergeSkippedTotal, FormatSize(st_.MergeSkippedBytes));
    w_.Event(skipped, false);
    w_.LogLine(skipped);
  }
  for (const char* line : {" ", kSeparator.c_str(), " ", " "}) w_.LogLine(line);
}

}  // namespace

void MergeWalk(copier& w) {
  MergeRun run(w);
  run.Opening();
  if (!run.Copies()) return;
  w.FlushDestinations();
  run.Closing();
}

}  // namespace gleaner
