// The copy of one file from a medium that may fail to read.
#include "engine/damaged_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/clean_stream.h"
#include "engine/copy_checks.h"
#include "engine/copy_map.h"
#include "engine/network_copy.h"
#include "engine/rescue_core.h"
#include "engine/file_copy_context.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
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

// An Append continues an existing file the program cannot tell is its own:
// all of it is read again from the source and compared with the copy (a
// file that matches only near its end is another file, or an older one),
// and the copy goes on from the first difference, or from where the source
// cannot be read (nothing past it is vouched for). How much was compared is
// said. Bad ranges the copy's map knows hold zero bytes, not the source's:
// they are neither read nor compared.
int64_t ContinuationPoint(const FileCopyContext& w, SourceFile& src, DestFile& dst, char* buffer, int64_t B, int64_t S,
                          int64_t resume, const std::string& destination, const std::vector<MapRange>& knownBad) {
  (void)S;
  int64_t compared = 0;
  auto said = [&](int64_t upTo) {
    w.logDetail(FormatText(msg::AppendCompared, FormatSize(compared), destination, std::to_string(upTo)));
    return upTo;
  };
  const int64_t from = 0;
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
    w.books.Moved(n);
    if (n <= 0 && err != 0) {
      w.logDetail(FormatText(msg::AppendUnchecked, destination, std::to_string(at), ErrnoText(err)));
      return said(at);
    }
    int derr = 0;
    const int64_t d = dst.ReadAt(at, have.data(), len, &derr);
    // Past the source's end (n short) counts as a difference too.
    int64_t same = 0;
    const int64_t both = std::min({n, d, len});
    while (same < both && buffer[same] == have[static_cast<std::size_t>(same)]) ++same;
    compared += same;
    if (same < len) {
      const int64_t first = at + same;
      w.logDetail(FormatText(msg::AppendDiffers, FormatSize(resume - first), destination, std::to_string(first)));
      return said(first);
    }
    at += len;
  }
  return said(resume);
}

// The copy is through: its full length, the source's attributes, the
// checks, and the record completed.
CopyResult FinishCopy(const FileCopyContext& w, FileRecord& rec, const DamagedCopyParams& p, SourceFile& src,
                      DestFile& dst, CopyMapKeeper& map, CopyChecks& checks, bool damaged, bool shrunk,
                      bool deliveredMore, char* buffer) {
  const int row = p.record;
  const int64_t size = p.size;
  auto writeFailed = [&](int e) {
    map.Stop(map.Map().GoodPrefix());
    w.failStep(row, FileError{FileStep::WriteDestination, e, p.destination});
    return CopyResult::Failed;
  };
  // Completion. A zero-filled bad range at the very end was never written:
  // the copy still gets the source's full length.
  int serr = 0;
  int64_t have = dst.Size(&serr);
  if (have >= 0 && have < size && !dst.SetLength(size, &serr)) return writeFailed(serr);
  if (int gerr = 0; !shrunk && src.Size(&gerr) > size) {
    // The source grew since the list was made: the copy holds its old size
    // only, so it is not complete (it is marked, its map says what is left).
    const int64_t now = src.Size(&gerr);
    dst.Close(&serr);
    map.Stop(size);
    w.failWith(row, FormatText(msg::SourceGrew, p.source, FormatSize(size), FormatSize(now)));
    return CopyResult::Failed;
  }
  if (!shrunk && SourceDeliversMore(src, size, deliveredMore, buffer)) {
    // A file whose reads go on past the size its file system gives (a size
    // of 0 with content, a source that never ends): the copy stops at that
    // size and is not called complete.
    dst.Close(&serr);
    map.Stop(size);
    w.failWith(row, FormatText(msg::LanFileError, p.source, FormatText(msg::DeliversPastSize, std::to_string(size))));
    return CopyResult::Failed;
  }
  // The source's permission bits (never wider) and modification time. A
  // damaged copy stays writable for its owner: a retry or an append writes
  // into it again (a read-only source, a disc, would make it read-only).
  uint32_t mode = 0;
  std::time_t mtime = 0;
  if (src.Attributes(&mode, &mtime)) {
    if (damaged) mode |= 0200;
    if (!dst.SetModificationTime(mtime, &serr) || !dst.SetPermissions(mode, &serr)) return writeFailed(serr);
  }
  // A damaged copy is on the disk before its map is written and before it
  // is renamed "!_" (a clean one is flushed with its file system at the
  // run's end, before the journal vouches for it).
  if (damaged && !dst.Sync(&serr)) return writeFailed(serr);
  if (!dst.Completed(&serr)) return writeFailed(serr);
  CopyLeft left;
  if (p.left) left.known = dst.Identity(&left.copy);  // nothing changes it before the close
  if (!dst.Close(&serr)) return writeFailed(serr);
  map.End();
  left.noMap = map.KnownAbsent();
  std::string sum;
  if (auto why = checks.Finish(size, &sum)) {
    w.failWith(row, *why);
    return CopyResult::Failed;
  }
  if (p.sum) *p.sum = sum;
  if (p.left) *p.left = left;

  rec.HadBadRanges = damaged;
  w.books.Complete(row, rec, damaged);
  return CopyResult::Complete;
}

