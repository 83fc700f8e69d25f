/*
 * Connects a run to the three progress pages of the window. The engine's events enter through one
 * QtRunView, which calls back into Impl as its sink, and Impl sets the labels, rows, bars and
 * buttons of the page concerned. Clicks go the other way: cancel, pause and resume are asked of
 * the attached controller, and the page is then updated to match. The current mode is shared state
 * that picks the page for row updates, meters and conflict questions, so it has to be set,
 * normally by ResetRunView, before a run posts anything.
 */
#include "ui/run_pages.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <array>

#include "engine/run_lines.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/block_map.h"
#include "ui/conflict_flow.h"
#include "ui/event_list.h"
#include "ui/file_tree.h"
#include "ui/message_service.h"
#include "ui/progress_page.h"
#include "ui/qt_run_view.h"
#include "ui/run_meters.h"
#include "util/utils.h"
#include "util/qt/text_conv.h"

namespace gleaner {
namespace {

QString Tr(const Message& m) { return ToWideText(TranslatedText(m)); }
// CD runs have no page of their own and share the Copy page; the helpers here and Page apply this,
// so callers may pass CD.
RunMode PageMode(RunMode m) { return m == RunMode::CD ? RunMode::Copy : m; }
size_t PageIndex(RunMode m) {
  switch (PageMode(m)) {
    case RunMode::Network: return 1;
    case RunMode::Merge: return 2;
    default: return 0;
  }
}
// Only %1 is a placeholder and the second percent sign is printed: 42 gives "Gleaner 2   [42%]".
QString CaptionText(int64_t percent) { return QStringLiteral("Gleaner 2   [%1%]").arg(percent); }
const QString kIdleCaption = QStringLiteral("Gleaner 2  ");

}  // namespace

struct RunPages::Impl : RunViewSink {
  // The view receives *this while Impl is still being built, so nothing may reach the sink before
  // the constructor ends. The meters are a member although q is their QObject parent; d_ goes
  // before the QObject part of q, so they have left its child list by the time it deletes
  // children.
  Impl(RunPages* q, QWidget* mainWindow, RunState& state, JobList& jobs)
      : q(q), mainWindow(mainWindow), state(state), jobs(jobs), view(*this, q), meters(state, q),
        conflicts(mainWindow, q) {
    meters.mode = [this] { return mode; };
    // The meters pass the mode along with each text, so a line reaches the page it was made for.
    meters.onTimeLine = [this](RunMode m, const QString& t) { Page(m)->Time()->setText(t); };
    meters.onSpeedLine = [this](RunMode m, const QString& t) {
      // Speed may be null, as a page need not have a speed label.
      if (QLabel* l = Page(m)->Speed()) l->setText(t);
    };
    conflicts.mode = [this] { return mode; };
    conflicts.onCancelled = [this](RunMode m) { CancelledInDialog(m); };
  }
  ~Impl() override {
    // A page placed in a window belongs to its parent and is deleted there, which also clears the
    // QPointer. One that never got a parent has no other owner and is deleted here.
    for (QPointer<ProgressPage>& p : pages)
      if (p && !p->parent()) delete p.data();
  }

  // Builds the page on first use and wires its controls. The slot also reads as empty once a
  // parent has deleted the page, so a later call makes a new one; don't keep the returned pointer
  // across such a teardown.
  ProgressPage* Page(RunMode m) {
    QPointer<ProgressPage>& slot = pages[PageIndex(m)];
    if (!slot) {
      slot = new ProgressPage(PageMode(m));
      ProgressPage* page = slot.data();
      // The handlers capture the page's own mode, not the current one, so a button acts on its
      // page even after the mode has changed.
      const RunMode pm = page->Mode();
      QObject::connect(page->CancelButton(), &QPushButton::clicked, q, [this, pm] { CancelClicked(pm); });
      QObject::connect(page->List(), &QWidget::customContextMenuRequested, q, [this, page](const QPoint& pos) {
        // The position of a context menu request on an item view is relative to its viewport, so
        // that widget has to do the mapping.
        page->Menu()->popup(page->List()->viewport()->mapToGlobal(pos));
      });
      QObject::connect(page->PauseAction(), &QAction::triggered, q, [this, pm] { PauseSelected(pm); });
      // Each damaged file of the task shows its map as a strip in its row, live.
      if (pm == RunMode::Copy)
        page->List()->setItemDelegateForColumn(1, new MapStripDelegate([this](int row, MapStrip* out) { return view.StripOf(row, out); },
                                                                       page->List()));
      QObject::connect(page->ResumeAction(), &QAction::triggered, q, [this, pm] { ResumeSelected(pm); });
    }
    return slot.data();
  }
  ProgressPage* Current() { return Page(mode); }

