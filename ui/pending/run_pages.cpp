// Stand-in for the progress pages until they land: a title and a plain list
// per page, rows added by the list builders, Next/Back forwarded to the window.
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/run_pages.h"

namespace gleaner {

namespace {

// Implements both interfaces in one object, so View() and Presenter() hand out the same instance.
// Only AddFileRow and EnableButton do anything; the other overrides accept their calls and drop
// them.
class StandInView : public RunView, public ConflictPresenter {
 public:
  RunPages* owner = nullptr;
  QTreeWidget* lists[3] = {nullptr, nullptr, nullptr};
  RunMode mode = rmCopy;
  // Gives the index shared by lists and by the pages, names and titles in RunPages: 1 for network,
  // 2 for merge, 0 for any other mode.
  static int Slot(RunMode m) { return m == rmNetwork ? 1 : m == rmMerge ? 2 : 0; }

  void AddFileRow(RunMode m, const std::string& name, FileStatus, int64_t size) override {
    // The list is null until Page() has built that mode's page, and rows added before then are
    // dropped. The new item belongs to the list it is constructed with.
    if (auto* l = lists[Slot(m)])
      new QTreeWidgetItem(l, {QString::fromStdString(name), QString::number(size)});
  }
  void SetRowStatus(int, const Message&) override {}
  void SetRowIcon(int, int) override {}
  void SetRowPercent(int, int64_t) override {}
  void SetRowCount(int, int64_t) override {}
  void SetRowExport(int, int64_t) override {}
  void RestyleRow(int) override {}
  void AddChildRow(int, const ChildRow&) override {}
  void ScrollRowIntoView(int) override {}
  void SetOverallProgress(RunMode, int64_t) override {}
  void SetProgressLabel(RunMode, const std::string&) override {}
  void SetTotalsLine(RunMode, const std::string&) override {}
  void SetBadSectorsLine(const std::string&) override {}
  void SetErrorCount(int64_t) override {}
  void SetExportTotal(int64_t) override {}
  void ShowRunStarted(RunMode) override {}
  void ShowRunFinished(RunMode) override {}
  void SetTimeLine(RunMode, const std::string&) override {}
  void SetSpeedLine(RunMode, const std::string&) override {}
  void EnableButton(RunButton b, bool on) override {
    // The callback is looked up at each call, so it may be set or replaced after construction;
    // while it is empty, button changes are ignored.
    if (owner && owner->onButton) owner->onButton(b, on);
  }
  void StartMeters() override {}
  void StopMeters() override {}
  void AddEvent(RunMode, const std::string&, bool) override {}
  void PresentConflict(const std::string&, const std::string&) override {}
};

}  // namespace

struct RunPages::Impl {
  StandInView view;
  QWidget* pages[3] = {nullptr, nullptr, nullptr};
};

RunPages::RunPages(QWidget* mainWindow, RunState&, JobList&) : QObject(mainWindow), d_(new Impl) {
  d_->view.owner = this;
}
RunPages::~RunPages() = default;

// Builds the page on the first call for its slot and returns the same widget afterwards. The
// widget has no parent here, so the caller has to place it in one, and it must outlive later calls
// because the cached pointers aren't cleared.
QWidget* RunPages::Page(RunMode mode) {
  const int slot = StandInView::Slot(mode);
  if (!d_->pages[slot]) {
    static const char* names[] = {"TabSheet7", "TabSheet8", "TabSheet9"};
    static const char* titles[] = {"Step 4 of 5: Copying files...",
                                   "Step 4 of 5: Copying files over a network...",
                                   "Step 4 of 5: Merging files..."};
    auto* page = new QWidget;
    page->setObjectName(names[slot]);
    auto* lay = new QVBoxLayout(page);
    auto* title = new QLabel(titles[slot], page);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    lay->addWidget(title);
    auto* list = new QTreeWidget(page);
    list->setHeaderLabels({"Name", "Size"});
    lay->addWidget(list);
    // Storing the list is what lets AddFileRow and ResetRunView reach it.
    d_->view.lists[slot] = list;
    d_->pages[slot] = page;
  }
  return d_->pages[slot];
}

RunView& RunPages::View() { return d_->view; }
ConflictPresenter& RunPages::Presenter() { return d_->view; }
void RunPages::AttachController(RunController*) {}
void RunPages::SetMode(RunMode mode) { d_->view.mode = mode; }
void RunPages::ResetRunView(RunMode mode) {
  // Only this mode's list is emptied. A page that hasn't been built has nothing to clear, but the
  // caption is still reported below.
  if (auto* l = d_->view.lists[StandInView::Slot(mode)]) l->clear();
  if (onCaption) onCaption("Gleaner 2  ");
}
void RunPages::Drain() {}

}  // namespace gleaner
