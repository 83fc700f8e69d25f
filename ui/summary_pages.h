#pragma once
// The three summary pages (TabSheet10 copy, TabSheet11 merge, TabSheet13
// network): the task's counters and the buttons that follow a task.
#include <QWidget>

class QLabel;
class QPushButton;

namespace gleaner {

class ReportPanel;

class SummaryPage : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { Copy, Merge, Network };
  SummaryPage(QWidget* parent, Kind kind);
  Kind PageKind() const { return kind_; }
  // Counter value labels in the order the page shows them.
  QLabel* Counter(int i) const { return counters_[i]; }
  QPushButton* NewTaskButton() const { return newTask_; }
  QPushButton* ExploreButton() const { return explore_; }
  QPushButton* FeedbackButton() const { return feedback_; }
  QPushButton* ExecuteButton() const { return execute_; }  // merge page only
  // The rescue report (copy and network pages; nullptr on the merge page).
  ReportPanel* Report() const { return report_; }

 private:
  Kind kind_;
  QLabel* counters_[4] = {nullptr, nullptr, nullptr, nullptr};
  QPushButton* newTask_ = nullptr;
  QPushButton* explore_ = nullptr;
  QPushButton* feedback_ = nullptr;
  QPushButton* execute_ = nullptr;
  ReportPanel* report_ = nullptr;
};

}  // namespace gleaner
