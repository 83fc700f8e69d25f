// Whole tasks through the window on real files: the engine's own file layer
// copies, continues and merges in a temporary folder, and the wizard ends on
// the task's summary page with the counters of the run.
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "settings/settings.h"
#include "ui/event_list.h"
#include "ui/file_tree.h"
#include "ui/main_window.h"
#include "ui/wizard_navigator.h"
#include "ui/object_names.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "util/utils.h"
#include "fault_share.h"
#include "window_test.h"
#include "wizard_support.h"

using namespace gleaner;
using gleaner::test::MakeFile;

class WizardRunTest : public test::WindowTest {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void copyTaskEndsOnItsSummary_data();
  void copyTaskEndsOnItsSummary();
  void mergeTaskEndsOnItsSummary();
  void retryTaskMakesTheCopyWhole();
  void shareDownAtNextLeavesTheFileOutAndSaysSo();

 private:
  // Next, and the job list's build behind it to its end.
  void Next() {
    W<QPushButton>(objname::window::NextButton)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->Navigator().Busy(), 30000);
  }
  void KeepRunRecord(const QString& folder);
  QByteArray FindCopy(const QString& folder, const QString& name) {
    QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    if (!it.hasNext()) return "<missing>";
    QFile f(it.next());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
  }

};

void WizardRunTest::initTestCase() {
  UseTemporaryConfig();
}

// Qt Test calls this before each test function and each data row, so the two rows of the copy test
// do not share a window.
void WizardRunTest::init() {
  BeginTest();
  OpenWindow();
}

// With GLEANER_KEEP_RUN_LOGS set, each run's log file, event lists and file
// lists are kept there as text, so runs of two builds can be compared.
void WizardRunTest::KeepRunRecord(const QString& folder) {
  QDir().mkpath(folder);
  QString name = QString::fromLatin1(QTest::currentTestFunction());
  // The tag keeps the rows of one function in separate files: the "damaged drive" row ends up in
  // copyTaskEndsOnItsSummary_damaged_drive.txt. Tests without data have a null tag and use the
  // bare function name.
  if (QTest::currentDataTag()) name += QLatin1Char('_') + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
  QFile out(folder + "/" + name + ".txt");
  if (!out.open(QIODevice::WriteOnly)) return;
  QFile log(dir_->path() + "/log.txt");
  if (log.open(QIODevice::ReadOnly)) out.write(log.readAll());
  // Writes one item as a line of all its columns; the indent argument doubles as a prefix, which
  // the file lists use for icon and style.
  auto rows = [&](QTreeWidgetItem* item, const QString& indent) {
    QStringList cols;
    for (int c = 0; c < item->columnCount(); ++c) cols << item->text(c);
    out.write((indent + cols.join(" | ") + "\n").toUtf8());
  };
  for (EventList* list : form_->findChildren<EventList*>()) {
    out.write(("== " + list->objectName() + "\n").toUtf8());
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows(list->topLevelItem(i), {});
  }
  for (FileListBase* list : form_->findChildren<FileListBase*>()) {
    out.write(("== " + list->objectName() + "\n").toUtf8());
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      const RowStyle st = list->StyleOf(i);
      rows(item, QString("icon %1 bg %2 bold %3: ").arg(list->IconOf(i)).arg(st.background.name()).arg(st.bold));
      // Only direct children are written, four blanks in; anything nested deeper is not recorded.
      for (int c = 0; c < item->childCount(); ++c) rows(item->child(c), "    ");
    }
  }
}

void WizardRunTest::cleanup() {
  // The record reads the window's lists and the log in dir_, so it has to be taken before
  // EndTest().
  if (const QByteArray keep = qgetenv("GLEANER_KEEP_RUN_LOGS"); !keep.isEmpty() && form_ && dir_)
    KeepRunRecord(QString::fromLocal8Bit(keep));
  EndTest();
}

// Each row names the radio button to click, the progress and summary pages to expect, and the
// label holding the copied count, so one test body serves both tasks.
void WizardRunTest::copyTaskEndsOnItsSummary_data() {
  QTest::addColumn<QString>("task");
  QTest::addColumn<QString>("progress");
  QTest::addColumn<QString>("summary");
  QTest::addColumn<QString>("copiedLabel");
  QTest::newRow("damaged drive") << "CopyMode" << "TabSheet7" << "TabSheet10" << "LabelTotalCopyingFilesCount";
  QTest::newRow("network") << "LanMode" << "TabSheet8" << "TabSheet13" << "LabelTotalCopyingLanCount";
}