  void Caption(const QString& text, bool alsoTitle) {
    // With alsoTitle set and a handler installed, the handler alone gets the text. In the other
    // cases the window title is set here, unless the window is already gone.
    if (alsoTitle && q->onCaption) q->onCaption(text);
    else if (mainWindow) mainWindow->setWindowTitle(text);
  }

  // ---- RunViewSink ----
  void AddFileRows(RunMode m, const std::vector<NewFileRow>& rows) override {
    ProgressPage* p = Page(m);
    // A page without a tree is taken to have a merge list, which is used here without a null test.
    if (p->Tree()) p->Tree()->AppendRows(rows);
    else p->Merge()->AppendRows(rows);
  }
  // Row updates carry a record number but no mode, so they go to the page of the current mode.
  void RowStatus(int record, FileStatus status) override { Current()->List()->SetStatus(record, status); }
  void RowIcon(int record, int icon) override { Current()->List()->SetIcon(record, icon); }
  void RowPercent(int record, int64_t percent) override { Current()->List()->SetPercent(record, percent); }
  void RowCount(int record, int64_t n) override {
    // Counts, restyling and child rows exist on pages with a tree, exports on the one with a merge
    // list; elsewhere the call does nothing.
    if (FileTree* t = Current()->Tree()) t->SetColumn(record, Index(Column::Count), QString::number(n));
  }
  void RowExport(int record, int64_t bytes) override {
    if (MergeList* l = Current()->Merge()) l->SetExport(record, bytes);
  }
  void Restyle(int record) override {
    if (FileTree* t = Current()->Tree()) t->Restyle(record);
  }
  void AddChild(int record, const ChildRow& row) override {
    if (FileTree* t = Current()->Tree()) t->AddChild(record, row);
  }
  void ScrollTo(int record) override { Page(RunMode::Merge)->Merge()->ScrollToRecord(record); }
  void OverallProgress(RunMode m, int64_t percent) override {
    Caption(CaptionText(percent), true);
    Page(m)->SetPercent(percent);
  }
  void ProgressLabel(RunMode m, const QString& text) override { Page(m)->ProgressLabel()->setText(text); }
  void TotalsLine(RunMode m, const QString& text) override { Page(m)->Totals()->setText(text); }
  void BadSectorsLine(const QString& text) override { Page(RunMode::Copy)->Counter()->setText(text); }
  void ErrorCount(int64_t n) override { Page(RunMode::Network)->Counter()->setText(QString::number(n)); }
  void ExportTotal(int64_t bytes) override { Page(RunMode::Merge)->Counter()->setText(ToWideText(FormatSize(bytes))); }
  void RunStarted(RunMode m) override { Page(m)->ShowRunStarted(); }
  void RunFinished(RunMode m) override { Page(m)->ShowRunFinished(); }
  void TimeLine(RunMode m, const QString& text) override { Page(m)->Time()->setText(text); }
  void SpeedLine(RunMode m, const QString& text) override {
    if (QLabel* l = Page(m)->Speed()) l->setText(text);
  }
  void Button(RunButton b, bool enabled) override {
    switch (b) {
      // The Cancel buttons sit on the pages and are switched here; other buttons, such as Next,
      // belong to the window and go out through onButton.
      case RunButton::CancelCopy: Page(RunMode::Copy)->CancelButton()->setEnabled(enabled); break;
      case RunButton::CancelLan: Page(RunMode::Network)->CancelButton()->setEnabled(enabled); break;
      case RunButton::CancelSplit: Page(RunMode::Merge)->CancelButton()->setEnabled(enabled); break;
      default:
        if (q->onButton) q->onButton(b, enabled);
    }
  }
  void StartMeters() override {
    meters.Start();
    Reading(true);
  }
  void StopMeters() override {
    meters.Stop();
    Reading(false);
  }
  // Tells the block map and the window that reading began or ended. The feed is made at the first
  // Copy or CD read and reused later. Starting needs that mode, but stopping ignores it, so the
  // feed cannot keep running after the mode has changed.
  void Reading(bool on) {
    if (on && PageMode(mode) == RunMode::Copy && !mapFeed) {
      if (BlockMap* map = Page(RunMode::Copy)->Map()) {
        // The feed asks for the live map through a function instead of holding one, so it follows
        // the view from file to file.
        mapFeed = new BlockMapFeed(map, state, [this] { return view.CurrentLiveMap(); }, q);
        // The strips of the task's damaged files in the list change with their maps.
        mapFeed->onTick = [this] { Page(RunMode::Copy)->List()->viewport()->update(); };
      }
    }
    if (mapFeed) {
      if (on && PageMode(mode) == RunMode::Copy) mapFeed->Start();
      else if (!on) mapFeed->Stop();
    }
    if (q->onReading) q->onReading(on);
  }
  BlockMapFeed* mapFeed = nullptr;
  void Events(RunMode m, const std::vector<EventRow>& rows) override { Page(m)->Events()->AddEvents(rows); }
  void Show(const RunEvent& e) override {
    switch (e.Kind()) {
      case RunEventKind::ReadStalled: {
        // 0 seconds: the read delivers again.
        const auto& stall = e.As<ev::ReadStalled>();
        // The text is rebuilt from the bar's value each time, so a second stall notice replaces
        // the first instead of being added to it, and 0 seconds leaves the plain progress text.
        ProgressPage* p = Page(e.mode);
        const QString progress = ProgressText(p->Bar()->value());
        p->ProgressLabel()->setText(stall.seconds > 0 ? progress + QStringLiteral("   ") + ToWideText(stall.text)
                                                      : progress);
        break;
      }
      case RunEventKind::PassStarted: {
        const auto& pass = e.As<ev::PassStarted>();
        // The short pass text is made from the pass number and the number of passes.
        Page(e.mode)->SetPass(ToWideText(FormatText(msg::PassShort, pass.pass, pass.passes)));
        break;
      }
      default: break;
    }
  }
  void Conflict(const std::string& destination, const std::string& source) override {
    conflicts.Present(destination, source);
  }

