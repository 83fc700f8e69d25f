// The copy of one file from a medium that may fail to read.
#include "engine/damaged_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/copy_checks.h"
#include "engine/copy_map.h"
#include "engine/network_copy.h"
#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

namespace {

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

// Whether reads of src go on past `size` while its file system still says
// the file is no longer than that (a file that grew since is just larger).
// A read that delivered more tells so already; a file of size 0, never read,
// gets one aligned read (into buf, at least ReadAlignment() bytes).
bool SourceDeliversMore(SourceFile& src, int64_t size, bool deliveredMore, char* buf) {
  if (!deliveredMore && size != 0) return false;
  int err = 0;
  const int64_t now = src.Size(&err);
  if (now < 0 || now > size) return false;
  if (deliveredMore) return true;
  return src.ReadAt(0, buf, static_cast<int64_t>(src.ReadAlignment()), &err) > 0;
}

// An Append continues an existing copy. The last kContinuationWindow bytes
// before the resume point are read again from the source and compared with
// the copy; the copy goes on from the first difference (so a copy holding
// other data is rewritten, not extended). Where the source cannot be read
// there, the check is skipped and said. Bad ranges the copy's map knows
// hold zero bytes, not the source's: they are neither read nor compared.
int64_t ContinuationPoint(RunWorker& w, SourceFile& src, DestFile& dst, char* buffer, int64_t B, int64_t S,
                          int64_t resume, const std::string& destination, const std::vector<MapRange>& knownBad) {
  const int64_t from = std::max<int64_t>(0, resume - kContinuationWindow) / S * S;
  std::vector<char> have(static_cast<std::size_t>(B));
  for (int64_t at = from; at < resume;) {
    int64_t len = std::min(B, resume - at);
    bool skip = false;
    for (const MapRange& r : knownBad) {
      if (at >= r.pos && at < r.pos + r.size) {
        at = r.pos + r.size;
        skip = true;
        break;
      }
      if (r.pos > at && r.pos < at + len) len = r.pos - at;
    }
    if (skip) continue;
    int err = 0;
    const int64_t n = src.ReadAt(at, buffer, len, &err);
    // Not progress, but what the medium delivered to this run: the speed counts it.
    w.Books().Moved(n);
    if (n <= 0 && err != 0) {
      w.LogDetail(FormatText(msg::AppendUnchecked, destination, std::to_string(resume), ErrnoText(err)));
      return resume;
    }
    int derr = 0;
    const int64_t d = dst.ReadAt(at, have.data(), len, &derr);
    // Past the source's end (n short) counts as a difference too.
    int64_t same = 0;
    const int64_t both = std::min({n, d, len});
    while (same < both && buffer[same] == have[static_cast<std::size_t>(same)]) ++same;
    if (same < len) {
      const int64_t first = at + same;
      w.LogDetail(FormatText(msg::AppendDiffers, FormatSize(resume - first), destination, std::to_string(first)));
      return first;
    }
    at += len;
  }
  return resume;
}

}  // namespace

