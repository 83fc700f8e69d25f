// The wizard window: its frame, the page sequence of each task forward and
// back with the refusals, the CD/DVD drive choice, the wait screen's Cancel,
// and a screenshot of every page.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "i18n/qt/form_translation.h"
#include "i18n/translate.h"
#include "fakes/gated_file_layer.h"
#include "settings/settings.h"
#include "ui/job_list_builder.h"
#include "ui/run_pages.h"
#include "ui/main_window.h"
#include "ui/object_names.h"
#include "ui/page_frame.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "ui/wait_dialog.h"
#include "ui/wizard_navigator.h"
#include "util/utils.h"
#include "window_test.h"
#include "wizard_support.h"

using namespace gleaner;
using gleaner::test::MakeFile;
using gleaner::test::SaveShot;

namespace {
struct StartedRun {
  RunMode mode;
  // The length of the job list at the moment of the start. It is noted here because the list
  // itself is emptied again when the summary page is reached.
  int records;
  JobSettings settings;
};
}  // namespace

// Each test presses the real window's buttons while the start of a run is only recorded, so pages
// turn as in the program but no file is copied or merged. A test plays the engine's part itself:
// it sets the counters, calls FinishRun and goes on to the summary.
class WizardNavigationTest : public test::WindowTest {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void frameNamesCaptionsAndSize();
  void copyTaskForwardAndBack();
  void networkTaskSkipsTheCopyOptions();
  void mergeTaskChecksItsPages();
  void cdTaskNeedsADisc();
  void cdTaskLeftBackwardsIsStillLogged();
  void retryTaskChecksItsCopies();
  void waitScreenCancelLeavesTheOptionsPage();
  void keyboardEnterGoesOn();
  void mnemonicsOfTheButtonsWork();
  void noTwoButtonsOfAPageShareAMnemonic();
  void everyPageScreenshot();

 private:
  // The navigator's step is not the page's index in the stack: the file page of a merge,
  // TabSheet12, has index 11 and step 10. Tests therefore check Page() and Step() separately.
  int Step() const { return form_->Navigator().State().WizardStep; }
  // Next, and the job list's build behind it to its end.
  void Next() {
    W<QPushButton>(objname::window::NextButton)->click();
    // The click can return while the job list is still being built on another thread. Waiting
    // until the navigator is idle lets the caller check the page and the recorded runs straight
    // away.
    QTRY_VERIFY_WITH_TIMEOUT(!form_->Navigator().Busy(), 30000);
  }
  void Back() { W<QPushButton>(objname::window::BackButton)->click(); }
  bool NextOn() { return W<QPushButton>(objname::window::NextButton)->isEnabled(); }
  bool BackOn() { return W<QPushButton>(objname::window::BackButton)->isEnabled(); }
  // The worker's end: it enables Next.
  void FinishRun() { W<QPushButton>(objname::window::NextButton)->setEnabled(true); }
  // Reads the whole log afresh on each call, and gives an empty list when it can't be opened.
  // Trimming takes off the carriage return, so a line can be compared whole. Blank lines stay in
  // the list, the one after the last line break included, so look for lines with contains or
  // count, not by position.
  QStringList LogLines() {
    QFile f(dir_->path() + "/log.txt");
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QByteArray& l : f.readAll().split('\n')) out << QString::fromUtf8(l).trimmed();
    return out;
  }
  // A checked folder stands for the files below it: each of them becomes a job of its own when the
  // list is built.
  void Check(const QString& path) { QVERIFY(form_->Source().Tree()->CheckPath(path)); }

  // Qt Test runs all test functions on one object, so init has to empty this or a test would see
  // the runs of the one before.
  std::vector<StartedRun> runs_;
};

void WizardNavigationTest::initTestCase() {
  UseTemporaryConfig();
}

// BeginTest comes first because the window is opened on the settings and the folder that it
// prepares.
void WizardNavigationTest::init() {
  BeginTest();
  runs_.clear();
  // The hooks go in before the window is shown, so neither this machine's drives nor the real
  // engine ever come into play for this window.
  OpenWindow(nullptr, QStringLiteral("log.txt"), [this](MainWindow& form) {
    // With no mounts and no idle drives the CD/DVD task finds nothing to offer, whatever the
    // machine running the test has. A test that needs a disc puts its own functions here later.
    form.Source().mounts = [] { return std::vector<MountEntry>{}; };
    form.Source().idleDrives = [](const std::vector<MountEntry>&) { return std::vector<std::string>{}; };
    // Stands in for the engine's start, which marks the run as running.
    form.runStarter = [this](RunMode mode, const JobSettings& js) {
      form_->State().JobRunning = true;
      // The count is taken inside the start call, so it also proves that the list was complete
      // before the run began.
      runs_.push_back({mode, form_->Jobs().Count(), js});
    };
  });
}

