// The progress pages and the Qt run view: row styles, requests from the
// worker thread in order, coalesced progress, dropping after a cancel, the
// event lists' follow rule, the reset, pause and resume from the menus.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <thread>

#include "fake_messages.h"
#include "i18n/catalogue.h"
#include "ui/event_list.h"
#include "ui/file_tree.h"
#include "ui/progress_page.h"
#include "ui/qt_run_view.h"
#include "ui/run_meters.h"
#include "ui/run_pages.h"
#include "util/utils.h"

using namespace gleaner;

namespace {

std::unique_ptr<TFileInf> Record(const std::string& path, int64_t size) {
  auto r = std::make_unique<TFileInf>();
  r->SourcePath = path;
  r->Size = size;
  return r;
}

// A main window with the pages, as the wizard sets them up.
struct Fixture {
  Fixture() : pages(&window, state, jobs) {
    pages.onButton = [this](RunButton b, bool on) { buttons[b] = on; };
    pages.onCaption = [this](const QString& c) { caption = c; };
    for (RunMode m : {rmCopy, rmNetwork, rmMerge}) pages.Page(m)->setParent(&window);
  }
  ProgressPage* Page(RunMode m) { return static_cast<ProgressPage*>(pages.Page(m)); }
  template <typename T>
  T* Find(RunMode m, const char* name) {
    return Page(m)->findChild<T*>(QString::fromLatin1(name));
  }
  void AddRows(RunMode m, int n) {
    for (int i = 0; i < n; ++i) {
      jobs.Append(Record("/media/disk/file" + std::to_string(i), 1000 * (i + 1)));
      pages.View().AddFileRow(m, "/media/disk/file" + std::to_string(i), fsWaiting, 1000 * (i + 1));
    }
    pages.Drain();
  }

  QWidget window;
  RunState state;
  JobList jobs;
  RunPages pages;
  std::map<RunButton, bool> buttons;
  QString caption;
};

QString Stat(const Message& m) { return QString::fromUtf8(m.text.data(), static_cast<qsizetype>(m.text.size())); }

}  // namespace

class ProgressViewTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QApplication::setStyle("Fusion"); }

  void pagesCarryTheirComponentNames_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("copy") << int(rmCopy)
                          << QStringList{"TabSheet7", "ProgressCopyTopLabel", "CopyTree", "ListViewLogCopy",
                                         "CopyProgressLabel", "CopyProgress", "LabelCopyTotalFilesCount",
                                         "CopyTimeCountLabel", "CopyTransferSpeedLabel",
                                         "CopyBadSectorsCountLabel", "ProgressCopyBottomLabel",
                                         "ProgressCopyBottomLabel2", "ButtonCancelCopy", "MenuCopy", "copy1",
                                         "pause1"};
    QTest::newRow("network") << int(rmNetwork)
                             << QStringList{"TabSheet8", "ProgressLanTopLabel", "LanTree", "ListViewLogLan",
                                            "LanViewLabelProgress", "ProgressBarLan", "NetFilesCountLabel",
                                            "LanTimeCountLabel", "LanSpeedCountLabel", "LabelNetErrorsCount",
                                            "ProgressLanBottomLabel", "ProgressLanBottomLabel2",
                                            "ButtonCancelLan", "MenuLan", "Copy2", "Pause2"};
    QTest::newRow("merge") << int(rmMerge)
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
    QCOMPARE(page->findChild<QObject*>("CopyTransferSpeedLabel") != nullptr, mode == rmCopy);
    // "Please wait..." shows at first; "Click Next..." shares its place, hidden.
    auto* pp = static_cast<ProgressPage*>(page);
    QVERIFY(pp->BottomRunning()->isVisibleTo(page));
    QVERIFY(!pp->BottomFinished()->isVisibleTo(page));
    // It has an accelerator, and not Alt+C, which is the window's Close.
    const QString cancel = pp->CancelButton()->text();
    const qsizetype amp = cancel.indexOf('&');
    QVERIFY(amp >= 0 && amp + 1 < cancel.size());
    QVERIFY(cancel[amp + 1].toLower() != QChar('c'));
  }

  void treeHeadersAndInitialRow() {
    Fixture f;
    f.AddRows(rmCopy, 1);
    f.AddRows(rmNetwork, 1);
    auto* copy = f.Find<FileTree>(rmCopy, "CopyTree");
    auto* lan = f.Find<FileTree>(rmNetwork, "LanTree");
    QCOMPARE(copy->headerItem()->text(3), QString("Bad Sectors"));
    QCOMPARE(lan->headerItem()->text(3), QString("Lan Errors"));
    QTreeWidgetItem* row = copy->topLevelItem(0);
    QCOMPARE(row->text(0), QString("/media/disk/file0"));
    QCOMPARE(row->text(1), QString("0%"));
    QCOMPARE(row->text(2), QString::fromStdString(FormatSize(1000)));
    QCOMPARE(row->text(3), QString("0"));
    QCOMPARE(row->text(4), QString("Waiting"));
    QCOMPARE(copy->IconOf(0), 2);
    f.pages.View().AddFileRow(rmMerge, "/a/copy1", fsError, 5);
    f.pages.Drain();
    auto* merge = f.Find<MergeList>(rmMerge, "SplitView");
    QCOMPARE(merge->topLevelItem(0)->text(3), QString("0 Byte(s)"));
    QCOMPARE(merge->topLevelItem(0)->text(4), QString("Error"));
    QCOMPARE(merge->IconOf(0), 4);
  }

  void restyleRowColoursAndBold_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("blackText");  // false: the text colour is kept
    QTest::addColumn<bool>("bold");
    const int copy = int(TreeKind::Copy), lan = int(TreeKind::Network);
    const QColor base = QApplication::palette().color(QPalette::Base);
    QTest::newRow("complete") << copy << Stat(msg::Stat_3) << "0" << rowcolor::kComplete << true << false;
    QTest::newRow("paused") << copy << Stat(msg::Stat_5) << "0" << rowcolor::kPaused << true << false;
    QTest::newRow("error keeps text") << copy << Stat(msg::Stat_2) << "0" << rowcolor::kError << false << false;
    QTest::newRow("skipped") << lan << Stat(msg::Stat_7) << "0" << rowcolor::kSkipped << true << false;
    QTest::newRow("copying bold") << copy << Stat(msg::Stat_4) << "0" << rowcolor::kActive << true << true;
    QTest::newRow("waiting") << copy << Stat(msg::Stat_1) << "0" << base << false << false;
    QTest::newRow("copy bad ranges win") << copy << Stat(msg::Stat_3) << "3" << rowcolor::kBadSector << true
                                         << false;
    QTest::newRow("copy negative count") << copy << Stat(msg::Stat_3) << "-1" << rowcolor::kBadSector << true
                                         << false;
    QTest::newRow("copying with bad ranges") << copy << Stat(msg::Stat_4) << "1" << rowcolor::kBadSector
                                             << true << true;
    QTest::newRow("network failures stay red") << lan << Stat(msg::Stat_3) << "1" << rowcolor::kError << true
                                               << false;
    QTest::newRow("network negative is no failure") << lan << Stat(msg::Stat_3) << "-1"
                                                    << rowcolor::kComplete << true << false;
    QTest::newRow("count not a number") << copy << Stat(msg::Stat_3) << "x1" << rowcolor::kComplete << true
                                        << false;
  }
  void restyleRowColoursAndBold() {
    QFETCH(int, kind);
    QFETCH(QString, status);
    QFETCH(QString, count);
    QFETCH(QColor, background);
    QFETCH(bool, blackText);
    QFETCH(bool, bold);
    FileTree tree(static_cast<TreeKind>(kind), nullptr);
    tree.AppendRows({{"/x/a", fsWaiting, 10}});
    QTreeWidgetItem* row = tree.topLevelItem(0);
    const QColor before(0x12, 0x34, 0x56);
    for (int c = 0; c < kColumnCount; ++c) row->setForeground(c, before);
    tree.SetStatus(0, status);
    tree.SetColumn(0, kColCount, count);
    tree.AddChild(0, {"Started:10:00:00", "", ""});
    tree.Restyle(0);
    for (int c = 0; c < kColumnCount; ++c) {
      QCOMPARE(row->background(c).color(), background);
      QCOMPARE(row->font(c).bold(), bold);
    }
    if (blackText) QCOMPARE(row->foreground(0).color(), QColor(Qt::black));
    else if (status == Stat(msg::Stat_2)) QCOMPARE(row->foreground(0).color(), before);
    // Child rows are never restyled.
    QCOMPARE(row->child(0)->background(0).style(), Qt::NoBrush);
    QVERIFY(!row->child(0)->font(0).bold());
  }

  void mergeRowsDrawnByStatus_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("bold");
    QTest::newRow("working") << Stat(msg::Stat_8) << rowcolor::kActive << true;
    QTest::newRow("complete") << Stat(msg::Stat_3) << rowcolor::kComplete << false;
    QTest::newRow("error") << Stat(msg::Stat_2) << rowcolor::kError << false;
    QTest::newRow("copying is not merge state") << Stat(msg::Stat_4)
                                                << QApplication::palette().color(QPalette::Base) << false;
  }
  void mergeRowsDrawnByStatus() {
    QFETCH(QString, status);
    QFETCH(QColor, background);
    QFETCH(bool, bold);
    const RowStyle st = MergeRowStyle(status, QApplication::palette());
    QCOMPARE(st.background, background);
    QCOMPARE(st.bold, bold);
    QCOMPARE(st.text.has_value(), status != Stat(msg::Stat_2));
  }

  // Rows, child rows, statuses and events posted by a worker thread appear
  // in the order they were issued.
  void requestsFromAnotherThreadKeepOrder() {
    Fixture f;
    f.pages.SetMode(rmCopy);
    RunView& view = f.pages.View();
    std::thread worker([&] {
      for (int i = 0; i < 300; ++i) view.AddFileRow(rmCopy, "/f" + std::to_string(i), fsWaiting, i);
      for (int i = 0; i < 300; ++i) {
        view.SetRowStatus(i, msg::Stat_4);
        view.RestyleRow(i);
        view.AddChildRow(i, {"Started:" + std::to_string(i), "", ""});
        view.AddChildRow(i, {"Bad sector " + std::to_string(i), "1", "512"});
        view.AddEvent(rmCopy, "event " + std::to_string(i), i % 2 == 0);
        view.SetRowStatus(i, msg::Stat_3);
        view.RestyleRow(i);
      }
    });
    worker.join();
    auto* tree = f.Find<FileTree>(rmCopy, "CopyTree");
    auto* events = f.Find<EventList>(rmCopy, "ListViewLogCopy");
    QTRY_COMPARE(events->topLevelItemCount(), 300);  // drained by the event loop
    QCOMPARE(tree->topLevelItemCount(), 300);
    for (int i = 0; i < 300; ++i) {
      QTreeWidgetItem* row = tree->topLevelItem(i);
      QCOMPARE(row->text(0), QString("/f%1").arg(i));
      QCOMPARE(row->text(4), QString("Complete"));
      QCOMPARE(row->background(0).color(), rowcolor::kComplete);
      QVERIFY(!row->font(0).bold());
      QCOMPARE(row->childCount(), 2);
      QCOMPARE(row->child(0)->text(0), QString("Started:%1").arg(i));
      QCOMPARE(row->child(1)->text(1), QString("1"));
      QCOMPARE(events->topLevelItem(i)->text(1), QString("event %1").arg(i));
      QCOMPARE(events->topLevelItem(i)->text(0) == " ", i % 2 != 0);
    }
  }

  void progressIsCoalescedLatestWins() {
    Fixture f;
    f.AddRows(rmNetwork, 2);
    f.pages.SetMode(rmNetwork);
    RunView& view = f.pages.View();
    std::thread worker([&] {
      for (int i = 0; i <= 200000; ++i) {
        view.SetRowPercent(i % 2, i / 2000);
        view.SetOverallProgress(rmNetwork, i / 2000);
        view.SetTotalsLine(rmNetwork, "Total " + std::to_string(i));
        view.SetErrorCount(i);
      }
    });
    worker.join();
    // No ordered request came in between, so each figure waits as one request.
    QCOMPARE(f.pages.Queue().Pending(), size_t(5));
    f.pages.Drain();
    auto* lan = f.Find<FileTree>(rmNetwork, "LanTree");
    QCOMPARE(lan->topLevelItem(0)->text(1), QString("100%"));
    QCOMPARE(lan->topLevelItem(1)->text(1), QString("99%"));
    QCOMPARE(f.Find<QLabel>(rmNetwork, "LanViewLabelProgress")->text(), QString("Progress [100%]"));
    QCOMPARE(f.Find<QProgressBar>(rmNetwork, "ProgressBarLan")->value(), 100);
    QCOMPARE(f.Find<QLabel>(rmNetwork, "NetFilesCountLabel")->text(), QString("Total 200000"));
    QCOMPARE(f.Find<QLabel>(rmNetwork, "LabelNetErrorsCount")->text(), QString("200000"));
    QCOMPARE(f.caption, QString("Gleaner 2   [100%]"));
  }

  // A restyle between two counter updates sees the counter of its own time.
  void coalescingKeepsOrderAroundOrderedRequests() {
    Fixture f;
    f.AddRows(rmCopy, 1);
    RunView& view = f.pages.View();
    view.SetRowStatus(0, msg::Stat_4);
    view.SetRowCount(0, 2);
    view.RestyleRow(0);
    view.SetRowCount(0, 0);  // no restyle after this one
    view.SetProgressLabel(rmCopy, "Progress [0%]");
    view.SetOverallProgress(rmCopy, 7);
    f.pages.Drain();
    QTreeWidgetItem* row = f.Find<FileTree>(rmCopy, "CopyTree")->topLevelItem(0);
    QCOMPARE(row->text(3), QString("0"));
    QCOMPARE(row->background(0).color(), rowcolor::kBadSector);
    QCOMPARE(f.Find<QLabel>(rmCopy, "CopyProgressLabel")->text(), QString("Progress [7%]"));
  }

  void cancelButtonDropsTheStoppingWorkersProgress() {
    test::FakeMessages boxes;
    Fixture f;
    f.AddRows(rmCopy, 2);
    f.pages.SetMode(rmCopy);
    f.state.JobRunning = true;
    RunView& view = f.pages.View();
    view.StartMeters();
    view.SetRowStatus(0, msg::Stat_4);
    view.SetRowPercent(0, 10);
    view.SetOverallProgress(rmCopy, 5);
    view.EnableButton(RunButton::Next, false);
    view.EnableButton(RunButton::CancelCopy, true);
    f.pages.Drain();

    boxes.answers = {false};  // "Cancel" in the question: nothing happens
    f.Find<QPushButton>(rmCopy, "ButtonCancelCopy")->click();
    QVERIFY(!f.state.CancelRequested);
    QVERIFY(f.state.JobRunning);

    view.SetRowPercent(0, 11);  // posted before the cancel: still shown
    f.Find<QPushButton>(rmCopy, "ButtonCancelCopy")->click();
    QCOMPARE(boxes.shown.back().text, QString("Are you sure you want to Cancel?"));
    QCOMPARE(boxes.shown.back().title, QString("Confirm"));
    QVERIFY(f.state.CancelRequested);
    QVERIFY(!f.state.JobRunning);
    QVERIFY(!f.pages.Meters().Active());
    QCOMPARE(f.caption, QString("Gleaner 2   [100%]"));
    QCOMPARE(f.Find<QLabel>(rmCopy, "CopyProgressLabel")->text(), QString("Progress [100%]"));
    QCOMPARE(f.Find<QProgressBar>(rmCopy, "CopyProgress")->value(), 100);
    QVERIFY(f.Find<QLabel>(rmCopy, "ProgressCopyBottomLabel2")->isVisibleTo(f.Page(rmCopy)));
    QVERIFY(!f.Find<QLabel>(rmCopy, "ProgressCopyBottomLabel")->isVisibleTo(f.Page(rmCopy)));
    QVERIFY(!f.Find<QPushButton>(rmCopy, "ButtonCancelCopy")->isEnabled());
    QVERIFY(!f.Find<QAction>(rmCopy, "copy1")->isEnabled());
    QVERIFY(!f.Find<QAction>(rmCopy, "pause1")->isEnabled());
    QVERIFY(f.buttons[RunButton::Next]);
    auto* events = f.Find<EventList>(rmCopy, "ListViewLogCopy");
    QCOMPARE(events->topLevelItem(events->topLevelItemCount() - 1)->text(1), QString("Canceled"));

    // What the stopping worker still posts.
    std::thread stopping([&] {
      view.SetRowPercent(0, 60);
      view.SetOverallProgress(rmCopy, 60);
      view.SetTotalsLine(rmCopy, "late totals");
      view.SetTimeLine(rmCopy, "late time");
      view.SetSpeedLine(rmCopy, "late speed");
      view.SetBadSectorsLine("late bad");
      view.SetRowCount(0, 9);
      view.RestyleRow(0);
      view.AddChildRow(0, {"Bad sector 1 - 512 bytes", "", ""});
    });
    stopping.join();
    f.pages.Drain();
    QTreeWidgetItem* row = f.Find<FileTree>(rmCopy, "CopyTree")->topLevelItem(0);
    QCOMPARE(row->text(1), QString("11%"));
    QCOMPARE(row->text(3), QString("0"));
    QCOMPARE(row->text(4), QString("Copying"));
    QCOMPARE(row->childCount(), 1);  // rows are kept
    QCOMPARE(f.Find<QLabel>(rmCopy, "CopyProgressLabel")->text(), QString("Progress [100%]"));
    QVERIFY(f.Find<QLabel>(rmCopy, "LabelCopyTotalFilesCount")->text() != "late totals");
    QVERIFY(f.Find<QLabel>(rmCopy, "CopyTimeCountLabel")->text() != "late time");
    QVERIFY(f.Find<QLabel>(rmCopy, "CopyBadSectorsCountLabel")->text() != "late bad");
    QCOMPARE(f.caption, QString("Gleaner 2   [100%]"));

    // A new run (Resume) shows its progress again.
    view.StartMeters();
    view.SetRowPercent(0, 70);
    f.pages.Drain();
    QCOMPARE(row->text(1), QString("70%"));
  }

  void cancelOnTheMergePageKeepsCaptionAndLabel() {
    test::FakeMessages boxes;
    Fixture f;
    f.AddRows(rmMerge, 1);
    f.pages.SetMode(rmMerge);
    f.pages.View().SetOverallProgress(rmMerge, 40);
    f.pages.Drain();
    f.Find<QPushButton>(rmMerge, "ButtonCancelSplit")->click();
    QVERIFY(f.state.CancelRequested);
    QCOMPARE(f.caption, QString("Gleaner 2   [40%]"));
    QCOMPARE(f.Find<QLabel>(rmMerge, "SplitViewProgressLabel")->text(), QString("Progress [40%]"));
    QVERIFY(f.Find<QAction>(rmMerge, "Split1")->isEnabled());  // a paused copy can still be resumed
  }

  void eventListFollowsItsEndUnlessScrolledUp() {
    EventList list("ListViewLogCopy", nullptr);
    list.resize(400, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    for (int i = 0; i < 100; ++i) list.AddEvent({" ", QString("row %1").arg(i)});
    QVERIFY(list.TopRow() > 0);
    QVERIFY(list.TopRow() + list.VisibleRows() >= 99);  // the end is shown
    list.AddEvent({" ", "row 100"});
    QVERIFY(list.TopRow() + list.VisibleRows() >= 100);

    list.scrollToTop();
    QCOMPARE(list.TopRow(), 0);
    list.AddEvents({{" ", "row 101"}, {" ", "row 102"}});
    QCOMPARE(list.TopRow(), 0);  // the reader keeps the view

    list.scrollToBottom();
    list.AddEvent({" ", "row 103"});
    QVERIFY(list.TopRow() + list.VisibleRows() >= 103);
    QVERIFY(list.columnWidth(0) >= 130);
  }

  void resetRunViewClearsThePages() {
    Fixture f;
    f.pages.SetMode(rmCopy);
    f.AddRows(rmCopy, 3);
    RunView& view = f.pages.View();
    view.AddEvent(rmCopy, "x", true);
    view.AddEvent(rmMerge, "y", true);
    view.SetOverallProgress(rmCopy, 55);
    view.SetTotalsLine(rmCopy, "Total 3");
    view.SetBadSectorsLine("4 (2 KB)");
    view.SetErrorCount(7);
    view.SetExportTotal(4096);
    view.EnableButton(RunButton::CancelLan, false);
    f.pages.Drain();
    f.state.AverageSpeed = 99;
    f.pages.ResetRunView(rmCopy);
    const QString zero = QString::fromStdString(FormatSize(0));
    QCOMPARE(f.Find<FileTree>(rmCopy, "CopyTree")->topLevelItemCount(), 0);
    QCOMPARE(f.Find<EventList>(rmCopy, "ListViewLogCopy")->topLevelItemCount(), 0);
    QCOMPARE(f.Find<EventList>(rmMerge, "ListViewLogSplit")->topLevelItemCount(), 0);
    QCOMPARE(f.Find<QProgressBar>(rmCopy, "CopyProgress")->value(), 0);
    QCOMPARE(f.caption, QString("Gleaner 2  "));
    QCOMPARE(f.Find<QLabel>(rmCopy, "LabelCopyTotalFilesCount")->text(),
             QString("Total 0 (%1) / Left 0 (%1)").arg(zero));
    QCOMPARE(f.Find<QLabel>(rmCopy, "CopyBadSectorsCountLabel")->text(), QString("0 (%1)").arg(zero));
    QCOMPARE(f.Find<QLabel>(rmNetwork, "LabelNetErrorsCount")->text(), QString("0"));
    QCOMPARE(f.Find<QLabel>(rmMerge, "LabelMergeFilesCount")->text(), QString("Total 0 (%1) / Left 0").arg(zero));
    QCOMPARE(f.Find<QLabel>(rmMerge, "LabelMergeExportDataCount")->text(), QString("0 Byte(s)"));
    QCOMPARE(f.Find<QLabel>(rmCopy, "CopyTimeCountLabel")->text(), QString("Passed 0:00:00 / Remain 0:00:00"));
    QVERIFY(f.Find<QPushButton>(rmNetwork, "ButtonCancelLan")->isEnabled());
    QCOMPARE(f.state.AverageSpeed.load(), 0);
  }

  void pauseAndResumeFromTheMenu() {
    Fixture f;
    f.pages.SetMode(rmCopy);
    f.AddRows(rmCopy, 3);
    f.jobs.At(2).Status = fsComplete;
    auto* tree = f.Find<FileTree>(rmCopy, "CopyTree");
    tree->topLevelItem(0)->setSelected(true);
    tree->topLevelItem(2)->setSelected(true);
    f.Find<QAction>(rmCopy, "pause1")->trigger();
    QCOMPARE(f.jobs.At(0).Status.load(), int32_t(fsPaused));
    QCOMPARE(tree->topLevelItem(0)->text(4), QString("Paused"));
    QCOMPARE(tree->IconOf(0), 3);
    QCOMPARE(tree->topLevelItem(0)->background(0).color(), rowcolor::kPaused);
    QCOMPARE(f.jobs.At(2).Status.load(), int32_t(fsComplete));  // other states are left alone
    QCOMPARE(f.jobs.At(1).Status.load(), int32_t(fsWaiting));   // not selected

    f.Find<QAction>(rmCopy, "copy1")->trigger();
    QCOMPARE(f.jobs.At(0).Status.load(), int32_t(fsWaiting));
    QVERIFY(f.state.RestartRequested);
    QCOMPARE(tree->topLevelItem(0)->text(4), QString("Waiting"));
    QCOMPARE(tree->IconOf(0), 2);
  }
};

QTEST_MAIN(ProgressViewTest)
#include "progress_view_test.moc"
