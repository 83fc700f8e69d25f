#include "ui/wizard_navigator.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "settings/settings.h"
#include "ui/job_list_builder.h"
#include "ui/message_service.h"
#include "ui/option_pages.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "ui/summary_pages.h"
#include "ui/wait_screen.h"
#include "ui/wizard_pages.h"
#include "util/utils.h"

namespace gleaner {

namespace {
QString Tr(const Message& m) { return QString::fromStdString(TranslatedText(m)); }
std::string CaptionLine(const QRadioButton* b) { return b->text().toStdString() + ":"; }
}  // namespace

WizardNavigator::WizardNavigator(QObject* parent, const Parts& parts) : QObject(parent), p_(parts) {
  waitFileList_.setSingleShot(true);
  waitFileList_.setInterval(1000);
  connect(&waitFileList_, &QTimer::timeout, this, [this] {
    JobList* jobs = p_.jobs;
    p_.waitScreen->Begin([jobs] { return jobs->Count(); });
  });
  connect(p_.waitScreen, &TWaitScreen::cancelled, this, [this] {
    // The list is cleared by the build's caller: a cancelled worker may still hold it.
    p_.builder->Cancel();
    EnableButtons(true, true);
  });
}

void WizardNavigator::ShowPage(int index) { p_.wizard->setCurrentIndex(index); }

void WizardNavigator::EnableButtons(bool back, bool next) {
  p_.back->setEnabled(back);
  p_.next->setEnabled(next);
}

void WizardNavigator::ShowMessage(const QString& text) {
  Messages().Show(p_.wizard->window(), "Gleaner 2", text, MessageService::Buttons::Ok,
                  MessageService::Icon::Information);
}

void WizardNavigator::TaskClicked(RunMode mode) { state_.Mode = mode; }

bool WizardNavigator::MergeFilesCheck() {
  for (int row = 0; row < MergeFilesPage::kRows; ++row) {
    QCheckBox* box = p_.mergeFiles->Box(row);
    if (!box->isChecked()) continue;
    const QString path = p_.mergeFiles->Edit(row)->text();
    if (!path.isEmpty() && QFileInfo(path).isFile()) continue;
    const QString caption = box->text();
    Messages().Show(p_.wizard->window(), caption + ": " + path, caption + " " + Tr(msg::strError),
                    MessageService::Buttons::Ok, MessageService::Icon::Error);
    return false;
  }
  return true;
}

bool WizardNavigator::BuildCopyList() {
  if (clearFileList) clearFileList(state_.Mode);
  std::vector<std::string> checked;
  for (const QString& s : p_.source->Tree()->CheckedPaths()) checked.push_back(QFile::encodeName(s).toStdString());
  return p_.builder->BuildCopyJobList(state_.Mode, checked);
}

// Step 14: at least two copies, an output name, and consent to append.
bool WizardNavigator::CheckMerge() {
  if (clearFileList) clearFileList(rmMerge);
  p_.builder->BuildMergeJobList(p_.mergeFiles->CheckedFiles());
  auto refuse = [this](int step, int page) {
    state_.WizardStep = step;
    if (page >= 0) ShowPage(page);
    if (clearFileList) clearFileList(rmMerge);
    p_.jobs->Clear();
    return false;
  };
  if (p_.jobs->Count() < 2) {
    ShowMessage(Tr(msg::strMergeMsg));
    return refuse(10, pgMergeFiles);
  }
  const QString name = p_.mergeDest->EditName()->text();
  if (name.isEmpty()) {
    ShowMessage(Tr(msg::strMergeFileName));
    return refuse(5, -1);
  }
  const QString out = QString::fromStdString(Settings.split_directory) + "/" + name;
  if (QFileInfo::exists(out) &&
      !Messages().Show(p_.wizard->window(), Tr(msg::strCaptionDlg), Tr(msg::strMergeAppending),
                       MessageService::Buttons::OkCancel, MessageService::Icon::Question)) {
    return refuse(5, -1);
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
}

void WizardNavigator::FillCopySummary() {
  p_.copySummary->Counter(0)->setText(QString::number(p_.state->FilesCopied.load()));
  p_.copySummary->Counter(1)->setText(QString::number(p_.state->FilesWithBadSectors.load()));
  p_.copySummary->Counter(2)->setText(QString::number(p_.state->BadSectors.load()));
}

void WizardNavigator::Navigate(bool forward) {
  const int step = state_.WizardStep;
  RunMode& mode = state_.Mode;

  // 1. Every checked merge row must name an existing file.
  if (mode == rmMerge && step == 10 && forward && !MergeFilesCheck()) return;

  // 2. Leaving the task page with the CD/DVD task.
  if (step == 1 && p_.task->Button(rmCD)->isChecked()) {
    mode = rmCD;
    if (writeLog) writeLog(CaptionLine(p_.task->Button(rmCD)));
  }

  // 3. CD/DVD: the drive scan decides whether the source page opens.
  if (mode == rmCD && step == 1 && forward) {
    if (p_.source->ScanCdDrives()) {
      state_.WizardStep = 2;
      ShowPage(pgSource);
    }
    return;
  }

  // 4.
  if (step == 1) p_.source->HidePanelCD();

  // 5. An empty selection is refused.
  if (step == 2 && forward && !state_.FromCommandLine && p_.source->Tree()->CheckedPaths().isEmpty()) {
    EnableButtons(true, true);
    ShowMessage(Tr(msg::strSelectFilesMsg));
    return;
  }

  // 6. CD/DVD shortcuts: the task runs as a damaged-drive task.
  if (mode == rmCD) {
    if (step == 2 && forward) {
      state_.WizardStep = 3;
      ShowPage(pgCopyOptions);
      return;
    }
    if (step == 3 && forward) {
      mode = rmCopy;
    } else if (step == 3 && !forward) {
      state_.WizardStep = 2;
      ShowPage(pgSource);
      return;
    }
  }

  // 7. Merge summary (the step stays 8).
  if (step == 8) {
    FillMergeSummary();
    ShowPage(pgMergeSummary);
    EnableButtons(true, false);
    if (resetRunView) resetRunView();
    return;
  }

  // 8. Network summary.
  if (mode == rmNetwork && step == 7 && forward) {
    state_.WizardStep = 12;
    EnableButtons(true, false);
    ShowPage(pgLanSummary);
    FillLanSummary();
    if (resetRunView) resetRunView();
    return;
  }

  // 9. The new step.
  int delta = 1;
  if (mode == rmNetwork && step == 2 && forward) delta = 2;
  if (mode == rmNetwork && step == 4 && !forward) delta = 2;
  if (mode == rmCopy && step == 3 && forward) delta = 3;
  if (mode == rmNetwork && step == 4 && forward) delta = 3;
  if (mode == rmMerge && step == 5 && forward) delta = 3;
  if (mode == rmCopy && step == 6 && forward) delta = 3;
  const int ns = forward ? step + delta : step - delta;

  // 10. Arriving at the source page re-reads the task.
  if (ns == 2 && !state_.FromCommandLine) {
    for (RunMode m : {rmCopy, rmNetwork, rmMerge}) {
      if (p_.task->Button(m)->isChecked()) {
        mode = m;
        if (writeLog) writeLog(CaptionLine(p_.task->Button(m)));
        break;
      }
    }
  }

  // 11. Merge routing.
  if (mode == rmMerge) {
    if (ns == 2 && forward) {
      ShowPage(pgMergeFiles);
      state_.WizardStep = 10;
      return;
    }
    if (ns == 11 && forward) {
      state_.WizardStep = 5;
      p_.mergeDest->EditName()->setText(QFileInfo(p_.mergeFiles->Edit(0)->text()).fileName());
      ShowPage(pgMergeDest);
      return;
    }
    if (ns == 9 && !forward) {
      ShowPage(pgTask);
      state_.WizardStep = 1;
      return;
    }
    if (ns == 4 && !forward) {
      ShowPage(pgMergeFiles);
      state_.WizardStep = 10;
      return;
    }
  }
  state_.WizardStep = ns;

  // 12.
  EnableButtons(ns != 0, ns != 9);

  // 13. Building the job list.
  if ((ns == 6 || ns == 7) && forward) {
    EnableButtons(false, false);
    const bool idle = !waitForWorker || waitForWorker();
    waitFileList_.start();
    const bool ok = idle && BuildCopyList();
    waitFileList_.stop();
    p_.waitScreen->End();
    if (!ok) {
      state_.WizardStep = ns == 6 ? 3 : 4;
      if (idle) p_.jobs->Clear();
      EnableButtons(true, true);
      return;
    }
  }

  // 14. Checking a merge.
  if (ns == 8 && forward && waitForWorker && !waitForWorker()) {
    state_.WizardStep = 5;
    EnableButtons(true, true);
    return;
  }
  if (ns == 8 && forward && !CheckMerge()) return;

  // 15.
  if ((ns == 6 || ns == 7 || ns == 8) && forward && startRun) startRun();

  // 16. The tree's root for the task.
  if (ns == 2 && forward && !state_.FromCommandLine) {
    if (mode == rmCopy) p_.source->Tree()->RootAtDrives();
    if (mode == rmNetwork) p_.source->Tree()->RootAtNetwork();
  }

  // 17. Copy summary.
  if (ns == 9) {
    if (resetRunView) resetRunView();
    FillCopySummary();
    EnableButtons(true, false);
  }

  // 18.
  ShowPage(ns);

  // 19. Arrival at the task page.
  if (ns == 1) {
    if (mode == rmCD && !forward) p_.source->Tree()->RootAtDrives();
    if (resetRunView) resetRunView();
  }
}

void WizardNavigator::BackClicked() {
  const int page = p_.wizard->currentIndex();
  if (page == pgCopySummary || page == pgMergeSummary || page == pgLanSummary) {
    RunState& s = *p_.state;
    s.FilesWithBadSectors = 0;
    s.BadSectors = 0;
    s.NetworkErrors = 0;
    s.ExportBytes = 0;
    s.MergeSkippedBytes = 0;
    s.FilesCopied = 0;
    s.FilesMerged = 0;
    ShowPage(pgTask);
    state_.WizardStep = 1;
    EnableButtons(true, true);
    return;
  }
  Navigate(false);
}

void WizardNavigator::StartResumed(RunMode mode) {
  state_.Mode = mode;
  state_.FromCommandLine = false;
  state_.WizardStep = pgCopyProgress;
  EnableButtons(false, false);
  ShowPage(pgCopyProgress);
  if (startRun) startRun();
}

void WizardNavigator::NewTask(bool fromMergeSummary) {
  RunState& s = *p_.state;
  if (fromMergeSummary) {
    s.ExportBytes = 0;
    s.MergeSkippedBytes = 0;
  } else {
    s.FilesWithBadSectors = 0;
    s.BadSectors = 0;
    s.NetworkErrors = 0;
  }
  s.FilesCopied = 0;
  s.FilesMerged = 0;
  ShowPage(pgTask);
  state_.WizardStep = 1;
  EnableButtons(true, true);
}

}  // namespace gleaner
