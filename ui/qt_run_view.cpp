#include "ui/qt_run_view.h"


#include <chrono>

#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {
namespace {

// Drains are at most this often, so a worker posting a million updates wakes
// the UI thread a few dozen times a second, not a million times.
constexpr int kDrainDelayMs = 15;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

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

void QtRunView::AddFileRow(RunMode mode, const std::string& name, FileStatus state, int64_t size) {
  PostOrdered({Op::AddFileRow, mode, state, size, name, {}, {}});
}
void QtRunView::SetRowStatus(int record, const Message& status) {
  PostOrdered({Op::RowStatus, record, 0, 0, std::string(status.key), std::string(status.text), {}});
}
void QtRunView::SetRowIcon(int record, int icon) { PostOrdered({Op::RowIcon, record, icon, 0, {}, {}, {}}); }
void QtRunView::SetRowPercent(int record, int64_t percent) {
  PostLatest({Op::RowPercent, record, percent, 0, {}, {}, {}});
}
void QtRunView::SetRowCount(int record, int64_t n) { PostLatest({Op::RowCount, record, n, 0, {}, {}, {}}); }
void QtRunView::SetRowExport(int record, int64_t bytes) {
  PostLatest({Op::RowExport, record, bytes, 0, {}, {}, {}});
}
void QtRunView::RestyleRow(int record) { PostOrdered({Op::Restyle, record, 0, 0, {}, {}, {}}); }
void QtRunView::AddChildRow(int record, const ChildRow& row) {
  PostOrdered({Op::AddChild, record, 0, 0, row.name, row.percent, row.size});
}
void QtRunView::ScrollRowIntoView(int record) { PostLatest({Op::Scroll, 0, record, 0, {}, {}, {}}); }
void QtRunView::SetOverallProgress(RunMode mode, int64_t percent) {
  PostLatest({Op::Overall, mode, percent, 0, {}, {}, {}});
}
void QtRunView::SetProgressLabel(RunMode mode, const std::string& text) {
  PostOrdered({Op::ProgressLabel, mode, 0, 0, text, {}, {}});
}
void QtRunView::SetTotalsLine(RunMode mode, const std::string& text) {
  PostLatest({Op::Totals, mode, 0, 0, text, {}, {}});
}
void QtRunView::SetBadSectorsLine(const std::string& text) { PostLatest({Op::BadSectors, 0, 0, 0, text, {}, {}}); }
void QtRunView::SetErrorCount(int64_t n) { PostLatest({Op::ErrorCount, 0, n, 0, {}, {}, {}}); }
void QtRunView::SetExportTotal(int64_t bytes) { PostLatest({Op::ExportTotal, 0, bytes, 0, {}, {}, {}}); }
void QtRunView::ShowRunStarted(RunMode mode) { PostOrdered({Op::RunStarted, mode, 0, 0, {}, {}, {}}); }
void QtRunView::ShowRunFinished(RunMode mode) { PostOrdered({Op::RunFinished, mode, 0, 0, {}, {}, {}}); }
void QtRunView::SetTimeLine(RunMode mode, const std::string& text) {
  PostLatest({Op::TimeLine, mode, 0, 0, text, {}, {}});
}
void QtRunView::SetSpeedLine(RunMode mode, const std::string& text) {
  PostLatest({Op::SpeedLine, mode, 0, 0, text, {}, {}});
}
void QtRunView::EnableButton(RunButton button, bool enabled) {
  PostOrdered({Op::Button, static_cast<int32_t>(button), enabled ? 1 : 0, 0, {}, {}, {}});
}
void QtRunView::StartMeters() { PostOrdered({Op::StartMeters, 0, 0, 0, {}, {}, {}}); }
void QtRunView::StopMeters() { PostOrdered({Op::StopMeters, 0, 0, 0, {}, {}, {}}); }
void QtRunView::AddEvent(RunMode mode, const std::string& text, bool withTime) {
  // A file name in an event never breaks the row or hides its text.
  PostOrdered({Op::Event, mode, withTime ? NowMs() : 0, withTime ? 1 : 0, EscapeControls(text), {}, {}});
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
    slots_.clear();
    ++epoch_;
    pending_ = false;
  }
  drainTimer_.stop();
  applying_ = true;
  Apply(batch);
  applying_ = false;
  batch.clear();
  if (batch.capacity() <= 65536) spare_.swap(batch);  // reused by the next drain
}

