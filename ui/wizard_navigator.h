#pragma once
// The wizard's moves between pages: Navigate behind Back and Next, the checks
// made before a page may be left, the job-list build with its wait screen,
// and the hand-over to the run.
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>

#include "engine/job_model.h"

class QPushButton;
class QStackedWidget;

namespace gleaner {

class JobListBuilder;
class MergeDestPage;
class MergeFilesPage;
class SourcePage;
class SummaryPage;
class TaskPage;
class TWaitScreen;

// Page indexes of the stack `wizard`.
enum WizardPage {
  pgWelcome = 0,
  pgTask = 1,
  pgSource = 2,
  pgCopyOptions = 3,
  pgLanOptions = 4,
  pgMergeDest = 5,
  pgCopyProgress = 6,
  pgLanProgress = 7,
  pgMergeProgress = 8,
  pgCopySummary = 9,
  pgMergeSummary = 10,
  pgMergeFiles = 11,
  pgLanSummary = 12,
};

struct WizardState {
  int WizardStep = 0;
  RunMode Mode = rmCopy;
  bool FromCommandLine = false;
};

class WizardNavigator : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    QStackedWidget* wizard = nullptr;
    QPushButton* back = nullptr;
    QPushButton* next = nullptr;
    TaskPage* task = nullptr;
    SourcePage* source = nullptr;
    MergeFilesPage* mergeFiles = nullptr;
    MergeDestPage* mergeDest = nullptr;
    SummaryPage* copySummary = nullptr;
    SummaryPage* mergeSummary = nullptr;
    SummaryPage* lanSummary = nullptr;
    TWaitScreen* waitScreen = nullptr;
    JobListBuilder* builder = nullptr;
    JobList* jobs = nullptr;
    RunState* state = nullptr;
  };

  WizardNavigator(QObject* parent, const Parts& parts);

  void Navigate(bool forward);
  // Back: on a summary page a new task starts; elsewhere Navigate(false).
  void BackClicked();
  // A summary page's "Process a new task" (the counters each one clears differ).
  void NewTask(bool fromMergeSummary);
  // A task button was clicked.
  void TaskClicked(RunMode mode);
  // A task resumed from its journal (list already built): straight to its
  // progress page, and the run starts.
  void StartResumed(RunMode mode);

  WizardState& State() { return state_; }
  const WizardState& State() const { return state_; }

  // Hooks into the window.
  std::function<void(const std::string&)> writeLog;
  std::function<void()> resetRunView;
  std::function<void()> startRun;
  std::function<void(RunMode)> clearFileList;  // empties the progress list of a mode
  // Waits until no worker of an earlier run is left (the job list may change
  // only then); false when the user gave up waiting.
  std::function<bool()> waitForWorker;

  // The delay before the wait screen shows (tests shorten it).
  void SetWaitDelay(int ms) { waitFileList_.setInterval(ms); }

 private:
  void ShowPage(int index);
  void EnableButtons(bool back, bool next);
  bool MergeFilesCheck();
  bool BuildCopyList();
  bool CheckMerge();
  void FillMergeSummary();
  void FillLanSummary();
  void FillCopySummary();
  void ShowMessage(const QString& text);

  Parts p_;
  WizardState state_;
  QTimer waitFileList_;
};

}  // namespace gleaner
