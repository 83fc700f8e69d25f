// The window's copy task keeps a journal and is offered for resuming at the
// next start: a run that ends removes its journal, a cancelled (or killed)
// one keeps it; Resume continues at the recorded position and ends with the
// same copy an uninterrupted run makes; Not now keeps the journal, Discard
// removes it. The options rescue map, verify and checksum list round-trip
// their stored settings and the run obeys them.
#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include "engine/rescue_map.h"
#include "engine/run_journal.h"
#include "fakes/fake_file_layer.h"
#include "fakes/gated_file_layer.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "settings/settings.h"
#include "ui/file_tree.h"
#include "ui/job_list_builder.h"
#include "ui/main_window.h"
#include "ui/object_names.h"
#include "ui/run_meters.h"
#include "ui/run_pages.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "ui/task_journal.h"
#include "ui/wait_dialog.h"
#include "ui/wizard_navigator.h"
#include "util/sha256.h"
#include "util/utils.h"
#include "window_test.h"
#include "wizard_support.h"

using namespace gleaner;
using gleaner::test::MakeFile;

class ResumeTaskTest : public test::WindowTest {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void runThatEndsRemovesItsJournal();
  void cancelledTaskResumesToTheUninterruptedResult();
  void killedNetworkTaskResumesOnItsOwnPage();
  void offerAnswers_data();
  void offerAnswers();
  void escapeOnTheRealBoxIsNotNow();
  void journalsOthersCouldHaveWrittenAreSaidAndLeft_data();
  void journalsOthersCouldHaveWrittenAreSaidAndLeft();
  void speedAfterAResumeCountsOnlyWhatItReads();
  void checksOfAResumeKeepTheWindowAlive_data();
  void checksOfAResumeKeepTheWindowAlive();
  void optionBoxesRoundTripTheirSettings_data();
  void optionBoxesRoundTripTheirSettings();
  void copyRunObeysTheOptionBoxes_data();
  void copyRunObeysTheOptionBoxes();