// The read core's view of the run for one file: the counters, the events,
// the log, the map's saves and the checks of what went into the copy.
class CopyHost : public StreamHost {
 public:
  CopyHost(const FileCopyContext& w, FileRecord& rec, const DamagedCopyParams& p, CopyMapKeeper& map, CopyChecks& checks,
           int64_t from)
      : w_(w), books_(w.books), rec_(rec), p_(p), map_(map), checks_(checks), checkedTo_(from) {
    // A call counts the file's bad ranges anew, those its map carries too.
    books_.BeginFile(p.record);
  }

  bool Cancelled() override { return w_.cancelled(); }
  void Pause() override { w_.wait(p_.retryPauseMs); }
  void Passed(int64_t pos, const char* data, int64_t len, bool fresh) override {
    Count(pos, data, len, fresh, [&] { data ? checks_.Data(data, len) : checks_.Zeroes(len); });
  }
  void PassedLent(int64_t pos, const LentBytes& b, bool fresh) override {
    Count(pos, b.data, b.len, fresh, [&] { checks_.DataHeld(b.keep, b.data, b.len); });
  }
  template <typename Check>
  void Count(int64_t pos, const char* data, int64_t len, bool fresh, const Check& check) {
    if (data && p_.passes == CopyPasses::One) rec_.ResumeOffset += len;
    // The first pass reads in order: once a map of the copy is saved (it
    // tells a resume the holes behind), a resume may go on after the last
    // read; before, only after the copied head.
    if (data && p_.passes == CopyPasses::First) rec_.ResumeOffset = map_.Saved() ? pos + len : map_.Map().GoodPrefix();
    if (p_.pieces) {
      // Several passes: each piece kept for the comparison at the end.
      if (data) p_.pieces->Data(pos, data, len);
      else if (p_.copyAsIs) p_.pieces->Zeroes(pos, len);
    } else if (pos == checkedTo_) {
      check();
      checkedTo_ += len;
    } else if (checkedTo_ != INT64_MAX) {
      checks_.Unordered();
      checkedTo_ = INT64_MAX;
    }
    if (fresh) {
      books_.Passed(rec_, len);
    } else if (data) {
      books_.Moved(len);  // read again: the speed counts it, how far the task is does not
    }
  }
  void GaveUp(int64_t pos, int64_t len) override {
    map_.Bad(pos + len);
    if (p_.passes == CopyPasses::One) {
      Report(FormatText(msg::BadSector, pos, pos + len), pos, len);
    } else if (map_.Map().StatusAt(pos) == RescueMap::kNotTrimmed) {
      // Not bad yet: the third pass reads its sectors (the file's bad ranges
      // are told from its map once its last pass is through).
      w_.logDetail(FormatText(msg::BlockLeft, pos, pos + len));
    }
  }
  void Recovered(int64_t pos, int64_t len) override { w_.logDetail(FormatText(msg::RetryRecovered, pos, pos + len)); }
  void Unmapped(int64_t pos, int64_t len, int err) override {
    w_.logMessage(FormatText(msg::BlockMapUnreadable, pos, pos + len, ErrnoText(err)));
  }
  void DeviceReads(bool trusted) override { w_.logDetail(TranslatedText(trusted ? msg::DeviceReadsOn : msg::DeviceReadsOff)); }
  void Shrunk(int64_t now, int64_t pos) override {
    w_.logDetail(FormatText(msg::SourceShrunk, FormatSize(now), FormatSize(p_.size), std::to_string(pos)));
  }
  Go Stepped(int64_t pos) override {
    map_.Progress(pos);
    if (rec_.Status.load() == FileStatus::Paused || w_.cancelled()) {
      map_.Stop(pos);
      return rec_.Status.load() == FileStatus::Paused && !w_.stopping() ? Go::Paused : Go::Cancelled;
    }
    books_.Progress(p_.record, p_.size > 0 ? rec_.DoneCounted.load() * 100 / p_.size : 100);
    return Go::On;
  }
  // A bad range is reported: counters, event, log line.
  void Report(const std::string& m, int64_t start, int64_t len) {
    books_.BadRange(p_.record, rec_,
                    {.start = start,
                     .length = len,
                     .filePercent = p_.size > 0 ? (start + len) * 100 / p_.size : 100,
                     .text = m,
                     .sectorSize = p_.sectorSize});
  }
  int32_t BadCount() const { return books_.RangesOf(p_.record); }

