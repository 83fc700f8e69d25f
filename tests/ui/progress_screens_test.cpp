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
#include "ui/confirmation_dialog.h"
#include "ui/file_tree.h"
#include "ui/progress_page.h"
#include "ui/rename_dialog.h"
#include "ui/run_pages.h"

using namespace gleaner;

namespace {

// Grabs the widget as it is drawn now and writes it as a PNG under GLEANER_SCREENSHOT_DIR, or
// under the temporary folder when that is unset. A failed QVERIFY in here marks the test as failed
// but returns from this helper only; the calling test goes on.
void Save(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("GLEANER_SCREENSHOT_DIR", QDir::tempPath() + "/gleaner-screens");
  QDir().mkpath(dir);
  QVERIFY(w->grab().save(dir + "/" + name + ".png"));
}

// Every label and button shows its whole text at its current size.
void CheckNothingCut(QWidget* root) {
  for (QLabel* l : root->findChildren<QLabel*>()) {
    // Only a single line of text can be measured against the width. Wrapped labels use several
    // lines, and hidden, empty or picture labels have no text to cut.
    if (!l->isVisibleTo(root) || l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
    QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()), qPrintable(l->objectName()));
  }
  for (QPushButton* b : root->findChildren<QPushButton*>()) {
    if (!b->isVisibleTo(root)) continue;
    // One pixel less than the size hint still passes.
    QVERIFY2(b->width() >= b->sizeHint().width() - 1, qPrintable(b->objectName()));
  }
}

// Plays a run halfway through on one page: the events are published in the order a worker would
// issue them, and Drain at the end applies them to the widgets. The caller must have shown the
// page first.
void Fill(RunPages& pages, RunMode mode) {
  RunEvents& v = pages.View();
  pages.SetMode(mode);
  // Record -1 stands for an event about the whole page; the others name their row by its place in
  // the listing, 0 to 5.
  auto pub = [&](RunEventData what, int record = -1) {
    v.Publish({.what = std::move(what), .mode = mode, .record = record});
  };
  const char* names[] = {"/media/user/USB/Photos/2019/IMG_0001.JPG", "/media/user/USB/Photos/2019/IMG_0002.JPG",
                         "/media/user/USB/Documents/report.doc", "/media/user/USB/Documents/thesis.pdf",
                         "/media/user/USB/Music/track01.flac", "/media/user/USB/Music/track02.flac"};
  // The sizes are 1 to 6 times 734003 bytes, 21 times that in all: 15414063 bytes, which is the
  // 14.70 MB written into the totals texts below.
  for (int i = 0; i < 6; ++i)
    pub(ev::FileListed{.status = i == 5 ? FileStatus::Error : FileStatus::Waiting,
                       .size = (i + 1) * 734003,
                       .name = names[i]});
  pub(ev::RunStarted{});
  if (mode == RunMode::Merge) {
    pub(ev::FileFinished{FileStatus::Complete}, 0);
    pub(ev::BytesPassed{.filePercent = 100}, 0);
    pub(ev::Exported{1250000}, 0);
    pub(ev::FileWorking{}, 1);
    pub(ev::BytesPassed{.filePercent = 42}, 1);
    pub(ev::Exported{310000}, 1);
    pub(ev::Totals{"Total 6 (14.70 MB) / Left 4"});
    // The sum of the two exports above, 1250000 + 310000.
    pub(ev::ExportTotal{1560000});
  } else {
    const bool copy = mode == RunMode::Copy;
    pub(ev::FileStarted{"Started:14:02:11"}, 0);
    pub(ev::FileFinished{FileStatus::Complete}, 0);
    pub(ev::BytesPassed{.filePercent = 100}, 0);
    pub(ev::FileLeft{"Finished:14:02:12"}, 0);
    pub(ev::FileStarted{"Started:14:02:12"}, 1);
    // The third column differs by page: a copy row reports bad ranges, a network row reports
    // failed attempts, so each needs its own event for the coloured state.
    if (copy) {
      pub(ev::BadRange{.start = 1,
                       .length = 2560,
                       .filePercent = 1,
                       .rangesInFile = 2,
                       .rangesInRun = 2,
                       .text = "Bad sector 1 - 5120 bytes"},
          1);
    } else {
      pub(ev::AttemptFailed{.ofFile = 1, .ofRun = 1}, 1);
      pub(ev::AttemptLogged{.text = "Error 1", .time = "14:02:20"}, 1);
    }
    pub(ev::FileFinished{FileStatus::Complete}, 1);
    pub(ev::BytesPassed{.filePercent = 100}, 1);
    pub(ev::FileFinished{FileStatus::Skipped}, 2);
    pub(ev::FileStarted{"Started:14:02:31"}, 3);
    pub(ev::FileWorking{}, 3);
    pub(ev::BytesPassed{.filePercent = 37}, 3);
    pub(ev::FilePaused{}, 4);
    pub(ev::Totals{"Total 6 (14.70 MB) / Left 3 (9.10 MB)"});
    // The meters' lines, as they read after 41 seconds.
    auto* page = static_cast<ProgressPage*>(pages.Page(mode));
    // Written straight into the labels, since no sampler ticks here to produce them.
    page->Time()->setText("Passed 0:00:41 / Remain 0:01:12");
    page->Speed()->setText("Average 1.21 MB/sec, Current 1.18 MB/sec");
  }
  // Row 0 stays at its 100 percent; the 37 is the overall figure for the page.
  pub(ev::BytesPassed{100, 37}, 0);
  for (auto [text, withTime] : std::initializer_list<std::pair<const char*, bool>>{
           {"Started:", true},
           {"Total files in list - 6 \\ 14.70 MB", false},
           {"Copying file \"IMG_0001.JPG\" from \"/media/user/USB/Photos/2019/\" to \"/home/user/Rescued/Photos/2019/\"", true},
           {"Skipping file \"report.doc\"", true}})
    pub(ev::Note{.text = text, .withTime = withTime});
  // Has to come before the expanding, as the rows and their child rows exist only once the events
  // are applied. A list that is no FileTree gives null in the cast below and is left alone.
  pages.Drain();
  for (int i = 0; i < 6; ++i)
    if (auto* tree = qobject_cast<FileTree*>(static_cast<ProgressPage*>(pages.Page(mode))->List()))
      tree->expandAll();
}

}  // namespace

