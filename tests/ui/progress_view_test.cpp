// The progress pages and the window's side of the run events: what each
// event shows (texts, icons, colours, buttons), events from the worker thread
// in order, coalesced progress, dropping after a cancel, the event lists'
// follow rule, the reset, pause and resume from the menus.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <thread>
#include <utility>
#include <variant>

#include "fake_messages.h"
#include "i18n/catalogue.h"
#include "ui/block_map.h"
#include "ui/event_list.h"
#include "ui/file_tree.h"
#include "ui/object_names.h"
#include "ui/progress_page.h"
#include "ui/qt_run_view.h"
#include "ui/run_meters.h"
#include "ui/run_pages.h"
#include "util/utils.h"

using namespace gleaner;

namespace {

// The colour a cell is filled with: its top line, halfway across, is above
// the text and clear of the grid lines.
QColor DrawnCellBackground(const QTreeWidget& tree, const QImage& drawn, QTreeWidgetItem* item, int column) {
  const QRect row = tree.visualItemRect(item);
  // The middle of the column in viewport coordinates, so a scrolled header is allowed for.
  const int x = tree.header()->sectionViewportPosition(column) + tree.header()->sectionSize(column) / 2;
  // The grabbed image is in device pixels while the item's rectangle is in logical ones. At a
  // ratio of 2, a cell point at x 50 is read at pixel 100; without the factor the wrong cell would
  // be sampled on a scaled screen.
  return drawn.pixelColor(x * drawn.devicePixelRatio(), (row.top() + 1) * drawn.devicePixelRatio());
}

// Carries no record number: a row gets its number from the order of listing, and later events name
// it by that number.
RunEvent Listed(RunMode m, const std::string& name, FileStatus state, int64_t size) {
  return {.what = ev::FileListed{.status = state, .size = size, .name = name}, .mode = m};
}
// An event of the kind with its fields at their defaults.
template <size_t... I>
RunEventData DefaultsOf(RunEventKind kind, std::index_sequence<I...>) {
  RunEventData what;
  ((static_cast<size_t>(kind) == I ? (what.emplace<I>(), 0) : 0), ...);
  return what;
}
// The index sequence is as long as the variant, so an event type added to it is covered here
// without a change. Fields keep their defaults; a test that needs a value sets it on the result.
RunEvent Row(RunEventKind kind, int record, RunMode m = RunMode::Copy) {
  return {.what = DefaultsOf(kind, std::make_index_sequence<std::variant_size_v<RunEventData>>()), .mode = m,
          .record = record};
}
RunEvent Finished(int record, FileStatus status, RunMode m = RunMode::Copy) {
  return {.what = ev::FileFinished{status}, .mode = m, .record = record};
}
// The first figure goes to the file's row, the second to the page's label, bar and caption. Where
// a test passes -1 as the second, it looks at the row's figure alone.
RunEvent Passed(int record, int64_t percent, int64_t overall, RunMode m = RunMode::Copy) {
  return {.what = ev::BytesPassed{percent, overall}, .mode = m, .record = record};
}
RunEvent Note(RunMode m, const std::string& text, bool withTime) {
  return {.what = ev::Note{.text = text, .withTime = withTime}, .mode = m};
}
// A run event whose fields are texts.
RunEvent Text(RunEventKind kind, RunMode m, const std::string& text, const std::string& text2 = {}) {
  // Only the kinds listed here take the text. For another kind, such as RunFinished, the default
  // branch drops it and builds a plain event with record -1.
  switch (kind) {
    case RunEventKind::Totals: return {.what = ev::Totals{text}, .mode = m};
    case RunEventKind::RunStarted: return {.what = ev::RunStarted{text}, .mode = m};
    case RunEventKind::RunEnded: return {.what = ev::RunEnded{text, text2}, .mode = m};
    case RunEventKind::ReadStalled: return {.what = ev::ReadStalled{.text = text}, .mode = m};
    default: return Row(kind, -1, m);
  }
}

// Builds a job entry as a unique_ptr, because the job list takes over the record when it is
// appended.
std::unique_ptr<FileRecord> Record(const std::string& path, int64_t size) {
  auto r = std::make_unique<FileRecord>();
  r->SourcePath = path;
  r->Size = size;
  return r;
}

// A main window with the pages, as the wizard sets them up.
struct Fixture {
  // The controller gets the addresses of jobs and state, which are already built at this point
  // because members are initialised in the order they are declared below.
  Fixture() : pages(&window, state, jobs), controller(EngineContext{.jobs = &jobs, .state = &state}) {
    // No worker runs: the controller only takes the window's requests, as it
    // does for a run (one is running, so a resume launches none).
    state.JobRunning = true;
    pages.AttachController(&controller);
    // Keeps the last state reported for a button. Reading a button that was never reported through
    // operator[] creates it as false, so a test that expects "off" has to set it to true first.
    pages.onButton = [this](RunButton b, bool on) { buttons[b] = on; };
    pages.onCaption = [this](const QString& c) { caption = c; };
    for (RunMode m : {RunMode::Copy, RunMode::Network, RunMode::Merge}) pages.Page(m)->setParent(&window);
  }
  ProgressPage* Page(RunMode m) { return static_cast<ProgressPage*>(pages.Page(m)); }
  template <typename T>
  T* Find(RunMode m, const char* name) {
    // Looks the widget up by type and object name. The result is null if either does not match,
    // and the tests use it without a check, so a renamed component ends the test program instead
    // of failing one comparison.
    return Page(m)->findChild<T*>(QString::fromLatin1(name));
  }
  // Adds the same files to the job list and to the page, with sizes 1000, 2000, 3000 and so on.
  // Both modes share one job list: after one row for the copy page and one for the network page,
  // network row 0 is job 1. Row and job numbers agree only for the mode filled first.
  void AddRows(RunMode m, int n) {
    for (int i = 0; i < n; ++i) {
      jobs.Append(Record("/media/disk/file" + std::to_string(i), 1000 * (i + 1)));
      pages.View().Publish(Listed(m, "/media/disk/file" + std::to_string(i), FileStatus::Waiting, 1000 * (i + 1)));
    }
    // Applied at once, so the caller finds the rows in place and a later count of pending requests
    // does not include them.
    pages.Drain();
  }

  // The order of these members matters: pages and controller use the window, state and jobs, so
  // they come after them and are destroyed before them. The callbacks hold this Fixture's address,
  // so it must not be copied or moved.
  QWidget window;
  RunState state;
  JobList jobs;
  RunPages pages;
  RunController controller;
  std::map<RunButton, bool> buttons;
  QString caption;
};


}  // namespace

// Each private slot is a test of its own and builds a fresh Fixture, so no state passes from one
// to the next. Most publish events through View(), apply them with Drain() and then read the
// widgets; tests with a matching _data slot run once for every row of it.
class ProgressViewTest : public QObject {
  Q_OBJECT
 private slots:
  // The colour tests read drawn pixels, so the style must be the same on every machine.
  void initTestCase() { QApplication::setStyle("Fusion"); }

