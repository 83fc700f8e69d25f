#include "engine/merge_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/network_copy.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

MergeCopy::MergeCopy(MergeCopyEnv env, TFileInf& record, int row)
    : env_(std::move(env)), record_(record), row_(row) {}

MergeResult MergeCopy::Fail(std::string reason) {
  error_ = std::move(reason);
  return MergeResult::Error;
}

void MergeCopy::Complete(bool countIt) {
  env_.view.SetRowStatus(row_, msg::Stat_3);
  env_.view.SetRowIcon(row_, 1);
  record_.Status = fsComplete;
  if (countIt) ++env_.state.FilesMerged;
  env_.view.SetExportTotal(env_.state.RunExportBytes);
}

MergeResult MergeCopy::Run(const std::string& copyPath, const std::string& outputPath) {
  RunState& st = env_.state;
  RunView& view = env_.view;
  FileLayer& files = env_.files;
  error_.clear();
  exported_ = 0;

  view.SetRowStatus(row_, msg::Stat_8);
  view.SetRowIcon(row_, 0);
  int64_t position = record_.ResumeOffset;

  // Merging into one of the copies would change a copy the user still relies on.
  if (copyPath == outputPath || files.SameFile(copyPath, outputPath))
    return Fail(TranslatedText(msg::strMergeOutputIsCopy));

  int err = 0;
  std::unique_ptr<SourceFile> copy = files.OpenSource(copyPath, /*bypassCache=*/false, &err);
  if (!copy) return Fail(SystemErrorText(err));
  const int64_t copySize = copy->Size(&err);
  if (copySize < 0) return Fail(SystemErrorText(err));

  const bool outputExisted = files.Exists(outputPath);
  std::unique_ptr<DestFile> output = files.OpenDest(outputPath, DestOpen::OpenOrCreate, &err);
  if (!output) return Fail(SystemErrorText(err));
  auto failClosing = [&](int e) {
    int ignored = 0;
    output->Close(&ignored);
    return Fail(SystemErrorText(e));
  };
  if (!outputExisted && !output->SetLength(copySize, &err)) return failClosing(err);
  int64_t outputSize = output->Size(&err);
  if (outputSize < 0) return failClosing(err);
  const int64_t limit = std::max(copySize, outputSize);

  // Allocated once per call; one spare byte beyond the block length each.
  std::unique_ptr<unsigned char[]> copyBlock(new unsigned char[kBuffer]);
  std::unique_ptr<unsigned char[]> outBlock(new unsigned char[kBuffer]);

  auto finish = [&](bool countIt) {
    if (!output->Close(&err)) return Fail(SystemErrorText(err));
    Complete(countIt);
    return MergeResult::Done;
  };

  while (position < limit) {
    if (record_.Status == fsPaused) {
      record_.ResumeOffset = position;
      if (!output->Close(&err)) return Fail(SystemErrorText(err));
      return MergeResult::Done;
    }
    if (env_.cancelled && env_.cancelled()) {
      int ignored = 0;
      output->Close(&ignored);
      return MergeResult::Done;
    }

    err = 0;
    const int64_t o = output->ReadAt(position, outBlock.get(), kBlock, &err);
    // An output that cannot be read cannot be merged into without losing what it holds.
    if (err != 0 || o < 0) return failClosing(err);
    int copyErr = 0;
    int64_t c = copy->ReadAt(position, copyBlock.get(), kBlock, &copyErr);
    // A read of a damaged copy can block for long: a cancel that came
    // meanwhile is honoured before anything is written or counted.
    if (env_.cancelled && env_.cancelled()) {
      int ignored = 0;
      output->Close(&ignored);
      return MergeResult::Done;
    }

    if (copyErr != 0 && position < copySize) {
      // An unreadable block of the copy offers nothing; the rest of the copy
      // still can.
      const int64_t len = std::min(kBlock, copySize - position);
      if (env_.logDetail)
        env_.logDetail(FormatText(msg::strMergeBlockSkipped, std::to_string(position), FormatSize(len),
                                  SystemErrorText(copyErr)));
      // The output still grows to the copy's length.
      if (outputSize < position + len) {
        if (!output->SetLength(position + len, &err)) return failClosing(err);
        outputSize = position + len;
      }
      position += len;
      view.SetRowPercent(row_, PercentOf(position, copySize));
      st.BytesDone += len;
      view.SetOverallProgress(rmMerge, PercentOf(st.BytesDone, st.BytesTotal));
      continue;
    }
    if (copyErr != 0) c = 0;

    if (o + c == 0) return finish(false);
    if (c == 0) return finish(true);

    const int64_t taken = MergeBlock(outBlock.get(), o, copyBlock.get(), c);
    // Writing back a block that took nothing would change no byte.
    if (taken > 0) {
      if (!output->WriteAt(position, outBlock.get(), c, &err)) return failClosing(err);
      outputSize = std::max(outputSize, position + c);
    }
    position += c;
    exported_ += taken;
    st.ExportBytes += taken;
    st.RunExportBytes += taken;
    view.SetRowPercent(row_, PercentOf(position, copySize));
    view.SetRowExport(row_, exported_);
    st.BytesDone += c;
    view.SetOverallProgress(rmMerge, PercentOf(st.BytesDone, st.BytesTotal));
  }
  return finish(true);
}

}  // namespace gleaner
