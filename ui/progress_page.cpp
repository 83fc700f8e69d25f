/*
 * Lays out the page that shows one running job, with a single constructor serving the copy,
 * network and merge modes. A table of names and texts picked by NamesFor drives it, and the mode
 * decides the list type and whether the speed row and block map exist. Afterwards the page keeps
 * little state: the bar's value and passText_, from which SetPercent composes the label. SetPass
 * goes through SetPercent too, so the two parts of the label stay together. ShowRunStarted and
 * ShowRunFinished swap the bottom texts; the remaining values are reached through the accessors.
 */
#include "ui/progress_page.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/event_list.h"
#include "ui/file_tree.h"
#include "ui/block_map.h"
#include "ui/object_names.h"

namespace gleaner {
namespace {

namespace pn = objname::progress;

// Component names of one page, in the order of the page table.
struct PageNames {
  // The tables below fill these fields by position. Since they all have the same type, a swapped
  // entry still compiles and shows up only as a wrong name or text.
  const char* sheet;
  const char* heading;
  const char* headingText;
  const char* events;
  const char* progressLabel;
  const char* bar;
  const char* totals;
  const char* time;
  const char* speed;  // nullptr: the page shows no speed
  const char* counter;
  const char* counterCaption;
  const char* counterText;
  const char* bottom;
  const char* bottom2;
  const char* cancel;
  const char* prefix;  // for the names of our own captions and the splitter
  const char* menu;
  const char* resume;
  const char* pause;
};

const PageNames kCopy{pn::CopyPage, pn::CopyTitle, "Step 4 of 5: Copying files...", pn::CopyEvents,
                      pn::CopyProgressText, pn::CopyBar, pn::CopyTotals, pn::CopyTime,
                      pn::CopySpeed, pn::CopyBadSectors, "Bad sectors:", "0 (0 Byte(s))",
                      pn::CopyHint, pn::CopyHint2, pn::CopyCancelButton, pn::CopyPrefix,
                      pn::CopyMenu, pn::CopyResumeItem, pn::CopyPauseItem};
const PageNames kLan{pn::NetworkPage, pn::NetworkTitle, "Step 4 of 5: Copying files over a network...",
                     pn::NetworkEvents, pn::NetworkProgressText, pn::NetworkBar, pn::NetworkTotals,
                     pn::NetworkTime, pn::NetworkSpeed, pn::NetworkErrors, "Errors:", "0",
                     pn::NetworkHint, pn::NetworkHint2, pn::NetworkCancelButton, pn::NetworkPrefix, pn::NetworkMenu,
                     pn::NetworkResumeItem, pn::NetworkPauseItem};
const PageNames kMerge{pn::MergePage, pn::MergeTitle, "Step 4 of 5: Merging files...", pn::MergeEvents,
                       pn::MergeProgressText, pn::MergeBar, pn::MergeTotals, pn::MergeTime,
                       nullptr, pn::MergeExportData, "Export data:", "0 Byte(s)",
                       pn::MergeHint, pn::MergeHint2, pn::MergeCancelButton, pn::MergePrefix,
                       pn::MergeMenu, pn::MergeResumeItem, pn::MergePauseItem};

const PageNames& NamesFor(RunMode mode) {
  switch (mode) {
    case RunMode::Network: return kLan;
    case RunMode::Merge: return kMerge;
    default: return kCopy;
  }
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// Counters, time and speed values: bold, 12 pixels.
QLabel* MakeValue(QWidget* parent, const char* name, const QString& text) {
  QLabel* l = MakeLabel(parent, name, text);
  QFont f = l->font();
  f.setBold(true);
  f.setPixelSize(12);
  l->setFont(f);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

}  // namespace

// Does not clamp percent. With the prefix "Fortschritt" and 42 the result is "Fortschritt [42%]";
// an empty prefix gives "[42%]" with no leading blank.
QString ProgressText(int64_t percent) {
  QString prefix = QString::fromStdString(TranslatedText(msg::ProgressPrefix));
  // A language file's value loses its trailing blank: the bracket never sticks to the word.
  if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char(' '))) prefix += QLatin1Char(' ');
  return prefix + QStringLiteral("[%1%]").arg(percent);
}

ProgressPage::ProgressPage(RunMode mode, QWidget* parent)
    : QWidget(parent), mode_(mode == RunMode::CD ? RunMode::Copy : mode) {
  // Uses mode_, not mode: a CD run has become Copy by now, so the checks below need not know CD.
  const PageNames& n = NamesFor(mode_);
  const QString prefix = QString::fromLatin1(n.prefix);
  setObjectName(n.sheet);

  heading_ = MakeLabel(this, n.heading, n.headingText);
  QFont hf = heading_->font();
  hf.setBold(true);
  hf.setPointSizeF(hf.pointSizeF() * 1.25);
  heading_->setFont(hf);

  // Exactly one of merge_ and tree_ is set and the other stays nullptr; list_ points to the same
  // widget as the one set, for code that serves every mode.
  if (mode_ == RunMode::Merge) {
    merge_ = new MergeList(this);
    list_ = merge_;
  } else {
    tree_ = new FileTree(mode_ == RunMode::Copy ? TreeKind::Copy : TreeKind::Network, this);
    list_ = tree_;
  }
  list_->setAccessibleName(mode_ == RunMode::Merge ? "Copies to merge" : "Files");
  events_ = new EventList(n.events, this);
  events_->setAccessibleName("Events");

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName(prefix + "Splitter");
  // Dragging the splitter can't shrink either list to nothing.
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(list_);
  splitter_->addWidget(events_);
  // Extra height is shared about 3 to 2: of 100 added pixels the file list gets some 60 and the
  // events 40.
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 2);

