// The copy of one file from a medium that may fail to read.
#include "engine/damaged_copy.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

namespace {

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

std::string ErrText(int err) { return std::strerror(err ? err : EIO); }

}  // namespace

CopyResult DamagedCopy(copier& w, const DamagedCopyParams& p) {
  RunState& s = w.State();
  RunView& view = w.View();
  TFileInf& rec = *s.CurrentRecord.load();
  const int row = p.record;

  // Opening.
  view.SetRowStatus(row, msg::Stat_4);
  view.SetRowIcon(row, 0);
  view.RestyleRow(row);

  int err = 0;
  std::unique_ptr<SourceFile> src = w.Files().OpenSource(p.source, true, &err);
  if (!src) {
    // The file is unreadable as a whole: an error, not a copy made of bad ranges.
    w.MarkFileError(row, FormatText(msg::strErrSourceOpen, p.source, ErrText(err)));
    return CopyResult::Failed;
  }
  if (w.RefuseSameFile(row, p.source, p.destination)) return CopyResult::Failed;

  const int64_t resume = rec.ResumeOffset.load();
  std::unique_ptr<DestFile> dst =
      w.Files().OpenDest(p.destination, resume > 0 ? DestOpen::OpenExisting : DestOpen::CreateTruncate, &err);
  if (!dst) {
    w.MarkFileError(row, FormatText(msg::strErrDestOpen, p.destination, ErrText(err)));
    return CopyResult::Failed;
  }
  if (resume > 0) s.BytesDone += resume;

  const int64_t S = p.sectorSize > 0 ? p.sectorSize : 512;
  const int64_t B = p.blockSize >= S ? p.blockSize : S;
  const int64_t R = p.attempts < 1 ? 1 : p.attempts;
  const int64_t size = p.size;

  // One buffer for the whole call, never cleared between reads: a bad range
  // copied as it is takes what the failed read left in it.
  const std::size_t align = src->ReadAlignment();
  const std::size_t bufBytes = (static_cast<std::size_t>(B) + align - 1) / align * align;
  std::unique_ptr<char, AlignedFree> buffer(static_cast<char*>(std::aligned_alloc(align, bufBytes)));
  if (!buffer) {
    w.MarkFileError(row, FormatText(msg::strErrDestWrite, p.destination, ErrText(ENOMEM)));
    return CopyResult::Failed;
  }
  std::memset(buffer.get(), 0, bufBytes);

  int64_t pos = resume;
  int64_t unit = B;
  int64_t fails = 0;
  int32_t steps = 1;
  bool declared = false;
  int32_t badCount = 0;

  auto writeFailed = [&](int e) {
    w.MarkFileError(row, FormatText(msg::strErrDestWrite, p.destination, ErrText(e)));
    return CopyResult::Failed;
  };

  while (pos < size) {
    int rerr = 0;
    int64_t n = src->ReadAt(pos, buffer.get(), unit, &rerr);
    if (n < 0) n = 0;
    if (n > unit) n = unit;
    if (n > 0) {
      int werr = 0;
      if (!dst->WriteAt(pos, buffer.get(), n, &werr)) return writeFailed(werr);
      pos += n;
      s.BytesDone += n;
      rec.ResumeOffset += n;
      fails = 0;
    } else {
      if (!p.skipBlock) unit = S;
      fails += 1;
      declared = false;
      if (fails == R) {
        int64_t len = unit < size - pos ? unit : size - pos;
        unit = len;
        const int64_t start = pos;
        if (p.copyAsIs) {
          int werr = 0;
          if (!dst->WriteAt(pos, buffer.get(), len, &werr)) return writeFailed(werr);
        }
        pos += len;
        s.BytesDone += len;
        badCount += 1;
        s.RunBadSectors += 1;
        s.BadSectors += 1;
        view.SetBadSectorsLine(fmt::sprintf("%d (%s)", s.RunBadSectors.load(),
                                            FormatSize(static_cast<int64_t>(s.RunBadSectors.load()) * len)));
        const std::string m = FormatText(msg::strBadSector, start, start + len);
        w.Event(m, true);
        view.AddChildRow(row, {m, std::to_string(pos * 100 / size) + "%", FormatSize(len)});
        w.LogLine("   # " + m);
        view.SetRowCount(row, badCount);
        fails = 0;
        declared = true;
        view.RestyleRow(row);
      }
      w.Wait(p.retryPauseMs);
    }
    if (unit == S && declared) steps += 1;
    if (B / S == steps) {
      steps = 1;
      unit = B;
    }
    if (rec.Status.load() == fsPaused) return CopyResult::Paused;
    if (w.Cancelled()) return CopyResult::Cancelled;

    view.SetRowPercent(row, pos * 100 / size);
    int64_t total = s.BytesTotal.load();
    int64_t done = s.BytesDone.load();
    int64_t percent = total > 0 ? done * 100 / total : 0;
    view.SetOverallProgress(rmCopy, percent < 0 ? 0 : (percent > 100 ? 100 : percent));
  }

  // Completion. A zero-filled bad range at the very end was never written:
  // the copy still gets the source's full length.
  int serr = 0;
  int64_t have = dst->Size(&serr);
  if (have >= 0 && have < size && !dst->SetLength(size, &serr)) return writeFailed(serr);
  if (!dst->Completed(&serr) || !dst->Close(&serr)) return writeFailed(serr);
  src.reset();

  rec.Status = fsComplete;
  s.FilesCopied += 1;
  s.CopyFilesLeft -= 1;
  s.CopyBytesLeft -= rec.Size;
  view.SetTotalsLine(rmCopy,
                     FormatText(msg::strTotalFilesProgress, s.FilesTotal.load(), FormatSize(s.BytesTotal.load()),
                                s.CopyFilesLeft.load(), FormatSize(s.CopyBytesLeft.load())));
  view.SetRowPercent(row, 100);
  view.SetRowStatus(row, msg::Stat_3);
  view.SetRowIcon(row, 1);
  if (badCount > 0) {
    s.FileHadBadSectors = true;
    s.FilesWithBadSectors += 1;
  }
  view.RestyleRow(row);
  return CopyResult::Complete;
}

}  // namespace gleaner