void WizardNavigationTest::cleanup() { EndTest(); }

// Most widgets are looked up here by literal names instead of the shared constants, so a change to
// a constant and its widget together still shows up as a failure.
void WizardNavigationTest::frameNamesCaptionsAndSize() {
  struct Caption {
    const char* name;
    const char* text;
  };
  // The ampersands are part of the compared text, so a moved or lost mnemonic fails as well as a
  // changed word.
  const Caption buttons[] = {{"ButtonMenu", "&Menu..."}, {"ButtonBack", "< &Back"}, {"ButtonNext", "&Next >"},
                             {"ButtonClose", "&Close"},  {"ButtonHelp", "&Help"}};
  for (const auto& b : buttons) QCOMPARE(W<QPushButton>(b.name)->text(), QString(b.text));
  const Caption tasks[] = {{"CopyMode", "Copy files from a damaged drive"},
                           {"CopyCDMode", "Copy files from a scratched CD/DVD disk"},
                           {"LanMode", "Copy files across an unstable network"},
                           {"MergeMode", "Merge broken files"},
                           {"RetryMode", "Retry the bad sectors of earlier copies"}};
  for (const auto& t : tasks) QCOMPARE(W<QRadioButton>(t.name)->text(), QString(t.text));
  QVERIFY(W<QRadioButton>(objname::welcome::CopyTask)->isChecked());
  // findChild compares the whole name, so odd spellings such as "ButtonBroeseSplit" have to stay
  // exactly as the window sets them.
  for (const char* n : {"LeftPanel", "CentralPanel", "ControlPanel", "ControlLinkLabel", "LabelSplashLink", "VET",
                        "PanelCD", "ComboDrive", "directorycopy", "ButtonBrowseCopy", "KeepTheFoldersCopyLabel",
                        "copy_count_edit", "copy_time_edit", "RadioButtonCopymode1", "RadioButtonCopymode2",
                        "CheckBoxSkipBlock", "DriveDamageBox", "DirectoryLan", "ButtonBrowseLan",
                        "KeepTheFoldersLanLbel", "lan_time_edit", "DirectorySplit", "ButtonBroeseSplit", "EditName",
                        "CheckBoxFile5", "EditFile5", "ButtonFile5Browse", "WelcomeDescriptionLabel1",
                        "ProgrammVersionLabel", "LabelTotalCopyingFilesCount", "LabelTotalLanErrorsCount",
                        "LabelTotalExportDataCount"})
    QVERIFY2(form_->findChild<QWidget*>(n), n);
  QCOMPARE(W(objname::welcome::LeftPanel)->width(), 145);

  // Entry i belongs to TabSheet(i + 1). The three null entries are TabSheet7 to TabSheet9, where
  // the runs are shown; their titles are not compared. The array needs one entry per page, as the
  // loop below indexes it up to 13.
  const char* titles[] = {"Welcome",
                          "Step 1 of 5: Choose program action",
                          "Step 2 of 5: Select source files",
                          "Step 3 of 5: Destination and options",
                          "Step 3 of 5: Destination and options",
                          "Step 3 of 5: Select destination",
                          nullptr,
                          nullptr,
                          nullptr,
                          "Step 5 of 5: Copying finished",
                          "Step 5 of 5: Merging finished",
                          "Step 2 of 5: Select two or more files to merge",
                          "Step 5 of 5: Network copying finished",
                          "Step 2 of 5: Select the earlier copies to retry"};
  QStackedWidget* wiz = form_->Wizard();
  QCOMPARE(wiz->count(), 14);
  for (int i = 0; i < 14; ++i) {
    QCOMPARE(wiz->widget(i)->objectName(), QString("TabSheet%1").arg(i + 1));
    if (titles[i]) QCOMPARE(PageTitle(wiz->widget(i)), QString(titles[i]));
  }
  QCOMPARE(form_->windowTitle(), QString("Gleaner 2  "));
  // The minimum size grows with the screen's logical resolution. At 96 dpi it is 710 x 480; at 120
  // dpi the factor is 1.25, which gives 887.5, rounded to 888, by 600.
  const double s = form_->logicalDpiX() / 96.0;
  QCOMPARE(form_->minimumSize(), QSize(qRound(710 * s), qRound(480 * s)));
  QVERIFY(!BackOn());
  QVERIFY(NextOn());
  QCOMPARE(Page(), QString("TabSheet1"));
  // The option controls show the settings.
  QCOMPARE(W<QLineEdit>(objname::copyopts::FolderEdit)->text(), QString::fromStdString(Settings.copy_directory));
  QVERIFY(W<QRadioButton>(objname::copyopts::AsReadRadio)->isChecked());  // copy_mode true: copy as read
}

