// The destination-conflict dialogs against the engine's real handshake, with
// the worker side blocked on a std::thread.
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <thread>

#include "engine/run_control.h"
#include "fake_messages.h"
#include "wizard_support.h"
#include "ui/confirmation_dialog.h"
#include "ui/conflict_flow.h"
#include "ui/event_list.h"
#include "ui/object_names.h"
#include "ui/progress_page.h"
#include "ui/rename_dialog.h"
#include "ui/run_pages.h"
#include "util/utils.h"

using namespace gleaner;

namespace {

// A worker blocked in the question about one existing destination.
struct Conflict {
  // Sets up one run stopped at a question: an existing destination, a record being copied onto it,
  // and a worker thread that asks. It returns while the question may still be on its way to the
  // screen, so a test calls WaitShown before it touches the form.
  explicit Conflict(RunMode mode = RunMode::Copy) : pages(&window, state, jobs) {
    dest = (dir.path() + "/out/report.doc").toStdString();
    // Opening a file for writing does not create missing folders, so the folder has to exist
    // first.
    QDir().mkpath(dir.path() + "/out");
    QFile f(QString::fromStdString(dest));
    f.open(QIODevice::WriteOnly);
    // The size matters to the tests: Append is expected to set the resume offset to 1000, and the
    // details text shows this size.
    f.write(QByteArray(1000, 'x'));
    f.close();
    auto rec = std::make_unique<FileRecord>();
    rec->SourcePath = "/media/disk/docs/report.doc";
    rec->Size = 5000;
    // A marker that none of the answers produces. A record still at 77 after the answer shows that
    // the offset was left alone.
    rec->ResumeOffset = 77;
    // The list takes over the record; this raw pointer only looks into it and is good as long as
    // jobs is.
    record = &jobs.Append(std::move(rec));
    state.CurrentRecord = record;
    state.SetCurrentDestination(dest);
    state.JobRunning = true;
    // The value lies outside the real answers, so a test can tell a cancel that wrote no answer
    // from any button.
    state.ConflictAnswerValue = static_cast<ConflictAnswer>(-1);  // no answer yet
    pages.SetMode(mode);
    pages.AttachController(&controller);  // the window asks it to cancel
    pages.onButton = [this](RunButton b, bool on) { if (b == RunButton::Next) nextEnabled = on; };
    for (RunMode m : {RunMode::Copy, RunMode::Network, RunMode::Merge}) pages.Page(m)->setParent(&window);
    // Started last, because the thread uses the handshake, the pages, dest and the record, which
    // all have to be ready by then.
    worker = std::thread([this] { handshake.Ask(pages.Presenter(), dest, record->SourcePath); });
  }
  // Covers tests that leave the question open, on purpose or because a failed check returned
  // early. Cancel wakes the worker so that the join can end; after Finish the thread is no longer
  // joinable and nothing is left to do.
  ~Conflict() {
    if (worker.joinable()) {
      handshake.Cancel();
      worker.join();
    }
  }
  ConfirmationDialog* Form() { return pages.Conflicts().Form(); }
  RenameDialog* Rename() { return pages.Conflicts().RenameForm(); }
  QPushButton* Button(const char* name) { return Form()->Button(name); }
  // qWaitFor runs the event loop while it polls, which lets the UI thread show the form the worker
  // asked for. It gives up after 5 seconds.
  bool WaitShown() { return QTest::qWaitFor([this] { return Form()->isVisible(); }, 5000); }
  // Blocks the UI thread without running events, so call it only once an answer or a cancel has
  // been given. After the join the worker's results can be read without a race.
  void Finish() { worker.join(); }
  // A thread stays joinable until it is joined, even when its function has returned, so
  // AwaitingAnswer is the part that shows the worker is still waiting.
  bool Blocked() { return state.AwaitingAnswer.load() && worker.joinable(); }
  QLabel* Details(const char* name) { return Form()->findChild<QLabel*>(name); }
  // The look-up of both files answers off the UI thread.
  bool WaitDetails() {
    return QTest::qWaitFor([this] { return !Details(objname::conflict::DestinationDetails)->text().isEmpty(); }, 5000);
  }