  // ---- run control on the UI thread ----
  // The controller sets the engine's flags; the window only asks it.
  void RequestCancel() {
    // Without a controller attached the request is dropped, though the callers still update the
    // page.
    if (controller) controller->Cancel();
  }
  void AddCancelEvent(RunMode m) {
    Page(m)->Events()->AddEvent({EventTimeText(QDateTime::currentMSecsSinceEpoch()), ToWideText(CancelText())});
  }

  // A cancel confirmed in the conflict dialog; the handshake has already
  // woken the worker with CancelRequested set.
  void CancelledInDialog(RunMode m) {
    // Dropping of progress starts before the controller is asked and stays on until Reset ends it.
    view.BeginDroppingProgress();
    RequestCancel();
    meters.Stop();
    Reading(false);
    // The file asked about and those after it were not copied: the bar keeps
    // how far the task got instead of calling it whole.
    ProgressPage* p = Page(m);
    const int reached = p->Bar()->value();
    // Passing false puts the caption straight into the window title and bypasses onCaption, unlike
    // the page's own Cancel button.
    Caption(CaptionText(reached), false);
    p->ProgressLabel()->setText(Tr(msg::ProgressPrefix) + QStringLiteral(" [%1%]").arg(reached));
    p->ShowRunFinished();
    p->List()->ShowCancelled();
    // The mode comes from the conflict flow, not from a page, and may be CD, hence PageMode.
    if (PageMode(m) == RunMode::Copy) SetMenuEnabled(p, false);
    if (q->onButton) q->onButton(RunButton::Next, true);
    p->CancelButton()->setEnabled(false);
    AddCancelEvent(m);
  }

