#pragma once
// The window's side of the run events. Any thread publishes; each event is
// turned at once into the widget requests that show it (which icon, colour,
// button or scroll an event means is decided here, from its kind and status),
// and the UI thread applies those in the order issued. Posting takes a short
// lock, appends, and wakes the UI thread at most once per batch; it never
// waits for the UI.
//
// Progress figures (row percent, counter and export, overall progress, totals,
// counters, time and speed lines, the merge list's scroll) are coalesced: a
// newer value of the same figure replaces the queued one as long as no ordered
// request (rows, child rows, status, styles, events...) was queued in between,
// so applying the shortened queue ends in exactly the state the full one would.
// Within a batch, a row's status, icon, figures and look are set once, to
// their last values, before anything that may look at the row.
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/services.h"
#include "ui/block_map.h"
#include "ui/event_list.h"
#include "ui/file_tree.h"

namespace gleaner {

enum class RunButton { Next, Back, CancelCopy, CancelLan, CancelSplit };

// What applying a request does; implemented by the pages (UI thread only).
class RunViewSink {
 public:
  virtual ~RunViewSink() = default;
  virtual void AddFileRows(RunMode mode, const std::vector<NewFileRow>& rows) = 0;
  virtual void RowStatus(int record, FileStatus status) = 0;
  virtual void RowIcon(int record, int icon) = 0;
  virtual void RowPercent(int record, int64_t percent) = 0;
  virtual void RowCount(int record, int64_t n) = 0;
  virtual void RowExport(int record, int64_t bytes) = 0;
  virtual void Restyle(int record) = 0;
  virtual void AddChild(int record, const ChildRow& row) = 0;
  virtual void ScrollTo(int record) = 0;
  virtual void OverallProgress(RunMode mode, int64_t percent) = 0;
  virtual void ProgressLabel(RunMode mode, const QString& text) = 0;
  virtual void TotalsLine(RunMode mode, const QString& text) = 0;
  virtual void BadSectorsLine(const QString& text) = 0;
  virtual void ErrorCount(int64_t n) = 0;
  virtual void ExportTotal(int64_t bytes) = 0;
  virtual void RunStarted(RunMode mode) = 0;
  virtual void RunFinished(RunMode mode) = 0;
  virtual void TimeLine(RunMode mode, const QString& text) = 0;
  virtual void SpeedLine(RunMode mode, const QString& text) = 0;
  virtual void Button(RunButton button, bool enabled) = 0;
  virtual void StartMeters() = 0;
  virtual void StopMeters() = 0;
  virtual void Events(RunMode mode, const std::vector<EventRow>& rows) = 0;
  // An event of a kind the view makes no request of its own for, passed on
  // whole (progress kinds coalesced like the figures): the pages decide what
  // it shows, so a new kind of event is handled in one place.
  virtual void Show(const RunEvent& event) = 0;
  // Must not block: the dialog is shown after the batch.
  virtual void Conflict(const std::string& destination, const std::string& source) = 0;
};

class QtRunView : public QObject, public RunEvents, public ConflictPresenter {
  Q_OBJECT
 public:
  explicit QtRunView(RunViewSink& sink, QObject* parent = nullptr);
  ~QtRunView() override;

  // RunEvents (any thread).
  void Publish(RunEvent event) override;
  // ConflictPresenter (worker thread).
  void PresentConflict(const std::string& destination, const std::string& source) override;

  // UI thread: applies everything posted so far.
  void Drain();
  // UI thread, at a cancel: what is queued now is applied, and from then on
  // the stopping worker's progress figures are dropped until a run starts
  // its meters again (or the view is reset).
  void BeginDroppingProgress();
  void StopDroppingProgress() { dropping_ = false; }
  // The bad ranges of the task so far (every run of it): their sectors and bytes.
  struct BadTally {
    int64_t sectors = 0, bytes = 0;
  };
  BadTally TaskBadSectors();
  // A new task: the tally and the live maps start again.
  void ClearTaskTally();

