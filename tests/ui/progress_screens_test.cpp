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

// Builds each page or dialog off the main window, fills it with sample data, saves a picture of it
// and measures its labels and buttons. For the progress pages, Fill() publishes a made-up run as
// events and drains them into the page, so the rows come about through the event path and not by
// direct edits. Widgets must be shown and exposed before they are grabbed or measured, because
// their sizes are settled by then. Pictures go to the folder named by GLEANER_SCREENSHOT_DIR, or
// to gleaner-screens under the temporary folder.
void Save(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("GLEANER_SCREENSHOT_DIR", QDir::tempPath() + "/gleaner-screens");
  // Saving a picture does not create folders, so the path is made first; mkpath() also succeeds if
  // it already exists.
  QDir().mkpath(dir);
  QVERIFY(w->grab().save(dir + "/" + name + ".png"));
}

// Every label and button shows its whole text at its current size.
void CheckNothingCut(QWidget* root) {
  for (QLabel* l : root->findChildren<QLabel*>()) {
    // Skips labels that one line of text cannot judge: hidden, wrapped, empty or showing a
    // picture. Visibility is taken relative to root, so it does not depend on root itself being
    // shown.
    if (!l->isVisibleTo(root) || l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
    QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()), qPrintable(l->objectName()));
  }
  for (QPushButton* b : root->findChildren<QPushButton*>()) {
    if (!b->isVisibleTo(root)) continue;
    // A button's size hint covers its text and its frame; one pixel of shortfall is tolerated.
    QVERIFY2(b->width() >= b->sizeHint().width() - 1, qPrintable(b->objectName()));
  }
}

// Plays one sample run into the page for the given mode. The files are listed before the run
// starts, since the later events refer to them by record number, 0 to 5.
void Fill(RunPages& pages, RunMode mode) {
  RunEvents& v = pages.View();
  pages.SetMode(mode);
  using K = RunEventKind;
  // Short forms for the two common events: row sets a file's status, child carries texts. Record
  // -1 marks an event that belongs to no single file.
  auto row = [&](K kind, int record, FileStatus status = FileStatus::Waiting) {
    v.Publish({.kind = kind, .mode = mode, .record = record, .status = status});
  };
  auto child = [&](K kind, int record, const std::string& text, const std::string& text2 = {}) {
    v.Publish({.kind = kind, .mode = mode, .record = record, .text = text, .text2 = text2});
  };
  const char* names[] = {"/media/user/USB/Photos/2019/IMG_0001.JPG", "/media/user/USB/Photos/2019/IMG_0002.JPG",
                         "/media/user/USB/Documents/report.doc", "/media/user/USB/Documents/thesis.pdf",
                         "/media/user/USB/Music/track01.flac", "/media/user/USB/Music/track02.flac"};
  // The six amounts add up to 21 * 734003 = 15414063, which is 14.70 MB in units of 1024, matching
  // the totals text below. The last file is listed as an error from the start.
  for (int i = 0; i < 6; ++i)
    v.Publish({.kind = K::FileListed, .mode = mode, .status = i == 5 ? FileStatus::Error : FileStatus::Waiting,
               .a = (i + 1) * 734003, .text = names[i]});
  v.Publish({.kind = K::RunStarted, .mode = mode});
  if (mode == RunMode::Merge) {
    row(K::FileFinished, 0, FileStatus::Complete);
    v.Publish({.kind = K::BytesPassed, .mode = mode, .record = 0, .a = 100, .b = -1});
    v.Publish({.kind = K::Exported, .mode = mode, .record = 0, .a = 1250000});
    row(K::FileWorking, 1);
    v.Publish({.kind = K::BytesPassed, .mode = mode, .record = 1, .a = 42, .b = -1});
    v.Publish({.kind = K::Exported, .mode = mode, .record = 1, .a = 310000});
    child(K::Totals, -1, "Total 6 (14.70 MB) / Left 4");
    // The sum of the two amounts exported above, 1250000 + 310000.
    v.Publish({.kind = K::ExportTotal, .mode = mode, .a = 1560000});
  } else {
    // Copy and network share this branch. By its end, records 0 and 1 are complete, 2 is skipped,
    // 3 is working, 4 is paused and 5 is in error, so one picture shows all these states.
    const bool copy = mode == RunMode::Copy;
    child(K::FileStarted, 0, "Started:14:02:11");
    row(K::FileFinished, 0, FileStatus::Complete);
    v.Publish({.kind = K::BytesPassed, .mode = mode, .record = 0, .a = 100, .b = -1});
    child(K::FileLeft, 0, "Finished:14:02:12");
    child(K::FileStarted, 1, "Started:14:02:12");
    // The second file's trouble differs by mode: a bad range when copying, a failed and logged
    // attempt over the network.
    if (copy) {
      v.Publish({.kind = K::BadRange, .mode = mode, .record = 1, .a = 1, .b = 2560, .c = 1, .count = 2, .total = 2,
                 .text = "Bad sector 1 - 5120 bytes"});
    } else {
      v.Publish({.kind = K::AttemptFailed, .mode = mode, .record = 1, .count = 1, .total = 1});
      child(K::AttemptLogged, 1, "Error 1", "14:02:20");
    }
    row(K::FileFinished, 1, FileStatus::Complete);
    v.Publish({.kind = K::BytesPassed, .mode = mode, .record = 1, .a = 100, .b = -1});
    row(K::FileFinished, 2, FileStatus::Skipped);
    child(K::FileStarted, 3, "Started:14:02:31");
    row(K::FileWorking, 3);
    v.Publish({.kind = K::BytesPassed, .mode = mode, .record = 3, .a = 37, .b = -1});
    row(K::FilePaused, 4);
    child(K::Totals, -1, "Total 6 (14.70 MB) / Left 3 (9.10 MB)");
    // The meters' lines, as they read after 41 seconds.
    auto* page = static_cast<ProgressPage*>(pages.Page(mode));
    // No RunMeters runs in this test, so both lines are written straight into the page.
    page->Time()->setText("Passed 0:00:41 / Remain 0:01:12");
    page->Speed()->setText("Average 1.21 MB/sec, Current 1.18 MB/sec");
  }
  v.Publish({.kind = K::BytesPassed, .mode = mode, .record = 0, .a = 100, .b = 37});
  // The flag says whether a note carries the time. The copying note is far wider than the page, to
  // show how the event list copes with long text.
  for (auto [text, withTime] : std::initializer_list<std::pair<const char*, bool>>{
           {"Started:", true},
           {"Total files in list - 6 \\ 14.70 MB", false},
           {"Copying file \"IMG_0001.JPG\" from \"/media/user/USB/Photos/2019/\" to \"/home/user/Rescued/Photos/2019/\"", true},
           {"Skipping file \"report.doc\"", true}})
    v.Publish({.kind = K::Note, .mode = mode, .withTime = withTime, .text = text});
  // Has to come before the rows are expanded, as the published events reach the page here.
  pages.Drain();
  for (int i = 0; i < 6; ++i)
    if (auto* tree = qobject_cast<FileTree*>(static_cast<ProgressPage*>(pages.Page(mode))->List()))
      tree->expandAll();
}

}  // namespace