void WizardNavigationTest::copyTaskForwardAndBack() {
  MakeFile(dir_->path() + "/src/a.txt", "aaa");
  MakeFile(dir_->path() + "/src/sub/b.txt", "bb");
  Next();
  QCOMPARE(Page(), QString("TabSheet2"));
  QVERIFY(BackOn() && NextOn());
  Next();
  QCOMPARE(Page(), QString("TabSheet3"));
  QCOMPARE(Step(), 2);
  QVERIFY(!form_->Source().PanelCD()->isVisible());

  // Nothing selected: refused with a message, the page stays.
  Next();
  QCOMPARE(Page(), QString("TabSheet3"));
  QCOMPARE(messages_->shown.size(), size_t{1});
  QCOMPARE(messages_->shown[0].text, QString("Please select file(s)"));

  Check(dir_->path() + "/src/sub");
  Check(dir_->path() + "/src/a.txt");
  Next();
  QCOMPARE(Page(), QString("TabSheet4"));
  Back();
  QCOMPARE(Page(), QString("TabSheet3"));
  // Nothing is checked again in the tree before this Next: it passes only because the selection
  // survived the way to the options page and back.
  Next();
  QCOMPARE(Page(), QString("TabSheet4"));
  Next();
  QCOMPARE(Page(), QString("TabSheet7"));
  QCOMPARE(Step(), 6);
  QCOMPARE(runs_.size(), size_t{1});
  QCOMPARE(runs_[0].mode, RunMode::Copy);
  // One record is a.txt and the other is b.txt, which comes in through the checked folder "sub".
  QCOMPARE(runs_[0].records, 2);
  QCOMPARE(runs_[0].settings.copy_directory, Settings.copy_directory);
  // During a run neither direction is open; Next comes back only with the end of the worker, which
  // FinishRun imitates.
  QVERIFY(!BackOn() && !NextOn());
  QVERIFY(form_->State().JobRunning.load());

  // Nothing was copied, so the figures for the summary are put in by hand. They must be there
  // before Next, which fills the labels.
  form_->State().FilesCopied = 2;
  form_->State().FilesWithBadSectors = 1;
  form_->State().BadSectors = 7;  // the engine counts ranges
  // Two bad ranges of a 512-byte medium: 3 sectors, 1.5 KB, as the progress page counts them.
  for (int64_t length : {512, 1024})
    form_->Pages().View().Publish({.what = ev::BadRange{.start = 0, .length = length, .sectorSize = 512}, .record = 0});
  FinishRun();
  Next();
  QCOMPARE(Page(), QString("TabSheet10"));
  QCOMPARE(Step(), 9);
  QCOMPARE(W<QLabel>(objname::summary::CopyFilesCopied)->text(), QString("2"));
  QCOMPARE(W<QLabel>(objname::summary::CopyFilesWithBadSectors)->text(), QString("1"));
  // The counter was set to 7 on purpose: a label taken from it would fail. The 3 is 512/512 +
  // 1024/512 sectors from the two published ranges, and 1536 is the sum of their bytes.
  QCOMPARE(W<QLabel>(objname::summary::CopyBadSectors)->text(), QString("3 (%1)").arg(QString::fromStdString(FormatSize(1536))));
  QVERIFY(BackOn() && !NextOn());
  QCOMPARE(form_->Jobs().Count(), 0);  // the run view was reset on arrival

  // Back on a summary starts a new task with the counters at 0.
  Back();
  QCOMPARE(Page(), QString("TabSheet2"));
  QCOMPARE(Step(), 1);
  QVERIFY(BackOn() && NextOn());
  QCOMPARE(form_->State().FilesCopied.load(), 0);
  QCOMPARE(form_->State().BadSectors.load(), 0);

  // Arriving at the source page writes the task's caption each time.
  QCOMPARE(LogLines().count("Copy files from a damaged drive:"), 2);
}

void WizardNavigationTest::networkTaskSkipsTheCopyOptions() {
  MakeFile(dir_->path() + "/share/n.bin", "n");
  Next();
  W<QRadioButton>(objname::welcome::NetworkTask)->click();
  Next();
  QCOMPARE(Page(), QString("TabSheet3"));
  Check(dir_->path() + "/share/n.bin");
  Next();
  // From the source page this task goes to its own options page, past TabSheet4, and Back must
  // skip that page in the same way.
  QCOMPARE(Page(), QString("TabSheet5"));
  QCOMPARE(Step(), 4);
  Back();
  QCOMPARE(Page(), QString("TabSheet3"));
  QCOMPARE(Step(), 2);
  Next();
  Next();
  QCOMPARE(Page(), QString("TabSheet8"));
  QCOMPARE(Step(), 7);
  QCOMPARE(runs_.size(), size_t{1});
  QCOMPARE(runs_[0].mode, RunMode::Network);
  QCOMPARE(runs_[0].records, 1);
  QVERIFY(runs_[0].settings.keep_lan);
  form_->State().FilesCopied = 1;
  form_->State().NetworkErrors = 4;
  FinishRun();
  Next();
  QCOMPARE(Page(), QString("TabSheet13"));
  QCOMPARE(Step(), 12);
  QCOMPARE(W<QLabel>(objname::summary::NetworkFilesCopied)->text(), QString("1"));
  QCOMPARE(W<QLabel>(objname::summary::NetworkErrors)->text(), QString("4"));
  QVERIFY(BackOn() && !NextOn());
  Back();
  QCOMPARE(Page(), QString("TabSheet2"));
  // As in the copy task, one caption comes from the first arrival at the source page and one from
  // going back to it.
  QCOMPARE(LogLines().count("Copy files across an unstable network:"), 2);
}