  void pagesCarryTheirComponentNames_data() {
    QTest::addColumn<int>("mode");
    // The first name is the page's own; the others are searched among its children.
    QTest::addColumn<QStringList>("names");
    QTest::newRow("copy") << int(RunMode::Copy)
                          << QStringList{"TabSheet7", "ProgressCopyTopLabel", "CopyTree", "ListViewLogCopy",
                                         "CopyProgressLabel", "CopyProgress", "LabelCopyTotalFilesCount",
                                         "CopyTimeCountLabel", "CopyTransferSpeedLabel",
                                         "CopyBadSectorsCountLabel", "ProgressCopyBottomLabel",
                                         "ProgressCopyBottomLabel2", "ButtonCancelCopy", "MenuCopy", "copy1",
                                         "pause1"};
    QTest::newRow("network") << int(RunMode::Network)
                             << QStringList{"TabSheet8", "ProgressLanTopLabel", "LanTree", "ListViewLogLan",
                                            "LanViewLabelProgress", "ProgressBarLan", "NetFilesCountLabel",
                                            "LanTimeCountLabel", "LanSpeedCountLabel", "LabelNetErrorsCount",
                                            "ProgressLanBottomLabel", "ProgressLanBottomLabel2",
                                            "ButtonCancelLan", "MenuLan", "Copy2", "Pause2"};
    QTest::newRow("merge") << int(RunMode::Merge)
                           << QStringList{"TabSheet9", "ProgressSplitTopLabel", "SplitView", "ListViewLogSplit",
                                          "SplitViewProgressLabel", "ProgressBarSplit", "LabelMergeFilesCount",
                                          "MergeTimeCountLabel", "LabelMergeExportDataCount",
                                          "ProgressSplitBottomLabel", "ProgressSplitBottomLabel2",
                                          "ButtonCancelSplit", "MenuSplit", "Split1", "Pause3"};
  }
  void pagesCarryTheirComponentNames() {
    QFETCH(int, mode);
    QFETCH(QStringList, names);
    Fixture f;
    QWidget* page = f.pages.Page(static_cast<RunMode>(mode));
    QCOMPARE(page->objectName(), names.front());
    for (const QString& n : names.mid(1)) QVERIFY2(page->findChild<QObject*>(n), qPrintable(n));
    // Only the copy page may have this component; on the other two the search has to give null.
    QCOMPARE(page->findChild<QObject*>(objname::progress::CopySpeed) != nullptr, mode == static_cast<int>(RunMode::Copy));
    // "Please wait..." shows at first; "Click Next..." shares its place, hidden.
    auto* pp = static_cast<ProgressPage*>(page);
    // The page is never shown in this test, so isVisible would be false for both labels.
    // isVisibleTo asks whether the label would show if the page did.
    QVERIFY(pp->BottomRunning()->isVisibleTo(page));
    QVERIFY(!pp->BottomFinished()->isVisibleTo(page));
    // It has an accelerator, and not Alt+C, which is the window's Close.
    const QString cancel = pp->CancelButton()->text();
    // The index is -1 when the text has no ampersand, and an ampersand at the very end marks no
    // letter. Both are ruled out before the letter after it is read.
    const qsizetype amp = cancel.indexOf('&');
    QVERIFY(amp >= 0 && amp + 1 < cancel.size());
    QVERIFY(cancel[amp + 1].toLower() != QChar('c'));
  }

