#pragma once
// TabSheet3: the source tree, and above it the disc drive choice of the
// CD/DVD task (PanelCD with ComboDrive).
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/volumes.h"

class QComboBox;

namespace gleaner {

class SourceTree;

class SourcePage : public QWidget {
  Q_OBJECT
 public:
  explicit SourcePage(QWidget* parent);
  SourceTree* Tree() const { return tree_; }
  QWidget* PanelCD() const { return panelCd_; }
  QComboBox* ComboDrive() const { return combo_; }

  // Shows PanelCD, lists the disc drives in ComboDrive, selects the first and
  // roots the tree at it. Returns true when ComboDrive shows a line.
  bool ScanCdDrives();
  void HidePanelCD();
  // Mount points of the drives in ComboDrive ("" for a drive without a disc).
  const std::vector<std::string>& CdDriveList() const { return drives_; }

  // The mount table in use (tests put a table of their own here).
  std::function<std::vector<MountEntry>()> mounts = &ReadMounts;
  // Files and folders dropped from a file manager are ticked in the tree, as
  // if given on the command line (those outside the tree's root are skipped).
  // The number ticked.
  int DropPaths(const QStringList& paths);

  // Drives without a medium (tests replace it).
  std::function<std::vector<std::string>(const std::vector<MountEntry>&)> idleDrives = &UnmountedOpticalDrives;

 signals:
  void treeClicked();

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void RootAtDrive(int line);
  SourceTree* tree_;
  QWidget* panelCd_;
  QComboBox* combo_;
  std::vector<std::string> drives_;
};

}  // namespace gleaner
