#pragma once
// One progress page (copy TabSheet7, network TabSheet8, merge TabSheet9):
// heading, file list above the event list with a splitter between them,
// progress label and bar, totals, time, speed, the mode's counter, the
// bottom texts and the Cancel button.
#include <QWidget>

#include <cstdint>

#include "engine/job_model.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;

namespace gleaner {

class BlockMap;

class EventList;
class FileListBase;
class FileTree;
class MergeList;

class ProgressPage : public QWidget {
  Q_OBJECT
 public:
  // mode: RunMode::Copy, RunMode::Network or RunMode::Merge.
  ProgressPage(RunMode mode, QWidget* parent = nullptr);

  RunMode Mode() const { return mode_; }
  FileListBase* List() const { return list_; }
  FileTree* Tree() const { return tree_; }        // copy and network pages
  MergeList* Merge() const { return merge_; }     // merge page
  EventList* Events() const { return events_; }
  QLabel* Heading() const { return heading_; }
  QLabel* ProgressLabel() const { return progressLabel_; }
  QProgressBar* Bar() const { return bar_; }
  QLabel* Totals() const { return totals_; }
  QLabel* Time() const { return time_; }
  QLabel* Speed() const { return speed_; }        // nullptr on the merge page
  QLabel* Counter() const { return counter_; }
  QLabel* BottomRunning() const { return bottom_; }
  QLabel* BottomFinished() const { return bottom2_; }
  QPushButton* CancelButton() const { return cancel_; }
  QSplitter* Splitter() const { return splitter_; }
  QMenu* Menu() const { return menu_; }
  QAction* ResumeAction() const { return resume_; }
  QAction* PauseAction() const { return pause_; }

  // The block map of the file being read (copy page; nullptr elsewhere).
  BlockMap* Map() const { return blockMap_; }

  void ShowRunStarted();
  void ShowRunFinished();
  // Sets the bar and the label "Progress [p%]".
  void SetPercent(int64_t percent);
  // The pass a task reading in passes is in, shown beside the percent (empty: none).
  void SetPass(const QString& text);

 private:
  RunMode mode_;
  QString passText_;  // the pass beside the percent
  FileListBase* list_ = nullptr;
  FileTree* tree_ = nullptr;
  MergeList* merge_ = nullptr;
  EventList* events_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* totals_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* speed_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel* bottom_ = nullptr;
  QLabel* bottom2_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* resume_ = nullptr;
  QAction* pause_ = nullptr;
  BlockMap* blockMap_ = nullptr;  // copy page only
};

// "Progress [p%]" with the translated "Progress ".
QString ProgressText(int64_t percent);

}  // namespace gleaner