 private:
  const FileCopyContext& w_;
  RunBooks& books_;
  FileRecord& rec_;
  const DamagedCopyParams& p_;
  CopyMapKeeper& map_;
  CopyChecks& checks_;
  int64_t checkedTo_;  // what went into the checks, in order (INT64_MAX: out of order)
};

// The passes of one call: the single pass from pos; the others over the
// whole map.
RescueCore::End RunPasses(RescueCore& core, const DamagedCopyParams& p, int64_t pos) {
  // What the loop gave up as whole blocks: every sector once on its own.
  const RescueCore::SectorRules once{.attempts = 1, .pause = false};
  switch (p.passes) {
    case CopyPasses::One: return core.Sweep(pos, p.size);
    case CopyPasses::First: return core.Skim(0, p.size, p.rate);  // what the map does not know
    case CopyPasses::Second: return core.SweepAreas(0, p.size);
    case CopyPasses::Third: break;
  }
  // Once more whole first (a sector that failed only for a while reads now).
  if (RescueCore::End e = core.Reread(0, p.size); e != RescueCore::End::Done) return e;
  if (RescueCore::End e = core.Trim(0, p.size, "*", once); e != RescueCore::End::Done) return e;
  return core.Scrape(0, p.size, once);
}

// The clean stretch this call starts with, streamed out of what the source
// read ahead: the single pass's from pos, the first pass's first untried area.
// Its grid is the core's: the blocks of the single pass, the large reads of the first.
StreamEnd StreamStart(SourceFile& src, DestFile& dst, RescueMap& map, StreamHost& host, const DamagedCopyParams& p,
                      int64_t pos, int64_t block, int64_t large) {
  switch (p.passes) {
    case CopyPasses::One: return StreamClean(src, dst, map, host, pos, p.size, block, nullptr);
    case CopyPasses::First:
      if (MapRange area; map.NextArea(0, "?", &area))
        return StreamClean(src, dst, map, host, area.pos, area.pos + area.size, large, p.rate);
      break;
    case CopyPasses::Second:
    case CopyPasses::Third: break;
  }
  return StreamEnd{.pos = pos};
}

// Whether a later pass has work in the map after this call's pass.
bool LeftForLater(const RescueMap& map, CopyPasses passes) {
  MapRange area;
  switch (passes) {
    case CopyPasses::First: return map.NextArea(0, "?*/", &area);
    case CopyPasses::Second: return map.NextArea(0, "*/", &area);
    default: return false;
  }
}

}  // namespace

