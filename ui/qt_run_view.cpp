#include "ui/qt_run_view.h"

#include <chrono>

#include <fmt/printf.h>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/block_map.h"
#include "util/utils.h"
#include "util/qt/text_conv.h"

namespace gleaner {
namespace {

// Drains are at most this often, so a worker posting a million updates wakes
// the UI thread 10 times a second, not a million times; each drain repaints
// what changed (a file's first child row repaints its whole list), and on a
// run over many small files that painting, more often, took CPU time the
// copy needs. Ten times a second still reads as live.
constexpr int kDrainDelayMs = 100;


int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

QtRunView::QtRunView(RunViewSink& sink, QObject* parent) : QObject(parent), sink_(sink) {
  drainTimer_.setSingleShot(true);
  drainTimer_.setInterval(kDrainDelayMs);
  connect(&drainTimer_, &QTimer::timeout, this, &QtRunView::Drain);
}

QtRunView::~QtRunView() = default;

// ---- posting (any thread) ----

void QtRunView::WakeLocked(bool* wake) {
  if (!pending_) {
    pending_ = true;
    *wake = true;
  }
}

void QtRunView::PostOrdered(Request&& r) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(r));
    ++epoch_;
    WakeLocked(&wake);
  }
  if (wake) QMetaObject::invokeMethod(this, &QtRunView::ScheduleDrain, Qt::QueuedConnection);
}

void QtRunView::PostLatest(Request&& r) {
  const uint64_t key = (static_cast<uint64_t>(r.op) << 32) | static_cast<uint32_t>(r.id);
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = slots_.try_emplace(key, Slot{queue_.size(), epoch_});
    if (!inserted && it->second.epoch == epoch_) {
      Request& slot = queue_[it->second.index];
      slot.a = r.a;
      slot.b = r.b;
      slot.s1.assign(r.s1);
    } else {
      it->second = Slot{queue_.size(), epoch_};
      queue_.push_back(std::move(r));
    }
    WakeLocked(&wake);
  }
  if (wake) QMetaObject::invokeMethod(this, &QtRunView::ScheduleDrain, Qt::QueuedConnection);
}

void QtRunView::Pass(RunEvent&& e) {
  const int32_t kind = static_cast<int32_t>(e.Kind());
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    const auto index = static_cast<int64_t>(passed_.size());
    if (IsProgressKind(e.Kind())) {
      // One slot per kind, page and record, apart from every figure's key.
      const uint64_t key = (static_cast<uint64_t>(Op::Pass) << 56) | (static_cast<uint64_t>(kind) << 48) |
                           (static_cast<uint64_t>(e.mode) << 40) | static_cast<uint32_t>(e.record);
      auto [it, inserted] = slots_.try_emplace(key, Slot{queue_.size(), epoch_});
      if (!inserted && it->second.epoch == epoch_) {
        passed_[static_cast<size_t>(queue_[it->second.index].a)] = std::move(e);
      } else {
        it->second = Slot{queue_.size(), epoch_};
        queue_.push_back({Op::Pass, kind, index, 0, {}, {}, {}});
        passed_.push_back(std::move(e));
      }
    } else {
      queue_.push_back({Op::Pass, kind, index, 0, {}, {}, {}});
      passed_.push_back(std::move(e));
      ++epoch_;
    }
    WakeLocked(&wake);
  }
  if (wake) QMetaObject::invokeMethod(this, &QtRunView::ScheduleDrain, Qt::QueuedConnection);
}

void QtRunView::RowStatus(int record, FileStatus status) {
  PostOrdered({Op::RowStatus, record, static_cast<int64_t>(status), 0, {}, {}, {}});
}
void QtRunView::RowIcon(int record, int icon) { PostOrdered({Op::RowIcon, record, icon, 0, {}, {}, {}}); }
void QtRunView::Restyle(int record) { PostOrdered({Op::Restyle, record, 0, 0, {}, {}, {}}); }
void QtRunView::AddChild(int record, const ChildRow& row) {
  PostOrdered({Op::AddChild, record, 0, 0, row.name, row.percent, row.size});
}
void QtRunView::Button(RunButton button, bool enabled) {
  PostOrdered({Op::Button, static_cast<int32_t>(button), enabled ? 1 : 0, 0, {}, {}, {}});
}

