// The retry task: for each earlier copy, the ranges its rescue map does not
// hold are read again from the source: untried ones in blocks with sector
// steps, every other one sector by sector from both edges, then each sector
// between, all with the attempts and the pause whatever the copy mode; what
// reads now is written into the copy and the map is updated. A copy with nothing left loses its "!_"
// mark and its map.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/checksum_list.h"
#include "engine/rescue_core.h"
#include "engine/rescue_map.h"
#include "engine/retry_checks.h"
#include "engine/worker.h"
#include "util/utils.h"

namespace gleaner {

namespace {

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

// What a retry reads again: given-up and never-tried ranges.
std::vector<MapRange> Missing(const RescueMap& m) {
  std::vector<MapRange> out;
  for (const MapRange& r : m.Ranges())
    if (r.status != RescueMap::kGood) out.push_back(r);
  return out;
}

class RetryFile : public RescueHost {
 public:
  RetryFile(const FileCopyContext& c, const JobSettings& js, int row)
      : w_(c), js_(js), books_(c.books), row_(row), rec_(c.record) {}
  // false when the run was cancelled.
  bool Run();

  // The read core's view of the run.
  bool Cancelled() override { return w_.cancelled(); }
  void Pause() override { w_.wait(js_.copy_interval); }
  void Passed(int64_t, const char*, int64_t len, bool) override {
    done_ += len;
    books_.Passed(rec_, len);
  }
  // What stays bad is told from the map once the file is through.
  void GaveUp(int64_t, int64_t) override {}
  void Recovered(int64_t pos, int64_t len) override {
    w_.logDetail(FormatText(msg::RetryRecovered, pos, pos + len));
  }
  void Shrunk(int64_t now, int64_t pos) override {
    w_.logDetail(FormatText(msg::SourceShrunk, FormatSize(now), FormatSize(map_.Size()), std::to_string(pos)));
  }
  void Unmapped(int64_t pos, int64_t len, int err) override {
    w_.logMessage(FormatText(msg::BlockMapUnreadable, pos, pos + len, ErrnoText(err)));
  }
  void DeviceReads(bool trusted) override { w_.logDetail(TranslatedText(trusted ? msg::DeviceReadsOn : msg::DeviceReadsOff)); }
  Go Stepped(int64_t pos) override;

 private:
  // Every area the map does not call copied: the untried ones in blocks with
  // sector steps, then every other one sector by sector from both edges and
  // what lies between, each sector with the attempts and the pause.
  RescueCore::End Passes(RescueCore& core);
  void SaveMap(char status);

