/*
 * Builds the wizard window and joins its pages, the navigator, the list builder, the journal and
 * the engine's controller through callbacks. StartRun begins a journal where the task has one and
 * starts the worker; the worker's events pass through the collector to the run pages, and
 * BuildReport later turns what was collected into a report. The job list and run figures are
 * shared with the worker, so a new task's clearing and the report both go through RunWhenIdle,
 * which waits until the worker has ended. ResumeTask rebuilds an interrupted task from its journal
 * and then hands it to the navigator.
 */
#include "ui/main_window.h"

#include <unistd.h>

#include <QApplication>
#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "engine/file_error.h"
#include "engine/journal_trust.h"
#include "i18n/catalogue.h"
#include "i18n/qt/form_translation.h"
#include "i18n/translate.h"
#include "settings/qt/window_layout.h"
#include "settings/settings.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/command_line.h"
#include "engine/run_report.h"
#include "ui/context_help.h"
#include "ui/desktop_session.h"
#include "ui/rescue_report.h"
#include "util/utils.h"
#include "ui/job_list_builder.h"
#include "ui/message_service.h"
#include "ui/object_names.h"
#include "ui/option_pages.h"
#include "ui/preferences_dialog.h"
#include "ui/run_pages.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "ui/summary_pages.h"
#include "ui/task_journal.h"
#include "util/qt/text_conv.h"
#include "ui/wait_dialog.h"
#include "ui/wizard_navigator.h"
#include "ui/wizard_pages.h"

namespace gleaner {

namespace {
const char* kCaption = "Gleaner 2  ";
}

// The order of the steps matters. BuildControlPanel makes back_ and next_, which the callbacks and
// the navigator's parts use; RunPages exists before its three pages go into the stack; the
// navigator comes after all of these because its parts are plain pointers to them. Help topics and
// translation come at the end, when the controls exist.
MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(objname::window::Window);
  SetCaption(kCaption);
  setWindowIcon(AppIcon());

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  left_ = new LeftPanel(this);
  outer->addWidget(left_);

  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  auto* central = new QWidget(this);
  central->setObjectName(objname::window::CentralPanel);
  auto* cl = new QVBoxLayout(central);
  cl->setContentsMargins(0, 0, 0, 0);
  wizard_ = new QStackedWidget(central);
  wizard_->setObjectName(objname::window::PageStack);
  cl->addWidget(wizard_);
  right->addWidget(central, 1);
  auto* line = new QFrame(this);
  line->setObjectName(objname::window::ControlPanelLine);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(2);
  right->addWidget(line);
  right->addWidget(BuildControlPanel());
  outer->addLayout(right, 1);

  runPages_ = new RunPages(this, state_, jobs_);
  runPages_->onButton = [this](RunButton b, bool on) {
    if (b == RunButton::Next) next_->setEnabled(on);
    if (b == RunButton::Back) back_->setEnabled(on);
  };
  runPages_->onCaption = [this](const QString& c) { SetCaption(c); };
  collector_ = std::make_unique<RunReportCollector>(&runPages_->View());
  desktop_ = new DesktopSession(this);
  runPages_->onReading = [this](bool on) {
    const qint64 readMs = desktop_->Reading(on);
    // Someone who cancelled is at the machine; a long run that ended by itself is told.
    if (readMs >= DesktopSession::kNotifyAfterMs && !state_.CancelRequested.load())
      desktop_->Notify(RunEndTitle(), RunEndBody(runPages_->Mode(), state_));
  };

  welcome_ = new WelcomePage(wizard_);
  task_ = new TaskPage(wizard_);
  source_ = new SourcePage(wizard_);
  // The option pages get the addresses of these members, not copies. A picker replaced later is
  // therefore the one used, and keepClicked can be assigned further down.
  copyOptions_ = new CopyOptionsPage(wizard_, &folderPicker, &keepClicked);
  lanOptions_ = new LanOptionsPage(wizard_, &folderPicker, &keepClicked);
  mergeDest_ = new MergeDestPage(wizard_, &folderPicker);
  mergeFiles_ = new MergeFilesPage(wizard_, &filePicker);
  retryCopies_ = new RetryCopiesPage(wizard_, &filesPicker, &folderPicker, &filePicker);
  copySummary_ = new SummaryPage(wizard_, SummaryPage::Kind::Copy);
  mergeSummary_ = new SummaryPage(wizard_, SummaryPage::Kind::Merge);
  lanSummary_ = new SummaryPage(wizard_, SummaryPage::Kind::Network);
  // The stack is addressed through Index(WizardPage), so this order has to agree with that
  // enumeration; a page put in the wrong place would be shown for another step. A CD task has no
  // run page of its own here: it uses the copy page.
  QWidget* pages[] = {welcome_,
                      task_,
                      source_,
                      copyOptions_,
                      lanOptions_,
                      mergeDest_,
                      runPages_->Page(RunMode::Copy),
                      runPages_->Page(RunMode::Network),
                      runPages_->Page(RunMode::Merge),
                      copySummary_,
                      mergeSummary_,
                      mergeFiles_,
                      lanSummary_,
                      retryCopies_};
  for (QWidget* p : pages) wizard_->addWidget(p);
  wizard_->setCurrentIndex(Index(WizardPage::Welcome));