void WizardNavigationTest::mergeTaskChecksItsPages() {
  const QString c1 = dir_->path() + "/copies/one.avi", c2 = dir_->path() + "/copies/two.avi";
  MakeFile(c1, "a\0c");
  MakeFile(c2, "ab\0");
  Next();
  // A double click on the task button goes straight on.
  QTest::mouseDClick(W<QRadioButton>(objname::welcome::MergeTask), Qt::LeftButton);
  QCOMPARE(Page(), QString("TabSheet12"));
  QCOMPARE(Step(), 10);
  QVERIFY(LogLines().contains("Merge broken files:"));

  // Rows 1 and 2 start checked; a checked row must name an existing file.
  auto edit = [this](int n) { return W<QLineEdit>(("EditFile" + std::to_string(n)).c_str()); };
  auto box = [this](int n) { return W<QCheckBox>(("CheckBoxFile" + std::to_string(n)).c_str()); };
  edit(1)->setText(c1);
  edit(2)->setText(dir_->path() + "/nope.avi");
  // The refusal names the row and its path in the title, so the user can tell which of the checked
  // rows is meant.
  Next();
  QCOMPARE(Page(), QString("TabSheet12"));
  QCOMPARE(messages_->shown.back().title, "File 2: " + dir_->path() + "/nope.avi");
  QCOMPARE(messages_->shown.back().text, QString("File 2 Error"));
  edit(2)->setText(c2);
  box(3)->setChecked(true);  // checked but empty
  Next();
  // Row 3 has no path, so nothing follows the colon. Rows 1 and 2 are valid by now, which is why
  // the check gets as far as this one.
  QCOMPARE(messages_->shown.back().title, QString("File 3: "));
  box(3)->setChecked(false);
  edit(4)->setText("/not/looked/at");  // unchecked rows are not looked at

  // Back to the task page keeps the rows; forward again.
  Back();
  QCOMPARE(Page(), QString("TabSheet2"));
  QCOMPARE(edit(1)->text(), c1);
  Next();
  QCOMPARE(Page(), QString("TabSheet12"));

  // A name typed ahead does not last: on arrival at TabSheet6 the field is filled with the file
  // name of row 1, here "one.avi" from ".../copies/one.avi".
  W<QLineEdit>(objname::mergedest::NameEdit)->setText("typed");
  Next();
  QCOMPARE(Page(), QString("TabSheet6"));
  QCOMPARE(Step(), 5);
  QCOMPARE(W<QLineEdit>(objname::mergedest::NameEdit)->text(), QString("one.avi"));  // always from row 1

  // Taken so that the messages of this page can be counted: the missing name and the append
  // question must be the only two.
  const size_t before = messages_->shown.size();
  // Empty output name: stays.
  W<QLineEdit>(objname::mergedest::NameEdit)->clear();
  Next();
  QCOMPARE(messages_->shown.back().text, QString("Enter a name for the new file"));
  QCOMPARE(Page(), QString("TabSheet6"));
  QCOMPARE(Step(), 5);
  QCOMPARE(form_->Jobs().Count(), 0);

  // An existing output: Cancel stays, OK runs and appends.
  Settings.split_directory = (dir_->path() + "/copies").toStdString();
  // The output folder is now the one that holds the copies, where two.avi exists, so this name
  // leads to the append question. The scripted false answers it with Cancel.
  W<QLineEdit>(objname::mergedest::NameEdit)->setText("two.avi");
  messages_->answers = {false};
  Next();
  QCOMPARE(messages_->shown.back().text, QString("Append file?"));
  QCOMPARE(messages_->shown.back().buttons, MessageService::Buttons::OkCancel);
  QCOMPARE(Page(), QString("TabSheet6"));
  QCOMPARE(form_->Jobs().Count(), 0);
  QVERIFY(runs_.empty());
  QCOMPARE(messages_->shown.size(), before + 2);

  // Fewer than two copies: back to the file page.
  box(2)->setChecked(false);
  Back();
  QCOMPARE(Page(), QString("TabSheet12"));
  QCOMPARE(Step(), 10);
  // The file page lets a single checked row through. The minimum of two is checked by the Next of
  // the destination page, which then sends the user back to TabSheet12 with an empty job list.
  Next();
  W<QLineEdit>(objname::mergedest::NameEdit)->setText("merged.avi");
  Next();
  QCOMPARE(messages_->shown.back().text, QString("Select at least 2 files to be merged"));
  QCOMPARE(Page(), QString("TabSheet12"));
  QCOMPARE(Step(), 10);
  QCOMPARE(form_->Jobs().Count(), 0);

  // The same file twice is two copies.
  box(2)->setChecked(true);
  edit(2)->setText(c1);
  Next();
  // The name has to be set again after each arrival, since the page has just put "one.avi" back.
  // The file exists, so this time the append question is answered with OK.
  W<QLineEdit>(objname::mergedest::NameEdit)->setText("two.avi");
  messages_->answers = {true};
  Next();
  QCOMPARE(Page(), QString("TabSheet9"));
  QCOMPARE(Step(), 8);
  QCOMPARE(runs_.size(), size_t{1});
  QCOMPARE(runs_[0].mode, RunMode::Merge);
  QCOMPARE(runs_[0].records, 2);
  QCOMPARE(runs_[0].settings.merge_output_name, std::string("two.avi"));

  form_->State().FilesMerged = 2;
  form_->State().ExportBytes = 2048;
  FinishRun();
  Next();
  QCOMPARE(Page(), QString("TabSheet11"));
  // The merge summary keeps step 8 of the run page before it, although its index in the stack is
  // 10.
  QCOMPARE(Step(), 8);
  QCOMPARE(W<QLabel>(objname::summary::MergeFiles)->text(), QString("2"));
  QCOMPARE(W<QLabel>(objname::summary::MergeExportData)->text(), QString("2.00 KB"));
  QVERIFY(BackOn() && !NextOn());
  QVERIFY(edit(1)->text().isEmpty());  // the run view reset empties the rows
  Back();
  QCOMPARE(Page(), QString("TabSheet2"));
  QCOMPARE(form_->State().ExportBytes.load(), int64_t{0});
}

