/*
 * Builds the page where source files are ticked, with a panel for choosing an optical drive above
 * the tree. A scan fills the combo box and drives_ in step, so a line's number in one is its index
 * in the other. Choosing a line roots the tree at that drive's mount point. Dropped local paths
 * are narrowed to those under the tree's current root, ticked there, and announced with the same
 * signal as a click.
 */
#include "ui/source_page.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/object_names.h"
#include "ui/page_frame.h"
#include "ui/source_tree.h"
#include "util/utils.h"

namespace gleaner {

SourcePage::SourcePage(QWidget* parent) : QWidget(parent) {
  setObjectName(objname::source::Page);
  auto* lay = MakePageFrame(this, objname::source::Title, "Step 2 of 5: Select source files");
  panelCd_ = new QWidget(this);
  panelCd_->setObjectName(objname::source::DiscPanel);
  auto* pl = new QHBoxLayout(panelCd_);
  pl->setContentsMargins(0, 0, 0, 4);
  auto* label = new QLabel("Selected CD, DVD drive:", panelCd_);
  label->setObjectName(objname::source::DiscCaption);
  combo_ = new QComboBox(panelCd_);
  combo_->setObjectName(objname::source::DriveCombo);
  combo_->setAccessibleName(label->text());
  combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo_->setMinimumContentsLength(20);
  label->setBuddy(combo_);
  pl->addWidget(label);
  pl->addWidget(combo_, 1);
  panelCd_->hide();
  lay->addWidget(panelCd_);
  tree_ = new SourceTree(this);
  lay->addWidget(tree_, 1);
  AddBottomHint(this, lay, objname::source::Hint, "Click Next to continue...");
  connect(tree_, &SourceTree::clicked, this, &SourcePage::treeClicked);
  setAcceptDrops(true);
  // activated comes only from a user's choice, not from setCurrentIndex or from filling the list,
  // so ScanCdDrives has to root the tree itself.
  connect(combo_, &QComboBox::activated, this, [this](int line) { RootAtDrive(line); });
}

bool SourcePage::ScanCdDrives() {
  panelCd_->show();
  combo_->clear();
  drives_.clear();
  const std::vector<MountEntry> table = mounts();
  std::vector<MountEntry> discs;
  for (const MountEntry& m : table)
    if (IsOpticalMount(m)) discs.push_back(m);
  std::sort(discs.begin(), discs.end(),
            [](const MountEntry& a, const MountEntry& b) { return a.mountPoint < b.mountPoint; });
  for (const MountEntry& m : discs) {
    if (IsDriveReady(m.mountPoint)) {
      const VolumeSpace space = SpaceOf(m.mountPoint);
      const std::string line = FormatText(msg::DiscInfo, m.mountPoint, VolumeLabel(m.source), m.fsType,
                                          FormatSize(space.total - space.free), FormatSize(space.free));
      combo_->addItem(QString::fromStdString(line));
      drives_.push_back(m.mountPoint);
    } else {
      combo_->addItem(QString::fromStdString(m.mountPoint + ",  " + TranslatedText(msg::CdNotReady)));
      drives_.push_back(m.mountPoint);
    }
  }
  for (const std::string& dev : idleDrives(table)) {
    combo_->addItem(QString::fromStdString(dev + ",  " + TranslatedText(msg::CdNotReady)));
    drives_.push_back(std::string());
  }
  if (combo_->count() == 0) return false;
  combo_->setCurrentIndex(0);
  RootAtDrive(0);
  return true;
}

void SourcePage::RootAtDrive(int line) {
  if (line < 0 || line >= static_cast<int>(drives_.size())) return;
  // A drive without a disc shows an empty tree.
  tree_->RootAtCustom(drives_[line].empty() ? QString("/dev/null") : QString::fromStdString(drives_[line]));
}

// Only the panel goes; the drive list and the tree's root stay as they were.
void SourcePage::HidePanelCD() { panelCd_->hide(); }

namespace {
QStringList LocalPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << QFileInfo(url.toLocalFile()).absoluteFilePath();
  return paths;
}
}  // namespace

void SourcePage::dragEnterEvent(QDragEnterEvent* e) {
  // An enter event left unaccepted means Qt sends no drop for that drag.
  if (!LocalPaths(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void SourcePage::dropEvent(QDropEvent* e) {
  const QStringList paths = LocalPaths(e->mimeData());
  if (paths.isEmpty()) return;
  e->acceptProposedAction();
  DropPaths(paths);
}

int SourcePage::DropPaths(const QStringList& paths) {
  // Only what the tree shows: an item outside its root (another disc than the CD task's) is not this task's.
  const QString root = tree_->Model()->filePath(tree_->rootIndex());
  // The added slash keeps the match to whole folder names: root /media/cd takes /media/cd/a but
  // not /media/cd2/a. An empty root means the tree shows the whole file system, so every path
  // passes.
  QStringList inside;
  for (const QString& path : paths)
    if (root.isEmpty() || root == "/" || path == root || path.startsWith(root + "/")) inside << path;
  const int ticked = inside.isEmpty() ? 0 : tree_->CheckPaths(inside);
  if (ticked > 0) emit treeClicked();  // as a click in the tree: Next can go on
  tree_->viewport()->update();
  return ticked;
}

}  // namespace gleaner
