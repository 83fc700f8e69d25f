#pragma once
// The destination and option pages (TabSheet4, TabSheet5, TabSheet6) and the
// merge file page (TabSheet12). Every option control writes its field of
// Settings and saves the settings at once.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "engine/job_model.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace gleaner {

// Asks for a folder; returns "" when the user cancelled. Replaceable in tests.
using FolderPicker = std::function<QString(QWidget* parent, const QString& start)>;
using FilePicker = std::function<QString(QWidget* parent)>;
FolderPicker DefaultFolderPicker();
FilePicker DefaultFilePicker();

// A "Keep the folder structure" box was clicked: value "keep_copy" or
// "keep_lan", and the box's state after the click.
using KeepClickHandler = std::function<void(const char* value, bool checked)>;

// TabSheet4: destination and options of the damaged-drive and CD/DVD tasks.
class CopyOptionsPage : public QWidget {
  Q_OBJECT
 public:
  CopyOptionsPage(QWidget* parent, FolderPicker* picker, KeepClickHandler* keep);
  // Shows the values of Settings (start-up).
  void LoadFromSettings();
  bool KeepFolders() const;
  // A retry writes into the earlier copies: no destination, no folder
  // structure and no copy mode then, only the reading options.
  void ShowForRetry(bool retry);

 private:
  std::vector<QWidget*> copyOnly_;
  std::vector<QWidget*> retryOnly_;
  QLineEdit* directory_;
  QCheckBox* keep_;
  QSpinBox* count_;
  QSpinBox* time_;
  QRadioButton* mode1_;
  QRadioButton* mode2_;
  QCheckBox* skip_;
  QComboBox* damage_;
  QCheckBox* goodFirst_ = nullptr;  // good_first
  QCheckBox* map_ = nullptr;     // rescue_map
  QCheckBox* verify_ = nullptr;  // verify
  QCheckBox* sums_ = nullptr;    // checksum_list
};

// TabSheet5: destination and options of the network task.
class LanOptionsPage : public QWidget {
  Q_OBJECT
 public:
  LanOptionsPage(QWidget* parent, FolderPicker* picker, KeepClickHandler* keep);
  void LoadFromSettings();
  bool KeepFolders() const;

 private:
  QLineEdit* directory_;
  QCheckBox* keep_;
  QSpinBox* time_;
};

// TabSheet6: destination folder and output name of the merge task.
class MergeDestPage : public QWidget {
  Q_OBJECT
 public:
  MergeDestPage(QWidget* parent, FolderPicker* picker);
  void LoadFromSettings();
  QLineEdit* EditName() const { return name_; }

 private:
  QLineEdit* directory_;
  QLineEdit* name_;
};

// TabSheet12: five rows of check box, path and Browse button.
class MergeFilesPage : public QWidget {
  Q_OBJECT
 public:
  MergeFilesPage(QWidget* parent, FilePicker* picker);
  static constexpr int kRows = 5;
  QCheckBox* Box(int row) const { return boxes_[row]; }   // row 0..4
  QLineEdit* Edit(int row) const { return edits_[row]; }
  // Paths of the checked rows whose edit is not empty, in row order.
  std::vector<std::string> CheckedFiles() const;
  void ClearEdits();

 private:
  QCheckBox* boxes_[kRows];
  QLineEdit* edits_[kRows];
};

}  // namespace gleaner