void WizardNavigationTest::cdTaskNeedsADisc() {
  Next();
  W<QRadioButton>(objname::welcome::DiscTask)->click();
  // No drive at all: Next does nothing, silently.
  Next();
  QCOMPARE(Page(), QString("TabSheet2"));
  QCOMPARE(Step(), 1);
  QVERIFY(messages_->shown.empty());
  // The caption is logged although the page did not turn, so it can't be taken as a sign that the
  // source page was reached.
  QVERIFY(LogLines().contains("Copy files from a scratched CD/DVD disk:"));

  // A mounted disc image and an empty drive.
  const QString disc = dir_->path() + "/DISC";
  MakeFile(disc + "/track.wav", "wav");
  // The hooks are replaced while the task page is open, and the next press of Next already sees
  // the new drives. The ext4 root is there to be left out of the choice.
  form_->Source().mounts = [disc] {
    return std::vector<MountEntry>{{disc.toStdString(), "/dev/loop7", "iso9660", 0}, {"/", "/dev/sda1", "ext4", 0}};
  };
  form_->Source().idleDrives = [](const std::vector<MountEntry>&) { return std::vector<std::string>{"/dev/sr1"}; };
  Next();
  QCOMPARE(Page(), QString("TabSheet3"));
  QCOMPARE(Step(), 2);
  QVERIFY(form_->Source().PanelCD()->isVisible());
  QComboBox* combo = W<QComboBox>(objname::source::DriveCombo);
  // One entry is the mounted disc and the other is the idle drive. The mounted one comes first and
  // is selected, and the source tree is rooted at its folder.
  QCOMPARE(combo->count(), 2);
  QVERIFY2(combo->itemText(0).startsWith(disc + ",  "), qPrintable(combo->itemText(0)));
  QCOMPARE(combo->itemText(1), QString("/dev/sr1,  Drive Not Ready"));
  QCOMPARE(combo->currentIndex(), 0);
  QCOMPARE(form_->Source().Tree()->RootPath(), disc);
  SaveShot(form_.get(), "wizard_cd_source");

  Check(disc + "/track.wav");
  Next();
  QCOMPARE(Page(), QString("TabSheet4"));
  QCOMPARE(Step(), 3);
  Back();
  QCOMPARE(Page(), QString("TabSheet3"));
  Next();
  Next();
  QCOMPARE(Page(), QString("TabSheet7"));
  QCOMPARE(runs_.size(), size_t{1});
  QCOMPARE(runs_[0].mode, RunMode::Copy);  // a disc runs as a damaged-drive task
  QCOMPARE(form_->Navigator().State().Mode, RunMode::Copy);
}

