#include "engine/merge_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/network_copy.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

MergeCopy::MergeCopy(const FileCopyContext& c, int row) : c_(c), record_(c.record), row_(row), books_(c.books) {}

MergeResult MergeCopy::Fail(std::string reason) {
  error_ = FileError{FileStep::Refused, 0, {}, std::move(reason)};
  return MergeResult::Error;
}

MergeResult MergeCopy::Fail(FileStep step, int err, const std::string& path) {
  error_ = FileError{step, err, path};
  return MergeResult::Error;
}

void MergeCopy::Publish(RunEvent e) {
  e.mode = RunMode::Merge;
  e.record = row_;
  c_.publish(std::move(e));
}

MergeResult MergeCopy::MergeBySectors(SourceFile& copy, DestFile& output, int64_t position, int64_t len, int64_t o,
                                      int64_t sector, unsigned char* out, unsigned char* data, int64_t* outputSize) {
  // Past the output's end the block holds nothing yet: an unreadable sector
  // there leaves zero bytes.
  if (o < len) std::memset(out + o, 0, static_cast<std::size_t>(len - o));
  int64_t taken = 0;
  int64_t badFrom = -1;
  int badErr = 0;
  auto reportBad = [&](int64_t upTo) {
    if (badFrom < 0) return;
    const int64_t n = upTo - badFrom;
    books_.MergeSkipped(n);
    if (c_.logDetail)
      c_.logDetail(FormatText(msg::MergeBlockSkipped, std::to_string(position + badFrom), FormatSize(n),
                                ErrnoText(badErr)));
    badFrom = -1;
  };
  for (int64_t off = 0; off < len;) {
    // Sectors lie at multiples of the sector size in the file.
    const int64_t end = std::min(len, ((position + off) / sector + 1) * sector - position);
    const int64_t want = end - off;
    int e = 0;
    int64_t n = copy.ReadAt(position + off, data + off, want, &e);
    if (e != 0 || n < 0) n = 0;
    if (n > 0) {
      reportBad(off);
      const int64_t have = std::clamp<int64_t>(o - off, 0, n);
      taken += MergeBlock(out + off, have, data + off, n);
    }
    if (n < want) {
      if (badFrom < 0) {
        badFrom = off + n;
        badErr = e ? e : EIO;
      }
    }
    off = end;
  }
  reportBad(len);
  if (taken > 0 || *outputSize < position + len) {
    int err = 0;
    if (!output.WriteAt(position, out, len, &err)) {
      lastErr_ = err;
      return MergeResult::Error;
    }
    *outputSize = std::max(*outputSize, position + len);
  }
  exported_ += taken;
  books_.Exported(taken);
  return MergeResult::Done;
}

MergeResult MergeCopy::Run(const std::string& copyPath, const std::string& outputPath) {
  FileLayer& files = c_.files;
  error_ = {};
  exported_ = 0;

  Publish({.what = ev::FileWorking{}});
  int64_t position = record_.ResumeOffset;

  // Merging into one of the copies would change a copy the user still relies on.
  if (copyPath == outputPath || files.SameFile(copyPath, outputPath))
    return Fail(TranslatedText(msg::MergeOutputIsCopy));

  int err = 0;
  std::unique_ptr<SourceFile> copy = files.OpenSource(copyPath, /*bypassCache=*/false, &err);
  if (!copy) return Fail(FileStep::OpenSource, err, copyPath);
  const int64_t copySize = copy->Size(&err);
  if (copySize < 0) return Fail(FileStep::OpenSource, err, copyPath);

  const bool outputExisted = files.Exists(outputPath);
  std::unique_ptr<DestFile> output = files.OpenDest(outputPath, DestOpen::OpenOrCreate, &err);
  if (!output) return Fail(FileStep::OpenDestination, err, outputPath);
  auto failClosing = [&](int e) {
    int ignored = 0;
    output->Close(&ignored);
    return Fail(FileStep::WriteDestination, e, outputPath);
  };
  if (!outputExisted && !output->SetLength(copySize, &err)) return failClosing(err);
  int64_t outputSize = output->Size(&err);
  if (outputSize < 0) return failClosing(err);
  const int64_t limit = std::max(copySize, outputSize);

  int sector = files.SectorSize(copyPath);
  if (sector <= 0) sector = 512;
  // Allocated once per call; one spare byte beyond the block length each.
  std::unique_ptr<unsigned char[]> copyBlock(new unsigned char[kBuffer]);
  std::unique_ptr<unsigned char[]> outBlock(new unsigned char[kBuffer]);

  auto finish = [&](bool countIt) {
    // A new output was its owner's alone while it grew; it takes the
    // permission bits of the copy it was made from (an existing one keeps its own).
    if (uint32_t mode = 0; !outputExisted && copy->Attributes(&mode, nullptr) && !output->SetPermissions(mode, &err))
      return failClosing(err);
    if (!output->Close(&err)) return Fail(FileStep::WriteDestination, err, outputPath);
    books_.Complete(row_, record_, false, countIt);
    return MergeResult::Done;
  };

  while (position < limit) {
    if (record_.Status == FileStatus::Paused) {
      record_.ResumeOffset = position;
      if (!output->Close(&err)) return Fail(FileStep::WriteDestination, err, outputPath);
      return MergeResult::Done;
    }
    if (c_.cancelled && c_.cancelled()) {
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
    if (c_.cancelled && c_.cancelled()) {
      int ignored = 0;
      output->Close(&ignored);
      return MergeResult::Done;
    }

    if (copyErr != 0 && position < copySize) {
      // A failed block read falls back to sector reads inside the block:
      // only what really does not read is skipped.
      const int64_t len = std::min(kBlock, copySize - position);
      const MergeResult r = MergeBySectors(*copy, *output, position, len, o, sector, outBlock.get(), copyBlock.get(),
                                           &outputSize);
      if (r == MergeResult::Error) return failClosing(lastErr_);
      position += len;
      books_.Passed(record_, len);
      books_.ShowExported(row_, exported_);
      books_.Progress(row_, PercentOf(position, copySize));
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
    books_.Exported(taken);
    books_.Passed(record_, c);
    books_.ShowExported(row_, exported_);
    books_.Progress(row_, PercentOf(position, copySize));
  }
  return finish(true);
}

}  // namespace gleaner