  wait_ = new WaitDialog(this);
  builder_ = std::make_unique<JobListBuilder>(jobs_, runPages_->View());

  WizardNavigator::Parts parts;
  parts.wizard = wizard_;
  parts.back = back_;
  parts.next = next_;
  parts.task = task_;
  parts.source = source_;
  parts.mergeFiles = mergeFiles_;
  parts.copyOptions = copyOptions_;
  parts.retryCopies = retryCopies_;
  parts.mergeDest = mergeDest_;
  parts.copySummary = copySummary_;
  parts.mergeSummary = mergeSummary_;
  parts.lanSummary = lanSummary_;
  parts.waitScreen = wait_;
  parts.builder = builder_.get();
  parts.jobs = &jobs_;
  parts.state = &state_;
  nav_ = new WizardNavigator(this, parts);
  keepClicked = [](const char* value, bool ticked) { WriteKeepFolders(std::string(value) == "keep_copy", ticked); };
  nav_->writeLog = [this](const std::string& line) { log_.WriteLine(line); };
  nav_->resetRunView = [this] { ResetRunView(); };
  nav_->startRun = [this] { StartRun(); };
  nav_->buildReport = [this](RunMode m) { BuildReport(m); };
  nav_->clearFileList = [this](RunMode mode) { runPages_->ResetRunView(mode); };
  nav_->badSectorsOfTask = [this] { return runPages_->BadSectorsOfTask(); };
  nav_->whenIdle = [this](std::function<void()> fn) { RunWhenIdle(std::move(fn)); };
  journal_ = std::make_unique<TaskJournal>(nullptr, jobs_, state_);
  journal_->workerBusy = [this] { return WorkerBusy(); };
  journal_->onError = [this](int err) {
    const std::string text = FormatText(msg::CliNoJournal, ErrnoText(err));
    log_.WriteLine("### " + text);
    runPages_->View().Publish({.what = ev::Note{.text = text, .withTime = true}});
  };
  // Looks every 50 ms whether the worker has ended. RunWhenIdle starts it only when an action has
  // to wait, and RunIdleActions stops it.
  idleWatch_ = new QTimer(this);
  idleWatch_->setInterval(50);
  connect(idleWatch_, &QTimer::timeout, this, [this] {
    if (!WorkerBusy()) RunIdleActions();
  });