void WizardNavigationTest::cdTaskLeftBackwardsIsStillLogged() {
  Next();
  W<QRadioButton>(objname::welcome::DiscTask)->click();
  Back();
  QCOMPARE(Page(), QString("TabSheet1"));
  QCOMPARE(Step(), 0);
  QVERIFY(!BackOn() && NextOn());
  // Exactly one line: going back from the task page logs the disc task's caption, and returning to
  // the welcome page adds no second one.
  QCOMPARE(LogLines().count("Copy files from a scratched CD/DVD disk:"), 1);
  // Choosing another task afterwards walks that task's pages.
  Next();
  W<QRadioButton>(objname::welcome::NetworkTask)->click();
  Next();
  QCOMPARE(Page(), QString("TabSheet3"));
  QCOMPARE(form_->Navigator().State().Mode, RunMode::Network);
  QVERIFY(!form_->Source().PanelCD()->isVisible());
}

void WizardNavigationTest::retryTaskChecksItsCopies() {
  // Three kinds of copy are prepared: one whose map names its source, one without a map, and one
  // whose map names no source. Each of them takes a different way through the page.
  const QString src = dir_->path() + "/src/movie.avi", copy = dir_->path() + "/out/!_movie.avi";
  const QString bare = dir_->path() + "/out/plain.avi", orphan = dir_->path() + "/out/!_orphan.avi";
  MakeFile(src, QByteArray(4096, 'm'));
  MakeFile(copy, QByteArray(4096, 'm'));
  test::MakeMap(copy, src, 4096, 512, 512);
  MakeFile(bare, "no map beside me");
  MakeFile(orphan, QByteArray(1024, 'o'));
  test::MakeMap(orphan, {}, 1024, 0, 512);  // its map names no source

  Next();
  W<QRadioButton>(objname::welcome::RetryTask)->click();
  Next();
  QCOMPARE(Page(), QString("TabSheet14"));
  QCOMPARE(Step(), 13);
  QVERIFY(BackOn() && NextOn());
  QVERIFY(LogLines().contains("Retry the bad sectors of earlier copies:"));
  // The button works on the current row of the list, and there is none yet.
  QVERIFY(!W<QPushButton>(objname::retry::SourceButton)->isEnabled());

  // Nothing chosen: refused, the page stays.
  Next();
  QCOMPARE(Page(), QString("TabSheet14"));
  QCOMPARE(messages_->shown.back().text, QString("Please add at least one earlier copy"));

  // Browsing: a file without a map is refused at once; picking the map means its copy.
  form_->filesPicker = [&](QWidget*) { return QStringList{bare, copy + ".map", orphan}; };
  W<QPushButton>(objname::retry::AddCopiesButton)->click();
  QCOMPARE(messages_->shown.back().text, "No rescue map beside the copy: " + bare);
  QTreeWidget* list = W<QTreeWidget>(objname::retry::CopyList);
  // Three files were picked and one was refused. The refusal does not drop the others: the map
  // stands for its copy in row 0, and the orphan is row 1.
  QCOMPARE(list->topLevelItemCount(), 2);
  QCOMPARE(list->topLevelItem(0)->text(0), copy);
  QCOMPARE(list->topLevelItem(0)->text(1), src);
  QCOMPARE(list->topLevelItem(0)->text(2), QString::fromStdString(FormatSize(512)));
  QCOMPARE(list->topLevelItem(1)->text(1), QString("(none: choose one with Source...)"));

  // A copy whose map names no source holds the page until one is given.
  Next();
  QCOMPARE(Page(), QString("TabSheet14"));
  QCOMPARE(messages_->shown.back().text, "The rescue map " + orphan +
                                             ".map names no source: select the copy and choose its source with Source...");
  list->setCurrentItem(list->topLevelItem(1));
  QVERIFY(W<QPushButton>(objname::retry::SourceButton)->isEnabled());
  form_->filePicker = [&](QWidget*) { return orphan; };  // the copy itself is no source
  W<QPushButton>(objname::retry::SourceButton)->click();
  Next();
  QCOMPARE(Page(), QString("TabSheet14"));
  QCOMPARE(messages_->shown.back().text, "The destination of \"" + orphan + "\" is the source file itself");
  // The orphan is still the current row, so it is the one removed, and the remaining copy no
  // longer holds up the page.
  W<QPushButton>(objname::retry::RemoveButton)->click();
  QCOMPARE(list->topLevelItemCount(), 1);
  SaveShot(form_.get(), "wizard_retry_copies");

  // The damaged-drive options without a destination.
  Next();
  QCOMPARE(Page(), QString("TabSheet4"));
  QCOMPARE(Step(), 3);
  QVERIFY(W(objname::copyopts::RetryNote)->isVisible());
  QCOMPARE(PageTitle(form_->Wizard()->currentWidget()), QString("Step 3 of 5: Reading options"));
  QVERIFY(!W(objname::copyopts::FolderEdit)->isVisible() && !W(objname::copyopts::ModeGroup)->isVisible());
  QVERIFY(W(objname::copyopts::AttemptsSpin)->isVisible() && W(objname::copyopts::SkipBlockCheckBox)->isVisible());
  SaveShot(form_.get(), "wizard_retry_options");
  Back();
  QCOMPARE(Page(), QString("TabSheet14"));
  QCOMPARE(list->topLevelItemCount(), 1);
  Next();
  Next();
  QCOMPARE(Page(), QString("TabSheet7"));
  QCOMPARE(Step(), 6);
  QCOMPARE(runs_.size(), size_t{1});
  // A retry has no run mode of its own: it is a Copy run with the retry flag set in its settings,
  // and both have to be checked.
  QCOMPARE(runs_[0].mode, RunMode::Copy);
  QVERIFY(runs_[0].settings.retry);
  // The job reads the source that the map names and works on the earlier copy itself, so CopyPath
  // is the "!_movie.avi" picked on the page, not a new name under the destination.
  QCOMPARE(form_->Jobs().At(0).CopyPath, copy.toStdString());
  QCOMPARE(form_->Jobs().At(0).SourcePath, src.toStdString());
  FinishRun();
  Next();
  QCOMPARE(Page(), QString("TabSheet10"));
  QCOMPARE(list->topLevelItemCount(), 0);  // the run view reset empties the list

  // Another task afterwards has its destination back and no retry.
  Back();
  W<QRadioButton>(objname::welcome::CopyTask)->click();
  Next();
  Check(src);
  Next();
  QVERIFY(W(objname::copyopts::FolderEdit)->isVisible() && !W(objname::copyopts::RetryNote)->isVisible());
  Next();
  QCOMPARE(runs_.size(), size_t{2});
  // The flag must not stay behind from the first run, or a plain copy would be started as a retry.
  QVERIFY(!runs_[1].settings.retry);
}