  progressLabel_ = MakeLabel(this, n.progressLabel, "Progress");
  bar_ = new QProgressBar(this);
  bar_->setObjectName(n.bar);
  bar_->setRange(0, 100);
  // Without this the bar's value would still be -1, and SetPass called before the first percent
  // would put that in the label.
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setAccessibleName("Overall progress");

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(2);
  grid->setColumnStretch(1, 1);
  // Goes up with the last widget of each line, so a skipped row leaves no gap: the counter sits in
  // row 4 on the copy and network pages but in row 3 on the merge page, which has no speed row.
  int row = 0;
  grid->addWidget(progressLabel_, row, 0);
  grid->addWidget(bar_, row++, 1, 1, 3);

  const QString zeroTotals = "Total 0 (0 Kb) / Left 0 (0 Kb)";
  totals_ = MakeValue(this, n.totals, zeroTotals);
  time_ = MakeValue(this, n.time, "Passed 0:00:00 / Remain 0:00:00");
  counter_ = MakeValue(this, n.counter, n.counterText);
  grid->addWidget(MakeLabel(this, prefix + "FilesLabel", "Files:"), row, 0);
  grid->addWidget(totals_, row++, 1);
  grid->addWidget(MakeLabel(this, prefix + "TimeLabel", "Time:"), row, 0);
  grid->addWidget(time_, row++, 1);
  if (n.speed) {
    speed_ = MakeValue(this, n.speed, "Average 0 Byte(s)/sec, Current 0 Byte(s)/sec");
    grid->addWidget(MakeLabel(this, prefix + "SpeedLabel", "Transfer Speed:"), row, 0);
    grid->addWidget(speed_, row++, 1);
  }
  grid->addWidget(MakeLabel(this, prefix + "CounterLabel", n.counterCaption), row, 0);
  grid->addWidget(counter_, row++, 1);
  if (mode_ == RunMode::Copy) {
    blockMap_ = new BlockMap(this);
    // The caption is translated once, while the page is built, so the language in use at that
    // moment decides it.
    auto* caption = MakeLabel(this, prefix + "MapLabel", QString::fromStdString(TranslatedText(msg::BlockMapCaption)));
    caption->setBuddy(blockMap_);
    grid->addWidget(caption, row, 0);
    grid->addWidget(blockMap_, row++, 1, 1, 3);
    grid->addWidget(MakeBlockMapLegend(this), row++, 1, 1, 3);
  }

  // The two bottom texts share one place: showing one hides the other.
  bottom_ = MakeLabel(this, n.bottom, "Please wait...");
  bottom2_ = MakeLabel(this, n.bottom2, "Click Next to view the task summary...");
  bottom2_->hide();

  // Alt+C is the window's Close button.
  cancel_ = new QPushButton("C&ancel", this);
  cancel_->setObjectName(n.cancel);
  auto* bottomRow = new QHBoxLayout;
  // A hidden label takes no room, so the shown one gets the whole width.
  bottomRow->addWidget(bottom_, 1);
  bottomRow->addWidget(bottom2_, 1);
  bottomRow->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(6);
  layout->addWidget(heading_);
  layout->addWidget(splitter_, 1);
  layout->addLayout(grid);
  layout->addLayout(bottomRow);

  // The page owns the menu, but its actions are not connected here; Menu(), ResumeAction() and
  // PauseAction() hand them out for that.
  menu_ = new QMenu(this);
  menu_->setObjectName(n.menu);
  resume_ = menu_->addAction("&Resume");
  resume_->setObjectName(n.resume);
  pause_ = menu_->addAction("&Pause");
  pause_->setObjectName(n.pause);
}

// Drops the pass left from an earlier run. The bar and its label keep what they show until the
// next SetPercent.
void ProgressPage::ShowRunStarted() {
  passText_.clear();
  bottom2_->hide();
  bottom_->show();
}

void ProgressPage::ShowRunFinished() {
  bottom_->hide();
  bottom2_->show();
}

void ProgressPage::SetPercent(int64_t percent) {
  // QProgressBar ignores a value outside its range, so 105 would leave the bar where it was;
  // clamped, it fills. Clamping before the cast also keeps a large 64-bit value from being cut to
  // a wrong int.
  bar_->setValue(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
  // The label takes the percent unclamped. With 40 and the pass "Pass 2" it ends in "[40%]   Pass
  // 2".
  progressLabel_->setText(passText_.isEmpty() ? ProgressText(percent)
                                              : ProgressText(percent) + QStringLiteral("   ") + passText_);
}

void ProgressPage::SetPass(const QString& text) {
  passText_ = text;
  // The bar's value serves as the stored percent, so the label can change without new progress.
  // passText_ must be set first, because SetPercent reads it.
  SetPercent(bar_->value());
}

}  // namespace gleaner