  QTemporaryDir dir;
  QWidget window;
  RunState state;
  JobList jobs;
  // Holds pointers to jobs and state, so it is declared after them: members are built in this
  // order and destroyed in reverse.
  RunController controller{EngineContext{.jobs = &jobs, .state = &state}};  // runs no worker here
  ConflictHandshake& handshake = controller.Conflicts();
  RunPages pages;
  FileRecord* record = nullptr;
  std::string dest;
  // Destroying a std::thread that is still joinable ends the program, hence the join in the
  // destructor.
  std::thread worker;
  // The last state reported for the Next button through onButton; other buttons are ignored.
  bool nextEnabled = false;
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that need a blocked worker build their own Conflict, so no answer
// carries over to the next one.
class ConflictDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QApplication::setStyle("Fusion"); }

  void answerButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answer");
    QTest::addColumn<qint64>("resumeOffset");
    // Overwrite starts the file from the beginning, so the offset goes from 77 to 0.
    QTest::newRow("Overwrite") << "ButtonRewrite" << int(ConflictAnswer::Overwrite) << qint64(0);
    QTest::newRow("Overwrite all") << "ButtonRewriteAll" << int(ConflictAnswer::OverwriteAll) << qint64(77);
    QTest::newRow("Skip") << "ButtonSkip" << int(ConflictAnswer::Skip) << qint64(77);
    QTest::newRow("Skip all") << "ButtonSkipAll" << int(ConflictAnswer::SkipAll) << qint64(77);
    // Append goes on behind what is already there: the destination holds 1000 bytes, so the offset
    // becomes 1000.
    QTest::newRow("Append") << "ButtonResumeWrite" << int(ConflictAnswer::Append) << qint64(1000);
  }
  void answerButtons() {
    QFETCH(QString, button);
    QFETCH(int, answer);
    QFETCH(qint64, resumeOffset);
    Conflict c;
    QVERIFY(c.WaitShown());
    QCOMPARE(c.Form()->Destination(), QString::fromStdString(c.dest));
    QCOMPARE(c.Form()->Source(), QString("/media/disk/docs/report.doc"));
    QTest::mouseClick(c.Button(button.toLatin1().constData()), Qt::LeftButton);
    // The answer and the offset are compared only after the join, when the worker has finished its
    // part.
    c.Finish();
    QCOMPARE(static_cast<int>(c.state.ConflictAnswerValue.load()), answer);
    QCOMPARE(c.record->ResumeOffset.load(), resumeOffset);
    QCOMPARE(c.state.CurrentDestination(), c.dest);
    QVERIFY(!c.state.CancelRequested);
    QVERIFY(!c.Form()->isVisible());
    QVERIFY(!c.pages.Conflicts().IsOpen());
  }

  // name typed, message box answer, expected outcome.
  void renameRules_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("boxAnswer");
    QTest::addColumn<QString>("expectBox");       // text of the box shown, empty: none
    QTest::addColumn<QString>("newName");         // empty: not answered
    QTest::addColumn<bool>("renameStillOpen");
    QTest::newRow("new name") << "report (2).doc" << true << "" << "report (2).doc" << false;
    QTest::newRow("empty is Cancel") << "" << true << "" << "" << false;
    // Confirming the same name counts as Rename with an unchanged path, not as Overwrite.
    QTest::newRow("same name, OK") << "report.doc" << true << "File exists. Overwrite?" << "report.doc" << false;
    QTest::newRow("same name, Cancel") << "report.doc" << false << "File exists. Overwrite?" << "" << false;
    QTest::newRow("case differs is another name") << "Report.doc" << true << "" << "Report.doc" << false;
    QTest::newRow("separator refused") << "../../etc/x" << true
                                       << "A file name cannot contain \"/\" or be \".\" or \"..\"." << ""
                                       << true;
    QTest::newRow("dot-dot refused") << ".." << true << "A file name cannot contain \"/\" or be \".\" or \"..\"."
                                     << "" << true;
  }
  void renameRules() {
    QFETCH(QString, typed);
    QFETCH(bool, boxAnswer);
    QFETCH(QString, expectBox);
    QFETCH(QString, newName);
    QFETCH(bool, renameStillOpen);
    test::FakeMessages boxes;
    boxes.answers = {boxAnswer};
    Conflict c;
    QVERIFY(c.WaitShown());
    QVERIFY(c.WaitDetails());
    QTest::mouseClick(c.Button(objname::conflict::RenameButton), Qt::LeftButton);
    QVERIFY(c.Rename()->isVisible());
    // report.doc exists and no numbered copy does, so the first number tried, 2, is free.
    QCOMPARE(c.Rename()->Edit()->text(), QString("report (2).doc"));  // a free name
    c.Rename()->Edit()->setText(typed);
    QTest::mouseClick(c.Rename()->OkButton(), Qt::LeftButton);
    if (expectBox.isEmpty()) {
      QVERIFY(boxes.shown.empty());
    } else {
      QCOMPARE(boxes.shown.size(), size_t(1));
      QCOMPARE(boxes.shown[0].text, expectBox);
    }
    QCOMPARE(c.Rename()->isVisible(), renameStillOpen);
    if (newName.isEmpty()) {
      QVERIFY(c.Form()->isVisible());  // nothing answered: the question stays
      QVERIFY(c.Blocked());
      // A refused name leaves the rename dialog open. It is closed first, then Skip answers the
      // question so that Finish can join the worker.
      if (renameStillOpen) QTest::mouseClick(c.Rename()->CancelButton(), Qt::LeftButton);
      QVERIFY(!c.Rename()->isVisible());
      QTest::mouseClick(c.Button(objname::conflict::SkipButton), Qt::LeftButton);
      c.Finish();
      QCOMPARE(c.state.ConflictAnswerValue.load(), ConflictAnswer::Skip);
      QCOMPARE(c.state.CurrentDestination(), c.dest);
    } else {
      c.Finish();
      QCOMPARE(c.state.ConflictAnswerValue.load(), ConflictAnswer::Rename);
      QCOMPARE(QString::fromStdString(c.state.CurrentDestination()), c.dir.path() + "/out/" + newName);
      QVERIFY(!c.Form()->isVisible());
    }
  }

  // Both files with their size and time; Rename offers a free name, so Enter
  // twice renames the copy instead of overwriting the file that is there.
  void bothFilesShownAndRenameOffersAFreeName() {
    Conflict c;
    // An empty file is enough to take the name. It exists before Rename is clicked, so the offer
    // has to move on from (2) to (3).
    QFile taken(c.dir.path() + "/out/report (2).doc");
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    QVERIFY(c.WaitShown());
    QVERIFY(c.WaitDetails());
    const QFileInfo dest(QString::fromStdString(c.dest));
    QCOMPARE(c.Details(objname::conflict::DestinationDetails)->text(),
             QString::fromStdString(FormatSize(1000)) + ", modified " +
                 FileTimeText(dest.lastModified().toSecsSinceEpoch()));
    // The text comes from looking at the file, not from the record, whose size of 5000 does not
    // appear.
    QCOMPARE(c.Details(objname::conflict::SourceDetails)->text(), QString("(cannot be looked at)"));  // not there
    test::SaveShot(c.Form(), "conflict_with_details");
    QTest::mouseClick(c.Button(objname::conflict::RenameButton), Qt::LeftButton);
    QCOMPARE(c.Rename()->Edit()->text(), QString("report (3).doc"));
    QTest::keyClick(c.Rename()->Edit(), Qt::Key_Return);
    c.Finish();
    QCOMPARE(c.state.ConflictAnswerValue.load(), ConflictAnswer::Rename);
    QCOMPARE(QString::fromStdString(c.state.CurrentDestination()), c.dir.path() + "/out/report (3).doc");
  }

  void freeNames() {
    const std::set<std::string> there{"/d/a (2).txt", "/d/b (2)", "/d/.hidden (2)", "/d/x.tar (2).gz"};
    // The check gets the full path, while FreeName returns just the name without its folder.
    auto exists = [&](const std::string& p) { return there.count(p) > 0; };
    // The number goes before the last extension, so x.tar.gz gives x.tar (3).gz, and a leading dot
    // does not start an extension. Counting begins at 2: c.jpg gives c (2).jpg although c.jpg
    // itself is not in the set.
    const std::pair<const char*, const char*> table[] = {{"a.txt", "a (3).txt"}, {"b", "b (3)"}, {"c.jpg", "c (2).jpg"},
                                                         {".hidden", ".hidden (3)"}, {"x.tar.gz", "x.tar (3).gz"}};
    for (const auto& [name, free] : table) QCOMPARE(QString::fromStdString(FreeName("/d/", name, exists)), QString(free));
  }

  void renameCancelKeepsTheQuestion() {
    Conflict c;
    QVERIFY(c.WaitShown());
    QTest::mouseClick(c.Button(objname::conflict::RenameButton), Qt::LeftButton);
    QTest::mouseClick(c.Rename()->CancelButton(), Qt::LeftButton);
    QVERIFY(!c.Rename()->isVisible());
    QVERIFY(c.Form()->isVisible());
    QVERIFY(c.Blocked());
  }

  void cancelFromTheDialog_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("boxTitle");
    QTest::newRow("copy") << int(RunMode::Copy) << "Confirm";
    QTest::newRow("network") << int(RunMode::Network) << "Confirm";
  }
  void cancelFromTheDialog() {
    QFETCH(int, mode);
    QFETCH(QString, boxTitle);
    const auto m = static_cast<RunMode>(mode);
    test::FakeMessages boxes;
    // The first confirmation is declined and the second accepted, one for each click on Cancel
    // below.
    boxes.answers = {false, true};
    Conflict c(m);
    auto* page = static_cast<ProgressPage*>(c.pages.Page(m));
    // Puts the run at 30 % before the cancel, the figure the checks at the end expect to find
    // unchanged.
    c.pages.View().Publish({.what = ev::BytesPassed{30, 30}, .mode = m, .record = 0});
    QVERIFY(c.WaitShown());

    // "Cancel" in the question: the dialog stays and the worker waits.
    QTest::mouseClick(c.Button(objname::conflict::CancelButton), Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), size_t(1));
    QCOMPARE(boxes.shown[0].text, QString("Are you sure you want to Cancel?"));
    QCOMPARE(boxes.shown[0].title, boxTitle);
    QVERIFY(c.Form()->isVisible());
    QVERIFY(c.Blocked());

    QTest::mouseClick(c.Button(objname::conflict::CancelButton), Qt::LeftButton);
    c.Finish();  // the worker wakes with the cancel
    QVERIFY(c.state.CancelRequested);
    QVERIFY(!c.state.AwaitingAnswer);
    QCOMPARE(c.state.ConflictAnswerValue.load(), static_cast<ConflictAnswer>(-1));  // none written
    QVERIFY(!c.state.JobRunning);
    QVERIFY(!c.Form()->isVisible());
    // The task did not get through: the figures keep how far it got (30 %), never 100 %.
    QCOMPARE(c.window.windowTitle(), QString("Gleaner 2   [30%]"));
    QCOMPARE(page->ProgressLabel()->text(), QString("Progress  [30%]"));
    QCOMPARE(page->Bar()->value(), 30);
    // The main window is not shown in this test, so isVisible would be false here. isVisibleTo
    // asks whether the widget would show if its page did.
    QVERIFY(page->BottomFinished()->isVisibleTo(page));
    QVERIFY(!page->CancelButton()->isEnabled());
    QCOMPARE(page->PauseAction()->isEnabled(), m != RunMode::Copy);
    QVERIFY(c.nextEnabled);
    QCOMPARE(page->Events()->topLevelItem(page->Events()->topLevelItemCount() - 1)->text(1), QString("Canceled"));

    // Progress the stopping worker still posts is dropped.
    c.pages.View().Publish({.what = ev::BytesPassed{31, 31}, .mode = m, .record = 0});
    // Has the posted progress handled before the check, which could otherwise pass merely because
    // 31 had not arrived yet.
    c.pages.Drain();
    QCOMPARE(page->Bar()->value(), 30);
  }

  void noCloseCommandAndEscapeDoesNothing() {
    Conflict c;
    QVERIFY(c.WaitShown());
    QVERIFY(!(c.Form()->windowFlags() & Qt::WindowCloseButtonHint));
    QTest::keyClick(c.Form(), Qt::Key_Escape);
    QVERIFY(c.Form()->isVisible());
    // Escape arrives as a key event and close() as a close event, so both are tried. A form hidden
    // by either would leave the worker waiting with no way to answer.
    c.Form()->close();
    QVERIFY(c.Form()->isVisible());
    QVERIFY(c.Blocked());
  }

  void buttonsInTabOrderWithMnemonics() {
    ConfirmationDialog form;
    const QStringList order{"ButtonRewrite",    "ButtonSkip",    "ButtonRename", "ButtonRewriteAll",
                            "ButtonSkipAll", "ButtonResumeWrite", "ButtonCancel"};
    QStringList chain;
    QWidget* w = form.Button(objname::conflict::OverwriteButton);
    // The focus chain is a ring, so the walk ends when it is back at the first button. Widgets
    // other than buttons are passed over, and the limit of 20 stops a chain that keeps yielding
    // buttons without returning.
    do {
      if (qobject_cast<QPushButton*>(w)) chain << w->objectName();
      w = w->nextInFocusChain();
    } while (w != form.Button(objname::conflict::OverwriteButton) && chain.size() < 20);
    QCOMPARE(chain, order);
    QSet<QChar> keys;
    for (const QString& name : order) {
      const QString text = form.Button(name.toLatin1().constData())->text();
      const int amp = text.indexOf('&');
      // An ampersand at the very end would mark no letter, so a character has to follow it.
      QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(name));
      // Lower case makes &S and &s count as the same key. Two buttons sharing one would leave six
      // keys for seven buttons.
      keys.insert(text[amp + 1].toLower());
    }
    QCOMPARE(keys.size(), order.size());  // no mnemonic used twice
  }

  // A second request waits until the first is answered.
  void oneQuestionAtATime() {
    QWidget window;
    // Driven directly, without a worker: this is about the order of the questions, not about who
    // receives the answers.
    ConflictFlow flow(&window);
    flow.Present("/d/one", "/s/one");
    flow.Present("/d/two", "/s/two");
    QCOMPARE(flow.Form()->Destination(), QString("/d/one"));
    QTest::mouseClick(flow.Form()->Button(objname::conflict::SkipButton), Qt::LeftButton);
    // The answer to the first question brings up the second at once, so the form is visible again
    // right after the click.
    QVERIFY(flow.Form()->isVisible());
    QCOMPARE(flow.Form()->Destination(), QString("/d/two"));
    QTest::mouseClick(flow.Form()->Button(objname::conflict::SkipButton), Qt::LeftButton);
    QVERIFY(!flow.Form()->isVisible());
  }

  void splitPathAndBreakablePath() {
    // The folder keeps its trailing slash, so joining both parts gives the path back; a bare name
    // has an empty folder.
    QCOMPARE(SplitPath("/a/b/c.txt"), std::make_pair(std::string("/a/b/"), std::string("c.txt")));
    QCOMPARE(SplitPath("c.txt"), std::make_pair(std::string(), std::string("c.txt")));
    const QString path = "/very/" + QString(60, 'x') + "/file name.txt";
    QString shown = BreakablePath(path);
    // U+200B is the zero width space, an invisible place where a line may wrap. With these removed
    // the path has to be unchanged.
    shown.remove(QChar(0x200B));
    QCOMPARE(shown, path);
  }
};

QTEST_MAIN(ConflictDialogTest)
#include "conflict_dialog_test.moc"
