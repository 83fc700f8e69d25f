// Cancel and close against a read that blocks until the test releases it (a
// failing disk, a dead share): the cancelled worker never comes back into the
// next task, the job list is never freed under it, and closing never waits
// for it on the UI thread.
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include "engine/file_layer.h"
#include "fakes/gated_file_layer.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/wizard_navigator.h"
#include "ui/object_names.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "window_test.h"
#include "wizard_support.h"

using namespace gleaner;
using gleaner::test::MakeFile;

class StopAndCloseTest : public test::WindowTest {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void cancelledWorkerNeverTouchesTheNextTask();
  void closeNeverWaitsForABlockedRead();
  void closeQuestionHoldsTheWorker();

 private:
  // From the welcome or task page to a running copy of `folder`.
  void StartCopyOf(const QString& folder, bool fromWelcome);
  QString Out(const QString& name) const { return dir_->path() + "/out" + dir_->path() + "/" + name; }
  QStringList LogLines() const {
    QFile f(dir_->path() + "/log.txt");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
  }

  std::unique_ptr<fakes::ReadGate> gate_;
  fakes::GatedFileLayer* files_ = nullptr;
  QByteArray big_;
};

void StopAndCloseTest::initTestCase() {
  UseTemporaryConfig();
  big_.resize(600000);
  for (int i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>(i * 13 + i / 509);
}

void StopAndCloseTest::init() {
  BeginTest();
  gate_ = std::make_unique<fakes::ReadGate>();
  Settings.ShutDown = false;
  MakeFile(dir_->path() + "/src/a.bin", big_);
  // The second read of a.bin blocks: the first block is already written.
  auto gated = std::make_unique<fakes::GatedFileLayer>(
      MakePosixFileLayer(), QFile::encodeName(dir_->path() + "/src/a.bin").toStdString(), 1, *gate_);
  files_ = gated.get();
  OpenWindow(std::move(gated));
}

void StopAndCloseTest::cleanup() {
  gate_->Open();  // a failed test must not leave a worker blocked
  EndTest();
  gate_.reset();
}

void StopAndCloseTest::StartCopyOf(const QString& folder, bool fromWelcome) {
  if (fromWelcome) Click(objname::window::NextButton);
  QCOMPARE(Page(), QString("TabSheet2"));
  W<QRadioButton>(objname::welcome::CopyTask)->click();
  Click(objname::window::NextButton);
  QCOMPARE(Page(), QString("TabSheet3"));
  QVERIFY(form_->Source().Tree()->CheckPath(folder));
  Click(objname::window::NextButton);
  Click(objname::window::NextButton);
  QTRY_VERIFY_WITH_TIMEOUT(!form_->Navigator().Busy(), 30000);  // the list is built off the UI thread
  QCOMPARE(Page(), QString("TabSheet7"));
}

void StopAndCloseTest::cancelledWorkerNeverTouchesTheNextTask() {
  MakeFile(dir_->path() + "/next/x.txt", "x");
  MakeFile(dir_->path() + "/next/y.txt", "yy");
  MakeFile(dir_->path() + "/next/z.txt", "zzz");
  StartCopyOf(dir_->path() + "/src", true);
  QVERIFY(gate_->WaitArrived());
  // What the worker had when it was stopped (writes may still be gathered
  // in memory, not yet in the file).
  const qint64 partial = files_->DeliveredOfPath();
  QVERIFY(partial > 0 && partial < big_.size());

  Click(objname::progress::CopyCancelButton);  // confirmed by the scripted OK
  QVERIFY(W<QPushButton>(objname::window::NextButton)->isEnabled());
  Click(objname::window::NextButton);
  QCOMPARE(Page(), QString("TabSheet10"));
  Click(objname::summary::CopyNewTaskButton);
  QCOMPARE(Page(), QString("TabSheet2"));

  // The new task's list waits for the old worker; the window keeps running
  // its event loop meanwhile, and the read is released from there.
  bool loopRanWhileBusy = false;
  QTimer::singleShot(300, this, [&] {
    loopRanWhileBusy = form_->WorkerBusy();
    gate_->Open();
  });
  StartCopyOf(dir_->path() + "/next", false);
  QVERIFY(loopRanWhileBusy);
  QCOMPARE(form_->Jobs().Count(), 3);
  QTRY_VERIFY_WITH_TIMEOUT(W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QTRY_VERIFY(!form_->WorkerBusy());
  test::SaveShot(form_.get(), "stop_new_task_after_cancel");
  Click(objname::window::NextButton);
  QCOMPARE(Page(), QString("TabSheet10"));
  QCOMPARE(W<QLabel>(objname::summary::CopyFilesCopied)->text(), QString("3"));

  // No byte, line or event of the cancelled worker after the cancel.
  QCOMPARE(gate_->Released(), 1);
  QCOMPARE(files_->ReadsOfPath(), 2);
  // The cancelled copy is not complete: it is marked, with its map, before
  // the worker ends (and so before the next task begins).
  QFile copy(Out("src/!_a.bin"));
  QVERIFY(copy.open(QIODevice::ReadOnly));
  QCOMPARE(copy.readAll(), big_.left(partial));
  QVERIFY(!QFileInfo::exists(Out("src/a.bin")));
  QVERIFY(QFileInfo::exists(Out("src/!_a.bin.map")));
  const QStringList lines = LogLines();
  const int cancelAt = lines.indexOf("Canceled");
  QVERIFY(cancelAt > 0);
  for (int i = cancelAt; i < lines.size(); ++i) QVERIFY2(!lines[i].contains("a.bin"), qPrintable(lines[i]));
  QCOMPARE(QFileInfo(Out("next/z.txt")).size(), 3);
}

void StopAndCloseTest::closeNeverWaitsForABlockedRead() {
  StartCopyOf(dir_->path() + "/src", true);
  QVERIFY(gate_->WaitArrived());
  const qint64 partial = files_->DeliveredOfPath();
  QSignalSpy finished(form_.get(), &MainWindow::finished);

  // If closing waited for the worker, only this watchdog would end the wait.
  std::atomic<bool> watchdog{false};
  std::atomic<bool> closeReturned{false};
  std::thread dog([&] {
    for (int i = 0; i < 200 && !closeReturned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!closeReturned.load()) {
      watchdog = true;
      gate_->Open();
    }
  });
  form_->close();
  closeReturned = true;
  dog.join();
  QVERIFY2(!watchdog.load(), "closing waited for the blocked read");
  QVERIFY(!form_->isVisible());
  QTest::qWait(100);
  QCOMPARE(finished.count(), 0);  // the worker is still inside its read

  gate_->Open();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
  QVERIFY(!form_->WorkerBusy());
  const QStringList lines = LogLines();
  QVERIFY(!lines.isEmpty());
  QVERIFY2(lines.last().startsWith("### End "), qPrintable(lines.last()));
  // Not complete: marked, as after a cancel.
  QCOMPARE(QFileInfo(Out("src/!_a.bin")).size(), partial);
  QVERIFY(!QFileInfo::exists(Out("src/a.bin")));
}

void StopAndCloseTest::closeQuestionHoldsTheWorker() {
  Settings.ShutDown = true;
  StartCopyOf(dir_->path() + "/src", true);
  QVERIFY(gate_->WaitArrived());
  bool heldDuringQuestion = false;
  messages_->onShow = [&] { heldDuringQuestion = form_->State().HoldRequested.load(); };

  // Cancel: the window stays, the worker goes on to the end of the copy.
  messages_->answers = {false};
  form_->close();
  QVERIFY(form_->isVisible());
  QVERIFY(heldDuringQuestion);
  QCOMPARE(messages_->shown.back().text, QString("Are you sure you want to exit the application?"));
  QVERIFY(!form_->State().HoldRequested.load());
  gate_->Open();
  QTRY_VERIFY_WITH_TIMEOUT(W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QTRY_VERIFY(!form_->WorkerBusy());
  QCOMPARE(QFileInfo(Out("src/a.bin")).size(), qint64(big_.size()));

  // OK: the end line is written, the layout stored, the program may end.
  QSignalSpy finished(form_.get(), &MainWindow::finished);
  form_->move(40, 30);
  messages_->answers = {true};
  form_->close();
  QVERIFY(!form_->isVisible());
  QTRY_COMPARE(finished.count(), 1);
  QVERIFY(LogLines().last().startsWith("### End "));
  QFile store(config_->path() + "/Tidewell/Gleaner.reg");
  QVERIFY(store.open(QIODevice::ReadOnly));
  QVERIFY(QString::fromUtf8(store.readAll()).contains("[HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner\\TMainForm]"));
}

QTEST_MAIN(StopAndCloseTest)
#include "stop_and_close_test.moc"
