/*
 * Moves the wizard between its pages by route tables, one for each task, whose rows hold a page's
 * step, checks and buttons. Navigate finds the row of the current step. Going forward,
 * LeaveForward either answers at once or starts background work whose callback calls
 * GoForwardFrom, and ArriveForward then prepares the next page. Wait, EndWait and GiveUpWait
 * enclose that work, and a generation number lets late results be recognised and dropped. The step
 * in state_ and the page on screen have to change together.
 */
#include "ui/wizard_navigator.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

#include <optional>

#include "engine/file_layer.h"
#include "engine/retry_job_list.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "settings/settings.h"
#include "ui/job_list_builder.h"
#include "ui/message_service.h"
#include "ui/option_pages.h"
#include "ui/retry_copies_page.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "ui/summary_pages.h"
#include "ui/wait_dialog.h"
#include "ui/wizard_pages.h"
#include "util/utils.h"

namespace gleaner {

namespace {
QString Tr(const Message& m) { return QString::fromStdString(TranslatedText(m)); }
std::string CaptionLine(const QRadioButton* b) { return b->text().toStdString() + ":"; }
}  // namespace

WizardNavigator::WizardNavigator(QObject* parent, const Parts& parts) : QObject(parent), p_(parts) {}

WizardNavigator::~WizardNavigator() = default;

void WizardNavigator::ShowPage(WizardPage page) { p_.wizard->setCurrentIndex(Index(page)); }

void WizardNavigator::EnableButtons(bool back, bool next) {
  p_.back->setEnabled(back);
  p_.next->setEnabled(next);
}

void WizardNavigator::ShowMessage(const QString& text) {
  Messages().Show(p_.wizard->window(), "Gleaner 2", text, MessageService::Buttons::Ok,
                  MessageService::Icon::Information);
}

void WizardNavigator::TaskClicked(WizardTask task) { state_.Choose(task); }

// Every checked merge row names an existing file: looked at on the builder's
// thread (a copy on a share that went away would hold the window).
void WizardNavigator::MergeFilesCheck(int fromStep) {
  // Paths and row numbers are copied out of the widgets here, because the check runs on another
  // thread, where widgets must not be touched.
  std::vector<std::string> paths;
  std::vector<int> rows;
  for (int row = 0; row < MergeFilesPage::kRows; ++row) {
    if (!p_.mergeFiles->Box(row)->isChecked()) continue;
    rows.push_back(row);
    paths.push_back(QFile::encodeName(p_.mergeFiles->Edit(row)->text()).toStdString());
  }
  Wait(false, [this, fromStep, paths, rows](unsigned generation) {
    p_.builder->Start(
        [paths](BuiltList& b, const JobListHooks& hooks) {
          for (size_t i = 0; i < paths.size() && !hooks.cancelled(); ++i) {
            struct stat st {};
            // An empty name, a failed stat or anything but a regular file, such as a folder,
            // refuses the row. stat follows links, so a link to a regular file passes.
            if (paths[i].empty() || ::stat(paths[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
              b.refusedRow = static_cast<int>(i);
              break;
            }
          }
          // A refused row still counts as finished. Only a cancelled check does not, and it ends
          // without a message.
          b.finished = !hooks.cancelled();
        },
        [this, generation, fromStep, rows](BuiltList& built) {
          // A different number means this wait was given up or replaced by a newer one, so its
          // result must not touch the buttons or the page.
          if (generation != generation_) return;
          EndWait();
          EnableButtons(true, true);
          if (!built.finished) return;
          if (built.refusedRow < 0) return GoForwardFrom(fromStep);
          // refusedRow counts the checked rows only. With boxes 0, 2 and 3 checked and the second
          // file missing it is 1, and rows[1] leads back to box 2.
          const int row = rows[static_cast<size_t>(built.refusedRow)];
          const QString caption = p_.mergeFiles->Box(row)->text();
          Messages().Show(p_.wizard->window(), caption + ": " + p_.mergeFiles->Edit(row)->text(),
                          caption + " " + Tr(msg::Error), MessageService::Buttons::Ok, MessageService::Icon::Error);
        });
  });
}

// Every earlier copy is looked at again, on the builder's thread: a map may
// have gone since it was added, and a source may lie on a share.
void WizardNavigator::RetryCopiesCheck(int fromStep) {
  const std::vector<RetryCopy> copies = p_.retryCopies->Copies();
  // Answered before Wait, while the buttons and the generation are untouched, so nothing has to be
  // undone.
  if (copies.empty()) {
    ShowMessage(Tr(msg::RetryNoCopies));
    return;
  }
  Wait(false, [this, fromStep, copies](unsigned generation) {
    p_.builder->Start(
        [copies](BuiltList& b, const JobListHooks& hooks) {
          auto files = MakePosixFileLayer();
          for (const RetryCopy& c : copies) {
            // Returning here skips setting finished, which the callback takes as a cancelled
            // check: it enables the buttons and stays on the page.
            if (hooks.cancelled()) return;
            b.refused = CheckRetryCopy(*files, c);
            // Stops at the first refusal, so b.refused describes that copy; after a full pass it
            // holds None.
            if (b.refused.refusal != RetryRefusal::None) break;
          }
          b.finished = true;
        },
        [this, generation, fromStep](BuiltList& built) {
          if (generation != generation_) return;
          EndWait();
          EnableButtons(true, true);
          if (!built.finished) return;
          if (built.refused.refusal == RetryRefusal::None) return GoForwardFrom(fromStep);
          Messages().Show(p_.wizard->window(), "Gleaner 2", RetryCopiesPage::RefusalText(built.refused),
                          MessageService::Buttons::Ok, MessageService::Icon::Error);
        });
  });
}

// At least two copies, an output name, and consent to append.
bool WizardNavigator::CheckMerge() {
  // Undoes a failed check: it sets the step, changes the page if one is given, and empties the
  // list, which BuildMergeList had already filled by adopting the jobs.
  auto refuse = [this](int step, std::optional<WizardPage> page) {
    state_.WizardStep = step;
    if (page) ShowPage(*page);
    if (clearFileList) clearFileList(RunMode::Merge);
    p_.jobs->Clear();
    return false;
  };
  // Counts the jobs in the adopted list, not the checked boxes on the page.
  if (p_.jobs->Count() < 2) {
    ShowMessage(Tr(msg::MergeMsg));
    // Step 10 is the file page, one row before the destination page, so the user lands where more
    // files can be chosen.
    return refuse(10, WizardPage::MergeFiles);
  }
  const QString name = p_.mergeDest->EditName()->text();
  if (name.isEmpty()) {
    ShowMessage(Tr(msg::MergeFileName));
    return refuse(5, std::nullopt);
  }
  const QString out = QString::fromStdString(Settings.split_directory) + "/" + name;
  // The question comes only if the output already exists. Declining it keeps step 5, whose page is
  // still on screen.
  if (QFileInfo::exists(out) &&
      !Messages().Show(p_.wizard->window(), Tr(msg::ConfirmCaption), Tr(msg::MergeAppending),
                       MessageService::Buttons::OkCancel, MessageService::Icon::Question)) {
    return refuse(5, std::nullopt);
  }
  return true;
}

void WizardNavigator::FillMergeSummary() {
  p_.mergeSummary->Counter(0)->setText(QString::number(p_.state->FilesMerged.load()));
  p_.mergeSummary->Counter(1)->setText(QString::fromStdString(FormatSize(p_.state->ExportBytes.load())));
}

void WizardNavigator::FillLanSummary() {
  p_.lanSummary->Counter(0)->setText(QString::number(p_.state->FilesCopied.load()));
  p_.lanSummary->Counter(1)->setText(QString::number(p_.state->NetworkErrors.load()));
  p_.lanSummary->Counter(2)->setText(QString::number(leftOut_));
}

// Reads leftOut_ and badSectors_ as ArriveForward saved them. An empty badSectors_ falls back to
// the engine's own count.
void WizardNavigator::FillCopySummary() {
  p_.copySummary->Counter(0)->setText(QString::number(p_.state->FilesCopied.load()));
  p_.copySummary->Counter(1)->setText(QString::number(p_.state->FilesWithBadSectors.load()));
  // Sectors and bytes, as the progress page counted them: the engine counts ranges.
  p_.copySummary->Counter(2)->setText(badSectors_.isEmpty() ? QString::number(p_.state->BadSectors.load()) : badSectors_);
  p_.copySummary->Counter(3)->setText(QString::number(leftOut_));
}

// A retry cannot be recovered from its mode: ModeOf turns Retry into RunMode::Copy, and this turns
// that into the plain Copy task.
WizardTask TaskOf(RunMode mode) {
  switch (mode) {
    case RunMode::CD: return WizardTask::Disc;
    case RunMode::Network: return WizardTask::Network;
    case RunMode::Merge: return WizardTask::Merge;
    default: return WizardTask::Copy;
  }
}

RunMode ModeOf(WizardTask task) {
  switch (task) {
    case WizardTask::Disc: return RunMode::CD;
    case WizardTask::Network: return RunMode::Network;
    case WizardTask::Merge: return RunMode::Merge;
    case WizardTask::Copy:
    case WizardTask::Retry: break;
  }
  return RunMode::Copy;
}

namespace {
using Row = WizardNavigator::PageRow;
using L = WizardNavigator::Leave;
using A = WizardNavigator::Arrive;
using B = WizardNavigator::BackMove;
using Btn = WizardNavigator::Buttons;

// The fields are, in order: step, page, check on leaving forward, work on arriving forward, move
// on going back, and buttons set on arrival. It is row 0 of each route, so Back ends here.
constexpr Row kWelcome{0, WizardPage::Welcome, L::None, A::None, B::Refused, Btn::NextOnly};
// Row 1 in all five routes. This shared position lets the task change while the page is being
// left.
constexpr Row kTask{1, WizardPage::Task, L::TaskChoice, A::NewTask, B::LeaveTask, Btn::Both};

// A copy passes through steps 0, 1, 2, 3, 6 and 9. The step numbers are labels; the order of the
// rows alone decides which page comes next.
constexpr Row kCopyRoute[] = {
    kWelcome,
    kTask,
    {2, WizardPage::Source, L::Selection, A::SourceRoot, B::ReturnToTask, Btn::Both},
    {3, WizardPage::CopyOptions, L::BuildJobs, A::CopyOptions, B::RereadTask, Btn::Both},
    {6, WizardPage::CopyProgress, L::None, A::Run, B::Refused, Btn::KeepForRun},
    {9, WizardPage::CopySummary, L::None, A::CopySummary, B::Refused, Btn::BackOnly},
};
// The drive scan roots the tree when the task page is left; the options run as a copy.
constexpr Row kDiscRoute[] = {
    kWelcome,
    kTask,
    {2, WizardPage::Source, L::Selection, A::None, B::ReturnToTask, Btn::Both},
    {3, WizardPage::CopyOptions, L::BuildJobs, A::CopyOptions, B::Plain, Btn::Both},
    {6, WizardPage::CopyProgress, L::None, A::Run, B::Refused, Btn::KeepForRun},
    {9, WizardPage::CopySummary, L::None, A::CopySummary, B::Refused, Btn::BackOnly},
};
// Options, progress and summary have their own steps here: 4, 7 and 12. Going back from the
// options reads the task buttons again.
constexpr Row kNetworkRoute[] = {
    kWelcome,
    kTask,
    {2, WizardPage::Source, L::Selection, A::SourceRoot, B::ReturnToTask, Btn::Both},
    {4, WizardPage::LanOptions, L::BuildJobs, A::None, B::RereadTask, Btn::Both},
    {7, WizardPage::LanProgress, L::None, A::Run, B::Refused, Btn::KeepForRun},
    {12, WizardPage::LanSummary, L::None, A::LanSummary, B::Refused, Btn::BackOnly},
};
// The merge summary keeps the progress page's step.
constexpr Row kMergeRoute[] = {
    kWelcome,
    kTask,
    {10, WizardPage::MergeFiles, L::MergeRows, A::None, B::Plain, Btn::Both},
    {5, WizardPage::MergeDest, L::MergeChecks, A::MergeName, B::Plain, Btn::Both},
    {8, WizardPage::MergeProgress, L::None, A::Run, B::Refused, Btn::KeepForRun},
    {8, WizardPage::MergeSummary, L::None, A::MergeSummary, B::Refused, Btn::BackOnly},
};

// A retry reads again what earlier copies miss, with the damaged-drive options.
constexpr Row kRetryRoute[] = {
    kWelcome,
    kTask,
    {13, WizardPage::RetryCopies, L::RetryCopies, A::None, B::Plain, Btn::Both},
    {3, WizardPage::CopyOptions, L::BuildJobs, A::RetryOptions, B::Plain, Btn::Both},
    {6, WizardPage::CopyProgress, L::None, A::Run, B::Refused, Btn::KeepForRun},
    {9, WizardPage::CopySummary, L::None, A::CopySummary, B::Refused, Btn::BackOnly},
};

// The row count comes from the array's type, so adding a row to a table needs no second change.
// The route refers to the table, which lives as long as the program.
template <size_t N>
constexpr WizardNavigator::Route RouteFrom(const Row (&rows)[N]) {
  return {rows, static_cast<int>(N)};
}

// The first row of the step: the merge progress comes before its summary.
int RowOfStep(const WizardNavigator::Route& route, int step) {
  // In the merge route step 8 stands in rows 4 and 5. The search returns 4, so going forward from
  // the progress page reaches the summary in row 5. An unknown step gives -1, on which both
  // callers return without moving.
  for (int i = 0; i < route.count; ++i)
    if (route.rows[i].step == step) return i;
  return -1;
}
}  // namespace

// Copy is answered after the switch, so it is also the fallback.
WizardNavigator::Route WizardNavigator::RouteOf(WizardTask task) {
  switch (task) {
    case WizardTask::Disc: return RouteFrom(kDiscRoute);
    case WizardTask::Network: return RouteFrom(kNetworkRoute);
    case WizardTask::Merge: return RouteFrom(kMergeRoute);
    case WizardTask::Retry: return RouteFrom(kRetryRoute);
    case WizardTask::Copy: break;
  }
  return RouteFrom(kCopyRoute);
}

void WizardNavigator::Navigate(bool forward) {
  if (Busy()) return;
  Route route = RouteOf(state_.Task);
  const int at = RowOfStep(route, state_.WizardStep);
  if (at < 0) return;
  // The row lies in a fixed table, so this reference stays good even when MoveBack changes the
  // task below.
  const Row& from = route.rows[at];

  if (!forward) {
    if (at == 0 || from.back == B::Refused) return;
    // On the copy route, Back from step 3 finds row 3 and goes to row 2, the source page with step
    // 2.
    const Row& to = route.rows[at - 1];
    // These two moves may choose another task and run before the step changes. ReturnToTask comes
    // after ShowPage instead. In either case the target row is the one found in the route as it
    // was on entry.
    if (from.back == B::LeaveTask || from.back == B::RereadTask) MoveBack(from.back);
    state_.WizardStep = to.step;
    SetButtons(to.buttons);
    ShowPage(to.page);
    if (from.back == B::ReturnToTask) MoveBack(from.back);
    return;
  }

  if (at + 1 >= route.count) return;
  // Stay and Later both end the click here. For Later, the callback of the started work calls
  // GoForwardFrom once its result is accepted.
  if (LeaveForward(from.leave, from.step) == Outcome::Go) GoForwardFrom(from.step);
}

void WizardNavigator::GoForwardFrom(int step) {
  // Leaving the task page may have chosen another task: its route goes on from the same row.
  const Route route = RouteOf(state_.Task);
  // Leaving step 1 with Merge chosen finds row 1 of the merge route, so the next step is 10; for a
  // copy it would be 2.
  const int here = RowOfStep(route, step);
  if (here < 0 || here + 1 >= route.count) return;
  const Row& to = route.rows[here + 1];
  state_.WizardStep = to.step;
  SetButtons(to.buttons);
  // Runs before the page is shown, so a summary appears with its numbers already in place, and
  // after SetButtons, so startRun has the last word on the buttons.
  ArriveForward(to.arrive);
  ShowPage(to.page);
  if (to.arrive == A::NewTask && resetRunView) resetRunView();
}

WizardNavigator::Outcome WizardNavigator::LeaveForward(Leave check, int fromStep) {
  auto go = [](bool ok) { return ok ? Outcome::Go : Outcome::Stay; };
  switch (check) {
    case L::None: return Outcome::Go;
    case L::TaskChoice: return go(ChooseTask());
    case L::Selection:
      // A task from the command line passes without any path checked in the tree.
      if (state_.FromCommandLine || !p_.source->Tree()->CheckedPaths().isEmpty()) return Outcome::Go;
      EnableButtons(true, true);
      ShowMessage(Tr(msg::SelectFilesMsg));
      return Outcome::Stay;
    case L::BuildJobs:
      // Only the mode changes. The task remains Disc, so the disc route still leads on to progress
      // and summary.
      if (state_.Mode == RunMode::CD) state_.Mode = RunMode::Copy;  // a disc is copied as a damaged drive
      BuildList(fromStep);
      return Outcome::Later;
    case L::MergeRows:
      MergeFilesCheck(fromStep);
      return Outcome::Later;
    case L::MergeChecks:
      BuildMergeList(fromStep);
      return Outcome::Later;
    case L::RetryCopies:
      RetryCopiesCheck(fromStep);
      return Outcome::Later;
  }
  return Outcome::Stay;
}

void WizardNavigator::ArriveForward(Arrive work) {
  switch (work) {
    case A::None:
    case A::NewTask:  // after the page shows
      break;
    case A::SourceRoot:
      // A command-line task keeps the tree as it stands.
      if (state_.FromCommandLine) break;
      if (state_.Mode == RunMode::Copy) p_.source->Tree()->RootAtDrives();
      if (state_.Mode == RunMode::Network) p_.source->Tree()->RootAtNetwork();
      break;
    case A::CopyOptions:
    case A::RetryOptions:
      p_.copyOptions->ShowForRetry(work == A::RetryOptions);
      break;
    case A::MergeName:
      // Proposes the bare file name of the first row: /data/part1.avi gives part1.avi.
      p_.mergeDest->EditName()->setText(QFileInfo(p_.mergeFiles->Edit(0)->text()).fileName());
      break;
    case A::Run:
      if (startRun) startRun();
      break;
    case A::CopySummary:
      if (buildReport) buildReport(RunMode::Copy);
      leftOut_ = static_cast<int>(p_.jobs->LeftOutEntries().size());
      // Asked for before resetRunView, so the text is taken while the run view still holds the
      // finished task; FillCopySummary uses the saved copy after the reset.
      badSectors_ = badSectorsOfTask ? badSectorsOfTask() : QString();
      if (resetRunView) resetRunView();
      FillCopySummary();
      break;
    case A::LanSummary:
      if (buildReport) buildReport(RunMode::Network);
      leftOut_ = static_cast<int>(p_.jobs->LeftOutEntries().size());
      FillLanSummary();
      if (resetRunView) resetRunView();
      break;
    case A::MergeSummary:
      FillMergeSummary();
      if (resetRunView) resetRunView();
      break;
  }
}

void WizardNavigator::MoveBack(BackMove move) {
  switch (move) {
    case B::Refused:
    case B::Plain: break;
    case B::LeaveTask:
      // Going back to the welcome page also records a checked disc button, as ChooseTask does, but
      // without scanning for a drive.
      if (p_.task->Button(RunMode::CD)->isChecked()) {
        state_.Choose(WizardTask::Disc);
        if (writeLog) writeLog(CaptionLine(p_.task->Button(RunMode::CD)));
      }
      p_.source->HidePanelCD();
      break;
    case B::ReturnToTask:
      // For a disc task the drive scan had rooted the tree, so it is set back to the drives when
      // the user returns to the task page.
      if (state_.Mode == RunMode::CD) p_.source->Tree()->RootAtDrives();
      if (resetRunView) resetRunView();
      break;
    case B::RereadTask: RereadTask(); break;
  }
}

void WizardNavigator::SetButtons(Buttons buttons) {
  switch (buttons) {
    case Btn::NextOnly: EnableButtons(false, true); break;
    case Btn::Both: EnableButtons(true, true); break;
    case Btn::KeepForRun: break;  // the run disables both and enables Next at its end
    case Btn::BackOnly: EnableButtons(true, false); break;
  }
}

// Leaving the task page: a checked disc button makes a disc task, which needs
// a drive (none: the page stays, silently); otherwise the task buttons decide.
bool WizardNavigator::ChooseTask() {
  if (p_.task->Button(RunMode::CD)->isChecked()) {
    state_.Choose(WizardTask::Disc);
    if (writeLog) writeLog(CaptionLine(p_.task->Button(RunMode::CD)));
  }
  // Tests the mode rather than the button, so a disc mode that was set earlier is scanned as well.
  // The scan's answer decides whether the page may be left.
  if (state_.Mode == RunMode::CD) return p_.source->ScanCdDrives();
  p_.source->HidePanelCD();
  RereadTask();
  return true;
}

// The task buttons, read on every arrival at the source page, each time with
// the task's caption in the log (the command line's choice stands).
void WizardNavigator::RereadTask() {
  if (state_.FromCommandLine) return;
  // The first checked button wins. The disc button is not in this list because its callers handle
  // it apart; with none of these four checked, the earlier choice stays.
  for (WizardTask t : {WizardTask::Copy, WizardTask::Network, WizardTask::Merge, WizardTask::Retry}) {
    if (p_.task->Button(t)->isChecked()) {
      state_.Choose(t);
      if (writeLog) writeLog(CaptionLine(p_.task->Button(t)));
      return;
    }
  }
}

// Encloses background work: it turns the buttons off, raises the generation, arms the wait screen
// to appear after waitDelay_ and hands the new number to start, whose callback compares it later.
// With idle set, the start goes through whenIdle if that is provided.
void WizardNavigator::Wait(bool idle, const std::function<void(unsigned)>& start) {
  EnableButtons(false, false);
  const unsigned generation = ++generation_;
  JobListBuilder* builder = p_.builder;
  wait_ = std::make_unique<WaitScope>(*p_.waitScreen, waitDelay_, [builder] { return builder->Listed(); },
                                      [this] { GiveUpWait(); });
  auto go = [this, generation, start] {
    // whenIdle may call this after the user has cancelled. The number no longer matches then, and
    // nothing is started.
    if (generation == generation_) start(generation);
  };
  if (idle && whenIdle)
    whenIdle(go);
  else
    go();
}

// Destroying the scope hides the wait screen and disconnects its Cancel from this navigator.
void WizardNavigator::EndWait() { wait_.reset(); }

// The wait screen's Cancel: the page stays, and the build (or the wait for
// a stopping worker) is dropped, whatever it still does.
void WizardNavigator::GiveUpWait() {
  // Raised first, so results still on their way are ignored: work that was handed 7 finds 8 here
  // and its callback returns.
  ++generation_;
  p_.builder->Abandon();
  EndWait();
  EnableButtons(true, true);
}

void WizardNavigator::BuildList(int fromStep) {
  // Waits for idle because the start empties the job list, which a stopping worker may still be
  // using.
  Wait(true, [this, fromStep](unsigned generation) {
    if (clearFileList) clearFileList(state_.Mode);
    p_.jobs->Clear();
    auto done = [this, generation, fromStep](BuiltList& built) {
      if (generation == generation_) ListBuilt(built, fromStep);
    };
    // A retry takes its list from the earlier copies, so the source tree is not read.
    if (state_.Task == WizardTask::Retry) return p_.builder->StartRetry(p_.retryCopies->Copies(), done);
    std::vector<std::string> checked;
    // The paths are turned into the file system's byte encoding before they leave Qt.
    for (const QString& s : p_.source->Tree()->CheckedPaths()) checked.push_back(QFile::encodeName(s).toStdString());
    p_.builder->StartCopy(state_.Mode, std::move(checked), SourceList::CheckedTree, done);
  });
}

// The caller has already compared the generation. On success the buttons stay off, because the
// next row is KeepForRun and leaves them to the run.
void WizardNavigator::ListBuilt(BuiltList& built, int fromStep) {
  EndWait();
  if (!built.finished) return EnableButtons(true, true);
  if (state_.Task == WizardTask::Retry && built.refused.refusal != RetryRefusal::None) {
    // The copies changed behind the page's back since it was left.
    EnableButtons(true, true);
    Messages().Show(p_.wizard->window(), "Gleaner 2", RetryCopiesPage::RefusalText(built.refused),
                    MessageService::Buttons::Ok, MessageService::Icon::Error);
    return;
  }
  // Adopted only once the build has finished and no copy was refused; until then the list stays as
  // empty as BuildList left it.
  p_.builder->Adopt(built);
  GoForwardFrom(fromStep);
}

void WizardNavigator::BuildMergeList(int fromStep) {
  Wait(true, [this, fromStep](unsigned generation) {
    if (clearFileList) clearFileList(RunMode::Merge);
    p_.jobs->Clear();
    p_.builder->StartMerge(p_.mergeFiles->CheckedFiles(), [this, generation, fromStep](BuiltList& built) {
      if (generation != generation_) return;
      EndWait();
      // Enabled before CheckMerge, because a failed check leaves the user on a page where both
      // buttons are needed.
      EnableButtons(true, true);
      if (!built.finished) return;
      p_.builder->Adopt(built);
      // Has to follow Adopt, since the check counts the jobs in the list.
      if (CheckMerge()) GoForwardFrom(fromStep);
    });
  });
}

void WizardNavigator::BackClicked() {
  const int page = p_.wizard->currentIndex();
  // The summary rows refuse to go back, so Navigate would do nothing for them. Back starts over at
  // the task page instead, and since one branch serves all three summaries, it clears the copy,
  // network and merge counters together.
  if (page == Index(WizardPage::CopySummary) || page == Index(WizardPage::MergeSummary) || page == Index(WizardPage::LanSummary)) {
    RunState& s = *p_.state;
    s.FilesWithBadSectors = 0;
    s.SourcesNotExamined = 0;
    s.BadSectors = 0;
    s.NetworkErrors = 0;
    s.ExportBytes = 0;
    s.MergeSkippedBytes = 0;
    s.FilesCopied = 0;
    s.FilesMerged = 0;
    ShowPage(WizardPage::Task);
    state_.WizardStep = 1;
    EnableButtons(true, true);
    return;
  }
  Navigate(false);
}

// Enters the route at the progress page and skips its checks and the list build, so the job list
// must be ready before the call. Choosing the task selects the route that later leads to the
// matching summary.
void WizardNavigator::StartResumed(RunMode mode) {
  state_.Choose(TaskOf(mode));
  state_.FromCommandLine = false;
  const WizardPage progress = mode == RunMode::Network ? WizardPage::LanProgress : WizardPage::CopyProgress;
  state_.WizardStep = Index(progress);
  EnableButtons(false, false);
  ShowPage(progress);
  if (startRun) startRun();
}

// Clears the counters that belong to the finished kind of task, then the two file counts in either
// case. The task choice is left alone; it is read again when the user leaves the task page.
void WizardNavigator::NewTask(bool fromMergeSummary) {
  RunState& s = *p_.state;
  if (fromMergeSummary) {
    s.ExportBytes = 0;
    s.MergeSkippedBytes = 0;
  } else {
    s.FilesWithBadSectors = 0;
    s.SourcesNotExamined = 0;
    s.BadSectors = 0;
    s.NetworkErrors = 0;
  }
  s.FilesCopied = 0;
  s.FilesMerged = 0;
  ShowPage(WizardPage::Task);
  state_.WizardStep = 1;
  EnableButtons(true, true);
}

}  // namespace gleaner
