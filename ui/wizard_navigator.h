#pragma once
// The wizard's moves between pages: Navigate behind Back and Next, the checks
// made before a page may be left, the job-list build with its wait screen,
// and the hand-over to the run.
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/job_model.h"
#include "ui/wizard_task.h"

class QPushButton;
class QStackedWidget;

namespace gleaner {

struct BuiltList;
class CopyOptionsPage;
class JobListBuilder;
class RetryCopiesPage;
class MergeDestPage;
class MergeFilesPage;
class SourcePage;
class SummaryPage;
class TaskPage;
class WaitDialog;
class WaitScope;

// Page indexes of the stack `wizard`.
enum class WizardPage {
  Welcome = 0,
  Task = 1,
  Source = 2,
  CopyOptions = 3,
  LanOptions = 4,
  MergeDest = 5,
  CopyProgress = 6,
  LanProgress = 7,
  MergeProgress = 8,
  CopySummary = 9,
  MergeSummary = 10,
  MergeFiles = 11,
  LanSummary = 12,
  RetryCopies = 13,
};
// The index of the page in the stack.
constexpr int Index(WizardPage p) { return static_cast<int>(p); }

struct WizardState {
  // The page's index, except the merge file page (10) and the merge summary
  // (keeps the merge progress value 8); other code and the window's tests read it.
  // The retry copies page is 13.
  int WizardStep = 0;
  RunMode Mode = RunMode::Copy;
  WizardTask Task = WizardTask::Copy;
  bool FromCommandLine = false;

  void Choose(WizardTask task) {
    Task = task;
    Mode = ModeOf(task);
  }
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
    CopyOptionsPage* copyOptions = nullptr;
    RetryCopiesPage* retryCopies = nullptr;
    SummaryPage* copySummary = nullptr;
    SummaryPage* mergeSummary = nullptr;
    SummaryPage* lanSummary = nullptr;
    WaitDialog* waitScreen = nullptr;
    JobListBuilder* builder = nullptr;
    JobList* jobs = nullptr;
    RunState* state = nullptr;
  };

  WizardNavigator(QObject* parent, const Parts& parts);
  ~WizardNavigator() override;

  // The table Navigate reads: for each task its pages in order, the check
  // made when a page is left and the work done when one is reached.
  enum class Leave {
    None,
    TaskChoice,   // Next: the checked task button decides the task (and logs it); Back: the disc line
    Selection,    // something must be selected, unless the command line chose it
    BuildJobs,    // the job list is built off the UI thread, behind the wait screen (a disc task
                  // runs as a copy from here); the move goes on when it is built
    MergeRows,    // every checked merge row names an existing file (looked at off the UI thread)
    MergeChecks,  // the list built as BuildJobs; then two copies at least, an output name, consent to append
    RetryCopies,  // one earlier copy at least, each with its map and a readable source (off the UI thread)
  };
  enum class Arrive {
    None,
    NewTask,       // Next: the run view is cleared
    SourceRoot,    // the tree is rooted for the task
    CopyOptions,   // the options page with the destination
    RetryOptions,  // the options page without it (a retry writes into the copies)
    MergeName,     // Next: the output name comes from the first row
    Run,           // Next: the run starts
    CopySummary,
    LanSummary,
    MergeSummary,
  };
  enum class BackMove {
    Refused,       // Back does not leave the page
    Plain,         // to the previous page, nothing else
    LeaveTask,     // off the task page: the disc line, the drive panel hidden
    ReturnToTask,  // onto the task page: the run view cleared (a disc's tree back at the drives)
    RereadTask,    // onto the source page: the task buttons are read again
  };
  enum class Buttons { NextOnly, Both, KeepForRun, BackOnly };
  struct PageRow {
    int step;           // WizardStep while the page is shown
    WizardPage page;
    Leave leave;        // on Next (a refusal keeps the page)
    Arrive arrive;      // on reaching this page with Next
    BackMove back;      // on leaving this page with Back
    Buttons buttons;    // Back and Next once the page is reached
  };
  struct Route {
    const PageRow* rows;
    int count;
  };
  static Route RouteOf(WizardTask task);

  void Navigate(bool forward);
  // True while a move forward waits for its job list (or for an earlier
  // worker to end); Back and Next are off meanwhile.
  bool Busy() const { return wait_ != nullptr; }
  // Back: on a summary page a new task starts; elsewhere Navigate(false).
  void BackClicked();
  // A summary page's "Process a new task" (the counters each one clears differ).
  void NewTask(bool fromMergeSummary);
  // A task button was clicked.
  void TaskClicked(WizardTask task);
  // A task resumed from its journal (list already built): straight to its
  // progress page, and the run starts.
  void StartResumed(RunMode mode);

  WizardState& State() { return state_; }
  const WizardState& State() const { return state_; }

  // Hooks into the window.
  std::function<void(const std::string&)> writeLog;
  std::function<void()> resetRunView;
  // The summary of a copy or network task is about to show: its rescue report (before the list goes).
  std::function<void(RunMode)> buildReport;
  std::function<void()> startRun;
  std::function<void(RunMode)> clearFileList;  // empties the progress list of a mode
  // The task's bad ranges as "sectors (bytes)" (none: the engine's count of ranges is shown).
  std::function<QString()> badSectorsOfTask;
  // Runs the function once no worker of an earlier run is left (the job list
  // may change only then): at once, or later on the UI thread.
  std::function<void(std::function<void()>)> whenIdle;

  // The delay before the wait screen shows (tests shorten it).
  void SetWaitDelay(int ms) { waitDelay_ = std::chrono::milliseconds(ms); }
  std::chrono::milliseconds WaitDelay() const { return waitDelay_; }

 private:
  enum class Outcome { Go, Stay, Later };  // Later: the move goes on when its list is built
  void ShowPage(WizardPage page);
  void EnableButtons(bool back, bool next);
  Outcome LeaveForward(Leave check, int fromStep);
  void GoForwardFrom(int step);
  void ArriveForward(Arrive work);
  void MoveBack(BackMove move);
  void SetButtons(Buttons buttons);
  bool ChooseTask();
  void RereadTask();
  // Starts the wait (screen after the delay, its Cancel gives up) and then
  // start(generation): once no worker is left when idle (the job list may
  // change only then), else at once.
  void Wait(bool idle, const std::function<void(unsigned)>& start);
  void EndWait();
  void GiveUpWait();
  void BuildList(int fromStep);
  void ListBuilt(BuiltList& built, int fromStep);
  void BuildMergeList(int fromStep);
  void RetryCopiesCheck(int fromStep);
  void MergeFilesCheck(int fromStep);
  bool CheckMerge();
  void FillMergeSummary();
  void FillLanSummary();
  void FillCopySummary();
  void ShowMessage(const QString& text);

  Parts p_;
  WizardState state_;
  std::chrono::milliseconds waitDelay_{1000};
  std::unique_ptr<WaitScope> wait_;  // while a move forward waits
  unsigned generation_ = 0;          // of the move waited for: a later one or a Cancel makes it stale
  int leftOut_ = 0;                  // the task's left-out sources, for its summary
  QString badSectors_;               // and its bad sectors
};

}  // namespace gleaner