void QtRunView::BeginDroppingProgress() {
  Drain();
  dropping_ = true;
}

bool QtRunView::IsProgress(Op op) {
  switch (op) {
    case Op::RowPercent:
    case Op::RowCount:
    case Op::RowExport:
    case Op::Restyle:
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

void QtRunView::Apply(std::vector<Request>& batch) {
  std::vector<NewFileRow> rows;
  std::vector<EventRow> events;
  const size_t n = batch.size();
  for (size_t i = 0; i < n; ++i) {
    Request& r = batch[i];
    if (dropping_ && IsProgress(r.op)) continue;
    const auto mode = static_cast<RunMode>(r.id);
    switch (r.op) {
      case Op::AddFileRow: {
        // Consecutive rows of one list are added together.
        rows.clear();
        size_t j = i;
        for (; j < n && batch[j].op == Op::AddFileRow && batch[j].id == r.id; ++j)
          rows.push_back({Q(batch[j].s1), static_cast<FileStatus>(batch[j].a), batch[j].b});
        sink_.AddFileRows(mode, rows);
        i = j - 1;
        break;
      }
      case Op::Event: {
        events.clear();
        size_t j = i;
        for (; j < n && batch[j].op == Op::Event && batch[j].id == r.id; ++j)
          events.push_back({batch[j].b ? EventTimeText(batch[j].a) : QStringLiteral(" "), Q(batch[j].s1)});
        sink_.Events(mode, events);
        i = j - 1;
        break;
      }
      case Op::RowStatus: sink_.RowStatus(r.id, Q(TranslatedText(r.s1, r.s2))); break;
      case Op::RowIcon: sink_.RowIcon(r.id, static_cast<int>(r.a)); break;
      case Op::RowPercent: sink_.RowPercent(r.id, r.a); break;
      case Op::RowCount: sink_.RowCount(r.id, r.a); break;
      case Op::RowExport: sink_.RowExport(r.id, r.a); break;
      case Op::Restyle: sink_.Restyle(r.id); break;
      case Op::AddChild: sink_.AddChild(r.id, ChildRow{r.s1, r.s2, r.s3}); break;
      case Op::Scroll: sink_.ScrollTo(static_cast<int>(r.a)); break;
      case Op::Overall: sink_.OverallProgress(mode, r.a); break;
      case Op::ProgressLabel: sink_.ProgressLabel(mode, Q(r.s1)); break;
      case Op::Totals: sink_.TotalsLine(mode, Q(r.s1)); break;
      case Op::BadSectors: sink_.BadSectorsLine(Q(r.s1)); break;
      case Op::ErrorCount: sink_.ErrorCount(r.a); break;
      case Op::ExportTotal: sink_.ExportTotal(r.a); break;
      case Op::RunStarted: sink_.RunStarted(mode); break;
      case Op::RunFinished: sink_.RunFinished(mode); break;
      case Op::TimeLine: sink_.TimeLine(mode, Q(r.s1)); break;
      case Op::SpeedLine: sink_.SpeedLine(mode, Q(r.s1)); break;
      case Op::Button: sink_.Button(static_cast<RunButton>(r.id), r.a != 0); break;
      case Op::StartMeters:
        dropping_ = false;  // a new run: its progress is shown again
        sink_.StartMeters();
        break;
      case Op::StopMeters: sink_.StopMeters(); break;
      case Op::Conflict: sink_.Conflict(r.s1, r.s2); break;
    }
  }
}

}  // namespace gleaner