namespace {

// The copy's files, opened, and where its map stands.
struct OpenedCopy {
  std::unique_ptr<SourceFile> src;
  std::unique_ptr<DestFile> dst;
  std::vector<MapRange> carried;  // bad ranges the copy's map knows from before
  int64_t resume = 0;
};

// Opens the source and the copy and begins the map (or takes the one the
// pass before left). Returns how the call ends when it cannot go on.
std::optional<CopyResult> OpenCopy(const FileCopyContext& w, const DamagedCopyParams& p, bool later,
                                   CopyMapKeeper& map, OpenedCopy* o) {
  FileRecord& rec = w.record;
  const int row = p.record;
  w.publish({.what = ev::FileWorking{}, .record = row});
  int err = 0;
  o->src = p.opened && *p.opened ? std::move(*p.opened) : w.files.OpenSource(p.source, true, &err);
  // An open or a read can block for minutes on a failing medium: a cancel that
  // came meanwhile is honoured before anything is written or counted.
  if (w.cancelled()) return CopyResult::Cancelled;
  if (!o->src) {
    // The file is unreadable as a whole: an error, not a copy made of bad ranges.
    w.failStep(row, FileError{FileStep::OpenSource, err, p.source});
    return CopyResult::Failed;
  }
  // Made anew where nothing was: created by this open or not at all.
  const bool createNew = p.destinationAbsent && rec.ResumeOffset.load() <= 0 && !later;
  if (!createNew && w.refuseSameFile(row, p.source, p.destination)) return CopyResult::Failed;
  if (p.mapAbsent && createNew) map.KnownNone();  // the caller knows none is beside it
  if (later && p.map) {
    // The first pass's map, kept in memory while the other files were read.
    map.Adopt(*p.map);
    o->resume = p.keepMap ? rec.ResumeOffset.load() : p.map->GoodPrefix();
  } else {
    o->resume = map.Begin(rec.ResumeOffset.load(), &o->carried, /*wholeMap=*/p.passes == CopyPasses::First);
  }
  rec.ResumeOffset = o->resume;
  const bool existing = o->resume > 0 || later;
  o->dst = w.files.OpenDest(
      p.destination, existing ? DestOpen::OpenExisting : createNew ? DestOpen::CreateNew : DestOpen::CreateTruncate, &err);
  if (!o->dst) {
    w.failStep(row, FileError{FileStep::OpenDestination, err, p.destination});
    return CopyResult::Failed;
  }
  if (!existing) rec.HadBadRanges = false;  // a copy made anew
  // What a map calls copied is on the disk before the map says so: a power
  // cut never leaves '+' over bytes that did not arrive.
  map.FlushCopyWith([dst = o->dst.get()] {
    int ignored = 0;  // a write that failed shows on the next write or the close
    if (dst->Flush(&ignored)) dst->Sync(&ignored);
  });
  return std::nullopt;
}

// One zeroed buffer for the whole call, aligned for the source.
std::unique_ptr<char, AlignedFree> NewBuffer(std::size_t align, int64_t want, std::size_t* bytes) {
  *bytes = (static_cast<std::size_t>(want) + align - 1) / align * align;
  std::unique_ptr<char, AlignedFree> buffer(static_cast<char*>(std::aligned_alloc(align, *bytes)));
  if (buffer) std::memset(buffer.get(), 0, *bytes);
  return buffer;
}

}  // namespace