  // The map of the file being read as the engine holds it in memory (its
  // latest MapChanged), when the file the run stands at now is that one.
  std::shared_ptr<const LiveMap> CurrentLiveMap();
  // A damaged file's map of the task as a strip of kStripColumns states (the
  // worst of each share of the file), kept for every file of the task whose
  // map holds anything given up or left for a later pass: a few hundred
  // bytes a damaged file, nothing for a clean one.
  bool StripOf(int record, MapStrip* out);
  bool DroppingProgress() const { return dropping_; }
  // Requests waiting to be applied (tests and the benchmark).
  size_t Pending() const;

 private:
  enum class Op : uint8_t {
    AddFileRow, RowStatus, RowIcon, RowPercent, RowCount, RowExport, Restyle, AddChild, Scroll,
    Overall, ProgressLabel, Totals, BadSectors, ErrorCount, ExportTotal, RunStarted, RunFinished,
    TimeLine, SpeedLine, Button, StartMeters, StopMeters, Event, Conflict, Pass,
  };
  struct Request {
    Op op{};
    int32_t id = 0;  // record or mode or button; Pass: the event's kind
    int64_t a = 0;   // Pass: the event's index in passed_
    int64_t b = 0;
    std::string s1, s2, s3;
  };
  struct Slot {
    size_t index;
    uint64_t epoch;
  };

  // The widget requests (posting side).
  void RowStatus(int record, FileStatus status);
  void RowIcon(int record, int icon);
  void Restyle(int record);
  void AddChild(int record, const ChildRow& row);
  void Button(RunButton button, bool enabled);
  void PostOrdered(Request&& r);
  void PostLatest(Request&& r);
  void Pass(RunEvent&& e);
  void WakeLocked(bool* wake);
  void ScheduleDrain();
  void Apply(std::vector<Request>& batch);
  static bool IsProgress(const Request& r);
  static bool IsRowState(Op op);
  static bool IsPageFigure(Op op);
  static bool PassesRowState(Op op);
  // A row's last status, icon, figures and restyle within one batch.
  struct HeldRow {
    std::optional<FileStatus> status;
    std::optional<int> icon;
    std::optional<int64_t> percent, count, exportBytes;
    bool restyle = false;
  };
  void HoldRowState(const Request& r);
  void ApplyHeldRows();

  RunViewSink& sink_;
  mutable std::mutex mutex_;
  // Records of the run that were started or paused and have not finished: a
  // run that ends with one of them (a paused last file, a question cancelled)
  // did not get through its task, and its bar does not jump to 100 %.
  std::mutex openMutex_;
  std::unordered_set<int32_t> open_;
  std::unordered_set<int32_t> damaged_;  // records of the run with bad ranges
  int64_t runBadBytes_ = 0;    // the run's bad ranges: their bytes
  int64_t runBadSectors_ = 0;  // and their sectors
  BadTally task_;              // the same over the task's runs
  void NoteLiveMap(int32_t record, std::shared_ptr<const LiveMap> map);
  int32_t reading_ = -1;       // the record the run stands at (its last FileStarted/FileWorking)
  int32_t liveRecord_ = -1;    // whose map live_ is
  std::shared_ptr<const LiveMap> live_;
  std::unordered_map<int32_t, MapStrip> strips_;
  void Opened(int32_t record, bool open);
  bool AnyOpen();
  std::vector<Request> queue_;
  std::vector<RunEvent> passed_;  // the events of the Pass requests in queue_
  std::unordered_map<uint64_t, Slot> slots_;
  uint64_t epoch_ = 0;
  bool pending_ = false;
  // UI thread only.
  QTimer drainTimer_;
  bool dropping_ = false;
  bool applying_ = false;
  std::vector<Request> spare_;
  std::vector<RunEvent> passedBatch_;
  std::unordered_map<int, HeldRow> held_;
  std::vector<int> heldOrder_;
};

}  // namespace gleaner