namespace {
RunButton CancelButtonOf(RunMode mode) {
  switch (mode) {
    case RunMode::Network: return RunButton::CancelLan;
    case RunMode::Merge: return RunButton::CancelSplit;
    default: return RunButton::CancelCopy;
  }
}
}  // namespace

void QtRunView::Opened(int32_t record, bool open) {
  std::lock_guard lock(openMutex_);
  if (open) open_.insert(record);
  else open_.erase(record);
}

bool QtRunView::AnyOpen() {
  std::lock_guard lock(openMutex_);
  return !open_.empty();
}

void QtRunView::Publish(RunEvent e) {
  const int32_t r = e.record;
  switch (e.mode == RunMode::Merge ? RunEventKind::Note : e.Kind()) {  // a merge has one output: its bar says
    case RunEventKind::FileStarted:
    case RunEventKind::FileWorking:
      if (e.Kind() != RunEventKind::FileWorking) Opened(r, true);
      {
        std::lock_guard lock(openMutex_);
        reading_ = r;
      }
      break;
    case RunEventKind::FilePaused: Opened(r, true); break;
    case RunEventKind::FileFinished: Opened(r, false); break;
    case RunEventKind::MapChanged:
      // A picture kept for the block map and the list's strips, nothing to queue.
      NoteLiveMap(r, e.As<ev::MapChanged>().map);
      return;
    case RunEventKind::RunStarted: {
      std::lock_guard lock(openMutex_);
      open_.clear();
      damaged_.clear();
      runBadBytes_ = runBadSectors_ = 0;
      break;
    }
    default: break;
  }
  const auto mode = static_cast<int32_t>(e.mode);  // packed into a request; read back where it is drained
  switch (e.Kind()) {
    case RunEventKind::FileListed: {
      // Shown, never used as a path: a name's control characters are shown escaped.
      const auto& row = e.As<ev::FileListed>();
      PostOrdered({Op::AddFileRow, mode, static_cast<int64_t>(row.status), row.size, EscapeControls(row.name), {}, {}});
      break;
    }
    case RunEventKind::FileStarted: {
      // The merge list has no child rows: it brings the copy into view instead.
      auto& started = e.As<ev::FileStarted>();
      if (e.mode == RunMode::Merge) PostLatest({Op::Scroll, 0, r, 0, {}, {}, {}});
      else if (!started.text.empty()) AddChild(r, {std::move(started.text), {}, {}});
      break;
    }
    case RunEventKind::FileWorking:
      RowStatus(r, FileStatus::Copying);
      RowIcon(r, 0);
      Restyle(r);
      break;
    case RunEventKind::BytesPassed: {
      const auto& passed = e.As<ev::BytesPassed>();
      PostLatest({Op::RowPercent, r, passed.filePercent, 0, {}, {}, {}});
      if (passed.runPercent >= 0) PostLatest({Op::Overall, mode, passed.runPercent, 0, {}, {}, {}});
      break;
    }
    case RunEventKind::Exported: PostLatest({Op::RowExport, r, e.As<ev::Exported>().bytes, 0, {}, {}, {}}); break;
    case RunEventKind::BadRange: {
      const auto& bad = e.As<ev::BadRange>();
      // Sectors and bytes, added up over the run's ranges (a range may span many sectors).
      int64_t sectors = 0, bytes = 0;
      {
        std::lock_guard lock(openMutex_);
        runBadBytes_ += bad.length;
        damaged_.insert(r);
        const int64_t n = bad.sectorSize > 0 ? (bad.length + bad.sectorSize - 1) / bad.sectorSize : 1;
        runBadSectors_ += n;
        task_.sectors += n;
        task_.bytes += bad.length;
        sectors = runBadSectors_;
        bytes = runBadBytes_;
      }
      PostLatest({Op::BadSectors, 0, 0, 0, fmt::sprintf("%d (%s)", sectors, FormatSize(bytes)), {}, {}});
      AddChild(r, {bad.text, std::to_string(bad.filePercent) + "%", FormatSize(bad.length)});
      PostLatest({Op::RowCount, r, bad.rangesInFile, 0, {}, {}, {}});
      Restyle(r);
      break;
    }
    case RunEventKind::AttemptFailed: {
      const auto& failed = e.As<ev::AttemptFailed>();
      PostLatest({Op::ErrorCount, 0, failed.ofRun, 0, {}, {}, {}});
      PostLatest({Op::RowCount, r, failed.ofFile, 0, {}, {}, {}});
      Restyle(r);
      break;
    }
    case RunEventKind::AttemptLogged: {
      auto& logged = e.As<ev::AttemptLogged>();
      AddChild(r, {std::move(logged.text), std::move(logged.time), {}});
      break;
    }
    case RunEventKind::FileFinished: {
      const FileStatus status = e.As<ev::FileFinished>().status;
      bool damaged = false;
      {
        std::lock_guard lock(openMutex_);
        damaged = damaged_.count(r) > 0;
      }
      RowStatus(r, status);
      // A complete copy with bad ranges is no clean one: its own mark, never the green tick.
      RowIcon(r, status != FileStatus::Complete ? 4 : damaged ? 5 : 1);
      Restyle(r);
      break;
    }
    case RunEventKind::FilePaused:
      RowIcon(r, 3);
      RowStatus(r, FileStatus::Paused);
      Restyle(r);
      break;
    case RunEventKind::FileResumed:
    case RunEventKind::FileDeferred:  // waits for a later pass: shown waiting, never complete
      RowStatus(r, FileStatus::Waiting);
      RowIcon(r, 2);
      Restyle(r);
      break;
    case RunEventKind::FileLeft: {
      auto& left = e.As<ev::FileLeft>();
      if (!left.text.empty()) AddChild(r, {std::move(left.text), {}, {}});
      // Every row names its source; a copy marked damaged says under it the
      // name it has now ("!_" and all), where a person looks for it.
      if (const size_t slash = left.copy.rfind('/'); !left.copy.empty() && left.copy.compare(slash + 1, 2, "!_") == 0)
        AddChild(r, {FormatText(msg::RowSavedAs, EscapeControls(left.copy)), {}, {}});
      Restyle(r);
      break;
    }
    case RunEventKind::RunStarted: {
      auto& started = e.As<ev::RunStarted>();
      PostOrdered({Op::StartMeters, 0, 0, 0, {}, {}, {}});
      Button(RunButton::Next, false);
      Button(RunButton::Back, false);
      Button(CancelButtonOf(e.mode), true);
      PostOrdered({Op::RunStarted, mode, 0, 0, {}, {}, {}});
      if (!started.progressLabel.empty())
        PostOrdered({Op::ProgressLabel, mode, 0, 0, std::move(started.progressLabel), {}, {}});
      break;
    }
    case RunEventKind::Note: {
      // A file name in an event never breaks the row or hides its text.
      const auto& note = e.As<ev::Note>();
      PostOrdered({Op::Event, mode, note.withTime ? NowMs() : 0, note.withTime ? 1 : 0, EscapeControls(note.text), {}, {}});
      break;
    }
    case RunEventKind::Totals: PostLatest({Op::Totals, mode, 0, 0, std::move(e.As<ev::Totals>().line), {}, {}}); break;
    case RunEventKind::RunFinished:
      if (!AnyOpen()) PostLatest({Op::Overall, mode, 100, 0, {}, {}, {}});
      PostOrdered({Op::RunFinished, mode, 0, 0, {}, {}, {}});
      break;
    case RunEventKind::RunEnded: {
      auto& ended = e.As<ev::RunEnded>();
      Button(RunButton::CancelCopy, false);
      Button(RunButton::CancelLan, false);
      Button(RunButton::CancelSplit, false);
      Button(RunButton::Next, true);
      PostLatest({Op::TimeLine, mode, 0, 0, std::move(ended.timeLine), {}, {}});
      if (!ended.speedLine.empty()) PostLatest({Op::SpeedLine, mode, 0, 0, std::move(ended.speedLine), {}, {}});
      PostOrdered({Op::StopMeters, 0, 0, 0, {}, {}, {}});
      break;
    }
    case RunEventKind::ExportTotal:
      PostLatest({Op::ExportTotal, 0, e.As<ev::ExportTotal>().bytes, 0, {}, {}, {}});
      break;
    default: Pass(std::move(e)); break;
  }
}
void QtRunView::PresentConflict(const std::string& destination, const std::string& source) {
  PostOrdered({Op::Conflict, 0, 0, 0, destination, source, {}});
}