CopyResult DamagedCopy(const FileCopyContext& w, const DamagedCopyParams& p) {
  FileRecord& rec = w.record;
  const int row = p.record;
  const int64_t S = p.sectorSize > 0 ? p.sectorSize : 512;
  const int64_t B = p.blockSize >= S ? p.blockSize : S;
  const int64_t size = p.size;
  const bool later = p.passes == CopyPasses::Second || p.passes == CopyPasses::Third;
  CopyMapKeeper map(w.sideFiles, p.keepMap, p.source, p.destination, p.size, S,
                    [&](const std::string& m) { w.logMessage(m); });
  // The map in memory, for the front end's live view of the file.
  if (w.publish)
    map.ShowLiveWith([&w, row](std::shared_ptr<const LiveMap> live) {
      w.publish({.what = ev::MapChanged{std::move(live)}, .record = row});
    });
  OpenedCopy o;
  if (std::optional<CopyResult> ended = OpenCopy(w, p, later, map, &o)) return *ended;
  SourceFile& src = *o.src;
  DestFile& dst = *o.dst;
  if (p.checkContinuation && o.resume > size) {
    int ignored = 0;
    dst.Close(&ignored);
    w.failWith(row, FormatText(msg::AppendLonger, p.destination, FormatSize(o.resume), FormatSize(size)));
    return CopyResult::Failed;
  }
  // The first pass reads larger pieces.
  std::size_t bufBytes = 0;
  const auto buffer = NewBuffer(src.ReadAlignment(), p.passes == CopyPasses::One ? B : std::max(B, kLargeRead / S * S),
                                &bufBytes);
  if (!buffer) {
    w.failStep(row, FileError{FileStep::WriteDestination, ENOMEM, p.destination});
    return CopyResult::Failed;
  }

  int64_t pos = o.resume;
  if (p.checkContinuation && o.resume > 0) {
    pos = ContinuationPoint(w, src, dst, buffer.get(), B, S, o.resume, p.destination, o.carried);
    rec.ResumeOffset = pos;
    // What the map knew past the first difference is read again.
    if (pos < o.resume) map.Rewind(pos, &o.carried);
  }
  // What the copy already holds is done, but was not read by this run; of
  // it, what this task read before a pause is counted already.
  // The first pass goes on from what the map knows, wherever that lies.
  if (!later) w.books.Held(rec, p.passes == CopyPasses::First ? size - map.Map().BytesWith(RescueMap::kUntried) : pos);
  CopyChecks checks(w.files, p.verify, p.sum != nullptr, p.destination, pos);
  if (p.pieces) checks.CompareWith(p.pieces, &map.Map());
  else if (later) checks.Unordered();
  CopyHost host(w, rec, p, map, checks, pos);
  // A continued copy keeps the bad ranges its map knows from before (told
  // now in one pass, with the file's others after its last pass else).
  if (p.passes == CopyPasses::One)
    for (const MapRange& r : o.carried) host.Report(FormatText(msg::MapKnownBad, r.pos, r.pos + r.size), r.pos, r.size);
  else if (p.knownBad && !later)
    *p.knownBad = o.carried;

  const RescueRules rules{.sector = S, .block = B, .attempts = p.attempts, .wholeBlocks = p.skipBlock,
                          .copyAsIs = p.copyAsIs, .mapChecks = p.passes != CopyPasses::One,
                          .deviceReads = p.passes != CopyPasses::One};
  RescueCore core(src, dst, map.Map(), rules, host, buffer.get(), static_cast<int64_t>(bufBytes));
  const StreamEnd streamed =
      StreamStart(src, dst, map.Map(), host, p, pos, B, RescueCore::SkimRead(B, S, static_cast<int64_t>(bufBytes)));
  const RescueCore::End end = streamed.end == RescueCore::End::Done ? RunPasses(core, p, streamed.pos) : streamed.end;
  switch (end) {
    case RescueCore::End::Done: break;
    case RescueCore::End::Paused: return CopyResult::Paused;
    case RescueCore::End::Cancelled: return CopyResult::Cancelled;
    case RescueCore::End::WriteFailed:
      map.Stop(map.Map().GoodPrefix());
      w.failStep(row, FileError{FileStep::WriteDestination,
                                streamed.end == end ? streamed.writeError : core.WriteError(), p.destination});
      return CopyResult::Failed;
  }
  if (LeftForLater(map.Map(), p.passes)) {
    // Areas left for a later pass: the copy waits for it, the map saved
    // (when kept) and held for it in memory.
    int ignored = 0;
    map.Stop(size);
    dst.Close(&ignored);
    if (p.map) *p.map = map.Map();
    return CopyResult::Later;
  }
  if (p.passes != CopyPasses::One) w.books.BadAreas(row, rec, map.Map(), S, p.knownBad ? *p.knownBad : o.carried);
  // After several passes the map tells what the copy lacks.
  const bool damaged = later ? p.hadBadBefore || map.Map().BytesWith(RescueMap::kGood) < size
                             : host.BadCount() > 0 || rec.HadBadRanges.load();
  return FinishCopy(w, rec, p, src, dst, map, checks, damaged, core.ShrunkTo() >= 0,
                    core.DeliveredMore() || streamed.deliveredMore, buffer.get());
}

}  // namespace gleaner