// The build runs on a thread of its own, here held as a hung share would hold
// it: the window stays on the options page with its buttons off and the wait
// screen up; Cancel gives the page back at once, and the build, once let go,
// touches nothing of the next one.
void WizardNavigationTest::waitScreenCancelLeavesTheOptionsPage() {
  // Four folders of 200 files make the 800 records expected below. A list with anything added by
  // the abandoned build would not have that length.
  for (int d = 0; d < 4; ++d)
    for (int f = 0; f < 200; ++f) MakeFile(QString("%1/many/d%2/f%3").arg(dir_->path()).arg(d).arg(f));
  // Without a delay the wait screen comes up as soon as the build is under way, so the test need
  // not sit out the usual pause.
  form_->Navigator().SetWaitDelay(0);
  // The hook refers to this local gate from the build thread, so the test must open it and see the
  // thread released before it returns.
  fakes::ReadGate gate;
  form_->Builder().onBuildThread = [&gate] { gate.Block(); };
  WaitDialog& wait = form_->WaitScreen();
  Next();
  Next();
  Check(dir_->path() + "/many");
  Next();
  QCOMPARE(Page(), QString("TabSheet4"));
  // The button is clicked directly because the Next helper waits for the navigator to become idle,
  // which can't happen while the build is held at the gate.
  W<QPushButton>(objname::window::NextButton)->click();
  QVERIFY(gate.WaitArrived());
  QTRY_VERIFY(wait.isVisible());
  SaveShot(&wait, "wizard_wait_screen");
  QVERIFY(form_->Navigator().Busy());
  QVERIFY(!NextOn() && !BackOn());
  QCOMPARE(Page(), QString("TabSheet4"));
  wait.CancelButton()->click();
  // Checked without waiting: Cancel has to free the navigator during the click, although the build
  // thread is still blocked at this point.
  QVERIFY(!form_->Navigator().Busy());
  QCOMPARE(Page(), QString("TabSheet4"));
  QCOMPARE(Step(), 3);
  QCOMPARE(form_->Jobs().Count(), 0);
  QVERIFY(runs_.empty());
  QVERIFY(BackOn() && NextOn());
  QTRY_VERIFY(!wait.isVisible());
  // The next try builds the whole list; the one given up, let go now, adds nothing to it.
  form_->Builder().onBuildThread = nullptr;
  // This build finds no hook and runs to its end while the first is still held, so both exist at
  // once.
  Next();
  QCOMPARE(Page(), QString("TabSheet7"));
  QCOMPARE(runs_.size(), size_t{1});
  QCOMPARE(runs_[0].records, 800);
  // The first build is let go only now, when the second list is complete and its run has started;
  // this is when a late result could do damage.
  gate.Open();
  QTRY_COMPARE(gate.Released(), 1);
  // Gives anything the released build may still post to the window time to arrive, so the checks
  // below don't pass merely because they came too early.
  QTest::qWait(200);
  QCOMPARE(form_->Jobs().Count(), 800);
  QCOMPARE(runs_.size(), size_t{1});
  QCOMPARE(Page(), QString("TabSheet7"));
}