  void treeHeadersAndInitialRow() {
    Fixture f;
    f.AddRows(RunMode::Copy, 1);
    f.AddRows(RunMode::Network, 1);
    auto* copy = f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles);
    auto* lan = f.Find<FileTree>(RunMode::Network, objname::lists::NetworkFiles);
    // The third column has the same place on both trees but another meaning: bad ranges on the
    // copy page, failed attempts on the network page.
    QCOMPARE(copy->headerItem()->text(3), QString("Bad Sectors"));
    QCOMPARE(lan->headerItem()->text(3), QString("Lan Errors"));
    QTreeWidgetItem* row = copy->topLevelItem(0);
    QCOMPARE(row->text(0), QString("/media/disk/file0"));
    QCOMPARE(row->text(1), QString("0%"));
    QCOMPARE(row->text(2), QString::fromStdString(FormatSize(1000)));
    QCOMPARE(row->text(3), QString("0"));
    QCOMPARE(row->text(4), QString("Waiting"));
    QCOMPARE(copy->IconOf(0), 2);
    f.pages.View().Publish(Listed(RunMode::Merge, "/a/copy1", FileStatus::Error, 5));
    f.pages.Drain();
    auto* merge = f.Find<MergeList>(RunMode::Merge, objname::lists::MergeCopies);
    // On the merge page the same column holds the amount of exported data, so it starts as a size
    // and not as a bare 0.
    QCOMPARE(merge->topLevelItem(0)->text(3), QString("0 Byte(s)"));
    QCOMPARE(merge->topLevelItem(0)->text(4), QString("Error"));
    QCOMPARE(merge->IconOf(0), 4);
  }

  // A name that holds line breaks or terminal controls shows as one row in
  // the file list and in the event list, its control characters escaped.
  void namesWithControlCharactersShowEscaped() {
    Fixture f;
    const std::string name = "/media/disk/bad\r\n### End\x1b]0;title\x07";
    // Each control character becomes four visible ones, so a carriage return shows as a backslash
    // followed by x0d. The expected text has doubled backslashes, as those are literal characters
    // here.
    const QString shown = QString("/media/disk/bad\\x0d\\x0a### End\\x1b]0;title\\x07");
    f.jobs.Append(Record(name, 1));
    f.pages.View().Publish(Listed(RunMode::Copy, name, FileStatus::Waiting, 1));
    // The prefix "/media/disk/" is 12 characters long and has nothing to escape, so cutting 12
    // characters gives the bare file name both from the raw name here and from the escaped one
    // below.
    f.pages.View().Publish(Note(RunMode::Copy, "Copying file \"" + name.substr(12) + "\"", false));
    f.pages.Drain();
    QCOMPARE(f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles)->topLevelItem(0)->text(0), shown);
    auto* events = f.Find<EventList>(RunMode::Copy, objname::progress::CopyEvents);
    QCOMPARE(events->topLevelItemCount(), 1);
    QCOMPARE(events->topLevelItem(0)->text(1), QString("Copying file \"") + shown.mid(12) + "\"");
  }

  void restyleRowColoursAndBold_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("blackText");  // false: the text colour is kept
    QTest::addColumn<bool>("bold");
    const int copy = int(TreeKind::Copy), lan = int(TreeKind::Network);
    const QColor base = QApplication::palette().color(QPalette::Base);
    QTest::newRow("complete") << copy << int(FileStatus::Complete) << "0" << rowcolor::kComplete << true << false;
    QTest::newRow("paused") << copy << int(FileStatus::Paused) << "0" << rowcolor::kPaused << true << false;
    QTest::newRow("error keeps text") << copy << int(FileStatus::Error) << "0" << rowcolor::kError << false << false;
    QTest::newRow("skipped") << lan << int(FileStatus::Skipped) << "0" << rowcolor::kSkipped << true << false;
    QTest::newRow("copying bold") << copy << int(FileStatus::Copying) << "0" << rowcolor::kActive << true << true;
    QTest::newRow("waiting") << copy << int(FileStatus::Waiting) << "0" << base << false << false;
    // On a copy tree a count other than 0 decides the colour ahead of the status, and the next row
    // shows that -1 counts as well. A network tree takes only counts above 0, so there -1 leaves
    // the Complete colour.
    QTest::newRow("copy bad ranges win") << copy << int(FileStatus::Complete) << "3" << rowcolor::kBadSector << true
                                         << false;
    QTest::newRow("copy negative count") << copy << int(FileStatus::Complete) << "-1" << rowcolor::kBadSector << true
                                         << false;
    // The two parts of the look come from different sources: the colour from the count, the bold
    // type from the Copying status.
    QTest::newRow("copying with bad ranges") << copy << int(FileStatus::Copying) << "1" << rowcolor::kBadSector
                                             << true << true;
    QTest::newRow("network failures stay red") << lan << int(FileStatus::Complete) << "1" << rowcolor::kError << true
                                               << false;
    QTest::newRow("network negative is no failure") << lan << int(FileStatus::Complete) << "-1"
                                                    << rowcolor::kComplete << true << false;
    // A count that does not parse as a number is treated as 0, so the status colour stays.
    QTest::newRow("count not a number") << copy << int(FileStatus::Complete) << "x1" << rowcolor::kComplete << true
                                        << false;
  }
  // The look is worked out while drawing: what is drawn is checked, in every
  // column, and the child row keeps the plain look.
  void restyleRowColoursAndBold() {
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, count);
    QFETCH(QColor, background);
    QFETCH(bool, blackText);
    QFETCH(bool, bold);
    FileTree tree(static_cast<TreeKind>(kind), nullptr);
    tree.resize(600, 200);
    tree.AppendRows({{"/x/a", FileStatus::Waiting, 10}});
    QTreeWidgetItem* row = tree.topLevelItem(0);
    // A marker colour no style uses, given to the row's text in every column before the status
    // changes.
    const QColor before(0x12, 0x34, 0x56);
    for (int c = 0; c < kColumnCount; ++c) row->setForeground(c, before);
    tree.SetStatus(0, static_cast<FileStatus>(status));
    tree.SetColumn(0, Index(Column::Count), count);
    tree.AddChild(0, {"Started:10:00:00", "", ""});
    // The look follows from status and count together, so it is asked for after both are set.
    tree.Restyle(0);
    // The child row must be visible, or it has no rectangle to sample below.
    tree.expandItem(row);
    const RowStyle st = tree.StyleOf(0);
    QCOMPARE(st.background, background);
    QCOMPARE(st.bold, bold);
    // A waiting row meets neither condition, so its text colour is not checked.
    if (blackText) QCOMPARE(st.text, std::optional<QColor>(QColor(Qt::black)));
    else if (status == int(FileStatus::Error)) QVERIFY(!st.text);  // the row's own text colour is kept
    // Grabbing the viewport makes the tree paint itself into an image, so the delegate's real
    // output is tested although the widget was never shown.
    const QImage drawn = tree.viewport()->grab().toImage();
    const QColor base = tree.palette().color(QPalette::Base);
    for (int c = 0; c < kColumnCount; ++c) {
      QCOMPARE(DrawnCellBackground(tree, drawn, row, c), background);
      QCOMPARE(DrawnCellBackground(tree, drawn, row->child(0), c), base);
    }
  }

  void mergeRowsDrawnByStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("bold");
    QTest::newRow("working") << int(FileStatus::Copying) << rowcolor::kActive << true;
    QTest::newRow("complete") << int(FileStatus::Complete) << rowcolor::kComplete << false;
    QTest::newRow("error") << int(FileStatus::Error) << rowcolor::kError << false;
    QTest::newRow("paused is drawn as waiting") << int(FileStatus::Paused)
                                                << QApplication::palette().color(QPalette::Base) << false;
  }
  void mergeRowsDrawnByStatus() {
    QFETCH(int, status);
    QFETCH(QColor, background);
    QFETCH(bool, bold);
    // A merge row's look depends on the status alone; no count is passed in.
    const RowStyle st = MergeRowStyle(static_cast<FileStatus>(status), QApplication::palette());
    QCOMPARE(st.background, background);
    QCOMPARE(st.bold, bold);
    // Error is the one status of this table that leaves the text colour to the row. Paused, though
    // it has the plain background, still sets one.
    QCOMPARE(st.text.has_value(), status != int(FileStatus::Error));
  }

  // Rows, child rows, statuses and events published by a worker thread
  // appear in the order they were issued.
  void eventsFromAnotherThreadKeepOrder() {
    Fixture f;
    f.pages.SetMode(RunMode::Copy);
    RunEvents& view = f.pages.View();
    std::thread worker([&] {
      // All 300 rows are listed first, so record i in the second loop always names a row that an
      // earlier event has created.
      for (int i = 0; i < 300; ++i) view.Publish(Listed(RunMode::Copy, "/f" + std::to_string(i), FileStatus::Waiting, i));
      for (int i = 0; i < 300; ++i) {
        view.Publish(Row(RunEventKind::FileWorking, i));
        view.Publish({.what = ev::FileStarted{"Started:" + std::to_string(i)}, .record = i});
        // The range is reported with rangesInFile at 0 on purpose. The row's counter stays 0, so
        // the background ends as Complete, while the icon still has to show that a bad range was
        // seen.
        view.Publish({.what = ev::BadRange{.start = 0,
                                            .length = 512,
                                            .filePercent = 1,
                                            .rangesInFile = 0,
                                            .rangesInRun = 1,
                                            .text = "Bad sector " + std::to_string(i)},
                      .record = i});
        view.Publish(Note(RunMode::Copy, "event " + std::to_string(i), i % 2 == 0));
        view.Publish(Finished(i, FileStatus::Complete));
      }
    });
    // The window's thread waits here and runs no event loop, so all the events are queued before
    // the first is applied. The QTRY check below then runs the loop until the last one has
    // arrived.
    worker.join();
    auto* tree = f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles);
    auto* events = f.Find<EventList>(RunMode::Copy, objname::progress::CopyEvents);
    QTRY_COMPARE(events->topLevelItemCount(), 300);  // drained by the event loop
    QCOMPARE(tree->topLevelItemCount(), 300);
    for (int i = 0; i < 300; ++i) {
      QTreeWidgetItem* row = tree->topLevelItem(i);
      QCOMPARE(row->text(0), QString("/f%1").arg(i));
      QCOMPARE(row->text(4), QString("Complete"));
      QCOMPARE(tree->StyleOf(i).background, rowcolor::kComplete);
      QVERIFY(!tree->StyleOf(i).bold);
      // One child for FileStarted and one for BadRange; FileWorking and FileFinished change the
      // row itself and add none.
      QCOMPARE(row->childCount(), 2);
      QCOMPARE(row->child(0)->text(0), QString("Started:%1").arg(i));
      QCOMPARE(row->child(1)->text(1), QString("1%"));
      QCOMPARE(row->child(1)->text(2), QString::fromStdString(FormatSize(512)));
      QCOMPARE(tree->IconOf(i), 5);  // complete with a bad range: the damaged mark
      QCOMPARE(events->topLevelItem(i)->text(1), QString("event %1").arg(i));
      // Every second event was published without a time, and its time column then holds a single
      // blank, not an empty text.
      QCOMPARE(events->topLevelItem(i)->text(0) == " ", i % 2 != 0);
    }
  }

  void progressIsCoalescedLatestWins() {
    Fixture f;
    f.AddRows(RunMode::Network, 2);
    f.pages.SetMode(RunMode::Network);
    RunEvents& view = f.pages.View();
    std::thread worker([&] {
      // The last even i is 200000, so row 0 ends at 200000 / 2000 = 100 percent. The last odd i is
      // 199999, so row 1 ends at 99. The overall figure comes from the very last event and is 100.
      for (int i = 0; i <= 200000; ++i) {
        view.Publish(Passed(i % 2, i / 2000, i / 2000, RunMode::Network));
        view.Publish(Text(RunEventKind::Totals, RunMode::Network, "Total " + std::to_string(i)));
        view.Publish({.what = ev::ExportTotal{i}, .mode = RunMode::Network});
      }
    });
    worker.join();
    // No ordered event came in between, so each figure waits as one request.
    QCOMPARE(f.pages.Queue().Pending(), size_t(5));
    f.pages.Drain();
    auto* lan = f.Find<FileTree>(RunMode::Network, objname::lists::NetworkFiles);
    QCOMPARE(lan->topLevelItem(0)->text(1), QString("100%"));
    QCOMPARE(lan->topLevelItem(1)->text(1), QString("99%"));
    QCOMPARE(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkProgressText)->text(), QString("Progress [100%]"));
    QCOMPARE(f.Find<QProgressBar>(RunMode::Network, objname::progress::NetworkBar)->value(), 100);
    QCOMPARE(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkTotals)->text(), QString("Total 200000"));
    // The export total has a single place, on the merge page, and lands there even though the
    // event names the network mode.
    QCOMPARE(f.Find<QLabel>(RunMode::Merge, objname::progress::MergeExportData)->text(), QString::fromStdString(FormatSize(200000)));
    QCOMPARE(f.caption, QString("Gleaner 2   [100%]"));
  }

  // A newer figure never replaces an older one across an ordered event: the
  // restyle between two counter updates sees the counter of its own time.
  void coalescingKeepsOrderAroundOrderedRequests() {
    Fixture f;
    f.AddRows(RunMode::Network, 1);
    f.pages.SetMode(RunMode::Network);
    RunEvents& view = f.pages.View();
    // Empties the queue, so the count below holds only what this test publishes.
    f.pages.Drain();
    view.Publish(Row(RunEventKind::FileWorking, 0, RunMode::Network));  // 3 ordered requests
    view.Publish(Passed(0, 10, 5, RunMode::Network));                    // 2 figures
    // Being an ordered event, it closes the figures before it for merging. If the 20 percent
    // replaced the waiting 10 percent in its old place, the row would show progress from after the
    // failure before the failure itself.
    view.Publish({.what = ev::AttemptFailed{.ofFile = 2, .ofRun = 2}, .mode = RunMode::Network, .record = 0});
    view.Publish(Passed(0, 20, 7, RunMode::Network));  // after the restyle: new requests, not merged
    QCOMPARE(f.pages.Queue().Pending(), size_t(3 + 2 + 3 + 2));
    f.pages.Drain();
    QTreeWidgetItem* row = f.Find<FileTree>(RunMode::Network, objname::lists::NetworkFiles)->topLevelItem(0);
    QCOMPARE(row->text(1), QString("20%"));
    QCOMPARE(row->text(3), QString("2"));
    QCOMPARE(row->text(4), QString("Copying"));
    // Two failures turn the row red although its status is Copying; the status still makes it
    // bold.
    QCOMPARE(f.Find<FileTree>(RunMode::Network, objname::lists::NetworkFiles)->StyleOf(0).background, rowcolor::kError);
    QVERIFY(f.Find<FileTree>(RunMode::Network, objname::lists::NetworkFiles)->StyleOf(0).bold);
    QCOMPARE(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkErrors)->text(), QString("2"));
    QCOMPARE(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkProgressText)->text(), QString("Progress [7%]"));
  }

  // What each row event shows: status text, icon, colours, child rows and
  // counters are the window's choice from the event's kind and status.
  void rowEventsShowTheirStatus_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("kind");
    // Read for FileFinished only. The other kinds carry no status, and their 0 is a filler.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QColor>("background");
    const QColor base = QApplication::palette().color(QPalette::Base);
    const int copy = static_cast<int>(RunMode::Copy), lan = static_cast<int>(RunMode::Network), merge = static_cast<int>(RunMode::Merge);
    using K = RunEventKind;
    QTest::newRow("copy working") << copy << int(K::FileWorking) << 0 << "Copying" << 0 << rowcolor::kActive;
    QTest::newRow("merge working") << merge << int(K::FileWorking) << 0 << "Working" << 0 << rowcolor::kActive;
    QTest::newRow("complete") << copy << int(K::FileFinished) << int(FileStatus::Complete) << "Complete" << 1
                              << rowcolor::kComplete;
    QTest::newRow("error") << lan << int(K::FileFinished) << int(FileStatus::Error) << "Error" << 4 << rowcolor::kError;
    QTest::newRow("skipped") << lan << int(K::FileFinished) << int(FileStatus::Skipped) << "Skipped" << 4
                             << rowcolor::kSkipped;
    QTest::newRow("merge error") << merge << int(K::FileFinished) << int(FileStatus::Error) << "Error" << 4
                                 << rowcolor::kError;
    QTest::newRow("paused") << copy << int(K::FilePaused) << 0 << "Paused" << 3 << rowcolor::kPaused;
    QTest::newRow("resumed") << copy << int(K::FileResumed) << 0 << "Waiting" << 2 << base;
    QTest::newRow("waits for a later pass") << copy << int(K::FileDeferred) << 0 << "Waiting" << 2 << base;
  }
  void rowEventsShowTheirStatus() {
    QFETCH(int, mode);
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(QColor, background);
    const auto m = static_cast<RunMode>(mode);
    Fixture f;
    f.pages.SetMode(m);
    f.AddRows(m, 1);
    RunEvent e = Row(static_cast<RunEventKind>(kind), 0, m);
    // Row builds the event with default fields, so the status is put in afterwards. For the other
    // kinds get_if gives null and nothing is changed.
    if (auto* finished = std::get_if<ev::FileFinished>(&e.what)) finished->status = static_cast<FileStatus>(status);
    f.pages.View().Publish(e);
    f.pages.View().Publish(Row(RunEventKind::FileLeft, 0, m));  // the walk leaves the row
    f.pages.Drain();
    // The common base class of the lists is enough here, so one test body serves the file trees
    // and the merge list.
    FileListBase* list = f.Page(m)->List();
    QTreeWidgetItem* row = list->topLevelItem(0);
    QCOMPARE(row->text(Index(Column::Status)), text);
    QCOMPARE(list->IconOf(0), icon);
    QCOMPARE(list->StyleOf(0).background, background);  // worked out while drawing
  }

  // One batch holding a file's whole life and the next file's start (a run
  // over small files): the rows end as the events, applied one by one, leave
  // them, and a row listed within the batch gets its own state.
  void oneBatchEndsInTheStateOfItsEvents() {
    // Nothing is drained between the first event and the last, so the page has to work out the end
    // state of three rows from a single batch.
    Fixture f;
    f.AddRows(RunMode::Copy, 2);
    RunEvents& view = f.pages.View();
    f.pages.SetMode(RunMode::Copy);
    view.Publish(Row(RunEventKind::FileWorking, 0));
    view.Publish(Passed(0, 40, 10));
    view.Publish({.what = ev::BadRange{.start = 0,
                                        .length = 512,
                                        .filePercent = 40,
                                        .rangesInFile = 1,
                                        .rangesInRun = 1,
                                        .text = "Bad sector 0 - 512 bytes"},
                  .record = 0});
    view.Publish(Passed(0, 100, 20));
    view.Publish(Finished(0, FileStatus::Complete));
    view.Publish(Row(RunEventKind::FileWorking, 1));
    // The record goes into the job list before its row is announced. The events for record 2 that
    // follow are valid only because the listing stands ahead of them in the same batch.
    f.jobs.Append(Record("/media/disk/late", 5));
    view.Publish(Listed(RunMode::Copy, "/media/disk/late", FileStatus::Waiting, 5));
    view.Publish(Row(RunEventKind::FileWorking, 2));
    view.Publish(Finished(2, FileStatus::Error));
    f.pages.Drain();
    auto* tree = f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles);
    QCOMPARE(tree->topLevelItemCount(), 3);
    // Row 0 has finished with one bad range, so the count outweighs Complete in colour and icon.
    // Row 1 has only started, so it is bold at 0 percent. Row 2 was listed, started and failed
    // within the batch and must not inherit anything from the rows before it.
    const struct {
      QString percent, count, status;
      int icon;
      QColor background;
      bool bold;
    } want[] = {{"100%", "1", "Complete", 5, rowcolor::kBadSector, false},  // complete with a bad range: damaged
                {"0%", "0", "Copying", 0, rowcolor::kActive, true},
                {"0%", "0", "Error", 4, rowcolor::kError, false}};
    for (int i = 0; i < 3; ++i) {
      QTreeWidgetItem* row = tree->topLevelItem(i);
      QCOMPARE(row->text(Index(Column::Percent)), want[i].percent);
      QCOMPARE(row->text(Index(Column::Count)), want[i].count);
      QCOMPARE(row->text(Index(Column::Status)), want[i].status);
      QCOMPARE(tree->IconOf(i), want[i].icon);
      QCOMPARE(tree->StyleOf(i).background, want[i].background);
      QCOMPARE(tree->StyleOf(i).bold, want[i].bold);
    }
    // The bad range is the only event here that adds a child row.
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
  }

  // A bad range: its child row, the row's counter and colour, the page's
  // bad-sector line; a failed attempt: the counters and its child row.
  void badRangesAndFailedAttemptsFillTheirRows() {
    // One row on each page. The copy half of the test works on the first and the network half on
    // the second, both as record 0 of their own mode.
    Fixture f;
    f.AddRows(RunMode::Copy, 1);
    f.AddRows(RunMode::Network, 1);
    RunEvents& view = f.pages.View();
    f.pages.SetMode(RunMode::Copy);
    view.Publish({.what = ev::BadRange{.start = 10240,
                                        .length = 512,
                                        .filePercent = 52,
                                        .rangesInFile = 3,
                                        .rangesInRun = 4,
                                        .text = "Bad sector 10240 - 10752 bytes"},
                  .record = 0});
    f.pages.Drain();
    QTreeWidgetItem* row = f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles)->topLevelItem(0);
    QCOMPARE(row->childCount(), 1);
    QCOMPARE(row->child(0)->text(0), QString("Bad sector 10240 - 10752 bytes"));
    QCOMPARE(row->child(0)->text(1), QString("52%"));
    QCOMPARE(row->child(0)->text(2), QString::fromStdString(FormatSize(512)));
    // The row takes its counter from rangesInFile, 3 here, as the event gives it and not by
    // counting child rows, of which there is one.
    QCOMPARE(row->text(3), QString("3"));
    QCOMPARE(f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles)->StyleOf(0).background, rowcolor::kBadSector);
    // The page's line does not use rangesInRun, which is 4: it counts sectors. An event without a
    // sector size adds one sector for its 512 bytes.
    QCOMPARE(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyBadSectors)->text(),
             QString("1 (%1)").arg(QString::fromStdString(FormatSize(512))));
    // The page counts sectors and bytes, added up over the ranges: a 5 KiB block of
    // 512-byte sectors is ten sectors (it was called one, and sized as ranges x this length).
    view.Publish({.what = ev::BadRange{.start = 20480,
                                        .length = 5120,
                                        .filePercent = 60,
                                        .rangesInFile = 4,
                                        .rangesInRun = 5,
                                        .text = "Bad sector 20480 - 25600 bytes",
                                        .sectorSize = 512},
                  .record = 0});
    // With a sector size of 2048 the same sum gives one sector for 2048 bytes, so the size must be
    // taken from each event and not remembered from the one before.
    view.Publish({.what = ev::BadRange{.start = 40960,
                                        .length = 2048,
                                        .filePercent = 70,
                                        .rangesInFile = 5,
                                        .rangesInRun = 6,
                                        .text = "Bad sector 40960 - 43008 bytes",
                                        .sectorSize = 2048},
                  .record = 0});
    f.pages.Drain();
    // Sectors: 1 + 5120 / 512 + 2048 / 2048 = 12. Bytes: 512 + 5120 + 2048 = 7680.
    QCOMPARE(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyBadSectors)->text(),
             QString("12 (%1)").arg(QString::fromStdString(FormatSize(512 + 5120 + 2048))));

    f.pages.SetMode(RunMode::Network);
    // AttemptFailed changes the counters only: ofFile goes to the row, ofRun to the page's error
    // label. The two child rows checked below come from AttemptLogged and FileLeft.
    view.Publish({.what = ev::AttemptFailed{.ofFile = 1, .ofRun = 6}, .mode = RunMode::Network, .record = 0});
    view.Publish({.what = ev::AttemptLogged{.text = "Error 1", .time = "10:00:01"}, .mode = RunMode::Network, .record = 0});
    view.Publish({.what = ev::FileLeft{"Finished:10:00:02"}, .mode = RunMode::Network, .record = 0});
    f.pages.Drain();
    // The pointer is set anew, since until now it named the copy page's row.
    row = f.Find<FileTree>(RunMode::Network, objname::lists::NetworkFiles)->topLevelItem(0);
    QCOMPARE(row->text(3), QString("1"));
    QCOMPARE(f.Find<FileTree>(RunMode::Network, objname::lists::NetworkFiles)->StyleOf(0).background, rowcolor::kError);
    QCOMPARE(row->childCount(), 2);
    QCOMPARE(row->child(0)->text(0), QString("Error 1"));
    QCOMPARE(row->child(0)->text(1), QString("10:00:01"));
    QCOMPARE(row->child(1)->text(0), QString("Finished:10:00:02"));
    QCOMPARE(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkErrors)->text(), QString("6"));
  }

  // The run's events set the buttons, meters and page texts: Next and Back
  // off and the page's Cancel on at the start; Cancel off, Next on, the
  // closing time and speed lines at the end.
  void runEventsSetButtonsAndLines() {
    Fixture f;
    f.pages.SetMode(RunMode::Network);
    RunEvents& view = f.pages.View();
    // Both are set to on, and the page's Cancel button to off, so that the checks after RunStarted
    // can pass only if the event changed them.
    f.buttons[RunButton::Next] = f.buttons[RunButton::Back] = true;
    f.Find<QPushButton>(RunMode::Network, objname::progress::NetworkCancelButton)->setEnabled(false);
    view.Publish(Text(RunEventKind::RunStarted, RunMode::Network, "Progress [0%]"));
    f.pages.Drain();
    QVERIFY(!f.buttons[RunButton::Next]);
    QVERIFY(!f.buttons[RunButton::Back]);
    QVERIFY(f.Find<QPushButton>(RunMode::Network, objname::progress::NetworkCancelButton)->isEnabled());
    QVERIFY(f.pages.Meters().Active());
    QCOMPARE(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkProgressText)->text(), QString("Progress [0%]"));

    // RunFinished is what fills the bar; RunEnded brings the two closing lines for time and speed.
    // They come in this order at the end of a run.
    view.Publish({.what = ev::RunFinished{}, .mode = RunMode::Network});
    view.Publish(Text(RunEventKind::RunEnded, RunMode::Network, "Passed 0:00:03 / Remain 0:00:00",
                      "Average 1 KB/sec, Current 0 Byte(s)/sec"));
    f.pages.Drain();
    QVERIFY(f.buttons[RunButton::Next]);
    // Back stays off after the run; only Next is given back.
    QVERIFY(!f.buttons[RunButton::Back]);
    QVERIFY(!f.Find<QPushButton>(RunMode::Network, objname::progress::NetworkCancelButton)->isEnabled());
    QVERIFY(!f.pages.Meters().Active());
    QCOMPARE(f.Find<QProgressBar>(RunMode::Network, objname::progress::NetworkBar)->value(), 100);
    QCOMPARE(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkTime)->text(), QString("Passed 0:00:03 / Remain 0:00:00"));
    QCOMPARE(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkSpeed)->text(),
             QString("Average 1 KB/sec, Current 0 Byte(s)/sec"));
    QVERIFY(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkHint2)->isVisibleTo(f.Page(RunMode::Network)));
  }

  // A stalled read shows on the progress label until data flows again; its
  // seconds are coalesced like the figures.
  void stalledReadShowsOnTheProgressLabel() {
    Fixture f;
    f.pages.SetMode(RunMode::Copy);
    RunEvents& view = f.pages.View();
    // No rows were added in this test, so record 0 names a row that does not exist. The page's
    // label still has to follow the event.
    view.Publish(Passed(0, 30, 30));
    view.Publish({.what = ev::ReadStalled{.seconds = 11, .text = "Read stalled for 11 seconds"}, .record = 0});
    view.Publish({.what = ev::ReadStalled{.seconds = 12, .text = "Read stalled for 12 seconds"}, .record = 0});
    // Two requests for the row's percent and the overall percent, and one for the stall: the 12
    // seconds replaced the waiting 11.
    QCOMPARE(f.pages.Queue().Pending(), size_t(2 + 1));
    f.pages.Drain();
    auto* label = f.Find<QLabel>(RunMode::Copy, objname::progress::CopyProgressText);
    QCOMPARE(label->text(), QString("Progress [30%]   Read stalled for 12 seconds"));
    // Zero seconds means that data flows again; the label loses the stall text and keeps the 30
    // percent from before.
    view.Publish({.what = ev::ReadStalled{.seconds = 0}, .record = 0});
    f.pages.Drain();
    QCOMPARE(label->text(), QString("Progress [30%]"));
  }

  // A run that ends with a file paused (or a question cancelled) did not get
  // through its task: the bar keeps what it had, it does not jump to 100 %.
  void aRunEndingWithAnOpenFileIsNotCalledWhole() {
    // The two rounds differ in one event, what becomes of the second file. A new Fixture in each
    // round keeps the first result out of the second.
    for (const bool pausedLast : {true, false}) {
      Fixture f;
      f.AddRows(RunMode::Copy, 2);
      f.pages.SetMode(RunMode::Copy);
      RunEvents& view = f.pages.View();
      view.Publish(Text(RunEventKind::RunStarted, RunMode::Copy, "Progress [0%]"));
      view.Publish(Row(RunEventKind::FileStarted, 0));
      view.Publish(Passed(0, 100, 25));
      view.Publish(Finished(0, FileStatus::Complete));
      view.Publish(Row(RunEventKind::FileStarted, 1));
      view.Publish(Passed(1, 10, 40));
      if (pausedLast) view.Publish(Row(RunEventKind::FilePaused, 1));
      else view.Publish(Finished(1, FileStatus::Complete));
      view.Publish(Text(RunEventKind::RunFinished, RunMode::Copy, ""));
      f.pages.Drain();
      // The last overall figure published is 40 in both rounds. With file 1 paused the bar stays
      // there; with both files finished RunFinished raises it to 100.
      const int want = pausedLast ? 40 : 100;
      QCOMPARE(f.Find<QProgressBar>(RunMode::Copy, objname::progress::CopyBar)->value(), want);
      QCOMPARE(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyProgressText)->text(),
               QString("Progress [%1%]").arg(want));
    }
  }

  // A copy with bad ranges is complete but damaged: its own mark and the name
  // it has ("!_") under its source's row, never the clean copy's green tick.
  void damagedCopiesLookDamaged() {
    Fixture f;
    f.AddRows(RunMode::Copy, 2);
    f.pages.SetMode(RunMode::Copy);
    RunEvents& view = f.pages.View();
    view.Publish(Text(RunEventKind::RunStarted, RunMode::Copy, "Progress [0%]"));
    view.Publish(Row(RunEventKind::FileStarted, 0));
    // The range arrives before FileFinished, so the row already knows of the damage when its
    // status becomes Complete and the icon is chosen.
    view.Publish({.what = ev::BadRange{.start = 0, .length = 512, .text = "Bad sector 0 - 512 bytes", .sectorSize = 512},
                  .record = 0});
    view.Publish(Finished(0, FileStatus::Complete));
    view.Publish({.what = ev::FileLeft{.text = "Finished:", .copy = "/out/disk/!_file0"}, .record = 0});
    view.Publish(Row(RunEventKind::FileStarted, 1));
    view.Publish(Finished(1, FileStatus::Complete));
    view.Publish({.what = ev::FileLeft{.text = "Finished:", .copy = "/out/disk/file1"}, .record = 1});
    f.pages.Drain();
    auto* list = f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles);
    // Every row names its source (changed on purpose: the damaged row named its copy);
    // the damaged one says under it where its copy is.
    QCOMPARE(list->topLevelItem(0)->text(0), QString("/media/disk/file0"));
    // This data role holds the icon number, in the numbers IconOf gives in the other tests: 5 for
    // a damaged copy, 1 for a complete one.
    QCOMPARE(list->topLevelItem(0)->data(0, Qt::UserRole + 1).toInt(), 5);
    QTreeWidgetItem* damaged = list->topLevelItem(0);
    // Taken from the end because the row has other children before it, such as the one for the bad
    // range.
    QCOMPARE(damaged->child(damaged->childCount() - 1)->text(0), QString("Saved as \"/out/disk/!_file0\""));
    QCOMPARE(list->topLevelItem(1)->text(0), QString("/media/disk/file1"));  // a clean copy keeps the source's row
    QCOMPARE(list->topLevelItem(1)->data(0, Qt::UserRole + 1).toInt(), 1);
  }

  // Every damaged file of the task shows its map as a strip in its row, live
  // from the maps the engine holds (bad in red where it lies); a clean file
  // shows none, and a file a later read made whole loses its strip.
  void damagedFilesShowTheirMapsInTheirRows() {
    Fixture f;
    f.AddRows(RunMode::Copy, 2);
    f.pages.SetMode(RunMode::Copy);
    ProgressPage* page = f.Page(RunMode::Copy);
    f.window.resize(800, 500);
    page->resize(800, 500);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    RunEvents& view = f.pages.View();
    // Builds a map of a file of 1000000 bytes. The ranges are start, length and state, and they
    // have to join up: 500000 + 1000 = 501000, and 501000 + 499000 = 1000000.
    auto map = [](std::vector<MapRange> ranges) {
      return std::make_shared<const LiveMap>(LiveMap{std::move(ranges), 1000000, -1});
    };
    view.Publish(Text(RunEventKind::RunStarted, RunMode::Copy, "Progress [0%]"));
    view.Publish(Row(RunEventKind::FileStarted, 0));
    // The bad part is 1000 of 1000000 bytes, a thousandth of the strip and so less than a pixel in
    // a cell of this width. It must be drawn in red all the same and not be lost to the good bytes
    // beside it.
    view.Publish({.what = ev::MapChanged{map({{0, 500000, '+'}, {500000, 1000, '-'}, {501000, 499000, '?'}})}, .record = 0});
    view.Publish(Row(RunEventKind::FileStarted, 1));
    view.Publish({.what = ev::MapChanged{map({{0, 1000000, '+'}})}, .record = 1});
    f.pages.Drain();
    auto* list = f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles);
    // The strip along the bottom of the percent cell, at the middle of the file.
    auto middle = [&](int row) {
      // Painted at once, without waiting for the event loop, so the picture shows the latest map.
      list->viewport()->repaint();
      const QImage shot = list->viewport()->grab().toImage();
      const QRect cell = list->visualRect(list->model()->index(row, 1));
      const int w = cell.width() - 4;  // the strip's columns over the cell's width
      // The strip starts 2 pixels inside the cell. For a cell 104 wide, w is 100 and the pixel
      // read is left + 2 + 50, the column where the bad range at half the file begins.
      return shot.pixelColor(cell.left() + 2 + (w + 1) / 2, cell.bottom() - 2);
    };
    if (const QString shots = qEnvironmentVariable("GLEANER_SCREENSHOT_DIR"); !shots.isEmpty())
      page->grab().save(shots + "/progress_strips_of_damaged_files.png");
    // Red as the legend's "Bad" (the style may soften it by a shade).
    auto bad = [](const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    auto good = [](const QColor& c) { return c.green() > 150 && c.red() < 90; };
    QVERIFY2(bad(middle(0)), qPrintable(middle(0).name()));
    // Neither red nor green: a whole file has no strip at all, which is not the same as a strip
    // that is all green.
    QVERIFY2(!bad(middle(1)) && !good(middle(1)), qPrintable(middle(1).name()));
    // A retry read the bad range: the file is whole and shows no strip.
    view.Publish({.what = ev::MapChanged{map({{0, 1000000, '+'}})}, .record = 0});
    QVERIFY2(!bad(middle(0)), qPrintable(middle(0).name()));
  }

  void cancelButtonDropsTheStoppingWorkersProgress() {
    test::FakeMessages boxes;
    Fixture f;
    // Two rows: the first is being copied when the cancel comes, the second has not been reached.
    f.AddRows(RunMode::Copy, 2);
    f.pages.SetMode(RunMode::Copy);
    f.state.JobRunning = true;
    RunEvents& view = f.pages.View();
    view.Publish(Text(RunEventKind::RunStarted, RunMode::Copy, "Progress [0%]"));
    view.Publish(Row(RunEventKind::FileWorking, 0));
    view.Publish(Passed(0, 10, 5));
    f.pages.Drain();

    boxes.answers = {false};  // "Cancel" in the question: nothing happens
    f.Find<QPushButton>(RunMode::Copy, objname::progress::CopyCancelButton)->click();
    QVERIFY(!f.state.CancelRequested);
    QVERIFY(f.state.JobRunning);

    // Moves row 0 to 11 percent. The rest of the test relies on this figure: it is the last one
    // the row may show until a new run starts.
    view.Publish(Passed(0, 11, -1));  // posted before the cancel: still shown
    f.pages.Drain();
    // Read from the bar and not written down as a number: what counts is that caption, label and
    // bar all still show this value after the cancel.
    const int reached = f.Find<QProgressBar>(RunMode::Copy, objname::progress::CopyBar)->value();
    QVERIFY(reached > 0 && reached < 100);
    f.Find<QPushButton>(RunMode::Copy, objname::progress::CopyCancelButton)->click();
    QCOMPARE(boxes.shown.back().text, QString("Are you sure you want to Cancel?"));
    QCOMPARE(boxes.shown.back().title, QString("Confirm"));
    QVERIFY(f.state.CancelRequested);
    QVERIFY(!f.state.JobRunning);
    QVERIFY(!f.pages.Meters().Active());
    // Not every file was copied: the figures keep how far the task got, never 100 %.
    QCOMPARE(f.caption, QString("Gleaner 2   [%1%]").arg(reached));
    QCOMPARE(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyProgressText)->text(), QString("Progress [%1%]").arg(reached));
    QCOMPARE(f.Find<QProgressBar>(RunMode::Copy, objname::progress::CopyBar)->value(), reached);
    QVERIFY(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyHint2)->isVisibleTo(f.Page(RunMode::Copy)));
    QVERIFY(!f.Find<QLabel>(RunMode::Copy, objname::progress::CopyHint)->isVisibleTo(f.Page(RunMode::Copy)));
    QVERIFY(!f.Find<QPushButton>(RunMode::Copy, objname::progress::CopyCancelButton)->isEnabled());
    // On this page nothing can be resumed or paused from the menu after a cancel. The merge page
    // differs, as its own test shows.
    QVERIFY(!f.Find<QAction>(RunMode::Copy, objname::progress::CopyResumeItem)->isEnabled());
    QVERIFY(!f.Find<QAction>(RunMode::Copy, objname::progress::CopyPauseItem)->isEnabled());
    QVERIFY(f.buttons[RunButton::Next]);
    auto* events = f.Find<EventList>(RunMode::Copy, objname::progress::CopyEvents);
    QCOMPARE(events->topLevelItem(events->topLevelItemCount() - 1)->text(1), QString("Canceled"));
    // The file being copied says it was cancelled, not "Copying"; the one not reached still waits.
    auto* tree = f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles);
    QCOMPARE(tree->topLevelItem(0)->text(4), QString("Canceled"));
    QCOMPARE(tree->topLevelItem(1)->text(4), QString("Waiting"));

    // What the stopping worker still posts.
    std::thread stopping([&] {
      // These events are issued after the cancel was confirmed. Joining the thread and draining
      // makes sure they have all been handled, so the unchanged texts below mean that they were
      // dropped and not merely late.
      view.Publish(Passed(0, 60, 60));
      view.Publish(Text(RunEventKind::Totals, RunMode::Copy, "late totals"));
      view.Publish(Text(RunEventKind::ReadStalled, RunMode::Copy, "late stall"));
      view.Publish({.what = ev::BadRange{.start = 1,
                                          .length = 512,
                                          .filePercent = 60,
                                          .rangesInFile = 9,
                                          .rangesInRun = 9,
                                          .text = "Bad sector 1 - 512 bytes"},
                    .record = 0});
    });
    stopping.join();
    f.pages.Drain();
    QTreeWidgetItem* row = f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles)->topLevelItem(0);
    QCOMPARE(row->text(1), QString("11%"));
    QCOMPARE(row->text(3), QString("0"));
    QCOMPARE(row->text(4), QString("Canceled"));  // what the stopping worker posts does not undo it
    // The late bad range still adds its child row, while its counter in the third column stays 0:
    // what is dropped are figures, not rows.
    QCOMPARE(row->childCount(), 1);  // rows are kept
    QCOMPARE(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyProgressText)->text(), QString("Progress [%1%]").arg(reached));
    QVERIFY(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyTotals)->text() != "late totals");
    QVERIFY(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyBadSectors)->text() != QString("9 (4.50 KB)"));
    QCOMPARE(f.caption, QString("Gleaner 2   [%1%]").arg(reached));

    // A new run (Resume) shows its progress again.
    view.Publish(Text(RunEventKind::RunStarted, RunMode::Copy, "Progress [0%]"));
    view.Publish(Passed(0, 70, -1));
    f.pages.Drain();
    QCOMPARE(row->text(1), QString("70%"));
  }

  void cancelOnTheMergePageKeepsCaptionAndLabel() {
    test::FakeMessages boxes;
    Fixture f;
    f.AddRows(RunMode::Merge, 1);
    f.pages.SetMode(RunMode::Merge);
    // Gives caption and label a figure to keep; a cancel that reset them or set them to 100 would
    // be noticed.
    f.pages.View().Publish(Passed(0, 40, 40, RunMode::Merge));
    f.pages.Drain();
    f.Find<QPushButton>(RunMode::Merge, objname::progress::MergeCancelButton)->click();
    QVERIFY(f.state.CancelRequested);
    QCOMPARE(f.caption, QString("Gleaner 2   [40%]"));
    QCOMPARE(f.Find<QLabel>(RunMode::Merge, objname::progress::MergeProgressText)->text(), QString("Progress [40%]"));
    QVERIFY(f.Find<QAction>(RunMode::Merge, objname::progress::MergeResumeItem)->isEnabled());  // a paused copy can still be resumed
  }

  void eventListFollowsItsEndUnlessScrolledUp() {
    EventList list("ListViewLogCopy", nullptr);
    list.resize(400, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Far more rows than a list 200 pixels high can show, so following the end must have scrolled
    // the view.
    for (int i = 0; i < 100; ++i) list.AddEvent({" ", QString("row %1").arg(i)});
    QVERIFY(list.TopRow() > 0);
    QVERIFY(list.TopRow() + list.VisibleRows() >= 99);  // the end is shown
    list.AddEvent({" ", "row 100"});
    QVERIFY(list.TopRow() + list.VisibleRows() >= 100);

    // From here the reader has left the end, and new rows must not move the view, whether they
    // come singly or as a batch.
    list.scrollToTop();
    QCOMPARE(list.TopRow(), 0);
    list.AddEvents({{" ", "row 101"}, {" ", "row 102"}});
    QCOMPARE(list.TopRow(), 0);  // the reader keeps the view

    // Going back to the end turns the following on again; no other call is needed.
    list.scrollToBottom();
    list.AddEvent({" ", "row 103"});
    QVERIFY(list.TopRow() + list.VisibleRows() >= 103);
    QVERIFY(list.columnWidth(0) >= 130);
  }

  // A long list shows new rows in batches: none is lost or reordered, and a
  // new run's Clear drops the rows still held back instead of showing them.
  void longEventListKeepsEveryRowInOrder() {
    EventList list("ListViewLogCopy", nullptr);
    list.resize(400, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    constexpr int kRows = 3000;
    // One hundred batches of 30 rows. The numbers run on across the batches, so a row's text tells
    // the place it must have in the list.
    for (int i = 0; i < kRows; i += 30) {
      std::vector<EventRow> batch;
      for (int j = i; j < i + 30; ++j) batch.push_back({" ", QString("row %1").arg(j)});
      list.AddEvents(batch);
    }
    // Rows may be held back for a while, so the count is awaited with the event loop running and
    // not read at once.
    QTRY_COMPARE_WITH_TIMEOUT(list.topLevelItemCount(), kRows, 3000);
    // Checks rows 0, 499, 998 and so on up to 2994. As 499 is no multiple of 30, the samples fall
    // at different places within their batches.
    for (int i = 0; i < kRows; i += 499) QCOMPARE(list.topLevelItem(i)->text(1), QString("row %1").arg(i));
    QTRY_VERIFY(list.TopRow() + list.VisibleRows() >= kRows - 1);  // still following the end

    list.AddEvents({{" ", "late 1"}, {" ", "late 2"}});
    list.Clear();
    // The wait runs the event loop, which gives a held batch the chance to appear. Checking the
    // count directly after Clear would prove nothing about rows still to come.
    QTest::qWait(1200);  // longer than any batch is held
    QCOMPARE(list.topLevelItemCount(), 0);
  }

  void resetRunViewClearsThePages() {
    Fixture f;
    f.pages.SetMode(RunMode::Copy);
    f.AddRows(RunMode::Copy, 3);
    RunEvents& view = f.pages.View();
    view.Publish(Note(RunMode::Copy, "x", true));
    // Events and figures are put on all three pages, though the reset is asked for the copy mode
    // only: it has to clear the other two as well.
    view.Publish(Note(RunMode::Merge, "y", true));
    view.Publish(Passed(0, 55, 55));
    view.Publish(Text(RunEventKind::Totals, RunMode::Copy, "Total 3"));
    view.Publish({.what = ev::BadRange{.start = 0, .length = 512, .filePercent = 1, .rangesInFile = 4, .rangesInRun = 4},
                  .record = 0});
    // The network page has no rows in this test; the event is here for the page's error label,
    // which must go from 7 back to 0.
    view.Publish({.what = ev::AttemptFailed{.ofFile = 7, .ofRun = 7}, .mode = RunMode::Network, .record = 0});
    view.Publish({.what = ev::ExportTotal{4096}, .mode = RunMode::Merge});
    view.Publish({.what = ev::RunEnded{.timeLine = "t"}, .mode = RunMode::Copy});  // Cancel buttons off
    f.pages.Drain();
    // Set directly, to show that the reset also clears the run's figures in the shared state and
    // not just the texts.
    f.state.AverageSpeed = 99;
    f.pages.ResetRunView(RunMode::Copy);
    const QString zero = QString::fromStdString(FormatSize(0));
    QCOMPARE(f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles)->topLevelItemCount(), 0);
    QCOMPARE(f.Find<EventList>(RunMode::Copy, objname::progress::CopyEvents)->topLevelItemCount(), 0);
    QCOMPARE(f.Find<EventList>(RunMode::Merge, objname::progress::MergeEvents)->topLevelItemCount(), 0);
    QCOMPARE(f.Find<QProgressBar>(RunMode::Copy, objname::progress::CopyBar)->value(), 0);
    // The caption without a percentage keeps its two trailing blanks.
    QCOMPARE(f.caption, QString("Gleaner 2  "));
    // One arg call fills both places, as it replaces every occurrence of the marker.
    QCOMPARE(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyTotals)->text(),
             QString("Total 0 (%1) / Left 0 (%1)").arg(zero));
    QCOMPARE(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyBadSectors)->text(), QString("0 (%1)").arg(zero));
    QCOMPARE(f.Find<QLabel>(RunMode::Network, objname::progress::NetworkErrors)->text(), QString("0"));
    QCOMPARE(f.Find<QLabel>(RunMode::Merge, objname::progress::MergeTotals)->text(), QString("Total 0 (%1) / Left 0").arg(zero));
    QCOMPARE(f.Find<QLabel>(RunMode::Merge, objname::progress::MergeExportData)->text(), QString("0 Byte(s)"));
    QCOMPARE(f.Find<QLabel>(RunMode::Copy, objname::progress::CopyTime)->text(), QString("Passed 0:00:00 / Remain 0:00:00"));
    QVERIFY(f.Find<QPushButton>(RunMode::Network, objname::progress::NetworkCancelButton)->isEnabled());
    QCOMPARE(f.state.AverageSpeed.load(), 0);
  }

  void pauseAndResumeFromTheMenu() {
    Fixture f;
    f.state.JobRunning = true;  // a run goes on: Resume needs no new worker
    f.pages.SetMode(RunMode::Copy);
    f.AddRows(RunMode::Copy, 3);
    // Changed in the job list only; the tree still shows this row as Waiting. Pause therefore has
    // to decide by the job's status and not by what the row says.
    f.jobs.At(2).Status = FileStatus::Complete;
    auto* tree = f.Find<FileTree>(RunMode::Copy, objname::lists::CopyFiles);
    // Rows 0 and 2 are selected, one waiting and one complete, and row 1 is left out. Pause may
    // change job 0 alone.
    tree->topLevelItem(0)->setSelected(true);
    tree->topLevelItem(2)->setSelected(true);
    f.Find<QAction>(RunMode::Copy, objname::progress::CopyPauseItem)->trigger();
    QCOMPARE(f.jobs.At(0).Status.load(), FileStatus::Paused);
    // There is no Drain before this check: the menu's handler changes the row directly, together
    // with the job.
    QCOMPARE(tree->topLevelItem(0)->text(4), QString("Paused"));
    QCOMPARE(tree->IconOf(0), 3);
    QCOMPARE(tree->StyleOf(0).background, rowcolor::kPaused);
    QCOMPARE(f.jobs.At(2).Status.load(), FileStatus::Complete);  // other states are left alone
    QCOMPARE(f.jobs.At(1).Status.load(), FileStatus::Waiting);   // not selected

    f.Find<QAction>(RunMode::Copy, objname::progress::CopyResumeItem)->trigger();
    QCOMPARE(f.jobs.At(0).Status.load(), FileStatus::Waiting);
    // A run is already going on, so Resume only puts the job back to Waiting and sets this flag;
    // it starts no worker.
    QVERIFY(f.state.RestartRequested);
    QCOMPARE(tree->topLevelItem(0)->text(4), QString("Waiting"));
    QCOMPARE(tree->IconOf(0), 2);
  }
};

// Supplies main with a QApplication, which the widgets need. The .moc file included after it holds
// the meta-object code for the test class, which is needed here because the class is declared in a
// source file and not in a header.
QTEST_MAIN(ProgressViewTest)
#include "progress_view_test.moc"