  const FileCopyContext& w_;
  const JobSettings& js_;
  RunBooks& books_;
  int row_;
  FileRecord& rec_;
  RescueMap map_;
  std::string mapPath_;
  DestFile* dst_ = nullptr;
  int64_t S_ = 512, B_ = 5120, R_ = 1;
  int64_t done_ = 0;  // bytes of this file retried so far
  int64_t toDo_ = 0;
  std::chrono::steady_clock::time_point nextSave_{};
};

void RetryFile::SaveMap(char status) {
  int err = 0;
  if (!SaveRescueMap(w_.sideFiles, mapPath_, map_, &err))
    w_.logMessage(FormatText(msg::MapSaveFailed, mapPath_, ErrnoText(err)));
  nextSave_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  (void)status;
}


RescueHost::Go RetryFile::Stepped(int64_t pos) {
  if (std::chrono::steady_clock::now() >= nextSave_) {
    // The map calls copied only what is on the disk: a power cut never
    // leaves '+' over bytes it took. A failed flush keeps the last map.
    int err = 0;
    if (dst_->Sync(&err)) {
      map_.currentPos = pos;
      SaveMap('-');
    } else {
      nextSave_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    }
  }
  if (rec_.Status.load() == FileStatus::Paused || w_.cancelled()) return Go::Paused;
  books_.Progress(row_, toDo_ > 0 ? done_ * 100 / toDo_ : 100);
  return Go::On;
}

RescueCore::End RetryFile::Passes(RescueCore& core) {
  using End = RescueCore::End;
  const int64_t size = map_.Size();
  // The areas given up before: the sweep's own give-ups had their attempts.
  std::vector<MapRange> before;
  MapRange a;
  for (int64_t at = 0; map_.NextArea(at, "*-", &a); at = a.pos + a.size) before.push_back(a);
  if (End e = core.SweepAreas(0, size); e != End::Done) return e;
  const RescueCore::SectorRules each{.attempts = R_, .pause = true};
  for (const MapRange& r : before)
    if (End e = core.Trim(r.pos, r.pos + r.size, "*-", each); e != End::Done) return e;
  return core.Scrape(0, size, each);
}

bool RetryFile::Run() {
  const std::string copyPath = rec_.CopyPath;
  const std::string source = rec_.SourcePath;
  w_.publish({.what = ev::FileWorking{}, .record = row_});
  w_.logMessage(FormatText(msg::RetryingFile, copyPath, source));

  mapPath_ = MapPathFor(copyPath);
  std::string why;
  if (!LoadRescueMap(w_.files, mapPath_, &map_, &why)) {
    w_.failWith(row_, FormatText(msg::RetryNoMap, copyPath, why));
    return true;
  }
  int err = 0;
  std::unique_ptr<SourceFile> src = w_.files.OpenSource(source, true, &err);
  if (!src) {
    w_.failStep(row_, FileError{FileStep::OpenSource, err, source});
    return true;
  }
  if (w_.refuseSameFile(row_, source, copyPath)) return true;
  std::unique_ptr<DestFile> dst = w_.files.OpenDest(copyPath, DestOpen::OpenExisting, &err);
  if (!dst) {
    w_.failStep(row_, FileError{FileStep::OpenDestination, err, copyPath});
    return true;
  }

  // Nothing is written into a copy whose map or source is not its own.
  if (auto refused = CheckRetryInput(*src, source, *dst, copyPath, map_)) {
    int ignored = 0;
    dst->Close(&ignored);
    w_.failWith(row_, FormatText(msg::RetryRefused, copyPath, *refused));
    return true;
  }
  S_ = map_.sectorSize > 0 ? map_.sectorSize : 512;
  B_ = S_ * SectorsPerBlock(js_.damages);
  R_ = js_.copy_count < 1 ? 1 : js_.copy_count;
  const std::vector<MapRange> missing = Missing(map_);
  toDo_ = 0;
  for (const MapRange& r : missing) toDo_ += r.size;

  const std::size_t align = src->ReadAlignment();
  const std::size_t bufBytes = (static_cast<std::size_t>(B_) + align - 1) / align * align;
  std::unique_ptr<char, AlignedFree> buffer(static_cast<char*>(std::aligned_alloc(align, bufBytes)));
  if (!buffer) {
    w_.failStep(row_, FileError{FileStep::WriteDestination, ENOMEM, copyPath});
    return true;
  }
  std::memset(buffer.get(), 0, bufBytes);
  map_.currentStatus = '-';
  nextSave_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);

  // A sector given up again is written again as it was (zero bytes, or left
  // a gap); the retry never reads the ranges the map calls copied.
  const RescueRules rules{.sector = S_, .block = B_, .attempts = R_, .wholeBlocks = false,
                          .copyAsIs = js_.copy_mode, .exactReads = true, .mapChecks = true, .deviceReads = true};
  dst_ = dst.get();
  RescueCore core(*src, *dst, map_, rules, *this, buffer.get(), static_cast<int64_t>(bufBytes));
  const RescueCore::End end = Passes(core);
  if (end == RescueCore::End::WriteFailed) {
    w_.failStep(row_, FileError{FileStep::WriteDestination, core.WriteError(), copyPath});
  }
  if (end != RescueCore::End::Done) {
    int ignored = 0;
    const bool synced = dst->Sync(&ignored);
    dst->Close(&ignored);
    if (synced) SaveMap('-');
    return end == RescueCore::End::WriteFailed || !w_.stopping();
  }