  connect(next_, &QPushButton::clicked, nav_, [this] { nav_->Navigate(true); });
  // Enter goes on to the next page, as in a dialog.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Return and the keypad's Enter are separate keys in Qt, so each needs a shortcut. The press
    // is sent through next_, so a disabled or hidden Next also blocks the keyboard.
    auto* sc = new QShortcut(QKeySequence(key), this);
    connect(sc, &QShortcut::activated, this, [this] {
      if (next_->isEnabled() && next_->isVisible()) next_->click();
    });
  }
  connect(back_, &QPushButton::clicked, nav_, [this] { nav_->BackClicked(); });
  connect(task_, &TaskPage::taskClicked, nav_, &WizardNavigator::TaskClicked);
  connect(task_, &TaskPage::taskDoubleClicked, nav_, [this] { nav_->Navigate(true); });
  connect(source_, &SourcePage::treeClicked, this, [this] { next_->setEnabled(true); });
  connect(copySummary_->NewTaskButton(), &QPushButton::clicked, nav_, [this] { nav_->NewTask(false); });
  connect(lanSummary_->NewTaskButton(), &QPushButton::clicked, nav_, [this] { nav_->NewTask(false); });
  connect(mergeSummary_->NewTaskButton(), &QPushButton::clicked, nav_, [this] { nav_->NewTask(true); });
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  for (SummaryPage* page : {copySummary_, lanSummary_, mergeSummary_}) ConnectSummary(page);

  // No smaller than 710 x 480 at 96 dots per inch, scaled with the screen.
  const double s = logicalDpiX() / 96.0;
  setMinimumSize(static_cast<int>(std::lround(710 * s)), static_cast<int>(std::lround(480 * s)));
  // A first start opens roomier than the minimum, so the lists' columns fit;
  // a stored layout replaces this.
  QSize start(static_cast<int>(std::lround(900 * s)), static_cast<int>(std::lround(640 * s)));
  // Bounded by the screen first and by the minimum last, so the minimum wins on a tiny screen. At
  // scale 1, a free area of 800 x 600 gives 800 x 600, and one of 640 x 400 gives 710 x 480.
  if (QScreen* sc = screen()) start = start.boundedTo(sc->availableGeometry().size()).expandedTo(minimumSize());
  resize(start);
  if (QScreen* sc = screen()) move(sc->availableGeometry().center() - rect().center());
  next_->setFocus();

  SetHelpTopic(this, "/files/contents.html");
  SetHelpTopic(task_, "/files/howto.html");
  SetHelpTopic(task_->Button(RunMode::Copy), "/files/disk.html");
  SetHelpTopic(task_->Button(RunMode::CD), "/files/cd-dvd.html");
  SetHelpTopic(task_->Button(RunMode::Network), "/files/lan.html");
  SetHelpTopic(task_->Button(RunMode::Merge), "/files/merge.html");
  SetHelpTopic(task_->Button(WizardTask::Retry), "/files/retry.html");
  SetHelpTopic(retryCopies_, "/files/retry.html");
  SetHelpTopic(lanOptions_, "/files/lan.html#options");
  SetHelpTopic(mergeDest_, "/files/merge.html");
  SetHelpTopic(mergeFiles_, "/files/merge.html");
  for (RunMode m : {RunMode::Copy, RunMode::Network, RunMode::Merge})
    SetHelpTopic(runPages_->Page(m), "/files/howto.html#progress");
  for (QWidget* summary : {static_cast<QWidget*>(copySummary_), static_cast<QWidget*>(lanSummary_),
                           static_cast<QWidget*>(mergeSummary_)})
    SetHelpTopic(summary, "/files/howto.html#log");
  // Shared by the damaged-drive, CD/DVD and network tasks.
  SetHelpTopic(source_, "/files/source.html");
  SetHelpTopic(copyOptions_, "/files/disk.html#options");
  // The buttons below the pages (where the focus is after Next) speak for the page on show.
  auto panelTopic = [this] {
    const QString page = HelpTopicFor(wizard_->currentWidget());
    SetHelpTopic(findChild<QWidget*>(objname::window::ControlPanel), page.isEmpty() ? "/files/contents.html" : page);
  };
  panelTopic();
  connect(wizard_, &QStackedWidget::currentChanged, this, panelTopic);
  InstallContextHelp();
  // The language file, when one is in use, was opened before the window was made.
  TranslateForms(this);
}

PreferencesDialog& MainWindow::Preferences() {
  if (!prefs_) prefs_ = new PreferencesDialog(this);
  return *prefs_;
}

// The worker holds plain pointers to the list, the figures, the file layer and other members, so
// it has to end before they are destroyed. It is cancelled and waited for here, which can block
// while it sits in a read; the journal is closed after it.
MainWindow::~MainWindow() {
  if (controller_) {
    controller_->Cancel();
    controller_->WaitIdle();
  }
  journal_->End();
}

QWidget* MainWindow::BuildControlPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(objname::window::ControlPanel);
  panel->setFixedHeight(46);
  auto* l = new QHBoxLayout(panel);
  l->setContentsMargins(8, 8, 8, 8);
  l->setSpacing(6);
  auto* menuButton = new QPushButton("&Menu...", panel);
  menuButton->setObjectName(objname::window::MenuButton);
  auto* menu = new QMenu(menuButton);
  menu->setObjectName(objname::window::Menu);
  const struct {
    const char* name;
    const char* caption;
    PreferencesDialog::Page page;
  } entries[] = {{objname::window::CommonSettingsItem, "&Common Setting...", PreferencesDialog::Page::Common},
                 {objname::window::ConfirmationsItem, "Co&nfirmations...", PreferencesDialog::Page::Confirmations},
                 {objname::window::LanguageItem, "&Interface Language...", PreferencesDialog::Page::Language}};
  for (const auto& e : entries) {
    QAction* a = menu->addAction(e.caption);
    a->setObjectName(e.name);
    connect(a, &QAction::triggered, this, [this, page = e.page] { Preferences().ShowPage(page); });
  }
  menu->addSeparator();
  QAction* about = menu->addAction("&About...");
  about->setObjectName(objname::window::AboutItem);
  connect(about, &QAction::triggered, this, &MainWindow::ShowAbout);
  connect(menuButton, &QPushButton::clicked, menu,
          [menuButton, menu] { menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height()))); });
  l->addWidget(menuButton);
  l->addStretch();
  l->addWidget(MakeLinkLabel(panel, objname::window::HomeLink, ProductLinks::Home()));
  l->addStretch();
  back_ = new QPushButton("< &Back", panel);
  back_->setObjectName(objname::window::BackButton);
  back_->setEnabled(false);
  next_ = new QPushButton("&Next >", panel);
  next_->setObjectName(objname::window::NextButton);
  next_->setDefault(true);
  next_->setAutoDefault(true);
  auto* close = new QPushButton("&Close", panel);
  close->setObjectName(objname::window::CloseButton);
  auto* help = new QPushButton("&Help", panel);
  help->setObjectName(objname::window::HelpButton);
  ConnectHelpButton(help);
  for (QPushButton* b : {menuButton, back_, next_, close, help}) b->setFixedWidth(qMax(74, b->sizeHint().width() - 6));
  for (QPushButton* b : {back_, next_, close, help}) l->addWidget(b);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  return panel;
}