size_t QtRunView::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// ---- applying (UI thread) ----

void QtRunView::ScheduleDrain() {
  if (!drainTimer_.isActive()) drainTimer_.start();
}

void QtRunView::Drain() {
  if (applying_) return;  // never re-entered: a batch is applied whole, in order
  std::vector<Request> batch;
  batch.swap(spare_);
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    passedBatch_.swap(passed_);
    slots_.clear();
    ++epoch_;
    pending_ = false;
  }
  drainTimer_.stop();
  applying_ = true;
  Apply(batch);
  applying_ = false;
  batch.clear();
  passedBatch_.clear();
  if (batch.capacity() <= 65536) spare_.swap(batch);  // reused by the next drain
}

void QtRunView::BeginDroppingProgress() {
  Drain();
  dropping_ = true;
}

// The page's figures outside the rows: coalesced as progress, and never
// looking at a row.
bool QtRunView::IsPageFigure(Op op) {
  switch (op) {
    case Op::Scroll:
    case Op::Overall:
    case Op::ProgressLabel:
    case Op::Totals:
    case Op::BadSectors:
    case Op::ErrorCount:
    case Op::ExportTotal:
    case Op::TimeLine:
    case Op::SpeedLine:
      return true;
    default:
      return false;
  }
}

bool QtRunView::IsProgress(const Request& r) {
  switch (r.op) {
    case Op::RowPercent:
    case Op::RowCount:
    case Op::RowExport:
    case Op::Restyle:
      return true;
    case Op::Pass:
      return IsProgressKind(static_cast<RunEventKind>(r.id));
    default:
      return IsPageFigure(r.op);
  }
}

