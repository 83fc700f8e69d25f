#pragma once
// MainWindow: the wizard window. A thin frame: the pages, the navigation, the
// source selection and the run side are classes of their own; the form wires
// them together and owns the task's shared records.
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "engine/job_model.h"
#include "engine/run_control.h"
#include "engine/run_journal.h"
#include "engine/run_log.h"
#include "ui/option_pages.h"
#include "ui/retry_copies_page.h"

class QPushButton;
class QTimer;
class QUrl;
class QStackedWidget;

namespace gleaner {

class DesktopSession;
class RunReportCollector;

class CopyOptionsPage;
class JobListBuilder;
class LanOptionsPage;
class LeftPanel;
class MergeDestPage;
class MergeFilesPage;
class RunPages;
class SourcePage;
class SummaryPage;
class TaskPage;
class PreferencesDialog;
class WaitDialog;
class TaskJournal;
class WelcomePage;
class WizardNavigator;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Shows the values of Settings in the option controls (after LoadSettings
  // and the destination defaults).
  void LoadOptionsFromSettings();
  // Hands the built task to the worker.
  void StartRun();
  // Clears the run view, the selection and the task's figures for a new task.
  // The job list and the run figures are cleared once no worker is left.
  void ResetRunView();
  // True while a worker (also a cancelled one that is still stopping) exists.
  bool WorkerBusy() const;
  // Runs fn now when no worker is left, else on the UI thread as soon as the
  // last one has ended (in the order given).
  void RunWhenIdle(std::function<void()> fn);
  // The options the engine reads, taken from Settings and the pages.
  JobSettings CurrentJobSettings() const;
  // At start-up: when a copy task's journal says it was cut short, offers
  // to resume it (Resume / Not now / Discard). Returns the button chosen
  // (-1: nothing to offer).
  int OfferInterruptedTask();
  // Builds the task of a journal again and applies what it records, off the
  // UI thread behind the wait screen, then starts it on the copy progress
  // page: done(true) then; done(false, why) when it cannot (why empty: the
  // user gave up waiting, or nothing to say).
  void ResumeTask(const JournalContents& journal, std::function<void(bool started, const std::string& why)> done = {});
  // Why a journal's task cannot be resumed now (empty: it can be tried).
  std::string ResumeProblem(const JournalContents& journal) const;
  // The journal of the window's copy task.
  TaskJournal& Journal() { return *journal_; }
  // The command line's items (the arguments after the program name): with
  // any, the source page of the copy or network task opens with them checked.
  void ApplyCommandLine(const QStringList& args);

  RunLog& Log() { return log_; }
  RunState& State() { return state_; }
  JobList& Jobs() { return jobs_; }
  WizardNavigator& Navigator() { return *nav_; }
  JobListBuilder& Builder() { return *builder_; }
  RunPages& Pages() { return *runPages_; }
  SourcePage& Source() { return *source_; }
  WaitDialog& WaitScreen() { return *wait_; }
  QStackedWidget* Wizard() const { return wizard_; }
  // The preferences dialog (one for the whole run, made on first use).
  PreferencesDialog& Preferences();

  // Replaces the engine's start (tests); also the pickers of the Browse buttons.
  std::function<void(RunMode, const JobSettings&)> runStarter;
  FolderPicker folderPicker = DefaultFolderPicker();
  FilePicker filePicker = DefaultFilePicker();
  FilesPicker filesPicker = DefaultFilesPicker();
  KeepClickHandler keepClicked;
  // Opens a folder, a file or a web page with the desktop's program for it.
  std::function<void(const QUrl&)> openUrl;
  // The file layer the engine uses (the POSIX one unless replaced before a
  // run); shared with a resume's checks, which may outlive the window.
  std::shared_ptr<FileLayer> files;


 signals:
  // The window was closed and no worker is left: the program may end.
  void finished();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  bool realFiles_ = false;  // files is the POSIX layer this window made
  void RunIdleActions();
  QWidget* BuildControlPanel();
  void ConnectSummary(SummaryPage* page);
  void ShowAbout();
  void SetCaption(const QString& caption);

  RunState state_;
  JobList jobs_;
  RunLog log_;
  std::unique_ptr<Waiter> waiter_;
  std::unique_ptr<RunController> controller_;
  // Gone before the job list it samples.
  std::unique_ptr<TaskJournal> journal_;
  DesktopSession* desktop_ = nullptr;
  std::unique_ptr<RunReportCollector> collector_;  // notes what the rescue report needs from the run events
  std::string taskStarted_;                        // when the task's first run started (ISO 8601)
  void BuildReport(RunMode mode);
  void ShowReport(RunMode mode, class ReportPanel* panel);
  void RetryCopy(const std::string& copy);  // awake while a run reads; a notification after a long one
  // The task a Resume builds again: its sources and options stand in for the pages'.
  std::unique_ptr<JournalTask> resumed_;
  std::vector<std::function<void()>> idleActions_;
  QTimer* idleWatch_ = nullptr;
  bool closed_ = false;
  std::string retriedFolder_;  // the folder of a retry's first copy (the summary's Explore)

  LeftPanel* left_ = nullptr;
  QStackedWidget* wizard_ = nullptr;
  WelcomePage* welcome_ = nullptr;
  TaskPage* task_ = nullptr;
  SourcePage* source_ = nullptr;
  CopyOptionsPage* copyOptions_ = nullptr;
  LanOptionsPage* lanOptions_ = nullptr;
  MergeDestPage* mergeDest_ = nullptr;
  MergeFilesPage* mergeFiles_ = nullptr;
  RetryCopiesPage* retryCopies_ = nullptr;
  SummaryPage* copySummary_ = nullptr;
  SummaryPage* mergeSummary_ = nullptr;
  SummaryPage* lanSummary_ = nullptr;
  RunPages* runPages_ = nullptr;
  WaitDialog* wait_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  std::unique_ptr<JobListBuilder> builder_;
  WizardNavigator* nav_ = nullptr;
  PreferencesDialog* prefs_ = nullptr;
};

}  // namespace gleaner