void MainWindow::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

// Wires one summary page. Report and ExecuteButton may return null, and their handlers are then
// left out. The folders are looked up at click time, so a click opens what the settings and the
// wizard's state say then.
void MainWindow::ConnectSummary(SummaryPage* page) {
  auto open = [this](const std::string& path) {
    if (openUrl) openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
  };
  if (ReportPanel* report = page->Report()) {
    report->open = open;
    report->retry = [this](const std::string& copy) { RetryCopy(copy); };
  }
  // The destination folder of the task that ran.
  connect(page->ExploreButton(), &QPushButton::clicked, this, [this, open] {
    // A retry wrote into the earlier copies: the folder of the first one.
    if (nav_->State().Task == WizardTask::Retry && !retriedFolder_.empty()) return open(retriedFolder_);
    switch (nav_->State().Mode) {
      case RunMode::Network: open(Settings.lan_directory); break;
      case RunMode::Merge: open(Settings.split_directory); break;
      default: open(Settings.copy_directory); break;
    }
  });
  if (QPushButton* execute = page->ExecuteButton()) {
    connect(execute, &QPushButton::clicked, this,
            [this, open] { open(Settings.split_directory + "/" + state_.MergeOutputName()); });
  }
  connect(page->FeedbackButton(), &QPushButton::clicked, this, [this] {
    if (openUrl) openUrl(QUrl(ProductLinks::Feedback()));
  });
}

// Puts the wizard on the source page with the task already chosen. The tree is rooted for the task
// first, then old ticks are cleared, and only then are the given paths ticked. Without arguments
// only the FromCommandLine mark is cleared.
void MainWindow::ApplyCommandLine(const QStringList& args) {
  WizardState& st = nav_->State();
  if (args.isEmpty()) {
    st.FromCommandLine = false;
    return;
  }
  st.FromCommandLine = true;
  back_->setEnabled(true);
  next_->setEnabled(true);
  const CommandLineItems items = ParseCommandLineItems(args, source_->mounts());
  st.Choose(TaskOf(items.mode));
  st.WizardStep = 2;
  task_->Check(items.mode);
  SourceTree* tree = source_->Tree();
  if (items.mode == RunMode::Network) {
    tree->RootAtNetwork();
  } else {
    tree->RootAtDrives();
  }
  wizard_->setCurrentIndex(Index(WizardPage::Source));
  source_->HidePanelCD();
  tree->ClearCheckedPaths();
  tree->CheckPaths(items.paths);  // an item that fails is skipped
  tree->viewport()->update();
}