 private:
  void NewForm(std::unique_ptr<FileLayer> files, const QString& log);
  void StartCopyOf(const QString& folder);
  std::string Path(const QString& p) const { return QFile::encodeName(dir_->path() + p).toStdString(); }
  QString Out(const QString& name) const { return dir_->path() + "/out" + dir_->path() + "/" + name; }
  // The copy task over src/ into the destination of the settings.
  JournalTask TaskOverSrc() const {
    JournalTask task;
    task.list = SourceList::CheckedTree;
    task.sources = {Path("/src")};
    task.settings.copy_directory = Settings.copy_directory;
    return task;
  }
  // An interrupted task of an earlier run over src/a.txt: its journal alone is left.
  void WriteInterruptedJournal() {
    MakeFile(dir_->path() + "/src/a.txt", "a");
    auto files = MakePosixFileLayer();
    JobList jobs;
    BuildCopyJobList({Path("/src")}, RunMode::Copy, SourceList::CheckedTree, jobs);
    RunJournal journal(*files);
    journal.Start(JournalFolder(), "", {}, TaskOverSrc(), jobs);
    journal.Close();
  }
  // A task killed mid-run over src/: done.bin completed (its SHA-256 kept,
  // no sync line after it, so a resume reads its copy back), sub/a.bin
  // copied up to `position`. The copies are as that run left them.
  void WriteKilledTask(const QByteArray& done, const QByteArray& a, qint64 position, const JournalTask* net = nullptr) {
    MakeFile(dir_->path() + "/src/done.bin", done);
    MakeFile(dir_->path() + "/src/sub/a.bin", a);
    MakeFile(Out("src/done.bin"), done);
    MakeFile(Out("src/sub/a.bin"), a.left(position));
    auto files = MakePosixFileLayer();
    JobList jobs;
    BuildCopyJobList({Path("/src")}, net ? RunMode::Network : RunMode::Copy, SourceList::CheckedTree, jobs);
    QCOMPARE(jobs.Count(), 2);
    QCOMPARE(jobs.At(0).SourcePath, Path("/src/done.bin"));
    RunJournal journal(*files);
    journal.Start(JournalFolder(), "", {}, net ? *net : TaskOverSrc(), jobs);
    Sha256 hash;
    hash.Update(done.constData(), static_cast<size_t>(done.size()));
    jobs.At(0).Status = FileStatus::Complete;
    jobs.At(0).SetSum(hash.HexFinal());
    // The copies as the worker names them: the finished one as it left it,
    // the one in progress by its path.
    CopyMade finished{.path = Path("/out" + dir_->path() + "/src/done.bin"), .finished = true};
    QVERIFY(files->Identify(finished.path, &finished.copy));
    jobs.At(0).SetCopy(std::make_shared<const CopyMade>(finished));
    jobs.At(1).SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = Path("/out" + dir_->path() + "/src/sub/a.bin")}));
    jobs.At(1).ResumeOffset = position;
    RunState state;
    state.CurrentRecord = &jobs.At(1);
    journal.Sample(jobs, state, /*force=*/true);
    journal.Wait();  // and no Close: killed, so no sync line
    QCOMPARE(Journals().size(), 1);
    QVERIFY(!JournalText().contains("sync"));
  }
  QString SpeedLine() { return W<QLabel>(objname::progress::CopySpeed)->text(); }
  static QString SpeedText(int64_t average, int64_t current) {
    return QString::fromStdString(FormatText(msg::TransferSpeed, FormatSize(average), FormatSize(current)));
  }
  QStringList Journals() const {
    return QDir(dir_->path() + "/state/Gleaner/journals").entryList({"*.journal"}, QDir::Files);
  }
  QString JournalText() const {
    const QStringList j = Journals();
    QFile f(dir_->path() + "/state/Gleaner/journals/" + (j.isEmpty() ? QString() : j.first()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  std::unique_ptr<fakes::ReadGate> gate_;
  QByteArray big_;
};

void ResumeTaskTest::init() {
  BeginTest();
  // Each test its own settings and journals: a task left by one is not offered to the next.
  qputenv("XDG_CONFIG_HOME", (dir_->path() + "/config").toUtf8());
  qputenv("XDG_STATE_HOME", (dir_->path() + "/state").toUtf8());
  gate_ = std::make_unique<fakes::ReadGate>();
  Settings.ShutDown = false;
  big_.resize(600000);
  for (int i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>(i * 13 + i / 509);
}

void ResumeTaskTest::cleanup() {
  gate_->Open();  // a failed test must not leave a worker blocked
  EndTest();
  gate_.reset();
}

void ResumeTaskTest::NewForm(std::unique_ptr<FileLayer> files, const QString& log) {
  OpenWindow(std::move(files), log);
}

void ResumeTaskTest::StartCopyOf(const QString& folder) {
  Click(objname::window::NextButton);
  W<QRadioButton>(objname::welcome::CopyTask)->click();
  Click(objname::window::NextButton);
  QVERIFY(form_->Source().Tree()->CheckPath(folder));
  Click(objname::window::NextButton);
  Click(objname::window::NextButton);
  QTRY_VERIFY_WITH_TIMEOUT(!form_->Navigator().Busy(), 30000);  // the list is built off the UI thread
  QCOMPARE(Page(), QString("TabSheet7"));
}

void ResumeTaskTest::runThatEndsRemovesItsJournal() {
  MakeFile(dir_->path() + "/src/a.bin", big_);
  NewForm(std::make_unique<fakes::GatedFileLayer>(MakePosixFileLayer(), Path("/src/a.bin"), 1, *gate_), "log.txt");
  StartCopyOf(dir_->path() + "/src");
  QVERIFY(gate_->WaitArrived());
  // While the run is held in a read the journal is on disk, as a kill would leave it.
  QTRY_COMPARE(Journals().size(), 1);
  QTRY_VERIFY(JournalText().contains("pos 0 "));
  gate_->Open();
  QTRY_VERIFY_WITH_TIMEOUT(!form_->WorkerBusy() && W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QTRY_COMPARE(Journals().size(), 0);
  QCOMPARE(Read(Out("src/a.bin")), big_);
  QCOMPARE(form_->OfferInterruptedTask(), -1);
  QVERIFY(messages_->chosenFrom.empty());
}

void ResumeTaskTest::cancelledTaskResumesToTheUninterruptedResult() {
  // done.txt is listed first (its folder's own entry) and completes before
  // the read of sub/a.bin blocks.
  MakeFile(dir_->path() + "/src/done.txt", "finished before the crash");
  MakeFile(dir_->path() + "/src/sub/a.bin", big_);
  NewForm(std::make_unique<fakes::GatedFileLayer>(MakePosixFileLayer(), Path("/src/sub/a.bin"), 1, *gate_),
          "log1.txt");
  StartCopyOf(dir_->path() + "/src");
  QVERIFY(gate_->WaitArrived());
  // The completed copy is named at once; its "done" waits for a durable point.
  QTRY_VERIFY(JournalText().contains("copy 0 ") && JournalText().contains("pos 1 "));
  fakes::GatedFileLayer* first = static_cast<fakes::GatedFileLayer*>(form_->files.get());
  const qint64 partial = first->DeliveredOfPath();
  QVERIFY(partial > 0 && partial < big_.size());
  Click(objname::progress::CopyCancelButton);  // confirmed by the scripted OK
  gate_->Open();
  QTRY_VERIFY_WITH_TIMEOUT(!form_->WorkerBusy(), 30000);
  // What was read before the cancel is in the copy once the worker has
  // stopped; not complete, it is marked, with a map of what it holds.
  QCOMPARE(QFileInfo(Out("src/sub/!_a.bin")).size(), partial);
  QVERIFY(!QFileInfo::exists(Out("src/sub/a.bin")));
  QVERIFY(QFileInfo::exists(Out("src/sub/!_a.bin.map")));
  QCOMPARE(Journals().size(), 1);
  form_.reset();  // the program ends with the task unfinished
  QCOMPARE(Journals().size(), 1);
  const QString old = Journals().first();
  const std::string oldPath = (dir_->path() + "/state/Gleaner/journals/" + old).toStdString();
  QVERIFY(TaskJournal::WasCancelled(oldPath));

  // The next start offers it; Resume goes on where the copy stopped.
  auto counting = std::make_unique<fakes::GatedFileLayer>(MakePosixFileLayer(), Path("/src/sub/a.bin"), 1 << 30, *gate_);
  fakes::GatedFileLayer* reads = counting.get();
  NewForm(std::move(counting), "log2.txt");
  messages_->choices = {0};
  QCOMPARE(form_->OfferInterruptedTask(), 0);
  QCOMPARE(messages_->chosenFrom.back(), QStringList({"&Resume", "&Not now", "&Discard"}));
  QVERIFY2(messages_->shown.back().text.contains("1 of 2 files done"), qPrintable(messages_->shown.back().text));
  // The user cancelled it: offered as cancelled, not as a task a crash cut short.
  QVERIFY2(messages_->shown.back().text.startsWith("A copy task was cancelled before it ended"),
           qPrintable(messages_->shown.back().text));
  QVERIFY(!QFileInfo::exists(QString::fromStdString(TaskJournal::CancelledMark(oldPath))));
  QTRY_COMPARE(Page(), QString("TabSheet7"));  // once its list is built and its copies checked
  QTRY_VERIFY_WITH_TIMEOUT(!form_->WorkerBusy() && W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QCOMPARE(Read(Out("src/sub/a.bin")), big_);
  QCOMPARE(Read(Out("src/done.txt")), QByteArray("finished before the crash"));
  QVERIFY(!QFileInfo::exists(Out("src/sub/!_a.bin")));
  QTRY_COMPARE(Journals().size(), 0);  // the old one went at the resume, the new one at the end
  QVERIFY(!Journals().contains(old));
  // Nothing copied twice: done.txt is not copied again, a.bin is continued.
  const QString log = QString::fromUtf8(Read(dir_->path() + "/log2.txt"));
  QVERIFY2(!log.contains("done.txt"), qPrintable(log));
  QVERIFY2(log.contains("Appending file \"a.bin\""), qPrintable(log));
  QVERIFY(reads->ReadsOfPath() > 0);
  QCOMPARE(form_->Jobs().At(0).Status.load(), FileStatus::Complete);
  test::SaveShot(form_.get(), "resume_finished");
  Click(objname::window::NextButton);
  QCOMPARE(Page(), QString("TabSheet10"));
}

// A network task killed mid-file (the command line's or the window's) is
// offered as a network task and resumed as the command line resumes it: on
// the network progress page, its own partial copy continued, the completed
// file not copied again, the successor journal gone at the end.
void ResumeTaskTest::killedNetworkTaskResumesOnItsOwnPage() {
  JournalTask net = TaskOverSrc();
  net.net = true;
  net.settings.lan_directory = Settings.lan_directory;
  net.settings.keep_lan = true;
  const qint64 position = 250000;
  WriteKilledTask("finished before the kill", big_, position, &net);
  QVERIFY(JournalText().contains("task net"));
  NewForm(MakePosixFileLayer(), "log.txt");
  messages_->choices = {0};
  QCOMPARE(form_->OfferInterruptedTask(), 0);
  const QString offer = messages_->shown.back().text;
  QVERIFY2(offer.startsWith("A network task did not end") && offer.contains("1 of 2 files done"), qPrintable(offer));
  QTRY_COMPARE(Page(), QString("TabSheet8"));
  QTRY_VERIFY_WITH_TIMEOUT(!form_->WorkerBusy() && W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QCOMPARE(Read(Out("src/sub/a.bin")), big_);
  QCOMPARE(Read(Out("src/done.bin")), QByteArray("finished before the kill"));
  QVERIFY(!QFileInfo::exists(Out("src/sub/!_a.bin")));
  QTRY_COMPARE(Journals().size(), 0);
  const QString log = QString::fromUtf8(Read(dir_->path() + "/log.txt"));
  QVERIFY2(!log.contains("done.bin"), qPrintable(log));
  QVERIFY2(log.contains("Appending file \"a.bin\""), qPrintable(log));
  QCOMPARE(form_->Jobs().At(1).Status.load(), FileStatus::Complete);
  // Both rows on the network page's list, the one the journal completed too.
  auto* rows = W<FileTree>(objname::lists::NetworkFiles);
  QCOMPARE(rows->topLevelItemCount(), 2);
  for (int i = 0; i < 2; ++i) QCOMPARE(rows->topLevelItem(i)->text(4), QString("Complete"));
  test::SaveShot(form_.get(), "resume_network_finished");
}

// The resumed copy goes on at 3 MB of 4 and 1 MB of the task was complete
// before: those bytes are done at once, but the speed line counts only what
// this run reads (the first read, held at the gate, has delivered nothing yet).
void ResumeTaskTest::speedAfterAResumeCountsOnlyWhatItReads() {
  const qint64 size = 4000000, position = 3000000;
  QByteArray a(size, '\0');
  for (qint64 i = 0; i < size; ++i) a[i] = static_cast<char>(i * 7 + i / 4093);
  WriteKilledTask(QByteArray(1000000, 'd'), a, position);
  // Read 0 of a.bin is the resume's check of its copy; read 1 the run's first.
  NewForm(std::make_unique<fakes::GatedFileLayer>(MakePosixFileLayer(), Path("/src/sub/a.bin"), 1, *gate_),
          "log.txt");
  messages_->choices = {0};
  QCOMPARE(form_->OfferInterruptedTask(), 0);
  // The run starts once the UI thread has taken the checked list: the test waits with its events going.
  QTRY_VERIFY_WITH_TIMEOUT(gate_->Arrived(), 30000);
  RunMeters& meters = form_->Pages().Meters();
  QTRY_VERIFY(meters.Active());
  // The test ticks the meters itself: one second of the run.
  meters.Stop();
  meters.Reset();
  QCOMPARE(form_->State().BytesDone.load(), 1000000 + position);
  meters.SamplerTick();
  QCOMPARE(SpeedLine(), SpeedText(0, 0));
  test::SaveShot(form_.get(), "resume_speed_at_first_read");
  gate_->Open();
  QTRY_VERIFY_WITH_TIMEOUT(!form_->WorkerBusy() && W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QCOMPARE(Read(Out("src/sub/a.bin")), a);
  QCOMPARE(form_->State().BytesDone.load(), 1000000 + size);
  QCOMPARE(form_->State().BytesMoved.load(), size - position);
  // The whole run in its one second: 1 MB a second, not 5.
  meters.SamplerTick();
  QCOMPARE(SpeedLine(), SpeedText(size - position, size - position));
}

// The list's build and the checks (here a read-back of done.bin's copy, held
// at its first read as a hung disk would hold it) run off the UI thread: the
// offer returns at once and the window goes on with its events behind the
// wait screen, Back and Next off. Cancel there abandons the resume: nothing
// starts, the list stays empty, the copies and the journal stay, the checks
// read nothing more once let go, and the next offer resumes the task as one
// without the cancel would.
void ResumeTaskTest::checksOfAResumeKeepTheWindowAlive_data() {
  QTest::addColumn<bool>("cancel");
  QTest::newRow("checks run to their end") << false;
  QTest::newRow("cancelled in the read-back") << true;
}

void ResumeTaskTest::checksOfAResumeKeepTheWindowAlive() {
  QFETCH(bool, cancel);
  QByteArray a(300000, 'a');
  WriteKilledTask(big_, a, 100000);
  const QString old = Journals().first();
  auto gated = std::make_unique<fakes::GatedFileLayer>(MakePosixFileLayer(), Path("/out" + dir_->path() + "/src/done.bin"),
                                                       0, *gate_);
  fakes::GatedFileLayer* copyReads = gated.get();
  NewForm(std::move(gated), "log.txt");
  form_->Navigator().SetWaitDelay(0);
  WaitDialog& wait = form_->WaitScreen();
  messages_->choices = {0};
  QCOMPARE(form_->OfferInterruptedTask(), 0);
  QVERIFY(gate_->WaitArrived());
  bool timerFired = false;
  QTimer::singleShot(0, this, [&] { timerFired = true; });
  QTRY_VERIFY(timerFired && wait.isVisible());
  QCOMPARE(Page(), QString("TabSheet1"));
  QVERIFY(!W<QPushButton>(objname::window::NextButton)->isEnabled());
  QVERIFY(!W<QPushButton>(objname::window::BackButton)->isEnabled());
  if (cancel) {
    test::SaveShot(&wait, "resume_checks_wait_screen");
    // The keyboard is on Cancel (Back and Next are off): Space presses it.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(wait.CancelButton()));
    QTest::keyClick(wait.CancelButton(), Qt::Key_Space);
    QVERIFY(!wait.isVisible());
    QCOMPARE(Page(), QString("TabSheet1"));
    QVERIFY(W<QPushButton>(objname::window::NextButton)->isEnabled());
    QVERIFY(!W<QPushButton>(objname::window::BackButton)->isEnabled());
    gate_->Open();
    QTRY_COMPARE(gate_->Released(), 1);
    QTest::qWait(200);  // time for the abandoned checks to read on, were they to
    QCOMPARE(copyReads->ReadsOfPath(), 1);  // no chunk after the cancel
    QCOMPARE(messages_->shown.size(), size_t{1});  // the offer alone: a cancel needs no warning
    QVERIFY(!form_->WorkerBusy());
    QCOMPARE(form_->Jobs().Count(), 0);
    QCOMPARE(Page(), QString("TabSheet1"));
    QCOMPARE(Journals(), QStringList({old}));
    QCOMPARE(Read(Out("src/done.bin")), big_);
    QCOMPARE(QFileInfo(Out("src/sub/a.bin")).size(), 100000);
    QCOMPARE(form_->State().FilesCopied.load(), 0);
    // Offered again, it resumes.
    messages_->choices = {0};
    QCOMPARE(form_->OfferInterruptedTask(), 0);
  } else {
    gate_->Open();
  }
  QTRY_COMPARE(Page(), QString("TabSheet7"));
  QTRY_VERIFY_WITH_TIMEOUT(!form_->WorkerBusy() && W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QCOMPARE(Read(Out("src/sub/a.bin")), a);
  QCOMPARE(Read(Out("src/done.bin")), big_);
  QCOMPARE(form_->Jobs().At(0).Status.load(), FileStatus::Complete);
  QCOMPARE(form_->State().FilesCopied.load(), 2);
  QTRY_COMPARE(Journals().size(), 0);
  const QString log = QString::fromUtf8(Read(dir_->path() + "/log.txt"));
  QVERIFY2(!log.contains("done.bin"), qPrintable(log));  // checked, not copied again
  QVERIFY2(log.contains("Appending file \"a.bin\""), qPrintable(log));
}

void ResumeTaskTest::offerAnswers_data() {
  QTest::addColumn<int>("choice");
  QTest::addColumn<bool>("journalStays");
  QTest::newRow("not now") << 1 << true;
  QTest::newRow("discard") << 2 << false;
}

void ResumeTaskTest::offerAnswers() {
  QFETCH(int, choice);
  QFETCH(bool, journalStays);
  WriteInterruptedJournal();
  QCOMPARE(Journals().size(), 1);
  NewForm(nullptr, "log.txt");
  messages_->choices = {choice};
  QCOMPARE(form_->OfferInterruptedTask(), choice);
  QCOMPARE(Journals().size(), journalStays ? 1 : 0);
  QCOMPARE(Page(), QString("TabSheet1"));
  QVERIFY(!form_->WorkerBusy());
  QCOMPARE(form_->Jobs().Count(), 0);
  QVERIFY(!QFileInfo::exists(Out("src/a.txt")));
}

// A journal the window did not write itself, or one whose task the command
// line would refuse: a warning with the reason, no offer, the journal stays.
void ResumeTaskTest::journalsOthersCouldHaveWrittenAreSaidAndLeft_data() {
  QTest::addColumn<QString>("change");
  QTest::addColumn<QString>("why");
  QTest::newRow("journal open to all") << "journal 0666" << "other users may change it";
  QTest::newRow("folder open to all") << "folder 0777" << "other users may change its folder";
  QTest::newRow("attempts out of range") << "attempts" << "--attempts -7";
}

void ResumeTaskTest::journalsOthersCouldHaveWrittenAreSaidAndLeft() {
  QFETCH(QString, change);
  QFETCH(QString, why);
  WriteInterruptedJournal();
  QCOMPARE(Journals().size(), 1);
  const QString folder = dir_->path() + "/state/Gleaner/journals";
  const QString path = folder + "/" + Journals().first();
  if (change == "journal 0666") QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
  if (change == "folder 0777") QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
  if (change == "attempts") {
    QString text = JournalText();
    text.replace(QRegularExpression("set copy_count [0-9]+"), "set copy_count -7");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
  }
  NewForm(nullptr, "log.txt");
  messages_->choices = {0, 0};  // Resume, if it were offered
  form_->OfferInterruptedTask();
  QVERIFY(!messages_->shown.empty());
  const QString said = messages_->shown.back().text;
  QVERIFY2(said.contains("is not used") && said.contains(why), qPrintable(said));
  QCOMPARE(Journals().size(), 1);
  QVERIFY(!form_->WorkerBusy());
  QVERIFY(!QFileInfo::exists(Out("src/a.txt")));
}

void ResumeTaskTest::escapeOnTheRealBoxIsNotNow() {
  WriteInterruptedJournal();
  NewForm(nullptr, "log.txt");
  messages_.reset();  // the program's own message box
  QStringList buttons;
  QTimer::singleShot(0, this, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    for (QPushButton* b : box->findChildren<QPushButton*>()) buttons << b->accessibleName();
    test::SaveShot(box, "resume_offer_box");
    QTest::keyClick(box, Qt::Key_Escape);
  });
  QCOMPARE(form_->OfferInterruptedTask(), 1);
  buttons.sort();
  QCOMPARE(buttons, QStringList({"Discard", "Not now", "Resume"}));
  QCOMPARE(Journals().size(), 1);
  QCOMPARE(Page(), QString("TabSheet1"));
}

void ResumeTaskTest::optionBoxesRoundTripTheirSettings_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<int>("field");  // 0 rescue_map, 1 verify, 2 checksum_list, 3 good_first
  QTest::newRow("rescue map") << "CheckBoxRescueMap" << 0;
  QTest::newRow("verify") << "CheckBoxVerify" << 1;
  QTest::newRow("checksum list") << "CheckBoxChecksumList" << 2;
  QTest::newRow("good data first") << "CheckBoxGoodFirst" << 3;
}

void ResumeTaskTest::optionBoxesRoundTripTheirSettings() {
  QFETCH(QString, box);
  QFETCH(int, field);
  auto value = [field](SettingsRec& r) -> bool& {
    return field == 0 ? r.rescue_map : field == 1 ? r.verify : field == 2 ? r.checksum_list : r.good_first;
  };
  // The defaults: map on, verify off, list on, good data first on.
  QCOMPARE(value(Settings), field != 1);
  for (bool stored : {false, true}) {
    value(Settings) = stored;
    NewForm(nullptr, "log.txt");
    auto* b = W<QCheckBox>(box.toUtf8().constData());
    QCOMPARE(b->isChecked(), stored);
    QVERIFY(!b->accessibleName().isEmpty());
    b->click();
    QCOMPARE(value(Settings), !stored);
    const JobSettings js = form_->CurrentJobSettings();
    QCOMPARE(field == 0 ? js.rescue_map : field == 1 ? js.verify : field == 2 ? js.checksum_list : js.good_first,
             !stored);
    // Written to the store at once: a fresh load reads the new value.
    Settings = SettingsRec{};
    value(Settings) = stored;
    LoadSettings();
    QCOMPARE(value(Settings), !stored);
  }
}

void ResumeTaskTest::copyRunObeysTheOptionBoxes_data() {
  QTest::addColumn<bool>("map");
  QTest::addColumn<bool>("verify");
  QTest::addColumn<bool>("sums");
  QTest::newRow("defaults") << true << false << true;
  QTest::newRow("all on") << true << true << true;
  QTest::newRow("all off") << false << false << false;
}

void ResumeTaskTest::copyRunObeysTheOptionBoxes() {
  QFETCH(bool, map);
  QFETCH(bool, verify);
  QFETCH(bool, sums);
  // The tree and the list see the real files; the copy reads and writes the
  // same names through a fake layer with a bad range and a corrupting disk.
  const QByteArray damaged(20000, 'd');
  MakeFile(dir_->path() + "/src/bad.bin", damaged);
  MakeFile(dir_->path() + "/src/clean.txt", "clean");
  MakeFile(dir_->path() + "/src/corrupt.txt", "corrupt");
  auto fake = std::make_unique<fakes::FakeFileLayer>();
  fakes::FakeFileLayer* f = fake.get();
  f->AddFile(Path("/src/bad.bin"), damaged.toStdString());
  f->AddBadRange(Path("/src/bad.bin"), 4096, 512);
  f->AddFile(Path("/src/clean.txt"), "clean");
  f->AddFile(Path("/src/corrupt.txt"), "corrupt");
  const std::string out = (dir_->path() + "/out").toStdString() + QFile::encodeName(dir_->path()).toStdString() + "/src/";
  f->CorruptWrites(out + "corrupt.txt", 1);
  f->AddFolder(Settings.copy_directory);
  NewForm(std::move(fake), "log.txt");
  Settings.copy_count = 1;
  Settings.copy_interval = 50;

  Click(objname::window::NextButton);
  W<QRadioButton>(objname::welcome::CopyTask)->click();
  Click(objname::window::NextButton);
  QVERIFY(form_->Source().Tree()->CheckPath(dir_->path() + "/src"));
  Click(objname::window::NextButton);
  QCOMPARE(Page(), QString("TabSheet4"));
  W<QCheckBox>(objname::copyopts::RescueMapCheckBox)->setChecked(map);
  W<QCheckBox>(objname::copyopts::VerifyCheckBox)->setChecked(verify);
  W<QCheckBox>(objname::copyopts::ChecksumListCheckBox)->setChecked(sums);
  test::SaveShot(form_.get(), "copy_options_with_rescue_options");
  form_->resize(form_->minimumSize());
  QApplication::processEvents();
  test::SaveShot(form_.get(), "copy_options_at_minimum_size");
  Click(objname::window::NextButton);
  QTRY_COMPARE(Page(), QString("TabSheet7"));  // once the list is built
  QTRY_VERIFY_WITH_TIMEOUT(!form_->WorkerBusy() && W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);

  QVERIFY(f->HasFile(out + "!_bad.bin"));
  QCOMPARE(f->HasFile(MapPathFor(out + "!_bad.bin")), map);
  QCOMPARE(f->HasFile(Settings.copy_directory + "/SHA256SUMS"), sums);
  int corrupt = -1;
  for (int i = 0; i < form_->Jobs().Count(); ++i)
    if (form_->Jobs().At(i).SourcePath == Path("/src/corrupt.txt")) corrupt = i;
  QVERIFY(corrupt >= 0);
  // Only the read-back finds what the disk changed behind the program's back.
  QCOMPARE(form_->Jobs().At(corrupt).Status.load(), verify ? FileStatus::Error : FileStatus::Complete);
}

QTEST_MAIN(ResumeTaskTest)
#include "resume_task_test.moc"