CopyResult DamagedCopy(RunWorker& w, const DamagedCopyParams& p) {
  RunBooks& books = w.Books();
  FileRecord& rec = *w.State().CurrentRecord.load();
  const int row = p.record;

  // Opening.
  w.Publish({.what = ev::FileWorking{}, .record = row});

  int err = 0;
  std::unique_ptr<SourceFile> src = w.Files().OpenSource(p.source, true, &err);
  // An open or a read can block for minutes on a failing medium: a cancel that
  // came meanwhile is honoured before anything is written or counted.
  if (w.Cancelled()) return CopyResult::Cancelled;
  if (!src) {
    // The file is unreadable as a whole: an error, not a copy made of bad ranges.
    w.MarkFileError(row, FileError{FileStep::OpenSource, err, p.source});
    return CopyResult::Failed;
  }
  if (w.RefuseSameFile(row, p.source, p.destination)) return CopyResult::Failed;

  const int64_t S = p.sectorSize > 0 ? p.sectorSize : 512;
  CopyMapKeeper map(w.SideFiles(), p.keepMap, p.source, p.destination, p.size, S,
                    [&](const std::string& m) { w.LogMessage(m); });
  std::vector<MapRange> carried;
  const int64_t resume = map.Begin(rec.ResumeOffset.load(), &carried);
  rec.ResumeOffset = resume;
  std::unique_ptr<DestFile> dst =
      w.Files().OpenDest(p.destination, resume > 0 ? DestOpen::OpenExisting : DestOpen::CreateTruncate, &err);
  if (!dst) {
    w.MarkFileError(row, FileError{FileStep::OpenDestination, err, p.destination});
    return CopyResult::Failed;
  }
  if (resume == 0) rec.HadBadRanges = false;  // a copy made anew
  map.FlushCopyWith([&dst] {
    int ignored = 0;  // a write that failed shows on the next write or the close
    dst->Flush(&ignored);
  });

  const int64_t B = p.blockSize >= S ? p.blockSize : S;
  const int64_t R = p.attempts < 1 ? 1 : p.attempts;
  const int64_t size = p.size;

  if (p.checkContinuation && resume > size) {
    int ignored = 0;
    dst->Close(&ignored);
    w.MarkFileError(row, FormatText(msg::AppendLonger, p.destination, FormatSize(resume), FormatSize(size)));
    return CopyResult::Failed;
  }

  // One buffer for the whole call. A failed read delivers nothing and may
  // leave the buffer as the last good read filled it, so what a read did not
  // fill is zeroed before it is written: "as is" never writes bytes from
  // another place in the file.
  const std::size_t align = src->ReadAlignment();
  const std::size_t bufBytes = (static_cast<std::size_t>(B) + align - 1) / align * align;
  std::unique_ptr<char, AlignedFree> buffer(static_cast<char*>(std::aligned_alloc(align, bufBytes)));
  if (!buffer) {
    w.MarkFileError(row, FileError{FileStep::WriteDestination, ENOMEM, p.destination});
    return CopyResult::Failed;
  }
  std::memset(buffer.get(), 0, bufBytes);

  int64_t pos = resume;
  if (p.checkContinuation && resume > 0) {
    pos = ContinuationPoint(w, *src, *dst, buffer.get(), B, S, resume, p.destination, carried);
    rec.ResumeOffset = pos;
    // What the map knew past the first difference is read again.
    if (pos < resume) map.Rewind(pos, &carried);
  }
  // What the copy already holds is done, but was not read by this run; of
  // it, what this task read before a pause is counted already.
  books.Held(rec, pos);
  CopyChecks checks(w.Files(), p.verify, p.sum != nullptr, p.destination, pos);
  int64_t unit = B;
  int64_t fails = 0;
  int32_t steps = 1;
  bool declared = false;
  bool deliveredMore = false;
  books.BeginFile(row);

  auto writeFailed = [&](int e) {
    map.Stop(pos);
    w.MarkFileError(row, FileError{FileStep::WriteDestination, e, p.destination});
    return CopyResult::Failed;
  };

  auto reportBad = [&](const std::string& m, int64_t start, int64_t len) {
    books.BadRange(row, rec, start, len, size > 0 ? (start + len) * 100 / size : 100, m);
  };
  // A continued copy keeps the bad ranges its map knows from before.
  for (const MapRange& r : carried) reportBad(FormatText(msg::MapKnownBad, r.pos, r.pos + r.size), r.pos, r.size);

  // Gives up [pos, pos + len) as one bad range: zero bytes written ("as is")
  // or a gap, reported as a range. False on a write failure (lastWriteErr).
  int lastWriteErr = 0;
  auto declareBad = [&](int64_t len) {
    const int64_t start = pos;
    if (p.copyAsIs) {
      // Allocated zero bytes, where zero-fill leaves a gap.
      std::memset(buffer.get(), 0, static_cast<std::size_t>(std::min(len, B)));
      for (int64_t at = 0; at < len; at += B) {
        if (!dst->WriteAt(pos + at, buffer.get(), std::min(B, len - at), &lastWriteErr)) return false;
      }
    }
    checks.Zeroes(len);  // either way the copy reads zero bytes there
    pos += len;
    books.Passed(rec, len);
    map.Bad(start, len);
    reportBad(FormatText(msg::BadSector, start, start + len), start, len);
    return true;
  };

  constexpr int64_t kSizeCheckEvery = 1 << 20;
  int64_t nextSizeCheck = pos;
  while (pos < size) {
    int rerr = 0;
    int64_t n = src->ReadAt(pos, buffer.get(), unit, &rerr);
    if (w.Cancelled()) return CopyResult::Cancelled;
    if (n < 0) n = 0;
    if (n > unit) n = unit;
    if (n > size - pos) {
      n = size - pos;  // never past the size: a source that delivers more is looked at below
      deliveredMore = true;
    }
    if (n > 0) {
      int werr = 0;
      if (!dst->WriteAt(pos, buffer.get(), n, &werr)) return writeFailed(werr);
      checks.Data(buffer.get(), n);
      pos += n;
      books.Passed(rec, n);
      rec.ResumeOffset += n;
      fails = 0;
    } else {
      // A source that shrank since the list was made: its missing tail is
      // one bad range up to the recorded size, declared at once instead of
      // sector by sector with a pause each. A read past the end delivers
      // nothing without an error; after a read error the size is asked only
      // once per kSizeCheckEvery bytes the copy moves on (it costs a round
      // trip on FUSE and network file systems, as much as a read).
      int serr = 0;
      int64_t now = -1;
      if (rerr == 0 || pos >= nextSizeCheck) {
        nextSizeCheck = pos + kSizeCheckEvery;
        now = src->Size(&serr);
      }
      if (now >= 0 && now <= pos) {
        w.LogDetail(FormatText(msg::SourceShrunk, FormatSize(now), FormatSize(size), std::to_string(pos)));
        if (!declareBad(size - pos)) return writeFailed(lastWriteErr);
        unit = B;
        steps = 1;
        continue;
      }
      if (!p.skipBlock) unit = S;
      fails += 1;
      declared = false;
      if (fails == R) {
        int64_t len = unit < size - pos ? unit : size - pos;
        unit = len;
        if (!declareBad(len)) return writeFailed(lastWriteErr);
        fails = 0;
        declared = true;
      }
      w.Wait(p.retryPauseMs);
    }
    if (unit == S && declared) steps += 1;
    if (B / S == steps) {
      steps = 1;
      unit = B;
    }
    map.Progress(pos);
    if (rec.Status.load() == FileStatus::Paused) {
      map.Stop(pos);
      return CopyResult::Paused;
    }
    if (w.Cancelled()) {
      map.Stop(pos);
      return CopyResult::Cancelled;
    }

    books.Progress(row, pos * 100 / size);
  }

  // Completion. A zero-filled bad range at the very end was never written:
  // the copy still gets the source's full length.
  int serr = 0;
  int64_t have = dst->Size(&serr);
  if (have >= 0 && have < size && !dst->SetLength(size, &serr)) return writeFailed(serr);
  if (SourceDeliversMore(*src, size, deliveredMore, buffer.get())) {
    // A file whose reads go on past the size its file system gives (a size
    // of 0 with content, a source that never ends): the copy stops at that
    // size and is not called complete.
    dst->Close(&serr);
    map.Stop(pos);
    w.MarkFileError(row, FormatText(msg::LanFileError, p.source, FormatText(msg::DeliversPastSize, std::to_string(size))));
    return CopyResult::Failed;
  }
  // The source's permission bits (never wider) and modification time. A
  // damaged copy stays writable for its owner: a retry or an append writes
  // into it again (a read-only source, a disc, would make it read-only).
  uint32_t mode = 0;
  std::time_t mtime = 0;
  if (src->Attributes(&mode, &mtime)) {
    if (rec.HadBadRanges.load()) mode |= 0200;
    if (!dst->SetModificationTime(mtime, &serr) || !dst->SetPermissions(mode, &serr)) return writeFailed(serr);
  }
  if (!dst->Completed(&serr) || !dst->Close(&serr)) return writeFailed(serr);
  src.reset();
  map.End();
  std::string sum;
  if (auto why = checks.Finish(size, &sum)) {
    w.MarkFileError(row, *why);
    return CopyResult::Failed;
  }
  if (p.sum) *p.sum = sum;

  books.Complete(row, rec, rec.HadBadRanges.load());
  return CopyResult::Complete;
}

}  // namespace gleaner