// Offers the first journal that passes the checks and stops there, so at most one offer is made
// per call. The result is the choice made: 0 resumes, 2 discards, and -1 means that no journal was
// offered. Any other choice changes nothing, so the journal can be offered again.
int MainWindow::OfferInterruptedTask() {
  auto layer = MakePosixFileLayer();
  for (const std::string& path : ListJournals(JournalFolder())) {
    JournalContents j;
    // A journal someone else could have written is never read: said, with
    // the reason, and left where it is.
    if (auto why = JournalTrustProblem(*layer, path)) {
      Messages().Show(this, ToWideText(TranslatedText(msg::ResumeCaption)), ToWideText(JournalRefusedText(path, *why)),
                      MessageService::Buttons::Ok, MessageService::Icon::Warning);
      continue;
    }
    // A journal of a task still running (another window, the command line)
    // is not offered; nor one this window cannot build again.
    if (JournalOwnerAlive(path) || !ReadJournal(*layer, path, &j, nullptr) || !j.hasTask || j.task.sources.empty())
      continue;
    char when[64] = "?";
    std::tm tm{};
    if (localtime_r(&j.started, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
    // A task the user cancelled is offered as cancelled, not as one a crash cut short.
    const bool cancelled = TaskJournal::WasCancelled(path);
    const Message& offer = j.task.net ? (cancelled ? msg::ResumeOfferNetCancelled : msg::ResumeOfferNet)
                                      : (cancelled ? msg::ResumeOfferCancelled : msg::ResumeOffer);
    const QString text = ToWideText(FormatText(offer, std::string(when), j.DoneCount(), static_cast<int>(j.records.size()),
                                               j.task.net ? j.task.settings.lan_directory : j.task.settings.copy_directory));
    const int choice =
        Messages().Choose(this, ToWideText(TranslatedText(msg::ResumeCaption)), text,
                          {ToWideText(TranslatedText(msg::ResumeButton)), ToWideText(TranslatedText(msg::ResumeLater)),
                           ToWideText(TranslatedText(msg::ResumeDiscard))},
                          MessageService::Icon::Question);
    if (choice == 0) {
      QFile::remove(QString::fromStdString(TaskJournal::CancelledMark(path)));
      // The answer can come long after this function has returned, when the build ends, or at once
      // when the resume is refused. An empty reason, as after Cancel on the wait screen, needs no
      // message.
      ResumeTask(j, [this](bool started, const std::string& why) {
        if (started || why.empty()) return;
        Messages().Show(this, ToWideText(TranslatedText(msg::ResumeCaption)), ToWideText(why),
                        MessageService::Buttons::Ok, MessageService::Icon::Warning);
      });
    } else if (choice == 2) {
      TaskJournal::Forget(path);
    }
    return choice;
  }
  return -1;
}

// An empty result means the journal can be resumed. The bare path comes back when the journal has
// no task or sources, or when a worker, the navigator or a build is busy. ResumeTask clears the
// shared list and figures soon after this, which the busy test makes possible.
std::string MainWindow::ResumeProblem(const JournalContents& journal) const {
  if (!journal.hasTask || journal.task.sources.empty() || WorkerBusy() || nav_->Busy() || builder_->Busy())
    return journal.path;
  // Taken only as the command line would take it.
  if (auto problem = JournalTaskProblem(journal.task)) return JournalRefusedText(journal.path, *problem);
  // A source whose drive is not mounted would give an empty list and end
  // the task as done: said, and the journal stays.
  return SourceVolumeProblem(journal.task);
}

// Checks and locks the journal, builds the list on the builder's thread and, back on the UI
// thread, adopts it and starts the run. done gets true when the run was started, else false with a
// reason, which is empty after a cancel; it is not called when closing the window abandons the
// build. The journal file is removed only after the start, so a failed or cancelled resume leaves
// it in place.
void MainWindow::ResumeTask(const JournalContents& journal, std::function<void(bool, const std::string&)> done) {
  auto finish = [done](bool started, const std::string& why) {
    if (done) done(started, why);
  };
  if (std::string problem = ResumeProblem(journal); !problem.empty()) return finish(false, problem);
  // One process at a time resumes a journal (another window, the command line).
  auto lock = std::make_shared<JournalLock>();
  if (std::string held; !lock->Take(journal.path, &held)) return finish(false, journal.path + ": " + held);
  if (!files) {
    files = MakePosixFileLayer();
    realFiles_ = true;
  }
  state_.ResetRunFigures();
  jobs_.Clear();
  // The network flag is looked at first. The CD mode is kept for the navigator, but its rows live
  // on the copy page, hence the mapping in the next step.
  const RunMode mode = journal.task.net ? RunMode::Network : journal.task.cd ? RunMode::CD : RunMode::Copy;
  runPages_->ResetRunView(mode == RunMode::CD ? RunMode::Copy : mode);
  // The list's build and the checks of the copies (up to about 1 GiB read
  // back) run on the builder's thread into records and figures of their
  // own, behind the wait screen, whose Cancel (or closing the window)
  // abandons the resume. Back and Next wait meanwhile.
  const bool backOn = back_->isEnabled(), nextOn = next_->isEnabled();
  back_->setEnabled(false);
  next_->setEnabled(false);
  // The holder is made before the scope, because restore must be able to end a scope whose own
  // cancel callback contains restore.
  auto wait = std::make_shared<std::unique_ptr<WaitScope>>();
  auto restore = [this, backOn, nextOn, wait] {
    wait->reset();
    back_->setEnabled(backOn);
    next_->setEnabled(nextOn);
  };
  *wait = std::make_unique<WaitScope>(*wait_, nav_->WaitDelay(), [this] { return builder_->Listed(); },
                                      [this, restore, finish] {
                                        builder_->Abandon();
                                        restore();
                                        finish(false, {});
                                      });
  // Runs on the build thread and captures no window: the journal is copied and the file layer is
  // held jointly, so an abandoned build can go on after the window is gone. It writes only into b
  // and its local figures.
  auto work = [journal, layer = files](BuiltList& b, const JobListHooks& hooks) {
    const bool net = journal.task.net;
    b.mode = net ? RunMode::Network : RunMode::Copy;  // the progress list its rows go to
    if (!BuildCopyJobList(journal.task.sources, net ? RunMode::Network : RunMode::Copy, journal.task.list, b.jobs,
                          hooks) ||
        hooks.cancelled())
      return;
    b.finished = true;
    // The journal knows records but the sources gave none: resumed stays unset, so the callback
    // refuses with this reason instead of starting an empty task.
    if (b.jobs.Count() == 0 && !journal.records.empty()) {
      b.why = FormatText(msg::ResumeNothingFound, static_cast<int>(journal.records.size()));
      return;
    }
    JournalCheckHooks checks;
    checks.cancelled = hooks.cancelled;
    RunState figures;  // the task's own until the resume is adopted
    const JobSettings& js = journal.task.settings;
    // Where the command line would look for its copies.
    b.resumed = ApplyJournal(journal, b.jobs, net ? js.lan_directory : js.copy_directory, net ? js.keep_lan : js.keep_copy,
                             *layer, figures, checks);
    b.filesCopied = figures.FilesCopied.load();
    b.filesWithBadSectors = figures.FilesWithBadSectors.load();
    b.badSectors = figures.BadSectors.load();
    b.bytesDone = figures.BytesDone.load();
    b.answer = figures.ConflictAnswerValue.load();
  };
  // The lock is captured only to keep it alive while the build and this callback exist; nothing in
  // the body reads it.
  builder_->Start(work, [this, journal, lock, restore, finish, mode](BuiltList& built) {
    restore();
    // Three ways to end without a run: the window has closed, the build was cut short, or the
    // checks gave no result. The rows are cleared again and the reason, if there is one, is passed
    // on.
    if (closed_ || !built.finished || !built.resumed) {
      // Nothing started and the journal stays for the next start.
      runPages_->ResetRunView(mode == RunMode::CD ? RunMode::Copy : mode);
      return finish(false, built.why);
    }
    builder_->Adopt(built);
    // The figures go in after Adopt, on top of the reset made before the build, so the totals
    // start from what the earlier run had done.
    state_.FilesCopied = built.filesCopied;
    state_.FilesWithBadSectors = built.filesWithBadSectors;
    state_.BadSectors = built.badSectors;
    state_.BytesDone = built.bytesDone;
    state_.ConflictAnswerValue = built.answer;
    task_->Check(mode);
    // Files the interrupted run completed show so, and are not copied again.
    for (int record : *built.resumed) {
      // record is an index into the built list, and it fits jobs_ because Adopt swaps the list
      // whole, in the same order. The rows were just published as waiting; these two events bring
      // them to 100 percent and complete.
      runPages_->View().Publish({.what = ev::BytesPassed{.filePercent = 100}, .mode = built.mode, .record = record});
      runPages_->View().Publish({.what = ev::FileFinished{FileStatus::Complete}, .mode = built.mode, .record = record});
    }
    // Set before the navigator starts the run: StartRun takes the settings and the journal's task
    // from it instead of the pages, then resets it.
    resumed_ = std::make_unique<JournalTask>(journal.task);
    nav_->StartResumed(mode);
    // Its successor journal now stands for the task.
    MakePosixFileLayer()->Remove(journal.path);
    finish(true, {});
  });
}

void MainWindow::SetCaption(const QString& caption) {
  setWindowTitle(caption);
}

void MainWindow::LoadOptionsFromSettings() {
  copyOptions_->LoadFromSettings();
  lanOptions_->LoadFromSettings();
  mergeDest_->LoadFromSettings();
  source_->Tree()->SetIconsShown(Settings.image);
}

// The values come from Settings, except that the two keep flags and the merge output name are read
// from the controls on their pages, and retry follows the chosen task.
JobSettings MainWindow::CurrentJobSettings() const {
  JobSettings js;
  js.copy_count = Settings.copy_count;
  js.copy_interval = Settings.copy_interval;
  js.lan_interval = Settings.lan_interval;
  js.lan_timeout = Settings.lan_timeout;
  js.copy_mode = Settings.copy_mode;
  js.skipblock = Settings.skipblock;
  js.rescue_map = Settings.rescue_map;
  js.good_first = Settings.good_first;
  js.verify = Settings.verify;
  js.checksum_list = Settings.checksum_list;
  js.damages = Settings.damages;
  js.keep_copy = copyOptions_->KeepFolders();
  js.keep_lan = lanOptions_->KeepFolders();
  js.mark = Settings.mark;
  js.copy_directory = Settings.copy_directory;
  js.lan_directory = Settings.lan_directory;
  js.split_directory = Settings.split_directory;
  js.merge_output_name = mergeDest_->EditName()->text().toStdString();
  js.retry = nav_->State().Task == WizardTask::Retry;
  return js;
}

// Fixes the mode and settings, begins the journal where the task keeps one, then starts the
// controller. A CD task runs as a copy from here on; its journal still records that it was a disc.
void MainWindow::StartRun() {
  // Kept if already set, so a second start within one task keeps the first time; ResetRunView
  // clears it for the next task.
  if (taskStarted_.empty()) taskStarted_ = IsoTimeNow();
  back_->setEnabled(false);
  next_->setEnabled(false);
  const RunMode mode = nav_->State().Mode == RunMode::CD ? RunMode::Copy : nav_->State().Mode;
  const JobSettings js = resumed_ ? resumed_->settings : CurrentJobSettings();
  state_.SetMergeOutputName(js.merge_output_name);
  // Remembered for the summary's Explore button. /home/a/x.txt gives /home/a; for /x.txt the slash
  // is at 0 and the substring would be empty, so the root is written out.
  if (js.retry && jobs_.Count() > 0) {
    const std::string& copy = jobs_.At(0).CopyPath;
    const auto slash = copy.rfind('/');
    retriedFolder_ = slash == 0 ? "/" : copy.substr(0, slash);
  }
  runPages_->SetMode(mode);
  const WizardTask picked = nav_->State().Task;
  // The picked task is tested as well, so that a retry gets no journal whatever its mode; a merge
  // fails on the mode.
  if ((mode == RunMode::Copy && (picked == WizardTask::Copy || picked == WizardTask::Disc)) ||
      (mode == RunMode::Network && picked == WizardTask::Network)) {
    // The copy and network tasks keep a journal, so a crash does not lose them.
    JournalTask task;
    if (resumed_) {
      task = *resumed_;
    } else {
      task.cd = picked == WizardTask::Disc;
      task.net = mode == RunMode::Network;
      task.list = SourceList::CheckedTree;
      for (const QString& p : source_->Tree()->CheckedPaths()) task.sources.push_back(QFile::encodeName(p).toStdString());
      task.settings = js;
    }
    journal_->Begin(task, JournalFolder());
  }
  // Used up by this start; if it stayed, the next task would run with the resumed one's settings.
  resumed_.reset();
  if (runStarter) {
    runStarter(mode, js);
    return;
  }
  // The controller and its context are made at the first run and reused. The context keeps plain
  // pointers to members, so a file layer has to be put in place before this point to have an
  // effect, and those members must stay while a worker lives.
  if (!controller_) {
    if (!files) {
      files = MakePosixFileLayer();
      realFiles_ = true;
    }
    waiter_ = MakeRealWaiter();
    EngineContext ctx;
    ctx.jobs = &jobs_;
    ctx.state = &state_;
    ctx.events = collector_.get();  // passes every event on to the pages
    ctx.conflicts = &runPages_->Presenter();
    ctx.log = &log_;
    ctx.files = files.get();
    ctx.waiter = waiter_.get();
    // A copy holds while its source drive no longer answers (not over a
    // test's scripted file layer).
    ctx.holdGoneDrive = realFiles_;
    controller_ = std::make_unique<RunController>(ctx);
    runPages_->AttachController(controller_.get());
  }
  controller_->Start(mode, js);
}

// The pages and edits are cleared at once, but the list and figures possibly later: with a worker
// alive the queued action waits for the idle timer. Without one it runs here, before the lines
// below it.
void MainWindow::ResetRunView() {
  nav_->State().FromCommandLine = false;
  // A cancelled worker may still be inside a read with a record of this list
  // in hand: the list and the figures are cleared once it has ended.
  RunWhenIdle([this] {
    journal_->End();
    state_.ResetRunFigures();
    jobs_.Clear();
    collector_->Clear();
    taskStarted_.clear();
  });
  source_->Tree()->ClearCheckedPaths();
  runPages_->ResetRunView(nav_->State().Mode == RunMode::CD ? RunMode::Copy : nav_->State().Mode);
  mergeFiles_->ClearEdits();
  retryCopies_->Clear();
  SetCaption(kCaption);
}

bool MainWindow::WorkerBusy() const { return controller_ && controller_->WorkerAlive(); }

// fn is queued before the test, so it keeps its place behind actions already waiting. With no
// worker, everything queued runs before this returns; otherwise the timer picks it up. Callers
// therefore have to cope with both an immediate and a late call.
void MainWindow::RunWhenIdle(std::function<void()> fn) {
  idleActions_.push_back(std::move(fn));
  if (!WorkerBusy()) {
    RunIdleActions();
  } else if (!idleWatch_->isActive()) {
    idleWatch_->start();
  }
}

void MainWindow::RunIdleActions() {
  idleWatch_->stop();
  // An action may queue another one: take the list first.
  while (!idleActions_.empty()) {
    // The batch is moved out, because a push into a vector being iterated could invalidate the
    // loop. An action that calls RunWhenIdle with no worker alive enters this function again: with
    // A and B queued, a C queued by A runs inside A, before B.
    std::vector<std::function<void()>> actions;
    actions.swap(idleActions_);
    for (auto& a : actions) a();
  }
}

// The first close asks if the setting wants it, gives up the build and cancels the worker;
// finished is emitted only after the worker has ended. A later close event finds closed_ set and
// is simply accepted.
void MainWindow::closeEvent(QCloseEvent* e) {
  if (closed_) {
    e->accept();
    return;
  }
  // The worker waits at its next check while the question is open.
  const bool busy = WorkerBusy();
  // busy is kept in a variable, so a refusal releases the hold exactly when it was set, even if
  // the worker ended while the question was open.
  if (busy) controller_->SetHold(true);
  if (Settings.ShutDown &&
      !Messages().Show(this, QString::fromStdString(TranslatedText(msg::ConfirmCaption)),
                       QString::fromStdString(TranslatedText(msg::ConfirmExit)), MessageService::Buttons::OkCancel,
                       MessageService::Icon::Question)) {
    if (busy) controller_->SetHold(false);
    e->ignore();
    return;
  }
  closed_ = true;
  builder_->Abandon();  // a list or a resume's checks still under way are dropped
  log_.Close();
  SaveWindowLayout(this, QString::fromLatin1(objname::window::LayoutKey));
  // Stopped as by a cancel, without the cancel's lines; nothing waits for it
  // here: a worker blocked in a read stops when the read returns.
  if (controller_) {
    // Cancel comes before the hold is released; the other way round the worker could go on with
    // its work before it sees the cancel.
    controller_->Cancel();
    controller_->SetHold(false);
  }
  e->accept();
  // Goes last in the queue, behind reports or resets still waiting, so they run before finished is
  // emitted.
  RunWhenIdle([this] { emit finished(); });
}

// The old report is cleared at once, so it does not stand on the page while the new one waits for
// the worker. Each mode but Network uses the copy summary; a page without a report panel is passed
// over.
void MainWindow::BuildReport(RunMode mode) {
  SummaryPage* page = mode == RunMode::Network ? lanSummary_ : copySummary_;
  ReportPanel* panel = page->Report();
  if (!panel) return;
  panel->Clear();
  // A worker still stopping may publish yet: the report is made once it has
  // ended (the list and the figures are cleared after it, in that order).
  RunWhenIdle([this, mode, panel] { ShowReport(mode, panel); });
}

// Runs through RunWhenIdle, so the worker no longer changes the list and figures. A task that
// listed nothing and left nothing out gets no report, and the panel stays as cleared.
void MainWindow::ShowReport(RunMode mode, ReportPanel* panel) {
  if (jobs_.Count() == 0 && jobs_.LeftOutEntries().empty()) return;
  if (!files) files = MakePosixFileLayer();
  const WizardTask picked = nav_->State().Task;
  ReportTask task;
  task.program = "gleaner " + VersionInfo.FileVersion;
  task.started = taskStarted_.empty() ? IsoTimeNow() : taskStarted_;
  task.runId = log_.RunId();  // the id the run log's line names
  if (task.runId.empty()) task.runId = task.started;
  task.pid = ::getpid();
  task.mode = mode == RunMode::Network ? RunMode::Network : RunMode::Copy;
  task.task = picked == WizardTask::Retry  ? "retry"
              : picked == WizardTask::Disc ? "cd"
              : mode == RunMode::Network   ? "net"
                                           : "copy";
  // A retry writes into the earlier copies, which need not share a folder, so its report gets no
  // destination.
  if (picked != WizardTask::Retry) task.destination = mode == RunMode::Network ? Settings.lan_directory : Settings.copy_directory;
  task.log = log_.Path();
  task.checksums = mode != RunMode::Network && Settings.checksum_list;
  const RunReport report = collector_->Build(task, jobs_, state_, state_.CancelRequested.load(), *files);
  // Beside the run log: a person finds it where the log is, a program in the same place.
  const size_t slash = task.log.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : task.log.substr(0, slash);
  panel->Show(report, SaveReport(report, folder));
}

void MainWindow::RetryCopy(const std::string& copy) {
  // The retry task with that copy, reached the way a person would: a new task, Retry, Next.
  nav_->NewTask(false);
  task_->Button(WizardTask::Retry)->click();
  next_->click();
  // Added after the new task is set up, because ResetRunView clears this page.
  retryCopies_->AddCopy(QFile::decodeName(QByteArray::fromStdString(copy)));
}

}  // namespace gleaner