bool QtRunView::IsRowState(Op op) {
  switch (op) {
    case Op::RowStatus:
    case Op::RowIcon:
    case Op::RowPercent:
    case Op::RowCount:
    case Op::RowExport:
    case Op::Restyle:
      return true;
    default:
      return false;
  }
}

// Requests that neither read nor change a row's own columns: a row's held
// state may be set after them. A passed event may show anything: rows are
// set before it.
bool QtRunView::PassesRowState(Op op) { return op == Op::AddChild || op == Op::Event || IsPageFigure(op); }

void QtRunView::HoldRowState(const Request& r) {
  auto [it, added] = held_.try_emplace(r.id);
  if (added) heldOrder_.push_back(r.id);
  HeldRow& h = it->second;
  switch (r.op) {
    case Op::RowStatus: h.status = static_cast<FileStatus>(r.a); break;
    case Op::RowIcon: h.icon = static_cast<int>(r.a); break;
    case Op::RowPercent: h.percent = r.a; break;
    case Op::RowCount: h.count = r.a; break;
    case Op::RowExport: h.exportBytes = r.a; break;
    default: h.restyle = true; break;
  }
}

void QtRunView::ApplyHeldRows() {
  for (int record : heldOrder_) {
    const HeldRow& h = held_[record];
    if (h.status) sink_.RowStatus(record, *h.status);
    if (h.icon) sink_.RowIcon(record, *h.icon);
    if (h.percent) sink_.RowPercent(record, *h.percent);
    if (h.count) sink_.RowCount(record, *h.count);
    if (h.exportBytes) sink_.RowExport(record, *h.exportBytes);
    if (h.restyle) sink_.Restyle(record);
  }
  held_.clear();
  heldOrder_.clear();
}