  // The copy keeps the source's full length.
  int64_t have = dst->Size(&err);
  if (have >= 0 && have < map_.Size() && !dst->SetLength(map_.Size(), &err)) {
    w_.failStep(row_, FileError{FileStep::WriteDestination, err, copyPath});
    return true;
  }
  // On the disk before its map says so, or goes with its mark.
  if (!dst->Sync(&err) || !dst->Close(&err)) {
    w_.failStep(row_, FileError{FileStep::WriteDestination, err, copyPath});
    int ignored = 0;
    dst->Close(&ignored);
    return true;
  }

  const bool allRead = map_.BytesWith(RescueMap::kGood) == map_.Size();
  if (allRead) {
    w_.sideFiles.Remove(mapPath_);
    const std::string name = RunWorker::FileNameOf(copyPath);
    std::string whole = copyPath;
    if (name.rfind("!_", 0) == 0 && name.size() > 2) {
      const std::string plain = RunWorker::FolderOf(copyPath) + name.substr(2);
      // An unmarked file of that name is someone else's: the mark stays then.
      if (!w_.files.Exists(plain) && w_.files.Rename(copyPath, plain)) whole = plain;
    }
    // Whole now: listed with the task's other clean copies.
    if (js_.checksum_list) {
      const std::optional<std::string> sum = FileSha256(w_.files, whole);
      std::optional<std::string> why = sum ? ListCopy(w_.sideFiles, whole, *sum) : std::nullopt;
      if (why) w_.logMessage(*why);
    }
    w_.logMessage(FormatText(msg::RetryAllRead, copyPath));
  } else {
    map_.currentPos = map_.Size();
    map_.currentStatus = '+';
    SaveMap('+');
  }
  books_.BadAreas(row_, rec_, map_, S_);
  books_.Complete(row_, rec_, !allRead);
  return true;
}

// The retry task: the copy task's opening and closing around the copies.
class RetryTask : public TaskWalk {
 public:
  explicit RetryTask(RunWorker& w) : w_(w) {}
  void Begin() override { BeginCopyFigures(w_, w_.State().BytesTotal.load()); }
  bool Records(RunWorker& w) override {
    RunState& s = w_.State();
    JobList& jobs = *w_.Ctx().jobs;
    // Progress and what is left count the bytes to read again, not the
    // copies' sizes (a copy a resumed task completed before is not left).
    int64_t total = 0;
    int64_t left = 0;
    std::vector<int64_t> weights(static_cast<std::size_t>(jobs.Count()), 0);
    for (int i = 0; i < jobs.Count(); ++i) {
      RescueMap m;
      if (LoadRescueMap(w_.Files(), MapPathFor(jobs.At(i).CopyPath), &m, nullptr)) {
        TileMapToCopy(m, w_.Files().FileSize(jobs.At(i).CopyPath));
        for (const MapRange& r : Missing(m)) weights[static_cast<std::size_t>(i)] += r.size;
      }
      total += weights[static_cast<std::size_t>(i)];
      if (jobs.At(i).Status.load() != FileStatus::Complete) left += weights[static_cast<std::size_t>(i)];
    }
    s.BytesTotal = total;
    w_.Books().SetLeft(s.CopyFilesLeft.load(), left);
    w_.Books().SetWeights(std::move(weights));
    return TaskWalk::Records(w);
  }
  bool Step(int record) override {
    w_.Books().BeginFile(record);
    if (!w_.EnterRecord(record)) return true;
    const FileCopyContext context = w_.CopyContextFor(w_.Ctx().jobs->At(record));
    RetryFile file(context, w_.Settings(), record);
    if (!file.Run()) return false;
    w_.LeaveRecord(record, true);
    return true;
  }
  std::vector<std::string> ClosingFigures() override { return CopyClosingFigures(w_); }

 private:
  RunWorker& w_;
};

}  // namespace

// The walk keeps a reference to w, so the worker must outlive it.
std::unique_ptr<TaskWalk> MakeRetryWalk(RunWorker& w) { return std::make_unique<RetryTask>(w); }

}  // namespace gleaner
