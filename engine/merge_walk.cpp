// The merge task's walk: every copy, in list order, merged into one output.

#include "engine/map_merge.h"
#include "engine/merge_copy.h"
#include "engine/network_copy.h"
#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool Pending(const FileRecord& rec) { return rec.Status != FileStatus::Complete && rec.Status != FileStatus::Error; }

class MergeTask : public TaskWalk {
 public:
  explicit MergeTask(RunWorker& w) : w_(w), st_(w.State()), events_(w.Events()), files_(w.Files()), jobs_(*w.Ctx().jobs) {}

  const Message& FilesLine() const override { return msg::MergeFilesInList; }
  std::string ProgressLabel() const override { return {}; }
  void Begin() override;
  bool Records(RunWorker& w) override;  // false when the run was cancelled
  bool Step(int index) override;
  std::vector<std::string> ClosingFigures() override;

 private:
  // Where a copy has a rescue map, all copies are merged at once by their
  // maps; *handled is false when no copy has one.
  bool ByMaps(bool* handled);  // false when the run was cancelled
  bool OutputIsACopy(const std::string& output);
  void ReportError(int index, const FileRecord& rec, const std::string& reason);

  RunWorker& w_;
  RunState& st_;
  RunEvents& events_;
  FileLayer& files_;
  JobList& jobs_;
};

void MergeTask::Begin() {
  // Copies merged to their end (or failed) in an earlier run of this task are
  // not handed to the merge again, so they are not left either.
  int32_t left = 0;
  for (int i = 0; i < jobs_.Count(); ++i)
    if (Pending(jobs_.At(i))) ++left;
  w_.Books().SetLeft(left, 0);
  st_.RunExportBytes = 0;

  st_.CurrentRecord = jobs_.Count() > 0 ? &jobs_.At(0) : nullptr;
  st_.SetMergeOutputName(RunWorker::FileNameOf(w_.Settings().merge_output_name));
}

bool MergeTask::OutputIsACopy(const std::string& output) {
  for (int i = 0; i < jobs_.Count(); ++i) {
    const std::string& copy = jobs_.At(i).SourcePath;
    if (copy == output || files_.SameFile(copy, output)) return true;
  }
  return false;
}

bool MergeTask::ByMaps(bool* handled) {
  *handled = false;
  std::vector<std::string> paths;
  std::vector<int> rows;
  for (int i = 0; i < jobs_.Count() && i < st_.FilesTotal; ++i) {
    if (!Pending(jobs_.At(i))) continue;
    paths.push_back(jobs_.At(i).SourcePath);
    rows.push_back(i);
  }
  bool anyMap = false;
  std::vector<MapMergeCopy> copies = FindMergeMaps(files_, paths, &anyMap);
  if (!anyMap) return true;
  *handled = true;

  const std::string& folder = w_.Settings().split_directory;
  files_.MakeDirs(folder);
  const std::string output = JoinPath(folder, st_.MergeOutputName());
  for (size_t k = 0; k < copies.size(); ++k) {
    w_.LogMessage(FormatText(msg::MergeFileLine, RunWorker::FileNameOf(copies[k].path)));
    w_.Publish({.what = ev::FileWorking{}, .record = rows[k]});
  }
  if (OutputIsACopy(output)) {
    for (int row : rows) ReportError(row, jobs_.At(row), TranslatedText(msg::MergeOutputIsCopy));
    return true;
  }
  // The copies are read side by side: every row shows how far the run is.
  auto passed = [this, &rows](int64_t bytes) {
    w_.Books().Passed(bytes);
    const int64_t percent = PercentOf(st_.BytesDone, st_.BytesTotal);
    for (int row : rows) w_.Books().Progress(row, percent);
  };
  MapMergeEnv env{files_, st_, [this] { return w_.Cancelled(); }, passed,
                  [this](const std::string& text) { w_.LogDetail(text); }, w_.Settings().rescue_map};
  MapMerge merge(std::move(env));
  bool cancelled = false;
  const bool ok = merge.Run(copies, output, &cancelled);
  if (cancelled || st_.CancelRequested) return false;
  for (size_t k = 0; k < copies.size(); ++k) {
    FileRecord& rec = jobs_.At(rows[k]);
    if (!ok) {
      ReportError(rows[k], rec, merge.ErrorText());
      continue;
    }
    const int64_t taken = merge.Supplied()[k];
    w_.Books().Exported(taken);
    w_.Books().ShowExported(rows[k], taken);
    w_.Books().Complete(rows[k], rec, false);
  }
  // What no copy holds makes the output a file with bad ranges.
  if (ok && merge.BadBytes() > 0) w_.Books().DamagedFile();
  // ... and is told in the closing lines and the report's bytes lost, as the
  // merge without maps does.
  if (ok) w_.Books().MergeSkipped(merge.MissingBytes());
  return true;
}

bool MergeTask::Records(RunWorker& w) {
  bool byMaps = false;
  if (!ByMaps(&byMaps)) return false;
  if (byMaps) return true;
  return TaskWalk::Records(w);
}

bool MergeTask::Step(int index) {
  const std::string& folder = w_.Settings().split_directory;
  int dirErr = 0;
  const bool folderMade = files_.MakeDirs(folder, &dirErr);
  FileRecord& rec = jobs_.At(index);

  // A copy merged to its end in this task holds nothing more to take; a
  // restarted walk passes it over instead of counting it again.
  if (Pending(rec)) {
    w_.LogMessage(FormatText(msg::MergeFileLine, RunWorker::FileNameOf(rec.SourcePath)));
    if (rec.Status == FileStatus::Waiting) w_.Publish({.what = ev::FileStarted{}, .record = index});
    const std::string output = JoinPath(folder, st_.MergeOutputName());

    if (!folderMade) {
      w_.MarkFolderError(index, folder, dirErr);
    } else if (OutputIsACopy(output)) {
      ReportError(index, rec, TranslatedText(msg::MergeOutputIsCopy));
    } else {
      const FileCopyContext context = w_.CopyContextFor(rec);
      MergeCopy merge(context, index);
      const MergeResult result = merge.Run(rec.SourcePath, output);
      if (w_.Cancelled()) return false;
      if (result == MergeResult::Error) ReportError(index, rec, merge.ErrorText());
    }

  }
  return true;
}

// Ends this copy, not the run: the other copies can still be merged.
void MergeTask::ReportError(int index, const FileRecord& rec, const std::string& reason) {
  w_.MarkFileError(index, FormatText(msg::MergeFileError, RunWorker::FileNameOf(rec.SourcePath), reason));
}

std::vector<std::string> MergeTask::ClosingFigures() {
  std::vector<std::string> figures{FormatText(msg::ExportData, FormatSize(st_.ExportBytes))};
  // What could not be read from any copy's damaged parts is said, not hidden.
  if (st_.MergeSkippedBytes > 0)
    figures.push_back(FormatText(msg::MergeSkippedTotal, FormatSize(st_.MergeSkippedBytes)));
  return figures;
}

}  // namespace

std::unique_ptr<TaskWalk> MakeMergeWalk(RunWorker& w) { return std::make_unique<MergeTask>(w); }

}  // namespace gleaner