void WizardNavigationTest::keyboardEnterGoesOn() {
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  // The key goes to the window, not to a button, so this checks that Return acts as Next without
  // Next being aimed at.
  QTest::keyClick(form_.get(), Qt::Key_Return);
  QCOMPARE(Page(), QString("TabSheet2"));
  // Now a control on the page has the focus. Return pressed there must turn the page too.
  W<QRadioButton>(objname::welcome::NetworkTask)->setFocus();
  QTest::keyClick(W<QRadioButton>(objname::welcome::NetworkTask), Qt::Key_Return);
  QCOMPARE(Page(), QString("TabSheet3"));
}

// Alt+N and Alt+B, the underlined letters of "Next >" and "< Back", turn the pages.
void WizardNavigationTest::mnemonicsOfTheButtonsWork() {
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QTest::keyClick(form_.get(), Qt::Key_N, Qt::AltModifier);
  // A button pressed through its mnemonic is clicked with a short animation, so the page turns a
  // moment after the key and the check has to poll.
  QTRY_COMPARE(Page(), QString("TabSheet2"));
  QTest::keyClick(form_.get(), Qt::Key_B, Qt::AltModifier);
  QTRY_COMPARE(Page(), QString("TabSheet1"));
}

// Two buttons with one underlined letter on a page: Alt+letter only moves the
// focus between them, neither is pressed. In every shipped language.
void WizardNavigationTest::noTwoButtonsOfAPageShareAMnemonic() {
  // The empty entry stands for the untranslated window that init opened; each of the other two
  // gets a new window, translated after it is opened.
  for (const char* language : {"", "Deutsch.lng", "Russian.lng"}) {
    if (*language) {
      QVERIFY(OpenLanguageFile(GLEANER_SOURCE_DIR "/i18n/languages", language));
      // This window is opened without the hooks from init. That is enough here, as pages are
      // turned by index and no run is started.
      OpenWindow();
      TranslateForms(form_.get());
    }
    QStackedWidget* wiz = form_->Wizard();
    for (int i = 0; i < wiz->count(); ++i) {
      wiz->setCurrentIndex(i);
      // Begun anew for each page, since one letter may serve different buttons on different pages.
      QMap<QString, QString> seen;
      // The search covers the whole window and not just the page, because the frame's buttons,
      // such as Next and Close, share the keyboard with every page.
      for (QAbstractButton* b : form_->findChildren<QAbstractButton*>()) {
        // isVisibleTo leaves out buttons on the pages of the stack that are not current. Buttons
        // without a mnemonic have an empty shortcut and can't clash.
        if (!b->isVisibleTo(form_.get()) || b->shortcut().isEmpty()) continue;
        const QString key = b->shortcut().toString().toLower();
        QVERIFY2(!seen.contains(key), qPrintable(QString(language) + " " + wiz->widget(i)->objectName() + ": " +
                                                 b->text() + " and " + seen.value(key)));
        seen.insert(key, b->text());
      }
    }
  }
  // Closed before the test ends, so the next one does not start with the last language file still
  // open.
  CloseLanguageFile();
}

void WizardNavigationTest::everyPageScreenshot() {
  MakeFile(dir_->path() + "/shot/file.bin");
  // The tree is rooted at the test's folder so that the file checked next lies under its root and
  // appears in the pictures.
  form_->Source().Tree()->RootAtCustom(dir_->path());
  Check(dir_->path() + "/shot/file.bin");
  W<QLineEdit>("EditFile1")->setText(dir_->path() + "/shot/file.bin");
  QStackedWidget* wiz = form_->Wizard();
  for (int i = 0; i < wiz->count(); ++i) {
    wiz->setCurrentIndex(i);
    // Setting the index only requests the new layout and painting; handling the pending events
    // lets the page settle before the picture is taken.
    QCoreApplication::processEvents();
    // The index is padded to two digits so that the pictures sort in page order: index 3 gives
    // "wizard_page_03_TabSheet4".
    SaveShot(form_.get(), QString("wizard_page_%1_%2").arg(i, 2, 10, QChar('0')).arg(wiz->widget(i)->objectName()));
  }
  // Larger text must still fit: a 120 dpi look at the options page.
  form_->resize(form_->minimumSize());
  wiz->setCurrentIndex(Index(WizardPage::CopyOptions));
  QWidget* skip = W(objname::copyopts::SkipBlockCheckBox);
  // At the smallest size allowed, the check box must end above the damage choice, and that choice
  // must end within the page, or the controls would overlap or be cut off.
  QVERIFY(skip->geometry().bottom() < W(objname::copyopts::DamageCombo)->geometry().top());
  QVERIFY(W(objname::copyopts::DamageCombo)->geometry().bottom() <= wiz->currentWidget()->height());
}

QTEST_MAIN(WizardNavigationTest)
#include "wizard_navigation_test.moc"