void QtRunView::Apply(std::vector<Request>& batch) {
  std::vector<NewFileRow> rows;
  std::vector<EventRow> events;
  const size_t n = batch.size();
  for (size_t i = 0; i < n; ++i) {
    Request& r = batch[i];
    if (dropping_ && IsProgress(r)) continue;
    // A row's status, icon, figures and look are set once per batch, to their
    // last values: a small file started and finished within one batch costs
    // one restyle, not two, and the rows end exactly as the full sequence
    // would leave them. Anything that may look at a row sees them set first.
    if (IsRowState(r.op)) {
      HoldRowState(r);
      continue;
    }
    if (!heldOrder_.empty() && !PassesRowState(r.op)) ApplyHeldRows();
    const auto mode = static_cast<RunMode>(r.id);
    switch (r.op) {
      case Op::AddFileRow: {
        // Consecutive rows of one list are added together.
        rows.clear();
        size_t j = i;
        for (; j < n && batch[j].op == Op::AddFileRow && batch[j].id == r.id; ++j)
          rows.push_back({ToWideText(batch[j].s1), static_cast<FileStatus>(batch[j].a), batch[j].b});
        sink_.AddFileRows(mode, rows);
        i = j - 1;
        break;
      }
      case Op::Event: {
        events.clear();
        size_t j = i;
        for (; j < n && batch[j].op == Op::Event && batch[j].id == r.id; ++j)
          events.push_back({batch[j].b ? EventTimeText(batch[j].a) : QStringLiteral(" "), ToWideText(batch[j].s1)});
        sink_.Events(mode, events);
        i = j - 1;
        break;
      }
      case Op::RowStatus:
      case Op::RowIcon:
      case Op::RowPercent:
      case Op::RowCount:
      case Op::RowExport:
      case Op::Restyle:
        break;  // held above
      case Op::AddChild: sink_.AddChild(r.id, ChildRow{r.s1, r.s2, r.s3}); break;
      case Op::Scroll: sink_.ScrollTo(static_cast<int>(r.a)); break;
      case Op::Overall: sink_.OverallProgress(mode, r.a); break;
      case Op::ProgressLabel: sink_.ProgressLabel(mode, ToWideText(r.s1)); break;
      case Op::Totals: sink_.TotalsLine(mode, ToWideText(r.s1)); break;
      case Op::BadSectors: sink_.BadSectorsLine(ToWideText(r.s1)); break;
      case Op::ErrorCount: sink_.ErrorCount(r.a); break;
      case Op::ExportTotal: sink_.ExportTotal(r.a); break;
      case Op::RunStarted: sink_.RunStarted(mode); break;
      case Op::RunFinished: sink_.RunFinished(mode); break;
      case Op::TimeLine: sink_.TimeLine(mode, ToWideText(r.s1)); break;
      case Op::SpeedLine: sink_.SpeedLine(mode, ToWideText(r.s1)); break;
      case Op::Button: sink_.Button(static_cast<RunButton>(r.id), r.a != 0); break;
      case Op::StartMeters:
        dropping_ = false;  // a new run: its progress is shown again
        sink_.StartMeters();
        break;
      case Op::StopMeters: sink_.StopMeters(); break;
      case Op::Conflict: sink_.Conflict(r.s1, r.s2); break;
      case Op::Pass: sink_.Show(passedBatch_[static_cast<size_t>(r.a)]); break;
    }
  }
  ApplyHeldRows();
}

void QtRunView::NoteLiveMap(int32_t record, std::shared_ptr<const LiveMap> map) {
  if (!map) return;
  MapStrip strip{};
  bool damaged = false;
  for (const MapRange& range : map->ranges)
    damaged = damaged || range.status == RescueMap::kBad || range.status == RescueMap::kNotTrimmed ||
              range.status == RescueMap::kNotScraped;
  if (damaged) strip = StripOfMap(map->ranges, map->size);
  std::lock_guard lock(openMutex_);
  liveRecord_ = record;
  live_ = std::move(map);
  if (damaged)
    strips_[record] = strip;
  else
    strips_.erase(record);  // a retry read what was missing
}

std::shared_ptr<const LiveMap> QtRunView::CurrentLiveMap() {
  std::lock_guard lock(openMutex_);
  return liveRecord_ >= 0 && liveRecord_ == reading_ ? live_ : nullptr;
}

bool QtRunView::StripOf(int record, MapStrip* out) {
  std::lock_guard lock(openMutex_);
  auto it = strips_.find(record);
  if (it == strips_.end()) return false;
  *out = it->second;
  return true;
}

QtRunView::BadTally QtRunView::TaskBadSectors() {
  std::lock_guard lock(openMutex_);
  return task_;
}

void QtRunView::ClearTaskTally() {
  std::lock_guard lock(openMutex_);
  task_ = {};
  strips_.clear();
  live_.reset();
  liveRecord_ = reading_ = -1;
}

}  // namespace gleaner
