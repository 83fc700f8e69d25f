// Screenshots of the three progress pages (rows, child rows, colours, events)
// and both conflict dialogs, for a reviewer to look at. Not compared by pixels;
// the checks are that nothing is cut off.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "i18n/catalogue.h"
#include "ui/confirmation_form.h"
#include "ui/file_tree.h"
#include "ui/progress_page.h"
#include "ui/rename_form.h"
#include "ui/run_pages.h"

using namespace gleaner;

namespace {

void Save(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("GLEANER_SCREENSHOT_DIR", QDir::tempPath() + "/gleaner-screens");
  QDir().mkpath(dir);
  QVERIFY(w->grab().save(dir + "/" + name + ".png"));
}

// Every label and button shows its whole text at its current size.
void CheckNothingCut(QWidget* root) {
  for (QLabel* l : root->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(root) || l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
    QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()), qPrintable(l->objectName()));
  }
  for (QPushButton* b : root->findChildren<QPushButton*>()) {
    if (!b->isVisibleTo(root)) continue;
    QVERIFY2(b->width() >= b->sizeHint().width() - 1, qPrintable(b->objectName()));
  }
}

void Fill(RunPages& pages, RunMode mode) {
  RunView& v = pages.View();
  pages.SetMode(mode);
  const char* names[] = {"/media/user/USB/Photos/2019/IMG_0001.JPG", "/media/user/USB/Photos/2019/IMG_0002.JPG",
                         "/media/user/USB/Documents/report.doc", "/media/user/USB/Documents/thesis.pdf",
                         "/media/user/USB/Music/track01.flac", "/media/user/USB/Music/track02.flac"};
  for (int i = 0; i < 6; ++i) v.AddFileRow(mode, names[i], i == 5 ? fsError : fsWaiting, (i + 1) * 734003);
  v.StartMeters();
  v.ShowRunStarted(mode);
  if (mode == rmMerge) {
    v.SetRowStatus(0, msg::Stat_3);
    v.SetRowPercent(0, 100);
    v.SetRowExport(0, 1250000);
    v.SetRowStatus(1, msg::Stat_8);
    v.SetRowIcon(1, 0);
    v.SetRowPercent(1, 42);
    v.SetRowExport(1, 310000);
    v.SetTotalsLine(mode, "Total 6 (14.70 MB) / Left 4");
    v.SetExportTotal(1560000);
  } else {
    const bool copy = mode == rmCopy;
    v.SetRowStatus(0, msg::Stat_3);
    v.SetRowIcon(0, 1);
    v.SetRowPercent(0, 100);
    v.AddChildRow(0, {"Started:14:02:11", "", ""});
    v.AddChildRow(0, {"Finished:14:02:12", "", ""});
    v.SetRowStatus(1, msg::Stat_3);
    v.SetRowIcon(1, 1);
    v.SetRowPercent(1, 100);
    v.SetRowCount(1, copy ? 2 : 1);
    v.AddChildRow(1, {"Started:14:02:12", "", ""});
    v.AddChildRow(1, copy ? ChildRow{"Bad sector 1 - 5120 bytes", "", ""} : ChildRow{"Error 1", "14:02:20", ""});
    v.SetRowStatus(2, msg::Stat_7);
    v.SetRowIcon(2, 4);
    v.SetRowStatus(3, msg::Stat_4);
    v.SetRowIcon(3, 0);
    v.SetRowPercent(3, 37);
    v.AddChildRow(3, {"Started:14:02:31", "", ""});
    v.SetRowStatus(4, msg::Stat_5);
    v.SetRowIcon(4, 3);
    for (int i = 0; i < 6; ++i) v.RestyleRow(i);
    v.SetTotalsLine(mode, "Total 6 (14.70 MB) / Left 3 (9.10 MB)");
    v.SetTimeLine(mode, "Passed 0:00:41 / Remain 0:01:12");
    v.SetSpeedLine(mode, "Average 1.21 MB/sec, Current 1.18 MB/sec");
    if (copy) v.SetBadSectorsLine("2 (5.00 KB)");
    else v.SetErrorCount(1);
  }
  v.SetOverallProgress(mode, 37);
  v.AddEvent(mode, "Started:", true);
  v.AddEvent(mode, "Total files in list - 6 \\ 14.70 MB", false);
  v.AddEvent(mode, "Copying file \"IMG_0001.JPG\" from \"/media/user/USB/Photos/2019/\" to \"/home/user/Rescued/Photos/2019/\"", true);
  v.AddEvent(mode, "Skipping file \"report.doc\"", true);
  pages.Drain();
  for (int i = 0; i < 6; ++i)
    if (auto* tree = qobject_cast<FileTree*>(static_cast<ProgressPage*>(pages.Page(mode))->List()))
      tree->expandAll();
}

}  // namespace

class ProgressScreensTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QApplication::setStyle("Fusion"); }

  void progressPages_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("file");
    QTest::newRow("copy") << int(rmCopy) << "progress_copy_TabSheet7";
    QTest::newRow("network") << int(rmNetwork) << "progress_network_TabSheet8";
    QTest::newRow("merge") << int(rmMerge) << "progress_merge_TabSheet9";
  }
  void progressPages() {
    QFETCH(int, mode);
    QFETCH(QString, file);
    QWidget window;
    RunState state;
    JobList jobs;
    RunPages pages(&window, state, jobs);
    QWidget* page = pages.Page(static_cast<RunMode>(mode));
    page->setParent(&window);
    // The page area of the smallest main window (710 x 480 less the picture panel and buttons).
    window.resize(560, 420);
    page->resize(560, 420);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Fill(pages, static_cast<RunMode>(mode));
    QCoreApplication::sendPostedEvents();  // layouts follow the new texts
    Save(page, file);
    CheckNothingCut(page);
  }

  void dialogs() {
    TConfirmationForm form;
    form.SetPaths("/home/user/Rescued/Documents/Projects/2024/Quarterly report with a long name (final).doc",
                  "/media/user/USB/Documents/Projects/2024/Quarterly report with a long name (final).doc");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Save(&form, "conflict_TConfirmationForm");
    CheckNothingCut(&form);
    QVERIFY(form.width() >= 434 && form.height() >= 201);

    TConfirmationForm narrow;
    narrow.SetPaths("/home/user/" + QString(120, 'a') + ".bin", "/media/" + QString(120, 'b') + ".bin");
    narrow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&narrow));
    Save(&narrow, "conflict_TConfirmationForm_long_names");
    QVERIFY(narrow.width() < 800);  // names without blanks still wrap

    TRenameForm rename;
    rename.SetName("Quarterly report with a long name (final).doc");
    rename.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rename));
    Save(&rename, "conflict_TRenameForm");
    CheckNothingCut(&rename);
  }
};

QTEST_MAIN(ProgressScreensTest)
#include "progress_screens_test.moc"