  // The page's Cancel button.
  void CancelClicked(RunMode m) {
    // Declining the question returns before anything has changed, so the run goes on untouched.
    if (!Messages().Show(mainWindow, Tr(msg::ConfirmCaption), Tr(msg::ProcessCancelConfirm),
                         MessageService::Buttons::OkCancel, MessageService::Icon::Question)) {
      return;
    }
    view.BeginDroppingProgress();
    RequestCancel();
    ProgressPage* p = Page(m);
    // Merge runs skip this, so their caption and percentage stay as last shown.
    if (m != RunMode::Merge) {
      // The files not reached were not copied: the figures keep how far the task got.
      const int reached = p->Bar()->value();
      Caption(CaptionText(reached), true);
      p->SetPercent(reached);
    }
    p->ShowRunFinished();
    p->List()->ShowCancelled();
    // The mode was captured from the page, where CD is already Copy, so a plain comparison is
    // enough.
    if (m == RunMode::Copy) SetMenuEnabled(p, false);
    if (q->onButton) q->onButton(RunButton::Next, true);
    p->CancelButton()->setEnabled(false);
    meters.Stop();
    Reading(false);
    AddCancelEvent(m);
    // The log is reached through the controller; with no controller or no log the cancel shows in
    // the event list alone.
    if (RunLog* log = controller ? controller->Context().log : nullptr) WriteCancelLines(*log, m);
  }

  void SetMenuEnabled(ProgressPage* p, bool enabled) {
    p->ResumeAction()->setEnabled(enabled);
    p->PauseAction()->setEnabled(enabled);
  }

  void PauseSelected(RunMode m) {
    view.Drain();  // rows show what the worker posted before the pause
    FileListBase* list = Page(m)->List();
    for (int record : list->SelectedRecords()) {
      if (record >= jobs.Count()) break;
      // The controller changes the record and says so; the window only asks.
      const bool changed = controller && controller->Pause(record);
      // The row changes after the controller has agreed, so a refused pause leaves its icon and
      // status alone. Icon 3 is the paused picture.
      if (changed) {
        list->SetIcon(record, 3);
        list->SetStatus(record, FileStatus::Paused);
      }
    }
    RestyleAll(m);
  }

  void ResumeSelected(RunMode m) {
    // Updates still queued are applied first; otherwise an older one could overwrite the Waiting
    // status set below.
    view.Drain();
    FileListBase* list = Page(m)->List();
    for (int record : list->SelectedRecords()) {
      if (record >= jobs.Count()) break;
      const bool changed = controller && controller->Resume(record);
      if (changed) {
        list->SetStatus(record, FileStatus::Waiting);
        // Icon 2 is the waiting picture: the row shows as queued until the run reports on it.
        list->SetIcon(record, 2);
      }
    }
    RestyleAll(m);
  }

  void RestyleAll(RunMode m) {
    // Repaints the visible rows in one go after the loop; the merge page has no tree and is
    // skipped.
    if (FileTree* t = Page(m)->Tree()) t->viewport()->update();
  }

