#pragma once
// TMainForm: the wizard window. A thin frame: the pages, the navigation, the
// source selection and the run side are classes of their own; the form wires
// them together and owns the task's shared records.
#include <QWidget>

#include <functional>
#include <memory>

#include "engine/job_model.h"
#include "engine/run_control.h"
#include "engine/run_log.h"
#include "ui/option_pages.h"

class QPushButton;
class QStackedWidget;

namespace gleaner {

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
class TPreferencesForm;
class TWaitScreen;
class WelcomePage;
class WizardNavigator;

class TMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Shows the values of Settings in the option controls (after LoadSettings
  // and the destination defaults).
  void LoadOptionsFromSettings();
  // Hands the built task to the worker.
  void StartRun();
  // Clears the run view, the selection and the task's figures for a new task.
  void ResetRunView();
  // The options the engine reads, taken from Settings and the pages.
  JobSettings CurrentJobSettings() const;

  RunLog& Log() { return log_; }
  RunState& State() { return state_; }
  JobList& Jobs() { return jobs_; }
  WizardNavigator& Navigator() { return *nav_; }
  JobListBuilder& Builder() { return *builder_; }
  RunPages& Pages() { return *runPages_; }
  SourcePage& Source() { return *source_; }
  TWaitScreen& WaitScreen() { return *wait_; }
  QStackedWidget* Wizard() const { return wizard_; }
  // The preferences dialog (one for the whole run, made on first use).
  TPreferencesForm& Preferences();

  // Replaces the engine's start (tests); also the pickers of the Browse buttons.
  std::function<void(RunMode, const JobSettings&)> runStarter;
  FolderPicker folderPicker = DefaultFolderPicker();
  FilePicker filePicker = DefaultFilePicker();
  KeepClickHandler keepClicked;
  // The file layer the engine uses (the POSIX one unless replaced before a run).
  std::unique_ptr<FileLayer> files;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QWidget* BuildControlPanel();
  void SetCaption(const QString& caption);

  RunState state_;
  JobList jobs_;
  RunLog log_;
  std::unique_ptr<Waiter> waiter_;
  std::unique_ptr<RunController> controller_;

  LeftPanel* left_ = nullptr;
  QStackedWidget* wizard_ = nullptr;
  WelcomePage* welcome_ = nullptr;
  TaskPage* task_ = nullptr;
  SourcePage* source_ = nullptr;
  CopyOptionsPage* copyOptions_ = nullptr;
  LanOptionsPage* lanOptions_ = nullptr;
  MergeDestPage* mergeDest_ = nullptr;
  MergeFilesPage* mergeFiles_ = nullptr;
  SummaryPage* copySummary_ = nullptr;
  SummaryPage* mergeSummary_ = nullptr;
  SummaryPage* lanSummary_ = nullptr;
  RunPages* runPages_ = nullptr;
  TWaitScreen* wait_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  std::unique_ptr<JobListBuilder> builder_;
  WizardNavigator* nav_ = nullptr;
  TPreferencesForm* prefs_ = nullptr;
};

}  // namespace gleaner
