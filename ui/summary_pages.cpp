/*
 * Builds the closing page of a task in one constructor. The page kind picks the names, captions
 * and buttons, which are gathered in two small tables and then turned into widgets by two loops.
 * The counters start at 0 and WizardNavigator fills them by position, so the order of the counter
 * rows is an agreement with that class. The page connects no signals itself; its buttons are
 * reached through the getters.
 */
#include "ui/summary_pages.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "ui/object_names.h"
#include "ui/page_frame.h"
#include "ui/rescue_report.h"

namespace gleaner {

namespace {
// One row of the counter grid. The name becomes the object name of the value label and, with
// Caption added, that of the text beside it.
struct CounterDef {
  const char* caption;
  const char* name;
};
// One button with the text beside it. The name is the button's object name and also decides which
// member keeps the button.
struct ButtonDef {
  const char* caption;
  const char* name;
  const char* explanation;
};
const char* kExplore = "Open the file manager to see the copied files.";
const char* kNewTask = "Click here to restart Gleaner.";
const char* kFeedback =
    "We put great effort in our work and we'd really like to know your preferences and opinion. Please feel free "
    "to leave your comment.";
}  // namespace

SummaryPage::SummaryPage(QWidget* parent, Kind kind) : QWidget(parent), kind_(kind) {
  // A kind that is neither Copy nor Merge gets the network names, here and in the two choices
  // below.
  const char* pageName = kind == Kind::Copy ? objname::summary::CopyPage : kind == Kind::Merge ? objname::summary::MergePage : objname::summary::NetworkPage;
  const char* topName = kind == Kind::Copy ? objname::summary::CopyTitle : kind == Kind::Merge ? objname::summary::MergeTitle : objname::summary::NetworkTitle;
  const char* title = kind == Kind::Copy    ? "Step 5 of 5: Copying finished"
                      : kind == Kind::Merge ? "Step 5 of 5: Merging finished"
                                      : "Step 5 of 5: Network copying finished";
  setObjectName(pageName);
  auto* lay = MakePageFrame(this, topName, title);

  // The copy page fills all four slots of counters_, so a fifth row would need a larger array.
  std::vector<CounterDef> counters;
  std::vector<ButtonDef> buttons;
  if (kind == Kind::Copy) {
    counters = {{"Copied files:", objname::summary::CopyFilesCopied},
                {"Files with bad sectors:", objname::summary::CopyFilesWithBadSectors},
                {"Total bad sectors:", objname::summary::CopyBadSectors},
                {"Left out:", objname::summary::CopyLeftOut}};
    buttons = {{"&Explore copied files", objname::summary::CopyExploreButton, kExplore},
               {"&Process a new task", objname::summary::CopyNewTaskButton, kNewTask},
               {"&Send your feedback to us!", objname::summary::CopyFeedbackButton, kFeedback}};
  } else if (kind == Kind::Network) {
    counters = {{"Copied files:", objname::summary::NetworkFilesCopied},
                {"Errors:", objname::summary::NetworkErrors},
                {"Left out:", objname::summary::NetworkLeftOut}};
    buttons = {{"&Explore copied files", objname::summary::NetworkExploreButton, kExplore},
               {"&Process a new task", objname::summary::NetworkNewTaskButton, kNewTask},
               {"&Send your feedback to us!", objname::summary::NetworkFeedbackButton, kFeedback}};
  } else {
    // Two rows only, matching FillMergeSummary, which writes counters 0 and 1.
    counters = {{"Merge files:", objname::summary::MergeFiles}, {"Export data:", objname::summary::MergeExportData}};
    buttons = {{"&Explore the merged file", objname::summary::MergeExploreButton,
                "Open the file manager in the destination folder to see the merged file."},
               {"&Open the merged file", objname::summary::MergeOpenButton, "Run the merged file to test the result."},
               {"&Process a new task", objname::summary::MergeNewTaskButton, kNewTask},
               {"&Send your feedback to us!", objname::summary::MergeFeedbackButton, kFeedback}};
  }

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  QFont bold = font();
  bold.setBold(true);
  for (size_t i = 0; i < counters.size(); ++i) {
    auto* caption = new QLabel(counters[i].caption, this);
    caption->setObjectName(QString(counters[i].name) + "Caption");
    auto* value = new QLabel("0", this);
    value->setObjectName(counters[i].name);
    value->setFont(bold);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(caption, static_cast<int>(i), 0);
    grid->addWidget(value, static_cast<int>(i), 1);
    // The row is the index that Counter takes. Index 2 is the total of bad sectors on the copy
    // page but the left-out count on the network page.
    counters_[i] = value;
  }
  grid->setColumnStretch(1, 1);
  lay->addLayout(grid);
  lay->addSpacing(8);
  if (kind != Kind::Merge) {
    report_ = new ReportPanel(this);
    // Stretch 1 gives the report the spare height; on the merge page the stretch at the end takes
    // it.
    lay->addWidget(report_, 1);
  }
  lay->addSpacing(14);

  auto* bgrid = new QGridLayout;
  bgrid->setHorizontalSpacing(12);
  bgrid->setVerticalSpacing(10);
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto* b = new QPushButton(buttons[i].caption, this);
    b->setObjectName(buttons[i].name);
    b->setMinimumWidth(190);
    auto* l = new QLabel(buttons[i].explanation, this);
    l->setObjectName(QString(buttons[i].name) + "Label");
    l->setWordWrap(true);
    bgrid->addWidget(b, static_cast<int>(i), 0, Qt::AlignTop);
    bgrid->addWidget(l, static_cast<int>(i), 1);
    const QString name = buttons[i].name;
    // The object names serve as keys here: a button reaches its member only if its name starts
    // with the expected word, so renaming one can leave its getter returning nullptr.
    if (name.startsWith("ButtonProcAnother")) newTask_ = b;
    if (name.startsWith("ButtonExplore")) explore_ = b;
    if (name.startsWith("ButtonSend")) feedback_ = b;
    // Only the merge table uses this name, so execute_ stays null on the other two pages.
    if (name == objname::summary::MergeOpenButton) execute_ = b;
  }
  bgrid->setColumnStretch(1, 1);
  lay->addLayout(bgrid);
  lay->addStretch();
}

}  // namespace gleaner