class ProgressScreensTest : public QObject {
  Q_OBJECT
 private slots:
  // A fixed style keeps sizes and pictures independent of the desktop the test runs on.
  void initTestCase() { QApplication::setStyle("Fusion"); }

  void progressPages_data() {
    // The mode travels as an int, which test data can hold without registering the enum as a meta
    // type.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("file");
    QTest::newRow("copy") << int(RunMode::Copy) << "progress_copy_TabSheet7";
    QTest::newRow("network") << int(RunMode::Network) << "progress_network_TabSheet8";
    QTest::newRow("merge") << int(RunMode::Merge) << "progress_merge_TabSheet9";
  }
  void progressPages() {
    QFETCH(int, mode);
    QFETCH(QString, file);
    QWidget window;
    RunState state;
    JobList jobs;
    // Declared after the window, state and jobs it is given, so it is destroyed before them.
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
    ConfirmationDialog form;
    form.SetPaths("/home/user/Rescued/Documents/Projects/2024/Quarterly report with a long name (final).doc",
                  "/media/user/USB/Documents/Projects/2024/Quarterly report with a long name (final).doc");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Save(&form, "conflict_TConfirmationForm");
    CheckNothingCut(&form);
    QVERIFY(form.width() >= 434 && form.height() >= 201);

    ConfirmationDialog narrow;
    narrow.SetPaths("/home/user/" + QString(120, 'a') + ".bin", "/media/" + QString(120, 'b') + ".bin");
    narrow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&narrow));
    Save(&narrow, "conflict_TConfirmationForm_long_names");
    // The 120-letter names have no blank to break at, so a dialog that wrapped at blanks only
    // would grow to the width of the whole path.
    QVERIFY(narrow.width() < 800);  // names without blanks still wrap

    RenameDialog rename;
    rename.SetName("Quarterly report with a long name (final).doc");
    rename.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rename));
    Save(&rename, "conflict_TRenameForm");
    CheckNothingCut(&rename);
  }
};

QTEST_MAIN(ProgressScreensTest)
#include "progress_screens_test.moc"