void WizardRunTest::copyTaskEndsOnItsSummary() {
  QFETCH(QString, task);
  QFETCH(QString, progress);
  QFETCH(QString, summary);
  QFETCH(QString, copiedLabel);
  QByteArray big(300000, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 but byte
  // 256 is 1. A block copied to the wrong place therefore shows up in the comparison.
  for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  MakeFile(dir_->path() + "/src/big.bin", big);
  MakeFile(dir_->path() + "/src/sub/small.txt", "small");
  MakeFile(dir_->path() + "/src/sub/.hidden", "h");

  Next();
  W<QRadioButton>(task.toUtf8().constData())->click();
  Next();
  QVERIFY(form_->Source().Tree()->CheckPath(dir_->path() + "/src"));
  Next();
  Next();
  QCOMPARE(Page(), progress);
  // One job per file under src, the hidden one and the one in the subfolder included.
  QCOMPARE(form_->Jobs().Count(), 3);
  // click() does nothing on a disabled button, so without this wait the next Next() would leave
  // the window on the progress page. Both waits keep the event loop running.
  QTRY_VERIFY_WITH_TIMEOUT(W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QTRY_VERIFY(!form_->State().JobRunning.load());
  test::SaveShot(form_.get(), "wizard_run_" + progress);
  Next();
  QCOMPARE(Page(), summary);
  QCOMPARE(W<QLabel>(copiedLabel.toUtf8().constData())->text(), QString("3"));
  QCOMPARE(FindCopy(dir_->path() + "/out", "big.bin"), big);
  QCOMPARE(FindCopy(dir_->path() + "/out", "small.txt"), QByteArray("small"));
  QCOMPARE(FindCopy(dir_->path() + "/out", ".hidden"), QByteArray("h"));
  QVERIFY(messages_->shown.empty());
  QCOMPARE(form_->windowTitle(), QString("Gleaner 2  "));
}

void WizardRunTest::mergeTaskEndsOnItsSummary() {
  // The explicit length keeps the zero bytes, at which a plain literal would end. The gaps of the
  // two files complement each other: A_C_ and _B_D merge to ABCD.
  MakeFile(dir_->path() + "/c/one.bin", QByteArray("A\0C\0", 4));
  MakeFile(dir_->path() + "/c/two.bin", QByteArray("\0B\0D", 4));
  Next();
  W<QRadioButton>(objname::welcome::MergeTask)->click();
  Next();
  W<QLineEdit>("EditFile1")->setText(dir_->path() + "/c/one.bin");
  W<QLineEdit>("EditFile2")->setText(dir_->path() + "/c/two.bin");
  Next();
  W<QLineEdit>(objname::mergedest::NameEdit)->setText("merged.bin");
  Next();
  QCOMPARE(Page(), QString("TabSheet9"));
  QTRY_VERIFY_WITH_TIMEOUT(W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QTRY_VERIFY(!form_->State().JobRunning.load());
  // The counters are read once the run is over and before the page changes, then compared with
  // what the summary prints.
  const int merged = form_->State().FilesMerged.load();
  const int64_t exported = form_->State().ExportBytes.load();
  Next();
  QCOMPARE(Page(), QString("TabSheet11"));
  // Without this, a run that merged nothing would still match a label showing 0.
  QVERIFY(merged > 0);
  QCOMPARE(W<QLabel>(objname::summary::MergeFiles)->text(), QString::number(merged));
  QCOMPARE(W<QLabel>(objname::summary::MergeExportData)->text(), QString::fromStdString(FormatSize(exported)));
  QCOMPARE(FindCopy(dir_->path() + "/out", "merged.bin"), QByteArray("ABCD"));
}

// The bad range of an earlier copy reads now: the copy becomes the source,
// loses its mark and its map; a copy whose range is still missing from a
// source that has shrunk keeps both.
void WizardRunTest::retryTaskMakesTheCopyWhole() {
  QByteArray data(64 * 1024, '\0');
  for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 509);
  const QString out = dir_->path() + "/out";
  MakeFile(dir_->path() + "/src/disk.img", data);
  QByteArray damaged = data;
  damaged.replace(8192, 4096, QByteArray(4096, '\0'));
  MakeFile(out + "/!_disk.img", damaged);
  test::MakeMap(out + "/!_disk.img", dir_->path() + "/src/disk.img", data.size(), 8192, 4096);
  // The second copy's source is shorter now than its map: not that copy's
  // source any more, so the retry refuses it (and leaves it as it is).
  MakeFile(dir_->path() + "/src/short.bin", data.left(1024));
  MakeFile(out + "/!_short.bin", data.left(1024) + QByteArray(1024, '\0'));
  test::MakeMap(out + "/!_short.bin", dir_->path() + "/src/short.bin", 2048, 1024, 1024);

  Next();
  W<QRadioButton>(objname::welcome::RetryTask)->click();
  Next();
  QCOMPARE(Page(), QString("TabSheet14"));
  form_->folderPicker = [&](QWidget*, const QString&) { return out; };
  W<QPushButton>(objname::retry::AddFolderButton)->click();
  QCOMPARE(W<QTreeWidget>(objname::retry::CopyList)->topLevelItemCount(), 2);
  Next();
  QCOMPARE(Page(), QString("TabSheet4"));
  Settings.copy_interval = 50;
  Next();
  QCOMPARE(Page(), QString("TabSheet7"));
  QCOMPARE(form_->Jobs().Count(), 2);
  QTRY_VERIFY_WITH_TIMEOUT(W<QPushButton>(objname::window::NextButton)->isEnabled(), 30000);
  QTRY_VERIFY(!form_->State().JobRunning.load());
  test::SaveShot(form_.get(), "wizard_run_retry");
  Next();
  QCOMPARE(Page(), QString("TabSheet10"));
  QCOMPARE(W<QLabel>(objname::summary::CopyFilesCopied)->text(), QString("1"));
  QCOMPARE(W<QLabel>(objname::summary::CopyFilesWithBadSectors)->text(), QString("0"));
  test::SaveShot(form_.get(), "wizard_retry_summary");
  QUrl opened;
  form_->openUrl = [&](const QUrl& url) { opened = url; };
  W<QPushButton>(objname::summary::CopyExploreButton)->click();
  QCOMPARE(opened, QUrl::fromLocalFile(out));  // where the copies are, not the copy destination

  QFile whole(out + "/disk.img");
  QVERIFY(whole.open(QIODevice::ReadOnly));
  QCOMPARE(whole.readAll(), data);
  QVERIFY(!QFile::exists(out + "/!_disk.img"));
  QVERIFY(!QFile::exists(out + "/!_disk.img.map") && !QFile::exists(out + "/disk.img.map"));
  QVERIFY(QFile::exists(out + "/!_short.bin"));
  QVERIFY(QFile::exists(out + "/!_short.bin.map"));
  QFile refused(out + "/!_short.bin");
  QVERIFY(refused.open(QIODevice::ReadOnly));
  QCOMPARE(refused.readAll(), data.left(1024) + QByteArray(1024, '\0'));
  QVERIFY(messages_->shown.empty());
}

// The share goes away between the pick and Next: its client answers every
// request after a long wait, then with an I/O error. The ticked file is left
// out with its reason, as a line of the run, a count and a row of the report;
// nothing of the summary calls the run clean.
void WizardRunTest::shareDownAtNextLeavesTheFileOutAndSaysSo() {
  MakeFile(dir_->path() + "/mirror/doc.bin", QByteArray(200000, 'd'));
  test::FaultShare share(GLEANER_FAULTFS_PATH, dir_->path() + "/mirror", dir_->path() + "/share", "offline=all stall=300\n");
  if (!share.Problem().isEmpty()) QSKIP(qPrintable(share.Problem()));
  Next();
  W<QRadioButton>(objname::welcome::NetworkTask)->click();
  Next();
  QVERIFY(form_->Source().Tree()->CheckPath(dir_->path() + "/share/doc.bin"));
  Next();
  QCOMPARE(Page(), QString("TabSheet5"));
  share.TakeAway();
  W<QPushButton>(objname::window::NextButton)->click();
  // The list is built off the UI thread: Next returns at once and waits with its buttons off.
  QCOMPARE(Page(), QString("TabSheet5"));
  QVERIFY(!W<QPushButton>(objname::window::NextButton)->isEnabled());
  QVERIFY(!W<QPushButton>(objname::window::BackButton)->isEnabled());
  QTRY_COMPARE_WITH_TIMEOUT(Page(), QString("TabSheet8"), 60000);
  QTRY_VERIFY_WITH_TIMEOUT(W<QPushButton>(objname::window::NextButton)->isEnabled(), 60000);
  QTRY_VERIFY(!form_->State().JobRunning.load());
  const QString line = QString("Left out: \"%1\" cannot be examined: ").arg(dir_->path() + "/share/doc.bin");
  auto* events = W<QTreeWidget>(objname::progress::NetworkEvents);
  bool said = false;
  for (int i = 0; i < events->topLevelItemCount(); ++i)
    for (int c = 0; c < events->columnCount(); ++c) said = said || events->topLevelItem(i)->text(c).startsWith(line);
  QVERIFY2(said, "the event list names the file left out");
  Next();
  QCOMPARE(Page(), QString("TabSheet13"));
  test::SaveShot(form_.get(), "wizard_share_down_summary");
  QCOMPARE(W<QLabel>(objname::summary::NetworkFilesCopied)->text(), QString("0"));
  QCOMPARE(W<QLabel>(objname::summary::NetworkLeftOut)->text(), QString("1"));
  auto* report = W<QWidget>(objname::summary::NetworkPage)->findChild<QTreeWidget*>("ReportFiles");
  QTRY_COMPARE(report->topLevelItemCount(), 1);  // made once the worker has ended
  QCOMPARE(report->topLevelItem(0)->text(0), dir_->path() + "/share/doc.bin");
  QCOMPARE(report->topLevelItem(0)->text(1), QString("Left out"));
  QFile log(dir_->path() + "/log.txt");
  QVERIFY(log.open(QIODevice::ReadOnly));
  QVERIFY(QString::fromUtf8(log.readAll()).contains(line));
}

// Q_OBJECT is used in a .cpp file here, so the moc output has to be included below, after the
// class it describes.
QTEST_MAIN(WizardRunTest)
#include "wizard_run_test.moc"