class ProgressScreensTest : public QObject {
  Q_OBJECT
 private slots:
  // A fixed style keeps widget sizes and pictures from depending on the desktop's own style.
  void initTestCase() { QApplication::setStyle("Fusion"); }

  // The mode travels as an int and is cast back to RunMode in the test; the second column is the
  // picture's file name.
  void progressPages_data() {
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
    // Declared before pages, as is jobs, so that both are destroyed after it.
    RunState state;
    JobList jobs;
    RunPages pages(&window, state, jobs);
    QWidget* page = pages.Page(static_cast<RunMode>(mode));
    // setParent() hides a widget, so this comes before window.show(), which then shows the page
    // along with the window.
    page->setParent(&window);
    // The page area of the smallest main window (710 x 480 less the picture panel and buttons).
    window.resize(560, 420);
    // The test gives window no layout, so the page does not follow its size and is resized
    // separately.
    page->resize(560, 420);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Fill(pages, static_cast<RunMode>(mode));
    QCoreApplication::sendPostedEvents();  // layouts follow the new texts
    Save(page, file);
    CheckNothingCut(page);
  }

  // The dialogs are opened with show() and not exec(), so the test carries on while they are on
  // screen.
  void dialogs() {
    ConfirmationDialog form;
    form.SetPaths("/home/user/Rescued/Documents/Projects/2024/Quarterly report with a long name (final).doc",
                  "/media/user/USB/Documents/Projects/2024/Quarterly report with a long name (final).doc");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Save(&form, "conflict_TConfirmationForm");
    CheckNothingCut(&form);
    // Lower bounds on the size, checked with long paths that contain blanks.
    QVERIFY(form.width() >= 434 && form.height() >= 201);

    ConfirmationDialog narrow;
    // 120 letters in a row offer no blank to break at, the hardest case for wrapping.
    narrow.SetPaths("/home/user/" + QString(120, 'a') + ".bin", "/media/" + QString(120, 'b') + ".bin");
    narrow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&narrow));
    Save(&narrow, "conflict_TConfirmationForm_long_names");
    QVERIFY(narrow.width() < 800);  // names without blanks still wrap

    RenameDialog rename;
    // The name is set before the dialog is shown, so its first layout already allows for the long
    // text.
    rename.SetName("Quarterly report with a long name (final).doc");
    rename.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rename));
    Save(&rename, "conflict_TRenameForm");
    CheckNothingCut(&rename);
  }
};

QTEST_MAIN(ProgressScreensTest)
#include "progress_screens_test.moc"