  // Prepares the pages for a new task. What the old one left in the queue is drained first, while
  // its rows still exist; draining after the list was cleared would apply it to missing rows. The
  // mode is set before Current is used below.
  void Reset(RunMode m) {
    view.Drain();
    view.StopDroppingProgress();
    view.ClearTaskTally();
    mode = m;
    // Page creates what is missing, so after a reset the three pages exist.
    for (RunMode pm : {RunMode::Copy, RunMode::Network, RunMode::Merge}) {
      ProgressPage* p = Page(pm);
      p->Bar()->setValue(0);
      p->Events()->Clear();
      p->CancelButton()->setEnabled(true);
      SetMenuEnabled(p, true);
    }
    Caption(kIdleCaption, true);
    const std::string zero = FormatSize(0);
    Page(RunMode::Copy)->Totals()->setText(ToWideText(FormatText(msg::TotalFilesProgress, 0, zero, 0, zero)));
    Page(RunMode::Network)->Totals()->setText(ToWideText(FormatText(msg::TotalFilesProgress, 0, zero, 0, zero)));
    Page(RunMode::Copy)->Counter()->setText(ToWideText(fmt::sprintf("%d (%s)", 0, zero)));
    Page(RunMode::Network)->Counter()->setText(QStringLiteral("0"));
    Page(RunMode::Merge)->Totals()->setText(ToWideText(FormatText(msg::TotalMergeProgress, 0, zero, 0)));
    Page(RunMode::Merge)->Counter()->setText(QStringLiteral("0 Byte(s)"));
    // Resetting the meters sends no line, so the zero time is written by hand. This and the
    // clearing of the list touch the current page alone.
    Current()->Time()->setText(ToWideText(FormatText(msg::TimeCountProgress, "0:00:00", "0:00:00")));
    meters.Reset();
    Current()->List()->clear();
  }

  RunPages* q;
  QPointer<QWidget> mainWindow;
  // Held by reference: the state and the job list must outlive this object.
  RunState& state;
  JobList& jobs;
  // In the order of PageIndex: Copy 0, Network 1, Merge 2. QPointer, because a page's parent may
  // delete it first.
  std::array<QPointer<ProgressPage>, 3> pages;
  QtRunView view;
  RunMeters meters;
  ConflictFlow conflicts;
  RunController* controller = nullptr;
  RunMode mode = RunMode::Copy;
};

RunPages::RunPages(QWidget* mainWindow, RunState& state, JobList& jobs)
    : QObject(mainWindow), d_(std::make_unique<Impl>(this, mainWindow, state, jobs)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
RunPages::~RunPages() = default;

QWidget* RunPages::Page(RunMode mode) { return d_->Page(mode); }
// View, Presenter and Queue return the same QtRunView, seen as the engine's event target, its
// conflict presenter and the queue itself.
RunEvents& RunPages::View() { return d_->view; }
ConflictPresenter& RunPages::Presenter() { return d_->view; }

void RunPages::AttachController(RunController* controller) {
  d_->controller = controller;
  // A null controller also detaches the handshake, so the conflict flow does not keep a pointer
  // into a controller that is going away.
  d_->conflicts.AttachHandshake(controller ? &controller->Conflicts() : nullptr);
}
// Sets a handshake without a controller; a later AttachController replaces it.
void RunPages::AttachHandshake(ConflictHandshake* handshake) { d_->conflicts.AttachHandshake(handshake); }

// Switches the current page without clearing anything, unlike ResetRunView.
void RunPages::SetMode(RunMode mode) { d_->mode = mode; }
RunMode RunPages::Mode() const { return d_->mode; }
void RunPages::ResetRunView(RunMode mode) { d_->Reset(mode); }
QString RunPages::BadSectorsOfTask() {
  // The tally runs over the whole task and is cleared by Reset; the text has the same form as the
  // zero counter set there.
  const QtRunView::BadTally t = d_->view.TaskBadSectors();
  return ToWideText(fmt::sprintf("%d (%s)", t.sectors, FormatSize(t.bytes)));
}
void RunPages::Drain() { d_->view.Drain(); }
QtRunView& RunPages::Queue() { return d_->view; }
RunMeters& RunPages::Meters() { return d_->meters; }
ConflictFlow& RunPages::Conflicts() { return d_->conflicts; }

}  // namespace gleaner
